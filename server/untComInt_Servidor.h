// untComInt_Servidor: o relay de eventos do servidor e a janela "Comunicador Interno" que o
// mostra.
//
// Cada programa se anuncia com "CRIA_PROFILE" (o nome do seu recurso em Valor); o relay cria para
// ele uma fila e um recurso de mesmo nome, presos à identidade do perfil que o anunciou (a chave
// que ele prova ao parear). O recurso vai a toda conexão pareada dessa identidade (duas cópias do
// mesmo programa são duas conexões, e as duas recebem). Outra identidade não toma o nome: nem
// enquanto o dono está pareado, nem depois que ele cai; o mesmo programa, ao voltar (reconectado
// ou reiniciado com a mesma identidade), retoma fila e recurso. Um nome cujo dono está fora há
// TempoReservaNomeMs expira: fila e recurso somem, e o nome fica livre. "MONITOR" é só da
// identidade do monitor que o servidor provisiona (IdentidadeMonitor) e NomeServidor não é de
// programa nenhum. "PING" do dono de um nome põe "PONG" na fila dele; qualquer outro tipo vai, sem
// ser lido, para as filas dos programas presentes, a do remetente inclusive, com o carimbo de quem
// mandou na frente (CarimbaMensagem: o nome que a identidade anunciou, a identidade que ela provou
// ao parear e o usuário a que a conexão está vinculada; as mensagens do próprio relay levam NomeServidor e a
// identidade do manager). A fila de quem está fora não recebe nada (o que iria para ela se perderia na
// publicação). Depois de cada mensagem (e da ação "acGetList") cada fila com textos é publicada no seu
// recurso como uma lista "§" e esvaziada; fila vazia deixa o último valor do recurso.
//
// "DESLOGA_USUARIO" para o usuário U (IDUsuario_Destino) só passa vindo de uma conexão vinculada a
// U: o cliente pede ao serviço do servidor, na sessão em que U entrou, um bilhete de uso único
// (EmiteBilheteEventos) e o manda ao relay com a dica VINCULA_SESSAO; o relay prende a conexão ao
// usuário do bilhete.
//
// Conexões que caem vão para o Loga com o motivo (entre eles a do perfil que não lê o que recebe e
// acumula mais que o limite da fila de saída do transporte).
//
// Tudo roda na thread do objeto (a principal), onde o transporte entrega o que chega.
#pragma once

#include "platform/events/Manager.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

class TRelayEventos : public QObject {
    Q_OBJECT
public:
    // Grupo: o texto e a senha do manager (ProfileGrupo).
    explicit TRelayEventos(const QString& Grupo, QObject* parent = nullptr);
    ~TRelayEventos() override;

    // Começa a atender a descoberta e os pareamentos. false com o erro.
    bool Inicia(const events::Manager::Options& Opcoes, QString* Erro = nullptr);
    events::Manager& V2Manager() { return manager_; }

    // Um texto que um perfil pareado mandou, com a dica (o tipo da mensagem).
    void RecebeTexto(events::PeerId De, const QString& Dica, const QString& Texto);
    // Publica cada fila com textos no seu recurso e a esvazia.
    void CriaListaMensagens();
    // Quatro mensagens de exemplo em todas as filas, depois a publicação.
    void EnfileiraMensagensTeste();

    QStringList NomesFilas() const { return ordemFilas_; }
    QStringList Fila(const QString& Nome) const { return filas_.value(Nome).textos; }
    events::PeerId DonoFila(const QString& Nome) const { return filas_.value(Nome).dono; }

    // As reservas de nome (nome, identidade do dono e quando ele foi visto) ficam neste arquivo e
    // valem de novo depois de um reinício: o relay lê o arquivo antes de atender, e cada nome lido
    // fica reservado ao seu dono até TempoReservaNomeMs depois da última vez em que foi visto. O
    // arquivo é gravado inteiro, numa thread à parte, pouco depois de cada mudança. Um arquivo que
    // não se lê é posto de lado (renomeado com ".ilegivel") e vai para o Loga. Vazio: só em memória
    // (os testes do núcleo).
    QString ArquivoReservas;
    void CarregaReservas();
    // Espera a gravação pendente do arquivo de reservas (o fim do programa e os testes).
    void TerminaGravacao();
    // A identidade do monitor provisionada pelo servidor: só ela tem o nome "MONITOR". Vazia: o
    // nome é como os outros (os testes do núcleo).
    QString IdentidadeMonitor;
    // "DESLOGA_USUARIO" só de conexões vinculadas à sessão do usuário (o servidor o liga). Falso
    // (os testes do núcleo): só se recusa a de uma conexão vinculada a outro usuário.
    bool DeslogaSoDeVinculados = false;
    // Tira os nomes cujo dono está fora há mais que TempoReservaNomeMs (também a cada minuto).
    void ExpiraNomes();
    // Quantos nomes uma conexão pode ter; os anúncios além disso são recusados.
    static constexpr int MaxNomesPorConexao = 4;
    // Por quanto tempo o nome de um programa que caiu fica reservado para ele.
    qint64 TempoReservaNomeMs = 30 * 60 * 1000;
    // A identidade (o identificador provado no pareamento) de uma conexão pareada; "" para
    // nenhuma. Os testes do núcleo trocam.
    std::function<QString(events::PeerId)> IdentidadeDe;

