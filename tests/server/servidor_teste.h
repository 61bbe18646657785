// Um VDesk_Servidor de verdade iniciado pelo teste: o programa fica numa pasta de programa
// temporária (ligado ou copiado do build), com pasta de dados (XDG_DATA_HOME), pasta de execução
// (XDG_RUNTIME_DIR) e pasta temporária próprias, numa porta livre de 127.0.0.1.
#pragma once

#include "model/dbModelo.h"
#include "peers/PeerSupport.h"
#include "platform/orm/Database.h"
#include "platform/rest/Client.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <memory>
#include <unistd.h>

inline const QString kSenhaServicoTeste = QStringLiteral("senha-do-servico");

// Uma porta de 127.0.0.1 livre neste momento, fora da faixa que o sistema usa nas conexões de saída.
inline quint16 PortaLivre() {
    return peers::freePort();
}

inline quint16 PortaUdpLivre() {
    return peers::freePort();
}

// Se o processo pid escuta na porta TCP dada: outro programa pode responder numa porta que esta
// instância não conseguiu abrir.
inline bool EscutaNaPorta(qint64 pid, quint16 porta) {
    QSet<QByteArray> inodes;
    for (const char* tabela : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(tabela));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> linhas = f.readAll().split('\n');
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            // sl local remoto estado ... inode (campo 10); estado 0A: escutando.
            const QList<QByteArray> c = linhas[i].simplified().split(' ');
            if (c.size() < 10 || c[3] != "0A")
                continue;
            if (c[1].mid(c[1].lastIndexOf(':') + 1).toUInt(nullptr, 16) == porta)
                inodes << c[9];
        }
    }
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
    while (it.hasNext()) {
        char alvo[128];
        const ssize_t n = ::readlink(QFile::encodeName(it.next()).constData(), alvo, sizeof alvo - 1);
        if (n <= 0)
            continue;
        const QByteArray ligacao(alvo, n); // "socket:[inode]"
        if (ligacao.startsWith("socket:[") && inodes.contains(ligacao.mid(8, ligacao.size() - 9)))
            return true;
    }
    return false;
}

// Os processos que rodam este arquivo de programa.
inline QList<qint64> ProcessosDoPrograma(const QString& programa) {
    QList<qint64> pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numero = false;
        const qint64 pid = it.fileName().toLongLong(&numero);
        if (numero && QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == programa)
            pids << pid;
    }
    return pids;
}

// Um programa da compilação posto numa pasta como instalado (link; cópia quando não dá).
inline void PoePrograma(const QString& origem, const QString& destino) {
    if (::link(QFile::encodeName(origem).constData(), QFile::encodeName(destino).constData()) != 0) {
        QFile::copy(origem, destino);
        QFile::setPermissions(destino,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

inline QByteArray LeArquivo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void GravaArquivo(const QString& caminho, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
    f.write(conteudo);
}

// Código de estado de um pedido HTTP cru (sem sessão).
inline int StatusHttpCru(quint16 porta, const QByteArray& pedido) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), porta);
    if (!s.waitForConnected(5000))
        return -1;
    s.write(pedido);
    s.waitForBytesWritten(5000);
    QByteArray tudo;
    while (!tudo.contains("\r\n\r\n") && s.waitForReadyRead(5000))
        tudo += s.readAll();
    return tudo.mid(9, 3).toInt();
}

