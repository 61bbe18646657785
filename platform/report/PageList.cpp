/*
 * Turns a page list into versioned JSON text and back, and gathers the texts of one page. Items do
 * not carry their font or image: they hold positions in two tables stored beside the pages, so the
 * order of those tables is part of the format. Writing fills the font table while it walks the
 * items; reading rebuilds both tables before the first page, because each reference is checked
 * against them. A wrong format, version, item kind or reference ends the reading with an
 * exception, while missing fields fall back to defaults. The short item keys must match on both
 * sides.
 */
#include "platform/report/PageList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace report {

namespace {

// An invalid colour becomes an empty text, which colorFrom turns back into an invalid one. Alpha
// is written only when it is not 255: opaque red gives "#ff0000", red with alpha 128 gives
// "#80ff0000".
QString colorText(const QColor& c) {
    return !c.isValid() ? QString() : (c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb));
}

QColor colorFrom(const QJsonValue& v) {
    const QString t = v.toString();
    return t.isEmpty() ? QColor() : QColor::fromString(t);
}

// The order x, y, width, height is fixed: fromJson picks the four numbers by position.
QJsonArray rectJson(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Since it never returns, callers go straight on after a failed check without an else or a return.
[[noreturn]] void bad(const QString& what) {
    throw std::runtime_error(QStringLiteral("page list: %1").arg(what).toStdString());
}

} // namespace

