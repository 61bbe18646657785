// The client's calls to the maker's library: the real libtarvo.so of this build against the web
// service stand-in over verified HTTPS. Each call runs on a worker thread; the news window the
// library opens shows on the GUI thread while the worker waits.
#include "peers/TarvexPeer.h"

#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untSobreLogica.h"
#include "client/untPrincipal_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/bridge.h"
#include "platform/ui/scripted_bridge.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

// Builds the zip in a temporary folder and reads the bytes back. libzip writes the archive at
// zip_close, which is also when it reads the source buffer; the last argument 0 leaves that buffer
// with the caller, so dados has to stay alive until then. The folder and the file go away with d
// on return.
QByteArray FazZip(const QString& nome, const QByteArray& dados) {
    QTemporaryDir d;
    const QByteArray caminho = QFile::encodeName(d.filePath(QStringLiteral("z.zip")));
    int erro = 0;
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    zip_source_t* s = zip_source_buffer(z, dados.constData(), zip_uint64_t(dados.size()), 0);
    zip_file_add(z, nome.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    zip_close(z);
    QFile f(d.filePath(QStringLiteral("z.zip")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected content also proves that the file exists.
QByteArray LeTudo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class IntegracaoBNM : public ::testing::Test {
protected:
    // The order matters: the folder holds the certificates and the message list, and the service
    // is started with both. A failed assertion returns at once, so if the certificates cannot be
    // made servico_ stays null and SetUp reports it.
    static void SetUpTestSuite() {
        base_ = new QTemporaryDir;
        pki_ = new peers::TestPki;
        QString erro;
        ASSERT_TRUE(pki_->make(base_->filePath(QStringLiteral("pki")), &erro)) << erro.toStdString();
        mensagens_ = base_->filePath(QStringLiteral("mensagens.json"));
        peers::writeFile(mensagens_, "[]");
        servico_ = new peers::TarvexPeer;
        ASSERT_TRUE(servico_->start(*pki_, mensagens_, QStringLiteral("Conectado"), &erro))
            << erro.toStdString();
    }
    // The service goes first, because the certificates and the message file it was started with
    // lie in the folder that is removed last.
    static void TearDownTestSuite() {
        delete servico_;
        delete pki_;
        delete base_;
    }

    void SetUp() override {
        ASSERT_NE(servico_, nullptr);
        // The counter gives dados1, dados2 and so on, so a test starts without the log or the last
        // stored ID of the one before.
        static int n = 0;
        dados_ = base_->filePath(QStringLiteral("dados%1").arg(++n));
        // The data home and the program name are set before PastaBNM() is asked for the folder;
        // the configuration has to be written where the calls of this test will look for it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dados_));
        DefineNomePrograma(QStringLiteral("VDesk_Cliente"));
        pasta_ = PastaBNM();
        peers::writeFile(pasta_ + QStringLiteral("tarvo.cfg"), Configuracao());
        // The message file belongs to the whole suite, so what the previous test offered is
        // cleared here.
        peers::writeFile(mensagens_, "[]");
        DefineCaminhoBibliotecaTarvo(QStringLiteral(VD_TARVO_SO));
        ponte_ = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte_);
    }
    // Calls still running could use the bridge or the library path, so they are waited for before
    // either is taken away. The extra qWait gives the event loop one more turn for posted events
    // and deferred deletions.
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([] { return IntegracoesEmAndamento() == 0; }, 30000));
        QTest::qWait(1);
        ui::setBridge(nullptr);
        DefineCaminhoBibliotecaTarvo(QString());
    }

    static QByteArray Configuracao() {
        return QStringLiteral("EnderecoProducao=%1\r\nEnderecoHomologacao=%1tarvex/\r\nCertificadosCA=%2\r\n")
            .arg(servico_->baseUrl(), pki_->caCert)
            .toUtf8();
    }

    // Replaces the whole list. The service was given this path when it started, so a test changes
    // what is offered without restarting it.
    static void Mensagens(const QJsonArray& lista) {
        peers::writeFile(mensagens_, QJsonDocument(lista).toJson());
    }
    // The far expiry date keeps the message valid whenever the test runs. The zip travels as
    // base64 because JSON text cannot hold raw bytes.
    static QJsonObject Mensagem(int id, const char* tipo, const QByteArray& zip) {
        return QJsonObject{{QStringLiteral("ID"), id},
                           {QStringLiteral("TipoAviso"), QLatin1String(tipo)},
                           {QStringLiteral("Hint"), QStringLiteral("Aviso %1").arg(id)},
                           {QStringLiteral("Validade"), QStringLiteral("2099-12-31T00:00:00")},
                           {QStringLiteral("Prioridade"), QStringLiteral("1")},
                           {QStringLiteral("Intervalo"), 15},
                           {QStringLiteral("Arquivo"), QString::fromLatin1(zip.toBase64())}};
    }
    // Banner(21) carries banner21.png with the text "imagem 21" and the hint "Aviso 21". The
    // content is not a real picture; it lets a test tell which banner's file came back.
    static QJsonObject Banner(int id) {
        return Mensagem(id, "taBanner",
                        FazZip(QStringLiteral("banner%1.png").arg(id), "imagem " + QByteArray::number(id)));
    }

    // The calls of one operation the stand-in received since the mark, with their parameters.
    static QList<QJsonObject> Recebidas(const QString& operacao, int desde) {
        QList<QJsonObject> r;
        // One copy of the record is taken and read from the mark on: with a mark of 5 and 7 calls
        // recorded, entries 5 and 6 are looked at. The order of arrival is kept.
        const QJsonArray todas = servico_->received();
        for (int i = desde; i < todas.size(); ++i)
            if (todas.at(i).toObject().value(QStringLiteral("operation")).toString() == operacao)
                r << todas.at(i).toObject().value(QStringLiteral("params")).toObject();
        return r;
    }
    // The number of calls so far is also the index of the next one. Take the mark before starting
    // the calls to be counted.
    static int Marca() { return servico_->received().size(); }

    // Waits with the event loop running, which a call that opens a window on this thread needs.
    // The object may be deleted during the wait; the QPointer then turns null, and that counts as
    // finished. After a true result the raw pointer can therefore be dangling, unless the caller
    // owns the object.
    static bool Termina(TIntegracaoBNM* t) {
        QPointer<TIntegracaoBNM> p(t);
        return QTest::qWaitFor([&] { return !p || !p->Processando(); }, 30000);
    }
    // For calls whose pointer was not kept: it waits on the global count, so it also covers calls
    // that overlap.
    static bool TodasTerminam() {
        return QTest::qWaitFor([] { return IntegracoesEmAndamento() == 0; }, 30000);
    }

    // Skipping empty parts drops the piece after the final line break, and a log that does not
    // exist gives an empty list. Comparing with QStringList() thus means that nothing was logged.
    QStringList Log() const {
        return QString::fromUtf8(LeTudo(pasta_ + QStringLiteral("integracao.log")))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QStringList Sobras() const {
        return QDir(pasta_).entryList({QStringLiteral("arquivo*.tsl")}, QDir::Files);
    }

    static inline QTemporaryDir* base_ = nullptr;
    static inline peers::TestPki* pki_ = nullptr;
    static inline peers::TarvexPeer* servico_ = nullptr;
    static inline QString mensagens_;
    std::shared_ptr<ui::ScriptedBridge> ponte_;
    QString dados_, pasta_;
};

// The eight calls are started without waiting in between, so they overlap. Four requests of each
// kind with the right parameters show that no call read a file written for another.
TEST_F(IntegracaoBNM, TheStartupReportAndTheNewsCheckOverlapAndEachSeesItsOwnCompleteFile) {
    // A banner is stored and never shown: the news check answers its ID without a window.
    Mensagens({Banner(12)});
    const int marca = Marca();
    const int rodadas = 4;
    for (int i = 0; i < rodadas; ++i) {
        ExecutaIntegracaoBNM(TFuncaoBNM::fnLogarConexao);
        ExecutaIntegracaoBNM(TFuncaoBNM::fnPegarMensagem);
    }
    ASSERT_TRUE(TodasTerminam());
    const auto relatorios = Recebidas(QStringLiteral("LogConU"), marca);
    const auto consultas = Recebidas(QStringLiteral("PegaMensagem"), marca);
    ASSERT_EQ(relatorios.size(), rodadas);
    ASSERT_EQ(consultas.size(), rodadas);
    for (const QJsonObject& p : relatorios) {
        EXPECT_EQ(p.value(QStringLiteral("AMaquina")).toString(), PegaNomeComputador());
        EXPECT_EQ(p.value(QStringLiteral("ASoftware")).toString(), QStringLiteral("2"));
    }
    // Each file was written when its call was made: all of them ask for the messages after 0.
    for (const QJsonObject& p : consultas) {
        EXPECT_EQ(p.value(QStringLiteral("ASoftware")).toString(), QStringLiteral("2"));
        EXPECT_EQ(p.value(QStringLiteral("AUltimoRegistro")).toString(), QStringLiteral("0"));
    }
    EXPECT_EQ(LeTudo(pasta_ + QStringLiteral("tvk_ultimobaixado.ini")), QByteArray("12"));
    // The next check carries the stored ID; finding nothing new leaves it as it was.
    const int depois = Marca();
    ExecutaIntegracaoBNM(TFuncaoBNM::fnPegarMensagem);
    ASSERT_TRUE(TodasTerminam());
    const auto seguinte = Recebidas(QStringLiteral("PegaMensagem"), depois);
    ASSERT_EQ(seguinte.size(), 1);
    EXPECT_EQ(seguinte[0].value(QStringLiteral("AUltimoRegistro")).toString(), QStringLiteral("12"));
    EXPECT_EQ(LeTudo(pasta_ + QStringLiteral("tvk_ultimobaixado.ini")), QByteArray("12"));
    EXPECT_EQ(Log(), QStringList());
    // The call files may go a little after the calls stop being counted, so their absence is
    // waited for instead of checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Sobras().isEmpty(); }, 10000))
        << Sobras().join(u' ').toStdString();
}

TEST_F(IntegracaoBNM, TheNewsWindowShowsOnTheGuiThreadWhileTheCallWaitsOffIt) {
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Novidade para o cliente\\par}";
    Mensagens({Mensagem(5, "taMensagem", FazZip(QStringLiteral("texto.rtf"), rtf))});
    QString mostrado;
    bool naInterface = false;
    QTimer mao;
    // Plays the person at the screen: every 20 ms it looks for the news window, reads its text and
    // closes it. Without the click the worker would go on waiting and TodasTerminam would time
    // out.
    QObject::connect(&mao, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("frmBNM"))
            return;
        naInterface = QThread::currentThread() == w->thread();
        mostrado = w->findChild<QTextBrowser*>(QStringLiteral("mmo"))->toPlainText();
        w->findChild<QPushButton*>(QStringLiteral("btnFechar"))->click();
    });
    mao.start(20);
    TIntegracaoBNM* t = ExecutaIntegracaoBNM(TFuncaoBNM::fnPegarMensagem);
    // The pointer is read only here, before the event loop runs again; once the call has finished
    // the object may be gone.
    EXPECT_TRUE(t->Processando());
    EXPECT_EQ(t->Funcao(), TFuncaoBNM::fnPegarMensagem);
    EXPECT_LE(t->IniciouEm(), QDateTime::currentDateTime());
    ASSERT_TRUE(TodasTerminam());
    EXPECT_EQ(mostrado, QStringLiteral("Novidade para o cliente"));
    EXPECT_TRUE(naInterface);
    EXPECT_EQ(LeTudo(pasta_ + QStringLiteral("tvk_ultimobaixado.ini")), QByteArray("5"));
}

