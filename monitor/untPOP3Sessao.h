// untPOP3Sessao: a sessão POP3 de uma caixa, sem janela. A janela TfrmPOP3 (untPOP3) só mostra o
// que esta classe anuncia; os testes a dirigem direto.
//
// Uma sessão: conecta, USER, PASS, STAT e, para cada mensagem, UIDL -> (LIST -> RETR ou TOP) ou
// DELE ou pula -> próxima -> QUIT. A mensagem baixada vai para o armazém (IArmazenaEmail); ela só
// é apagada no servidor (DELE) depois que o armazém a gravou. Um pedido que falha ou estoura o
// tempo encerra a sessão com QUIT (ou derruba a conexão quando ela já caiu).
//
// Uma mensagem nunca para a caixa: a que não pode ser lida (sem bloco de cabeçalho), a que tem uma
// linha maior que o limite da sessão e a que o armazém recusa por um motivo dela mesma são postas
// de lado. Ficam no servidor, a sua cópia bruta vai uma vez para PathExe() + "Arquivo/", uma linha
// no log do programa (e uma linha de log de erro) diz a UIDL, o tamanho e o motivo, e a UIDL fica
// anotada em PathAppData() + "Controle/Cx" + ID + "_PostasDeLado.txt": as sessões seguintes não a
// baixam mais (tirar a linha do arquivo faz a mensagem ser tentada de novo). A sessão segue com a
// próxima mensagem.
#pragma once

#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "monitor/untEmailRecebido.h"
#include "platform/mail/Pop3Session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// O que o armazém devolve.
struct TGravacaoEmail {
    qint64 IDTicket = 0;       // o ticket da mensagem (TicketAtual)
    QString PastaDestino;      // a pasta do item gravado (sPathDestinoAtual)
    bool SMTPPendente = false; // um item de saída foi criado
    bool Reconecta = false;    // o servidor de dados caiu: a sessão recomeça do início
    // A falha é da própria mensagem (não do servidor de dados, da conexão ou da pasta de arquivos):
    // tentar de novo daria no mesmo, e a sessão a põe de lado e segue com a próxima.
    bool ErroDaMensagem = false;
    QString Erro;         // o texto do erro quando não gravou
    bool Gravada = false; // a mensagem está gravada (depois do commit)
};

// Um grupo de mensagens que o armazém grava ao lado da sessão (IArmazenaEmail::IniciaGrupo): a
// parte do servidor de dados e dos arquivos roda numa thread de trabalho enquanto a sessão segue
// baixando; o resto (log, ganchos depois do commit) roda na thread da sessão, em Conclui.
class IGravacaoGrupo {
public:
    // Espera a parte de fora terminar (sem concluir).
    virtual ~IGravacaoGrupo() = default;
    // A parte de fora terminou: Conclui não espera.
    virtual bool Pronta() const = 0;
    // Espera a parte de fora e conclui na thread da sessão; como GravaEmails.
    virtual bool Conclui(QList<TGravacaoEmail>& Resultados) = 0;
};

// Grava uma mensagem como item de ticket (transação inteira). true só depois do commit.
class IArmazenaEmail {
public:
    virtual ~IArmazenaEmail() = default;
    virtual bool GravaEmail(const TEmailRecebido& Email, TGravacaoEmail& Resultado) = 0;
    // Várias mensagens de uma vez; true quando todas ficaram gravadas. Resultados tem um por
    // mensagem (Gravada diz quais ficaram). Sem grupo próprio, uma por vez até a primeira falha.
    virtual bool GravaEmails(const QList<TEmailRecebido>& Emails, QList<TGravacaoEmail>& Resultados) {
        Resultados.clear();
        for (const TEmailRecebido& e : Emails) {
            TGravacaoEmail r;
            r.Gravada = GravaEmail(e, r);
            Resultados << r;
            if (!r.Gravada)
                return false;
        }
        return true;
    }
    // Quantas mensagens a sessão junta antes de gravar (1: cada uma logo que chega). Só um armazém
    // que grava o grupo inteiro ou nada junta mais de uma.
    virtual int TamanhoGrupo() const { return 1; }
    // Começa a gravar o grupo ao lado da sessão, que segue baixando (as mensagens, o TSQLCaixas e
    // este armazém valem até Conclui ou a destruição do grupo). Nulo: este armazém só grava na
    // thread de quem chama (GravaEmails).
    virtual std::unique_ptr<IGravacaoGrupo> IniciaGrupo(const QList<TEmailRecebido>& Emails) {
        Q_UNUSED(Emails);
        return nullptr;
    }
};

