// Devices write files that are read back: PDF (pdftotext, texts and positions), the printer
// (printing to a PDF file), images, text, HTML, RTF and XLSX (unzipped).
#include "platform/report/Devices.h"
#include "report_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <cctype>
#include <cmath>

using namespace report;
using namespace report_test;

namespace {

// Encodes the picture in memory and hands it over as base64 text, ready to stand inside the
// layout's JSON. The 20 x 10 pixels have the same 2:1 proportions as the 10 x 5 mm logo box in
// `sample`, so the picture fills that box even with its proportions kept; the pixel and RTF size
// checks rely on this.
QString pngBase64() {
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Two pages: 100 x 100 mm, margins 10, header 10, footer 10, rows of 10 mm (six a page), 8 rows.
PageList sample(int rows = 8) {
    // Row i holds 10.5 times i, so row 2 prints 21,00 and row 8 prints 84,00. The accents and the
    // `<b>` in the names are there for the devices that must encode or escape them.
    std::vector<std::vector<QVariant>> data;
    for (int i = 1; i <= rows; ++i)
        data.push_back({QStringLiteral("Ação %1 <b>").arg(i), 10.5 * i});
    DataSet ds;
    ds.add("dbT", table({"Nome", "Valor"}, data));
    // Positions inside a band count from the left margin: the logo at left 65 stands at 75 mm on
    // the page, and the value at 50 + 30 ends at 90 mm. The picture goes in with `replace`, not
    // `arg`, because `arg` would also fill the %1 and %2 that the footer's format needs later.
    const QString rep = QStringLiteral(R"({
      "pipeline": "dbT",
      "bands": [
        {"type": "pageHeader", "height": 10, "components": [
          {"type": "label", "name": "lbCab", "text": "Relatório de teste", "width": 60, "height": 5,
           "font": {"bold": true}},
          {"type": "image", "name": "imLogo", "image": "@IMG@", "left": 65, "width": 10, "height": 5},
          {"type": "line", "name": "lnCab", "top": 8, "width": 80, "height": 1}]},
        {"type": "detail", "height": 10, "components": [
          {"type": "dataText", "name": "dbNome", "field": "Nome", "width": 40, "height": 5},
          {"type": "dataText", "name": "dbValor", "field": "Valor", "format": "#,##0.00", "align": "right",
           "left": 50, "width": 30, "height": 5},
          {"type": "shape", "name": "shMarca", "shape": "ellipse", "brushColor": "#ffcc00", "left": 42,
           "width": 4, "height": 4}]},
        {"type": "pageFooter", "height": 10, "components": [
          {"type": "systemVariable", "name": "lbPagina", "variable": "pageNofM", "format": "Página %1 de %2",
           "width": 80, "height": 5, "align": "center"}]}
      ]})")
                            .replace("@IMG@", pngBase64());
    // A fixed locale keeps the expected texts, such as 10,50 with its comma, independent of the
    // machine that runs the tests.
    RenderOptions opt;
    opt.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    opt.title = QStringLiteral("Teste");
    return render(layout(rep), ds, opt);
}

// Returns the program's standard output. If it does not start, takes over 60 seconds or exits with
// an error, the result is a marker text with its error output, so a check for an expected text
// fails and can show the reason.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// An archive that does not open, a missing entry and a failed read all give an empty array, so
// only checks that something is present can detect them.
QByteArray unzipEntry(const QString& zipFile, const char* entry) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, entry, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, entry, 0);
        if (f) {
            out.resize(qsizetype(st.size));
            // The buffer first takes the entry's full uncompressed size, then shrinks to the bytes
            // really read. `zip_fread` returns -1 on an error, which the lower bound of 0 turns
            // into an empty result instead of a negative size.
            out.resize(qsizetype(std::max<zip_int64_t>(0, zip_fread(f, out.data(), st.size))));
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

// Top edge (points) of the first word of the PDF page that equals `word`, from pdftotext -bbox.
double wordTop(const QString& bboxHtml, int page, const QString& word, double* left = nullptr,
               double* right = nullptr) {
    // Piece 0 is what stands before the first page, so the zero-based page n is piece n + 1. A
    // page that does not exist gives -1, like a word that is not found, and leaves `left` and
    // `right` untouched.
    const QStringList pages = bboxHtml.split(QStringLiteral("<page "));
    if (page + 1 >= pages.size())
        return -1;
    // Captures 1 to 3 are the left, top and right edges and capture 4 is the word. The word is
    // compared as it stands in the markup, so one with an escaped sign such as &lt; does not equal
    // its plain form.
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    auto it = re.globalMatch(pages[page + 1]);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(4) == word) {
            if (left)
                *left = m.captured(1).toDouble();
            if (right)
                *right = m.captured(3).toDouble();
            return m.captured(2).toDouble();
        }
    }
    return -1;
}

