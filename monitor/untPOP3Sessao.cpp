/*
 * Runs the POP3 download of one mailbox as a chain of requests: Conecta opens the connection, and
 * each finished request reaches PedidoFeito, which sends the next command until QUIT. A fetched
 * message passes through FimDaMensagem, where it is rebuilt from parts if needed, parsed and
 * filtered, then queued in FPendentes for a group write or stored at once through FArmazem. DELE
 * for a new message follows its successful store, so a failure leaves it on the server. SetIDCaixa
 * must come before Conecta, and FSessaoN numbers the sessions so that deferred callbacks can tell
 * an old one. File and Tandem imports share the parsing and storing steps without a connection.
 */
#include "monitor/untPOP3Sessao.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbApagaEmailsHost.h"
#include "model/dbTickets.h"
#include "monitor/untAgendamento.h"
#include "monitor/untAutoResposta.h"
#include "monitor/untFuncoesEmail.h"
#include "monitor/untPonteTandem.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gmime/gmime.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// A hora das linhas do log; o texto é refeito uma vez por segundo (uma sessão escreve muitas
// linhas por segundo).
QString HoraLog() {
    // Each thread has its own second and text, so no lock is needed. The start value of -1 differs
    // from the current time, which makes the first call format the text.
    thread_local std::time_t segundo = -1;
    thread_local QString texto;
    const std::time_t agora = std::time(nullptr);
    if (agora != segundo) {
        segundo = agora;
        texto = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    }
    return texto;
}

// O texto depois de Chave até o primeiro ";", aparado e sem aspas em volta.
QString ParametroParcial(const QString& Cabecalho, const QString& Chave) {
    // The search is case-sensitive, so the caller passes a header already in upper case. With
    // NUMBER= as the key, NUMBER="2"; TOTAL=3 is first reduced to "2"; TOTAL=3, then cut at the
    // semicolon and stripped of its quotes, which leaves 2. A missing key gives an empty string.
    const int p = Cabecalho.indexOf(Chave);
    if (p < 0)
        return QString();
    QString valor = Cabecalho.mid(p + Chave.size());
    const int fim = valor.indexOf(QLatin1Char(';'));
    if (fim >= 0)
        valor.truncate(fim);
    valor = valor.trimmed();
    if (valor.size() >= 2 && valor.startsWith(QLatin1Char('"')) && valor.endsWith(QLatin1Char('"')))
        valor = valor.mid(1, valor.size() - 2).trimmed();
    return valor;
}

// The limit of six digits keeps later toInt calls from overflowing, since the largest accepted
// value is 999999. Empty text is refused, so a caller that allows a missing number has to test for
// that itself.
bool SoDigitos(const QString& Texto) {
    if (Texto.isEmpty() || Texto.size() > 6)
        return false;
    for (QChar c : Texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Um nome de pasta simples: sem separadores, "..", NUL, aspas ou caracteres de controle.
bool NomePastaSimples(const QString& Nome) {
    // Two dots in a row are refused anywhere in the name, so a..b fails too. The name comes from a
    // message header and is appended to the MULTIPART path, and a separator or a parent reference
    // would move the folder elsewhere.
    if (Nome.isEmpty() || Nome == QLatin1String(".") || Nome.contains(QLatin1String("..")))
        return false;
    for (QChar c : Nome)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    return true;
}

// Latin-1 maps each byte to one character and back, so message bytes survive the way through
// QString until RemontaPartes writes them out again. A final line break adds no blank line: a CR
// LF b CR LF gives two lines. An unreadable file gives the same empty list as an empty one.
QStringList LinhasDoArquivo(const QString& Arquivo) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList linhas = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (QString& l : linhas)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

// As UIDLs anotadas no arquivo, uma por linha.
QSet<QString> LeUIDLs(const QString& Arquivo) {
    // A file that cannot be opened gives an empty set, which is the normal state of a mailbox
    // where nothing was ever set aside. Trimming also removes the CR of lines that end in CR LF.
    QSet<QString> uidls;
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return uidls;
    for (const QByteArray& linha : f.readAll().split('\n')) {
        const QString uidl = QString::fromLatin1(linha.trimmed());
        if (!uidl.isEmpty())
            uidls.insert(uidl);
    }
    return uidls;
}

// Creates the folder if needed and appends one line. A failed open, a short write or a failed
// flush throws, so that PoeDeLado can remove the copy it has just made instead of relying on a
// note that was not written.
void AnotaUIDL(const QString& Arquivo, const QString& UIDL) {
    QDir().mkpath(QFileInfo(Arquivo).absolutePath());
    QFile f(Arquivo);
    const QByteArray linha = UIDL.toLatin1() + "\n";
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(linha) != linha.size() || !f.flush())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(Arquivo, f.errorString()).toStdString());
}

// Replaces the whole file, so a part received a second time overwrites its earlier copy. A short
// write or a failed flush counts as a failure. The flush hands the data to the operating system
// but does not wait for the disk.
void GravaBytes(const QString& Arquivo, const QByteArray& Bytes) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes) != Bytes.size() || !f.flush())
        throw std::runtime_error(("Não foi possível gravar " + Arquivo).toStdString());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSessaoPOP3

TSessaoPOP3::TSessaoPOP3(QObject* Dono) : QObject(Dono) {
    // The client and the timer are children of the session, so Qt deletes them together with it.
    POP3 = new mail::Pop3Session(this);
    tmrTimeOut = new QTimer(this);
    connect(tmrTimeOut, &QTimer::timeout, this, &TSessaoPOP3::TimeOut);
    connect(POP3, &mail::Pop3Session::requestDone, this, &TSessaoPOP3::PedidoFeito);
    connect(POP3, &mail::Pop3Session::trace, this, [this](const QString& Linha) {
        // The PASS command carries the password, so its trace line is kept out of the log.
        if (!Linha.contains(QLatin1String("> PASS"), Qt::CaseInsensitive))
            EscreveLog(Linha);
    });
    connect(POP3, &mail::Pop3Session::connected, this, &TSessaoPOP3::Conectado);
    connect(POP3, &mail::Pop3Session::closed, this, [this] {
        Q_EMIT Fechado();
        // Items waiting to be sent are announced once the mailbox connection has closed. The flag
        // is cleared before the signal, so one closing announces them once even if a handler leads
        // back here.
        if (bSMTP_Pendente) {
            bSMTP_Pendente = false;
            Q_EMIT EnviarPendentes();
        }
        // Uma conexão derrubada sem pedido em andamento (abort) não traz requestDone: a sessão
        // termina aqui, depois do requestDone que possa vir logo em seguida.
        const quint64 sessao = FSessaoN;
        // Conecta may start another session before this timer fires, and the number then differs,
        // so the new session is left alone. FEmSessao is already false when Encerra has run in the
        // meantime, which avoids ending the same session twice.
        QTimer::singleShot(0, this, [this, sessao] {
            if (sessao == FSessaoN && FEmSessao && !POP3->isConnected() && !POP3->isBusy())
                Encerra();
        });
    });
    // Restarts the countdown with its present interval, but only if it is running. A timer that
    // was stopped while a message is being stored is not woken by this.
    auto reinicia = [this] {
        if (tmrTimeOut->isActive())
            tmrTimeOut->start();
    };
    connect(POP3, &mail::Pop3Session::uidlEntry, this, reinicia);
    connect(POP3, &mail::Pop3Session::listEntry, this, reinicia);
    connect(POP3, &mail::Pop3Session::messageBegin, this, [this](int Numero) {
        EscreveLog(QStringLiteral("Recebendo Corpo Email.: %1").arg(Numero));
        strEmailSendoBaixado.clear();
    });
    // Cada linha recomeça a contagem do silêncio (no máximo uma vez por segundo: a espera é de 30 s
    // ou mais); o texto inteiro é o do cliente POP3, tomado quando o pedido termina.
    connect(POP3, &mail::Pop3Session::messageLine, this, [this, reinicia] {
        if (!FReinicioLinhas.isValid() || FReinicioLinhas.hasExpired(1000)) {
            FReinicioLinhas.start();
            reinicia();
        }
    });
}