class TSessaoPOP3 : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeOutCliente = 15000;             // silêncio aceito por pedido
    static constexpr int TimeOutInicial = 30000;             // tmrTimeOut até o primeiro passo
    static constexpr int MinutosSessaoParada = 21;           // BaixandoEmail derruba depois disso
    static constexpr int MaxPartesMensagem = 500;            // maior TOTAL= aceito numa mensagem parcial
    static constexpr qint64 MaxBytesGrupo = 8 * 1024 * 1024; // mensagens baixadas à espera da gravação
    inline static const QString ProtocoloEmailMuitoGrande = QStringLiteral("{EMAIL_MUITO_GRANDE}");

    explicit TSessaoPOP3(QObject* Dono = nullptr);
    ~TSessaoPOP3() override;

    // Guarda o ID e carrega a caixa.
    void SetIDCaixa(qint64 ID);
    qint64 IDCaixa() const { return FIDCaixa; }
    const TSQLCaixas& Caixa() const { return *FCaixa; }

    // O que a sessão usa das configurações globais (LimiteTamanhoEmail, FiltraEmailsErroDelivery,
    // LocalizacaoArquivos); o programa entrega a linha carregada no início.
    void DefineConfigGlobal(const TSQLConfigGlobal* Config) { FConfig = Config; }
    void DefineArmazem(IArmazenaEmail* Armazem) { FArmazem = Armazem; }
    // Certificados de AC confiáveis no lugar dos do sistema (os testes entregam a sua AC).
    QString ArquivoCA;
    // Relógio em ms (32 bits); trocável nos testes.
    std::function<quint32()> Relogio;
    // Texto que vai no log de erros junto com a mensagem (o título da janela).
    QString Titulo;

    void Conecta();
    // A sessão está conectada; derruba uma sessão parada há 21 minutos ou mais.
    bool BaixandoEmail() const;
    quint32 UltimaAtividade() const { return FUltimaAtividade; }
    // Grava o arquivo como se a mensagem tivesse sido baixada.
    bool ImportaArquivo(const QString& Arquivo);
    // Importação das mensagens guardadas pelo sistema Tandem (botão btn2): cada pacote "*.cbd" da
    // pasta, em ordem de nome, cuja entrada "body" é uma mensagem, é gravado como as baixadas, com
    // "(" + nome do pacote + ")" no fim do assunto, e o pacote é copiado para a pasta do item novo.
    // Devolve quantas mensagens foram gravadas.
    int ImportaTandem(const QString& Pasta);
    // O arquivo das UIDLs postas de lado da caixa.
    static QString ArquivoPostasDeLado(qint64 IDCaixa);

    // O log da sessão atual (as linhas como aparecem em mmoLog).
    const QStringList& Log() const { return FLog; }
    mail::Pop3Session& Cliente() { return *POP3; }

    // Estado da mensagem atual.
    QString sUIDL;
    qint64 iTamanhoMsg = 0;
    QByteArray strEmailSendoBaixado;
    bool bRetrOK = false;
    bool bEmailDescartado = false;
    qint64 TicketAtual = 0;
    QString sPathDestinoAtual;
    bool bSMTP_Pendente = false;

Q_SIGNALS:
    void LinhaLog(const QString& Linha);
    void LogLimpo();
    void Info(const QString& Texto);
    void BaixarHabilitado(bool Habilitado);
    void Erro();            // mostrar o ícone de erro do painel
    void Conectado();       // ícone de atividade POP3 do painel
    void Fechado();         // a conexão caiu ou foi fechada
    void EnviarPendentes(); // itens de saída criados: o "Enviar" do painel
    void SessaoTerminada(); // a sessão terminou (QUIT, falha ou desistência)

