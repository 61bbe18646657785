// untComInt_Servidor: o relay de eventos do servidor e a janela "Comunicador Interno" que o
// mostra.
//
// Cada programa se anuncia com "CRIA_PROFILE" (o nome do seu recurso em Valor); o relay cria para
// ele uma fila e um recurso de mesmo nome, presos à identidade do perfil que o anunciou (a chave
// que ele prova ao parear) e à conexão dele. Outra identidade não toma o nome: nem enquanto a
// conexão dona está pareada, nem depois que ela cai; o mesmo programa, ao voltar (reconectado ou
// reiniciado com a mesma identidade), retoma fila e recurso. Só um nome cujo dono está fora há
// TempoReservaNomeMs passa ao próximo que o anunciar. "PING" do dono de um nome põe
// "PONG" na fila dele; qualquer outro tipo vai, sem ser lido, para todas as filas, a do remetente
// inclusive, com o carimbo de quem mandou na frente (CarimbaMensagem: o nome que a conexão anunciou
// e a identidade que ela provou ao parear; as mensagens do próprio relay levam NomeServidor e a
// identidade do manager). Depois de cada mensagem (e da ação "acGetList") cada fila com textos é publicada no
// seu recurso como uma lista "§" e esvaziada; fila vazia deixa o último valor do recurso.
//
// Conexões que caem vão para o Loga com o motivo (entre eles a do perfil que não lê o que recebe e
// acumula mais que o limite da fila de saída do transporte).
//
// Tudo roda na thread do objeto (a principal), onde o transporte entrega o que chega.
#pragma once

#include "platform/events/Manager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TRelayEventos : public QObject {
    Q_OBJECT
public:
    // Grupo: o texto e a senha do manager (ProfileGrupo).
    explicit TRelayEventos(const QString& Grupo, QObject* parent = nullptr);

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

    // As reservas de nome (nome e identidade do dono) ficam neste arquivo e valem de novo depois de
    // um reinício: o relay lê o arquivo antes de atender, e cada nome lido fica reservado ao seu
    // dono por TempoReservaNomeMs a partir dali. Vazio: só em memória (os testes do núcleo).
    QString ArquivoReservas;
    void CarregaReservas();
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
    };

    void Anuncia(events::PeerId De, const QString& Texto);
    void GravaReservas() const;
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
};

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

    TRelayEventos* relay_ = nullptr;
    QTabWidget* paginas_ = nullptr;
};
