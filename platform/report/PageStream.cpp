/*
 * Packs a rendering's pages into a stream of frames on one side and rebuilds the page list from
 * them on the other. The writer gathers pages until they hold enough items, then packs them into
 * one part together with the images new since the last part; frames that carry no pages wait in a
 * buffer for the next hand-over. The reader buffers whatever bytes arrive, handles each frame once
 * it is whole and adds its pages to the list. Order matters: images come before the part that
 * counts them, texts after their pages, and finish() or fail() last.
 */
#include "platform/report/PageStream.h"

#include "platform/report/BinaryForm.h"

#include <QtEndian>

#include <zstd.h>

#include <cstring>
#include <utility>

namespace report {

namespace {

// These values are written into the stream, so changing one breaks readers of the same version.
enum FrameKind : quint8 { kPart = 1, kTexts = 2, kEnd = 3, kError = 4 };
constexpr qsizetype kFrameHead = 1 + 4;
// A part unpacks to at most this much (a page list with large images may come near it).
constexpr quint32 kMostUnpacked = 512u * 1024 * 1024;
// zstd's fastest regular level: a part packs in about half the time deflate took at its fastest,
// and smaller.
constexpr int kPartLevel = 1;

[[noreturn]] void bad(const char* what) {
    throw std::runtime_error(std::string("page stream: ") + what);
}

// Builds a frame from finished contents. Parts don't come through here: packPart() writes its own
// head in place, which saves copying the packed bytes again.
QByteArray frame(FrameKind kind, const QByteArray& contents) {
    detail::BinaryWriter f(kFrameHead + contents.size());
    f.u8(kind);
    f.u32(quint32(contents.size()));
    std::memcpy(f.grow(contents.size()), contents.constData(), size_t(contents.size()));
    return f.take();
}

// A part: the page list in binary form, packed with zstd behind its unpacked length.
QByteArray packPart(const PageList& part) {
    struct Compressor {
        ZSTD_CCtx* c = ZSTD_createCCtx();
        ~Compressor() { ZSTD_freeCCtx(c); }
    };
    // One context per thread, reused for each part packed there and freed when the thread ends.
    thread_local Compressor z;
    if (!z.c)
        throw std::bad_alloc();
    const QByteArray plain = part.toBinary();
    // With this much room zstd can't fail for lack of space; the unused tail is cut off below.
    const size_t bound = ZSTD_compressBound(size_t(plain.size()));
    QByteArray f(qsizetype(kFrameHead + 4 + bound), Qt::Uninitialized);
    const size_t packed = ZSTD_compressCCtx(z.c, f.data() + kFrameHead + 4, bound, plain.constData(),
                                            size_t(plain.size()), kPartLevel);
    if (ZSTD_isError(packed))
        bad("a part did not pack");
    f[0] = char(kPart);
    // The frame length counts the four bytes of the unpacked length too: 1000 plain bytes packed
    // into 300 give a length of 304 and a frame of 309 bytes.
    qToLittleEndian(quint32(4 + packed), f.data() + 1);
    qToLittleEndian(quint32(plain.size()), f.data() + kFrameHead);
    f.truncate(qsizetype(kFrameHead + 4 + packed));
    return f;
}

} // namespace

PageStreamWriter::PageStreamWriter(QString title, double width, double height, Out out)
    : out_(std::move(out)) {
    head_.title = std::move(title);
    head_.width = width;
    head_.height = height;
    detail::BinaryWriter h(kPageStreamHeaderSize);
    std::memcpy(h.grow(4), kPageStreamMagic, 4);
    h.u16(quint16(kPageStreamVersion));
    h.u16(0); // flags
    held_ = h.take();
}

void PageStreamWriter::send(QByteArray frame, bool flush, bool last) {
    held_ += frame;
    // The exchange empties the buffer before out_ runs, so no frame is handed over twice.
    if (flush)
        out_(std::exchange(held_, QByteArray()), last);
}

void PageStreamWriter::image(int index, const QByteArray& bytes) {
    // Index 3 into an empty list makes four slots. A slot still empty when its part goes makes the
    // reader refuse the stream, so it must be filled by then.
    if (size_t(index) >= images_.size())
        images_.resize(size_t(index) + 1);
    images_[size_t(index)] = bytes;
}

void PageStreamWriter::page(PageContent&& page) {
    items_ += page.items.size();
    ++pages_;
    head_.pages.push_back(std::move(page));
    // Parts break only between pages: with pages of 900 items the third brings the count to 2700
    // and sends all three.
    if (items_ >= kItemsPerPart)
        sendPart();
}

void PageStreamWriter::sendPart(bool flush) {
    PageList part;
    part.title = head_.title;
    part.width = head_.width;
    part.height = head_.height;
    part.pages = std::move(head_.pages);
    // A moved-from vector has no promised contents, so it is cleared before new pages are
    // gathered.
    head_.pages.clear();
    part.images.resize(images_.size());
    // Earlier images stay as empty slots, so indexes keep their meaning across parts without the
    // bytes going twice.
    for (size_t i = size_t(imagesSent_); i < images_.size(); ++i)
        part.images[i] = images_[i];
    imagesSent_ = int(images_.size());
    items_ = 0;
    sentPart_ = true;
    send(packPart(part), flush, false);
}

void PageStreamWriter::pageTexts(std::vector<PageText> texts) {
    if (texts.empty())
        return;
    // The texts go after the pages they belong to.
    if (!head_.pages.empty())
        sendPart(false);
    detail::BinaryWriter c(qsizetype(texts.size()) * 16);
    c.varint(texts.size());
    for (const PageText& t : texts) {
        c.varint(quint64(t.page));
        c.varint(quint64(t.item));
        c.string(t.text);
    }
    send(frame(kTexts, c.take()), false, false);
}

void PageStreamWriter::finish() {
    // A report without pages still sends one empty part, since it carries the title and size and
    // the reader refuses an end before any part.
    if (!head_.pages.empty() || !sentPart_)
        sendPart(false);
    send(frame(kEnd, QByteArray()), true, true);
}

void PageStreamWriter::fail(const QString& error) {
    // Frames already held go out ahead of the error; pages gathered but not yet packed are
    // dropped.
    send(frame(kError, error.toUtf8()), true, true);
}

void PageStreamReader::add(QByteArrayView bytes) {
    pending_.append(bytes.data(), bytes.size());
    qsizetype at = 0;
    if (!started_) {
        if (pending_.size() < kPageStreamHeaderSize)
            return;
        if (!pending_.startsWith(kPageStreamMagic))
            bad("unknown format");
        const int version = qFromLittleEndian<quint16>(pending_.constData() + 4);
        if (version != kPageStreamVersion)
            bad("a version this program does not read");
        if (qFromLittleEndian<quint16>(pending_.constData() + 6) != 0)
            bad("unknown flags");
        started_ = true;
        at = kPageStreamHeaderSize;
    }
    while (pending_.size() - at >= kFrameHead) {
        if (finished_)
            bad("bytes after the end");
        const quint8 kind = quint8(pending_[at]);
        const quint32 length = qFromLittleEndian<quint32>(pending_.constData() + at + 1);
        if (length > kMostUnpacked)
            bad("a frame longer than any this program reads");
        // An unfinished frame waits for more bytes. With 12 bytes left and a length of 10, only 7
        // follow the head, so all 12 stay pending.
        if (pending_.size() - at - kFrameHead < qsizetype(length))
            break;
        frame(kind, QByteArrayView(pending_.constData() + at + kFrameHead, qsizetype(length)));
        at += kFrameHead + qsizetype(length);
    }
    // The check in the loop needs a whole frame head to run; this one catches one to four stray
    // bytes.
    if (finished_ && pending_.size() > at)
        bad("bytes after the end");
    pending_.remove(0, at);
}

void PageStreamReader::frame(quint8 kind, QByteArrayView contents) {
    switch (kind) {
    case kPart: {
        if (contents.size() < 4)
            bad("a part without its length");
        const quint32 unpacked = qFromLittleEndian<quint32>(contents.data());
        if (unpacked > kMostUnpacked)
            bad("a part larger than any this program reads");
        struct Decompressor {
            ZSTD_DCtx* d = ZSTD_createDCtx();
            ~Decompressor() { ZSTD_freeDCtx(d); }
        };
        thread_local Decompressor z;
        if (!z.d)
            throw std::bad_alloc();
        QByteArray plain(qsizetype(unpacked), Qt::Uninitialized);
        const size_t got = ZSTD_decompressDCtx(z.d, plain.data(), size_t(plain.size()), contents.data() + 4,
                                               size_t(contents.size() - 4));
        // Contents that unpack to more than the stated length make zstd report an error, fewer
        // show in the count.
        if (ZSTD_isError(got) || got != unpacked)
            bad("a part does not unpack to its length");
        PageList part = PageList::fromBinary(plain);
        if (!sawPart_) {
            pages_.title = part.title;
            pages_.width = part.width;
            pages_.height = part.height;
            sawPart_ = true;
        }
        if (pages_.images.size() < part.images.size())
            pages_.images.resize(part.images.size());
        // An empty slot is accepted only if an earlier part filled it. After a part with images 0
        // and 1, the next may bring three slots with only the last filled.
        for (size_t i = 0; i < part.images.size(); ++i) {
            if (!part.images[i].isEmpty())
                pages_.images[i] = std::move(part.images[i]);
            else if (pages_.images[i].isEmpty())
                bad("a part shows an image that never came");
        }
        // Pages are appended in order of arrival, which the page indexes in the texts frame rely
        // on.
        if (pages_.pages.empty())
            pages_.pages = std::move(part.pages);
        else
            std::move(part.pages.begin(), part.pages.end(), std::back_inserter(pages_.pages));
        return;
    }
    case kTexts: {
        detail::BinaryReader c(contents.data(), contents.data() + contents.size(), "page stream");
        const quint64 n = c.varint();
        // Each text takes more than one byte, so a larger count is certainly false and is refused
        // before the loop.
        if (n > quint64(c.left()))
            bad("more texts than bytes");
        for (quint64 k = 0; k < n; ++k) {
            const quint64 page = c.varint();
            const quint64 item = c.varint();
            QString text = c.string();
            // The page is checked first, so the item check never reaches past the list.
            if (page >= pages_.pages.size() || item >= pages_.pages[page].items.size())
                bad("a text for an item that never came");
            Item& it = pages_.pages[page].items[item];
            if (it.kind != ItemKind::Text)
                bad("a text for an item that is not a text");
            it.text = std::move(text);
        }
        if (c.left() != 0)
            bad("bytes left over after the texts");
        return;
    }
    case kEnd:
        if (!contents.isEmpty())
            bad("an end with contents");
        if (!sawPart_)
            bad("an end before any page");
        finished_ = true;
        return;
    case kError:
        throw PageStreamFailed(QString::fromUtf8(contents).toStdString());
    default:
        bad("unknown frame");
    }
}

// Moves the list out, so call it once; pagesSoFar() has nothing dependable to show afterwards.
PageList PageStreamReader::take() {
    if (!finished_)
        bad("the page list is not whole");
    return std::move(pages_);
}

} // namespace report
