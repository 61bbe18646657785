// libtarvo.so proved from outside: every export is called through dlopen against the service
// stand-in over verified HTTPS and, for the proxy paths, squid with basic authentication. The
// windows the exports open are driven by a scripted hand that finds the modal dialog on screen.
#include "peers/SquidPeer.h"
#include "peers/TarvexPeer.h"

#include "tarvo/untConexaoBD.h"
#include "tarvo/untLeitorRTF.h"
#include "tarvo/untPegaProxyLogica.h"
#include "tarvo/untTarvoComum.h"
#include "tarvo/untZip.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <dlfcn.h>
#include <functional>
#include <zip.h>

namespace {

using FnArquivo = void (*)(const unsigned char*);
using FnPegaMensagem = int (*)(const unsigned char*);
using FnAbreUltima = bool (*)(const unsigned char*);
using FnPegaBanner = void (*)(const unsigned char*, unsigned char*);
using FnVerifica = void (*)(const unsigned char*, bool, unsigned char*);

struct Texto {
    unsigned char b[256] = {};
    explicit Texto(const QString& s = {}) {
        const QByteArray u = s.toUtf8();
        b[0] = static_cast<unsigned char>(u.size());
        memcpy(b + 1, u.constData(), static_cast<size_t>(u.size()));
    }
    QString str() const { return QString::fromUtf8(reinterpret_cast<const char*>(b + 1), b[0]); }
};

QByteArray FazZip(const QList<QPair<QString, QByteArray>>& entradas) {
    QTemporaryDir d;
    const QByteArray caminho = QFile::encodeName(d.filePath(QStringLiteral("z.zip")));
    int erro = 0;
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    std::vector<QByteArray> guardados;
    for (const auto& [nome, dados] : entradas) {
        guardados.push_back(dados);
        zip_source_t* s = zip_source_buffer(z, guardados.back().constData(), guardados.back().size(), 0);
        zip_file_add(z, nome.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    QFile f(d.filePath(QStringLiteral("z.zip")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray Rtf(const char* texto) {
    return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ") + texto + "\\par}";
}

// A scripted hand: every 20 ms it looks for the modal dialog on screen and runs the next action
// queued for it. A dialog with nothing queued is rejected and counted as unexpected.
class MaoScriptada {
public:
    using Acao = std::function<void(QWidget*)>;
    MaoScriptada() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { passo(); });
        timer_.start();
    }
    void espera(const QString& dialogo, Acao acao) { fila_.push_back({dialogo, std::move(acao)}); }
    int inesperados = 0;
    QStringList vistos;
    bool todasUsadas() const { return fila_.empty(); }

private:
    void passo() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == ultimo_)
            return;
        ultimo_ = w;
        vistos << w->objectName();
        if (fila_.empty() || fila_.front().first != w->objectName()) {
            ++inesperados;
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            return;
        }
        auto acao = std::move(fila_.front().second);
        fila_.pop_front();
        QPointer<QWidget> guarda(w);
        acao(w);
        if (!guarda)
            ultimo_ = nullptr;
    }
    QTimer timer_;
    std::deque<std::pair<QString, Acao>> fila_;
    QPointer<QWidget> ultimo_;
};

void Clica(QWidget* dialogo, const char* botao) {
    auto* b = dialogo->findChild<QPushButton*>(QLatin1String(botao));
    ASSERT_NE(b, nullptr) << botao;
    b->click();
}

class Tarvo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base_->filePath(QStringLiteral("config"))));
        qunsetenv("https_proxy");
        qunsetenv("HTTPS_PROXY");
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        pki_ = new peers::TestPki;
        QString erro;
        ASSERT_TRUE(pki_->make(base_->filePath(QStringLiteral("pki")), &erro)) << erro.toStdString();
        mensagens_ = base_->filePath(QStringLiteral("mensagens.json"));
        peers::writeFile(mensagens_, "[]");
        servico_ = new peers::TarvexPeer;
        ASSERT_TRUE(servico_->start(*pki_, mensagens_, QStringLiteral("Conectado"), &erro))
            << erro.toStdString();
        lib_ = dlopen(VD_TARVO_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    static void TearDownTestSuite() {
        delete servico_;
        delete pki_;
        delete base_;
        if (lib_)
            dlclose(lib_);
    }

    void SetUp() override {
        ASSERT_NE(lib_, nullptr);
        static int n = 0;
        pasta_ = base_->filePath(QStringLiteral("bnm%1/").arg(++n));
        QDir().mkpath(pasta_);
        Configura(servico_->baseUrl(), pki_->caCert);
        peers::writeFile(mensagens_, "[]");
    }

    template <class F> F fn(const char* nome) {
        void* f = dlsym(lib_, nome);
        EXPECT_NE(f, nullptr) << nome;
        return reinterpret_cast<F>(f);
    }

    void Configura(const QString& base, const QString& ca) {
        peers::writeFile(
            pasta_ + QStringLiteral("tarvo.cfg"),
            QStringLiteral("EnderecoProducao=%1\r\nEnderecoHomologacao=%1tarvex/\r\nCertificadosCA=%2\r\n")
                .arg(base, ca)
                .toUtf8());
    }

    // The parameter file as the client writes it; extra lines are added at the end.
    QString Parametros(const QString& extra = {}) {
        const QString arquivo = pasta_ + QStringLiteral("arquivo.tsl");
        QString texto =
            QStringLiteral("Software=2\r\nSolucao=Vexor Desk\r\nCNPJ=12345678000199\r\nVersao=10.1\r\n"
                           "Telefone=1130000000\r\nUsaNFe=0\r\nUsaNFC=1\r\nUsaNFS=0\r\nUsaCupom=0\r\n"
                           "Maquina=ESTACAO1\r\nEmpresa=\r\nCidade=\r\nUF=SP\r\nPathBDUsuario=\r\n"
                           "PathBD_BNM=%1\r\nHandleAplicacao=0\r\n")
                .arg(pasta_) +
            extra;
        peers::writeFile(arquivo, texto.toUtf8());
        return arquivo;
    }

    static void Mensagens(const QJsonArray& lista) {
        peers::writeFile(mensagens_, QJsonDocument(lista).toJson());
    }
    static QJsonObject Mensagem(int id, const char* tipo, const QByteArray& zip, const QString& validade = {},
                                const QString& prioridade = QStringLiteral("1")) {
        return QJsonObject{{QStringLiteral("ID"), id},
                           {QStringLiteral("TipoAviso"), QLatin1String(tipo)},
                           {QStringLiteral("Hint"), QStringLiteral("Aviso %1").arg(id)},
                           {QStringLiteral("Validade"),
                            validade.isEmpty() ? QStringLiteral("2099-12-31T00:00:00") : validade},
                           {QStringLiteral("Prioridade"), prioridade},
                           {QStringLiteral("Intervalo"), 15},
                           {QStringLiteral("Arquivo"), QString::fromLatin1(zip.toBase64())}};
    }

    // Calls of one operation the service received since the mark.
    QList<QJsonObject> Recebidas(const QString& operacao, int desde = 0) {
        QList<QJsonObject> r;
        const QJsonArray todas = servico_->received();
        for (int i = desde; i < todas.size(); ++i)
            if (todas.at(i).toObject().value(QStringLiteral("operation")).toString() == operacao)
                r << todas.at(i).toObject();
        return r;
    }
    int Marca() { return servico_->received().size(); }

    QStringList Log() {
        QFile f(pasta_ + QStringLiteral("tarvo.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    int PegaMensagem(const QString& arquivo) { return fn<FnPegaMensagem>("PegaMensagem")(Texto(arquivo).b); }
    QString Verifica(bool teste) {
        Texto resultado;
        fn<FnVerifica>("VerificaConexao")(Texto(pasta_).b, teste, resultado.b);
        return resultado.str();
    }

    static inline QTemporaryDir* base_ = nullptr;
    static inline peers::TestPki* pki_ = nullptr;
    static inline peers::TarvexPeer* servico_ = nullptr;
    static inline QString mensagens_;
    static inline void* lib_ = nullptr;
    QString pasta_;
};

TEST_F(Tarvo, VerificaConexaoAnswersTheServiceTextOverVerifiedHttps) {
    const int marca = Marca();
    EXPECT_EQ(Verifica(false), QStringLiteral("Conectado"));
    EXPECT_EQ(Verifica(true), QStringLiteral("Conectado"));
    const auto chamadas = Recebidas(QStringLiteral("VerificaConexao"), marca);
    ASSERT_EQ(chamadas.size(), 2);
    EXPECT_EQ(chamadas[0].value(QStringLiteral("path")).toString(), QStringLiteral("/tarvex.dll/soap/IMsgs"));
    EXPECT_EQ(chamadas[0].value(QStringLiteral("action")).toString(),
              QStringLiteral("urn:untRegistroIntf-IMsgs#VerificaConexao"));
    // The test mode goes to the local web server's /tarvex/ path.
    EXPECT_EQ(chamadas[1].value(QStringLiteral("path")).toString(),
              QStringLiteral("/tarvex/tarvex.dll/soap/IMsgs"));
}

TEST_F(Tarvo, VerificaConexaoIsNotWhenTheServiceCannotBeTrustedOrReached) {
    // A CA that signed nothing the service shows: the certificate check fails, nothing is sent.
    Configura(servico_->baseUrl(), pki_->otherCaCert);
    const int marca = Marca();
    EXPECT_EQ(Verifica(false), QStringLiteral("NOT"));
    EXPECT_TRUE(Recebidas(QStringLiteral("VerificaConexao"), marca).isEmpty());
    ASSERT_EQ(Log().size(), 1);
    EXPECT_TRUE(Log().first().contains(QStringLiteral(" VerificaConexao() > ")))
        << Log().first().toStdString();

    Configura(QStringLiteral("https://127.0.0.1:%1/").arg(peers::freePorts(1).first()), pki_->caCert);
    EXPECT_EQ(Verifica(false), QStringLiteral("NOT"));
    EXPECT_EQ(Log().size(), 2);
}

TEST_F(Tarvo, PegaMensagemStoresShowsAndStepsThroughMessages) {
    Mensagens({Mensagem(5, "taMensagem", FazZip({{QStringLiteral("texto.rtf"), Rtf("Ol\\'e1, cliente!")}}),
                        {}, QStringLiteral("alta")),
               Mensagem(6, "taBanner", FazZip({{QStringLiteral("b.png"), "png"}})),
               Mensagem(7, "taNews",
                        FazZip({{QStringLiteral("index.html"),
                                 "<html><body><p>Novidades da versao</p><img src=\"http://192.0.2.1/x.png\">"
                                 "</body></html>"}}))});
    MaoScriptada mao;
    QString mostrado;
    mao.espera(QStringLiteral("frmBNM"), [&](QWidget* w) {
        mostrado = w->findChild<QTextBrowser*>(QStringLiteral("mmo"))->toPlainText();
        Clica(w, "btnFechar");
    });
    const int marca = Marca();
    // Without UltimoRegistro the service is asked for the messages after 0.
    const QString arquivo = Parametros();
    EXPECT_EQ(PegaMensagem(arquivo), 5);
    EXPECT_FALSE(QFile::exists(arquivo)) << "the parameter file is deleted";
    EXPECT_EQ(mostrado, QStringLiteral("Olá, cliente!"));
    const auto pedidos = Recebidas(QStringLiteral("PegaMensagem"), marca);
    ASSERT_EQ(pedidos.size(), 1);
    const QJsonObject p = pedidos[0].value(QStringLiteral("params")).toObject();
    EXPECT_EQ(p.value(QStringLiteral("AUltimoRegistro")).toString(), QStringLiteral("0"));
    EXPECT_EQ(p.value(QStringLiteral("ASoftware")).toString(), QStringLiteral("2"));
    EXPECT_EQ(p.value(QStringLiteral("AUsaNFCe")).toString(), QStringLiteral("true"));
    EXPECT_EQ(p.value(QStringLiteral("AUF")).toString(), QStringLiteral("SP"));
    EXPECT_EQ(pedidos[0].value(QStringLiteral("action")).toString(),
              QStringLiteral("urn:untRegistroIntf-IMsgs#PegaMensagem"));
    // The connection test ran first.
    EXPECT_EQ(Recebidas(QStringLiteral("VerificaConexao"), marca).size(), 1);

    // A banner is stored but never shown.
    EXPECT_EQ(PegaMensagem(Parametros(QStringLiteral("UltimoRegistro=5\r\n"))), 6);

    // News: the local page shows, the remote picture is refused; "Mensagem Anterior" skips the
    // banner to the text; stepping past the ends does nothing.
    QString noticia, anterior, depoisDoInicio, proxima;
    mao.espera(QStringLiteral("frmBNM"), [&](QWidget* w) {
        auto* navegador = w->findChild<QTextBrowser*>(QStringLiteral("navegador"));
        noticia = navegador->toPlainText();
        EXPECT_FALSE(
            navegador
                ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://192.0.2.1/x.png")))
                .isValid());
        Clica(w, "btnAnterior");
        anterior = w->findChild<QTextBrowser*>(QStringLiteral("mmo"))->toPlainText();
        Clica(w, "btnAnterior");
        depoisDoInicio = w->findChild<QTextBrowser*>(QStringLiteral("mmo"))->toPlainText();
        Clica(w, "btnProximo");
        Clica(w, "btnProximo");
        proxima = navegador->toPlainText();
        Clica(w, "btnFechar");
    });
    EXPECT_EQ(PegaMensagem(Parametros(QStringLiteral("UltimoRegistro=6\r\n"))), 7);
    EXPECT_TRUE(noticia.contains(QStringLiteral("Novidades da versao"))) << noticia.toStdString();
    EXPECT_EQ(anterior, QStringLiteral("Olá, cliente!"));
    EXPECT_EQ(depoisDoInicio, QStringLiteral("Olá, cliente!"));
    EXPECT_TRUE(proxima.contains(QStringLiteral("Novidades da versao")));

    // Nothing newer: 0, no window.
    EXPECT_EQ(PegaMensagem(Parametros(QStringLiteral("UltimoRegistro=7\r\n"))), 0);
    // The same message offered again is kept once.
    EXPECT_EQ(PegaMensagem(Parametros(QStringLiteral("UltimoRegistro=5\r\n"))), 6);
    EXPECT_EQ(mao.inesperados, 0) << mao.vistos.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(mao.todasUsadas());

    tarvo::TConexaoBancoDados banco(pasta_);
    ASSERT_TRUE(banco.Aberto());
    auto linhas = banco.Banco().query(
        QStringLiteral("SELECT IDWeb, Tipo, Prioridade, Hint FROM Mensagens ORDER BY IDWeb"));
    ASSERT_EQ(linhas->rowCount(), 3);
    EXPECT_EQ(linhas->value(0, 1).toInt(), int(tmTexto));
    EXPECT_EQ(linhas->value(0, 2).toInt(), 0) << "a priority that is not a number is stored as 0";
    EXPECT_EQ(linhas->value(1, 1).toInt(), int(tmBanner));
    EXPECT_EQ(linhas->value(2, 1).toInt(), int(tmNews));
    EXPECT_EQ(linhas->value(2, 3).toString(), QStringLiteral("Aviso 7"));
}

TEST_F(Tarvo, TestModeSendsEveryCallToTheLocalTestService) {
    Mensagens({Mensagem(4, "taBanner", FazZip({{QStringLiteral("b.png"), "png"}}))});
    const int marca = Marca();
    EXPECT_EQ(PegaMensagem(Parametros(QStringLiteral("homologacao=1\r\n"))), 4);
    const QJsonArray todas = servico_->received();
    ASSERT_EQ(todas.size() - marca, 2); // the connection test, then the message
    for (int i = marca; i < todas.size(); ++i)
        EXPECT_EQ(todas.at(i).toObject().value(QStringLiteral("path")).toString(),
                  QStringLiteral("/tarvex/tarvex.dll/soap/IMsgs"));
}

TEST_F(Tarvo, AStoredMessageThatCannotBeShownStillMovesTheCallerOn) {
    // A text message without texto.rtf: the error is logged, the window never opens, and the ID
    // comes back so the next call asks for the messages after it.
    Mensagens({Mensagem(8, "taMensagem", FazZip({{QStringLiteral("outro.txt"), "x"}}))});
    MaoScriptada mao;
    EXPECT_EQ(PegaMensagem(Parametros()), 8);
    EXPECT_EQ(mao.vistos, QStringList());
    ASSERT_EQ(Log().size(), 1);
    EXPECT_TRUE(Log().first().contains(QStringLiteral("PegaMensagem() > "))) << Log().first().toStdString();
    EXPECT_TRUE(Log().first().contains(QStringLiteral("texto.rtf")));
}

TEST_F(Tarvo, AbreUltimaBaixadaShowsTheNewestMessageThatIsNotABanner) {
    auto abre = fn<FnAbreUltima>("AbreUltimaBaixada");
    tarvo::TRetorno banner;
    banner.ID = 3;
    banner.TipoAviso = tarvo::taBanner;
    banner.Arquivo = FazZip({{QStringLiteral("b.png"), "png"}});
    {
        tarvo::TConexaoBancoDados banco(pasta_);
        banco.GravaRetorno(banner, pasta_);
    }
    EXPECT_FALSE(abre(Texto(Parametros()).b)) << "only banners stored";

    tarvo::TRetorno texto;
    texto.ID = 2;
    texto.TipoAviso = tarvo::taMensagem;
    texto.Arquivo = FazZip({{QStringLiteral("texto.rtf"), Rtf("Aviso antigo")}});
    {
        tarvo::TConexaoBancoDados banco(pasta_);
        banco.GravaRetorno(texto, pasta_);
    }
    MaoScriptada mao;
    QString mostrado;
    mao.espera(QStringLiteral("frmBNM"), [&](QWidget* w) {
        mostrado = w->findChild<QTextBrowser*>(QStringLiteral("mmo"))->toPlainText();
        Clica(w, "btnFechar");
    });
    EXPECT_TRUE(abre(Texto(Parametros()).b));
    EXPECT_EQ(mostrado, QStringLiteral("Aviso antigo"));
}

TEST_F(Tarvo, PegaBannerCyclesThroughTheValidBanners) {
    auto pegaBanner = fn<FnPegaBanner>("PegaBanner");
    auto banner = [&](const QString& atual) {
        Texto saida(QStringLiteral("lixo"));
        pegaBanner(Texto(Parametros(QStringLiteral("BannerAtual=%1\r\n").arg(atual))).b, saida.b);
        return saida.str();
    };
    EXPECT_EQ(banner(QStringLiteral("0")), QString()) << "no banner stored";
    {
        tarvo::TConexaoBancoDados banco(pasta_);
        const QString ontem = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const QString hoje = QDate::currentDate().toString(Qt::ISODate);
        for (auto [id, validade] :
             std::vector<std::pair<int, QString>>{{3, hoje}, {4, ontem}, {7, {}}, {9, {}}}) {
            tarvo::TRetorno r;
            r.ID = id;
            r.TipoAviso = tarvo::taBanner;
            r.Hint = QStringLiteral("Banner %1").arg(id);
            r.Intervalo = id * 10;
            r.Validade =
                QDateTime(validade.isEmpty() ? QDate(2099, 1, 1) : QDate::fromString(validade, Qt::ISODate),
                          QTime(0, 0));
            r.Arquivo = FazZip(
                {{QStringLiteral("banner%1.png").arg(id), QByteArray("imagem ") + QByteArray::number(id)}});
            banco.GravaRetorno(r, pasta_);
        }
    }
    struct Caso {
        const char* atual;
        int esperado;
    };
    QString pastaAnterior;
    for (const Caso& c : {Caso{"7", 9}, Caso{"9", 3}, Caso{"", 3}, Caso{"3", 7}}) {
        SCOPED_TRACE(c.atual);
        const QString descricao = banner(QLatin1String(c.atual));
        ASSERT_FALSE(descricao.isEmpty());
        QFile f(descricao);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList linhas =
            QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(linhas.size(), 4);
        EXPECT_EQ(linhas[0], QStringLiteral("ID=%1").arg(c.esperado));
        const QString figura = linhas[1].mid(11);
        EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("PathBanner=")));
        QFile imagem(figura);
        ASSERT_TRUE(imagem.open(QIODevice::ReadOnly)) << figura.toStdString();
        EXPECT_EQ(imagem.readAll(), QByteArray("imagem ") + QByteArray::number(c.esperado));
        EXPECT_EQ(linhas[2], QStringLiteral("Hint=Banner %1").arg(c.esperado));
        EXPECT_EQ(linhas[3], QStringLiteral("Intervalo=%1").arg(c.esperado * 10));
        // The folder of the previous banner is gone once a new one is extracted.
        const QString pasta = QFileInfo(figura).absolutePath();
        if (!pastaAnterior.isEmpty() && pastaAnterior != pasta) {
            EXPECT_FALSE(QFileInfo::exists(pastaAnterior));
        }
        pastaAnterior = pasta;
    }
}

TEST_F(Tarvo, LogaConexaoReportsTheClientToIConU) {
    auto loga = fn<FnArquivo>("LogaConexao");
    const int marca = Marca();
    loga(Texto(pasta_ + QStringLiteral("nao-existe.tsl")).b);
    EXPECT_EQ(Marca(), marca) << "no parameter file, no call";
    loga(Texto(Parametros()).b);
    const auto chamadas = Recebidas(QStringLiteral("LogConU"), marca);
    ASSERT_EQ(chamadas.size(), 1);
    EXPECT_EQ(chamadas[0].value(QStringLiteral("path")).toString(), QStringLiteral("/tarvex.dll/soap/IConU"));
    EXPECT_EQ(chamadas[0].value(QStringLiteral("action")).toString(),
              QStringLiteral("urn:untRegistroIntf-IConU#LogConU"));
    const QJsonObject p = chamadas[0].value(QStringLiteral("params")).toObject();
    EXPECT_EQ(p.value(QStringLiteral("AMaquina")).toString(), QStringLiteral("ESTACAO1"));
    EXPECT_EQ(p.value(QStringLiteral("ACNPJ")).toString(), QStringLiteral("12345678000199"));
    EXPECT_EQ(p.value(QStringLiteral("AUsaNFC")).toString(), QStringLiteral("true"));
    EXPECT_TRUE(p.contains(QStringLiteral("APathBancoDados")));
}

TEST_F(Tarvo, BadParameterFilesFailTheCallAndAreDeletedAllTheSame) {
    const int marca = Marca();
    const QString arquivo = pasta_ + QStringLiteral("arquivo.tsl");
    peers::writeFile(
        arquivo,
        QStringLiteral("Software=abc\r\nPathBD_BNM=%1\r\nHandleAplicacao=0\r\n").arg(pasta_).toUtf8());
    EXPECT_EQ(PegaMensagem(arquivo), 0);
    EXPECT_FALSE(QFile::exists(arquivo));
    // A second call with the same path reads nothing and asks nothing.
    EXPECT_EQ(PegaMensagem(arquivo), 0);
    peers::writeFile(arquivo, QStringLiteral("Software=2\r\nPathBD_BNM=%1\r\n").arg(pasta_).toUtf8());
    EXPECT_EQ(PegaMensagem(arquivo), 0) << "HandleAplicacao missing";
    EXPECT_EQ(Marca(), marca);
}

TEST_F(Tarvo, TheLogKeepsItsNewestThousandLines) {
    QStringList antigas;
    for (int i = 0; i < 1000; ++i)
        antigas << QStringLiteral("01/01/2026 00:00:00 PegaMensagem() > antiga %1").arg(i);
    peers::writeFile(pasta_ + QStringLiteral("tarvo.log"),
                     (antigas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    Configura(QStringLiteral("https://127.0.0.1:%1/").arg(peers::freePorts(1).first()), pki_->caCert);
    EXPECT_EQ(Verifica(false), QStringLiteral("NOT"));
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1000);
    EXPECT_TRUE(log.first().contains(QStringLiteral("VerificaConexao() > ")));
    EXPECT_EQ(log.at(1), antigas.first());
    EXPECT_EQ(log.last(), antigas.at(998));
}

TEST_F(Tarvo, AStoreThatCannotBeOpenedLeavesItsReason) {
    QDir().mkpath(pasta_ + QStringLiteral("tarvo.db3"));
    Texto saida;
    fn<FnPegaBanner>("PegaBanner")(Texto(Parametros()).b, saida.b);
    EXPECT_EQ(saida.str(), QString());
    QFile f(pasta_ + QStringLiteral("errobd.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("($CBD50) Erro ao criar banco (2)"));
}

class TarvoProxy : public Tarvo {
protected:
    static void SetUpTestSuite() {
        Tarvo::SetUpTestSuite();
        squid_ = new peers::SquidPeer;
        QString erro;
        ASSERT_TRUE(squid_->start(QStringLiteral("agente"), QStringLiteral("segredo"), &erro))
            << erro.toStdString();
    }
    static void TearDownTestSuite() {
        delete squid_;
        Tarvo::TearDownTestSuite();
    }
    void Proxy(const QString& usuario, const QString& senhaEmClaro) {
        peers::writeFile(pasta_ + QStringLiteral("bnm_prx.tsl"),
                         QStringLiteral("endereco=127.0.0.1\r\nporta=%1\r\nusuario=%2\r\nsenha=%3\r\n")
                             .arg(squid_->port())
                             .arg(usuario, senhaEmClaro)
                             .toUtf8());
    }
    static inline peers::SquidPeer* squid_ = nullptr;
};

TEST_F(TarvoProxy, A407OpensTheDialogUntilTheCredentialsWork) {
    Proxy(QString(), QString()); // the proxy is known, its credentials are not
    qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(squid_->port()).toUtf8());
    MaoScriptada mao;
    QString sugestaoEndereco, sugestaoPorta;
    auto preenche = [&](const char* senha) {
        return [&, senha](QWidget* w) {
            if (sugestaoEndereco.isEmpty()) {
                sugestaoEndereco = w->findChild<QLineEdit*>(QStringLiteral("edtProxy"))->text();
                sugestaoPorta = w->findChild<QLineEdit*>(QStringLiteral("edtPorta"))->text();
            }
            w->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("agente"));
            w->findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QLatin1String(senha));
            Clica(w, "btnOk");
        };
    };
    mao.espera(QStringLiteral("frmPegaProxy"), preenche("errada"));
    mao.espera(QStringLiteral("frmPegaProxy"), preenche("segredo"));
    const int marca = Marca();
    EXPECT_EQ(Verifica(false), QStringLiteral("NOT")) << "the first answer was the 407";
    qunsetenv("https_proxy");
    EXPECT_EQ(mao.inesperados, 0) << mao.vistos.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(mao.todasUsadas());
    EXPECT_EQ(sugestaoEndereco, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sugestaoPorta, QString::number(squid_->port()));
    EXPECT_EQ(Recebidas(QStringLiteral("VerificaConexao"), marca).size(), 1) << "the retry went through";

    // The settings were written with the password sealed, and serve the next call directly.
    QFile f(pasta_ + QStringLiteral("bnm_prx.tsl"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray conteudo = f.readAll();
    EXPECT_TRUE(conteudo.contains("usuario=agente\r\n"));
    EXPECT_TRUE(conteudo.contains("senha=sbx1:"));
    EXPECT_FALSE(conteudo.contains("segredo"));
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(Verifica(false), QStringLiteral("Conectado"));
}

TEST_F(TarvoProxy, CancelledDialogEndsTheRetries) {
    Proxy(QStringLiteral("agente"), QStringLiteral("errada"));
    MaoScriptada mao;
    mao.espera(QStringLiteral("frmPegaProxy"), [](QWidget* w) { Clica(w, "btnCancelar"); });
    EXPECT_EQ(Verifica(false), QStringLiteral("NOT"));
    EXPECT_TRUE(mao.todasUsadas());
    EXPECT_EQ(mao.inesperados, 0);
}

TEST_F(TarvoProxy, APasswordStoredInTheClearIsStillRead) {
    Proxy(QStringLiteral("agente"), QStringLiteral("segredo"));
    EXPECT_EQ(Verifica(false), QStringLiteral("Conectado"));
    // A proxy with an empty port is the address alone.
    peers::writeFile(pasta_ + QStringLiteral("bnm_prx.tsl"),
                     QStringLiteral("endereco=127.0.0.1:%1\r\nporta= \r\nusuario=agente\r\nsenha=segredo\r\n")
                         .arg(squid_->port())
                         .toUtf8());
    EXPECT_EQ(Verifica(false), QStringLiteral("Conectado"));
}

// GUI-free pieces.

TEST(TarvoPecas, ProxyValuesSplitIntoAddressAndPort) {
    struct Caso {
        const char* valor;
        const char* endereco;
        const char* porta;
    };
    for (const Caso& c : {Caso{"host:8080", "host", "8080"}, Caso{"proxy.local", "proxy.local", ""},
                          Caso{"http://proxy:3128", "proxy", "3128"},
                          Caso{"http://user:pass@proxy:3128/", "proxy", "3128"}, Caso{"  ", "", ""}}) {
        const auto s = tarvo::SeparaProxy(QLatin1String(c.valor));
        EXPECT_EQ(s.Endereco, QLatin1String(c.endereco)) << c.valor;
        EXPECT_EQ(s.Porta, QLatin1String(c.porta)) << c.valor;
    }
}

TEST(TarvoPecas, RtfReadsAsText) {
    struct Caso {
        const char* rtf;
        const char* texto;
    };
    for (const Caso& c :
         {Caso{"{\\rtf1\\ansi Linha 1\\par Linha 2}", "Linha 1\nLinha 2"},
          Caso{"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\*\\generator X;}Texto}", "Texto"},
          Caso{"{\\rtf1 Pre\\'e7o: \\u8364?10\\tab ok}", "Preço: €10\tok"},
          Caso{"{\\rtf1 chaves \\{ e \\} e barra \\\\}", "chaves { e } e barra \\"},
          Caso{"{\\rtf1\\uc2 x\\u233 ??y}", "xéy"}}) {
        EXPECT_EQ(tarvo::RtfParaTexto(QByteArray(c.rtf)), QString::fromUtf8(c.texto)) << c.rtf;
    }
    EXPECT_THROW(tarvo::RtfParaTexto("texto simples"), tarvo::ErroTarvo);
}

TEST(TarvoPecas, ZipEntriesStayInsideTheirFolder) {
    QTemporaryDir d;
    const QString zip = d.filePath(QStringLiteral("m.zip"));
    peers::writeFile(zip, FazZip({{QStringLiteral("../fora.txt"), "x"},
                                  {QStringLiteral("/abs.txt"), "x"},
                                  {QStringLiteral("sub/../../fora2.txt"), "x"},
                                  {QStringLiteral("sub/dentro.txt"), "ok"},
                                  {QStringLiteral("index.html"), "<p>"}}));
    const auto r = tarvo::ExtraiZip(zip, d.filePath(QStringLiteral("ext")));
    EXPECT_EQ(r.Extraidas, (QStringList{QStringLiteral("sub/dentro.txt"), QStringLiteral("index.html")}));
    EXPECT_FALSE(QFile::exists(d.filePath(QStringLiteral("fora.txt"))));
    EXPECT_FALSE(QFile::exists(d.filePath(QStringLiteral("fora2.txt"))));
    EXPECT_TRUE(QFile::exists(d.filePath(QStringLiteral("ext/sub/dentro.txt"))));
    peers::writeFile(zip, "isto não é um zip");
    EXPECT_THROW(tarvo::ExtraiZip(zip, d.filePath(QStringLiteral("ext2"))), tarvo::ErroTarvo);
}

} // namespace
