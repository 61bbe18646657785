/*
 * Turns finished pages, whose items carry boxes in millimetres and fonts in points, into PDF,
 * print, picture, text, HTML, RTF or spreadsheet output. PDF, print and pictures share
 * PagePainter, which scales millimetres to device pixels and remembers the painter's font and pen
 * between items, so its drawing methods must keep that record true. Text, HTML and RTF are built
 * whole in memory and handed to saveText, while the spreadsheet is written cell by cell through
 * libxlsxwriter. writeFile picks the route for a file device, and the failures detected here
 * surface as DeviceError.
 */
#include "platform/report/Devices.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace report {

namespace {

// The size stays in points, so the device's resolution decides how many pixels it becomes. Hinting
// is turned off because it snaps glyphs to the pixel grid, which would make text widths differ
// between a coarse image and a fine PDF. The item's colour is not carried here; it reaches the
// painter through the pen.
QFont deviceFont(const Font& f) {
    QFont q(f.family);
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

// The default branch covers the solid style and also a value with no case here, so such a line
// still shows.
Qt::PenStyle qtPen(PenStyle s) {
    switch (s) {
    case PenStyle::Dash:
        return Qt::DashLine;
    case PenStyle::Dot:
        return Qt::DotLine;
    case PenStyle::DashDot:
        return Qt::DashDotLine;
    case PenStyle::None:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

// Clear is the style that paints nothing; a value with no case here falls through to a solid fill.
Qt::BrushStyle qtBrush(BrushStyle s) {
    switch (s) {
    case BrushStyle::Clear:
        return Qt::NoBrush;
    case BrushStyle::Horizontal:
        return Qt::HorPattern;
    case BrushStyle::Vertical:
        return Qt::VerPattern;
    case BrushStyle::FDiagonal:
        return Qt::FDiagPattern;
    case BrushStyle::BDiagonal:
        return Qt::BDiagPattern;
    case BrushStyle::Cross:
        return Qt::CrossPattern;
    case BrushStyle::DiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

void saveText(const QByteArray& bytes, const QString& file) {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed open, a
    // short write or a failed commit throws and leaves an existing file with its old content.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw DeviceError(QStringLiteral("cannot write %1: %2").arg(file, f.errorString()).toStdString());
}

// Page numbers are zero-based in the code and one-based in the message: asking for page 3 of a
// three-page list reports that there is no page 4. An empty list has no valid page at all.
void checkPage(const PageList& pages, int page) {
    if (page < 0 || page >= pages.pageCount())
        throw DeviceError(QStringLiteral("there is no page %1").arg(page + 1).toStdString());
}

} // namespace

namespace {

// Page images are big (an A4 page at 96 dpi holds 3.5 MB), and writing memory the process has not
// used yet costs far more than drawing the page on it. The buffers of the page images let go are
// kept, a few, for the next images of the same size.
class ImageBuffers {
public:
    // A blank RGB32 image of that size over a kept buffer, or a new one.
    static QImage image(QSize size) {
        // RGB32 takes four bytes a pixel, so rows need no padding. The product is computed in
        // qsizetype because it could overflow an int for large pages. A page of 794 by 1123 pixels
        // needs 3176 bytes a row and 3566648 in all.
        const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
        const qsizetype bytes = bytesPerLine * size.height();
        // Never destroyed: images may outlive the static objects.
        static ImageBuffers* const pool = new ImageBuffers;
        // Ownership passes to this function here. From now on the buffer belongs to nobody but the
        // image about to be built, and it comes back through release.
        Buffer* b = pool->take(bytes);
        if (!b)
            b = new Buffer{pool, std::make_unique_for_overwrite<uchar[]>(size_t(bytes)), bytes};
        // The image borrows the memory and calls release when its last copy goes away. The pixels
        // are whatever the buffer held before, or uninitialised in a new one, so the caller has to
        // fill the image before drawing on it.
        QImage img(b->data.get(), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32, &release,
                   b);
        // QImage does not run the cleanup function when it refuses the arguments, for example a
        // size of zero, so the buffer is handed back here. Without this it would leak.
        if (img.isNull())
            release(b);
        return img;
    }

private:
    // Both limits hold at once: at most four buffers wait for reuse, and together they take at
    // most 64 MiB.
    static constexpr size_t kKept = 4;
    static constexpr qsizetype kKeptBytes = qsizetype(64) << 20;

    // Carries its pool along because the image's cleanup function is static and receives nothing
    // but this pointer.
    struct Buffer {
        ImageBuffers* pool;
        std::unique_ptr<uchar[]> data;
        qsizetype bytes;
    };

    // Looks for an exact byte count, so a kept buffer is never partly used. Width and height do
    // not matter: a portrait page and the same page in landscape need equally many bytes and can
    // share one, as the row length is given anew to each image.
    Buffer* take(qsizetype bytes) {
        std::scoped_lock lock(mutex_);
        for (auto i = free_.begin(); i != free_.end(); ++i)
            if ((*i)->bytes == bytes) {
                // The pointer must leave the unique_ptr before the entry is erased, otherwise the
                // erase would free the memory being returned.
                Buffer* b = i->release();
                free_.erase(i);
                kept_ -= bytes;
                return b;
            }
        return nullptr;
    }

    // The image's cleanup: the buffer is kept, the oldest kept ones making room for it.
    static void release(void* info) {
        // Declared before the lock, so it is destroyed after it: a buffer too big to keep is freed
        // once the mutex is already released. Images may be let go on any thread, which is why the
        // pool is locked here too.
        std::unique_ptr<Buffer> b(static_cast<Buffer*>(info));
        ImageBuffers& pool = *b->pool;
        std::scoped_lock lock(pool.mutex_);
        if (b->bytes > kKeptBytes)
            return;
        // With four buffers waiting, a fifth pushes out the oldest. The loop also drops buffers
        // until the new one fits the byte limit; it always gets there, since an empty list has a
        // total of zero and a buffer above the limit has already been turned away.
        while (!pool.free_.empty() && (pool.free_.size() >= kKept || pool.kept_ + b->bytes > kKeptBytes)) {
            pool.kept_ -= pool.free_.front()->bytes;
            pool.free_.erase(pool.free_.begin());
        }
        // kept_ stays equal to the sum of the sizes in free_; take and the loop above subtract
        // what they remove.
        pool.kept_ += b->bytes;
        pool.free_.push_back(std::move(b));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> free_; // oldest first
    qsizetype kept_ = 0;
};

// Draws the pages of one list on one painter, keeping what the items share from one to the next:
// the fonts resolved for the device (a report has a handful), the font and pen the painter holds,
// the decoded pictures.
class PagePainter {
public:
    // The scale is pixels per millimetre: 96 dpi gives 96 / 25.4, about 3.78. The painter and the
    // page list are held by reference and must outlive this object. Each picture gets a null slot
    // that is filled when the picture is first drawn.
    PagePainter(QPainter& p, const PageList& pages, double dpi)
        : p_(p), pages_(pages), s_(dpi / 25.4), decoded_(pages.images.size()) {}

    void paint(int page) {
        checkPage(pages_, page);
        // Items are painted in list order, so a later one covers an earlier one where they
        // overlap.
        for (const Item& it : pages_.pages[size_t(page)].items) {
            switch (it.kind) {
            case ItemKind::Text:
                text(it);
                break;
            case ItemKind::Line:
                line(it);
                break;
            case ItemKind::Shape:
                shape(it);
                break;
            case ItemKind::Image:
                image(it);
                break;
            }
        }
    }

private:
    // First character code that is no longer looked up one by one. It is also the length of the
    // table in DeviceFont, so plain must test against it before using a character as an index.
    static constexpr char16_t kPlainEnd = 0x250;

    struct DeviceFont {
        Font font;
        QFont qfont; // as the painter holds it, resolved for the device
        QFontMetricsF metrics;
        double ascent;
        // Per character below kPlainEnd: 0 not known yet, 1 the font's own glyph, -1 not.
        std::array<signed char, kPlainEnd> own{};
    };

    QRectF px(const QRectF& r) const {
        return QRectF(r.x() * s_, r.y() * s_, r.width() * s_, r.height() * s_);
    }

    // Colour is left out on purpose: two texts that differ in colour alone share one resolved
    // font. The cheap fields are compared first and the family string last.
    static bool sameFont(const Font& a, const Font& b) {
        return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
               a.family == b.family;
    }

    // The painter set to the item's font, and what is known of it.
    DeviceFont& useFont(const Font& f) {
        // Neighbouring items mostly share a font, and then neither a search nor a call to the
        // painter is needed. This relies on nobody else changing the painter's font while this
        // object is in use.
        if (font_ && sameFont(font_->font, f))
            return *font_;
        DeviceFont* found = nullptr;
        for (const auto& d : fonts_)
            if (sameFont(d->font, f)) {
                found = d.get();
                break;
            }
        if (found) {
            p_.setFont(found->qfont);
        } else {
            // Setting the font and reading it back gives the font as resolved for the painter's
            // device, so the metrics taken from it are in that device's pixels. Metrics of the
            // unresolved font would be measured at another resolution and misplace the text.
            p_.setFont(deviceFont(f));
            const QFont resolved = p_.font();
            fonts_.push_back(
                std::make_unique<DeviceFont>(DeviceFont{f, resolved, QFontMetricsF(resolved), 0}));
            // The entries live behind unique_ptr, so this pointer and font_ stay valid when the
            // vector grows later.
            found = fonts_.back().get();
            found->ascent = found->metrics.ascent();
        }
        font_ = found;
        return *found;
    }

    // Skips the painter call when the pen is already the plain one of this colour. A method that
    // sets another pen has to clear textPen_, or the next text would be drawn with that pen.
    void usePen(const QColor& c) {
        if (textPen_ && penColor_ == c)
            return;
        p_.setPen(c);
        penColor_ = c;
        textPen_ = true;
    }

    // A text the font draws alone from one run of Latin letters, digits and signs: laid out as a
    // single line, it lands where a plain draw at its baseline puts it. Anything else (controls,
    // other scripts, directions, characters the font leaves to another, and underlines, which the
    // layout draws its own way) goes through the full layout.
    static bool plain(DeviceFont& f, const QString& text) {
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c >= kPlainEnd)
                return false;
            // The answer is remembered per font and character, so a long report asks the font
            // about each letter once.
            signed char& own = f.own[c];
            if (own == 0)
                own = f.metrics.inFont(ch) ? 1 : -1;
            if (own < 0)
                return false;
        }
        return true;
    }

    void text(const Item& it) {
        const QRectF r = px(it.rect);
        if (it.backColor.isValid())
            p_.fillRect(r, it.backColor);
        if (it.text.isEmpty())
            return;
        // Font and pen are set before the two ways of drawing part, because both depend on them.
        // The background was filled earlier, so an empty text still shows its coloured box.
        DeviceFont& f = useFont(it.font);
        usePen(it.font.color);
        // A right-to-left painter is sent to the full layout because there the left and right
        // alignment flags swap sides.
        if (!it.font.underline && p_.layoutDirection() != Qt::RightToLeft && plain(f, it.text)) {
            // Where the single-line layout of the slower path puts it: the line's top at the box's
            // top, its advance against the box's left, right or centre (the text engine cuts both
            // to the same 1/64 pixel).
            double x = r.x();
            if (it.align == HAlign::Right || it.align == HAlign::Center) {
                // A box 100 pixels wide with a text of 60 leaves a room of 40: right alignment
                // moves the text by 40, centring by 20. When the text is wider than its box the
                // room is negative and the text sticks out on the left, or on both sides when
                // centred.
                const double room = r.width() - f.metrics.horizontalAdvance(it.text);
                x += it.align == HAlign::Right ? room : room / 2;
            }
            // drawText with a point takes the baseline, not the top, hence the ascent added to the
            // box's top.
            p_.drawText(QPointF(x, r.y() + f.ascent), it.text);
            return;
        }
        // One line and no clipping: line breaks do not split the text, and a text too wide for its
        // box is drawn past the edge instead of being cut.
        int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        flags |= it.align == HAlign::Right    ? Qt::AlignRight
                 : it.align == HAlign::Center ? Qt::AlignHCenter
                                              : Qt::AlignLeft;
        p_.drawText(r, flags, it.text);
    }

    // The item's box is read as a segment from its top left to its bottom right corner. QRectF
    // places the right edge at left plus width, so a negative width or height simply makes the
    // line run backwards.
    void line(const Item& it) {
        // Thin pens are raised to one pixel so they do not fade out: 0.1 mm at 96 dpi would be
        // 0.38 pixels and is drawn as 1.
        const double width = std::max(1.0, it.penWidth * s_);
        const QPointF a(it.rect.left() * s_, it.rect.top() * s_),
            b(it.rect.right() * s_, it.rect.bottom() * s_);
        // A solid line along an axis, wider than a pixel, on a raster device is the rectangle its
        // stroke covers: filled, it gives the same pixels without setting up a pen.
        if (it.penStyle == PenStyle::Solid && it.penColor.isValid() && width > 1 && p_.paintEngine() &&
            p_.paintEngine()->type() == QPaintEngine::Raster && (a.y() == b.y() || a.x() == b.x()) &&
            a != b) {
            // The rectangle reaches half the width to either side and ends exactly at the end
            // points, as the flat cap below does. For 0.5 mm at 96 dpi the width is 1.89 pixels,
            // so a line at y 100 covers about 99.06 to 100.94.
            const QRectF r = a.y() == b.y() ? QRectF(QPointF(std::min(a.x(), b.x()), a.y() - width / 2),
                                                     QPointF(std::max(a.x(), b.x()), a.y() + width / 2))
                                            : QRectF(QPointF(a.x() - width / 2, std::min(a.y(), b.y())),
                                                     QPointF(a.x() + width / 2, std::max(a.y(), b.y())));
            // The pen is not touched on this path, so textPen_ may stay as it is and a following
            // text of the same colour needs no new pen.
            p_.fillRect(r, it.penColor);
            return;
        }
        QPen pen(it.penColor, width, qtPen(it.penStyle));
        // A new QPen has square caps, which would lengthen the line by half its width at both ends
        // and make joined table rules overshoot.
        pen.setCapStyle(Qt::FlatCap);
        p_.setPen(pen);
        textPen_ = false;
        p_.drawLine(a, b);
    }

    void shape(const Item& it) {
        QRectF r = px(it.rect);
        if (it.shape == ShapeKind::Square || it.shape == ShapeKind::RoundSquare ||
            it.shape == ShapeKind::Circle) {
            // These kinds take the largest square that fits, centred in the box: a box of 40 by 20
            // gives a side of 20, starting 10 in from the left.
            const double side = std::min(r.width(), r.height());
            r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        }
        p_.setPen(it.penStyle == PenStyle::None
                      ? QPen(Qt::NoPen)
                      : QPen(it.penColor, std::max(1.0, it.penWidth * s_), qtPen(it.penStyle)));
        // The outline pen has replaced the text pen, so the next text must set its own again, even
        // if the colour is the same.
        textPen_ = false;
        p_.setBrush(QBrush(it.brushColor, qtBrush(it.brushStyle)));
        switch (it.shape) {
        case ShapeKind::RoundRect:
        case ShapeKind::RoundSquare: {
            // The corner follows the shorter side, so a flat box of 100 by 20 gets a radius of 3
            // and its corners cannot meet.
            const double radius = std::min(r.width(), r.height()) * 0.15;
            p_.drawRoundedRect(r, radius, radius);
            break;
        }
        case ShapeKind::Ellipse:
        case ShapeKind::Circle:
            p_.drawEllipse(r);
            break;
        default:
            p_.drawRect(r);
            break;
        }
        // The fill brush ends with the shape, so the next drawing starts without one.
        p_.setBrush(Qt::NoBrush);
    }

    void image(const Item& it) {
        // An index outside the list, negative ones included, draws nothing.
        if (it.image < 0 || size_t(it.image) >= decoded_.size())
            return;
        // Decoding happens at the first use and the result is kept for later pages, so a logo
        // repeated on each page is decoded once. Bytes that give no picture leave the slot null
        // and the item is skipped.
        QImage& img = decoded_[size_t(it.image)];
        if (img.isNull())
            img = QImage::fromData(pages_.images[size_t(it.image)]);
        if (img.isNull())
            return;
        QRectF r = px(it.rect);
        // The picture shrinks or grows to fit and stays at the box's top left: 400 by 200 pixels
        // in a square box of 100 become 100 by 50, with the free space below.
        if (it.keepAspect)
            r.setSize(QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio));
        p_.drawImage(r, img);
    }

    QPainter& p_;
    const PageList& pages_;
    const double s_;
    std::vector<QImage> decoded_;
    std::vector<std::unique_ptr<DeviceFont>> fonts_;
    DeviceFont* font_ = nullptr; // the painter's font, when one of ours
    bool textPen_ = false;       // the painter's pen is penColor_'s plain pen
    QColor penColor_;
};

} // namespace

// Suits a single page: the fonts and pictures gathered on the way are dropped at the end of the
// call. writePdf and printPages keep one PagePainter for the whole list instead, so later pages
// reuse them.
void paintPage(QPainter& p, const PageList& pages, int page, double dpi) {
    PagePainter(p, pages, dpi).paint(page);
}

void writePdf(const PageList& pages, const QString& file) {
    // The same number goes to the writer and to PagePainter. If they differed, positions and font
    // sizes would be scaled differently. At 720 dpi one point is ten device units.
    constexpr int dpi = 720;
    {
        QPdfWriter writer(file);
        writer.setResolution(dpi);
        // Page size and margins are set before the painter begins, because beginning opens the
        // first page. With no margins the origin is the corner of the paper, where the items'
        // coordinates start.
        writer.setPageSize(QPageSize(QSizeF(pages.width, pages.height), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(pages.title);
        writer.setCreator(QStringLiteral("Vexor Desk"));
        QPainter p;
        if (!p.begin(&writer))
            throw DeviceError(QStringLiteral("cannot write %1").arg(file).toStdString());
        PagePainter painter(p, pages, dpi);
        for (int i = 0; i < pages.pageCount(); ++i) {
            // The first page is already open after begin, so a new one is asked for just between
            // pages and no blank page is left at the end.
            if (i > 0)
                writer.newPage();
            painter.paint(i);
        }
        p.end();
    }
    // The inner block has closed painter and writer by now, so the size on disk is final. A
    // missing file counts as size 0, so this catches both a file that never came to be and an
    // empty one.
    if (QFileInfo(file).size() <= 0)
        throw DeviceError(QStringLiteral("cannot write %1").arg(file).toStdString());
}

void printPages(const PageList& pages, QPrinter& printer) {
    // Full page mode puts the origin at the corner of the paper instead of the printable area, so
    // the items land at their own millimetres.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(pages.width, pages.height), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // A document name the caller has set wins over the page list's title.
    if (printer.docName().isEmpty())
        printer.setDocName(pages.title);
    QPainter p;
    if (!p.begin(&printer))
        throw DeviceError(QStringLiteral("cannot print on %1").arg(printer.printerName()).toStdString());
    // The scale comes from the printer itself, since its resolution depends on the device and its
    // mode. The page settings above are done first, before the painter begins.
    PagePainter painter(p, pages, printer.resolution());
    for (int i = 0; i < pages.pageCount(); ++i) {
        if (i > 0 && !printer.newPage())
            throw DeviceError("the printer refused a new page");
        painter.paint(i);
    }
    if (!p.end())
        throw DeviceError("the printer did not finish the job");
}

// The page is checked before the image is allocated. An A4 page of 210 by 297 mm at 96 dpi becomes
// 794 by 1123 pixels, each side rounded to the nearest.
QImage pageImage(const PageList& pages, int page, double dpi) {
    checkPage(pages, page);
    const QSize size(int(std::lround(pages.width / 25.4 * dpi)), int(std::lround(pages.height / 25.4 * dpi)));
    QImage img = ImageBuffers::image(size);
    // Point sizes are turned into pixels by the image's own resolution, so it must match dpi and
    // be set before the painter starts; otherwise the texts would not fit their boxes. 96 dpi is
    // 3780 dots a metre.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // This is more than a background: the buffer may still hold the page drawn on it last.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintPage(p, pages, page, dpi);
    return img;
}

// A single page goes to the given name. Several pages get their number before the suffix, so
// report.png gives report_1.png and report_2.png, and a name without suffix just gets _1 at its
// end. The format argument, not the suffix, decides how the picture is encoded. When a page fails,
// the pictures saved before it stay on disk.
QStringList writeImages(const PageList& pages, const QString& file, const char* format, double dpi) {
    QStringList written;
    const QFileInfo info(file);
    for (int i = 0; i < pages.pageCount(); ++i) {
        QString name = file;
        if (pages.pageCount() > 1) {
            const QString suffix = info.suffix();
            const QString base = suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
            name = QStringLiteral("%1_%2%3").arg(base).arg(i + 1).arg(suffix.isEmpty() ? QString()
                                                                                       : "." + suffix);
        }
        if (!pageImage(pages, i, dpi).save(name, format))
            throw DeviceError(QStringLiteral("cannot write %1").arg(name).toStdString());
        written << name;
    }
    return written;
}

// ---- text ----

namespace {

constexpr double kCharWidth = 2.54; // 10 characters per inch
constexpr double kLineHeight = 25.4 / 6;

// Rows of one page: each distinct top gets the row nearest to it, never sharing one with a text
// above it.
std::map<long, int> assignRows(const std::vector<const Item*>& items) {
    std::map<long, int> rows;
    for (const Item* it : items)
        rows.emplace(std::lround(it->rect.top() * 100), 0);
    // Tops are handled in rising order and keyed in hundredths of a millimetre. Tops of 10.0 and
    // 10.5 mm are both nearest to row 2, so the first takes row 2 and the second is pushed to row
    // 3. Starting from -1 keeps the first row from being negative.
    int last = -1;
    for (auto& [top, row] : rows) {
        row = std::max(int(std::lround(double(top) / 100 / kLineHeight)), last + 1);
        last = row;
    }
    return rows;
}

// Blank texts are left out so they claim neither a row nor a column in the text and spreadsheet
// output. The pointers refer into the page, which must outlive the result.
std::vector<const Item*> textItems(const PageContent& page) {
    std::vector<const Item*> out;
    for (const Item& it : page.items)
        if (it.kind == ItemKind::Text && !it.text.trimmed().isEmpty())
            out.push_back(&it);
    return out;
}

} // namespace

// Lays the texts of each page on a grid of characters and separates the pages by a form feed.
// Lines, shapes, pictures, fonts and colours have no counterpart here.
QString toText(const PageList& pages) {
    QString out;
    for (int p = 0; p < pages.pageCount(); ++p) {
        if (p > 0)
            out += QLatin1Char('\f');
        const std::vector<const Item*> items = textItems(pages.pages[size_t(p)]);
        const std::map<long, int> rows = assignRows(items);
        std::map<int, QString> lines;
        for (const Item* it : items) {
            // The key is rounded exactly as in assignRows, so the lookup finds its entry.
            const int row = rows.at(std::lround(it->rect.top() * 100));
            const int width = std::max(1, int(std::lround(it->rect.width() / kCharWidth)));
            // Runs of white space, line breaks included, become single spaces, so an item stays on
            // one line. It is then cut to the columns its box covers, which keeps it out of its
            // neighbour's place.
            QString t = it->text.simplified().left(width);
            // A box at 50.8 mm and 25.4 mm wide starts at column 20 and has 10 columns. The text
            // 123.45, aligned right, moves by 4 and ends at the box's right edge, just before
            // column 30.
            int col = int(std::lround(it->rect.left() / kCharWidth));
            if (it->align == HAlign::Right)
                col += width - int(t.size());
            else if (it->align == HAlign::Center)
                col += (width - int(t.size())) / 2;
            QString& line = lines[row];
            // The line is padded first so that the replace below finds as many characters as it
            // overwrites. Where two items overlap, the later one wins.
            if (line.size() < col + t.size())
                line = line.leftJustified(col + int(t.size()), QLatin1Char(' '));
            line.replace(col, t.size(), t);
        }
        // Rows without text are written as empty lines, so the vertical gaps of the page survive.
        // The map yields the rows from top to bottom whatever the order of the items.
        int next = 0;
        for (const auto& [row, line] : lines) {
            for (; next < row; ++next)
                out += QLatin1Char('\n');
            QString l = line;
            while (l.endsWith(QLatin1Char(' ')))
                l.chop(1);
            out += l + QLatin1Char('\n');
            next = row + 1;
        }
    }
    return out;
}

void writeText(const PageList& pages, const QString& file) {
    saveText(toText(pages).toUtf8(), file);
}

// ---- HTML ----

namespace {

// QString::number ignores the user's locale, so the decimal sign is a point, as CSS requires.
QString mm(double v) {
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

QString cssColor(const QColor& c) {
    return c.isValid() ? c.name() : QStringLiteral("transparent");
}

QString cssBorder(const Item& it) {
    // Indexed by the value of the pen style, so its order has to follow the enumeration. CSS has
    // no dash-dot border, so that style shares dashed. Pens thinner than 0.1 mm are raised to it
    // so that they stay visible.
    static const char* const styles[] = {"solid", "dashed", "dotted", "dashed", "none"};
    return QStringLiteral("%1 %2 %3")
        .arg(mm(std::max(0.1, it.penWidth)), QLatin1String(styles[int(it.penStyle)]), cssColor(it.penColor));
}

} // namespace

// Each page is a positioned block and its items are placed absolutely inside it, in list order, so
// later ones lie on top. Sizes include borders, which keeps an outlined shape within its box.
// Pictures are embedded, so the result needs no other file.
QString toHtml(const PageList& pages) {
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                        "<style>body{background:#888;margin:0}"
                        ".page{position:relative;background:#fff;margin:8mm auto;overflow:hidden;"
                        "page-break-after:always;width:%2;height:%3}"
                        ".page>*{position:absolute;margin:0;padding:0;box-sizing:border-box}"
                        ".t{white-space:pre;overflow:visible}</style></head><body>\n")
             .arg(pages.title.toHtmlEscaped(), mm(pages.width), mm(pages.height));
    for (int p = 0; p < pages.pageCount(); ++p) {
        h += QStringLiteral("<div class=\"page\" id=\"page%1\">\n").arg(p + 1);
        for (const Item& it : pages.pages[size_t(p)].items) {
            const QRectF& r = it.rect;
            switch (it.kind) {
            case ItemKind::Text: {
                // Indexed by the value of the alignment, so the order has to follow the
                // enumeration.
                static const char* const aligns[] = {"left", "center", "right", "justify"};
                // The text goes in with the last call to arg: earlier calls would take a percent
                // sign and digit inside it for a placeholder. Escaping keeps markup characters in
                // the data from becoming tags.
                h += QStringLiteral(
                         "<div class=\"t\" style=\"left:%1;top:%2;width:%3;height:%4;font-family:'%5';"
                         "font-size:%6pt;color:%7;text-align:%8%9%10%11%12\">%13</div>\n")
                         .arg(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height()),
                              it.font.family.toHtmlEscaped())
                         .arg(it.font.size)
                         .arg(cssColor(it.font.color), QLatin1String(aligns[int(it.align)]),
                              it.font.bold ? QStringLiteral(";font-weight:bold") : QString(),
                              it.font.italic ? QStringLiteral(";font-style:italic") : QString(),
                              it.font.underline ? QStringLiteral(";text-decoration:underline") : QString(),
                              it.backColor.isValid() ? QStringLiteral(";background:") + it.backColor.name()
                                                     : QString(),
                              it.text.toHtmlEscaped());
                break;
            }
            case ItemKind::Line: {
                // A line becomes an empty box with one border along its longer side, the other
                // side being zero. The smaller of the two edges is used as the start because a
                // line may run backwards, and CSS accepts no negative width.
                const bool vertical = std::abs(r.width()) < std::abs(r.height());
                h += QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:%4;%5:%6\"></div>\n")
                         .arg(mm(std::min(r.left(), r.right())), mm(std::min(r.top(), r.bottom())),
                              mm(vertical ? 0 : std::abs(r.width())), mm(vertical ? std::abs(r.height()) : 0),
                              vertical ? QStringLiteral("border-left") : QStringLiteral("border-top"),
                              cssBorder(it));
                break;
            }
            case ItemKind::Shape: {
                const bool round = it.shape == ShapeKind::Ellipse || it.shape == ShapeKind::Circle;
                const bool rounded = it.shape == ShapeKind::RoundRect || it.shape == ShapeKind::RoundSquare;
                h +=
                    QStringLiteral(
                        "<div style=\"left:%1;top:%2;width:%3;height:%4;border:%5;background:%6%7\"></div>\n")
                        .arg(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height()),
                             it.penStyle == PenStyle::None ? QStringLiteral("none") : cssBorder(it),
                             it.brushStyle == BrushStyle::Clear ? QStringLiteral("transparent")
                                                                : cssColor(it.brushColor),
                             round     ? QStringLiteral(";border-radius:50%")
                             : rounded ? QStringLiteral(";border-radius:") +
                                             mm(std::min(r.width(), r.height()) * 0.15)
                                       : QString());
                break;
            }
            case ItemKind::Image: {
                const QByteArray& bytes = pages.images.at(size_t(it.image));
                // The type is told from the first bytes, as the item holds no format.
                const char* mime = bytes.startsWith("\x89PNG")    ? "image/png"
                                   : bytes.startsWith("\xFF\xD8") ? "image/jpeg"
                                                                  : "application/octet-stream";
                h += QStringLiteral(
                         "<img style=\"left:%1;top:%2;width:%3;height:%4;object-fit:%5;object-position:left "
                         "top\" src=\"data:%6;base64,%7\" alt=\"\">\n")
                         .arg(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height()),
                              it.keepAspect ? QStringLiteral("contain") : QStringLiteral("fill"),
                              QLatin1String(mime), QString::fromLatin1(bytes.toBase64()));
                break;
            }
            }
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</body></html>\n");
    return h;
}

void writeHtml(const PageList& pages, const QString& file) {
    saveText(toHtml(pages).toUtf8(), file);
}

// ---- RTF ----

namespace {

// A twip is a twentieth of a point, 1440 to the inch. 25.4 mm gives 1440, and the 210 mm of an A4
// page give 11906.
int twips(double mmValue) {
    return int(std::lround(mmValue / 25.4 * 1440));
}

// Escapes the three characters RTF uses for its own syntax and drops control characters other than
// the tab, line breaks among them. The output is pure ASCII, so the code page named in the header
// does not affect it.
QByteArray rtfText(const QString& t) {
    QByteArray out;
    for (const QChar c : t) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // RTF takes the number as a signed 16-bit value: the euro sign U+20AC is written as
            // 8364, while U+F000 becomes -4096. The question mark is the one replacement character
            // that readers without Unicode show, as announced by uc1 in the header. A character
            // beyond 16 bits goes out as its two surrogates, one after the other.
            out += "\\u" + QByteArray::number(short(u)) + '?';
        }
    }
    return out;
}

// A colour as the shape properties take it (0x00BBGGRR).
QByteArray rtfShapeColor(const QColor& c) {
    // Red is in the lowest byte, the reverse of the usual order: pure red is 255 and pure blue
    // 16711680.
    return QByteArray::number((c.blue() << 16) | (c.green() << 8) | c.red());
}

QByteArray rtfShapeProperty(const char* name, const QByteArray& value) {
    return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

// A line or a shape as a drawing object placed on the page (behind the texts, in the order the
// page paints them).
QByteArray rtfShape(const Item& it, int z) {
    // The box must have its left before its right and its top before its bottom, so the direction
    // of a line is lost here and restored by the flip properties below.
    const QRectF r = it.rect.normalized();
    int type = 1; // rectangle
    if (it.kind == ItemKind::Line)
        type = 20;
    else if (it.shape == ShapeKind::RoundRect || it.shape == ShapeKind::RoundSquare)
        type = 2;
    else if (it.shape == ShapeKind::Ellipse || it.shape == ShapeKind::Circle)
        type = 3;
    QByteArray s = "{\\shp{\\*\\shpinst\\shpleft" + QByteArray::number(twips(r.left())) + "\\shptop" +
                   QByteArray::number(twips(r.top())) + "\\shpright" + QByteArray::number(twips(r.right())) +
                   "\\shpbottom" + QByteArray::number(twips(r.bottom())) +
                   "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0"
                   "\\shpfblwtxt1\\shpz" +
                   QByteArray::number(z) + "\n";
    s += rtfShapeProperty("shapeType", QByteArray::number(type));
    s += rtfShapeProperty("fBehindDocument", "1");
    if (it.kind == ItemKind::Line) {
        // A line runs from the item's top left to its bottom right: flipped when either goes back.
        if (it.rect.width() < 0)
            s += rtfShapeProperty("fFlipH", "1");
        if (it.rect.height() < 0)
            s += rtfShapeProperty("fFlipV", "1");
        s += rtfShapeProperty("fFilled", "0");
    } else if (it.brushStyle == BrushStyle::Clear) {
        s += rtfShapeProperty("fFilled", "0");
    } else {
        // Hatched brushes are filled with their colour: the format's patterns need pictures.
        s += rtfShapeProperty("fFilled", "1");
        s += rtfShapeProperty("fillColor", rtfShapeColor(it.brushColor));
    }
    if (it.penStyle == PenStyle::None) {
        s += rtfShapeProperty("fLine", "0");
    } else {
        s += rtfShapeProperty("fLine", "1");
        s += rtfShapeProperty("lineColor", rtfShapeColor(it.penColor));
        // EMU: 36000 a millimetre.
        s += rtfShapeProperty("lineWidth",
                              QByteArray::number(qint64(std::lround(std::max(0.0, it.penWidth) * 36000))));
        // Zero means a solid line, for which the property is left out.
        const int dashing = it.penStyle == PenStyle::Dash      ? 1
                            : it.penStyle == PenStyle::Dot     ? 2
                            : it.penStyle == PenStyle::DashDot ? 3
                                                               : 0;
        if (dashing)
            s += rtfShapeProperty("lineDashing", QByteArray::number(dashing));
    }
    s += "}}";
    return s;
}

// A picture in a frame at its page position, scaled into the item's box (keeping its proportions
// when the item asks). PNG and JPEG go as they are; another format goes as PNG. Nothing for bytes
// that are no picture.
QByteArray rtfPicture(const Item& it, const QByteArray& bytes) {
    QByteArray data = bytes;
    const char* blip = data.startsWith("\x89PNG")    ? "\\pngblip"
                       : data.startsWith("\xFF\xD8") ? "\\jpegblip"
                                                     : nullptr;
    // The picture is decoded even when its bytes go out unchanged: the pixel size is needed below,
    // and broken data is found before anything is written.
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull())
        return {};
    if (!blip) {
        data.clear();
        QBuffer buf(&data);
        buf.open(QIODevice::WriteOnly);
        if (!image.save(&buf, "PNG"))
            return {};
        blip = "\\pngblip";
    }
    const QRectF r = it.rect.normalized();
    double w = r.width(), h = r.height();
    if (it.keepAspect && image.width() > 0 && image.height() > 0) {
        // The smaller of the two ratios makes both sides fit. 400 by 200 pixels in a box of 50 by
        // 50 mm give the ratios 0.125 and 0.25, so the picture becomes 50 by 25 mm.
        const double scale = std::min(w / image.width(), h / image.height());
        w = image.width() * scale;
        h = image.height() * scale;
    }
    // The frame keeps the item's full box while the goal sizes hold the scaled picture, which
    // therefore sits at the frame's left. The minus before the height makes it exact; a positive
    // value would let the frame grow.
    QByteArray s = "\\pard\\plain\\pvpg\\phpg\\posx" + QByteArray::number(twips(r.left())) + "\\posy" +
                   QByteArray::number(twips(r.top())) + "\\absw" + QByteArray::number(twips(r.width())) +
                   "\\absh-" + QByteArray::number(twips(r.height())) + "\\ql{\\pict" + blip + "\\picw" +
                   QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height()) +
                   "\\picwgoal" + QByteArray::number(twips(w)) + "\\pichgoal" + QByteArray::number(twips(h)) +
                   "\n";
    // The data is written as hexadecimal digits, 64 bytes to a line. Readers skip the line breaks.
    const QByteArray hex = data.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        s += hex.mid(i, 128) + '\n';
    s += "}\\par\n";
    return s;
}

} // namespace