// Points per millimetre, for layout positions against PDF ones: 80 mm are about 226.8 points.
constexpr double kPt = 72 / 25.4;

} // namespace

TEST(ReportDevices, PdfHoldsEveryTextWhereTheLayoutPutsIt) {
    const PageList pl = sample();
    ASSERT_EQ(pl.pageCount(), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath("r.pdf");
    writePdf(pl, file);
    const QString text = run("pdftotext", {"-layout", file, "-"});
    for (const char* t : {"Relatório de teste", "Ação 1 <b>", "Ação 8 <b>", "10,50", "84,00", "Página 1 de 2",
                          "Página 2 de 2"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
    // Six rows fill the first page: 100 mm less two margins, header and footer leave 60 mm. Row 7
    // must therefore be on page 2, which is the only page read here.
    EXPECT_TRUE(run("pdftotext", {"-f", "2", "-l", "2", file, "-"}).contains("Ação 7"));
    EXPECT_EQ(run("pdfinfo", {file}).contains(QRegularExpression("Pages:\\s+2")), true);

    const QString bbox = run("pdftotext", {"-bbox", file, "-"});
    // The footer stands at 80 mm, the header at 10 mm; the second row at 20 + 10 mm.
    EXPECT_NEAR(wordTop(bbox, 0, "Página"), 80 * kPt, 3);
    // The tolerance of 3 points is about 1 mm. It leaves room for the gap between a component's
    // top and its word's box, yet a text one 10 mm row off would still fail.
    EXPECT_NEAR(wordTop(bbox, 0, "Relatório"), 10 * kPt, 3);
    // pdftotext splits at blanks, so the 2 of the second row's name is a word of its own. The
    // footer's page count holds a 2 as well, at 80 mm, so this check needs the row's word to come
    // first in the output.
    EXPECT_NEAR(wordTop(bbox, 0, "2"), 30 * kPt, 3);
    // The right-aligned value ends at the component's right edge (10 + 50 + 30 mm).
    double left = 0, right = 0;
    // Stops the test if the word is missing, since `right` would then still be 0 and the next
    // check would fail with a misleading number. 21,00 is the value of row 2.
    ASSERT_GT(wordTop(bbox, 0, "21,00", &left, &right), 0);
    EXPECT_NEAR(right, 90 * kPt, 2);
}

TEST(ReportDevices, PrinterPrintsThePagesOnTheReportsPaper) {
    const PageList pl = sample();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // Printing to a PDF file needs no real printer and leaves something that pdfinfo and pdftotext
    // can read back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("impresso.pdf"));
    printPages(pl, printer);
    const QString info = run("pdfinfo", {dir.filePath("impresso.pdf")});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2"))) << info.toStdString();
    // 100 mm are 283.46 points; the pattern accepts the width with or without its fraction.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+283(\\.[0-9]+)? x 283")))
        << info.toStdString();
    EXPECT_TRUE(run("pdftotext", {dir.filePath("impresso.pdf"), "-"}).contains("Página 2 de 2"));
}

TEST(ReportDevices, ImagesAreOneFilePerPageAtTheAskedResolution) {
    QTemporaryDir dir;
    const PageList two = sample();
    const QStringList files = writeImages(two, dir.filePath("pagina.png"), "PNG", 150);
    // With more than one page, the page number, counted from 1, goes between the name and its
    // suffix.
    ASSERT_EQ(files, QStringList({dir.filePath("pagina_1.png"), dir.filePath("pagina_2.png")}));
    const QImage img(files[0]);
    ASSERT_FALSE(img.isNull());
    // 100 / 25.4 * 150 is 590.55, so the width must be rounded and not cut off to 590.
    EXPECT_EQ(img.width(), 591); // 100 mm at 150 dpi
    // The embedded logo (blue) sits at 75..85 mm x 10..15 mm.
    const QColor logo = img.pixelColor(int(80 / 25.4 * 150), int(12 / 25.4 * 150));
    EXPECT_EQ(logo, QColor(Qt::blue));
    // The ellipse of the first row is filled in yellow at its centre (10 + 44 mm, 20 + 2 mm).
    const QColor mark = img.pixelColor(int(54 / 25.4 * 150), int(22 / 25.4 * 150));
    EXPECT_EQ(mark, QColor(0xff, 0xcc, 0x00));
    // Text pixels where the header's label stands, white paper beside the page's end.
    bool dark = false;
    // The searched area ends at 40 mm across and 15 mm down, short of the logo at 75 mm and the
    // header's line at 18 mm, so a dark pixel in it can only come from the label.
    for (int y = int(10 / 25.4 * 150); y < int(15 / 25.4 * 150); ++y)
        for (int x = int(10 / 25.4 * 150); x < int(40 / 25.4 * 150); ++x)
            dark = dark || qGray(img.pixel(x, y)) < 100;
    EXPECT_TRUE(dark);
    EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(Qt::white));

    // Three rows fit on one page, and then the file keeps exactly the name asked for, without a
    // number.
    const PageList one = sample(3);
    for (const char* fmt : {"BMP", "JPEG"}) {
        const QString name = dir.filePath(QStringLiteral("uma.%1").arg(QString::fromLatin1(fmt).toLower()));
        EXPECT_EQ(writeImages(one, name, fmt, 96), QStringList{name});
        EXPECT_FALSE(QImage(name).isNull()) << fmt;
    }
}

namespace {

// What a page image must hold, drawn the plain way: every text laid out as a single line in its
// box (top, aligned as asked), every line stroked with a flat cap.
QImage referenceImage(const PageList& pl, int page, double dpi) {
    // Pixels per millimetre. Everything that is not a line is drawn as text below, so this
    // reference suits only pages made of texts and lines.
    const double s = dpi / 25.4;
    QImage img(int(std::lround(pl.width / 25.4 * dpi)), int(std::lround(pl.height / 25.4 * dpi)),
               QImage::Format_RGB32);
    // The resolution has to be set before the painter starts: Qt turns point sizes into pixels by
    // the device's resolution, so 8 points at 150 dpi must become about 16.7 pixels.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Item& it : pl.pages[size_t(page)].items) {
        if (it.kind == ItemKind::Line) {
            // Thin pens are held at one pixel: 0.1 mm at 96 dpi would be only 0.38 pixels wide.
            QPen pen(it.penColor, std::max(1.0, it.penWidth * s),
                     it.penStyle == PenStyle::Dash ? Qt::DashLine : Qt::SolidLine);
            // Qt's default square cap would lengthen each line by half the pen's width at both
            // ends.
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            // The corners are used as stored, without normalizing, so a rectangle of negative
            // width or height gives a line drawn backwards.
            p.drawLine(it.rect.topLeft() * s, it.rect.bottomRight() * s);
            continue;
        }
        const QRectF r(it.rect.topLeft() * s, it.rect.size() * s);
        if (it.backColor.isValid())
            p.fillRect(r, it.backColor);
        QFont f(it.font.family);
        f.setPointSizeF(it.font.size);
        f.setBold(it.font.bold);
        f.setItalic(it.font.italic);
        f.setUnderline(it.font.underline);
        f.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(f);
        p.setPen(it.font.color);
        // Justify falls through to left.
        const int align = it.align == HAlign::Right    ? Qt::AlignRight
                          : it.align == HAlign::Center ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
        // The single-line flag turns line breaks into spaces, and without clipping a text that is
        // larger than its box is still drawn whole.
        p.drawText(r, Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip | align, it.text);
    }
    return img;
}

// Counts pixels that are not exactly equal. Images of different sizes give -1, which fails both a
// check for 0 and a check for more than 0.
int differentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

TEST(ReportDevices, PageImagesDrawTextsAndLinesWhereTheirFullLayoutPutsThem) {
    Font plain;
    plain.size = 8;
    Font title;
    title.size = 14;
    title.bold = true;
    title.color = QColor(0x40, 0x40, 0x40);
    Font note; // the plain font's size: only the style and colour tell them apart
    note.size = 8;
    note.italic = true;
    note.underline = true;
    note.color = Qt::red;
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"digits", QStringLiteral("00044")},
        {"accents and signs", QStringLiteral("Ação <b> 17/12/2026 – R$ 1.234,56")},
        {"kerning pairs", QStringLiteral("AVA Wo Ty")},
        {"spaces around", QStringLiteral("  a  b  ")},
        {"tab and line break", QStringLiteral("um\tdois\nTrês")},
        {"other scripts", QStringLiteral("עברית abc 中文 ελληνικά")},
        {"soft hyphen", QStringLiteral("qua\u00ADdro")},
        {"empty, on a background", QString()},
    };
    const HAlign aligns[] = {HAlign::Left, HAlign::Center, HAlign::Right, HAlign::Justify};
    const Font* fonts[] = {&plain, &title, &plain, &note};

    // One page: every text in every alignment, the fonts and colours alternating from item to item
    // and boxes off the pixel grid; then lines across, down, slanted, thin, thick and dashed.
    PageList pl;
    pl.width = 180;
    pl.height = 260;
    pl.pages.resize(1);
    // The reference points into `pages[0]`, so `pages` must not be resized again while it is in
    // use.
    std::vector<Item>& items = pl.pages[0].items;
    int n = 0;
    for (const auto& t : texts)
        for (const HAlign a : aligns) {
            Item it;
            it.text = t.text;
            it.align = a;
            // n % 4 is the alignment and n / 4 the text, so the fonts shift by one with each text.
            // Left-aligned items 0, 4, 8 and 12 get fonts 0, 1, 2 and 3.
            it.font = *fonts[(n + n / 4) % 4]; // each font in each alignment
            // Two columns of 80 mm boxes, with uneven steps so that the items start at different
            // fractions of a pixel. The last one, n = 31, ends near 174.5 mm across and 119.7 mm
            // down, inside the page and above the text at 123 mm.
            it.rect = QRectF(5.013 + (n % 2) * 87.3 + n * 0.07, 4.027 + (n / 2) * 7.31, 80, 6);
            if (t.text.isEmpty() || n % 5 == 0)
                it.backColor = QColor(0xff, 0xee, 0xcc);
            items.push_back(it);
            ++n;
        }
    // Negative widths and heights run right to left or bottom to top, and the last entry is a line
    // of no length.
    const struct {
        QRectF rect;
        double width;
        PenStyle style;
    } lines[] = {
        {QRectF(5.027, 130.027, 170.5, 0), 0.3, PenStyle::Solid},
        {QRectF(175.5, 133.51, -170.2, 0), 0.5, PenStyle::Solid},
        {QRectF(8.13, 140, 0, 40.7), 0.3, PenStyle::Solid},
        {QRectF(12.7, 180.3, 0, -40.1), 1, PenStyle::Solid},
        {QRectF(20, 140, 60, 35), 0.3, PenStyle::Solid},
        {QRectF(20, 185.2, 150, 0), 0.1, PenStyle::Solid},
        {QRectF(20, 190.37, 150, 0), 0.4, PenStyle::Dash},
        {QRectF(90, 140, 0, 0), 0.5, PenStyle::Solid},
    };
    // Black texts before and after the lines, drawn in blue: the pen comes back to the texts' colour.
    Item before;
    before.text = QStringLiteral("Antes");
    before.rect = QRectF(20, 123, 40, 5);
    items.push_back(before);
    for (const auto& l : lines) {
        Item it;
        it.kind = ItemKind::Line;
        it.rect = l.rect;
        it.penWidth = l.width;
        it.penStyle = l.style;
        it.penColor = Qt::blue;
        items.push_back(it);
    }
    Item last;
    last.text = QStringLiteral("Fim");
    last.rect = QRectF(20, 200, 40, 5);
    items.push_back(last);

    // The resolutions go up and down rather than in order, so anything held from one resolution
    // and wrongly used for the next would show as a difference.
    for (const double dpi : {96.0, 150.0, 72.0, 300.0}) {
        // Twice: the second image may reuse what the first held.
        for (int round = 0; round < 2; ++round) {
            const QImage img = pageImage(pl, 0, dpi);
            const QImage ref = referenceImage(pl, 0, dpi);
            ASSERT_EQ(img.size(), ref.size()) << dpi;
            if (differentPixels(img, ref) == 0)
                continue;
            // The first item that differs, for the message.
            for (size_t k = 0; k < items.size(); ++k) {
                PageList one = pl;
                one.pages[0].items = {items[k]};
                // The texts come first, four items each, so k / 4 finds the name of the text for
                // the message.
                EXPECT_EQ(differentPixels(pageImage(one, 0, dpi), referenceImage(one, 0, dpi)), 0)
                    << "dpi " << dpi << ", item " << k << ": "
                    << (k < std::size(texts) * 4 ? texts[k / 4].name : "line or last text");
            }
            // Fails the test even when each item drawn alone matches, as happens if the difference
            // arises only from items following one another on the page.
            ADD_FAILURE() << "the page at " << dpi << " dpi differs";
        }
    }
}

