// Pages sent while the report renders: what the reader puts together is the page list the engine
// makes in one piece (page numbers, page counts and images included), however the bytes are cut on
// the way; failures the sender reports and streams that are cut, damaged or made up are refused.
#include "platform/report/PageStream.h"
#include "report_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zstd.h>

using namespace report;
using namespace report_test;

namespace {

QString pngBase64(QColor colour) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Many pages: a logo and the page number in the header, "page N of M" in the footer, and a second
// image first shown in the summary, on the last page.
Layout manyPages(bool twoPass) {
    const QString rep = QStringLiteral(R"({
      "pipeline": "dbT",
      "bands": [
        {"type": "pageHeader", "height": 10, "components": [
          {"type": "image", "name": "imLogo", "image": "@LOGO@", "width": 10, "height": 5},
          {"type": "systemVariable", "name": "lbNumero", "variable": "pageNumber", "left": 20, "width": 30,
           "height": 5}]},
        {"type": "detail", "height": 10, "components": [
          {"type": "dataText", "name": "dbN", "field": "N", "width": 20, "height": 5},
          {"type": "dataText", "name": "dbNome", "field": "Nome", "left": 20, "width": 50, "height": 5}]},
        {"type": "summary", "height": 10, "components": [
          {"type": "image", "name": "imFim", "image": "@FIM@", "width": 10, "height": 5}]},
        {"type": "pageFooter", "height": 10, "components": [
          {"type": "systemVariable", "name": "lbPagina", "variable": "pageNofM", "format": "Página %1 de %2",
           "width": 80, "height": 5}]}
      ]})")
                            .replace("@LOGO@", pngBase64(Qt::red))
                            .replace("@FIM@", pngBase64(Qt::blue));
    return layout(rep, 100, twoPass);
}

DataSet rows(int n) {
    std::vector<std::vector<QVariant>> r;
    for (int i = 1; i <= n; ++i)
        r.push_back({i, QStringLiteral("Linha número %1 — ação").arg(i)});
    DataSet data;
    data.add("dbT", table({"N", "Nome"}, r));
    return data;
}

// What the writer hands over, each hand-over apart; `ended` once the last came (nothing may follow).
struct Frames {
    std::vector<QByteArray> list;
    bool ended = false;
    PageStreamWriter::Out out() {
        return [this](QByteArray bytes, bool last) {
            EXPECT_FALSE(ended) << "bytes after the last hand-over";
            list.push_back(std::move(bytes));
            ended = last;
        };
    }
    QByteArray bytes() const {
        QByteArray all;
        for (const QByteArray& f : list)
            all += f;
        return all;
    }
};

PageList readInSlices(const QByteArray& bytes, qsizetype slice) {
    PageStreamReader r;
    for (qsizetype at = 0; at < bytes.size(); at += slice) {
        EXPECT_FALSE(r.finished());
        r.add(QByteArrayView(bytes).sliced(at, std::min(slice, bytes.size() - at)));
    }
    EXPECT_TRUE(r.finished());
    return r.take();
}

// A sink that fails after some pages, as the service's does when its client has gone.
class FailingSink : public PageSink {
public:
    FailingSink(PageStreamWriter& w, int pages) : w_(w), left_(pages) {}
    void image(int index, const QByteArray& bytes) override { w_.image(index, bytes); }
    void page(PageContent&& page) override {
        if (left_-- == 0)
            throw std::runtime_error("o cliente desistiu");
        w_.page(std::move(page));
    }
    void pageTexts(std::vector<PageText> texts) override { w_.pageTexts(std::move(texts)); }

private:
    PageStreamWriter& w_;
    int left_;
};

Bytes frame(int kind, const QByteArray& contents) {
    return Bytes().u8(kind).u32(quint32(contents.size())).raw(contents);
}

QByteArray head() {
    return Bytes().raw("VDPS").u16(2).u16(0).b;
}

// A part frame holding the given page list, packed as the writer packs it.
QByteArray partFrame(const PageList& pl) {
    const QByteArray plain = pl.toBinary();
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(plain.size()))), Qt::Uninitialized);
    packed.truncate(qsizetype(
        ZSTD_compress(packed.data(), size_t(packed.size()), plain.constData(), size_t(plain.size()), 1)));
    return frame(1, Bytes().u32(quint32(plain.size())).raw(packed).b).b;
}

PageList onePage(int imageIndex = -1, int images = 0) {
    PageList pl;
    pl.title = QStringLiteral("T");
    pl.images.resize(size_t(images));
    Item t;
    t.text = QStringLiteral("texto");
    pl.pages.emplace_back();
    pl.pages[0].items.push_back(t);
    if (imageIndex >= 0) {
        Item i;
        i.kind = ItemKind::Image;
        i.image = imageIndex;
        pl.pages[0].items.push_back(i);
    }
    return pl;
}

} // namespace