private:
    void EscreveLog(const QString& Linha);
    void PedidoFeito(int Rq, mail::Result Resultado);
    void EncerraComErro();
    void Encerra();
    void ProximaMensagem();
    void TrataUIDL();
    void TrataTamanho();
    // Agrupa: a mensagem pode esperar no grupo (RETR com um armazém que grava grupos).
    void FimDaMensagem(bool Agrupa = false);
    // Grava o grupo de mensagens baixadas (quando está cheio ou a caixa acabou) e pede o DELE das
    // gravadas. true quando um pedido POP3 foi feito ou a sessão terminou; false: nada a esperar.
    bool GravaPendentes(bool Agora);
    // Conclui o grupo que o armazém grava ao lado (esperando por ele): as gravadas ganham o seu
    // DELE; um grupo que não entrou volta para os pendentes, para ser gravado uma por vez. false
    // quando a sessão terminou (o servidor de dados caiu).
    bool ConcluiGrupo();
    // Um grupo que não entrou: o servidor de dados caiu (a sessão termina e recomeça: false) ou as
    // mensagens passam a ser gravadas uma por vez.
    bool GrupoFalhou(const QList<TGravacaoEmail>& Resultados);
    // Esquece os pendentes; o grupo que está sendo gravado ao lado é esperado e, com Conclui, concluído
    // (os ganchos das gravadas rodam; nenhuma sai do servidor nesta sessão).
    void DescartaPendentes(bool Conclui = true);
    void ProximoDeleOuMensagem();
    void Pede(bool Iniciou);
    void RegistraErro(const QString& Texto);
    void ConfirmaApagaEmailsHost();
    void RemovePastaParcial();
    void RemovePasta(const QString& Pasta);
    QString RaizArquivos() const;
    int TimeOutPasso() const;
    void DepoisDoDownload();
    bool TrataEmailMuitoGrande();
    // false: a mensagem acabou aqui (parte guardada ou erro); true: segue com strEmailSendoBaixado.
    bool TrataMensagemParcial();
    QByteArray RemontaPartes(const QString& Pasta, int Total, bool* Completa);
    bool CarregaEmail();
    void FiltraEmail();
    bool GravaEmail();
    // O que fica de uma mensagem gravada (bRetrOK, TicketAtual, a pasta das partes que sai).
    void MensagemGravada(const TGravacaoEmail& Resultado);
    void FalhaAoGravar(const QString& Texto);
    // Põe a mensagem atual de lado (acima); false quando não deu (sem UIDL, ou a cópia ou a
    // anotação não foram gravadas): quem chamou segue como numa falha comum.
    bool PoeDeLado(const QString& Motivo);
    void IniciaTimeOut(int Ms);
    void TimeOut();
    void Dele();
    quint32 Agora() const;

    mail::Pop3Session* POP3 = nullptr;
    QTimer* tmrTimeOut = nullptr;
    int FUltimoPedido = -1; // tmrTimeOut.Tag
    std::unique_ptr<TSQLCaixas> FCaixa;
    qint64 FIDCaixa = 0;
    const TSQLConfigGlobal* FConfig = nullptr;
    IArmazenaEmail* FArmazem = nullptr;
    GMimeMessage* Email = nullptr;
    int FNumero = 0; // mensagem atual
    int FTotal = 0;  // mensagens no STAT
    bool FEmSessao = false;
    bool FEncerrando = false;    // QUIT pedido ou sessão derrubada por falha
    bool FGravouItem = false;    // a mensagem atual foi gravada pelo armazém
    bool FReconectar = false;    // uma nova sessão começa quando esta terminar
    QSet<QString> FPostasDeLado; // UIDLs que esta caixa não baixa mais
    QString FPastaParcial;       // pasta das partes da mensagem remontada, apagada depois de gravada
    quint64 FSessaoN = 0;        // uma por Conecta
    mail::TlsMode FModoTLS = mail::TlsMode::None;
    quint32 FUltimaAtividade = 0;
    QElapsedTimer FReinicioLinhas;           // a última vez que uma linha recomeçou tmrTimeOut
    mutable quint32 FMarcaBaixando = 0;      // a marca da última chamada de BaixandoEmail
    QList<qint64> FApagaEmailsHostConfirmar; // linhas de ApagaEmailsHost a apagar depois do QUIT
    // Mensagens baixadas que esperam a gravação do grupo (nenhuma foi apagada do servidor).
    struct TPendente {
        int Numero = 0;
        QString UIDL;
        qint64 Tamanho = 0;
        QByteArray Bruto;
        GMimeMessage* Email = nullptr; // uma referência própria
        QString PastaParcial;
    };
    // O que fica de uma mensagem gravada num grupo (TicketAtual, a pasta das partes que sai).
    void GrupoGravouMensagem(const TPendente& Pendente, const TGravacaoEmail& Resultado);
    static void Libera(QList<TPendente>& Pendentes);
    QList<TPendente> FPendentes;
    qint64 FBytesPendentes = 0;
    // O grupo que o armazém grava ao lado enquanto a sessão segue baixando (um por vez).
    QList<TPendente> FGravando;
    std::unique_ptr<IGravacaoGrupo> FGrupo;
    bool FEnfileirada = false; // a mensagem atual ficou no grupo
    bool FUmAUm = false;       // o grupo falhou: as que restam são gravadas uma por vez
    QList<int> FDeles;         // gravadas que saem do servidor, na ordem
    QStringList FLog;
};
