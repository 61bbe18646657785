// Intake under crashes: N distinct messages in a Dovecot mailbox, VDesk_Servidor and VDesk_Monitor
// as real processes on 127.0.0.1, and the monitor killed with SIGKILL at random moments of the
// intake and started again, until the mailbox is empty (or, with copies kept on the host, until
// every message has been fetched). Then, with the server stopped, its database is read: every
// message must be there as an item exactly once.
//
//   build/bench/kill_check_pop3 <build folder> [N=200] [copias=0|1] [max kills=40] [limit s=600]
//
// Exit code 0 when nothing is lost or duplicated, 2 otherwise, 1 when the set-up fails.
#include "model/dbCaixas.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "peers/DovecotPeer.h"
#include "platform/orm/Database.h"
#include "platform/rest/Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kUsuario = QStringLiteral("kill");
const QString kSenha = QStringLiteral("Kill-pa55");
const QString kSenhaServico = QStringLiteral("senha-do-servico");

QByteArray Texto(int n, int bytes) {
    const QByteArray linha = "Linha " + QByteArray::number(n) + " do texto da mensagem, com algumas palavras a mais.\r\n";
    QByteArray t;
    while (t.size() < bytes)
        t += linha;
    return t;
}

QString Assunto(int n) { return QStringLiteral("Verificacao %1").arg(n, 4, 10, QLatin1Char('0')); }

QByteArray Mensagem(int n) {
    const QByteArray cab = "From: Cliente " + QByteArray::number(n) + " <cliente" + QByteArray::number(n) +
                           "@kill.test>\r\nTo: suporte@kill.test\r\nSubject: " + Assunto(n).toUtf8() +
                           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <verificacao-" +
                           QByteArray::number(n) + "@kill.test>\r\nMIME-Version: 1.0\r\n";
    if (n % 3 != 2)
        return cab + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Texto(n, 3000);
    return cab + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n" +
           Texto(n, 1500) +
           "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"dados.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Texto(n, 20000).toBase64() + "\r\n--m--\r\n";
}

bool Grava(const QString& caminho, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conteudo) == conteudo.size();
}

