/*
 * Takes message files from an input folder, stores each as a ticket item in a background task and
 * cleans up afterwards. Two timers drive it on the window's thread: one sweep reserves a file
 * name, reads the file, moves it to the work folder and starts the task; the other checks the work
 * folder and deletes, returns or sets aside what it finds. The task stores the message over a
 * borrowed connection and leaves only a success or failure mark. That mark, the reservations and
 * the failure counts live in a process-wide state behind one mutex, so they survive a window being
 * closed and replaced. A file must be reserved before it is moved, or the check could treat it as
 * abandoned.
 */
#include "monitor/untTrataEmailsNovos.h"

#include "common/untFuncoesGerais.h"
#include "model/dbModeloRemoto.h"
#include "model/dbTickets.h"
#include "monitor/untFuncoesEmail.h"
#include "monitor/untGlobais_Monitor.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untSessoesMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <gmime/gmime.h>

#include <climits>
#include <stdexcept>

namespace {

// toStdString produces UTF-8 and TextoDe reads UTF-8 back, so accented text survives the trip
// through what().
std::runtime_error Falha(const QString& Texto) {
    return std::runtime_error(Texto.toStdString());
}

QString TextoDe(const std::exception& E) {
    return QString::fromUtf8(E.what());
}

// O que as tarefas e as janelas (a atual e as que vierem depois dela) compartilham no processo.
struct TEstadoPastaEntrada {
    // Guards the three containers below, which tasks and windows use from different threads. It is
    // not recursive, so code holding it must not call anything that locks it again.
    QMutex trava;
    QSet<QString> emAndamento;      // arquivos de trabalho com tarefa (caminho absoluto)
    QHash<QString, bool> resultado; // arquivo de trabalho -> a última tarefa falhou ao gravar
    QHash<QString, int> falhas;     // gravações falhas seguidas de cada arquivo de trabalho
};

TEstadoPastaEntrada& Estado() {
    static TEstadoPastaEntrada estado;
    return estado;
}

// A pool of its own, so that waiting for it waits for these tasks alone. The static initialiser
// sets the limit of four threads once, which also limits the tasks that hold a connection at the
// same time.
QThreadPool& PoolTarefas() {
    static QThreadPool pool;
    static const bool ajustado = [] {
        pool.setMaxThreadCount(4);
        return true;
    }();
    (void)ajustado;
    return pool;
}

TConfigPastaEntrada& Config() {
    static TConfigPastaEntrada config;
    return config;
}

// As linhas do arquivo, cada uma seguida de CR LF (o fim de linha do arquivo pode ser LF só).
QByteArray LinhasComCRLF(const QByteArray& Conteudo) {
    QByteArray saida;
    // Reserves some room for the carriage returns to be added; a file with many short lines only
    // makes the array grow.
    saida.reserve(Conteudo.size() + Conteudo.size() / 32 + 2);
    qsizetype inicio = 0;
    while (inicio < Conteudo.size()) {
        const qsizetype quebra = Conteudo.indexOf('\n', inicio);
        qsizetype fim = quebra < 0 ? Conteudo.size() : quebra;
        const qsizetype proximo = quebra < 0 ? Conteudo.size() : quebra + 1;
        // Drops the CR of an existing CR LF so that it is not doubled: "a\r\nb" and "a\nb" both
        // become "a\r\nb\r\n". The test against inicio keeps an empty line from looking at the
        // character before it. The last line gets an ending even if it had none, and empty content
        // stays empty.
        if (fim > inicio && Conteudo.at(fim - 1) == '\r')
            --fim;
        saida.append(Conteudo.constData() + inicio, fim - inicio);
        saida.append("\r\n");
        inicio = proximo;
    }
    return saida;
}

// MoveArquivo substituindo o destino, com até Tentativas tentativas quando ele falha.
bool MoveComTentativas(const QString& Origem, const QString& Destino, int Tentativas, QString* Erro) {
    // Tries follow each other without a pause. Erro must not be null; it keeps the text of the
    // latest failure, even when a later try succeeds, so it has meaning only when the result is
    // false.
    for (int i = 0; i < Tentativas; ++i) {
        try {
            MoveArquivo(Origem, Destino, true);
            return true;
        } catch (const std::exception& E) {
            *Erro = TextoDe(E);
        }
    }
    return false;
}

// A conexão de uma tarefa como módulo de dados das operações de registro da sua thread. Uma sessão
// recusada no meio da transação não é refeita (a transação era dela): a operação falha, a
// gravação é desfeita e o arquivo é tentado de novo. Com o servidor fora do alcance, cada nova
// tentativa espera um segundo.
class TModuloDadosTarefa : public TModuloDadosRemoto {
public:
    explicit TModuloDadosTarefa(rest::Client& Cliente) : TModuloDadosRemoto(Cliente), cliente_(Cliente) {}

