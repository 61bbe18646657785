// untTrataEmailsNovos: a pasta de entrada do monitor. Outro programa põe nela uma mensagem por
// arquivo, com o nome UIDL + "@" + ID da caixa + ".eml"; ele grava o arquivo com outro nome e o
// renomeia para dentro da pasta quando está completo (só os nomes "*.eml" são tomados, e nunca um
// arquivo que algum processo ainda tem aberto).
//
// A janela oculta TfrmTrataEmailsNovos (sem widgets: só o log, os dois timers e o estado) varre a
// pasta a cada segundo: cada arquivo vai para a pasta de trabalho "Temp" e vira um item de ticket
// numa tarefa em segundo plano (TTrataEmail), com os passos do POP3 no modo da pasta de entrada
// (TArmazenaEmail::PastaEntrada). A tarefa tem conexão própria com o servidor e grava tudo numa
// transação só: uma falha desfaz o que foi feito e o arquivo é tentado de novo. A conferência, a
// cada segundo, apaga o arquivo de trabalho cujo item existe e devolve à pasta de entrada o que não
// foi gravado; depois de três falhas de gravação, ou com um nome que não se entende, o arquivo vai
// para a pasta "Falhas". Um arquivo nunca é tratado por duas tarefas ao mesmo tempo.
#pragma once

#include "model/dbCaixas.h"
#include "monitor/untGravaEmail.h"
#include "platform/rest/Client.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// As partes do nome de um arquivo da pasta de entrada.
struct TNomeEmailNovo {
    QString UIDL;
    qint64 IDCaixa = 0;
};

// Interpreta "UIDL@ID.eml": a UIDL vai até o primeiro "@" e não pode ser vazia nem ter separador
// de pasta ("/", "\") ou NUL; o ID da caixa é o resto sem ".eml" (sem diferenciar maiúsculas) e só
// tem dígitos, de 1 até o maior inteiro de 32 bits. false quando o nome não serve.
bool InterpretaNomeEmailNovo(const QString& NomeArquivo, TNomeEmailNovo* Nome);

// As conexões próprias das tarefas: cada tarefa empresta uma (com a sua sessão e a sua transação
// no servidor, separadas das da conexão do programa) e a devolve no fim; há no máximo uma por
// tarefa que roda ao mesmo tempo. Seguro entre threads; a fábrica é chamada nas threads das
// tarefas.
class TConexoesPastaEntrada {
public:
    using Fabrica = std::function<std::unique_ptr<rest::Client>()>;
    explicit TConexoesPastaEntrada(Fabrica CriaCliente);
    ~TConexoesPastaEntrada();

    // Uma conexão livre, ou uma nova da fábrica (sem sessão ainda); nullptr sem fábrica.
    std::unique_ptr<rest::Client> Empresta();
    void Devolve(std::unique_ptr<rest::Client> Cliente);

private:
    Fabrica fabrica_;
    QMutex trava_;
    std::vector<std::unique_ptr<rest::Client>> livres_;
};

// O que a janela usa do programa: a pasta onde ficam "NovosEmails" ("" = PathExe()) e como se faz
// uma conexão nova com o servidor (o programa a instala; sem ela nada é gravado e os arquivos
// voltam para a pasta de entrada).
struct TConfigPastaEntrada {
    QString Pasta;
    TConexoesPastaEntrada::Fabrica CriaConexao;
};
// Definida pelo programa no início, na thread principal, antes de a janela principal existir.
void DefineConfigPastaEntrada(TConfigPastaEntrada Config);
const TConfigPastaEntrada& ConfigPastaEntrada();

class TfrmTrataEmailsNovos;

// Um arquivo da pasta de entrada, do momento em que é tomado até o fim da sua tarefa.
class TTrataEmail : public std::enable_shared_from_this<TTrataEmail> {
public:
    TTrataEmail(const QString& Arquivo, TfrmTrataEmailsNovos* FormPai);
    ~TTrataEmail();