class ServidorTeste {
public:
    // raiz: pasta onde ficam as pastas do servidor (várias instâncias podem dividir uma raiz
    // passando nomes diferentes; a pasta de execução é sempre a da raiz, como numa sessão de
    // usuário).
    ServidorTeste(const QString& raiz, const QString& nome) {
        pastaPrograma = raiz + u'/' + nome + QStringLiteral("/exe");
        xdgDados = raiz + u'/' + nome + QStringLiteral("/dados");
        pastaTemp = raiz + u'/' + nome + QStringLiteral("/tmp");
        pastaExecucao = raiz + QStringLiteral("/run");
        pastaDados = xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Servidor");
        for (const QString& p : {pastaPrograma, xdgDados, pastaTemp, pastaExecucao, pastaDados})
            QDir().mkpath(p);
        QFile::setPermissions(pastaExecucao,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        programa = pastaPrograma + QStringLiteral("/VDesk_Servidor");
        PoePrograma(QStringLiteral(VD_BINARY_DIR "/server/VDesk_Servidor"), programa);
        porta = PortaLivre();
        modelo.reset(CriaModeloDB());
    }

    ~ServidorTeste() { mata(); }

    // O monitor da compilação ao lado do servidor (o servidor o abre); o caminho dele.
    QString poeMonitor() const {
        const QString monitor = pastaPrograma + QStringLiteral("/VDesk_Monitor");
        PoePrograma(QStringLiteral(VD_BINARY_DIR "/monitor/VDesk_Monitor"), monitor);
        return monitor;
    }

    // O monitor aberto pelo próprio teste (não pelo servidor), com o ambiente do servidor; nulo
    // quando não começou.
    std::unique_ptr<QProcess> iniciaMonitor(const QString& monitor) const {
        auto processoMonitor = std::make_unique<QProcess>();
        processoMonitor->setProcessEnvironment(processo->processEnvironment());
        processoMonitor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processoMonitor->setStandardOutputFile(QProcess::nullDevice());
        processoMonitor->start(monitor, {});
        if (!processoMonitor->waitForStarted(10000))
            return nullptr;
        return processoMonitor;
    }

    // cfg_servidor.ini com a porta e o banco desta instância, mais as linhas dadas.
    void gravaIniPadrao(const QString& extras = QStringLiteral("SenhaAdminInicial=Senha Inicial ç\n")) {
        gravaIni(QStringLiteral("[Configuracoes]\nPathDB=%1\nPorta=%2\nSenhaAdmin=%3\n")
                     .arg(arquivoBanco())
                     .arg(porta)
                     .arg(kSenhaServicoTeste) +
                 extras);
    }
    void gravaIni(const QString& texto) {
        GravaArquivo(pastaDados + QStringLiteral("/cfg_servidor.ini"), texto.toUtf8());
    }
    QString arquivoBanco() const { return xdgDados + QStringLiteral("/V2.db3"); }
    QString log() const { return QString::fromUtf8(LeArquivo(pastaDados + QStringLiteral("/Logs/Log.txt"))); }

    void iniciaProcesso() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDados);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), pastaExecucao);
        env.insert(QStringLiteral("TMPDIR"), pastaTemp);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        processo = std::make_unique<QProcess>();
        processo->setProcessEnvironment(env);
        processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processo->setStandardOutputFile(QProcess::nullDevice());
        processo->start(programa, {});
        processo->waitForStarted(10000);
    }

    // Inicia e espera o serviço responder em portaEsperada (0: a desta instância); false quando
    // o processo terminou antes. Só vale a resposta deste processo.
    bool inicia(quint16 portaEsperada = 0) {
        iniciaProcesso();
        const quint16 p = portaEsperada ? portaEsperada : porta;
        rest::Client c(*modelo, QStringLiteral("127.0.0.1"), p);
        c.setTimeouts(1000, 5000);
        for (int i = 0; i < 1500; ++i) {
            if (processo->state() == QProcess::NotRunning)
                return false;
            if (c.timeStamp() && EscutaNaPorta(processo->processId(), p))
                return true;
            processo->waitForFinished(20);
        }
        return false;
    }

    // Espera este processo escutar também na porta dada (o serviço de relatórios abre a sua logo
    // depois de gravar as listas, um pouco depois da principal).
    bool esperaPorta(quint16 p) {
        for (int i = 0; i < 1500; ++i) {
            if (processo->state() == QProcess::NotRunning)
                return false;
            if (EscutaNaPorta(processo->processId(), p))
                return true;
            processo->waitForFinished(20);
        }
        return false;
    }

    bool rodando() const { return processo && processo->state() != QProcess::NotRunning; }

    // Código de saída; -1 quando não terminou a tempo ou morreu por sinal.
    int aguardaFim() {
        if (!processo)
            return -1;
        if (!processo->waitForFinished(60000) || processo->exitStatus() != QProcess::NormalExit)
            return -1;
        return processo->exitCode();
    }

    // Fim imediato (SIGKILL), como a queda do processo.
    void mata() {
        if (rodando()) {
            ::kill(static_cast<pid_t>(processo->processId()), SIGKILL);
            processo->waitForFinished(10000);
        }
    }

    std::unique_ptr<rest::Client> cliente(const QString& senha = kSenhaServicoTeste) const {
        auto c = std::make_unique<rest::Client>(*modelo, QStringLiteral("127.0.0.1"), porta);
        c->setCredentials(QStringLiteral("Admin"), senha);
        return c;
    }

    // O banco aberto pelo teste (com o servidor parado).
    std::unique_ptr<orm::Database> abreBanco() const {
        orm::Database::Options o;
        o.exclusiveLocking = false;
        auto db = std::make_unique<orm::Database>(arquivoBanco(), *modelo, o);
        db->open();
        return db;
    }

    QString pastaPrograma, xdgDados, pastaDados, pastaExecucao, pastaTemp, programa;
    quint16 porta = 0;
    std::unique_ptr<orm::Model> modelo;
    std::unique_ptr<QProcess> processo;
};