    bool ConectaServidor() override {
        if (!cliente_.inTransaction())
            return cliente_.connect();
        // timeStamp serves as a probe: only when it gives nothing is the server taken as out of
        // reach and the retry delayed. The result is false either way, because a new session could
        // not continue the open transaction.
        if (!cliente_.timeStamp())
            QThread::msleep(1000);
        return false;
    }

private:
    rest::Client& cliente_;
};

// Releases the parsed message on every way out of the task body, including the exceptions thrown
// while storing.
struct TLiberaMensagem {
    GMimeMessage* m = nullptr;
    ~TLiberaMensagem() {
        if (m)
            g_object_unref(m);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Nome do arquivo

bool InterpretaNomeEmailNovo(const QString& NomeArquivo, TNomeEmailNovo* Nome) {
    static const QString extensao = QStringLiteral(".eml");
    if (!NomeArquivo.endsWith(extensao, Qt::CaseInsensitive))
        return false;
    const qsizetype arroba = NomeArquivo.indexOf(QLatin1Char('@'));
    if (arroba < 1)
        return false;
    const QString uidl = NomeArquivo.left(arroba);
    if (uidl.contains(QLatin1Char('/')) || uidl.contains(QLatin1Char('\\')) || uidl.contains(QChar(0)))
        return false;
    const QString id = NomeArquivo.mid(arroba + 1, NomeArquivo.size() - arroba - 1 - extensao.size());
    if (id.isEmpty() || id.size() > 10)
        return false;
    // Compares with '0' to '9' because QChar::isDigit would also accept digits of other scripts.
    // At most ten digits reach the conversion, which fits qint64, and the range test then refuses
    // values such as 2147483648.
    for (QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qint64 numero = id.toLongLong();
    if (numero < 1 || numero > INT_MAX)
        return false;
    // A null Nome only checks the name, as the sweep does.
    if (Nome) {
        Nome->UIDL = uidl;
        Nome->IDCaixa = numero;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Conexões

TConexoesPastaEntrada::TConexoesPastaEntrada(Fabrica CriaCliente) : fabrica_(std::move(CriaCliente)) {}

// Only the free connections are closed here. Each task holds a shared pointer to this set, so it
// is not destroyed while a task still has a connection to give back.
TConexoesPastaEntrada::~TConexoesPastaEntrada() {
    for (auto& cliente : livres_)
        if (cliente->isConnected())
            cliente->disconnect();
}

std::unique_ptr<rest::Client> TConexoesPastaEntrada::Empresta() {
    {
        QMutexLocker trava(&trava_);
        if (!livres_.empty()) {
            auto cliente = std::move(livres_.back());
            livres_.pop_back();
            return cliente;
        }
    }
    // The factory runs after the lock is released, so making a connection does not hold up tasks
    // that borrow or return another.
    return fabrica_ ? fabrica_() : nullptr;
}

void TConexoesPastaEntrada::Devolve(std::unique_ptr<rest::Client> Cliente) {
    if (!Cliente)
        return;
    if (Cliente->inTransaction())
        Cliente->rollback(); // nunca volta ao conjunto com uma transação aberta
    QMutexLocker trava(&trava_);
    livres_.push_back(std::move(Cliente));
}

void DefineConfigPastaEntrada(TConfigPastaEntrada Config_) {
    Config() = std::move(Config_);
}

const TConfigPastaEntrada& ConfigPastaEntrada() {
    return Config();
}

// ---------------------------------------------------------------------------------------------
// TTrataEmail

TTrataEmail::TTrataEmail(const QString& Arquivo, TfrmTrataEmailsNovos* FormPai)
    : FArquivo(Arquivo), FFormPai(FormPai) {
    // The folder and the connection set are copied while the window exists, so the task does not
    // need the window for them.
    if (FormPai) {
        FPastaTrabalho = FormPai->PastaTemp();
        FConexoes = FormPai->FConexoes;
    }
}

TTrataEmail::~TTrataEmail() = default;

void TTrataEmail::EscreveLog(const QString& Linha) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (FFormPai)
            FFormPai->EscreveLog(Linha);
        return;
    }
    // The window may be destroyed while the task runs. The line is therefore queued to the
    // application object, and the pointer is tested only when the line is delivered on the main
    // thread.
    QPointer<TfrmTrataEmailsNovos> pai = FFormPai;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pai, Linha] {
            if (pai)
                pai->EscreveLog(Linha);
        },
        Qt::QueuedConnection);
}

// Needs an object owned by a shared_ptr, because the task keeps it alive through shared_from_this.
// The whole content is read into memory before the move, so the task later uses only the name of
// the work file.
bool TTrataEmail::Executa() {
    if (!FFormPai || !FConexoes)
        return false;
    const QString nome = QFileInfo(FArquivo).fileName();
    const QString destino = FPastaTrabalho + nome;
    TEstadoPastaEntrada& estado = Estado();
    {
        QMutexLocker trava(&estado.trava);
        if (estado.emAndamento.contains(destino))
            return false; // o mesmo nome ainda está com uma tarefa: fica para depois
        // Reserved before the file is moved, so the check that finds it in the work folder sees a
        // running task and leaves it alone. Failures before the task starts must go through
        // desiste, or the name would stay reserved.
        estado.emAndamento.insert(destino);
    }
    auto desiste = [&](const QString& Erro) {
        QMutexLocker trava(&estado.trava);
        estado.emAndamento.remove(destino);
        // Unlocked before logging: a slot connected to LinhaLog can run directly and may ask for
        // TarefasEmAndamento, which takes the same mutex.
        trava.unlock();
        EscreveLog(QStringLiteral("ERR1:") + Erro);
        return false;
    };

    QFile arquivo(FArquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        return desiste(QStringLiteral("Não foi possível ler %1: %2").arg(nome, arquivo.errorString()));
    strEmailSendoTratado = LinhasComCRLF(arquivo.readAll());
    // Closed before the move, since Windows can refuse to move a file that is open.
    arquivo.close();

    QString erro;
    if (!MoveComTentativas(FArquivo, destino, TfrmTrataEmailsNovos::TentativasMover, &erro))
        return desiste(
            QStringLiteral("Não foi possível mover %1 para a pasta de trabalho: %2").arg(nome, erro));
    FArquivo = destino;

    // The reply handler and the category are copied here, on the calling thread, so the task does
    // not read the window or these globals while they may be changing.
    FEnviaAutoResposta =
        FFormPai->EnviaAutoResposta ? FFormPai->EnviaAutoResposta : ArmazemMonitor().EnviaAutoResposta;
    FIDCategoriaListaNegra = IDCategoriaListaNegra;

    auto eu = shared_from_this();
    PoolTarefas().start([eu, destino] {
        try {
            eu->FCliente = eu->FConexoes->Empresta();
            eu->ProcessaArquivoNovo(destino);
        } catch (const std::exception& E) {
            eu->EscreveLog(QStringLiteral("ERR1:") + TextoDe(E));
        } catch (...) {
            // An unknown exception counts as a write failure. For a std::exception the flag stays
            // as ProcessaArquivoNovo left it, so a missing connection is not counted.
            eu->FFalhouGravacao = true;
            eu->EscreveLog(QStringLiteral("ERR1:erro desconhecido"));
        }
        if (eu->FCliente && eu->FConexoes)
            eu->FConexoes->Devolve(std::move(eu->FCliente));
        TEstadoPastaEntrada& estado = Estado();
        QMutexLocker trava(&estado.trava);
        // The result is recorded and the reservation removed under one lock, so the check cannot
        // find a finished task without its result.
        estado.resultado.insert(destino, eu->FFalhouGravacao);
        estado.emAndamento.remove(destino);
    });
    return true;
}

void TTrataEmail::ProcessaArquivoNovo(const QString& Arquivo) {
    const QString nome = QFileInfo(Arquivo).fileName();
    EscreveLog(QStringLiteral("Carregou Email:") + nome);
    TNomeEmailNovo partes;
    if (!InterpretaNomeEmailNovo(nome, &partes)) {
        FFalhouGravacao = true;
        throw Falha(QStringLiteral("Nome de arquivo fora do padrão: ") + nome);
    }
    sUIDL = partes.UIDL;

    // Sem conexão o arquivo volta para a pasta de entrada sem contar como falha de gravação.
    if (!FCliente)
        throw Falha(QStringLiteral("Sem conexão com o servidor para a pasta de entrada"));
    if (!FCliente->isConnected() && !FCliente->connect())
        throw Falha(QStringLiteral("Não foi possível se conectar ao servidor: ") + FCliente->lastErrorText());

    TModuloDadosTarefa modulo(*FCliente);
    // Declared after modulo and so destroyed before it: the thread stops using the module before
    // the module is gone.
    TModuloDadosDaThread escopo(modulo);
    // Set before the work and cleared only after GravaEmail succeeds, so every exception between
    // the two counts towards MaxFalhas: mailbox not found, message not parsed or storing failed.
    FFalhouGravacao = true; // daqui em diante uma falha conta

    if (!Caixa || Caixa->ID != partes.IDCaixa) {
        auto caixa = TSQLCaixas::CriaEPopula(QStringLiteral("id=?"), {partes.IDCaixa});
        if (!caixa->fillOne() || caixa->ID < 1) {
            // A lookup also comes back empty when the server fails, so the server's error text, if
            // there is one, is added to the message.
            const QString erroServidor = modulo.PegaUltimoErro();
            throw Falha(QStringLiteral("Caixa %1 não encontrada").arg(partes.IDCaixa) +
                        (erroServidor.isEmpty() ? QString() : QStringLiteral(": ") + erroServidor));
        }
        Caixa = std::move(caixa);
    }

    TLiberaMensagem email{InterpretaEmail(strEmailSendoTratado)};
    if (!email.m)
        throw Falha(QStringLiteral("Mensagem não interpretada: ") + nome);

    // Carries plain pointers to the mailbox and the parsed message, which must both live until
    // GravaEmail returns.
    TEmailRecebido recebido;
    recebido.Caixa = Caixa.get();
    recebido.Email = email.m;
    recebido.Bruto = strEmailSendoTratado;
    recebido.UIDL = sUIDL;
    recebido.Tamanho = iTamanhoMsg;

    // Each task has its own store, because the shared one has its callbacks switched by the POP3
    // windows and several tasks can run at once.
    TArmazenaEmail armazem;
    armazem.PastaEntrada = true;
    armazem.IDCategoriaListaNegra = FIDCategoriaListaNegra;
    armazem.EnviaAutoResposta = FEnviaAutoResposta;
    TGravacaoEmail resultado;
    if (!armazem.GravaEmail(recebido, resultado))
        throw Falha(resultado.Erro);
    FFalhouGravacao = false;
    TicketAtual = resultado.IDTicket;
    sPathDestinoAtual = resultado.PastaDestino;
    bSMTP_Pendente = resultado.SMTPPendente;
}

// ---------------------------------------------------------------------------------------------
// TfrmTrataEmailsNovos

TfrmTrataEmailsNovos::TfrmTrataEmailsNovos(QObject* Dono, const TConfigPastaEntrada& Config_)
    : QObject(Dono) {
    const QString base = Config_.Pasta.isEmpty() ? PathExe() : Config_.Pasta;
    // The path is made absolute and clean because the work file paths built from it are keys in
    // the shared state. They must equal the absoluteFilePath that ConfereArquivo uses, or
    // reservations and failures would not be found.
    FPastaNovos = AddSlash(QDir::cleanPath(QDir(base).absolutePath() + QStringLiteral("/NovosEmails")));
    if (!QDir().mkpath(PastaTemp()))
        Loga(QStringLiteral("Pasta de entrada: não foi possível criar ") + PastaTemp());
    FConexoes = std::make_shared<TConexoesPastaEntrada>(Config_.CriaConexao);

    tmrVerificaNovosEmails.setInterval(IntervaloMs);
    tmrConfere.setInterval(IntervaloMs);
    connect(&tmrVerificaNovosEmails, &QTimer::timeout, this, &TfrmTrataEmailsNovos::VerificaNovosEmails);
    connect(&tmrConfere, &QTimer::timeout, this, &TfrmTrataEmailsNovos::Confere);
    tmrVerificaNovosEmails.start();
    tmrConfere.start();
}

TfrmTrataEmailsNovos::~TfrmTrataEmailsNovos() = default;

// Running tasks are not stopped. They own what they need, and their results wait in the
// process-wide state for the next window's check.
void TfrmTrataEmailsNovos::Fecha() {
    tmrVerificaNovosEmails.stop();
    tmrConfere.stop();
    deleteLater();
}

void TfrmTrataEmailsNovos::EscreveLog(const QString& Linha) {
    if (QThread::currentThread() != thread()) {
        QPointer<TfrmTrataEmailsNovos> eu(this);
        QMetaObject::invokeMethod(
            this,
            [eu, Linha] {
                if (eu)
                    eu->EscreveLog(Linha);
            },
            Qt::QueuedConnection);
        return;
    }
    mmoLog << Linha;
    Q_EMIT LinhaLog(Linha);
}

void TfrmTrataEmailsNovos::VerificaNovosEmails() {
    // processEvents below can deliver the next timer tick while this sweep is still running; the
    // flag makes that inner call return at once.
    if (bJaVerificando)
        return;
    bJaVerificando = true;
    QPointer<TfrmTrataEmailsNovos> eu(this);
    mmoLog.clear();
    Q_EMIT LogLimpo();
    // The listing does not enter subfolders, so files already in "Temp" or "Falhas" are not taken
    // again.
    const QFileInfoList arquivos =
        QDir(FPastaNovos)
            .entryInfoList({QStringLiteral("*.eml")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : arquivos) {
        const QString arquivo = info.absoluteFilePath();
        try {
            // Um arquivo que ainda está sendo escrito fica para a próxima varredura.
            if (!info.isFile() || ArquivoEmUso(arquivo))
                continue;
            if (!InterpretaNomeEmailNovo(info.fileName(), nullptr)) {
                MandaParaFalhas(arquivo, QStringLiteral("nome fora do padrão UIDL@caixa.eml"));
                continue;
            }
            auto trata = std::make_shared<TTrataEmail>(arquivo, this);
            // The result is not needed: a file that did not start stays in the input folder and
            // the next sweep finds it again.
            trata->Executa();
        } catch (const std::exception& E) {
            EscreveLog(QStringLiteral("ERR1:") + TextoDe(E));
        }
        QCoreApplication::processEvents();
        // The events just handled may have destroyed this window, so no member, not even the flag,
        // may be touched after that.
        if (!eu)
            return;
    }
    bJaVerificando = false;
}

// Also recovers work files left by an earlier run: they have no reservation and no result, so they
// are deleted if their item exists and otherwise go back to the input folder without a counted
// failure.
void TfrmTrataEmailsNovos::Confere() {
    const QFileInfoList arquivos =
        QDir(PastaTemp())
            .entryInfoList({QStringLiteral("*.eml")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : arquivos) {
        try {
            ConfereArquivo(info.absoluteFilePath());
        } catch (const std::exception& E) {
            EscreveLog(QStringLiteral("ERR1:") + TextoDe(E));
        }
    }
}

void TfrmTrataEmailsNovos::ConfereArquivo(const QString& Arquivo) {
    const QString chave = QFileInfo(Arquivo).absoluteFilePath();
    const QString nome = QFileInfo(Arquivo).fileName();
    TEstadoPastaEntrada& estado = Estado();
    {
        QMutexLocker trava(&estado.trava);
        if (estado.emAndamento.contains(chave))
            return;
    }
    if (ArquivoEmUso(Arquivo))
        return;
    TNomeEmailNovo partes;
    if (!InterpretaNomeEmailNovo(nome, &partes)) {
        MandaParaFalhas(Arquivo, QStringLiteral("nome fora do padrão UIDL@caixa.eml"));
        return;
    }

    // The stored item, not the task's result, proves that the message was saved, so a file whose
    // item exists is deleted even if its task reported a failure.
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("id_caixa=? and uidl=?"),
                                             {partes.IDCaixa, partes.UIDL}, QStringLiteral("ID"));
    if (item->fillOne() && item->ID > 0) {
        // A remove that fails because the file is already gone counts as done.
        if (!QFile::remove(Arquivo) && QFileInfo::exists(Arquivo)) {
            EscreveLog(QStringLiteral("ERR1:Não foi possível apagar ") + nome);
            return;
        }
        QMutexLocker trava(&estado.trava);
        estado.falhas.remove(chave);
        estado.resultado.remove(chave);
        return;
    }
    // Tested before any failure is counted, because an empty answer caused by a query error says
    // nothing about the item.
    if (!ModuloDados().PegaUltimoErro().isEmpty())
        return; // não deu para saber se o item existe: fica para a próxima conferência

    int falhas = 0;
    {
        QMutexLocker trava(&estado.trava);
        // take removes the result, so one failed task is counted once although the check runs
        // every second. With MaxFalhas at 3, the first and second failures return the file and the
        // third sends it to "Falhas". A task that had no connection leaves false and the count
        // unchanged.
        if (estado.resultado.take(chave))
            ++estado.falhas[chave];
        falhas = estado.falhas.value(chave);
        if (falhas >= MaxFalhas)
            estado.falhas.remove(chave);
    }
    if (falhas >= MaxFalhas) {
        MandaParaFalhas(Arquivo, QStringLiteral("%1 falhas de gravação").arg(falhas));
        return;
    }
    QString erro;
    // If this move fails, the file stays in the work folder and the next check tries again without
    // raising the count, since the result was already taken.
    if (!MoveComTentativas(Arquivo, FPastaNovos + nome, TentativasMover, &erro))
        EscreveLog(
            QStringLiteral("ERR1:Não foi possível devolver %1 para a pasta de entrada: %2").arg(nome, erro));
}

void TfrmTrataEmailsNovos::MandaParaFalhas(const QString& Arquivo, const QString& Motivo) {
    const QString nome = QFileInfo(Arquivo).fileName();
    QString linha;
    QString erro;
    if (QDir().mkpath(PastaFalhas()) &&
        MoveComTentativas(Arquivo, PastaFalhas() + nome, TentativasMover, &erro))
        linha = QStringLiteral("Arquivo %1 enviado para Falhas: %2").arg(nome, Motivo);
    else
        linha = QStringLiteral("ERR1:Não foi possível mover %1 para Falhas (%2): %3").arg(nome, Motivo, erro);
    EscreveLog(linha);
    // Also written to the program's log, because each sweep clears the window's own.
    Loga(QStringLiteral("Pasta de entrada: ") + linha);
}

bool TfrmTrataEmailsNovos::AguardaTarefas(int EsperaMs) {
    return PoolTarefas().waitForDone(EsperaMs);
}

// Counts reservations, so it includes a file that Executa is still reading or moving and tasks
// started by windows already closed.
int TfrmTrataEmailsNovos::TarefasEmAndamento() {
    TEstadoPastaEntrada& estado = Estado();
    QMutexLocker trava(&estado.trava);
    return int(estado.emAndamento.size());
}