bool Liga(const QString& origem, const QString& destino) {
    if (::link(QFile::encodeName(origem).constData(), QFile::encodeName(destino).constData()) == 0)
        return true;
    return QFile::copy(origem, destino) &&
           QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

quint16 PortaLivre() { return peers::freePorts(1).at(0); }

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: %s <pasta do build> [N=200] [copias=0|1] [max kills=40] [limite s=600]\n", argv[0]);
        return 1;
    }
    const QString build = QString::fromLocal8Bit(argv[1]);
    const int N = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const bool copias = argc > 3 && atoi(argv[3]) != 0;
    const int maxKills = argc > 4 ? std::max(0, atoi(argv[4])) : 40;
    const int limite = argc > 5 ? std::max(10, atoi(argv[5])) : 600;
    const quint32 semente = QRandomGenerator::system()->generate();
    QRandomGenerator acaso(semente);

    QTemporaryDir tmp;
    if (qEnvironmentVariableIsSet("VD_KILL_KEEP"))
        tmp.setAutoRemove(false);
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                          QFile::ExeOther);
    peers::TestPki pki;
    QString erro;
    if (!pki.make(tmp.filePath(QStringLiteral("pki")), &erro)) {
        std::fprintf(stderr, "PKI: %s\n", qPrintable(erro));
        return 1;
    }
    peers::DovecotPeer dovecot;
    if (!dovecot.start(tmp.filePath(QStringLiteral("dovecot")), pki.serverCert, pki.serverKey, {{kUsuario, kSenha}},
                       &erro)) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(erro));
        return 1;
    }
    dovecot.clearMailbox(kUsuario);
    for (int i = 0; i < N; ++i)
        if (!dovecot.seed(kUsuario, Mensagem(i))) {
            std::fprintf(stderr, "Não foi possível semear o Maildir\n");
            return 1;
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
          QStringLiteral("ProfileGrupo=Grupo-%1\nPortaDescobertaEventos=%1\nEnderecoDescobertaEventos=127.0.0.1\n"
                         "EsperaAbreMonitor=86400\nLocalizacaoArquivos=%2\n")
              .arg(portaEventos)
              .arg(arquivos)
              .toUtf8());
    Grava(pastaServidor + QStringLiteral("/cfg_servidor.ini"),
          QStringLiteral("[Configuracoes]\nPathDB=%1\nPorta=%2\nSenhaAdmin=%3\nSenhaAdminInicial=Senha Inicial\n")
              .arg(banco)
              .arg(porta)
              .arg(kSenhaServico)
              .toUtf8());
    Grava(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
          QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n").arg(porta).arg(kSenhaServico).toUtf8());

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

    // Copies kept: the intake is over when every message has an item; otherwise when the host is empty.
    // While the server runs, through its REST service.
    rest::Client cliente(*modelo, QStringLiteral("127.0.0.1"), porta);
    cliente.setCredentials(QStringLiteral("Admin"), kSenhaServico);
    cliente.setTimeouts(2000, 10000);
    if (!cliente.connect()) {
        std::fprintf(stderr, "O serviço REST não respondeu\n");
        return 1;
    }
    auto itensNoBanco = [&]() -> qint64 {
        return cliente.count(TSQLTicketsItem::Def(), QStringLiteral("Assunto like ?"), {QStringLiteral("Verificacao %")})
            .value_or(-1);
    };
    auto terminou = [&] {
        if (copias)
            return itensNoBanco() >= N;
        return dovecot.messageFiles(kUsuario).isEmpty();
    };

    int kills = 0, reinicios = 0, falhasInicio = 0;
    monitor.inicia();
    bool acabou = false;
    while (relogio.elapsed() < qint64(limite) * 1000) {
        if (kills < maxKills) {
            // The monitor takes a few seconds to start: the random delay counts from the moment it
            // is storing again (the item count moves, or at most 20 s).
            const qint64 antes = itensNoBanco();
            for (int i = 0; i < 200 && itensNoBanco() == antes && !terminou(); ++i)
                QThread::msleep(100);
            const int espera = 300 + int(acaso.bounded(2701)); // 0.3 .. 3 s
            QThread::msleep(static_cast<unsigned long>(espera));
            if (terminou()) {
                acabou = true;
                break;
            }
            if (!monitor.rodando())
                ++falhasInicio;
            monitor.sinal(SIGKILL);
            ++kills;
            monitor.inicia();
            ++reinicios;
            std::printf("kill %d at %.1f s: %lld files left on the host, %lld items\n", kills, relogio.elapsed() / 1000.0,
                        static_cast<long long>(dovecot.messageFiles(kUsuario).size()),
                        static_cast<long long>(itensNoBanco()));
            std::fflush(stdout);
        } else {
            // The last monitor runs undisturbed to the end of the intake.
            QThread::msleep(500);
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
    }
    // A further poll of the mailbox (the monitor polls every 30 s) so that late duplicates would show.
    if (acabou)
        QThread::msleep(copias ? 35000 : 2000);
    const double segundos = relogio.elapsed() / 1000.0;
    monitor.sinal(SIGTERM);
    cliente.disconnect();
    servidor.sinal(SIGTERM);

    // Count, with both programs stopped.
    QMap<QString, int> porAssunto;
    qint64 itensTotal = 0, semUidl = 0;
    {
        orm::Database db(banco, *modelo, opcoes);
        db.open();
        auto t = db.select(TSQLTicketsItem::Def(), {QStringLiteral("ID"), QStringLiteral("Assunto"), QStringLiteral("UIDL")},
                           QString(), {});
        if (!t) {
            std::fprintf(stderr, "Leitura do banco falhou\n");
            return 1;
        }
        const int cA = t->columnIndex(u"Assunto"), cU = t->columnIndex(u"UIDL");
        for (int r = 0; r < t->rowCount(); ++r) {
            ++itensTotal;
            porAssunto[t->value(r, cA).toString().trimmed()]++;
            if (t->value(r, cU).toString().isEmpty())
                ++semUidl;
        }
    }
    int presentes = 0, faltando = 0, duplicados = 0, copiasExtras = 0;
    QStringList exemplosFalta, exemplosDup;
    for (int i = 0; i < N; ++i) {
        const int k = porAssunto.value(Assunto(i));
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
    const qint64 estranhos = itensTotal - [&] {
        qint64 s = 0;
        for (int i = 0; i < N; ++i)
            s += porAssunto.value(Assunto(i));
        return s;
    }();

    std::printf("\nmode:              %s, \"Não baixa repetidos\" on\n", copias ? "copies kept on the host" : "deleted from the host");
    std::printf("seed:              %u\n", semente);
    std::printf("messages:          %d\n", N);
    std::printf("kills (SIGKILL):   %d\n", kills);
    std::printf("restarts:          %d (monitor found not running before a kill: %d)\n", reinicios, falhasInicio);
    std::printf("intake finished:   %s\n", acabou ? "yes" : "NO (time limit)");
    std::printf("left on the host:  %lld\n", static_cast<long long>(dovecot.messageFiles(kUsuario).size()));
    std::printf("items:             %lld (other items: %lld, without UIDL: %lld)\n", static_cast<long long>(itensTotal),
                static_cast<long long>(estranhos), static_cast<long long>(semUidl));
    std::printf("messages present:  %d\n", presentes);
    std::printf("duplicated:        %d messages (%d extra items)%s%s\n", duplicados, copiasExtras,
                exemplosDup.isEmpty() ? "" : ": ", qPrintable(exemplosDup.join(QStringLiteral(", "))));
    std::printf("missing:           %d%s%s\n", faltando, exemplosFalta.isEmpty() ? "" : ": ",
                qPrintable(exemplosFalta.join(QStringLiteral(", "))));
    std::printf("time:              %.1f s\n", segundos);
    if (!tmp.autoRemove())
        std::printf("folder kept:       %s\n", qPrintable(tmp.path()));
    const bool ok = acabou && faltando == 0 && duplicados == 0 && estranhos == 0;
    std::printf("result:            %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 2;
}