TEST(PageStream, PagesSentWhileRenderingComeBackAsTheWholeRender) {
    const DataSet data = rows(2500);
    for (const bool twoPass : {true, false}) {
        SCOPED_TRACE(twoPass ? "two passes" : "one pass");
        const Layout l = manyPages(twoPass);
        RenderOptions opt;
        opt.title = QStringLiteral("Relatório — partes");
        const PageList whole = render(l, data, opt);
        ASSERT_GT(whole.pageCount(), 100);
        ASSERT_EQ(whole.images.size(), 2u);

        Frames frames;
        PageStreamWriter w(opt.title, l.page.width, l.page.height, frames.out());
        opt.sink = &w;
        const PageList left = render(l, data, opt);
        w.finish();
        EXPECT_EQ(left.pageCount(), 0); // every page went to the sink
        EXPECT_TRUE(left.images.empty());
        EXPECT_EQ(w.pages(), whole.pageCount());
        // A hand-over for each part, the first with the stream's header, the last with the page
        // counts and the end; nothing before the first part.
        EXPECT_GE(frames.list.size(), 3u);
        EXPECT_TRUE(frames.ended);
        EXPECT_EQ(frames.list.front().at(kPageStreamHeaderSize), 1); // a part follows the header

        const QByteArray bytes = frames.bytes();
        for (const qsizetype slice : {qsizetype(1), qsizetype(7), qsizetype(4096), bytes.size()}) {
            SCOPED_TRACE(testing::Message() << "slices of " << slice);
            const PageList back = readInSlices(bytes, slice);
            EXPECT_EQ(back.toBinary(), whole.toBinary());
            EXPECT_EQ(textsOf(back, "lbPagina").last(),
                      QStringLiteral("Página %1 de %1").arg(whole.pageCount()));
        }
    }
}

TEST(PageStream, AFailureAfterTheFirstPagesReachesTheReaderWithTheSendersText) {
    const Layout l = manyPages(false);
    Frames frames;
    PageStreamWriter w(QStringLiteral("T"), l.page.width, l.page.height, frames.out());
    FailingSink sink(w, 80);
    RenderOptions opt;
    opt.sink = &sink;
    EXPECT_THROW(render(l, rows(1000), opt), std::runtime_error);
    w.fail(QStringLiteral("Relatório interrompido: ação"));
    EXPECT_TRUE(frames.ended);
    const QByteArray bytes = frames.bytes();

    PageStreamReader r;
    try {
        r.add(bytes);
        FAIL() << "an error frame was read as pages";
    } catch (const PageStreamFailed& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Relatório interrompido: ação"));
    }
    // Cut before the end: read as far as it goes, never whole.
    PageStreamReader cut;
    cut.add(QByteArrayView(bytes).first(bytes.size() - 3));
    EXPECT_FALSE(cut.finished());
    EXPECT_THROW(cut.take(), std::runtime_error);
    // The engine gave its script engine back: the next rendering on this thread works.
    EXPECT_GT(render(l, rows(10)).pageCount(), 0);
}

TEST(PageStream, DamagedOrMadeUpStreamsAreRefused) {
    const QByteArray end = frame(3, {}).b;
    const QByteArray part = partFrame(onePage());
    const QByteArray goodPart = head() + part;
    QByteArray badPack = partFrame(onePage());
    badPack[badPack.size() - 1] = char(badPack[badPack.size() - 1] ^ 0x55);
    QByteArray wrongLength = part;
    qToLittleEndian(quint32(qFromLittleEndian<quint32>(part.constData() + 5) + 1), wrongLength.data() + 5);
    PageList logo = onePage(0, 1);
    logo.images[0] = QByteArray("png", 3);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"another format", Bytes().raw("VDPL").u16(2).u16(0).b + end},
        {"an earlier version", Bytes().raw("VDPS").u16(1).u16(0).b + end},
        {"a later version", Bytes().raw("VDPS").u16(3).u16(0).b + end},
        {"unknown flags", Bytes().raw("VDPS").u16(2).u16(1).b + end},
        {"an unknown frame", goodPart + frame(9, {}).b},
        {"an end with contents", goodPart + frame(3, "x").b},
        {"an end before any page", head() + end},
        {"bytes after the end", goodPart + end + end},
        {"a part that does not unpack", head() + badPack + end},
        {"a part whose length lies", head() + wrongLength + end},
        {"a part too large to take", head() + frame(1, Bytes().u32(0xF0000000u).raw("x").b).b},
        {"an image that never came", head() + partFrame(onePage(0, 1)) + end},
        {"a text for a missing page", goodPart + frame(2, Bytes().u8(1).u8(1).u8(0).u8(1).raw("x").b).b},
        {"a text for a missing item", goodPart + frame(2, Bytes().u8(1).u8(0).u8(5).u8(1).raw("x").b).b},
        {"a text for an image",
         head() + partFrame(logo) + frame(2, Bytes().u8(1).u8(0).u8(1).u8(1).raw("x").b).b},
        {"more texts than bytes", goodPart + frame(2, Bytes().u8(100).b).b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageStreamReader r;
        EXPECT_THROW(r.add(c.bytes), std::runtime_error);
    }
    // The same bytes, whole: read.
    PageStreamReader ok;
    ok.add(head() + partFrame(logo) + part + end);
    ASSERT_TRUE(ok.finished());
    const PageList pl = ok.take();
    EXPECT_EQ(pl.pageCount(), 2);
    EXPECT_EQ(pl.images.size(), 1u);
}