TSessaoPOP3::~TSessaoPOP3() {
    // O armazém pode já não existir: o grupo ao lado só é esperado.
    DescartaPendentes(false);
    // Email is the session's own reference to the current message, apart from the references held
    // by the queue entries.
    if (Email)
        g_object_unref(Email);
}

// Gives back the GMime reference that each queue entry holds and empties the list. FBytesPendentes
// is not touched here, so a caller that releases FPendentes must also reset the counter.
void TSessaoPOP3::Libera(QList<TPendente>& Pendentes) {
    for (TPendente& p : Pendentes)
        if (p.Email)
            g_object_unref(p.Email);
    Pendentes.clear();
}

// Drops the queue and finishes a group still being written. With Conclui true, the results of a
// group that was stored still update the ticket, the folder and the pending-send flag, but no DELE
// is queued. Those messages stay on the server, and TrataUIDL can recognise them by their UIDL in
// a later session.
void TSessaoPOP3::DescartaPendentes(bool Conclui) {
    if (FGrupo) {
        // The group leaves the field before Conclui runs, so a call that comes back here from a
        // signal handler finds no group to finish a second time.
        std::unique_ptr<IGravacaoGrupo> grupo = std::move(FGrupo);
        if (Conclui) {
            QList<TGravacaoEmail> resultados;
            try {
                grupo->Conclui(resultados);
            } catch (const std::exception& E) {
                EscreveLog(QStringLiteral("ERR:") + QString::fromUtf8(E.what()));
            }
            for (int i = 0; i < resultados.size() && i < FGravando.size(); ++i)
                if (resultados.at(i).Gravada)
                    GrupoGravouMensagem(FGravando.at(i), resultados.at(i));
        }
        // The group is destroyed before the messages are released, because it was started with
        // plain pointers to the messages that FGravando keeps alive.
        grupo.reset();
    }
    Libera(FGravando);
    Libera(FPendentes);
    FBytesPendentes = 0;
    FUmAUm = false;
    FDeles.clear();
}

quint32 TSessaoPOP3::Agora() const {
    // A clock set in Relogio replaces the system tick counter. Either must count milliseconds,
    // since the limit in BaixandoEmail is computed as minutes times 60000.
    return Relogio ? Relogio() : TickCount();
}

void TSessaoPOP3::SetIDCaixa(qint64 ID) {
    // A running group holds a plain pointer to the object in FCaixa, so it has to finish before
    // the next lines replace that object.
    DescartaPendentes();
    FIDCaixa = ID;
    FCaixa = TSQLCaixas::CriaEPopula(ID);
    // Os endereços respondidos há mais dias do que a caixa espera saem do registro de respostas
    // automáticas; uma falha aqui não impede a janela de trabalhar.
    try {
        PodaAutoResposta(*FCaixa);
    } catch (const std::exception& E) {
        Loga(QStringLiteral("Auto-resposta: poda do registro: ") + QString::fromUtf8(E.what()));
    }
}

void TSessaoPOP3::EscreveLog(const QString& Linha) {
    QString texto = Linha;
    // A leading < or > marks protocol traffic and is replaced by the time and a direction. For
    // example, "> STAT" is logged as a tab, the time, "Sent:", a tab and "STAT". Other text is
    // logged unchanged.
    if (Linha.startsWith(QLatin1Char('<')))
        texto = QLatin1Char('\t') + HoraLog() + QStringLiteral(" Rcvd: \t") + Linha.mid(1);
    else if (Linha.startsWith(QLatin1Char('>')))
        texto = QLatin1Char('\t') + HoraLog() + QStringLiteral(" Sent: \t") + Linha.mid(1);
    FLog << texto;
    Q_EMIT LinhaLog(texto);
}

void TSessaoPOP3::IniciaTimeOut(int Ms) {
    tmrTimeOut->start(Ms);
}

// The wait grows in steps of 30 seconds: a LimiteEspera of 4 gives 120000 ms. Zero, a negative
// value or no loaded mailbox counts as 1, which gives 30000 ms.
int TSessaoPOP3::TimeOutPasso() const {
    const int limite = FCaixa ? FCaixa->LimiteEspera : 0;
    return (limite > 0 ? limite : 1) * 30000;
}

// Writes a log line and does nothing else: the session is neither aborted nor ended here, and the
// timer goes on repeating until it is stopped. The operation shown is the last request that
// finished, since PedidoFeito sets FUltimoPedido.
void TSessaoPOP3::TimeOut() {
    EscreveLog(
        QStringLiteral("TimeOut.: %1 - Operation.: %2").arg(tmrTimeOut->interval()).arg(FUltimoPedido));
}

