#pragma once
// A page list sent while the report renders: the pages go in parts, each packed on its own, so
// that the receiver reads the first parts while the sender still renders the last.
//
//   stream  "VDPS" | u16 version | u16 flags (0), then frames
//   frame   u8 kind | u32 length of its contents | contents
//     part   u32 unpacked length | zstd frame of a page list in binary form with the next pages
//            (its images: every index up to the last its pages show, empty where an earlier part
//            held the bytes)
//     texts  count, then page | item | text of each text that prints the page count
//     end    nothing: the page list is whole
//     error  UTF-8 text: the report failed after its first bytes were sent
// Counts and indexes are unsigned LEB128, numbers little-endian, texts UTF-8 behind their length.
#include "platform/report/Engine.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <stdexcept>

namespace report {

inline constexpr char kPageStreamMagic[] = "VDPS";
inline constexpr int kPageStreamVersion = 2;
inline constexpr qsizetype kPageStreamHeaderSize = 8;

// The sending side: a sink for the engine. Each part is packed on the rendering's thread, where
// its pages are still in the cache, and handed to `out` as soon as it is whole; the frames
// without pages go with the next hand-over.
class PageStreamWriter : public PageSink {
public:
    // Takes the next bytes of the stream; `last` with its final bytes (after finish() or fail()).
    using Out = std::function<void(QByteArray bytes, bool last)>;
    // A part is sent once it holds at least this many items (and at the end).
    static constexpr size_t kItemsPerPart = 2000;

    // The stream's first bytes go with the first part.
    PageStreamWriter(QString title, double width, double height, Out out);

    void image(int index, const QByteArray& bytes) override;
    void page(PageContent&& page) override;
    void pageTexts(std::vector<PageText> texts) override;
    // The pages not yet sent and the end frame (after pageTexts, or when no page came).
    void finish();
    // An error frame: the receiver fails with this text.
    void fail(const QString& error);
    // Pages given so far.
    int pages() const { return pages_; }

private:
    // The pages gathered, as a part; flush: handed over at once with the frames held.
    void sendPart(bool flush = true);
    // Adds a frame to those held; flush: hands them all to `out`. Frames with no pages (the
    // stream's first bytes, the texts) wait for the next part or the end: each hand-over wakes
    // the thread that sends, and waking a thread that slept costs the rendering thread tens of
    // microseconds on a virtual machine.
    void send(QByteArray frame, bool flush, bool last);

    PageList head_; // title and size, with the pages of the part being gathered
    size_t items_ = 0;
    std::vector<QByteArray> images_; // every image given so far
    int imagesSent_ = 0;             // images before this index went in earlier parts
    bool sentPart_ = false;
    int pages_ = 0;
    QByteArray held_; // frames waiting for the next hand-over
    Out out_;
};

// A failure the sender reported in the stream (its text is the sender's).
class PageStreamFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The receiving side: takes the bytes as they arrive and puts the page list together. add()
// throws PageStreamFailed for an error frame and std::runtime_error for bytes that are not such a
// stream or break its rules.
class PageStreamReader {
public:
    void add(QByteArrayView bytes);
    bool finished() const { return finished_; }
    // The whole page list, once finished.
    PageList take();
    // The pages read so far, while the stream goes on (the texts that print the page count come
    // at the end).
    const PageList& pagesSoFar() const { return pages_; }

private:
    void frame(quint8 kind, QByteArrayView contents);

    QByteArray pending_; // bytes of a frame not yet whole
    bool started_ = false, finished_ = false, sawPart_ = false;
    PageList pages_;
};

} // namespace report
