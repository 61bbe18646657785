// The client's self-update against the real server holding a newer signed build: the checks that
// refuse (and leave the program as it was), the replacement and the restart of the new build, and
// the program file after a SIGKILL at any moment of the replacement.
#include "client/cliente_teste.h"

#include "client/logic/untAtualizaPeloServidor.h"
#include "client/logic/untConexaoInicial.h"
#include "platform/crypto/Signature.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <iostream>
#include <optional>

#include <csignal>
#include <sys/stat.h>
#include <zip.h>

namespace {

// These texts are compared as a whole list of shown messages, so one changed character, a missing
// message or a second one fails the tests. MsgNaoAchou belongs to a server without a build; the
// refusals of a build that was found use MsgNaoBuscou.
const QString MsgNaoAchou = QStringLiteral("O Servidor não achou uma versão mais recente !!");
const QString MsgNaoBuscou = QStringLiteral("Não foi possível buscar uma versão mais recente !!");
const QString MsgAchou =
    QStringLiteral("Uma versão mais recente foi encontrada!! O Vexor Desk será reiniciado para "
                   "efetuar a atualização. Esta operação poderá demorar alguns minutos..");

// Builds a zip with the given names and contents, in order, and returns its bytes. The archive
// lives in a temporary folder that goes away on return, so it is read back before that. Names are
// taken as they come, which lets a test make entries such as "../VDesk_Cliente.exe".
QByteArray Zip(const QList<QPair<QByteArray, QByteArray>>& entradas) {
    QTemporaryDir d;
    const QByteArray caminho = QFile::encodeName(d.filePath(QStringLiteral("z.zip")));
    int erro = 0;
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    for (const auto& [nome, dados] : entradas) {
        // The last argument, 0, leaves the bytes with the caller: libzip reads them only in
        // zip_close. They must live until then, and do, because nome and dados refer into the
        // caller's list.
        zip_source_t* s = zip_source_buffer(z, dados.constData(), zip_uint64_t(dados.size()), 0);
        zip_file_add(z, nome.constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    return LeArquivo(d.filePath(QStringLiteral("z.zip")));
}

} // namespace

// A program folder with an old program, its version and the public key, facing a real server. A
// test puts a build on the server with Publica, runs Atualiza, and then looks at the messages, the
// way it ended and the files left in the folder.
class Atualizacao : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        // A new pair for each test: the public half is written beside the program and the secret
        // half signs what Publica puts on the server.
        chaves = crypto::generateSigningKeyPair();
        pastaPrograma = raiz.filePath(QStringLiteral("programa"));
        QDir().mkpath(pastaPrograma);
        opcoes.Programa = pastaPrograma + QStringLiteral("/VDesk_Cliente");
        opcoes.VersaoAtual = QStringLiteral("1.0.0.5");
        opcoes.ChavePublica = pastaPrograma + QStringLiteral("/VDesk_Cliente.pub");
        GravaArquivo(opcoes.Programa, velho);
        // The file was written as plain data, so the execute permission is given here; the
        // replaced program is expected to be executable too.
        QFile::setPermissions(opcoes.Programa, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther);
        GravaArquivo(opcoes.ChavePublica, chaves.publicKey.toBase64() + "\n");
        IniciaServidor();
        ConfirmaTudo();
    }
    void TearDown() override {
        // One test takes the write permission from this folder. It comes back before the base
        // class cleans up, because an ordinary user cannot remove files from a folder without it.
        QFile::setPermissions(pastaPrograma,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ClienteTeste::TearDown();
    }

    // The build on the server: the program and its signature (version and key as given).
    void Publica(const QByteArray& programa, const QString& versao, const QByteArray& chaveSecreta = {},
                 const QByteArray& assinado = {}) {
        GravaArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe"), programa);
        // The signed text joins the version and the program's bytes, so neither can change without
        // breaking the signature. When assinado is given, the signature covers those bytes while
        // programa is still what gets published. The test is isNull, not isEmpty, so an empty but
        // non-null array would be signed as it is.
        const QByteArray sinal =
            crypto::signDetached(TextoAssinadoAtualizacao(versao, assinado.isNull() ? programa : assinado),
                                 chaveSecreta.isEmpty() ? chaves.secretKey : chaveSecreta);
        // The signature file has two lines, the version in clear and the signature in base64. A
        // test can therefore change the version and leave the signature alone.
        GravaArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"),
                     "Versao=" + versao.toUtf8() + "\nAssinatura=" + sinal.toBase64() + "\n");
    }

