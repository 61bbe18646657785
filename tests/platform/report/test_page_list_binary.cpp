// The binary form of a page list: what is written comes back whole, and bytes that are cut short,
// damaged or made up by hand are refused with std::runtime_error, never read past their end.
#include "platform/report/PageList.h"
#include "report_fixture.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace report;
using report_test::Bytes;

namespace {

// A page list with every kind of item and every optional field, set and unset.
PageList sample() {
    PageList pl;
    pl.title = QStringLiteral("Relatório — ações");
    pl.width = 297;
    pl.height = 210.5;
    // The length is given because these are raw bytes: 0x89, "PNG", a space and "fake" make 9. The
    // second image is empty, and the image item below points at it with index 1, so an image of no
    // bytes has to keep its place in the list.
    pl.images = {QByteArray("\x89PNG fake", 9), QByteArray()};
    PageContent p1;
    Item t;
    t.kind = ItemKind::Text;
    t.rect = QRectF(10.125, 20.5, 80, 5.25);
    t.component = QStringLiteral("dbAssunto");
    t.text = QStringLiteral("Chamado número 1 — ç ã é 😀");
    t.font.family = QStringLiteral("DejaVu Serif");
    t.font.size = 9.5;
    t.font.bold = true;
    t.font.underline = true;
    t.font.color = QColor(10, 20, 30);
    t.align = HAlign::Right;
    t.backColor = QColor(255, 255, 0, 128);
    t.number = -1234.5678;
    // The item is stored as a copy, so t can serve as the pattern for later items, which change
    // only the fields they are about.
    p1.items.push_back(t);
    Item nextRow = t; // the same column one row down: only its top is written
    nextRow.rect.moveTop(26);
    nextRow.text = QStringLiteral("Chamado número 2");
    p1.items.push_back(nextRow);
    Item longText = t;
    // Here the optional fields are left unset: no component name, no number, and invalid colours
    // for background and font. They must come back unset and not as zero or black.
    longText.component.clear();
    longText.text = QString(5000, u'x') + QStringLiteral("ü");
    longText.number.reset();
    longText.backColor = QColor();
    longText.font.italic = true;
    longText.font.color = QColor();
    p1.items.push_back(longText);
    Item line;
    line.kind = ItemKind::Line;
    line.rect = QRectF(0, 1, 200, 0);
    line.component = QStringLiteral("lnRodape");
    line.penColor = QColor(0, 0, 255);
    line.penWidth = 0.5;
    line.penStyle = PenStyle::DashDot;
    p1.items.push_back(line);
    PageContent p2;
    Item shape;
    shape.kind = ItemKind::Shape;
    shape.rect = QRectF(5, 5, 50, 20);
    shape.component = QStringLiteral("shpCabecalho");
    shape.shape = ShapeKind::RoundRect;
    // A valid colour that is fully transparent, which is different from the unset QColor() used
    // above; the two must not be confused when read back.
    shape.brushColor = QColor(0, 0, 0, 0);
    shape.brushStyle = BrushStyle::DiagCross;
    shape.penColor = QColor(1, 2, 3);
    shape.penStyle = PenStyle::None;
    p2.items.push_back(shape);
    Item image;
    image.kind = ItemKind::Image;
    image.rect = QRectF(1, 2, 3, 4);
    image.image = 1;
    image.keepAspect = false;
    p2.items.push_back(image);
    Item empty = t;
    empty.text.clear();
    empty.component = QStringLiteral("dbAssunto"); // a name used twice
    p2.items.push_back(empty);
    // The last page has no items, so a page's count of zero is covered as well.
    pl.pages = {p1, p2, PageContent()};
    return pl;
}

// Puts a header in front of a body: 4 bytes of magic, 2 of version, 2 of flags and 8 for the
// body's length, 16 in all. extraLength falsifies only the length that is claimed and leaves the
// body alone: -1 claims one byte fewer than follow.
QByteArray framed(const QByteArray& body, int version = 1, int flags = 0, qint64 extraLength = 0) {
    Bytes h;
    h.raw("VDPL").u16(quint16(version)).u16(quint16(flags)).u64(quint64(body.size() + extraLength));
    return h.b + body;
}

// A text item: kind, flags (name), rectangle, name 0, text, font, alignment, no back colour.
QByteArray textItem(int fontIndex = 0, int nameIndex = 0, double x = 1, int kind = 0, int flags = 1,
                    int align = 0, int colorTag = 0) {
    Bytes i;
    i.u8(kind).u8(flags);
    // The name index is written only when bit 0 of the flags is set. Other bits go out as given
    // with no bytes to match, so the reader has to judge them from the flags alone.
    if (flags & 1)
        i.varint(quint64(nameIndex));
    i.f64(x).f64(2).f64(3).f64(4);
    i.str("texto").varint(quint64(fontIndex)).u8(align).u8(colorTag);
    // Only tag 1 is followed by a colour value. Tag 0 means no colour, and any other tag stands
    // alone for the reader to refuse.
    if (colorTag == 1)
        i.u32(0xff000000);
    return i.b;
}

// A body with one font, one name, no image and one page holding the given items.
QByteArray body(const QByteArray& items, quint64 itemCount = 1, quint64 pageCount = 1, double fontSize = 10,
                quint64 imageCount = 0) {
    // The counts for images, pages and items are written as given, whatever really follows. That
    // is how a test claims 1000 images or two items while the bytes hold none or one.
    Bytes b;
    b.str("Título").f64(210).f64(297);
    b.varint(1).str("Sans").f64(fontSize).u8(0).u8(1).u32(0xff000000);
    b.varint(1).str("lbNome");
    b.varint(imageCount);
    b.varint(pageCount).varint(itemCount).raw(items);
    return b.b;
}

void expectSameItems(const PageList& a, const PageList& b) {
    // A fatal assertion leaves only this function, not the test that called it. The size checks
    // come first because the loops index both lists with the same numbers.
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (size_t p = 0; p < a.pages.size(); ++p) {
        ASSERT_EQ(a.pages[p].items.size(), b.pages[p].items.size()) << "page " << p;
        for (size_t i = 0; i < a.pages[p].items.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "page " << p << " item " << i);
            const Item& x = a.pages[p].items[i];
            const Item& y = b.pages[p].items[i];
            EXPECT_EQ(x.kind, y.kind);
            EXPECT_EQ(x.rect, y.rect);
            EXPECT_EQ(x.component, y.component);
            EXPECT_EQ(x.text, y.text);
            EXPECT_EQ(x.font.family, y.font.family);
            EXPECT_EQ(x.font.size, y.font.size);
            EXPECT_EQ(x.font.bold, y.font.bold);
            EXPECT_EQ(x.font.italic, y.font.italic);
            EXPECT_EQ(x.font.underline, y.font.underline);
            EXPECT_EQ(x.font.color, y.font.color);
            EXPECT_EQ(x.align, y.align);
            EXPECT_EQ(x.backColor, y.backColor);
            EXPECT_EQ(x.number, y.number);
            EXPECT_EQ(x.penColor, y.penColor);
            EXPECT_EQ(x.penWidth, y.penWidth);
            EXPECT_EQ(x.penStyle, y.penStyle);
            EXPECT_EQ(x.shape, y.shape);
            EXPECT_EQ(x.brushColor, y.brushColor);
            EXPECT_EQ(x.brushStyle, y.brushStyle);
            EXPECT_EQ(x.image, y.image);
            EXPECT_EQ(x.keepAspect, y.keepAspect);
        }
    }
}

} // namespace

