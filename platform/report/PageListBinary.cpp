// The binary form of a page list.
//
//   header  "VDPL" | u16 version | u16 flags (0) | u64 length of the body
//   body    title | f64 width | f64 height
//           fonts:  count, then family | f64 size | u8 style bits | colour
//           names:  count, then the component names the items refer to by index
//           images: count, then each image's bytes
//           pages:  count, then for each page its item count and items
//   item    u8 kind | u8 flags | [name index] | f64 x, y, width, height | what the kind holds
//
// An item with a name leaves out each coordinate equal to the one of the last item of that name
// (a flag says which): the rows of a detail band differ only in their top.
// Counts, indexes and lengths are unsigned LEB128; texts are UTF-8 preceded by their length;
// colours are one byte (0: none, 1: ARGB follows) and a 32-bit ARGB value; numbers little-endian.
#include "platform/report/BinaryForm.h"
#include "platform/report/PageList.h"

#include <QHash>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace report {

namespace {

using detail::BinaryReader;
using detail::BinaryWriter;

constexpr quint8 kItemHasName = 0x01;
constexpr quint8 kItemHasNumber = 0x02;
constexpr quint8 kItemKeepAspect = 0x04;
constexpr quint8 kItemSameX = 0x08;
constexpr quint8 kItemSameY = 0x10;
constexpr quint8 kItemSameW = 0x20;
constexpr quint8 kItemSameH = 0x40;
constexpr quint8 kItemSame = kItemSameX | kItemSameY | kItemSameW | kItemSameH;
constexpr quint8 kItemFlags = kItemHasName | kItemHasNumber | kItemKeepAspect | kItemSame;

constexpr quint8 kFontBold = 0x01;
constexpr quint8 kFontItalic = 0x02;
constexpr quint8 kFontUnderline = 0x04;
constexpr quint8 kFontFlags = kFontBold | kFontItalic | kFontUnderline;

// The least each element takes in the body: a count larger than the bytes left can hold is
// refused before anything is allocated for it.
constexpr qsizetype kMinFont = 1 + 8 + 1 + 1;
constexpr qsizetype kMinName = 1;
constexpr qsizetype kMinImage = 1;
constexpr qsizetype kMinPage = 1;
constexpr qsizetype kMinItem = 1 + 1;
// Items reserved ahead at most per byte left: a count that the bytes could hold never reserves
// memory for items that may not follow.
constexpr qsizetype kReserveItem = 1 + 1 + 4 * 8;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

[[noreturn]] void bad(const char* what) {
    throw std::runtime_error(std::string("page list: ") + what);
}

QString fontKey(const Font& f) {
    return f.family + QChar(u'\x1f') + QString::number(f.size, 'g', 17) + QChar(u'\x1f') +
           QChar(u'0' + (f.bold ? 1 : 0) + (f.italic ? 2 : 0) + (f.underline ? 4 : 0)) +
           QString::number(f.color.isValid() ? qint64(f.color.rgba()) : -1);
}

} // namespace

bool PageList::isBinary(const QByteArray& bytes) {
    return bytes.startsWith(kPageListMagic);
}

