// Intake under crashes: N distinct messages of varied size and shape in a Dovecot mailbox,
// VDesk_Servidor and VDesk_Monitor as real processes on 127.0.0.1, and the monitor killed with
// SIGKILL at random moments of its POP3 sessions and started again, until the mailbox is empty (or,
// with copies kept on the host, until every message has an item). Then, with the server stopped,
// its database and the item folders are read: every message must be there as an item exactly once,
// with its files.
//
//   build/bench/kill_check_pop3 <build folder> [N=200] [copias=0|1] [kills=20] [limit s=2400]
//
// The kills are aimed at the intake itself. Dovecot's log tells when the monitor has logged on
// (the start of a session) and how each session ended; the item folders on disk tell when the
// monitor stores a message. Each kill is one of two kinds, drawn at random:
//  - (30 %) from the log-on: a delay of up to the time the previous sessions took to reach their first
//    new message (the walk over the messages already stored, their DELE, the first RETR);
//  - (70 %) from the first message this session stores: a delay of up to the time of N/kills messages
//    (the per-message time is measured as the run goes), so that about `kills` kills land while
//    messages are being fetched and stored before every message has been taken.
// A kill "landed during the intake" when Dovecot saw the session end without QUIT; "during
// fetch/store" when that session had also sent at least one RETR. Killing stops once `kills`
// kills landed during fetch/store (or after 3 x kills in all); the last monitor then runs
// undisturbed to the end, and one more complete session must run over the final state (with copies
// kept and N days 0, it deletes the stored copies dated before today).
//
// VD_KILL_SEED=<seed> repeats a run's messages and draws; VD_KILL_KEEP=1 keeps its folder (the
// programs' logs, Dovecot's log, the database and the item folders).
//
// Exit code 0 when nothing is lost or duplicated, 2 otherwise, 1 when the set-up fails.
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "peers/DovecotPeer.h"
#include "platform/orm/Database.h"
#include "platform/rest/Client.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kUsuario = QStringLiteral("kill");
const QString kSenha = QStringLiteral("Kill-pa55");
const QString kSenhaServico = QStringLiteral("senha-do-servico");

// ---------------------------------------------------------------------------------------------
// The messages: each one drawn from its own generator (seed and number), so a seed repeats a run.

const char* const kPalavras[] = {
    "pedido",  "impressão", "relatório",    "não",     "funciona", "atenção", "cliente",  "ação",
    "suporte", "máquina",   "configuração", "senha",   "acesso",   "rápido",  "problema", "solução",
    "é",       "à",         "você",         "conexão", "urgente",  "obrigado"};

QString Assunto(int n) {
    return QStringLiteral("Verificacao %1").arg(n, 4, 10, QLatin1Char('0'));
}

QByteArray TextoCorrido(QRandomGenerator& g, int n, int bytes) {
    QByteArray t;
    int linha = 0;
    while (t.size() < bytes) {
        QByteArray l = "Mensagem " + QByteArray::number(n) + ", linha " + QByteArray::number(++linha) + ":";
        const int palavras = 3 + int(g.bounded(14));
        for (int i = 0; i < palavras; ++i)
            l += ' ' + QByteArray(kPalavras[g.bounded(int(std::size(kPalavras)))]);
        // Some lines begin with a dot (the POP3 client must undo the dot-stuffing).
        if (g.bounded(40) == 0)
            l = "." + l;
        t += l + "\r\n";
    }
    return t;
}

QByteArray Base64EmLinhas(const QByteArray& dados) {
    const QByteArray b = dados.toBase64();
    QByteArray t;
    t.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        t += b.mid(i, 76) + "\r\n";
    return t;
}