TEST(PageListBinary, WhatIsWrittenComesBackWhole) {
    const PageList pl = sample();
    const QByteArray bytes = pl.toBinary();
    ASSERT_TRUE(PageList::isBinary(bytes));
    // The same list written as JSON must not be taken for the binary form.
    EXPECT_FALSE(PageList::isBinary(pl.toJson()));
    const PageList back = PageList::fromBinary(bytes);
    EXPECT_EQ(back.title, pl.title);
    EXPECT_EQ(back.width, pl.width);
    EXPECT_EQ(back.height, pl.height);
    EXPECT_EQ(back.images, pl.images);
    expectSameItems(back, pl);
    // Both forms say the same thing.
    EXPECT_EQ(back.toJson(), pl.toJson());
    // A page list without pages, items or images is valid too and must survive the trip.
    EXPECT_EQ(PageList::fromBinary(PageList().toBinary()).pageCount(), 0);
}

TEST(PageListBinary, ManyFontsInTurnKeepEachItsOwn) {
    // Fonts that differ from one another in one field each, taking turns item by item, then more
    // fonts than are compared one by one.
    Font base;
    base.family = QStringLiteral("DejaVu Sans");
    base.size = 9;
    std::vector<Font> fonts(7, base);
    fonts[1].family = QStringLiteral("DejaVu Serif");
    fonts[2].size = 9.5;
    fonts[3].bold = true;
    fonts[4].italic = true;
    fonts[5].underline = true;
    fonts[6].color = QColor(200, 0, 0);
    // Adds 20 fonts of sizes 20 to 39 to the 7 above, which makes 27.
    for (int n = 0; n < 20; ++n) {
        fonts.push_back(base);
        fonts.back().size = 20 + n;
    }
    PageList pl;
    PageContent page;
    // Each font is paired with the base font, so the font changes from item to item and old ones
    // keep coming back; the second round meets every font again after all are known. That makes 2
    // x 27 x 2 = 108 items, and one given the wrong font fails the comparison.
    for (int round = 0; round < 2; ++round)
        for (size_t f = 0; f < fonts.size(); ++f)
            for (const Font& font : {fonts[0], fonts[f]}) {
                Item t;
                t.rect = QRectF(double(f), round, 5, 5);
                t.text = QString::number(f);
                t.font = font;
                page.items.push_back(t);
            }
    pl.pages.push_back(page);
    expectSameItems(PageList::fromBinary(pl.toBinary()), pl);
}