TEST(ReportDevices, PageImagesStayAsDrawnWhileOthersAreDrawn) {
    const PageList two = sample();
    QImage first = pageImage(two, 0, 96);
    // `copy` duplicates the pixels. A plain assignment would share them with `first`, and a change
    // to that memory could then go unnoticed.
    const QImage copy = first.copy();
    QImage second = pageImage(two, 1, 96);
    EXPECT_EQ(differentPixels(first, copy), 0);
    EXPECT_GT(differentPixels(first, second), 0);
    // Let go and drawn again: the same page, from a clean sheet.
    first = QImage();
    second = QImage();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(differentPixels(pageImage(two, 0, 96), copy), 0) << i;
}

TEST(ReportDevices, TextKeepsTheLayoutOnACharacterGrid) {
    DataSet ds;
    ds.add("dbT", table({"Nome", "Valor"}, {{"Ana", 1.5}, {"Bruno", 22}}));
    // A character column is 1/10 inch, 2.54 mm. The name starts at 10 + 5.08 mm, column 6. The
    // value's box ends at 10 + 30.48 + 25.4 = 65.88 mm, column 26, where both numbers end. The
    // summary's 25.4 mm hold ten characters, so its text stops after "Um texto l".
    const QString rep = R"({
      "pipeline": "dbT",
      "bands": [
        {"type": "title", "height": 8.5, "components": [
          {"type": "label", "text": "Clientes", "width": 50, "height": 5}]},
        {"type": "detail", "height": 4.3, "components": [
          {"type": "dataText", "name": "dbNome", "field": "Nome", "left": 5.08, "width": 25.4, "height": 4},
          {"type": "dataText", "name": "dbValor", "field": "Valor", "format": "0.00", "align": "right",
           "left": 30.48, "width": 25.4, "height": 4}]},
        {"type": "summary", "height": 5, "components": [
          {"type": "label", "text": "Um texto longo demais para a coluna", "width": 25.4, "height": 4}]}
      ]})";
    RenderOptions opt;
    opt.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    // A text row is 4.23 mm high. The title at 10 mm falls in row 2, the details at 18.5 and 22.8
    // mm in rows 4 and 5 and the summary at 27.1 mm in row 6, which leaves row 3 empty.
    const PageList pl = render(layout(rep, 100), ds, opt);
    // Margin 10 mm = 4 columns; rows of 1/6 inch from the page's top (10 mm = row 2).
    const QString expected = QStringLiteral("\n\n"
                                            "    Clientes\n"
                                            "\n"
                                            "      Ana             1,50\n"
                                            "      Bruno          22,00\n"
                                            "    Um texto l\n");
    EXPECT_EQ(toText(pl), expected);
    QTemporaryDir dir;
    writeText(pl, dir.filePath("r.txt"));
    QFile f(dir.filePath("r.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expected);
    // Pages are separated by a form feed.
    EXPECT_EQ(toText(sample()).count(QLatin1Char('\f')), 1);
}

TEST(ReportDevices, HtmlAndRtfHoldThePagesAndTheirTexts) {
    const PageList pl = sample();
    QTemporaryDir dir;
    writeHtml(pl, dir.filePath("r.html"));
    QFile h(dir.filePath("r.html"));
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(h.readAll());
    EXPECT_EQ(html.count("<div class=\"page\""), 2);
    EXPECT_TRUE(html.contains("Ação 1 &lt;b&gt;"));
    EXPECT_TRUE(html.contains(">Página 2 de 2</div>"));
    EXPECT_TRUE(html.contains("src=\"data:image/png;base64,"));
    EXPECT_TRUE(html.contains("border-radius:50%"));

    writeRtf(pl, dir.filePath("r.rtf"));
    QFile r(dir.filePath("r.rtf"));
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QByteArray rtf = r.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    // The line break in the pattern keeps longer control words that begin the same way out of the
    // count. Two pages need one break between them.
    EXPECT_EQ(rtf.count("\\page\n"), 1);
    // RTF writes a character outside ASCII as its decimal code followed by a substitute for
    // readers without Unicode: 231 is ç and 227 is ã. Angle brackets have no meaning in RTF and
    // stay as they are.
    EXPECT_TRUE(rtf.contains("A\\u231?\\u227?o 1 <b>"));
    EXPECT_TRUE(rtf.contains("P\\u225?gina 1 de 2"));
    // Paper sizes are in twips, 1440 to the inch: 100 / 25.4 * 1440 is 5669.3.
    EXPECT_TRUE(rtf.contains("\\paperw5669\\paperh5669"));
    // Every brace is closed.
    EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
}

namespace {

// A small reader of RTF's groups: each group with its control words (name and parameter, in
// order), its plain text and its sub-groups, as an RTF reader sees them.
struct RtfGroup {
    std::vector<std::pair<QByteArray, QByteArray>> words;
    QByteArray text;
    std::vector<RtfGroup> groups;
    // Gives "on" for a control word without a parameter, so that it differs from an absent one,
    // which gives an empty array. If a word is repeated, the first counts.
    QByteArray word(const QByteArray& name) const {
        for (const auto& [n, v] : words)
            if (n == name)
                return v.isEmpty() ? QByteArray("on") : v;
        return {};
    }
    // The `*` mark that may open a group is skipped, so a group beginning with `\*\shpinst` is
    // found as shpinst.
    bool startsWith(const QByteArray& name) const {
        for (const auto& w : words)
            if (w.first != "*")
                return w.first == name;
        return false;
    }
    // Every group below this one (itself included) whose first word is `name`.
    void find(const QByteArray& name, std::vector<const RtfGroup*>& out) const {
        if (startsWith(name))
            out.push_back(this);
        for (const RtfGroup& g : groups)
            g.find(name, out);
    }
    // The value of a shape property ({\sp{\sn name}{\sv value}}) among the sub-groups.
    QByteArray property(const QByteArray& name) const {
        std::vector<const RtfGroup*> sps;
        find("sp", sps);
        for (const RtfGroup* sp : sps)
            if (sp->groups.size() == 2 && sp->groups[0].text.trimmed() == name)
                return sp->groups[1].text.trimmed();
        return {};
    }
};

// Walks the bytes once with a stack of the open groups: an opening brace adds a child to the
// innermost group, a closing one goes back to its parent, and words and text go to the group on
// top.
RtfGroup readRtf(const QByteArray& rtf) {
    RtfGroup root;
    std::vector<RtfGroup*> stack{&root};
    for (qsizetype i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            stack.back()->groups.emplace_back();
            // Pointers into growing vectors hold here because only the innermost group gets new
            // children. Its vector may move the earlier children, but those are closed and no
            // longer on the stack.
            stack.push_back(&stack.back()->groups.back());
            ++i;
        } else if (c == '}') {
            EXPECT_GT(stack.size(), 1u) << "unbalanced } at " << i;
            // The root stays on the stack even after a surplus closing brace, so `stack.back()`
            // remains valid for the rest of the input.
            if (stack.size() > 1)
                stack.pop_back();
            ++i;
        } else if (c == '\\') {
            ++i;
            // A backslash before a non-letter is a control symbol. The star is kept as a word, and
            // other signs, such as an escaped brace, join the text without opening or closing a
            // group.
            if (i < rtf.size() && !std::isalpha(static_cast<unsigned char>(rtf[i]))) {
                if (rtf[i] == '*')
                    stack.back()->words.emplace_back("*", QByteArray());
                else
                    stack.back()->text += rtf[i];
                ++i;
                continue;
            }
            QByteArray name, value;
            while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])))
                name += rtf[i++];
            while (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i]))))
                value += rtf[i++];
            if (i < rtf.size() && rtf[i] == ' ')
                ++i;
            stack.back()->words.emplace_back(name, value);
        } else {
            // Line breaks in the file are not text in RTF, so a picture's hex digits spread over
            // several lines join into one run.
            if (c != '\n' && c != '\r')
                stack.back()->text += c;
            ++i;
        }
    }
    EXPECT_EQ(stack.size(), 1u) << "a group left open";
    return root;
}

} // namespace