QByteArray PageList::toBinary() const {
    // Fonts and component names are shared by many items: each goes once into its table.
    std::vector<const Font*> fonts;
    QHash<QString, qsizetype> fontIndex;
    std::vector<QString> names;
    QHash<QString, qsizetype> nameIndex;
    // Items of one page usually share a font object's values; remember the last one looked up.
    // A report has few fonts: until there are many, they are compared one by one (the columns of a
    // row take turns with theirs), which costs far less than making the table's key.
    constexpr size_t kFontsCompared = 16;
    auto sameFont = [](const Font& a, const Font& b) {
        return (a.family.constData() == b.family.constData() || a.family == b.family) &&
               sameBits(a.size, b.size) && a.bold == b.bold && a.italic == b.italic &&
               a.underline == b.underline && a.color == b.color;
    };
    const Font* lastFont = nullptr;
    qsizetype lastFontIndex = -1;
    auto fontRef = [&](const Font& f) {
        if (lastFont && sameFont(*lastFont, f))
            return lastFontIndex;
        qsizetype i = -1;
        if (fonts.size() <= kFontsCompared) {
            for (size_t k = 0; k < fonts.size() && i < 0; ++k)
                if (sameFont(*fonts[k], f))
                    i = qsizetype(k);
        } else if (auto it = fontIndex.constFind(fontKey(f)); it != fontIndex.constEnd()) {
            i = *it;
        }
        if (i < 0) {
            i = qsizetype(fonts.size());
            fonts.push_back(&f);
            fontIndex.insert(fontKey(f), i);
        }
        lastFont = &f;
        lastFontIndex = i;
        return i;
    };
    // The items of one component share its name's characters: looking them up by their address
    // spares hashing the text for nearly every item.
    std::unordered_map<const QChar*, qsizetype> nameByData;
    auto nameRef = [&](const QString& n) {
        const auto known = nameByData.find(n.constData());
        if (known != nameByData.end())
            return known->second;
        qsizetype i;
        auto it = nameIndex.constFind(n);
        if (it != nameIndex.constEnd()) {
            i = *it;
        } else {
            i = qsizetype(names.size());
            names.push_back(n);
            nameIndex.insert(n, i);
        }
        nameByData.emplace(n.constData(), i);
        return i;
    };

    // The pages first, into a buffer of their own, so that the tables they fill can go before them.
    size_t itemCount = 0;
    for (const PageContent& p : pages)
        itemCount += p.items.size();
    BinaryWriter body(qsizetype(itemCount) * 40 + 64);
    std::vector<std::optional<QRectF>> lastRect; // by name index
    body.varint(pages.size());
    for (const PageContent& p : pages) {
        body.varint(p.items.size());
        for (const Item& it : p.items) {
            quint8 flags = 0;
            qsizetype name = -1;
            if (!it.component.isEmpty()) {
                flags |= kItemHasName;
                name = nameRef(it.component);
                if (size_t(name) >= lastRect.size())
                    lastRect.resize(size_t(name) + 1);
                if (const std::optional<QRectF>& last = lastRect[size_t(name)]) {
                    if (sameBits(last->x(), it.rect.x()))
                        flags |= kItemSameX;
                    if (sameBits(last->y(), it.rect.y()))
                        flags |= kItemSameY;
                    if (sameBits(last->width(), it.rect.width()))
                        flags |= kItemSameW;
                    if (sameBits(last->height(), it.rect.height()))
                        flags |= kItemSameH;
                }
                lastRect[size_t(name)] = it.rect;
            }
            if (it.kind == ItemKind::Text && it.number)
                flags |= kItemHasNumber;
            if (it.kind == ItemKind::Image && it.keepAspect)
                flags |= kItemKeepAspect;
            body.u8(quint8(it.kind));
            body.u8(flags);
            if (flags & kItemHasName)
                body.varint(quint64(name));
            if (!(flags & kItemSameX))
                body.f64(it.rect.x());
            if (!(flags & kItemSameY))
                body.f64(it.rect.y());
            if (!(flags & kItemSameW))
                body.f64(it.rect.width());
            if (!(flags & kItemSameH))
                body.f64(it.rect.height());
            switch (it.kind) {
            case ItemKind::Text:
                body.string(it.text);
                body.varint(quint64(fontRef(it.font)));
                body.u8(quint8(it.align));
                body.color(it.backColor);
                if (flags & kItemHasNumber)
                    body.f64(*it.number);
                break;
            case ItemKind::Shape:
                body.u8(quint8(it.shape));
                body.color(it.brushColor);
                body.u8(quint8(it.brushStyle));
                [[fallthrough]];
            case ItemKind::Line:
                body.color(it.penColor);
                body.f64(it.penWidth);
                body.u8(quint8(it.penStyle));
                break;
            case ItemKind::Image:
                body.varint(quint64(it.image));
                break;
            }
        }
    }

    qsizetype imageBytes = 0;
    for (const QByteArray& b : images)
        imageBytes += b.size() + 10;
    BinaryWriter out(kPageListHeaderSize + body.size() + imageBytes + 1024);
    std::memcpy(out.grow(4), kPageListMagic, 4);
    out.u16(quint16(kPageListBinaryVersion));
    out.u16(0);
    const qsizetype lengthAt = out.size();
    out.u64(0); // patched below
    out.string(title);
    out.f64(width);
    out.f64(height);
    out.varint(fonts.size());
    for (const Font* f : fonts) {
        out.string(f->family);
        out.f64(f->size);
        out.u8(quint8((f->bold ? kFontBold : 0) | (f->italic ? kFontItalic : 0) |
                      (f->underline ? kFontUnderline : 0)));
        out.color(f->color);
    }
    out.varint(names.size());
    for (const QString& n : names)
        out.string(n);
    out.varint(images.size());
    for (const QByteArray& b : images)
        out.bytes(b.constData(), b.size());
    const QByteArray pagesBytes = body.take();
    std::memcpy(out.grow(pagesBytes.size()), pagesBytes.constData(), size_t(pagesBytes.size()));
    qToLittleEndian(quint64(out.size() - kPageListHeaderSize), out.at(lengthAt));
    return out.take();
}