// These bytes are put together without toBinary, so a mistake made alike in writing and reading,
// which a round trip can't show, would be found here.
TEST(PageListBinary, HandWrittenBytesAreReadAsTheFormatSays) {
    const PageList pl = PageList::fromBinary(framed(body(textItem())));
    EXPECT_EQ(pl.title, QStringLiteral("Título"));
    ASSERT_EQ(pl.pageCount(), 1);
    ASSERT_EQ(pl.pages[0].items.size(), 1u);
    const Item& it = pl.pages[0].items[0];
    EXPECT_EQ(it.component, QStringLiteral("lbNome"));
    EXPECT_EQ(it.text, QStringLiteral("texto"));
    EXPECT_EQ(it.font.family, QStringLiteral("Sans"));
    EXPECT_EQ(it.rect, QRectF(1, 2, 3, 4));
    EXPECT_FALSE(it.backColor.isValid());
}

TEST(PageListBinary, DamagedOrMadeUpBytesAreRefusedWithAReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Every byte has its top bit set, meaning that more follows. At 7 bits a byte, a 64-bit number
    // needs at most 10, so the reader must stop by itself. The title's length is the first thing
    // in a body, so this is met at once.
    QByteArray tooLongNumber(11, char(0x80));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // Each row breaks one thing in otherwise valid bytes, so the expected reason is the one that
    // is reached. A count greater than the bytes left is refused as such, before any item is read;
    // a count of two items with only one present passes that check and fails as truncated when the
    // second is read.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), "shorter than its header"},
        {"header cut short", framed(body(textItem())).left(15), "shorter than its header"},
        {"other magic", QByteArray("XDPL") + framed(body(textItem())).mid(4), "unknown format"},
        {"JSON page list", PageList().toJson(), "unknown format"},
        {"version 0", framed(body(textItem()), 0), "version 0"},
        {"newer version", framed(body(textItem()), 2), "version 2"},
        {"unknown flags", framed(body(textItem()), 1, 1), "unknown flags"},
        {"length beyond the bytes", framed(body(textItem()), 1, 0, 1), "length does not match"},
        {"length short of the bytes", framed(body(textItem()), 1, 0, -1), "length does not match"},
        {"huge length", framed(body(textItem()), 1, 0, qint64(1) << 62), "length does not match"},
        {"bytes after the last page", framed(body(textItem()) + QByteArray(1, '\0')), "left over"},
        {"more pages than bytes", framed(body(textItem(), 1, quint64(1) << 40)), "more pages"},
        {"more items than bytes", framed(body(textItem(), quint64(1) << 62)), "more items"},
        {"more images than bytes", framed(body(textItem(), 1, 1, 10, 1000)), "more images"},
        {"second item missing", framed(body(textItem(), 2)), "truncated"},
        {"position repeated from no earlier item", framed(body(textItem(0, 0, 1, 0, 0x09))),
         "no earlier one"},
        {"number of eleven bytes", framed(tooLongNumber), "runs too long"},
        {"text runs past the end", framed(Bytes().varint(1000).raw("abc").b), "truncated"},
        {"missing font", framed(body(textItem(1))), "missing font"},
        {"missing name", framed(body(textItem(0, 5))), "missing name"},
        {"unknown item kind", framed(body(textItem(0, 0, 1, 4))), "unknown item kind"},
        {"unknown item flags", framed(body(textItem(0, 0, 1, 0, 0x81))), "unknown item flags"},
        {"unknown alignment", framed(body(textItem(0, 0, 1, 0, 1, 4))), "unknown alignment"},
        {"colour tag 2", framed(body(textItem(0, 0, 1, 0, 1, 0, 2))), "colour"},
        {"position not a number", framed(body(textItem(0, 0, nan))), "not a number"},
        {"position infinite", framed(body(textItem(0, 0, inf))), "not a number"},
        {"font size not a number", framed(body(textItem(), 1, 1, nan)), "not a number"},
        {"image without images", framed(body(Bytes().u8(3).u8(0).f64(0).f64(0).f64(1).f64(1).varint(0).b)),
         "missing image"},
        {"shape with unknown brush style",
         framed(body(Bytes().u8(2).u8(0).f64(0).f64(0).f64(1).f64(1).u8(0).u8(0).u8(8).b)),
         "unknown brush style"},
        {"line with unknown pen style",
         framed(body(Bytes().u8(1).u8(0).f64(0).f64(0).f64(1).f64(1).u8(0).f64(1).u8(5).b)),
         "unknown pen style"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only std::runtime_error is caught. Any other exception gets out of the loop and fails
        // the test, which is intended.
        try {
            PageList::fromBinary(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PageListBinary, EveryCutIsRefusedEvenWhenTheHeaderAgrees) {
    const QByteArray whole = sample().toBinary();
    // Cuts at every length within the first and last 2000 bytes and at every 97th in between,
    // which keeps the run short across the long text. The full length is never tried, since that
    // one is valid.
    for (qsizetype n = 0; n < whole.size(); n += (n < 2000 || n > whole.size() - 2000) ? 1 : 97) {
        SCOPED_TRACE(n);
        QByteArray cut = whole.left(n);
        EXPECT_THROW(PageList::fromBinary(cut), std::runtime_error);
        // The same cut behind a header that claims exactly these bytes: the body is checked too.
        if (n >= kPageListHeaderSize) {
            // The length field starts at offset 8, after the magic, version and flags. With it
            // corrected the header no longer gives the cut away, so the refusal has to come from
            // reading the body. The shortest case is a header that claims an empty body.
            qToLittleEndian(quint64(n - kPageListHeaderSize), cut.data() + 8);
            EXPECT_THROW(PageList::fromBinary(cut), std::runtime_error);
        }
    }
}

TEST(PageListBinary, DamagedBytesEitherReadOrFailCleanly) {
    // Each byte of the body replaced by a few telling values: the reader either builds some page
    // list or throws std::runtime_error; it never reads outside the bytes or throws anything else.
    PageList small = sample();
    small.pages[0].items[1].text = QStringLiteral("curto");
    const QByteArray whole = small.toBinary();
    int refused = 0, read = 0;
    // Starts after the header, so that the damage reaches the body's reader and isn't turned away
    // by the header checks.
    for (qsizetype i = kPageListHeaderSize; i < whole.size(); ++i) {
        for (const char v : {char(0x00), char(0x01), char(0x7f), char(0x80), char(0xff)}) {
            if (whole[i] == v)
                continue;
            // A fresh copy for each value, so that exactly one byte differs from the valid list at
            // a time.
            QByteArray damaged = whole;
            damaged[i] = v;
            try {
                const PageList pl = PageList::fromBinary(damaged);
                for (const PageContent& p : pl.pages)
                    for (const Item& it : p.items) {
                        if (it.kind == ItemKind::Image) {
                            // Whoever draws the page uses this as an index into the images, so a
                            // list that is accepted must not hold one beyond the end.
                            EXPECT_LT(size_t(it.image), pl.images.size());
                        }
                        EXPECT_TRUE(std::isfinite(it.rect.x()));
                    }
                ++read;
            } catch (const std::runtime_error&) {
                ++refused;
            }
        }
    }
    // Both outcomes have to occur. If all the damaged lists were refused, the checks on accepted
    // ones above would never have run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0); // a changed letter of a text is still a page list
}