// Works in two passes, because the font and colour tables stand in the header, before the texts
// that refer to them by index. The first pass gathers each distinct value, the second looks up its
// position.
QByteArray toRtf(const PageList& pages) {
    QStringList fonts;
    QList<QColor> colors{QColor(Qt::black)};
    for (const PageContent& p : pages.pages)
        for (const Item& it : p.items)
            if (it.kind == ItemKind::Text) {
                if (!fonts.contains(it.font.family))
                    fonts << it.font.family;
                if (!colors.contains(it.font.color))
                    colors << it.font.color;
                if (it.backColor.isValid() && !colors.contains(it.backColor))
                    colors << it.backColor;
            }
    // The header names font 0 as the default, so the table needs at least one entry even when no
    // item is a text.
    if (fonts.isEmpty())
        fonts << QStringLiteral("DejaVu Sans");
    QByteArray r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        r += "{\\f" + QByteArray::number(i) + "\\fnil " + rtfText(fonts[i]) + ";}";
    // The empty first entry is the reader's automatic colour with index 0. The collected colours
    // therefore start at 1, which is why 1 is added to each position below; black is 1.
    r += "}\n{\\colortbl;";
    for (const QColor& c : colors)
        r += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
             QByteArray::number(c.blue()) + ";";
    r += "}\n{\\info{\\title " + rtfText(pages.title) + "}}\n";
    r += "\\paperw" + QByteArray::number(twips(pages.width)) + "\\paperh" +
         QByteArray::number(twips(pages.height)) + "\\margl0\\margr0\\margt0\\margb0\n";
    // Counts on across the pages, so each drawing gets its own number and later ones lie above
    // earlier ones.
    int z = 0;
    for (int p = 0; p < pages.pageCount(); ++p) {
        if (p > 0)
            r += "\\page\n";
        const PageContent& page = pages.pages[size_t(p)];
        // The page's lines and shapes hang from one small paragraph at its top; they are placed
        // by page position, so where it stands does not move them.
        QByteArray shapes;
        for (const Item& it : page.items)
            if (it.kind == ItemKind::Line || it.kind == ItemKind::Shape)
                shapes += rtfShape(it, z++) + '\n';
        // A font of one point and an exact line height of 20 twips, also one point, keep this
        // anchor paragraph from taking visible space.
        if (!shapes.isEmpty())
            r += "\\pard\\plain\\fs2\\sl-20\\slmult0{" + shapes + "}\\par\n";
        for (const Item& it : page.items) {
            if (it.kind == ItemKind::Image) {
                if (it.image >= 0 && size_t(it.image) < pages.images.size())
                    r += rtfPicture(it, pages.images[size_t(it.image)]);
                continue;
            }
            if (it.kind != ItemKind::Text || it.text.isEmpty())
                continue;
            const char* align = it.align == HAlign::Right    ? "\\qr"
                                : it.align == HAlign::Center ? "\\qc"
                                                             : "\\ql";
            // Each text is a frame of its own, placed from the corner of the page. The leading
            // reset stops the formatting of the previous paragraph from carrying over.
            r += "\\pard\\plain\\pvpg\\phpg\\posx" + QByteArray::number(twips(it.rect.left())) + "\\posy" +
                 QByteArray::number(twips(it.rect.top())) + "\\absw" +
                 QByteArray::number(twips(it.rect.width())) + "\\absh-" +
                 QByteArray::number(twips(it.rect.height())) + align;
            if (it.backColor.isValid())
                r += "\\cbpat" + QByteArray::number(colors.indexOf(it.backColor) + 1);
            // RTF counts font sizes in half points, so 10 points are written as 20 and 10.5 as 21.
            // Both lookups succeed because the first pass went over the same texts.
            r += "{\\f" + QByteArray::number(fonts.indexOf(it.font.family)) + "\\fs" +
                 QByteArray::number(int(std::lround(it.font.size * 2))) + "\\cf" +
                 QByteArray::number(colors.indexOf(it.font.color) + 1);
            if (it.font.bold)
                r += "\\b";
            if (it.font.italic)
                r += "\\i";
            if (it.font.underline)
                r += "\\ul";
            r += ' ' + rtfText(it.text) + "}\\par\n";
        }
    }
    r += "}\n";
    return r;
}