    // Na thread principal: lê o arquivo, leva-o para a pasta de trabalho com o mesmo nome e inicia
    // a tarefa. false quando não começou (o arquivo continua na pasta de entrada).
    bool Executa();
    // Corpo da tarefa: interpreta e grava o arquivo de trabalho (só o nome é usado).
    void ProcessaArquivoNovo(const QString& Arquivo);

    QString FArquivo; // o caminho do arquivo (na pasta de trabalho depois de Executa)
    QPointer<TfrmTrataEmailsNovos> FFormPai;
    QByteArray strEmailSendoTratado; // as linhas do arquivo, cada uma seguida de CR LF
    std::unique_ptr<TSQLCaixas> Caixa;
    QString sUIDL;
    qint64 iTamanhoMsg = 0; // não medido
    qint64 TicketAtual = 0;
    QString sPathDestinoAtual;
    bool bSMTP_Pendente = false; // deixado pela resposta automática; sem efeito aqui

private:
    void EscreveLog(const QString& Linha);

    QString FPastaTrabalho;
    std::shared_ptr<TConexoesPastaEntrada> FConexoes;
    std::unique_ptr<rest::Client> FCliente;
    decltype(TArmazenaEmail::EnviaAutoResposta) FEnviaAutoResposta;
    qint64 FIDCategoriaListaNegra = 0;
    bool FFalhouGravacao = false;
};

class TfrmTrataEmailsNovos : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervaloMs = 1000;
    static constexpr int MaxFalhas = 3; // gravações falhas até o arquivo ir para "Falhas"
    static constexpr int TentativasMover = 11;

    explicit TfrmTrataEmailsNovos(QObject* Dono = nullptr,
                                  const TConfigPastaEntrada& Config = ConfigPastaEntrada());
    ~TfrmTrataEmailsNovos() override;

    QString PastaNovos() const { return FPastaNovos; } // Pasta + "NovosEmails/"
    QString PastaTemp() const { return FPastaNovos + QStringLiteral("Temp/"); }
    QString PastaFalhas() const { return FPastaNovos + QStringLiteral("Falhas/"); }

    // tmrVerificaNovosEmails: toma os arquivos novos.
    void VerificaNovosEmails();
    // tmrConfere: ConfereArquivo para cada "*.eml" da pasta de trabalho.
    void Confere();
    // Apaga o arquivo de trabalho cujo item existe; devolve à pasta de entrada o que não foi
    // gravado (ou manda para "Falhas" na terceira falha). Um arquivo em uso, ou cuja tarefa não
    // terminou, fica onde está; também quando não foi possível procurar o item.
    void ConfereArquivo(const QString& Arquivo);
    // Fechar a janela a libera (a janela principal cria outra).
    void Fecha();

    // Uma linha em mmoLog (na thread principal; de outra thread vai pela fila de eventos).
    void EscreveLog(const QString& Linha);

    // Espera as tarefas de todo o processo terminarem (testes e fim do programa); false quando o
    // tempo acabou antes.
    static bool AguardaTarefas(int EsperaMs);
    // As tarefas em andamento em todo o processo.
    static int TarefasEmAndamento();

    QStringList mmoLog;
    QTimer tmrVerificaNovosEmails;
    QTimer tmrConfere;
    bool bJaVerificando = false;
    // A resposta automática das tarefas; vazia: a do armazém do programa (ArmazemMonitor()).
    decltype(TArmazenaEmail::EnviaAutoResposta) EnviaAutoResposta;

Q_SIGNALS:
    void LinhaLog(const QString& Linha);
    void LogLimpo();

private:
    friend class TTrataEmail;
    void MandaParaFalhas(const QString& Arquivo, const QString& Motivo);

    QString FPastaNovos;
    std::shared_ptr<TConexoesPastaEntrada> FConexoes;
};