    // Runs the update in this process; the messages shown and how the process would have ended.
    struct Fim {
        QStringList mensagens;
        // Set when the update ended by throwing TerminateRequested; it stays false if the call
        // simply returned.
        bool terminou = false;
        // The restart flag carried by that exception: true for a replaced program, false for a
        // refusal.
        bool reinicia = false;
    };
    // The program checks the version when it connects, before anyone logs on, on a machine whose
    // settings hold no service password.
    Fim Atualiza() {
        auto a = NovoAgente(QStringLiteral("PC1"), QString());
        // The bridge is shared by all the runs of a test, so the texts of earlier runs go first
        // and f.mensagens holds this run's alone.
        ponte->textos.clear();
        // Terminations pile up from run to run, so only the difference from this count tells what
        // this run did.
        const std::size_t antes = ponte->terminations().size();
        Fim f;
        try {
            AtualizaPeloServidor(*a->dm, opcoes);
        } catch (const ui::TerminateRequested& t) {
            f.terminou = true;
            f.reinicia = t.restart;
        }
        // An exception must match exactly one recorded termination, and a plain return must match
        // none.
        EXPECT_EQ(ponte->terminations().size(), antes + (f.terminou ? 1 : 0));
        f.mensagens = ponte->textos;
        return f;
    }
    // New files of the replacement that were left behind. Their names begin with a dot, so without
    // QDir::Hidden the list would come out empty and the checks on it would prove nothing.
    QStringList Sobras() const {
        return QDir(pastaPrograma)
            .entryList({QStringLiteral(".VDesk_Cliente.novo-*")}, QDir::Files | QDir::Hidden);
    }

    crypto::SigningKeyPair chaves;
    QString pastaPrograma;
    TOpcoesAtualizacao opcoes;
    // The two programs differ in text and in size, 4015 bytes against 300014, so a mixed or cut
    // file equals neither of them.
    const QByteArray velho = QByteArray("programa velho ") + QByteArray(4000, 'v');
    const QByteArray novo = QByteArray("programa novo ") + QByteArray(300000, 'n');
};

TEST_F(Atualizacao, ANewerSignedBuildReplacesTheProgramAndRestartsIt) {
    // ComprimeUpg is tried both ways. The old program is written again in each round, since the
    // round before has replaced it.
    for (const char* comprime : {"0", "1"}) {
        SCOPED_TRACE(comprime);
        GravaTslCliente(QStringLiteral("ComprimeUpg=%1\n").arg(QLatin1String(comprime)));
        GravaArquivo(opcoes.Programa, velho);
        Publica(novo, QStringLiteral("1.0.0.12"));
        const Fim f = Atualiza();
        EXPECT_EQ(f.mensagens, QStringList{MsgAchou});
        EXPECT_TRUE(f.terminou);
        EXPECT_TRUE(f.reinicia);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 300014 bytes.
        EXPECT_TRUE(LeArquivo(opcoes.Programa) == novo);
        EXPECT_TRUE(QFileInfo(opcoes.Programa).isExecutable());
        EXPECT_EQ(Sobras(), QStringList());
    }
}