void TSessaoPOP3::Conecta() {
    Q_EMIT BaixarHabilitado(false);
    if (POP3->isConnected())
        POP3->abort();
    // From here on, deferred checks that captured the old number do nothing. With FEmSessao false,
    // PedidoFeito also ignores late results until the new connection is about to open.
    ++FSessaoN;
    FEmSessao = false;
    if (!FCaixa || FCaixa->ID == 0)
        return;

    const int tipo = FCaixa->POP3_SSLTipo;
    // A value outside 0 to 2 is no valid mode and leaves FModoTLS as it was.
    if (tipo >= 0 && tipo <= 2)
        FModoTLS = static_cast<mail::TlsMode>(tipo);
    // toUShort returns 0 for empty text, for text that is not a number and for values above 65535.
    // All of these fall back to the usual port, 995 for implicit TLS and 110 for the other modes.
    quint16 porta = FCaixa->POP3_Porta.trimmed().toUShort();
    if (porta == 0)
        porta = FModoTLS == mail::TlsMode::Implicit ? 995 : 110;
    if (!TemInternet(FCaixa->POP3_Host.trimmed(), porta)) {
        POP3->abort();
        return;
    }

    try {
        FLog.clear();
        Q_EMIT LogLimpo();
        mail::ServerSettings servidor;
        servidor.host = FCaixa->POP3_Host.trimmed();
        servidor.port = porta;
        servidor.tls = FModoTLS;
        servidor.caFile = ArquivoCAEmail(ArquivoCA);
        servidor.timeoutMs = TimeOutCliente;
        POP3->setServer(servidor);
        POP3->setCredentials(FCaixa->POP3_Usuario, FCaixa->POP3_Senha);
        IniciaTimeOut(TimeOutInicial);
        EscreveLog(QStringLiteral("Iniciou nova sessão : ") +
                   QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")));
        EscreveLog(QStringLiteral("Conectando..."));
        FEncerrando = false;
        FReconectar = false;
        // The list is read again for each session, so messages set aside earlier are skipped by
        // TrataUIDL instead of being downloaded once more.
        FPostasDeLado = LeUIDLs(ArquivoPostasDeLado(FIDCaixa));
        FApagaEmailsHostConfirmar.clear();
        DescartaPendentes();
        FNumero = 0;
        FTotal = 0;
        // Must be set before connecting, because PedidoFeito discards any result that arrives
        // while it is false.
        FEmSessao = true;
        if (!POP3->connectToHost())
            throw std::runtime_error(("Não foi possível conectar: " + POP3->errorText()).toStdString());
        FUltimaAtividade = Agora();
    } catch (const std::exception& E) {
        const QString texto = QString::fromUtf8(E.what());
        Q_EMIT Erro();
        RegistraErro(texto);
        EscreveLog(texto);
        tmrTimeOut->stop();
        POP3->abort();
        Encerra();
    }
}

bool TSessaoPOP3::BaixandoEmail() const {
    const quint32 agora = Agora();
    // FMarcaBaixando is the time of the previous call, and a mark of zero skips the test. The
    // unsigned subtraction stays correct when the 32-bit counter wraps: with a mark of 4294967000
    // and a present value of 704, the difference is 1000 ms.
    if (POP3->isConnected() && FMarcaBaixando > 0 &&
        quint32(agora - FMarcaBaixando) >= quint32(MinutosSessaoParada) * 60000u) {
        POP3->abort();
        const_cast<TSessaoPOP3*>(this)->Encerra();
    }
    FMarcaBaixando = agora;
    return POP3->isConnected();
}

void TSessaoPOP3::RegistraErro(const QString& Texto) {
    // The callers are already handling a failure and still have to close the connection and reset
    // their state, so an error while recording it must not escape from here.
    try {
        AddLog(Titulo + kCRLF + Texto, QStringLiteral("Erro"));
    } catch (const std::exception&) {
    }
}

void TSessaoPOP3::Encerra() {
    tmrTimeOut->stop();
    // As mensagens do grupo que não chegou a ser gravado ficam no servidor para a próxima sessão.
    DescartaPendentes();
    // Encerra can be reached more than once for the same session, for instance from QUIT and again
    // from a closed connection. Keeping the old state and clearing the flag before the signals
    // makes SessaoTerminada go out once.
    const bool estava = FEmSessao;
    FEmSessao = false;
    Q_EMIT BaixarHabilitado(true);
    if (estava)
        Q_EMIT SessaoTerminada();
    if (FReconectar) {
        // O servidor de dados caiu durante a gravação: depois do QUIT (que confirma os DELE das
        // mensagens já gravadas) a sessão recomeça do início.
        FReconectar = false;
        // The restart waits for the event loop, so Conecta does not run inside the handler that is
        // still ending this session. If another session has started by then, nothing happens.
        const quint64 sessao = FSessaoN;
        QTimer::singleShot(0, this, [this, sessao] {
            if (sessao == FSessaoN && !FEmSessao)
                Conecta();
        });
    }
}

// Tries to leave with QUIT, because a POP3 server carries out DELE commands only then; without it,
// messages already stored and deleted in this session would come back. If QUIT is accepted,
// Encerra runs later from PedidoFeito. If the client is busy, disconnected or cannot send it, the
// connection is dropped and the session ends at once.
void TSessaoPOP3::EncerraComErro() {
    FEncerrando = true;
    if (POP3->isConnected() && !POP3->isBusy() && POP3->quit())
        return;
    POP3->abort();
    Encerra();
}

// Takes the return value of a client command. A command that did not start leaves the chain
// without a next step, so the session is closed instead of waiting for a result.
void TSessaoPOP3::Pede(bool Iniciou) {
    if (!Iniciou) {
        EscreveLog(QStringLiteral("Pedido não iniciado: ") + POP3->errorText());
        EncerraComErro();
    }
}

void TSessaoPOP3::PedidoFeito(int Rq, mail::Result Resultado) {
    FUltimaAtividade = Agora();
    tmrTimeOut->stop();
    FUltimoPedido = Rq;
    // A result that arrives after the session has ended is dropped, because acting on it would
    // send commands for message numbers that no longer apply.
    if (!FEmSessao)
        return;
    // The text is taken before the result is examined, since the branch for an overlong line needs
    // it for the copy that is set aside.
    if (Rq == mail::Pop3Session::Retr || Rq == mail::Pop3Session::Top)
        strEmailSendoBaixado = POP3->messageText();
    if (Resultado == mail::Result::LineTooLong &&
        (Rq == mail::Pop3Session::Retr || Rq == mail::Pop3Session::Top) && POP3->isConnected()) {
        // A mensagem chegou inteira, menos a linha grande demais: fica de lado e a sessão segue.
        EscreveLog(POP3->errorText());
        // Setting aside fails when the message has no UIDL or when the copy or the note cannot be
        // written. The session then ends, and the message stays on the server.
        if (PoeDeLado(QStringLiteral("uma linha passa de %1 bytes").arg(mail::MailSession::kMaxLineBytes))) {
            ProximaMensagem();
            IniciaTimeOut(TimeOutPasso());
        } else {
            FalhaAoGravar(QStringLiteral("Não foi possível ler a mensagem: uma linha passa de %1 bytes")
                              .arg(mail::MailSession::kMaxLineBytes));
        }
        return;
    }
    if (Resultado != mail::Result::Ok) {
        EscreveLog(QStringLiteral("Request Done Rq=%1 Error=%2").arg(Rq).arg(static_cast<int>(Resultado)));
        if (!POP3->errorText().isEmpty())
            EscreveLog(POP3->errorText());
        // After a failed QUIT there is nothing left to send. EncerraComErro would try a second
        // QUIT, so the connection is dropped directly.
        if (Rq == mail::Pop3Session::Quit) {
            POP3->abort();
            Encerra();
        } else {
            EncerraComErro();
        }
        return;
    }
    tmrTimeOut->start();
    try {
        switch (Rq) {
        case mail::Pop3Session::Connect:
            EscreveLog(QStringLiteral("Conectado !!"));
            Pede(POP3->user());
            IniciaTimeOut(TimeOutPasso());
            break;
        case mail::Pop3Session::User:
            Pede(POP3->pass());
            break;
        case mail::Pop3Session::Pass:
            Pede(POP3->stat());
            break;
        case mail::Pop3Session::Stat:
            FTotal = POP3->messageCount();
            Q_EMIT Info(QStringLiteral("Recebendo %1 email(s), total de %2Kb")
                            .arg(FTotal)
                            .arg(qRound64(double(POP3->mailboxSize()) / 1024.0)));
            if (FTotal == 0) {
                FEncerrando = true;
                Pede(POP3->quit());
            } else {
                // POP3 numbers messages from 1, so FNumero runs from 1 to FTotal inclusive.
                FNumero = 1;
                Pede(POP3->uidl(FNumero));
                IniciaTimeOut(TimeOutPasso());
            }
            break;
        case mail::Pop3Session::Uidl:
            TrataUIDL();
            IniciaTimeOut(TimeOutPasso());
            break;
        case mail::Pop3Session::List:
            TrataTamanho();
            IniciaTimeOut(TimeOutPasso());
            break;
        case mail::Pop3Session::Retr: {
            // FimDaMensagem can end the session, and a signal handler may even start another. The
            // saved number and FEncerrando show whether the next command may still be sent.
            const quint64 sessao = FSessaoN;
            FimDaMensagem(true);
            if (sessao != FSessaoN || FEncerrando)
                return;
            DepoisDoDownload();
            IniciaTimeOut(TimeOutPasso());
            break;
        }
        case mail::Pop3Session::Top: {
            const quint64 sessao = FSessaoN;
            // TOP is requested just for messages over the size limit. Their header is stored at
            // once instead of being queued, because TrataEmailMuitoGrande needs the resulting
            // TicketAtual and the parsed Email straight afterwards.
            FimDaMensagem();
            if (sessao != FSessaoN || FEncerrando)
                return;
            if (FGravouItem) {
                // Só depois que o cabeçalho foi gravado: o aviso e então o DELE.
                if (!TrataEmailMuitoGrande())
                    return;
                Dele();
            } else {
                DepoisDoDownload();
            }
            break;
        }
        case mail::Pop3Session::Dele:
            ProximoDeleOuMensagem();
            IniciaTimeOut(TimeOutPasso());
            break;
        case mail::Pop3Session::Last:
            EscreveLog(QStringLiteral("Last = %1").arg(POP3->lastSeen()));
            break;
        case mail::Pop3Session::Quit:
            Q_EMIT Info(QStringLiteral("Ultima verificação : ") +
                        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy 'às' hh:mm:ss")));
            tmrTimeOut->stop();
            ConfirmaApagaEmailsHost();
            Encerra();
            break;
        default:
            break;
        }
    } catch (const std::exception& E) {
        // Falha das operações de registro durante a sessão: nada é apagado no servidor.
        const QString texto = QString::fromUtf8(E.what());
        Q_EMIT Erro();
        RegistraErro(texto);
        EscreveLog(QStringLiteral("ERR:") + texto);
        EncerraComErro();
    }
}

// Called after a successful QUIT. If the session breaks off earlier, the rows stay in the table
// and the next session meets the same requests again. A row that cannot be removed is logged, and
// the others are still processed.
void TSessaoPOP3::ConfirmaApagaEmailsHost() {
    // O servidor confirmou os DELE no QUIT: os pedidos atendidos saem da tabela.
    for (qint64 id : std::as_const(FApagaEmailsHostConfirmar)) {
        TSQLApagaEmailsHost linha;
        if (!linha.Apaga(id))
            EscreveLog(QStringLiteral("Não foi possível apagar o pedido %1 de ApagaEmailsHost").arg(id));
    }
    FApagaEmailsHostConfirmar.clear();
}

// The queue is served first. A true result from GravaPendentes means that a command is already
// under way or the session is ending, so sending anything here would clash with it. Otherwise the
// next UIDL is requested or, after the last message, QUIT.
void TSessaoPOP3::ProximaMensagem() {
    if (GravaPendentes(false))
        return;
    if (FNumero < FTotal) {
        ++FNumero;
        Pede(POP3->uidl(FNumero));
    } else {
        FEncerrando = true;
        Pede(POP3->quit());
    }
}

void TSessaoPOP3::Dele() {
    Pede(POP3->dele(FNumero));
}

// Runs after each DELE reply and sends the next number waiting in FDeles, one command per reply.
// When none is left, the session goes on to the next message.
void TSessaoPOP3::ProximoDeleOuMensagem() {
    if (!FDeles.isEmpty()) {
        EscreveLog(QStringLiteral("Apagando cópia do servidor!!"));
        Pede(POP3->dele(FDeles.takeFirst()));
        return;
    }
    ProximaMensagem();
}

// Decides what happens to the queue between two commands. True tells the caller to stop, because a
// command was sent or the session is ending; false lets it request the next message. Each turn of
// the loop takes one step, such as concluding a group, sending a DELE, starting a group or storing
// a single message, and then looks at the state again.
bool TSessaoPOP3::GravaPendentes(bool Agora) {
    const int tamanho = FArmazem ? std::max(1, FArmazem->TamanhoGrupo()) : 1;
    const bool apaga = !FCaixa->POP3_DeixaCopiaEmailServidor;
    bool espera = false; // o próximo passo pede que o grupo ao lado tenha terminado
    for (;;) {
        // Um grupo gravado ao lado que terminou: os seus DELE saem antes da próxima mensagem.
        if (FGrupo && (espera || FGrupo->Pronta())) {
            espera = false;
            if (!ConcluiGrupo())
                return true;
        }
        if (!FDeles.isEmpty()) {
            EscreveLog(QStringLiteral("Apagando cópia do servidor!!"));
            Pede(POP3->dele(FDeles.takeFirst()));
            return true;
        }
        const bool fim = Agora || FNumero >= FTotal;
        if (FPendentes.isEmpty()) {
            // At the end of the mailbox the running group must be concluded first. QUIT would
            // otherwise go out before the DELE commands of its messages.
            if (fim && FGrupo) {
                espera = true;
                continue;
            }
            // Storing one by one lasts until the messages of the failed group have drained. Later
            // messages are grouped again.
            FUmAUm = false;
            return false;
        }
        // Goes on downloading while both limits are unreached. With a group size of 128, 40 queued
        // messages below MaxBytesGrupo return false here, while the 128th goes on to the write.
        // The end of the mailbox and one-by-one mode do not wait for a full group.
        if (!fim && !FUmAUm && FPendentes.size() < tamanho && FBytesPendentes < MaxBytesGrupo)
            return false;
        if (FGrupo) {
            // Um grupo por vez; e as que são gravadas uma por vez vêm depois dele.
            espera = true;
            continue;
        }
        if (!FUmAUm && FPendentes.size() > 1) {
            QList<TEmailRecebido> recebidos;
            for (const TPendente& p : std::as_const(FPendentes)) {
                TEmailRecebido r;
                r.Caixa = FCaixa.get();
                // This pointer is borrowed. The reference stays with the queue entry, which moves
                // to FGravando while a group is being written.
                r.Email = p.Email;
                r.Bruto = p.Bruto;
                r.UIDL = p.UIDL;
                r.Tamanho = p.Tamanho;
                recebidos << r;
            }
            // The countdown watches for silence from the mail server, so it is stopped while
            // messages are being stored.
            tmrTimeOut->stop();
            QList<TGravacaoEmail> resultados;
            bool gravou = false;
            try {
                // Ao lado: a sessão segue baixando as próximas enquanto o grupo é gravado.
                if ((FGrupo = FArmazem->IniciaGrupo(recebidos))) {
                    // The entries stay alive in FGravando until the group is concluded. The next
                    // turn of the loop finds an empty queue: it returns false so that downloading
                    // continues, or waits for the group if this was the last message.
                    FGravando = std::move(FPendentes);
                    FPendentes.clear();
                    FBytesPendentes = 0;
                    continue;
                }
                gravou = FArmazem->GravaEmails(recebidos, resultados);
            } catch (const std::exception& E) {
                gravou = false;
                // An exception leaves no usable results, so one entry per message is rebuilt with
                // the error text, which GrupoFalhou reads from the first.
                resultados = QList<TGravacaoEmail>(recebidos.size());
                for (TGravacaoEmail& r : resultados)
                    r.Erro = QString::fromUtf8(E.what());
            }
            if (gravou) {
                for (int i = 0; i < FPendentes.size(); ++i) {
                    GrupoGravouMensagem(FPendentes.at(i), resultados.value(i));
                    if (apaga)
                        FDeles << FPendentes.at(i).Numero;
                }
                Libera(FPendentes);
                FBytesPendentes = 0;
                continue;
            }
            if (!GrupoFalhou(resultados))
                return true;
            continue;
        }
        // A single message is put back into the session fields, as if it had just been downloaded,
        // because GravaEmail reads them. The reference of the entry passes to Email, so the
        // previous one is released and no new one is taken.
        TPendente p = FPendentes.takeFirst();
        FBytesPendentes -= p.Bruto.size();
        sUIDL = p.UIDL;
        iTamanhoMsg = p.Tamanho;
        strEmailSendoBaixado = p.Bruto;
        if (Email)
            g_object_unref(Email);
        Email = p.Email;
        FPastaParcial = p.PastaParcial;
        const quint64 sessao = FSessaoN;
        const bool gravou = GravaEmail();
        // A failed store may have closed the session, and then no further command may follow. If
        // the message was merely set aside, the loop goes on with the next one and queues no DELE
        // for it.
        if (sessao != FSessaoN || !FEmSessao || FEncerrando) {
            DescartaPendentes();
            return true;
        }
        // O DELE desta antes da gravação da próxima: uma falha adiante termina a sessão com QUIT.
        if (gravou && apaga)
            FDeles << p.Numero;
    }
}

// True lets the loop in GravaPendentes go on: either the group was stored and its DELE numbers are
// queued, or it failed and its messages are back in FPendentes. False means that the session is
// being closed.
bool TSessaoPOP3::ConcluiGrupo() {
    tmrTimeOut->stop();
    std::unique_ptr<IGravacaoGrupo> grupo = std::move(FGrupo);
    QList<TPendente> gravando = std::move(FGravando);
    FGravando.clear();
    QList<TGravacaoEmail> resultados;
    bool gravou = false;
    try {
        gravou = grupo->Conclui(resultados);
    } catch (const std::exception& E) {
        gravou = false;
        resultados = QList<TGravacaoEmail>(gravando.size());
        for (TGravacaoEmail& r : resultados)
            r.Erro = QString::fromUtf8(E.what());
    }
    grupo.reset();
    if (gravou) {
        const bool apaga = !FCaixa->POP3_DeixaCopiaEmailServidor;
        for (int i = 0; i < gravando.size(); ++i) {
            GrupoGravouMensagem(gravando.at(i), resultados.value(i));
            if (apaga)
                FDeles << gravando.at(i).Numero;
        }
        Libera(gravando);
        return true;
    }
    // O grupo não entrou: as suas mensagens vêm antes das que esperam.
    for (const TPendente& p : std::as_const(gravando))
        FBytesPendentes += p.Bruto.size();
    // Keeps the order of arrival: if messages 1 to 3 failed while 4 and 5 were waiting, the queue
    // becomes 1 to 5. The byte counter was reset when the group started, so their sizes have just
    // been added again.
    FPendentes = gravando + FPendentes;
    return GrupoFalhou(resultados);
}

bool TSessaoPOP3::GrupoFalhou(const QList<TGravacaoEmail>& Resultados) {
    // One result that asks for a new connection is enough, because a group is stored as a whole or
    // not at all.
    const bool reconecta = std::any_of(Resultados.cbegin(), Resultados.cend(),
                                       [](const TGravacaoEmail& r) { return r.Reconecta; });
    if (reconecta) {
        // Nada do grupo ficou: um QUIT (os DELE das gravadas antes valem) e uma nova sessão.
        bRetrOK = false;
        EscreveLog(QStringLiteral("ERR:") + Resultados.value(0).Erro);
        FReconectar = true;
        DescartaPendentes();
        EncerraComErro();
        return false;
    }
    // O grupo não entrou (nada dele ficou): cada uma é gravada sozinha, e a falha de uma é tratada
    // como a de uma mensagem só.
    EscreveLog(
        QStringLiteral("Gravação do grupo falhou (%1); gravando uma por vez").arg(Resultados.value(0).Erro));
    FUmAUm = true;
    return true;
}

// Does for a grouped message what MensagemGravada does for a single one, but leaves bRetrOK and
// FGravouItem alone, since those describe the message now being downloaded. After a group,
// TicketAtual and sPathDestinoAtual belong to its last stored message.
void TSessaoPOP3::GrupoGravouMensagem(const TPendente& Pendente, const TGravacaoEmail& Resultado) {
    TicketAtual = Resultado.IDTicket;
    sPathDestinoAtual = Resultado.PastaDestino;
    if (Resultado.SMTPPendente)
        bSMTP_Pendente = true;
    RemovePasta(Pendente.PastaParcial);
}

void TSessaoPOP3::TrataUIDL() {
    sUIDL = POP3->uniqueId();
    // For a message set aside earlier neither LIST nor DELE is sent, so it stays untouched on the
    // server.
    if (FPostasDeLado.contains(sUIDL)) {
        EscreveLog(QStringLiteral("Mensagem posta de lado numa sessão anterior (UIDL %1): não é baixada")
                       .arg(sUIDL));
        ProximaMensagem();
        return;
    }
    const double hoje = orm::toDayCount(QDate::currentDate());
    // Uma consulta que falhou não é "não achou": a sessão termina (pelo tratamento de exceções de
    // PedidoFeito) sem baixar nem apagar, em vez de baixar de novo uma mensagem já gravada.
    auto consultou = [](const TSQLRecordBase& Registro, const char* Tabela) {
        if (!Registro.fillTable())
            throw std::runtime_error(std::string("Não foi possível consultar ") + Tabela + ": " +
                                     ModuloDados().UltimoErro(rueString).toStdString());
    };
    auto itemGravado = [this, &consultou](double* Enviado) {
        const auto item =
            TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=? and UIDL = ?"),
                                         QVariantList{FIDCaixa, sUIDL}, QStringLiteral("Enviado_EM"));
        consultou(*item, "TicketsItem");
        if (!item->fillOne())
            return false;
        *Enviado = item->Enviado_EM;
        return true;
    };
    const int dias = FCaixa->POP3_ApagaAposNDias;
    double enviado = 0;
    // When copies are kept, a row in ApagaEmailsHost leads to a deletion whatever the age. Failing
    // that, and with POP3_NaoBaixaRepetidos set, a stored message is skipped until its term has
    // passed. With Enviado_EM at 100.5 and 5 days, day 105 skips it, since 105 is not above 105.5,
    // and day 106 deletes it.
    if (FCaixa->POP3_DeixaCopiaEmailServidor) {
        const auto pedidos = TSQLApagaEmailsHost::CriaEPopula(
            QStringLiteral("id_caixa=? and uidl=?"), QVariantList{FIDCaixa, sUIDL}, QStringLiteral("ID"));
        consultou(*pedidos, "ApagaEmailsHost");
        bool achou = false;
        // Every matching row is collected, so repeated requests for the same message are cleared
        // together after QUIT.
        while (pedidos->fillOne()) {
            achou = true;
            FApagaEmailsHostConfirmar << pedidos->ID;
        }
        if (achou) {
            EscreveLog(QStringLiteral("Apaga Cópia Servidor (1) !!"));
            Dele();
        } else if (FCaixa->POP3_NaoBaixaRepetidos) {
            if (!itemGravado(&enviado)) {
                Pede(POP3->list(FNumero));
            } else if (!(hoje > enviado + dias)) {
                ProximaMensagem();
            } else {
                EscreveLog(QStringLiteral("Apaga Cópia Servidor (1) !!"));
                Dele();
            }
        } else {
            Pede(POP3->list(FNumero));
        }
    } else {
        // Sem cópias no servidor, uma mensagem já gravada que ainda está lá é a de uma sessão que
        // não chegou ao QUIT (o DELE só vale com ele): sem repetidos, ela sai do servidor qualquer
        // que seja a sua data; pulada, ficaria lá para sempre.
        if (!itemGravado(&enviado))
            Pede(POP3->list(FNumero));
        else if (hoje < enviado + dias || FCaixa->POP3_NaoBaixaRepetidos)
            Dele();
        else
            Pede(POP3->list(FNumero));
    }
}

// A limit of zero or less, or no configuration, means no limit. A message of exactly the limit is
// still downloaded whole; one byte more switches to TOP with zero body lines, which fetches just
// the header.
void TSessaoPOP3::TrataTamanho() {
    iTamanhoMsg = POP3->messageSize();
    const int limite = FConfig ? FConfig->LimiteTamanhoEmail : 0;
    if (limite > 0 && iTamanhoMsg > limite) {
        Pede(POP3->top(FNumero, 0));
    } else {
        bRetrOK = false;
        Pede(POP3->retr(FNumero));
    }
}

// The flags reset here tell the callers what became of this message: queued, stored, discarded or
// left alone. They must not carry over from the previous message, because the choice between DELE
// and the next message depends on them.
void TSessaoPOP3::FimDaMensagem(bool Agrupa) {
    bRetrOK = false;
    bEmailDescartado = false;
    FGravouItem = false;
    FEnfileirada = false;
    FPastaParcial.clear();
    if (!TrataMensagemParcial())
        return;
    // A message that cannot be parsed is set aside so that it does not block the mailbox in later
    // sessions. If even that fails, the session ends.
    if (!CarregaEmail()) {
        // Uma mensagem remontada de partes fica inteira na cópia: a pasta das partes sai.
        if (PoeDeLado(QStringLiteral("a mensagem não pôde ser lida (sem bloco de cabeçalho)")))
            RemovePastaParcial();
        else
            FalhaAoGravar(QStringLiteral("Não foi possível ler a mensagem"));
        return;
    }
    FiltraEmail();
    if (bEmailDescartado) {
        RemovePastaParcial();
    } else if (Agrupa && FArmazem && FArmazem->TamanhoGrupo() > 1 && !sUIDL.isEmpty()) {
        // Espera no grupo: é gravada com as seguintes e só então sai do servidor.
        TPendente p;
        p.Numero = FNumero;
        p.UIDL = sUIDL;
        p.Tamanho = iTamanhoMsg;
        p.Bruto = strEmailSendoBaixado;
        p.Email = Email;
        // The queue needs a reference of its own, because the next download releases and replaces
        // Email.
        g_object_ref(Email);
        p.PastaParcial = FPastaParcial;
        // The folder of parts now belongs to the queue entry and is removed once that entry is
        // stored. Clearing the field keeps it from being removed with another message.
        FPastaParcial.clear();
        FBytesPendentes += p.Bruto.size();
        FPendentes << p;
        FEnfileirada = true;
    } else {
        // As do grupo que está sendo gravado ao lado vêm antes desta.
        if (FGrupo && !ConcluiGrupo())
            return;
        // Reached when grouping does not apply, for example when the message has no UIDL: it could
        // neither be set aside nor recognised later as already stored.
        GravaEmail();
    }
}

// Picks the next command from the flags left by FimDaMensagem. A queued message gets its DELE
// later, after its group is stored. If bRetrOK is false, the message stays on the server. Stored
// or discarded messages and saved parts are deleted unless the mailbox keeps copies.
void TSessaoPOP3::DepoisDoDownload() {
    if (FEnfileirada) {
        FEnfileirada = false;
        ProximaMensagem();
    } else if (!bRetrOK) {
        ProximaMensagem();
    } else if (!FCaixa->POP3_DeixaCopiaEmailServidor) {
        EscreveLog(QStringLiteral("Apagando cópia do servidor!!"));
        Dele();
    } else {
        // Cópias mantidas: também uma mensagem descartada pelo filtro fica no servidor.
        ProximaMensagem();
    }
}

bool TSessaoPOP3::CarregaEmail() {
    if (Email)
        g_object_unref(Email);
    // Email is null when the text could not be parsed, and the callers must check the result
    // before they use it.
    Email = InterpretaEmail(strEmailSendoBaixado);
    return Email != nullptr;
}

// bRetrOK is set along with bEmailDescartado so that DepoisDoDownload treats the message as
// finished. The prefixes include the @, so the whole name before it has to match: postmaster@ is
// discarded, postmaster2@ is not.
void TSessaoPOP3::FiltraEmail() {
    if (!FConfig || !FConfig->FiltraEmailsErroDelivery)
        return;
    bEmailDescartado = false;
    const QString remetente = EnderecoDoRemetente(Email).toUpper();
    if (remetente.startsWith(QLatin1String("POSTMASTER@")) ||
        remetente.startsWith(QLatin1String("MAILER-DAEMON@"))) {
        EscreveLog(QStringLiteral("Email descartado (POSTMASTER)..."));
        bEmailDescartado = true;
        bRetrOK = true;
    } else if (!ValorCabecalho(QStringLiteral("X-AutoResposta"), QString::fromLatin1(strEmailSendoBaixado))
                    .isEmpty()) {
        EscreveLog(QStringLiteral("Retorno de Auto-Resposta. Email descartado..."));
        bEmailDescartado = true;
        bRetrOK = true;
    }
}

// Stores the message held in the session fields. On failure there are three ways on: a lost data
// server leads to QUIT and a new session, an error of the message itself sets it aside, and
// anything else ends the session. False therefore does not always mean that the session is over,
// and callers in a session must check FEncerrando.
bool TSessaoPOP3::GravaEmail() {
    tmrTimeOut->stop();
    if (!FArmazem) {
        FalhaAoGravar(QStringLiteral("Nenhum armazém de mensagens instalado"));
        return false;
    }
    TEmailRecebido recebido;
    recebido.Caixa = FCaixa.get();
    recebido.Email = Email;
    recebido.Bruto = strEmailSendoBaixado;
    recebido.UIDL = sUIDL;
    recebido.Tamanho = iTamanhoMsg;
    TGravacaoEmail resultado;
    bool gravou = false;
    try {
        gravou = FArmazem->GravaEmail(recebido, resultado);
    } catch (const std::exception& E) {
        gravou = false;
        resultado.Erro = QString::fromUtf8(E.what());
    }
    if (gravou) {
        MensagemGravada(resultado);
        return true;
    }
    bRetrOK = false;
    if (resultado.Reconecta) {
        // Um QUIT antes: os DELE das mensagens já gravadas nesta sessão valem.
        EscreveLog(QStringLiteral("ERR:") + resultado.Erro);
        FReconectar = true;
        EncerraComErro();
        return false;
    }
    if (resultado.ErroDaMensagem && PoeDeLado(resultado.Erro)) {
        RemovePastaParcial();
        return false;
    }
    FalhaAoGravar(resultado.Erro);
    return false;
}

// FGravouItem tells the TOP branch of PedidoFeito that the header was stored and the notice to the
// sender may follow. The folder of parts is given up here because the rebuilt message now has its
// own item.
void TSessaoPOP3::MensagemGravada(const TGravacaoEmail& Resultado) {
    bRetrOK = true;
    FGravouItem = true;
    TicketAtual = Resultado.IDTicket;
    sPathDestinoAtual = Resultado.PastaDestino;
    if (Resultado.SMTPPendente)
        bSMTP_Pendente = true;
    RemovePastaParcial();
}

// There is one file per mailbox, since a UIDL is unique only within its own mailbox. Mailbox 7
// uses Controle/Cx7_PostasDeLado.txt.
QString TSessaoPOP3::ArquivoPostasDeLado(qint64 IDCaixa) {
    return PathAppData() + QStringLiteral("Controle/Cx%1_PostasDeLado.txt").arg(IDCaixa);
}

// Saves the raw text of a message that cannot be stored and notes its UIDL, so that later sessions
// skip it while it stays on the server. Returns false outside a session, without a UIDL, or when
// the copy or the note fails; the callers then use FalhaAoGravar.
bool TSessaoPOP3::PoeDeLado(const QString& Motivo) {
    if (!FEmSessao || sUIDL.isEmpty())
        return false;
    QString copia;
    try {
        copia = GravaCopiasComNomeUnico(PathExe() + QStringLiteral("Arquivo"),
                                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmm")),
                                        {{QStringLiteral(".txt"), strEmailSendoBaixado}}) +
                QStringLiteral(".txt");
        // The copy and the note belong together. Without the note the next session would download
        // the message again and make another copy, so a failed note removes the copy.
        try {
            AnotaUIDL(ArquivoPostasDeLado(FIDCaixa), sUIDL);
        } catch (...) {
            QFile::remove(copia);
            throw;
        }
    } catch (const std::exception& E) {
        EscreveLog(QStringLiteral("ERR1:") + QString::fromUtf8(E.what()));
        return false;
    }
    FPostasDeLado.insert(sUIDL);
    bRetrOK = false;
    const QString linha = QStringLiteral("Mensagem posta de lado (UIDL %1, %2 bytes): %3; cópia em %4")
                              .arg(sUIDL, QString::number(iTamanhoMsg), Motivo, copia);
    Q_EMIT Erro();
    RegistraErro(linha);
    Loga(Titulo + QStringLiteral(": ") + linha);
    EscreveLog(linha);
    return true;
}

// Reports the error and, within a session, closes it with QUIT so that earlier deletions still
// count. During a file import no session is open, and just the report remains.
void TSessaoPOP3::FalhaAoGravar(const QString& Texto) {
    Q_EMIT Erro();
    RegistraErro(Texto);
    bRetrOK = false;
    EscreveLog(QStringLiteral("ERR:") + Texto);
    Q_EMIT BaixarHabilitado(true);
    if (FEmSessao)
        EncerraComErro();
}

// Creates an outgoing item for the sender of an oversized message, with the text configured for
// the mailbox. A header without a From line also returns true: there is nobody to notify, and the
// caller goes on. False means that the failure has been reported and the session is closing.
bool TSessaoPOP3::TrataEmailMuitoGrande() {
    const QString bruto = QString::fromLatin1(strEmailSendoBaixado);
    QString remetente;
    bool temFrom = false;
    // The scan ends at the first blank line, so text in the body that looks like a From line is
    // not taken. The prefix has six characters, which is why the address starts at position 6.
    for (const QString& linha : bruto.split(QLatin1Char('\n'))) {
        if (linha.trimmed().isEmpty())
            break;
        if (linha.toUpper().startsWith(QLatin1String("FROM: "))) {
            remetente = ControlesParaBrancos(linha.mid(6)).trimmed();
            temFrom = true;
            break;
        }
    }
    if (!temFrom)
        return true;
    try {
        // Notices of this kind share one ticket with a fixed protocol, which is created the first
        // time it is needed.
        auto ticket =
            TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), QVariantList{ProtocoloEmailMuitoGrande});
        if (!ticket->fillOne()) {
            ticket = std::make_unique<TSQLTickets>();
            ticket->Protocolo = ProtocoloEmailMuitoGrande;
            ticket->Tipo = ttEmail;
            ticket->ID_Caixa = static_cast<int>(FIDCaixa);
            if (ticket->Insere() < 1)
                throw std::runtime_error("Não foi possível criar o ticket {EMAIL_MUITO_GRANDE}");
        }
        TSQLTicketsItem item;
        item.ID_Caixa = ticket->ID_Caixa;
        item.Definicao = tidAutoResposta;
        item.Tamanho = double(iTamanhoMsg);
        item.ID_Ticket = static_cast<int>(TicketAtual);
        item.Localizacao = tilSaida;
        item.Criado_EM = orm::nowDayCount();
        // A missing or unreadable Date header leaves the sent time at 0 instead of failing the
        // notice.
        const QDateTime data = DataInternetParaLocal(ValorCabecalho(QStringLiteral("Date"), bruto));
        item.Enviado_EM = data.isValid() ? orm::toDayCount(data) : 0.0;
        item.Criado_Por = tioInterno;
        item.Para = EnderecoDoRemetente(Email);
        if (item.Para.isEmpty())
            item.Para = remetente;
        item.Assunto = AssuntoDoEmail(Email);
        item.SetProtocolo(ProtocoloEmailMuitoGrande);
        item.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
        item.SetPath_Mes(NomeMes(QDate::currentDate()));
        item.Anexos = NomesDosAnexos(Email);
        item.ID = item.Insere(true, false);
        ticket->Associa(QStringLiteral("Itens"), ticket->ID, item.ID);
        StringToFile(MontaDestino(item) + QStringLiteral("email.txt"), FCaixa->POP3_TamanhoMaximoTexto);
        // Makes the handler of the closed connection emit EnviarPendentes, so the notice is
        // announced for sending after this session.
        bSMTP_Pendente = true;
        return true;
    } catch (const std::exception& E) {
        FalhaAoGravar(QString::fromUtf8(E.what()));
        return false;
    }
}