PageList PageList::fromBinary(const QByteArray& bytes) {
    if (bytes.size() < kPageListHeaderSize)
        bad("shorter than its header");
    if (!isBinary(bytes))
        bad("unknown format");
    BinaryReader head(bytes.constData() + 4, bytes.constData() + kPageListHeaderSize);
    const int version = head.u16();
    if (version < 1 || version > kPageListBinaryVersion)
        throw std::runtime_error(
            QStringLiteral("page list: version %1 is not read by this program (up to %2)")
                .arg(version)
                .arg(kPageListBinaryVersion)
                .toStdString());
    if (head.u16() != 0)
        bad("unknown flags");
    if (head.u64() != quint64(bytes.size() - kPageListHeaderSize))
        bad("the length does not match the bytes received");

    BinaryReader r(bytes.constData() + kPageListHeaderSize, bytes.constData() + bytes.size());
    PageList pl;
    pl.title = r.string();
    pl.width = r.finite("a page size is not a number");
    pl.height = r.finite("a page size is not a number");

    std::vector<Font> fonts(size_t(r.count(kMinFont, "more fonts than bytes")));
    for (Font& f : fonts) {
        f.family = r.string();
        f.size = r.finite("a font size is not a number");
        const quint8 style = r.u8();
        if (style & ~kFontFlags)
            bad("unknown font style bits");
        f.bold = style & kFontBold;
        f.italic = style & kFontItalic;
        f.underline = style & kFontUnderline;
        f.color = r.color();
    }
    std::vector<QString> names(size_t(r.count(kMinName, "more names than bytes")));
    for (QString& n : names)
        n = r.string();
    pl.images.resize(size_t(r.count(kMinImage, "more images than bytes")));
    for (QByteArray& b : pl.images)
        b = r.bytes().toByteArray();

    std::vector<std::optional<QRectF>> lastRect(names.size()); // by name index
    const Item blank;                                          // copied: cheaper than constructing
    pl.pages.resize(size_t(r.count(kMinPage, "more pages than bytes")));
    for (PageContent& page : pl.pages) {
        const qsizetype count = r.count(kMinItem, "more items than bytes");
        page.items.reserve(size_t(std::min(count, r.left() / kReserveItem + 1)));
        for (qsizetype n = 0; n < count; ++n) {
            Item& it = page.items.emplace_back(blank);
            it.kind = r.enumeration(ItemKind::Image, "unknown item kind");
            const quint8 flags = r.u8();
            if (flags & ~kItemFlags)
                bad("unknown item flags");
            const std::optional<QRectF>* last = nullptr;
            qsizetype name = -1;
            if (flags & kItemHasName) {
                name = r.index(names.size(), "an item refers to a missing name");
                it.component = names[size_t(name)];
                last = &lastRect[size_t(name)];
            }
            if ((flags & kItemSame) && !(last && *last))
                bad("an item repeats a position it has no earlier one to take from");
            const double x = flags & kItemSameX ? (*last)->x() : r.finite("a position is not a number");
            const double y = flags & kItemSameY ? (*last)->y() : r.finite("a position is not a number");
            const double w = flags & kItemSameW ? (*last)->width() : r.finite("a size is not a number");
            const double h = flags & kItemSameH ? (*last)->height() : r.finite("a size is not a number");
            it.rect = QRectF(x, y, w, h);
            if (name >= 0)
                lastRect[size_t(name)] = it.rect;
            switch (it.kind) {
            case ItemKind::Text:
                it.text = r.string();
                it.font = fonts[size_t(r.index(fonts.size(), "a text refers to a missing font"))];
                it.align = r.enumeration(HAlign::Justify, "unknown alignment");
                it.backColor = r.color();
                if (flags & kItemHasNumber)
                    it.number = r.f64();
                break;
            case ItemKind::Shape:
                it.shape = r.enumeration(ShapeKind::Circle, "unknown shape");
                it.brushColor = r.color();
                it.brushStyle = r.enumeration(BrushStyle::DiagCross, "unknown brush style");
                [[fallthrough]];
            case ItemKind::Line:
                it.penColor = r.color();
                it.penWidth = r.finite("a pen width is not a number");
                it.penStyle = r.enumeration(PenStyle::None, "unknown pen style");
                break;
            case ItemKind::Image:
                it.image = int(r.index(pl.images.size(), "an image item refers to a missing image"));
                it.keepAspect = flags & kItemKeepAspect;
                break;
            }
        }
    }
    if (r.left() != 0)
        bad("bytes left over after the last page");
    return pl;
}

} // namespace report