TEST_F(Atualizacao, EveryRefusalEndsWithItsMessageAndLeavesTheProgramAsItWas) {
    // A valid pair whose public half is not the one beside the program: the signature is well
    // made, but by the wrong key.
    const auto outraChave = crypto::generateSigningKeyPair();
    // One way to be refused. prepara runs just before the update and changes the server's files,
    // the key file or opcoes; it runs once in each ComprimeUpg round, so it must not count on what
    // an earlier case left.
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        QString mensagem;
    };
    const Caso casos[] = {
        {"no build on the server",
         [&] {
             // In the second round the build of the last case is still on the server, so both
             // files have to go.
             QFile::remove(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe"));
             QFile::remove(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"));
         },
         MsgNaoAchou},
        {"no signature",
         [&] {
             Publica(novo, QStringLiteral("1.0.0.12"));
             QFile::remove(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"));
         },
         MsgNaoBuscou},
        {"signature of other bytes", [&] { Publica(novo, QStringLiteral("1.0.0.12"), {}, novo + "x"); },
         MsgNaoBuscou},
        {"another key", [&] { Publica(novo, QStringLiteral("1.0.0.12"), outraChave.secretKey); },
         MsgNaoBuscou},
        {"the same version", [&] { Publica(novo, QStringLiteral("1.0.0.5")); }, MsgNaoBuscou},
        {"an older version", [&] { Publica(novo, QStringLiteral("1.0.0.4")); }, MsgNaoBuscou},
        {"a version that is not a number", [&] { Publica(novo, QStringLiteral("1.0.0.x")); }, MsgNaoBuscou},
        {"a signed version changed on the way",
         [&] {
             Publica(novo, QStringLiteral("1.0.0.6"));
             QByteArray sig = LeArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"));
             GravaArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"),
                          sig.replace("Versao=1.0.0.6", "Versao=1.0.0.99"));
         },
         MsgNaoBuscou},
        {"no public key beside the program",
         [&] {
             Publica(novo, QStringLiteral("1.0.0.12"));
             // The loop writes the key again before each case, so the removal lasts for this case
             // alone.
             QFile::remove(opcoes.ChavePublica);
         },
         MsgNaoBuscou},
        {"larger than the cap",
         [&] {
             Publica(novo, QStringLiteral("1.0.0.12"));
             // novo has 300014 bytes, so the cap becomes 300013, one byte too small.
             opcoes.TamanhoMaximo = novo.size() - 1;
         },
         MsgNaoBuscou},
    };
    for (const char* comprime : {"0", "1"}) {
        GravaTslCliente(QStringLiteral("ComprimeUpg=%1\n").arg(QLatin1String(comprime)));
        for (const Caso& c : casos) {
            SCOPED_TRACE(testing::Message() << c.nome << ", ComprimeUpg " << comprime);
            // A case may change opcoes, as the one with the cap does. The copy is put back right
            // after the update, before the checks, which use opcoes.Programa.
            const TOpcoesAtualizacao guardadas = opcoes;
            GravaArquivo(opcoes.ChavePublica, chaves.publicKey.toBase64() + "\n");
            c.prepara();
            const Fim f = Atualiza();
            opcoes = guardadas;
            EXPECT_EQ(f.mensagens, QStringList{c.mensagem});
            EXPECT_TRUE(f.terminou);
            EXPECT_FALSE(f.reinicia);
            // The old program is not written again between cases: each one has to leave it whole
            // for the next.
            EXPECT_TRUE(LeArquivo(opcoes.Programa) == velho);
            EXPECT_EQ(Sobras(), QStringList());
        }
    }
}

TEST_F(Atualizacao, AnAgentWhoCannotWriteTheProgramFolderGetsTheMessageAndACleanEnd) {
    Publica(novo, QStringLiteral("1.0.0.12"));
    if (::geteuid() == 0) {
        // Root writes everywhere a mode allows nothing: a folder where no file can be made.
        opcoes.Programa = QStringLiteral("/proc/self/VDesk_Cliente");
    } else {
        // Read and execute still let the folder be entered and the program read; what fails is
        // creating, renaming or removing a file in it.
        QFile::setPermissions(pastaPrograma, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const Fim f = Atualiza();
    EXPECT_EQ(f.mensagens, QStringList{MsgNaoBuscou});
    EXPECT_TRUE(f.terminou);
    EXPECT_FALSE(f.reinicia);
    // The path is spelled out because opcoes.Programa points elsewhere when the test runs as root.
    EXPECT_TRUE(LeArquivo(pastaPrograma + QStringLiteral("/VDesk_Cliente")) == velho);
}

TEST_F(Atualizacao, TheStartUpCheckRunsOffTheMainThreadAndItsQuestionStillReachesThePerson) {
    // The server reports another build: the question is asked, from the connection's own thread,
    // while this thread's event loop keeps turning.
    GravaTslCliente(QStringLiteral("ForcaUpg=1\n"));
    auto a = std::make_unique<Agente>();
    DefineModuloDados(a->dm.get());
    QThread* perguntou = nullptr;
    // This runs in the thread that asks, and records which one it was. The variable is read only
    // after the wait below has seen the end of the connection.
    ponte->responde = [&](const QString&) {
        perguntou = QThread::currentThread();
        return IDYES;
    };
    int atualizacoes = 0;
    // The replacement is swapped for a counter, so the test sees that "Sim" leads to it without
    // touching a program file. Returning true lets the connection go on to a good end.
    a->dm->AtualizaPeloServidor = [&] {
        ++atualizacoes;
        return true;
    };
    TConexaoInicial conexao(*a->dm);
    // Empty until the signal comes, which tells "not finished yet" from "finished without
    // connecting".
    std::optional<bool> fim;
    QObject::connect(&conexao, &TConexaoInicial::Terminada, [&](bool conectou) { fim = conectou; });
    conexao.Inicia();
    // Inicia has to return while the work goes on; if it connected inside the call, it would
    // already have finished here.
    EXPECT_FALSE(conexao.Terminou());
    // The wait has to succeed before *fim is read, so a timeout stops the test here.
    ASSERT_TRUE(Espera([&] { return fim.has_value(); }, 30000));
    EXPECT_TRUE(*fim);
    EXPECT_TRUE(conexao.Conectou());
    ASSERT_NE(perguntou, nullptr);
    EXPECT_NE(perguntou, QThread::currentThread());
    // One question in all: the version is not asked about twice.
    ASSERT_EQ(ponte->textos.size(), 1);
    EXPECT_TRUE(ponte->textos[0].startsWith(QStringLiteral("A versão do Servidor não é compatível")));
    EXPECT_EQ(atualizacoes, 1);
    // The connection made there serves this thread afterwards: the agent logs on over it.
    Entra(*a, QStringLiteral("ADMIN"), senhaAdmin);
    EXPECT_TRUE(a->dm->Dados().count(TSQLUsuarios::Def(), QStringLiteral("ID>?"), {0}).has_value());

    // "Não" without the developer's mark ends the program, from that thread too: no crash, no result.
    ponte->responde = [](const QString&) { return IDNO; };
    auto b = std::make_unique<Agente>();
    DefineModuloDados(b->dm.get());
    TConexaoInicial outra(*b->dm);
    // The result of the first connection would end the next wait at once, so it is cleared.
    fim.reset();
    QObject::connect(&outra, &TConexaoInicial::Terminada, [&](bool conectou) { fim = conectou; });
    const std::size_t antes = ponte->terminations().size();
    outra.Inicia();
    ASSERT_TRUE(Espera([&] { return fim.has_value(); }, 30000));
    EXPECT_FALSE(*fim);
    // The "Não" shows in two places: the connection reports false, and one more termination is
    // recorded.
    EXPECT_EQ(ponte->terminations().size(), antes + 1);
}

// ProgramaDoZip gives the program's bytes or, when it refuses, no value and a reason. The cap is
// inclusive: 5000 bytes pass with a cap of 5000 and fail with 4999.
TEST(AtualizacaoZip, OnlyTheExpectedSingleEntryWithinTheCapIsTaken) {
    const QByteArray programa(5000, 'p');
    struct Caso {
        const char* nome;
        QByteArray zip;
        qint64 maximo;
        bool aceito;
    };
    // An extra entry spoils the archive even when the expected one is there, and the name has to
    // match exactly, with no folder before it.
    const Caso casos[] = {
        {"the program alone", Zip({{"VDesk_Cliente.exe", programa}}), 5000, true},
        {"an extra entry", Zip({{"VDesk_Cliente.exe", programa}, {"leia.txt", "x"}}), 5000, false},
        {"a parent reference", Zip({{"../VDesk_Cliente.exe", programa}}), 5000, false},
        {"a folder in the name", Zip({{"sub/VDesk_Cliente.exe", programa}}), 5000, false},
        {"another name", Zip({{"outro.exe", programa}}), 5000, false},
        {"over the cap", Zip({{"VDesk_Cliente.exe", programa}}), 4999, false},
        {"not a zip", QByteArray("PK\x03\x04 quebrado"), 5000, false},
    };
    QTemporaryDir d;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The same file is written over for each case, so the archive read is the one of the
        // current case.
        const QString arquivo = d.filePath(QStringLiteral("a.zip"));
        GravaArquivo(arquivo, c.zip);
        QString motivo;
        const auto r = ProgramaDoZip(arquivo, c.maximo, &motivo);
        EXPECT_EQ(r.has_value(), c.aceito) << motivo.toStdString();
        if (r)
            EXPECT_TRUE(*r == programa);
        else
            EXPECT_FALSE(motivo.isEmpty());
    }
}

// The result is 1, 0 or -1 for a newer, equal or older first version, and no value when a text is
// not a version.
TEST(AtualizacaoVersoes, ComparedNumberByNumber) {
    EXPECT_EQ(ComparaVersoes(QStringLiteral("1.0.0.10"), QStringLiteral("1.0.0.9")), 1);
    EXPECT_EQ(ComparaVersoes(QStringLiteral("1.0.0.9"), QStringLiteral("1.0.0.10")), -1);
    EXPECT_EQ(ComparaVersoes(QStringLiteral("1.0"), QStringLiteral("1.0.0.0")), 0);
    EXPECT_EQ(ComparaVersoes(QStringLiteral("2.0"), QStringLiteral("1.9.9.9")), 1);
    // A part that is not a number gives no value at all, not a lower version, so a caller has to
    // handle it apart from "older".
    EXPECT_EQ(ComparaVersoes(QStringLiteral("1.0.0.x"), QStringLiteral("1.0")), std::nullopt);
    EXPECT_EQ(ComparaVersoes(QString(), QStringLiteral("1.0")), std::nullopt);
}

// The probe program, an old and a newer build, as a real program folder: the start-up's version
// check, "Sim" to the update question, the replacement and the restart of the new build.
class AtualizacaoProcesso : public Atualizacao {
protected:
    void SetUp() override {
        Atualizacao::SetUp();
        sonda = pastaPrograma + QStringLiteral("/cliente_sonda");
        // Both builds are kept in memory, so each round can put back a fresh old one and compare
        // the file byte for byte.
        antiga = LeArquivo(QStringLiteral(VD_BINARY_DIR "/tests/cliente_sonda"));
        nova = LeArquivo(QStringLiteral(VD_BINARY_DIR "/tests/cliente_sonda_nova"));
        ASSERT_FALSE(antiga.isEmpty());
        ASSERT_FALSE(nova.isEmpty());
        // The release signed with the documented script and a key pair it made.
        const QString privada = raiz.filePath(QStringLiteral("chave-privada.pem"));
        // The order matters: this call makes the key pair, and the next one signs with its private
        // key. The public key takes the place of the one the base class wrote. A failure in either
        // stops SetUp, and the test body does not run.
        ASSERT_EQ(Roda(QStringLiteral(VD_FIXTURES_DIR "/../../scripts/assina-versao.sh"),
                       {QStringLiteral("--gera-chaves"), privada, opcoes.ChavePublica}),
                  0);
        ASSERT_EQ(Roda(QStringLiteral(VD_FIXTURES_DIR "/../../scripts/assina-versao.sh"),
                       {privada, QStringLiteral(VD_BINARY_DIR "/tests/cliente_sonda_nova"),
                        QStringLiteral("1.0.0.900000"), s->pastaPrograma}),
                  0);
        GravaArquivo(pastaPrograma + QStringLiteral("/tsl.cfg"), "ForcaUpg=1\nComprimeUpg=1\n");
        marca = raiz.filePath(QStringLiteral("marca.txt"));
    }

    // Runs a program to its end, with its output shown in the test's own. Returns its exit code,
    // or -1 when it did not start, crashed or took more than 60 seconds.
    static int Roda(const QString& programa, const QStringList& argumentos) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(programa, argumentos);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        return p.exitCode();
    }

    // The old file is removed, not written over: on Linux a program file cannot be opened for
    // writing while it is running. The mark goes too, so a mark found later comes from this round.
    void PoeSondaAntiga() {
        QFile::remove(sonda);
        GravaArquivo(sonda, antiga);
        QFile::setPermissions(sonda,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(marca);
    }

    // Starts the old build with its data folder and mark file inside the test's folders. Both
    // outputs are merged, so readAll gives everything it printed. The start is checked with EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<QProcess> IniciaSonda() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), pastaCliente + QStringLiteral("/dados"));
        env.insert(QStringLiteral("VD_SONDA_MARCA"), marca);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(sonda, {QStringLiteral("atualiza")});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString sonda, marca;
    QByteArray antiga, nova;
};

TEST_F(AtualizacaoProcesso, TheOldBuildReplacesItselfAndTheNewBuildStarts) {
    for (const char* comprime : {"0", "1"}) {
        SCOPED_TRACE(comprime);
        GravaArquivo(pastaPrograma + QStringLiteral("/tsl.cfg"),
                     QStringLiteral("ForcaUpg=1\nComprimeUpg=%1\n").arg(QLatin1String(comprime)).toUtf8());
        PoeSondaAntiga();
        auto p = IniciaSonda();
        // This waits for the old process only. The new build is another process, so its start is
        // awaited further down through the mark file.
        ASSERT_TRUE(p->waitForFinished(60000));
        const QString saida = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitCode(), 1) << saida.toStdString();
        EXPECT_TRUE(
            saida.contains(QStringLiteral("Erro|A versão do Servidor não é compatível com a versão do "
                                          "Cliente !! Deseja verificar se existe uma versão mais recente "
                                          "disponível? ")))
            << saida.toStdString();
        EXPECT_TRUE(saida.contains(QStringLiteral("Aviso|") + MsgAchou)) << saida.toStdString();
        EXPECT_FALSE(saida.contains(QStringLiteral("SEGUIU")));
        // The new build started from the same path, with no arguments.
        ASSERT_TRUE(Espera([&] { return LeArquivo(marca).contains('\n'); }, 30000));
        // The wait above is for the line break, so a half-written mark is not compared. The line
        // holds the new version and the program's path, with nothing after it.
        EXPECT_EQ(LeArquivo(marca), "1.0.0.900000 " + sonda.toUtf8() + "\n");
        EXPECT_TRUE(LeArquivo(sonda) == nova);
    }
}

TEST_F(AtualizacaoProcesso, ASigkillAtAnyMomentLeavesOneCompleteProgramOldOrNew) {
    // The replacement starts when the new file appears beside the program and lasts until the
    // process ends. One whole run measures it; 20 runs are then killed at random moments of it.
    GravaArquivo(pastaPrograma + QStringLiteral("/tsl.cfg"), "ForcaUpg=1\nComprimeUpg=0\n");
    // The new file is named after the program it replaces, so the filter differs from the one in
    // Sobras.
    const QStringList filtro{QStringLiteral(".cliente_sonda.novo-*")};
    auto inicioDaTroca = [&](QProcess& p) {
        // Polls until the new file shows up; false when the process ended first.
        for (int i = 0; i < 600000; ++i) {
            if (!QDir(pastaPrograma).entryList(filtro, QDir::Files | QDir::Hidden).isEmpty())
                return true;
            // No event loop turns here, so state() alone might go on saying the process runs;
            // waitForFinished(0) lets QProcess notice the end without waiting.
            if (p.state() == QProcess::NotRunning || p.waitForFinished(0))
                return false;
            // 600000 rounds of 100 microseconds give at least 60 seconds before giving up. The
            // short sleep keeps the start of the replacement from being seen late.
            QThread::usleep(100);
        }
        return false;
    };
    PoeSondaAntiga();
    qint64 duracao = 0;
    {
        auto p = IniciaSonda();
        ASSERT_TRUE(inicioDaTroca(*p));
        QElapsedTimer relogio;
        relogio.start();
        ASSERT_TRUE(p->waitForFinished(60000));
        // At least 1 ms, so that a very quick replacement still gives a range to choose moments
        // from.
        duracao = std::max<qint64>(relogio.elapsed(), 1);
    }
    ASSERT_TRUE(LeArquivo(sonda) == nova);
    // The restarted build runs from this same path; it has to be gone before the old program is
    // put back.
    Espera([&] { return ProcessosDoPrograma(sonda).isEmpty(); }, 10000);

    // One seed drives all the moments. It goes into the trace, so a failure tells which sequence
    // and delay caused it.
    const quint32 semente = QRandomGenerator::global()->generate();
    QRandomGenerator gerador(semente);
    int velhos = 0, novos = 0;
    for (int i = 0; i < 20; ++i) {
        // Microseconds: half of the moments over the whole replacement, half over its end, where
        // the file changes hands.
        const int total = int(duracao) * 1000;
        // With 50 ms, total is 50000: even rounds wait 0 to 50000 us, odd rounds 40000 to 52500, a
        // little past the measured end. The measured run is limited to 60 seconds, which keeps
        // total * 8 within an int.
        const int espera =
            i % 2 == 0 ? gerador.bounded(total + 1) : total * 8 / 10 + gerador.bounded(total / 4 + 1);
        SCOPED_TRACE(testing::Message() << "seed " << semente << ", kill " << espera
                                        << " us into a replacement of " << duracao << " ms");
        PoeSondaAntiga();
        auto p = IniciaSonda();
        // False means the process ended before the new file was seen; there is nothing to kill,
        // but the program is still checked.
        if (inicioDaTroca(*p)) {
            QThread::usleep(espera);
            ::kill(pid_t(p->processId()), SIGKILL);
        }
        p->waitForFinished(10000);
        const QByteArray agora = LeArquivo(sonda);
        // The counts below may fall either way, but a file equal to neither build is a failure in
        // any round.
        EXPECT_TRUE(agora == antiga || agora == nova) << "the program has " << agora.size() << " bytes";
        EXPECT_TRUE(QFileInfo(sonda).isExecutable());
        (agora == nova ? novos : velhos)++;
        // A restart already on its way ends before the next round.
        Espera([&] { return ProcessosDoPrograma(sonda).isEmpty(); }, 10000);
    }
    // The split depends on the random moments, so it is printed and not checked.
    std::cout << "replacement of " << duracao << " ms: old program kept " << velhos
              << " times, new program in place " << novos << " times\n";
    // The interrupted attempts' leftovers go at the next attempt, which still succeeds.
    PoeSondaAntiga();
    auto p = IniciaSonda();
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_TRUE(LeArquivo(sonda) == nova);
    EXPECT_TRUE(QDir(pastaPrograma).entryList(filtro, QDir::Files | QDir::Hidden).isEmpty());
}