// A blank setting falls back to the folder Arquivo under PathExe(). cleanPath drops a trailing
// slash, so callers add their own separator.
QString TSessaoPOP3::RaizArquivos() const {
    QString raiz = FConfig ? FConfig->LocalizacaoArquivos : QString();
    if (raiz.trimmed().isEmpty())
        raiz = PathExe() + QStringLiteral("Arquivo");
    return QDir::cleanPath(raiz);
}

// Keeps each part of a split message in a folder of its own until the set is complete. True means
// that strEmailSendoBaixado holds something to process: an ordinary message, a part with unusable
// parameters, or the rebuilt whole. False means that the part was saved and may leave the server,
// with bRetrOK true, or that a failure has already been reported.
bool TSessaoPOP3::TrataMensagemParcial() {
    const QString bruto = QString::fromLatin1(strEmailSendoBaixado);
    // Upper case lets the parameters match however the sender wrote them. The identifier is folded
    // in the same way, so the parts of one message still share a folder.
    const QString tipo = ValorCabecalho(QStringLiteral("Content-Type"), bruto).toUpper();
    if (!tipo.contains(QLatin1String("MESSAGE/PARTIAL")))
        return true;

    const QString numero = ParametroParcial(tipo, QStringLiteral("NUMBER="));
    QString total = ParametroParcial(tipo, QStringLiteral("TOTAL="));
    QString id;
    const int p = tipo.indexOf(QLatin1String("ID="));
    // The offset of 4 covers ID= and the opening quote of a quoted value. ID="ABC@HOST" therefore
    // gives ABC, the part before the @.
    if (p >= 0) {
        id = tipo.mid(p + 4);
        const int arroba = id.indexOf(QLatin1Char('@'));
        if (arroba >= 0)
            id.truncate(arroba);
    }
    // An empty total is accepted because a part may arrive without it. One that is present must be
    // a number no greater than MaxPartesMensagem.
    const bool totalValido = total.isEmpty() || (SoDigitos(total) && total.toInt() <= MaxPartesMensagem);
    if (!NomePastaSimples(id) || !SoDigitos(numero) || numero.toInt() < 1 ||
        numero.toInt() > MaxPartesMensagem || !totalValido) {
        // Identificação que não serve de nome de pasta: a parte é gravada como mensagem comum.
        EscreveLog(
            QStringLiteral("Mensagem parcial com identificação inválida; gravada como mensagem comum"));
        return true;
    }

    try {
        const QString raiz = RaizArquivos();
        const QString multipart = raiz + QStringLiteral("/MULTIPART");
        const QString pasta = multipart + QLatin1Char('/') + id;
        // A symbolic link in either place would send the parts to a different folder, and the
        // later clean-up would delete files there.
        for (const QString& p : {multipart, pasta})
            if (QFileInfo(p).isSymLink())
                throw std::runtime_error(("Pasta recusada: " + p).toStdString());
        if (!QDir().mkpath(pasta))
            throw std::runtime_error(("Não foi possível criar " + pasta).toStdString());
        GravaBytes(pasta + QStringLiteral("/Part.") + numero, strEmailSendoBaixado);
        // O total vem só numa das partes (a última, em geral): fica guardado para as outras.
        if (total.isEmpty()) {
            const QStringList guardado = LinhasDoArquivo(pasta + QStringLiteral("/Total"));
            if (!guardado.isEmpty() && SoDigitos(guardado.first()) &&
                guardado.first().toInt() <= MaxPartesMensagem)
                total = guardado.first();
        } else {
            GravaBytes(pasta + QStringLiteral("/Total"), total.toLatin1());
        }
        bool completa = false;
        // Without a known total, toInt gives 0 and nothing is joined. The part then waits in the
        // folder until another one brings the total.
        const int nTotal = total.toInt();
        const QByteArray junto = nTotal > 0 ? RemontaPartes(pasta, nTotal, &completa) : QByteArray();
        if (!completa) {
            bRetrOK = true; // a parte está guardada; pode sair do servidor
            return false;
        }
        strEmailSendoBaixado = junto;
        // A pasta sai depois que a mensagem remontada foi gravada.
        FPastaParcial = pasta;
        return true;
    } catch (const std::exception& E) {
        FalhaAoGravar(QString::fromUtf8(E.what()));
        return false;
    }
}

