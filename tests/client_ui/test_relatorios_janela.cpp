// The reports screen offscreen over the real server and its report service: the tree and the
// condition panel of the chosen report, a report saved as a PDF that holds its text, one printed
// (to a PDF), a failed save that leaves the recent-reports file as it was, the preview filled as
// the pages arrive, and tile 15 registered.
#include "client/relatorios_teste.h"

#include "client/cases/untCasos.h"
#include "client/cases/untRelatoriosCliente.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "platform/report/Devices.h"

#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeView>

#include <cstdlib>

namespace {

QString TextoDoPdf(const QString& arquivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class JanelaRelatoriosTeste : public RelatoriosTeste {
protected:
    void SetUp() override {
        RelatoriosTeste::SetUp();
        if (HasFatalFailure())
            return;
        agente = NovoAdministrador();
        dm = NovoDmRel(*agente);
        ponte->responde = [](const QString&) { return IDOK; };
        janela = std::make_unique<TfrmRelatorios>(agente->sessao);
        janela->Logica().ArquivoMRU_ = pastaCliente + QStringLiteral("/MRU_Rel.txt");
        janela->resize(1000, 700);
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        ASSERT_TRUE(Espera([&] { return janela->Logica().Arvore().Quantidade() == 2; }));
    }
    void TearDown() override {
        janela.reset();
        dm.reset();
        RelatoriosTeste::TearDown();
    }

    // Focuses the report "Clientes por nome" and types its condition.
    void EscolheClientes(const QString& texto) {
        // The filter leaves the report and its folders, expanded.
        janela->edtFiltro->setText(QStringLiteral("por nome"));
        EXPECT_FALSE(janela->Logica().Arvore().IndiceDoRelatorio(QString::number(idTodos)).isValid());
        const QModelIndex x = janela->Logica().Arvore().IndiceDoRelatorio(QString::number(idClientes));
        ASSERT_TRUE(x.isValid());
        janela->gridRelatorios->setCurrentIndex(x);
        ASSERT_TRUE(Espera([&] { return janela->Logica().PodeGerar(); }));
        auto* con = janela->grpCondicoes->findChild<QLineEdit*>(QStringLiteral("CON01"));
        ASSERT_NE(con, nullptr);
        EXPECT_EQ(con->toolTip(), QStringLiteral("Param1"));
        con->setText(texto);
    }

    void Gera(TDestino destino, const QString& arquivo) {
        janela->EscolheArquivo = [arquivo](const TDefDestino&) { return arquivo; };
        janela->cbbDestino->setCurrentIndex(janela->cbbDestino->findData(int(destino)));
        ASSERT_TRUE(janela->btnGerar->isEnabled());
        janela->btnGerarClick();
        ASSERT_TRUE(Espera([&] { return !janela->Logica().Gerando(); }, 60000));
    }

    std::unique_ptr<Agente> agente;
    std::unique_ptr<TdmRel> dm;
    std::unique_ptr<TfrmRelatorios> janela;
};

} // namespace

TEST_F(JanelaRelatoriosTeste, ArvorePainelEPdfComOTexto) {
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Vexor - [2 relatórios disponíveis]"));
    EXPECT_EQ(janela->cbbEstilo->currentText(), QStringLiteral("Empresarial"));
    EXPECT_FALSE(janela->btnGerar->isEnabled());
    EscolheClientes(QStringLiteral("Al"));
    EXPECT_EQ(janela->lbNome->text(), QStringLiteral("Clientes por nome"));
    auto* painel = janela->grpCondicoes->findChild<QWidget*>(QStringLiteral("Cond_Con_") +
                                                             janela->Logica().Paineis()[0].Nome.mid(9));
    ASSERT_NE(painel, nullptr);
    EXPECT_EQ(painel->toolTip(), QStringLiteral("TEXTO:começa com"));

    const QString pdf = pastaCliente + QStringLiteral("/clientes.pdf");
    Gera(TDestino::Pdf, pdf);
    const QString texto = TextoDoPdf(pdf);
    EXPECT_TRUE(texto.contains(QStringLiteral("Alberto"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Alice")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Bruno")));
    EXPECT_EQ(LeArquivo(janela->Logica().ArquivoMRU_), ("Clientes por nome=" + pdf + "\r\n").toUtf8());
}

// A condition typed longer than the box was shows whole: the box follows its text (at 1366x768 a
// name was cut, "Administra...").
TEST_F(JanelaRelatoriosTeste, UmaCondicaoLongaApareceInteira) {
    const QString texto = QStringLiteral("Maria Aparecida dos Santos Administradora");
    EscolheClientes(texto);
    auto* con = janela->grpCondicoes->findChild<QLineEdit*>(QStringLiteral("CON01"));
    ASSERT_NE(con, nullptr);
    QCoreApplication::processEvents();
    // Not scrolled: from the first character to the last the cursor moves the text's whole width
    // (the box scrolls its text when it paints).
    ASSERT_TRUE(con->isVisible());
    con->home(false);
    con->grab();
    const int inicio = con->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    con->end(false);
    con->grab();
    const int fim = con->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    EXPECT_GE(fim - inicio, con->fontMetrics().horizontalAdvance(texto) - 1);
    EXPECT_LE(con->inputMethodQuery(Qt::ImCursorRectangle).toRect().right(), con->width());
}

TEST_F(JanelaRelatoriosTeste, ImpressaoEmPdfEFalhaNaoMexeNosRecentes) {
    EscolheClientes(QStringLiteral("B"));
    // A file that cannot be written: the message, and the recent-reports file stays as it was.
    Gera(TDestino::Pdf, pastaCliente + QStringLiteral("/nao/existe/x.pdf"));
    EXPECT_FALSE(QFile::exists(janela->Logica().ArquivoMRU_));
    ASSERT_FALSE(ponte->textos.isEmpty());
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("Não foi possível gravar o relatório")))
        << ponte->textos.last().toStdString();
    // A printer that fails the same way.
    janela->Saida()->ArquivoImpressora = pastaCliente + QStringLiteral("/nao/existe/p.pdf");
    Gera(TDestino::Impressora, QString());
    EXPECT_FALSE(QFile::exists(janela->Logica().ArquivoMRU_));
    // The printer printing to a PDF.
    const QString impresso = pastaCliente + QStringLiteral("/impresso.pdf");
    janela->Saida()->ArquivoImpressora = impresso;
    Gera(TDestino::Impressora, QString());
    EXPECT_TRUE(TextoDoPdf(impresso).contains(QStringLiteral("Bruno")));
    EXPECT_EQ(LeArquivo(janela->Logica().ArquivoMRU_), QByteArray("Clientes por nome=\r\n"));
}