    static inline const QString RecursoMensagens = QStringLiteral("Mensagens");
    static inline const QString AcaoGetList = QStringLiteral("acGetList");
    static inline const QString NomeServidor = QStringLiteral("SERVIDOR");
    static inline const QString NomeMonitor = QStringLiteral("MONITOR");
    static inline const QString DicaVinculaSessao = QStringLiteral("VINCULA_SESSAO");
    // O dono de um nome reservado que ainda não voltou depois de um reinício (nenhuma conexão).
    static constexpr events::PeerId SemDono = ~events::PeerId(0);

Q_SIGNALS:
    // Linhas do registro da janela. Ping: a linha é um PING recebido (só aparece com
    // "Mostra todas").
    void Registro(const QString& Linha, bool Ping);

private:
    struct FilaPrograma {
        QStringList textos;
        events::PeerId dono = 0;
        QString identidade;
        QElapsedTimer foraDesde; // a conexão dona caiu (inválido enquanto está pareada)
        qint64 vistoEm = 0;      // ms desde a época: o dono foi visto pela última vez (o arquivo)
        qint64 foraAntesMs = 0;  // fora desde antes do início do relay (o arquivo), além de foraDesde
    };
    static qint64 ForaHaMs(const FilaPrograma& Fila) {
        return Fila.foraDesde.isValid() ? Fila.foraDesde.elapsed() + Fila.foraAntesMs : 0;
    }

    void Anuncia(events::PeerId De, const QString& Texto);
    // Agenda a gravação do arquivo de reservas.
    void GravaReservas();
    void GravaReservasAgora();
    // Se há uma conexão pareada com a identidade (a não ser Exceto).
    events::PeerId ConexaoDaIdentidade(const QString& Identidade, events::PeerId Exceto = 0) const;
    // O usuário a que a conexão está vinculada (0: nenhum).
    qint64 UsuarioDe(events::PeerId Peer) const { return usuarios_.value(Peer); }
    void VinculaSessao(events::PeerId De, const QString& Bilhete);
    void RetiraNome(const QString& Nome);
    // Diz a quem anunciou que o nome não é dele (NOME_RECUSADO no recurso do nome pedido).
    void AvisaRecusa(events::PeerId De, const QString& Nome);
    // false (e vai para o registro e o Loga) quando a conexão já tem MaxNomesPorConexao nomes além
    // deste.
    bool CabeMaisUmNome(events::PeerId De, const QString& Nome);
    // O nome (o primeiro) que a conexão anunciou e é dela; "" sem nenhum.
    QString NomeDe(events::PeerId Peer) const;
    void ConexaoCaiu(events::PeerId Peer, const QString& Motivo);

    events::Manager manager_;
    QHash<QString, FilaPrograma> filas_;
    QStringList ordemFilas_;
    QHash<events::PeerId, QString> descricoes_; // endereço e texto de cada conexão pareada
    QHash<events::PeerId, qint64> usuarios_;    // conexões vinculadas a um usuário
    QTimer* tmGrava_ = nullptr;
    QTimer* tmExpira_ = nullptr;
    QFuture<void> gravacao_;
};

// Bilhetes de vínculo entre uma sessão do serviço e uma conexão do relay: o serviço emite (em
// qualquer thread), o relay resgata. Um bilhete vale uma vez, por TempoBilheteMs.
namespace BilhetesEventos {
inline constexpr qint64 TempoBilheteMs = 60 * 1000;
QString Emite(qint64 IDUsuario);
// O usuário do bilhete (0: não existe, expirou ou já foi usado).
qint64 Resgata(const QString& Bilhete);
} // namespace BilhetesEventos

namespace orm {
class Database;
}
namespace rest {
class Server;
}
// A identidade do relay (o identificador público da chave que ele prova ao parear): a janela do
// relay a publica ao criá-lo; o serviço "RelayEventos" a entrega.
namespace IdentidadeRelay {
void Publica(const QString& Identidade);
QString Publicada();
} // namespace IdentidadeRelay

// O serviço "BilheteEventos": um bilhete (result) para o usuário da sessão que o pede (a sessão de
// um usuário, com o seu Login); recusado (409) quando a sessão é da conta do serviço ou o usuário não
// está ativo. E o serviço "RelayEventos": a identidade do relay (result) a quem já entrou no serviço,
// para que o cliente noutra máquina só pareie com ele (nada de aceitar o primeiro que responder à
// descoberta); 503 enquanto o relay não existe.
void RegistraBilheteEventos(rest::Server& Servidor, orm::Database& Banco);

// Janela do relay: oculta, criada pela janela principal no início; fechar só esconde.
class TfrmComInt_Servidor : public QWidget {
    Q_OBJECT
public:
    // Lê ProfileGrupo do tsl.cfg e inicia o relay. Uma falha ao iniciar vai para o Loga e para o
    // registro da janela; o servidor continua sem eventos.
    explicit TfrmComInt_Servidor(const events::Manager::Options& Opcoes = {}, QWidget* parent = nullptr);

    TRelayEventos& Relay() { return *relay_; }

    QPlainTextEdit* mmo1 = nullptr;
    QCheckBox* chkMostraTodas = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPlainTextEdit* mmo2 = nullptr;
    QPlainTextEdit* mmo3 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void MostraNomes();
    void Registra(const QString& Linha);
    void DescarregaRegistro();

    TRelayEventos* relay_ = nullptr;
    QTabWidget* paginas_ = nullptr;
    // As linhas do registro entram na janela juntas, algumas vezes por segundo (um evento gera
    // uma linha por programa; uma por vez custaria à thread do relay).
    QStringList linhasPendentes_;
    QTimer* tmRegistro_ = nullptr;
};