// Joins the part files in number order, with CR LF after each line. Text is returned even when a
// file is missing, so the caller must look at Completa, which is true only when all files from 1
// to Total were found.
QByteArray TSessaoPOP3::RemontaPartes(const QString& Pasta, int Total, bool* Completa) {
    QStringList junto;
    int achadas = 0;
    for (int i = 1; i <= Total; ++i) {
        const QString arquivo = Pasta + QStringLiteral("/Part.") + QString::number(i);
        if (!QFile::exists(arquivo))
            continue;
        ++achadas;
        QStringList linhas = LinhasDoArquivo(arquivo);
        // Drops the header that carried this part. The blank line that ends it is still the first
        // line afterwards.
        while (!linhas.isEmpty() && !linhas.first().isEmpty())
            linhas.removeFirst();
        // The first part contains the header of the original message. Blank lines before it are
        // removed, because a leading blank line would end the header block before it began.
        if (i == 1) {
            const int inicio = linhas.size() > 10 ? linhas.size() - 10 : 0;
            // Running backwards keeps removeAt from shifting lines not yet examined. With 25
            // lines, indexes 24 down to 15 are checked.
            for (int k = linhas.size() - 1; k >= inicio; --k)
                if (linhas.at(k).isEmpty())
                    linhas.removeAt(k);
            while (!linhas.isEmpty() && linhas.first().isEmpty())
                linhas.removeFirst();
        } else if (i != Total) {
            linhas.removeAll(QString());
        }
        junto << linhas;
    }
    *Completa = achadas == Total;
    QByteArray texto;
    for (const QString& l : std::as_const(junto)) {
        texto += l.toLatin1();
        texto += "\r\n";
    }
    return texto;
}