// Lines, shapes and pictures reach the RTF file: the drawing objects at the page positions with
// their kinds, colours and pens, and the pictures with their bytes, read back group by group.
TEST(ReportDevices, RtfCarriesTheLinesShapesAndPictures) {
    const PageList pl = sample();
    const RtfGroup rtf = readRtf(toRtf(pl));
    std::vector<const RtfGroup*> shapes, pictures;
    rtf.find("shp", shapes);
    rtf.find("pict", pictures);

    // Each line and shape of the pages, where the page list has it.
    QStringList expected, found;
    int images = 0;
    for (const PageContent& p : pl.pages)
        for (const Item& it : p.items) {
            // A line may be stored with negative width or height, while the file's left and top
            // are the smaller edges.
            const QRectF r = it.rect.normalized();
            const auto tw = [](double mm) { return QString::number(std::lround(mm / 25.4 * 1440)); };
            // The shape type is 20 for a line and 3 for an ellipse, the only kind of shape in
            // `sample`.
            if (it.kind == ItemKind::Line || it.kind == ItemKind::Shape)
                expected << QStringLiteral("%1 %2,%3 %4,%5")
                                .arg(it.kind == ItemKind::Line ? 20 : 3)
                                .arg(tw(r.left()), tw(r.top()), tw(r.right()), tw(r.bottom()));
            images += it.kind == ItemKind::Image;
        }
    for (const RtfGroup* s : shapes) {
        std::vector<const RtfGroup*> inst;
        s->find("shpinst", inst);
        // Checked before `inst[0]` is used, as a drawing object without an instruction group would
        // leave the list empty.
        ASSERT_EQ(inst.size(), 1u);
        const RtfGroup& i = *inst[0];
        EXPECT_EQ(i.word("shpbxpage"), "on");
        EXPECT_EQ(i.word("shpbypage"), "on");
        found << QStringLiteral("%1 %2,%3 %4,%5")
                     .arg(QString::fromLatin1(i.property("shapeType")),
                          QString::fromLatin1(i.word("shpleft")), QString::fromLatin1(i.word("shptop")),
                          QString::fromLatin1(i.word("shpright")), QString::fromLatin1(i.word("shpbottom")));
        if (i.property("shapeType") == "3") {
            EXPECT_EQ(i.property("fFilled"), "1");
            EXPECT_EQ(i.property("fillColor"), QByteArray::number(0x00ccff)); // #ffcc00 as BGR
        }
    }
    // The lists are compared in order, so the drawing objects must also follow the order of the
    // items on the pages.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(expected.size(), 2 + 8); // a line a page, an ellipse a row

    ASSERT_EQ(int(pictures.size()), images);
    ASSERT_EQ(images, 2);
    for (const RtfGroup* p : pictures) {
        EXPECT_EQ(p->word("pngblip"), "on");
        // A PNG goes into the file byte for byte; it is not encoded again.
        EXPECT_EQ(QByteArray::fromHex(p->text), pl.images[0]);
        // 20 x 10 pixels into 10 x 5 mm, proportions kept.
        EXPECT_EQ(p->word("picwgoal"), "567");
        EXPECT_EQ(p->word("pichgoal"), "283");
    }
}

