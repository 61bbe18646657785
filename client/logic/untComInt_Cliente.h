// untComInt_Cliente: a parte do cliente na troca de eventos entre os programas. Procura o relay do
// servidor e pareia respondendo ProfileGrupo, só com o relay cuja identidade o servidor deu ao
// agente na sessão dele (PedeRelay, o serviço "RelayEventos"; guardada para o próximo início:
// LeRelayConhecido). Antes de saber a identidade o cliente não pareia com ninguém: quem responde
// primeiro à descoberta não ganha nada. Das respostas, só as que mostram essa identidade são
// tentadas, uma depois da outra (a que não prova a identidade cai na hora e vem a seguinte); o
// relay guardado que não responde faz o cliente perguntar ao servidor de novo, e a identidade nova
// que vier pareia já com a resposta que a mostra. Anuncia o cliente com
// "CRIA_PROFILE" sob o nome de recurso deste computador e do dia, mantém o elo com "PING" e
// procura o relay de novo quando nada chega por um tempo. Cada texto que o relay publica para este
// cliente entra numa fila que um relógio de 100 ms entrega à janela principal, em ordem.
//
// Depois do login (e de novo a cada pareamento) o elo se vincula à sessão do agente: pede ao
// serviço do servidor, fora desta thread (PedeBilhete), um bilhete de uso único para o usuário da
// sessão e o manda ao relay com a dica VINCULA_SESSAO. Só um elo vinculado ao usuário U derruba a
// sessão de U ("DESLOGA_USUARIO") ou mexe nas caixas do monitor.
//
// O que o programa manda (Envia, EnviaMensagemInterna, de qualquer thread) sem elo pronto (antes do
// primeiro pareamento, depois de o elo cair, ou enquanto o bilhete do vínculo está no servidor)
// espera, na ordem, em TFilaPareamento, e sai logo depois do anúncio e do vínculo do próximo elo:
// assim o relay o carimba com o usuário da sessão, como se tivesse saído na hora.
//
// O endereço do servidor pareado vai para Servidor em cfg_cliente.ini só depois que o manager
// provou conhecer a chave do grupo (o pareamento completo); um relay de outro grupo não é pareado
// e não muda nada.
#pragma once

#include "common/untComInt_Comum.h"
#include "platform/events/Profile.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

class TComIntCliente : public QObject {
    Q_OBJECT
public:
    static inline const QString AcaoGetList = QStringLiteral("acGetList");

    explicit TComIntCliente(QObject* parent = nullptr);
    ~TComIntCliente() override;

    // Nome do recurso: o computador + " - [" + a data "dd-MM-yyyy" + "]".
    static QString MontaNomeRecurso(const QString& Computador, const QDate& Dia);

    // Grupo (ProfileGrupo), tempo de descoberta (TimeOutT) e a primeira busca. CanalDoPrograma: as
    // mensagens do programa (EnviaMensagemInterna) saem por este canal.
    void Inicia(const QList<events::DiscoveryTarget>& Alvos, bool CanalDoPrograma = true);

    // (Re)começa a busca do relay.
    void ConectaManager();
    // Checagem do elo (também a cada IntervaloChecagemMs e logo depois do anúncio): pareado, pede
    // as listas publicadas na primeira vez e manda "PING".
    void ChecaConexao();

    // Manda a mensagem ao relay, ou a guarda até o elo estar pronto (ver no início do arquivo) e
    // devolve true. "CRIA_PROFILE" e "PING" não esperam (cada pareamento os manda de novo): sem
    // relay pareado, falso e nada é enviado. De qualquer thread.
    bool Envia(const TMensagem& Mensagem);
    // Quantas mensagens esperam o elo.
    qsizetype Esperando() const { return pendentes_.Tamanho(); }
    // Pede ao servidor a identidade do relay (PedeRelay) e fica com ela (DefineRelay). Chamada
    // depois da entrada do agente e a cada nova busca com ele logado.
    void AprendeRelay();
    // A identidade do relay dada pelo servidor: guarda, e pareia com ele (com as respostas da
    // última busca, ou numa busca nova); um elo com outro relay cai.
    void DefineRelay(const QString& Relay);
    // Vincula o elo à sessão do usuário logado (ver no início do arquivo), este e cada elo seguinte;
    // Depois vai ao relay logo depois do vínculo, na ordem (sem PedeBilhete, vai já).
    void VinculaSessao(const QList<TMensagem>& Depois = {});
    static inline const QString DicaVinculaSessao = QStringLiteral("VINCULA_SESSAO");

