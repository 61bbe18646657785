// The demo report over 10,000 tickets on the default layout: groups with totals, the items of
// each ticket, "Página N de M", and scripts calling the sixteen functions, read back from the PDF.
#include "demo_relatorio.h"
#include "platform/report/Devices.h"
#include "reports/untLayoutPadrao.h"
#include "support/banco_teste.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

QString pdftotext(const QString& file, int first, int last) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-f", QString::number(first), "-l", QString::number(last), file, "-"});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString brl(double v) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 2);
}

} // namespace

TEST(LayoutPadrao, HasTheNamedComponentsTheStylesPaint) {
    const report::Layout l = LayoutPadrao();
    const QByteArray json = l.toJson();
    for (const char* nome :
         {"srTitulo", "lbDescricao", "lbPgCabecalho", "lbData", "lnCabecalho1", "lnCabecalho2",
          "shpCabecalho", "lnRodape", "lbVexor", "lbPagina", "lbDataHora", "ppHeaderBand"})
        EXPECT_TRUE(json.contains(QByteArray("\"name\": \"") + nome + "\"")) << nome;
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(json.contains(QStringLiteral("\"text\": \"Campo %1\"").arg(i).toUtf8())) << i;
    // The stored form reads back to the same layout.
    EXPECT_EQ(report::Layout::fromJson(json).toJson(), json);
    // The header shape and the summary's warning start hidden.
    EXPECT_FALSE(l.report.pageHeader->components[0].visible);
    EXPECT_FALSE(l.report.summary->components[0].visible);
}

class DemoRelatorio : public BancoTeste {};

TEST_F(DemoRelatorio, TenThousandTicketsOnTheDefaultLayout) {
    ASSERT_TRUE(db->execute("insert into Relatorios (Nome, Pasta) values ('Demonstração', 'Demo@')"));
    const int n = 10000;
    const report::DataSet dados = demo::dados(n);
    report::RenderOptions o;
    o.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    o.title = "Chamados por categoria";
    o.now = QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0));
    o.context = demo::contexto(db.get(), tmp.path());
    const report::PageList pl = report::render(demo::layout(), dados, o);
    const int pages = pl.pageCount();
    ASSERT_GT(pages, 150);

    const QString pdf = tmp.filePath("demo.pdf");
    report::writePdf(pl, pdf);
    const QString first = pdftotext(pdf, 1, 1);
    const QString last = pdftotext(pdf, pages, pages);
    // Title sub-report, header, footer.
    for (const char* t : {"Chamados por categoria", "Abertos entre 01/01/2026 e 31/12/2026",
                          "Relatório de todas as empresas", "Descrição detalhada do relatório", "16/12/2026",
                          "Página 1", "Vexor Desk", "16/12/2026 10:30:00", "Categoria: Cadastro"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(t))) << t << "\n" << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Página 1 de %1").arg(pages)));
    EXPECT_TRUE(last.contains(QStringLiteral("Página %1 de %1").arg(pages))) << last.toStdString();
    // Rows sorted by category then ID: Cadastro holds the tickets with n % 8 == 6.
    EXPECT_TRUE(first.contains(QRegularExpression("\\b6\\s+Chamado nº 6\\s+Cliente 7\\s+Aberto")));
    EXPECT_TRUE(first.contains(QRegularExpression("\\b14\\s+Chamado nº 14\\s+Cliente 15\\s+Pendente")));

    // Group totals: each category's count, sum and the sum in words.
    std::map<QString, std::pair<int, double>> totais;
    double geral = 0;
    for (int i = 1; i <= n; ++i) {
        auto& t = totais[demo::categorias()[i % 8]];
        ++t.first;
        t.second += demo::valor(i);
        geral += demo::valor(i);
    }
    const QString tudo = pdftotext(pdf, 1, pages);
    for (const auto& [cat, t] : totais) {
        SCOPED_TRACE(cat.toStdString());
        const QString bloco = QStringLiteral("%1 chamados").arg(t.first);
        EXPECT_TRUE(tudo.contains(QRegularExpression(
            QRegularExpression::escape(bloco) +
            "\\s+Média: " + QRegularExpression::escape(brl(t.second / t.first)) + "\\s+" +
            QRegularExpression::escape(
                QLocale(QLocale::Portuguese, QLocale::Brazil).toString(t.second, 'f', 2)))));
        EXPECT_TRUE(tudo.simplified().contains(
            ("Total por extenso: " +
             Extenso(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(t.second, 'f', 2)))
                .simplified()));
    }
    // Summary: the calculated total and the same total kept by the scripts' temporary variable.
    const QString total = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(geral, 'f', 2);
    EXPECT_TRUE(last.contains("Total geral: R$ " + total)) << last.toStdString();
    EXPECT_TRUE(last.simplified().contains("Somado pelos scripts: " + Extenso(total) + " (Total)"))
        << last.toStdString();
    EXPECT_TRUE(last.contains("Relatórios cadastrados: 1"));
    EXPECT_TRUE(last.contains(JustPPMemo("Relatório de demonstração do motor de", 40).section(' ', 0, 0)));

    // Master-detail: ticket 50 (category n % 8 == 2, E-mail) has its two items right below it.
    EXPECT_TRUE(tudo.contains(
        QRegularExpression("Chamado nº 50 .*\\n\\s*Itens do chamado:\\s*\\n\\s*10/03/2026 11:00\\s+"
                           "Resposta 1 ao chamado 50\\s*\\n\\s*10/03/2026 12:00\\s+Resposta 2 "
                           "ao chamado 50")))
        << "items of ticket 50";
    // Scripts per row: values above 900 in bold red, pending status in orange.
    int vermelhos = 0, laranjas = 0, logos = 0;
    for (int p = 0; p < pages; ++p)
        for (const report::Item& it : pl.pages[size_t(p)].items) {
            if (it.component == "dbCampo6" && it.number) {
                EXPECT_EQ(it.font.color == QColor(0xc0, 0, 0), *it.number > 900) << it.text.toStdString();
                EXPECT_EQ(it.font.bold, *it.number > 900);
                vermelhos += *it.number > 900;
            }
            if (it.component == "dbCampo4" && it.text == "Pendente") {
                EXPECT_EQ(it.font.color, QColor(0xd0, 0x70, 0));
                ++laranjas;
            }
            logos += it.component == "imLogo";
        }
    EXPECT_GT(vermelhos, 500);
    EXPECT_EQ(laranjas, 3333);
    EXPECT_EQ(logos, pages);

    // The first pages as images, for a person to look at.
    const QStringList imagens = report::writeImages(
        report::PageList{pl.title, pl.width, pl.height, {pl.pages[0], pl.pages[1]}, pl.images},
        tmp.filePath("demo.png"), "PNG", 100);
    EXPECT_EQ(imagens.size(), 2);
}