void writeRtf(const PageList& pages, const QString& file) {
    saveText(toRtf(pages), file);
}

// ---- XLSX ----

void writeXlsx(const PageList& pages, const QString& file, const QString& sheetName) {
    // Columns: every distinct left edge of the report; rows: every distinct top of each page.
    std::map<long, int> columns;
    // Edges are rounded to half millimetres so that tiny differences do not split a column: 10.1
    // and 10.2 mm both give 20, while 10.3 gives 21. The columns span all pages, so the same field
    // stays in one column throughout the sheet.
    for (const PageContent& p : pages.pages)
        for (const Item* it : textItems(p))
            columns.emplace(std::lround(it->rect.left() * 2), 0);
    // The map is sorted by edge, so numbering in its order runs from left to right.
    int n = 0;
    for (auto& [left, col] : columns)
        col = n++;
    // An XLSX sheet has at most 16384 columns.
    if (n > 16384)
        throw DeviceError("the report has more columns than a sheet holds");

    QString sheet =
        sheetName.isEmpty() ? (pages.title.isEmpty() ? QStringLiteral("Report") : pages.title) : sheetName;
    // Sheet names may not contain these characters, nor be longer than 31. Trimming comes after
    // the cut, which may itself leave a space at the end, and a name with nothing left falls back
    // to the default.
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        sheet.replace(c, QLatin1Char(' '));
    sheet = sheet.left(31).trimmed();
    if (sheet.isEmpty())
        sheet = QStringLiteral("Report");

    const QByteArray path = QFile::encodeName(file);
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb)
        throw DeviceError(QStringLiteral("cannot write %1").arg(file).toStdString());
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.toUtf8().constData());
    std::map<QString, lxw_format*> formats;
    // Texts that look the same share one format, so the workbook holds one per distinct look and
    // not one per cell. The key must name each property set below; one left out would give a cell
    // the look of another. The workbook owns the formats, so the map keeps plain pointers.
    auto format = [&](const Item& it) {
        const QString key = QStringLiteral("%1|%2|%3%4%5|%6|%7")
                                .arg(it.font.family)
                                .arg(it.font.size)
                                .arg(it.font.bold)
                                .arg(it.font.italic)
                                .arg(it.font.underline)
                                .arg(it.font.color.name())
                                .arg(int(it.align));
        auto f = formats.find(key);
        if (f != formats.end())
            return f->second;
        lxw_format* fmt = workbook_add_format(wb);
        format_set_font_name(fmt, it.font.family.toUtf8().constData());
        format_set_font_size(fmt, it.font.size);
        if (it.font.bold)
            format_set_bold(fmt);
        if (it.font.italic)
            format_set_italic(fmt);
        if (it.font.underline)
            format_set_underline(fmt, LXW_UNDERLINE_SINGLE);
        if (it.font.color.isValid() && it.font.color != Qt::black)
            format_set_font_color(fmt, lxw_color_t(it.font.color.rgb() & 0xFFFFFF));
        if (it.align == HAlign::Right)
            format_set_align(fmt, LXW_ALIGN_RIGHT);
        else if (it.align == HAlign::Center)
            format_set_align(fmt, LXW_ALIGN_CENTER);
        formats.emplace(key, fmt);
        return fmt;
    };
    // Widths are in characters. A column starts at 8 and grows to its longest text plus 2, with an
    // upper bound of 60: 25 characters ask for 27, and 100 ask for 60.
    std::vector<int> widths(size_t(n), 8);
    long row0 = 0;
    lxw_error err = LXW_NO_ERROR;
    for (const PageContent& p : pages.pages) {
        const std::vector<const Item*> items = textItems(p);
        // Rows are numbered afresh on each page and shifted by row0, the rows used so far. If the
        // first page has 40 distinct tops, it fills rows 0 to 39 and the second page starts at 40.
        std::map<long, int> rows;
        for (const Item* it : items)
            rows.emplace(std::lround(it->rect.top() * 2), 0);
        int k = 0;
        for (auto& [top, row] : rows)
            row = k++;
        for (const Item* it : items) {
            const long row = row0 + rows.at(std::lround(it->rect.top() * 2));
            const int col = columns.at(std::lround(it->rect.left() * 2));
            if (row >= 1048576)
                throw DeviceError("the report has more rows than a sheet holds");
            // An item that carries a number is stored as one, so the sheet can calculate with it;
            // its formatted text then just serves to estimate the width. Two items whose corners
            // round alike meet in one cell, where the later one stays.
            lxw_error e = it->number ? worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(col), *it->number,
                                                              format(*it))
                                     : worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col),
                                                              it->text.toUtf8().constData(), format(*it));
            // The first error is remembered and the loop goes on, so that the workbook is still
            // closed below.
            if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
                err = e;
            widths[size_t(col)] = std::max(widths[size_t(col)], std::min(60, int(it->text.size()) + 2));
        }
        row0 += k;
    }
    for (int c = 0; c < n; ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr);
    // Closing writes the file and also frees the workbook, so it must come even after a cell has
    // failed, and wb and its formats must not be used afterwards. An earlier cell error is
    // reported in preference to the one from closing.
    const lxw_error closed = workbook_close(wb);
    if (err != LXW_NO_ERROR || closed != LXW_NO_ERROR)
        throw DeviceError(QStringLiteral("cannot write %1: %2")
                              .arg(file, QString::fromUtf8(lxw_strerror(err != LXW_NO_ERROR ? err : closed)))
                              .toStdString());
}

// Returns the names actually written. Picture devices may write several files and return their own
// list; the other file devices write exactly the given one.
QStringList writeFile(const PageList& pages, Device device, const QString& file) {
    switch (device) {
    case Device::Pdf:
        writePdf(pages, file);
        break;
    case Device::Png:
        return writeImages(pages, file, "PNG");
    case Device::Bmp:
        return writeImages(pages, file, "BMP");
    case Device::Jpeg:
        return writeImages(pages, file, "JPEG");
    case Device::Text:
        writeText(pages, file);
        break;
    case Device::Html:
        writeHtml(pages, file);
        break;
    case Device::Rtf:
        writeRtf(pages, file);
        break;
    case Device::Xlsx:
        writeXlsx(pages, file);
        break;
    case Device::Printer:
        throw DeviceError("the printer is not a file device");
    }
    return {file};
}

} // namespace report