TEST_F(IntegracaoBNM, TheBannerCallDescribesTheNextBannerForItsCreator) {
    {
        // A banner call stays with its creator, who reads the result from it, hence the
        // unique_ptr.
        std::unique_ptr<TIntegracaoBNM> t(ExecutaIntegracaoBNM(TFuncaoBNM::fnCarregarBanner));
        ASSERT_TRUE(Termina(t.get()));
        // Processando() turning false does not mean that the thread has ended; wait() makes sure
        // of it before the object is read and deleted.
        t->wait();
        EXPECT_EQ(t->GetBanner(), nullptr) << "no banner stored yet";
    }
    Mensagens({Banner(21), Banner(22)});
    for (int i = 0; i < 2; ++i)
        ExecutaIntegracaoBNM(TFuncaoBNM::fnPegarMensagem);
    ASSERT_TRUE(TodasTerminam());
    std::unique_ptr<TIntegracaoBNM> t(ExecutaIntegracaoBNM(TFuncaoBNM::fnCarregarBanner));
    ASSERT_TRUE(Termina(t.get()));
    t->wait();
    const TBannerBNM* b = t->GetBanner();
    ASSERT_NE(b, nullptr);
    // Two banners were offered, 21 and 22; the one with the lower ID is expected.
    EXPECT_EQ(b->ID, 21);
    EXPECT_EQ(b->Hint, QStringLiteral("Aviso 21"));
    EXPECT_EQ(b->Intervalo, 15);
    EXPECT_EQ(LeTudo(b->PathArquivo), QByteArray("imagem 21"));
    EXPECT_EQ(t->GetBanner(), b) << "built once";
    EXPECT_EQ(Log(), QStringList());
}