// A line drawn backwards, a dashed pen, a clear brush, no pen and a picture that is neither PNG
// nor JPEG (it goes as PNG); bytes that are no picture are left out.
TEST(ReportDevices, RtfDrawingObjectsKeepDirectionPensAndBrushes) {
    PageList pl;
    pl.width = pl.height = 100;
    pl.pages.resize(1);
    auto& items = pl.pages[0].items;
    Item line;
    line.kind = ItemKind::Line;
    // From (50, 10) to (10, 40) the rectangle has width -40 and height 30, so only the horizontal
    // flip may be set below.
    line.rect = QRectF(QPointF(50, 10), QPointF(10, 40)); // right to left, top to bottom
    line.penStyle = PenStyle::Dash;
    line.penColor = QColor(0x10, 0x20, 0x30);
    line.penWidth = 0.5;
    items.push_back(line);
    Item box;
    box.kind = ItemKind::Shape;
    box.shape = ShapeKind::RoundRect;
    box.rect = QRectF(5, 50, 30, 20);
    box.brushStyle = BrushStyle::Clear;
    box.penStyle = PenStyle::None;
    items.push_back(box);
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    pl.images = {bmp, QByteArray("no picture")};
    Item pic;
    pic.kind = ItemKind::Image;
    pic.rect = QRectF(60, 60, 20, 20);
    // Without kept proportions the 4 x 2 picture is stretched to the square box, so both goal
    // sizes are the same.
    pic.keepAspect = false;
    pic.image = 0;
    items.push_back(pic);
    pic.image = 1;
    items.push_back(pic);

    const RtfGroup rtf = readRtf(toRtf(pl));
    std::vector<const RtfGroup*> shapes, pictures;
    rtf.find("shpinst", shapes);
    rtf.find("pict", pictures);
    ASSERT_EQ(shapes.size(), 2u);
    const RtfGroup& l = *shapes[0];
    EXPECT_EQ(l.property("shapeType"), "20");
    EXPECT_EQ(l.property("fFlipH"), "1");
    // An empty value here means that the property is not written at all.
    EXPECT_EQ(l.property("fFlipV"), "");
    EXPECT_EQ(l.word("shpleft"), "567");   // 10 mm
    EXPECT_EQ(l.word("shpright"), "2835"); // 50 mm
    EXPECT_EQ(l.property("lineDashing"), "1");
    // Colours are stored with blue in the highest byte, so 10 20 30 in hex becomes 302010.
    EXPECT_EQ(l.property("lineColor"), QByteArray::number(0x302010));
    EXPECT_EQ(l.property("lineWidth"), "18000"); // 0.5 mm in EMU
    const RtfGroup& b = *shapes[1];
    EXPECT_EQ(b.property("shapeType"), "2");
    EXPECT_EQ(b.property("fFilled"), "0");
    EXPECT_EQ(b.property("fLine"), "0");
    // Two picture items went in, and the one whose bytes cannot be read as an image must leave no
    // group behind.
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->word("pngblip"), "on");
    QImage back;
    // The BMP was encoded again as PNG, so the test decodes it and compares size and colour
    // instead of bytes.
    ASSERT_TRUE(back.loadFromData(QByteArray::fromHex(pictures[0]->text), "PNG"));
    EXPECT_EQ(back.size(), QSize(4, 2));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(pictures[0]->word("picwgoal"), "1134"); // stretched to the box: 20 mm
    EXPECT_EQ(pictures[0]->word("pichgoal"), "1134");
}