// A page number out of range throws std::out_of_range from at(); a negative one becomes a huge
// size_t and ends the same way. Pointers into the page are sorted, so the items are neither copied
// nor reordered.
QStringList PageList::pageTexts(int page) const {
    std::vector<const Item*> texts;
    for (const Item& it : pages.at(size_t(page)).items)
        if (it.kind == ItemKind::Text && !it.text.isEmpty())
            texts.push_back(&it);
    std::stable_sort(texts.begin(), texts.end(), [](const Item* a, const Item* b) {
        if (std::abs(a->rect.top() - b->rect.top()) > 0.01)
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QStringList out;
    for (const Item* it : texts)
        out << it->text;
    return out;
}

QByteArray PageList::toJson() const {
    QJsonArray fonts;
    QHash<QString, int> fontIndex;
    // Returns the font's position in the table, adding the font on first use: texts in fonts A, B,
    // A get 0, 1, 0 and the table holds two entries.
    auto fontRef = [&](const Font& f) {
        const QString key = QStringLiteral("%1|%2|%3%4%5|%6")
                                .arg(f.family)
                                .arg(f.size)
                                .arg(int(f.bold))
                                .arg(int(f.italic))
                                .arg(int(f.underline))
                                .arg(colorText(f.color));
        auto it = fontIndex.constFind(key);
        if (it != fontIndex.constEnd())
            return *it;
        fonts.append(QJsonObject{{QStringLiteral("family"), f.family},
                                 {QStringLiteral("size"), f.size},
                                 {QStringLiteral("bold"), f.bold},
                                 {QStringLiteral("italic"), f.italic},
                                 {QStringLiteral("underline"), f.underline},
                                 {QStringLiteral("color"), colorText(f.color)}});
        const int i = int(fonts.size()) - 1;
        fontIndex.insert(key, i);
        return i;
    };
    // The pages have to be built before the root object: fontRef fills the font array as the texts
    // go by, and the root takes the array as it is at that moment.
    QJsonArray pagesJson;
    for (const PageContent& p : pages) {
        QJsonArray items;
        for (const Item& it : p.items) {
            QJsonObject o{{QStringLiteral("k"), int(it.kind)}, {QStringLiteral("r"), rectJson(it.rect)}};
            if (!it.component.isEmpty())
                o[QStringLiteral("c")] = it.component;
            switch (it.kind) {
            case ItemKind::Text:
                o[QStringLiteral("t")] = it.text;
                o[QStringLiteral("f")] = fontRef(it.font);
                // The reader takes 0 for a missing "a", so leaving Left out relies on HAlign::Left
                // being 0.
                if (it.align != HAlign::Left)
                    o[QStringLiteral("a")] = int(it.align);
                if (it.backColor.isValid())
                    o[QStringLiteral("bg")] = colorText(it.backColor);
                // The key's presence is what says there is a number, so a value of 0 is still
                // written and stays distinct from none.
                if (it.number)
                    o[QStringLiteral("n")] = *it.number;
                break;
            case ItemKind::Shape:
                o[QStringLiteral("s")] = int(it.shape);
                o[QStringLiteral("bc")] = colorText(it.brushColor);
                o[QStringLiteral("bs")] = int(it.brushStyle);
                // A shape's outline uses the same pen keys as a line.
                [[fallthrough]];
            case ItemKind::Line:
                o[QStringLiteral("pc")] = colorText(it.penColor);
                o[QStringLiteral("pw")] = it.penWidth;
                o[QStringLiteral("ps")] = int(it.penStyle);
                break;
            case ItemKind::Image:
                o[QStringLiteral("i")] = it.image;
                o[QStringLiteral("ka")] = it.keepAspect;
                break;
            }
            items.append(o);
        }
        // A page without items still adds an empty array, which keeps the page count and the
        // numbering of later pages.
        pagesJson.append(items);
    }
    // JSON cannot hold raw bytes, hence Base64: 300 bytes of image become 400 characters. Being
    // plain ASCII, the text passes through Latin-1 unchanged.
    QJsonArray imgs;
    for (const QByteArray& b : images)
        imgs.append(QString::fromLatin1(b.toBase64()));
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(kPageListFormat)},
                           {QStringLiteral("version"), kPageListVersion},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("width"), width},
                           {QStringLiteral("height"), height},
                           {QStringLiteral("fonts"), fonts},
                           {QStringLiteral("images"), imgs},
                           {QStringLiteral("pages"), pagesJson}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

PageList PageList::fromJson(const QByteArray& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        bad(QStringLiteral("not valid JSON (%1)").arg(err.errorString()));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kPageListFormat))
        bad(QStringLiteral("unknown format"));
    // A missing or non-integer version reads as -1 and is refused like 0; with kPageListVersion at
    // 1, a 2 is refused too.
    const int version = root.value(QStringLiteral("version")).toInt(-1);
    if (version < 1 || version > kPageListVersion)
        bad(QStringLiteral("version %1 is not read by this program (up to %2)")
                .arg(version)
                .arg(kPageListVersion));
    PageList pl;
    pl.title = root.value(QStringLiteral("title")).toString();
    pl.width = root.value(QStringLiteral("width")).toDouble(210);
    pl.height = root.value(QStringLiteral("height")).toDouble(297);
    std::vector<Font> fonts;
    // An entry that is not an object still adds a font, with no family and size 10; skipping it
    // would shift the positions the texts refer to.
    for (const QJsonValue& fv : root.value(QStringLiteral("fonts")).toArray()) {
        const QJsonObject f = fv.toObject();
        Font font;
        font.family = f.value(QStringLiteral("family")).toString();
        font.size = f.value(QStringLiteral("size")).toDouble(10);
        font.bold = f.value(QStringLiteral("bold")).toBool();
        font.italic = f.value(QStringLiteral("italic")).toBool();
        font.underline = f.value(QStringLiteral("underline")).toBool();
        font.color = colorFrom(f.value(QStringLiteral("color")));
        fonts.push_back(font);
    }
    // Loaded ahead of the pages, as image items are checked against the size of this table.
    for (const QJsonValue& iv : root.value(QStringLiteral("images")).toArray())
        pl.images.push_back(QByteArray::fromBase64(iv.toString().toLatin1()));
    for (const QJsonValue& pv : root.value(QStringLiteral("pages")).toArray()) {
        PageContent page;
        const QJsonArray items = pv.toArray();
        page.items.reserve(size_t(items.size()));
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            Item it;
            // The kind decides which fields are read, so an unknown one is refused rather than
            // clamped. The upper bound relies on Image staying the last ItemKind.
            const int kind = o.value(QStringLiteral("k")).toInt(-1);
            if (kind < 0 || kind > int(ItemKind::Image))
                bad(QStringLiteral("unknown item kind %1").arg(kind));
            it.kind = ItemKind(kind);
            const QJsonArray r = o.value(QStringLiteral("r")).toArray();
            // Missing elements read as 0: [5, 7] gives a rectangle at 5, 7 with no width or
            // height.
            it.rect = QRectF(r.at(0).toDouble(), r.at(1).toDouble(), r.at(2).toDouble(), r.at(3).toDouble());
            it.component = o.value(QStringLiteral("c")).toString();
            switch (it.kind) {
            case ItemKind::Text: {
                it.text = o.value(QStringLiteral("t")).toString();
                // A missing reference becomes -1 and is refused. The sign is tested before the
                // cast, which would turn a negative number into a huge one.
                const int f = o.value(QStringLiteral("f")).toInt(-1);
                if (f < 0 || size_t(f) >= fonts.size())
                    bad(QStringLiteral("a text refers to a missing font"));
                it.font = fonts[size_t(f)];
                // Out-of-range values are pulled to the nearest end, so -3 becomes 0 and anything
                // too large becomes Justify; the cast never yields a value past the enum's last.
                it.align = HAlign(std::clamp(o.value(QStringLiteral("a")).toInt(0), 0, int(HAlign::Justify)));
                it.backColor = colorFrom(o.value(QStringLiteral("bg")));
                if (o.contains(QStringLiteral("n")))
                    it.number = o.value(QStringLiteral("n")).toDouble();
                break;
            }
            case ItemKind::Shape:
                it.shape =
                    ShapeKind(std::clamp(o.value(QStringLiteral("s")).toInt(0), 0, int(ShapeKind::Circle)));
                it.brushColor = colorFrom(o.value(QStringLiteral("bc")));
                it.brushStyle = BrushStyle(
                    std::clamp(o.value(QStringLiteral("bs")).toInt(0), 0, int(BrushStyle::DiagCross)));
                // The pen fields follow for shapes too, mirroring the fall-through in toJson.
                [[fallthrough]];
            case ItemKind::Line:
                it.penColor = colorFrom(o.value(QStringLiteral("pc")));
                it.penWidth = o.value(QStringLiteral("pw")).toDouble(0.25);
                it.penStyle =
                    PenStyle(std::clamp(o.value(QStringLiteral("ps")).toInt(0), 0, int(PenStyle::None)));
                break;
            case ItemKind::Image:
                it.image = o.value(QStringLiteral("i")).toInt(-1);
                // Once this passes, the index can be used on pl.images directly; an item without
                // "i" fails here as -1.
                if (it.image < 0 || size_t(it.image) >= pl.images.size())
                    bad(QStringLiteral("an image item refers to a missing image"));
                it.keepAspect = o.value(QStringLiteral("ka")).toBool(true);
                break;
            }
            page.items.push_back(std::move(it));
        }
        pl.pages.push_back(std::move(page));
    }
    return pl;
}

} // namespace report