TEST_F(IntegracaoBNM, ALibraryWithoutTheFunctionsGivesNothingAndLogsTheFunctionNumber) {
    DefineCaminhoBibliotecaTarvo(QStringLiteral(VD_TARVO_SEM_FUNCOES_SO));
    // The answer is queued before the loop because the message comes up in the middle of it, in
    // the case of fnAbrirUltima.
    ponte_->answerMessage(ui::IDOK);
    const struct {
        TFuncaoBNM funcao;
        const char* linha;
    } casos[] = {
        {TFuncaoBNM::fnPegarMensagem, "(0): a biblioteca não tem a função PegaMensagem"},
        {TFuncaoBNM::fnLogarConexao, "(2): a biblioteca não tem a função LogaConexao"},
        {TFuncaoBNM::fnAbrirUltima, "(3): a biblioteca não tem a função AbreUltimaBaixada"},
        {TFuncaoBNM::fnCarregarBanner, "(4): a biblioteca não tem a função PegaBanner"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        TIntegracaoBNM* t = ExecutaIntegracaoBNM(c.funcao);
        ASSERT_TRUE(Termina(t));
        // Only the banner call is still ours after Termina; for the other functions t must not be
        // touched from here on.
        if (c.funcao == TFuncaoBNM::fnCarregarBanner) {
            t->wait();
            EXPECT_EQ(t->GetBanner(), nullptr);
            delete t;
        }
        ASSERT_FALSE(Log().isEmpty());
        // Just the end of the line is compared, as what comes before " > " is not fixed by the
        // test. Each call is waited for before the next starts, so the last line belongs to the
        // current case.
        EXPECT_TRUE(Log().last().endsWith(QString::fromUtf8(" > ") + QString::fromUtf8(c.linha)))
            << Log().last().toStdString();
    }
    EXPECT_EQ(Log().size(), 4);
    // "Abrir a última" with nothing shown says so.
    ASSERT_EQ(ponte_->messages().size(), 1u);
    EXPECT_EQ(ponte_->messages()[0].text, QStringLiteral("Nenhuma mensagem para visualizar!"));
    EXPECT_FALSE(QFile::exists(pasta_ + QStringLiteral("tvk_ultimobaixado.ini")));
}

TEST_F(IntegracaoBNM, TheLibraryIsLoadedOnlyBesideTheProgramNeverFromTheSearchPath) {
    // The probe program in a folder of its own; a working library on LD_LIBRARY_PATH only.
    const QString programa = dados_ + QStringLiteral("-programa");
    const QString busca = programa + QStringLiteral("-busca");
    QDir().mkpath(programa);
    QDir().mkpath(busca);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VD_BINARY_DIR "/tests/cliente_sonda"),
                            programa + QStringLiteral("/cliente_sonda")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VD_TARVO_SO), busca + QStringLiteral("/libtarvo.so")));
    // Runs the probe in a process of its own, because the dynamic loader reads LD_LIBRARY_PATH
    // when a process starts. It shares this test's data folder and so its configuration. A crash
    // gives -1, which cannot be taken for one of the expected exit codes.
    auto roda = [&](QString* saida) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), busca);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dados_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(programa + QStringLiteral("/cliente_sonda"), {QStringLiteral("bnm")});
        EXPECT_TRUE(p.waitForFinished(60000));
        *saida = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const int marca = Marca();
    QString saida;
    EXPECT_EQ(roda(&saida), 1) << saida.toStdString();
    EXPECT_TRUE(saida.contains(
        QStringLiteral("Erro|($EXDLL-116) DLL tarvo.dll não encontrada!\r\n\r\nO software será fechado!")))
        << saida.toStdString();
    EXPECT_EQ(Recebidas(QStringLiteral("LogConU"), marca).size(), 0);

    // Beside the program it is used.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VD_TARVO_SO), programa + QStringLiteral("/libtarvo.so")));
    // The environment is the same as before; the copy beside the program is the one difference
    // between the two runs.
    EXPECT_EQ(roda(&saida), 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("FIM")));
    EXPECT_EQ(Recebidas(QStringLiteral("LogConU"), marca).size(), 1);
}

TEST_F(IntegracaoBNM, TheMainWindowsNewsTimerChecksTheNewsAndRearmsForEightHours) {
    Mensagens({Banner(31)});
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 3;
    sessao.UsuarioAtivo->Administrador = true;
    TRegistroTelas telas;
    TfrmPrincipal_Cliente janela(sessao, telas);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_FALSE(janela.tmrNews.isActive()) << "the program arms it once the window is shown";
    const int marca = Marca();
    // A zero interval makes the timer fire on the next turn of the event loop. It also sets
    // interval() to 0, so finding IntervaloNovidadesMs there afterwards shows that the handler ran
    // and armed the timer again.
    janela.tmrNews.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela.tmrNews.interval() == IntervaloNovidadesMs; }, 10000));
    EXPECT_TRUE(janela.tmrNews.isActive());
    ASSERT_TRUE(TodasTerminam());
    EXPECT_EQ(Recebidas(QStringLiteral("PegaMensagem"), marca).size(), 1);
    EXPECT_EQ(LeTudo(pasta_ + QStringLiteral("tvk_ultimobaixado.ini")), QByteArray("31"));
}

} // namespace