TEST(ReportDevices, XlsxSheetHasTheTextsAndTheNumbersAsNumbers) {
    const PageList pl = sample();
    QTemporaryDir dir;
    const QString file = dir.filePath("r.xlsx");
    writeXlsx(pl, file, "Relatório");
    const QByteArray book = unzipEntry(file, "xl/workbook.xml");
    EXPECT_TRUE(book.contains("name=\"Relatório\"")) << book.toStdString();
    const QByteArray strings = unzipEntry(file, "xl/sharedStrings.xml");
    EXPECT_TRUE(strings.contains("Ação 1 &lt;b&gt;")) << strings.toStdString();
    EXPECT_TRUE(strings.contains("Página 2 de 2"));
    const QByteArray sheet = unzipEntry(file, "xl/worksheets/sheet1.xml");
    // Values of the rows are numbers (no shared-string type), 10.5 times the row.
    for (const char* v : {"<v>10.5</v>", "<v>21</v>", "<v>84</v>"})
        EXPECT_TRUE(sheet.contains(v)) << v;
    // This would also hold for an empty sheet; the positive checks above it give it its meaning.
    EXPECT_FALSE(sheet.contains("t=\"s\"><v>10.5"));
    // The header is row 1; the first detail value stands in row 2, right of the names.
    EXPECT_TRUE(QString::fromUtf8(sheet).contains(QRegularExpression("r=\"[B-Z]2\"[^>]*><v>10.5</v>")))
        << sheet.toStdString();
}

TEST(ReportDevices, AnUnwritableFileIsAnError) {
    const PageList pl = sample(2);
    // The folder does not exist, so no device can create its file there. Each one has to report
    // this with the same exception type instead of returning quietly.
    const QString bad = QStringLiteral("/nonexistent-folder/x");
    for (Device d : {Device::Pdf, Device::Png, Device::Text, Device::Html, Device::Rtf, Device::Xlsx})
        EXPECT_THROW(writeFile(pl, d, bad), DeviceError) << int(d);
}