TEST_F(JanelaRelatoriosTeste, VisualizacaoMostraAsPaginasEAExtensaoDoExcel) {
    EscolheClientes(QStringLiteral("A"));
    Gera(TDestino::Video, QString());
    ASSERT_NE(janela->Visualizacao(), nullptr);
    EXPECT_TRUE(janela->Visualizacao()->isVisible());
    EXPECT_EQ(janela->Visualizacao()->PaginasVistas(), janela->Logica().Paginas().pageCount());
    EXPECT_GE(janela->Visualizacao()->PaginasVistas(), 1);
    // The page shown is the page the engine draws (painted from the report, not kept as an image).
    auto* pagina = janela->Visualizacao()->findChild<QWidget*>(QStringLiteral("pagina1"));
    ASSERT_NE(pagina, nullptr);
    const double dpi = janela->Visualizacao()->logicalDpiX();
    const QImage mostrada =
        pagina->grab(pagina->rect().adjusted(1, 1, -1, -1)).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage esperada = report::pageImage(janela->Logica().Paginas(), 0, dpi);
    ASSERT_EQ(mostrada.size(), esperada.size());
    int escuros = 0, diferentes = 0;
    for (int y = 0; y < esperada.height(); ++y)
        for (int x = 0; x < esperada.width(); ++x) {
            escuros += qGray(esperada.pixel(x, y)) < 128 ? 1 : 0;
            diferentes += std::abs(qGray(esperada.pixel(x, y)) - qGray(mostrada.pixel(x, y))) > 64 ? 1 : 0;
        }
    EXPECT_GT(escuros, 100) << "the page has its texts";
    EXPECT_LT(diferentes, escuros / 20) << "the shown page matches the engine's drawing";
    janela->Visualizacao()->close();
    // A name typed without extension takes the destination's (the engine writes XLSX).
    const QString base = pastaCliente + QStringLiteral("/planilha");
    Gera(TDestino::Excel, base);
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".xlsx")));
}

TEST_F(JanelaRelatoriosTeste, TelaQuinzeRegistradaComOsCasos) {
    TRegistroTelas registro;
    RegistraTelasCasos(registro, agente->sessao);
    EXPECT_TRUE(registro.Registrada(IDTelaRelatorios));
    for (const TDefBloco& b : BlocosPrincipal()) {
        if (b.ID == IDTelaRelatorios) {
            EXPECT_TRUE(BlocoVisivel(agente->sessao, registro, b));
        }
    }
}