    // Pareado e com o anúncio confirmado pelo relay (chegou algo no recurso deste nome, o PONG do
    // primeiro PING): daí em diante o que qualquer programa mandar chega a este elo.
    bool isConnected() const { return isConnected_; }
    bool Pareado() const { return profile_.isPaired(); }
    QString NomeRecurso() const { return nomeRecurso_; }
    QString Grupo() const { return grupo_; }
    int TempoDescobertaMs() const { return tempoDescobertaMs_; }
    events::Profile& V2Profile() { return profile_; }

    // Antes de Inicia: nome deste computador (padrão PegaNomeComputador), usuário que cria o
    // perfil (o logado; 0 antes do login) e quem recebe as mensagens (a janela principal; antes
    // dela existir as mensagens chegadas são descartadas).
    QString NomeComputador;
    std::function<qint64()> IDUsuario;
    std::function<void(const QString& Texto)> TrataMensagem;
    // Antes de Inicia: a semente da identidade deste perfil no relay. O programa passa a guardada na
    // sua pasta (LeIdentidadeEventos), para que o relay lhe devolva o mesmo nome ao reiniciar no mesmo
    // dia; vazia, uma identidade nova a cada execução (dois agentes num só processo, nos testes).
    QByteArray SementeIdentidade;
    // Chamado quando o elo pareou de novo depois de ter caído: o que chegou enquanto estava fora
    // se perdeu, e quem mostra o estado o lê de novo.
    std::function<void()> Ressincroniza;
    // Pede um bilhete de eventos (o serviço "BilheteEventos") fora desta thread e chama Retorno
    // com ele nesta thread (vazio: não veio). Nulo: o elo não se vincula (LigaVinculoEventos).
    std::function<void(std::function<void(const QString& Bilhete)> Retorno)> PedeBilhete;
    // Pede a identidade do relay (o serviço "RelayEventos") fora desta thread e chama Retorno com
    // ela nesta thread (vazio: não veio). Nulo: só o relay guardado.
    std::function<void(std::function<void(const QString& Relay)> Retorno)> PedeRelay;
    // Onde gravar o endereço do servidor pareado (padrão: Servidor de cfg_cliente.ini).
    std::function<void(const QString& Host)> GravaServidor;

    int IntervaloChecagemMs = 60000;
    int IntervaloReconectaMs = 120000;
    int IntervaloFilaMs = 100;

Q_SIGNALS:
    void Registro(const QString& Linha);

private:
    // A busca, sem perguntar ao servidor pelo relay.
    void Procura();
    void ManagersDescobertos(const QList<events::RemoteManager>& Managers);
    // Pareia com o próximo candidato da descoberta; false quando não há mais.
    bool PareiaProximo();
    void FoiPareado();
    void RecursoRecebido(const QString& Recurso, const QString& Valor);
    // "DESLOGA_USUARIO" só vale vinda do servidor ou do cliente do computador que ela nomeia (pelo
    // carimbo do relay); as outras vão para o Loga e não chegam à janela principal.
    bool RemetenteEsperado(const QString& Texto);
    void EntregaFila();
    void MandaCriaProfile();
    // Na thread deste objeto: com o elo pronto e nada esperando, vai já; senão espera.
    void Manda(const QString& Dica, const QString& Texto);
    // O elo pareado, anunciado e sem bilhete a caminho: o que esperava sai, na ordem.
    void EsvaziaPendentes();
    // O relay recusou o nome: anuncia o equivalente seguinte (o nome e " 2", " 3"...).
    void NomeRecusado();

    events::Profile profile_;
    QTimer tmrCheckConnection_;
    QTimer tmrReconecta_;
    QTimer tmrTrataMensagens_;
    QQueue<QString> mensagens_;
    QList<events::RemoteManager> candidatos_;
    QList<events::RemoteManager> respostas_; // as da última busca
    bool esperandoRelay_ = false;            // respostas guardadas até o servidor dizer o relay
    bool pareando_ = false;
    TFilaPareamento pendentes_; // o que espera o elo pronto
    int vinculosPendentes_ = 0; // bilhetes pedidos e ainda sem resposta
    bool vincula_ = false;      // cada elo novo se vincula (VinculaSessao já foi chamada)
    QString nomeRecurso_;
    QString nomeBase_;
    int equivalente_ = 1;
    QString grupo_;
    int tempoDescobertaMs_ = 1500;
    bool isConnected_ = false;
    bool pediuListas_ = false; // "acGetList" já pedido neste pareamento
    bool canalDoPrograma_ = false;
    bool jaPareou_ = false;
};