// The field is cleared first, so the folder is given up once even if its removal fails.
void TSessaoPOP3::RemovePastaParcial() {
    const QString pasta = FPastaParcial;
    FPastaParcial.clear();
    RemovePasta(pasta);
}

// An empty path means that the message was not built from parts. rmdir removes only an empty
// folder, so the files go first. A failure is just logged, because the message itself has already
// been dealt with.
void TSessaoPOP3::RemovePasta(const QString& Pasta) {
    if (Pasta.isEmpty())
        return;
    const QString& pasta = Pasta;
    try {
        ApagaArquivosPasta(pasta);
        QDir().rmdir(pasta);
    } catch (const std::exception& E) {
        EscreveLog(QStringLiteral("ERR1:") + QString::fromUtf8(E.what()));
    }
}

// Takes the .cbd files in name order and stores the "body" entry of each as a message. A package
// that fails is reported and the next one is tried; the result counts the messages stored.
int TSessaoPOP3::ImportaTandem(const QString& Pasta) {
    int gravadas = 0;
    const QFileInfoList pacotes =
        QDir(Pasta).entryInfoList({QStringLiteral("*.cbd")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& pacote : pacotes) {
        QByteArray corpo;
        try {
            corpo = LeEntradaPacote(pacote.filePath(), QStringLiteral("body"));
        } catch (const std::exception& E) {
            EscreveLog(QStringLiteral("ERR:") + QString::fromUtf8(E.what()));
            continue;
        }
        strEmailSendoBaixado = corpo;
        iTamanhoMsg = corpo.size();
        // There is no server copy behind an import. The empty UIDL keeps the identity of an
        // earlier download from being reused, and it makes PoeDeLado refuse the message.
        sUIDL.clear();
        bRetrOK = false;
        FPastaParcial.clear();
        if (!CarregaEmail() || !Email) {
            FalhaAoGravar(QStringLiteral("Não foi possível ler a mensagem de ") + pacote.fileName());
            continue;
        }
        const char* assunto = g_mime_message_get_subject(Email);
        // The package name is added to the subject, so Pedido from 0001.cbd becomes
        // Pedido(0001.cbd), and a missing subject becomes just (0001.cbd). The parsed message
        // changes, while the raw text stays as it was read.
        const QString novo = (assunto ? QString::fromUtf8(assunto) : QString()) + QLatin1Char('(') +
                             pacote.fileName() + QLatin1Char(')');
        g_mime_message_set_subject(Email, novo.toUtf8().constData(), "utf-8");
        if (!GravaEmail())
            continue;
        ++gravadas;
        // sPathDestinoAtual was set by the store that has just succeeded. QFile::copy does not
        // overwrite an existing file, and a failed copy is logged while the message still counts
        // as stored.
        const QString copia = AddSlash(sPathDestinoAtual) + pacote.fileName();
        if (!QFile::copy(pacote.filePath(), copia))
            EscreveLog(QStringLiteral("ERR:Não foi possível copiar ") + pacote.fileName() +
                       QStringLiteral(" para a pasta do item"));
    }
    return gravadas;
}

// Stores one message file directly, without the bounce filter and without joining parts. The
// fields of the last download are reset first, since GravaEmail would otherwise pass them on with
// this message.
bool TSessaoPOP3::ImportaArquivo(const QString& Arquivo) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        FalhaAoGravar(QStringLiteral("Não foi possível ler ") + Arquivo);
        return false;
    }
    strEmailSendoBaixado = f.readAll();
    iTamanhoMsg = strEmailSendoBaixado.size();
    sUIDL.clear();
    bRetrOK = false;
    FPastaParcial.clear();
    if (!CarregaEmail()) {
        FalhaAoGravar(QStringLiteral("Não foi possível ler a mensagem"));
        return false;
    }
    return GravaEmail();
}