QByteArray Binario(QRandomGenerator& g, int bytes) {
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

// The name of each attachment of a message and the SHA-256 of its content.
using Impressoes = QMap<QString, QByteArray>;

QByteArray Anexo(QRandomGenerator& g, const QByteArray& nome, int bytes, Impressoes* Anexos) {
    const QByteArray conteudo = Binario(g, bytes);
    if (Anexos)
        Anexos->insert(QString::fromLatin1(nome),
                       QCryptographicHash::hash(conteudo, QCryptographicHash::Sha256));
    return "Content-Type: application/octet-stream; name=\"" + nome +
           "\"\r\nContent-Disposition: attachment; filename=\"" + nome +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64EmLinhas(conteudo);
}

// Plain text (45 %), HTML only (15 %), text and one attachment (25 %), text and HTML with two
// attachments (10 %), one large attachment (5 %): from 1 KB to about 1.5 MB.
QByteArray Mensagem(int n, quint32 semente, const QDateTime& agora, QDate* Dia = nullptr,
                    Impressoes* Anexos = nullptr) {
    QRandomGenerator g(semente ^ (quint32(n + 1) * 2654435761u));
    const QDateTime data = agora.addSecs(-qint64(60 + g.bounded(10 * 86400)));
    if (Dia)
        *Dia = data.date();
    const QByteArray cab =
        "From: Cliente " + QByteArray::number(n) + " <cliente" + QByteArray::number(n) +
        "@kill.test>\r\nTo: suporte@kill.test\r\nSubject: " + Assunto(n).toUtf8() + "\r\nDate: " +
        QLocale::c().toString(data.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
        " +0000\r\nMessage-ID: <verificacao-" + QByteArray::number(n) + "." + QByteArray::number(semente) +
        "@kill.test>\r\nMIME-Version: 1.0\r\n";
    const int tipo = int(g.bounded(100));
    const QByteArray utf8 =
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    if (tipo < 45)
        return cab + utf8 + TextoCorrido(g, n, 1000 + int(g.bounded(12000)));
    if (tipo < 60) {
        QByteArray html =
            "<html><body><p>" + TextoCorrido(g, n, 2000 + int(g.bounded(30000))) + "</p></body></html>\r\n";
        html.replace("\r\n", "<br>\r\n");
        return cab + "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               html;
    }
    if (tipo < 85)
        return cab + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" + utf8 +
               TextoCorrido(g, n, 500 + int(g.bounded(4000))) + "--m\r\n" +
               Anexo(g, "dados.bin", 8000 + int(g.bounded(150000)), Anexos) + "--m--\r\n";
    if (tipo < 95) {
        const QByteArray texto = TextoCorrido(g, n, 500 + int(g.bounded(6000)));
        return cab +
               "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
               "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" +
               utf8 + texto +
               "--a\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n<p>" +
               texto + "</p>\r\n--a--\r\n--m\r\n" +
               Anexo(g, "planilha.xls", 20000 + int(g.bounded(200000)), Anexos) + "--m\r\n" +
               Anexo(g, "foto.jpg", 20000 + int(g.bounded(200000)), Anexos) + "--m--\r\n";
    }
    return cab + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" + utf8 +
           TextoCorrido(g, n, 800) + "--m\r\n" +
           Anexo(g, "arquivo.zip", 400000 + int(g.bounded(1100000)), Anexos) + "--m--\r\n";
}

// ---------------------------------------------------------------------------------------------

bool Grava(const QString& caminho, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conteudo) == conteudo.size();
}

bool Liga(const QString& origem, const QString& destino) {
    if (::link(QFile::encodeName(origem).constData(), QFile::encodeName(destino).constData()) == 0)
        return true;
    return QFile::copy(origem, destino) &&
           QFile::setPermissions(destino,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

quint16 PortaLivre() {
    return peers::freePorts(1).at(0);
}

struct Programa {
    QString caminho;
    QProcessEnvironment env;
    std::unique_ptr<QProcess> p;
    void inicia() {
        p = std::make_unique<QProcess>();
        peers::endWithParent(*p);
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(caminho, {});
        p->waitForStarted(10000);
    }
    bool rodando() const { return p && p->state() != QProcess::NotRunning; }
    void sinal(int s) {
        if (rodando()) {
            ::kill(static_cast<pid_t>(p->processId()), s);
            if (!p->waitForFinished(s == SIGKILL ? 10000 : 30000) && s != SIGKILL)
                sinal(SIGKILL);
        }
    }
};

// The POP3 sessions of the account as Dovecot's log tells them: log-on, and how each one ended.
class LogDovecot {
public:
    struct Sessao {
        QString id;
        bool terminou = false;
        bool saiu = false; // ended by QUIT ("Logged out")
        int retr = 0;
        int dele = 0;
        QString motivo;
    };

    explicit LogDovecot(QString arquivo) : arquivo_(std::move(arquivo)) {}

    // Reads what was appended since the last call.
    void le() {
        QFile f(arquivo_);
        if (!f.open(QIODevice::ReadOnly) || f.size() <= pos_)
            return;
        f.seek(pos_);
        resto_ += f.readAll();
        pos_ = f.pos();
        qsizetype fim;
        while ((fim = resto_.indexOf('\n')) >= 0) {
            trata(QString::fromUtf8(resto_.left(fim)));
            resto_.remove(0, fim + 1);
        }
    }

    int logins() const { return int(ordem_.size()); }
    const Sessao& sessao(int i) const { return sessoes_.find(ordem_.at(i)).value(); }
    Sessao sessao(const QString& id) const { return sessoes_.value(id); }

private:
    void trata(const QString& linha) {
        static const QRegularExpression login(
            QStringLiteral("pop3-login: Info: Login: user=<%1>.*session=<([^>]+)>")
                .arg(QRegularExpression::escape(kUsuario)));
        static const QRegularExpression fim(
            QStringLiteral("pop3\\(%1\\)<\\d+><([^>]+)>: Info: Disconnected: (.*)$")
                .arg(QRegularExpression::escape(kUsuario)));
        static const QRegularExpression retr(QStringLiteral("retr=(\\d+)/"));
        static const QRegularExpression del(QStringLiteral("del=(\\d+)/"));
        if (const auto m = login.match(linha); m.hasMatch()) {
            Sessao s;
            s.id = m.captured(1);
            sessoes_.insert(s.id, s);
            ordem_ << s.id;
        } else if (const auto m = fim.match(linha); m.hasMatch()) {
            Sessao& s = sessoes_[m.captured(1)];
            s.id = m.captured(1);
            s.terminou = true;
            s.motivo = m.captured(2);
            s.saiu = s.motivo.startsWith(QLatin1String("Logged out"));
            s.retr = retr.match(s.motivo).captured(1).toInt();
            s.dele = del.match(s.motivo).captured(1).toInt();
        }
    }

    QString arquivo_;
    qint64 pos_ = 0;
    QByteArray resto_;
    QMap<QString, Sessao> sessoes_;
    QStringList ordem_;
};

QString Onde(const LogDovecot::Sessao& s) {
    if (!s.terminou)
        return QStringLiteral("during the session (its end not logged yet)");
    if (s.saiu)
        return QStringLiteral("after the session's QUIT");
    return s.retr > 0 ? QStringLiteral("during fetch/store")
                      : QStringLiteral("during the session, before its first RETR");
}

// The e-mail bodies written so far (a folder gets its email.txt while the message is stored).
int CorposNoDisco(const QString& raiz) {
    int n = 0;
    QDirIterator it(raiz, {QStringLiteral("email.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: %s <pasta do build> [N=200] [copias=0|1] [kills=20] [limite s=2400]\n",
                     argv[0]);
        return 1;
    }
    const QString build = QString::fromLocal8Bit(argv[1]);
    const int N = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const bool copias = argc > 3 && atoi(argv[3]) != 0;
    const int killsAlvo = argc > 4 ? std::max(0, atoi(argv[4])) : 20;
    const int limite = argc > 5 ? std::max(10, atoi(argv[5])) : 2400;
    const quint32 semente = qEnvironmentVariableIsSet("VD_KILL_SEED")
                                ? quint32(qEnvironmentVariable("VD_KILL_SEED").toUInt())
                                : QRandomGenerator::system()->generate();
    QRandomGenerator acaso(semente);

    QTemporaryDir tmp;
    if (qEnvironmentVariableIsSet("VD_KILL_KEEP"))
        tmp.setAutoRemove(false);
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ExeGroup | QFile::ExeOther);
    peers::TestPki pki;
    QString erro;
    if (!pki.make(tmp.filePath(QStringLiteral("pki")), &erro)) {
        std::fprintf(stderr, "PKI: %s\n", qPrintable(erro));
        return 1;
    }
    peers::DovecotPeer dovecot;
    if (!dovecot.start(tmp.filePath(QStringLiteral("dovecot")), pki.serverCert, pki.serverKey,
                       {{kUsuario, kSenha}}, &erro)) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(erro));
        return 1;
    }
    dovecot.clearMailbox(kUsuario);
    const QDateTime agora = QDateTime::currentDateTime();
    qint64 bytesSemeados = 0, maior = 0;
    QVector<Impressoes> anexosSemeados(N);
    int deHoje = 0; // with copies kept and N days 0, these stay on the host; the older ones go
    for (int i = 0; i < N; ++i) {
        QDate dia;
        const QByteArray m = Mensagem(i, semente, agora, &dia, &anexosSemeados[i]);
        deHoje += dia == agora.date() ? 1 : 0;
        bytesSemeados += m.size();
        maior = std::max<qint64>(maior, m.size());
        if (!dovecot.seed(kUsuario, m)) {
            std::fprintf(stderr, "Não foi possível semear o Maildir\n");
            return 1;
        }
    }

    // The programs' folders, as an installation: both programs side by side with tsl.cfg.
    const QString exe = tmp.filePath(QStringLiteral("exe"));
    const QString dados = tmp.filePath(QStringLiteral("dados"));
    const QString execucao = tmp.filePath(QStringLiteral("run"));
    const QString temp = tmp.filePath(QStringLiteral("tmp"));
    const QString arquivos = tmp.filePath(QStringLiteral("Arquivos"));
    for (const QString& p : {exe, dados, execucao, temp, arquivos})
        QDir().mkpath(p);
    QFile::setPermissions(execucao, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString pastaServidor = dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Servidor");
    const QString pastaMonitor = dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
    const QString banco = dados + QStringLiteral("/V2.db3");
    if (!Liga(build + QStringLiteral("/server/VDesk_Servidor"), exe + QStringLiteral("/VDesk_Servidor")) ||
        !Liga(build + QStringLiteral("/monitor/VDesk_Monitor"), exe + QStringLiteral("/VDesk_Monitor"))) {
        std::fprintf(stderr, "Programas não encontrados em %s\n", qPrintable(build));
        return 1;
    }
    const quint16 porta = PortaLivre();
    const quint16 portaEventos = PortaLivre();
    // The server never opens the monitor itself here: this program starts (and kills) it.
    Grava(exe + QStringLiteral("/tsl.cfg"),
          QStringLiteral(
              "ProfileGrupo=Grupo-%1\nPortaDescobertaEventos=%1\nEnderecoDescobertaEventos=127.0.0.1\n"
              "EsperaAbreMonitor=86400\nLocalizacaoArquivos=%2\n")
              .arg(portaEventos)
              .arg(arquivos)
              .toUtf8());
    Grava(pastaServidor + QStringLiteral("/cfg_servidor.ini"),
          QStringLiteral(
              "[Configuracoes]\nPathDB=%1\nPorta=%2\nSenhaAdmin=%3\nSenhaAdminInicial=Senha Inicial\n")
              .arg(banco)
              .arg(porta)
              .arg(kSenhaServico)
              .toUtf8());
    Grava(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
          QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
              .arg(porta)
              .arg(kSenhaServico)
              .toUtf8());

    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database::Options opcoes;
    opcoes.exclusiveLocking = false;
    {
        orm::Database db(banco, *modelo, opcoes);
        db.open();
        db.createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@kill.test");
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(dovecot.plainPort());
        c.POP3_Usuario = kUsuario;
        c.POP3_Senha = kSenha;
        c.POP3_NaoBaixaRepetidos = true;
        c.POP3_DeixaCopiaEmailServidor = copias;
        c.POP3_ApagaAposNDias = 0;
        c.POP3_SalvaEML = true;
        db.add(c, true, false);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dados);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), execucao);
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Programa servidor{exe + QStringLiteral("/VDesk_Servidor"), env, {}};
    Programa monitor{exe + QStringLiteral("/VDesk_Monitor"), env, {}};

    QElapsedTimer relogio;
    relogio.start();
    auto segundos = [&] { return relogio.elapsed() / 1000.0; };
    servidor.inicia();
    // The service answers on its port.
    for (int i = 0; i < 300; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, porta);
        if (s.waitForConnected(200))
            break;
        QThread::msleep(50);
    }
    if (!servidor.rodando()) {
        std::fprintf(stderr, "O servidor não iniciou\n");
        return 1;
    }

    // Copies kept: the intake is over when every message has an item; otherwise when the host is
    // empty. While the server runs, items are counted through its REST service (a count waits
    // while a killed monitor's transaction holds the database).
    rest::Client cliente(*modelo, QStringLiteral("127.0.0.1"), porta);
    cliente.setCredentials(QStringLiteral("Admin"), kSenhaServico);
    cliente.setTimeouts(2000, 90000);
    if (!cliente.connect()) {
        std::fprintf(stderr, "O serviço REST não respondeu\n");
        return 1;
    }
    auto itensNoBanco = [&]() -> qint64 {
        return cliente
            .count(TSQLTicketsItem::Def(), QStringLiteral("Assunto like ?"),
                   {QStringLiteral("Verificacao %")})
            .value_or(-1);
    };
    auto terminou = [&] {
        if (copias)
            return itensNoBanco() >= N;
        return dovecot.messageFiles(kUsuario).isEmpty();
    };

    std::printf("mode %s: %d messages seeded (%.1f MB, largest %.0f KB), seed %u\n",
                copias ? "copies kept on the host" : "deleted from the host", N, bytesSemeados / 1048576.0,
                maior / 1024.0, semente);
    std::fflush(stdout);

    LogDovecot log(tmp.filePath(QStringLiteral("dovecot/dovecot.log")));
    int kills = 0, naEntrada = 0, reinicios = 0, falhasInicio = 0;
    QStringList sessoesMortas;   // the Dovecot session of each kill
    double msPorMensagem = 20;   // measured as the run goes
    double msAteAPrimeira = 300; // from the log-on to the first new message stored
    bool acabou = false;

    // Waits (reading the log) until Pronto says so, Ms pass, or (unless told otherwise) the
    // monitor stops; true when Pronto.
    auto espera = [&](qint64 Ms, const std::function<bool()>& Pronto, bool AteOMonitorParar = true) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            log.le();
            if (Pronto && Pronto())
                return true;
            if (t.elapsed() >= Ms || (AteOMonitorParar && !monitor.rodando()))
                return false;
            QThread::usleep(2000);
        }
    };

    monitor.inicia();
    while (!acabou && relogio.elapsed() < qint64(limite) * 1000 && naEntrada < killsAlvo &&
           kills < 3 * killsAlvo) {
        // The start of a POP3 session of this monitor (a killed store can hold the database for a
        // minute, until the server rolls the abandoned transaction back).
        log.le();
        const int loginsAntes = log.logins();
        QElapsedTimer aguardando;
        aguardando.start();
        bool logou = false;
        while (!logou && aguardando.elapsed() < 180000) {
            logou = espera(1000, [&] { return log.logins() > loginsAntes; });
            if (!logou && terminou()) {
                acabou = true;
                break;
            }
            if (!logou && !monitor.rodando()) {
                ++falhasInicio;
                monitor.inicia();
                ++reinicios;
            }
        }
        if (acabou)
            break;
        if (!logou) {
            std::printf("no POP3 session in 180 s\n");
            break;
        }
        const LogDovecot::Sessao sessao = log.sessao(loginsAntes);
        QElapsedTimer desdeLogin;
        desdeLogin.start();
        const bool daPrimeira = acaso.bounded(100) < 70;
        QString como;
        if (!daPrimeira) {
            const int atraso = int(acaso.bounded(std::max(60, int(msAteAPrimeira * 1.5)) + 1));
            espera(atraso, {});
            como = QStringLiteral("%1 ms after log-on").arg(atraso);
        } else {
            const int corpos = CorposNoDisco(arquivos);
            const bool guardou = espera(
                60000, [&] { return CorposNoDisco(arquivos) > corpos || log.sessao(loginsAntes).terminou; });
            const qint64 primeira = desdeLogin.elapsed();
            if (guardou && !log.sessao(loginsAntes).terminou)
                msAteAPrimeira = 0.7 * msAteAPrimeira + 0.3 * double(primeira);
            const int janela = std::max(20, int(msPorMensagem * N / std::max(1, killsAlvo)));
            const int atraso = int(acaso.bounded(janela + 1));
            QElapsedTimer desdePrimeira;
            desdePrimeira.start();
            espera(atraso, {});
            const int depois = CorposNoDisco(arquivos) - corpos;
            if (depois >= 3)
                msPorMensagem = 0.7 * msPorMensagem + 0.3 * double(desdePrimeira.elapsed()) / (depois - 1);
            como = QStringLiteral("%1 ms after its first store").arg(atraso);
        }
        if (!monitor.rodando())
            ++falhasInicio;
        monitor.sinal(SIGKILL);
        ++kills;
        const double quando = segundos();
        // How the session ended, as Dovecot saw it (counted again at the end, from the whole log).
        espera(
            8000, [&] { return log.sessao(loginsAntes).terminou; }, false);
        const LogDovecot::Sessao fim = log.sessao(loginsAntes);
        sessoesMortas << sessao.id;
        const QString onde = Onde(fim);
        if (fim.retr > 0 && !fim.saiu)
            ++naEntrada;
        std::printf(
            "kill %2d at %6.1f s, %-30s: %-42s (session %s: retr=%d del=%d \"%s\"), %d bodies on disk\n",
            kills, quando, qPrintable(como), qPrintable(onde), qPrintable(sessao.id), fim.retr, fim.dele,
            qPrintable(fim.motivo.section(QLatin1Char(' '), 0, 2)), CorposNoDisco(arquivos));
        std::fflush(stdout);
        monitor.inicia();
        ++reinicios;
    }

    // The last monitor runs undisturbed to the end of the intake.
    while (!acabou && relogio.elapsed() < qint64(limite) * 1000) {
        espera(1000, {});
        if (terminou()) {
            acabou = true;
            break;
        }
        if (!monitor.rodando()) {
            ++falhasInicio;
            monitor.inicia();
            ++reinicios;
        }
    }
    // One more complete session over the final state (the monitor polls every 30 s), so that a
    // late download or a late deletion would show.
    bool sessaoFinal = false;
    if (acabou) {
        log.le();
        const int loginsNoFim = log.logins();
        sessaoFinal = espera(90000, [&] {
            for (int i = loginsNoFim; i < log.logins(); ++i)
                if (log.sessao(i).saiu)
                    return true;
            return false;
        });
    }
    const double duracao = segundos();
    log.le();
    int naSessao = 0, foraDaSessao = 0;
    naEntrada = 0;
    for (const QString& id : std::as_const(sessoesMortas)) {
        const LogDovecot::Sessao s = log.sessao(id);
        if (s.terminou && s.saiu) {
            ++foraDaSessao;
        } else {
            ++naSessao;
            if (s.retr > 0)
                ++naEntrada;
        }
    }
    monitor.sinal(SIGTERM);
    cliente.disconnect();
    servidor.sinal(SIGTERM);

    // Count, with both programs stopped.
    QMap<QString, int> porAssunto;
    qint64 itensTotal = 0, semUidl = 0, semCorpo = 0, anexosFaltando = 0, arquivosSobrando = 0, semEml = 0,
           anexosErrados = 0;
    QStringList exemplosAnexos, exemplosSobrando;
    QSet<QString> pastasDeItens;
    DefineProvedorLocalizacaoArquivos([&] { return arquivos; });
    {
        orm::Database db(banco, *modelo, opcoes);
        db.open();
        auto t =
            db.select(TSQLTicketsItem::Def(),
                      {QStringLiteral("ID"), QStringLiteral("Assunto"), QStringLiteral("UIDL"),
                       QStringLiteral("Path_Ano"), QStringLiteral("Path_Mes"), QStringLiteral("Protocolo"),
                       QStringLiteral("Anexos"), QStringLiteral("Criado_Por"), QStringLiteral("Definicao")},
                      QString(), {});
        if (!t) {
            std::fprintf(stderr, "Leitura do banco falhou\n");
            return 1;
        }
        const int cI = t->columnIndex(u"ID"), cA = t->columnIndex(u"Assunto"), cU = t->columnIndex(u"UIDL"),
                  cAno = t->columnIndex(u"Path_Ano"), cMes = t->columnIndex(u"Path_Mes"),
                  cP = t->columnIndex(u"Protocolo"), cX = t->columnIndex(u"Anexos");
        for (int r = 0; r < t->rowCount(); ++r) {
            ++itensTotal;
            porAssunto[t->value(r, cA).toString().trimmed()]++;
            if (t->value(r, cU).toString().isEmpty())
                ++semUidl;
            // The item's folder: email.txt, email.eml, the listed attachments and nothing else.
            TSQLTicketsItem item;
            item.ID = t->value(r, cI).toLongLong();
            item.Criado_Por = tioExterno;
            item.Definicao = tidNormal;
            item.SetPath_Ano(t->value(r, cAno).toString());
            item.SetPath_Mes(t->value(r, cMes).toString());
            item.SetProtocolo(t->value(r, cP).toString());
            const QString pasta = QDir::cleanPath(MontaDestino(item));
            pastasDeItens << pasta;
            QSet<QString> esperados{QStringLiteral("email.txt"), QStringLiteral("email.eml")};
            if (!QFileInfo::exists(pasta + QStringLiteral("/email.txt")))
                ++semCorpo;
            if (!QFileInfo::exists(pasta + QStringLiteral("/email.eml")))
                ++semEml;
            for (const QString& anexo :
                 t->value(r, cX).toString().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
                esperados << anexo;
                if (!QFileInfo::exists(pasta + QLatin1Char('/') + anexo))
                    ++anexosFaltando;
            }
            // Each attachment the message carried, under the name the item lists, with its content.
            const QString assunto = t->value(r, cA).toString().trimmed();
            const int n = assunto.startsWith(QLatin1String("Verificacao ")) ? assunto.mid(12).toInt() : -1;
            if (n >= 0 && n < N && Assunto(n) == assunto) {
                const Impressoes& semeados = anexosSemeados.at(n);
                for (auto it = semeados.begin(); it != semeados.end(); ++it) {
                    QFile f(pasta + QLatin1Char('/') + it.key());
                    const QByteArray impressao =
                        f.open(QIODevice::ReadOnly)
                            ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                            : QByteArray();
                    if (!esperados.contains(it.key()) || impressao != it.value()) {
                        ++anexosErrados;
                        if (exemplosAnexos.size() < 5)
                            exemplosAnexos
                                << QStringLiteral("%1/%2 (%3 bytes)").arg(assunto, it.key()).arg(f.size());
                    }
                }
            }
            for (const QString& nome : QDir(pasta).entryList(QDir::Files | QDir::Hidden))
                if (!esperados.contains(nome)) {
                    ++arquivosSobrando;
                    if (exemplosSobrando.size() < 5)
                        exemplosSobrando << assunto + QLatin1Char('/') + nome;
                }
        }
    }
    // Folders of stores that a kill interrupted and no item took over.
    int pastasOrfas = 0;
    {
        QDirIterator it(arquivos, {QStringLiteral("POP3.EMAIL.*")}, QDir::Dirs, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (!pastasDeItens.contains(QDir::cleanPath(it.next())))
                ++pastasOrfas;
    }
    DefineProvedorLocalizacaoArquivos({});

    int presentes = 0, faltando = 0, duplicados = 0, copiasExtras = 0;
    QStringList exemplosFalta, exemplosDup;
    qint64 conhecidos = 0;
    for (int i = 0; i < N; ++i) {
        const int k = porAssunto.value(Assunto(i));
        conhecidos += k;
        if (k == 0) {
            ++faltando;
            if (exemplosFalta.size() < 10)
                exemplosFalta << Assunto(i);
        } else {
            ++presentes;
            if (k > 1) {
                ++duplicados;
                copiasExtras += k - 1;
                if (exemplosDup.size() < 10)
                    exemplosDup << QStringLiteral("%1 x%2").arg(Assunto(i)).arg(k);
            }
        }
    }
    const qint64 estranhos = itensTotal - conhecidos;
    const qint64 noHost = dovecot.messageFiles(kUsuario).size();

    const char* modo = copias ? "copies kept on the host" : "deleted from the host";
    std::printf("\nmode:                    %s, \"Não baixa repetidos\" on, N days 0\n", modo);
    std::printf("seed:                    %u (VD_KILL_SEED=%u repeats the messages and the draws)\n", semente,
                semente);
    std::printf("messages seeded:         %d (%.1f MB)\n", N, bytesSemeados / 1048576.0);
    std::printf("kills (SIGKILL):         %d\n", kills);
    std::printf("  during a POP3 session: %d (of which during fetch/store: %d)\n", naSessao, naEntrada);
    std::printf("  after the session:     %d\n", foraDaSessao);
    std::printf("restarts:                %d (monitor found not running: %d)\n", reinicios, falhasInicio);
    std::printf("per-message time:        %.1f ms (measured), first new message %.0f ms after log-on\n",
                msPorMensagem, msAteAPrimeira);
    std::printf("intake finished:         %s; a further complete session: %s\n",
                acabou ? "yes" : "NO (time limit)", sessaoFinal ? "yes" : "no");
    if (copias)
        std::printf("left on the host:        %lld (dated today, kept with N days 0: %d)\n",
                    static_cast<long long>(noHost), deHoje);
    else
        std::printf("left on the host:        %lld\n", static_cast<long long>(noHost));
    std::printf("items found:             %lld (other items: %lld, without UIDL: %lld)\n",
                static_cast<long long>(itensTotal), static_cast<long long>(estranhos),
                static_cast<long long>(semUidl));
    std::printf("messages present:        %d\n", presentes);
    std::printf("duplicates:              %d messages (%d extra items)%s%s\n", duplicados, copiasExtras,
                exemplosDup.isEmpty() ? "" : ": ", qPrintable(exemplosDup.join(QStringLiteral(", "))));
    std::printf("missing:                 %d%s%s\n", faltando, exemplosFalta.isEmpty() ? "" : ": ",
                qPrintable(exemplosFalta.join(QStringLiteral(", "))));
    std::printf(
        "item files:              %lld without email.txt, %lld without email.eml, %lld attachments missing\n",
        static_cast<long long>(semCorpo), static_cast<long long>(semEml),
        static_cast<long long>(anexosFaltando));
    std::printf("attachments:             %lld not the message's (missing, unlisted or other content)%s%s\n",
                static_cast<long long>(anexosErrados), exemplosAnexos.isEmpty() ? "" : ": ",
                qPrintable(exemplosAnexos.join(QStringLiteral(", "))));
    std::printf(
        "left by killed stores:   %lld unlisted files in item folders%s%s; %d folders without an item\n",
        static_cast<long long>(arquivosSobrando), exemplosSobrando.isEmpty() ? "" : " (",
        qPrintable(exemplosSobrando.join(QStringLiteral(", ")) + (exemplosSobrando.isEmpty() ? "" : ")")),
        pastasOrfas);
    std::printf("time:                    %.1f s\n", duracao);
    if (!tmp.autoRemove())
        std::printf("folder kept:             %s\n", qPrintable(tmp.path()));
    // (With copies kept, a run that passes midnight would see more of them go.)
    const bool ok = acabou && sessaoFinal && faltando == 0 && duplicados == 0 && estranhos == 0 &&
                    semCorpo == 0 && semEml == 0 && anexosFaltando == 0 && anexosErrados == 0 &&
                    noHost == (copias ? deHoje : 0);
    std::printf("result:                  %s\n", ok ? "PASS" : "FAIL");
    std::printf(
        "SUMMARY %-24s seeded=%d kills=%d in-session=%d fetch/store=%d restarts=%d items=%lld duplicates=%d "
        "missing=%d host=%lld %s\n",
        modo, N, kills, naSessao, naEntrada, reinicios, static_cast<long long>(itensTotal), duplicados,
        faltando, static_cast<long long>(noHost), ok ? "PASS" : "FAIL");
    return ok ? 0 : 2;
}
