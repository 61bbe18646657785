/*
 * Turns a small table of base colours into complete application looks and switches the running
 * application between them. Each lookup derives a fresh palette and style sheet from one table
 * row, so the two agree on colours. Applying a skin first stores the look found at that moment,
 * once, then sets style, palette and style sheet in that order; going back replays the stored look
 * in the same order. The stored look and the name of the active skin are shared state behind one
 * mutex.
 */
#include "platform/widgets/Skins.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <mutex>
#include <vector>

namespace widgets {

namespace {

// The few colours a skin is made of; palette and style sheet are derived from them.
struct Colours {
    // The lookup key, compared exactly and read as Latin-1, so it must be unique in the table and
    // stay within that character set.
    const char* name;
    // Chooses the derivation, not just a label: dark skins lighten or darken their button colour
    // for states, light ones tint from the accent.
    bool dark;
    QColor window;
    QColor base;
    QColor alternate;
    QColor text;
    QColor button;
    QColor border;
    QColor header;
    QColor accent;
    // The two board colours go straight into Skin; neither the palette nor the style sheet uses
    // them.
    QColor boardBegin;
    QColor boardEnd;
};

// Built on the first call and kept until exit, so references and iterators into it stay valid.
// Initialisation of a local static is thread-safe, which lets findSkin read the table without
// taking the mutex.
const std::vector<Colours>& table() {
    static const std::vector<Colours> colours = {
        {"Blue", false, QColor(0xe8, 0xef, 0xf7), QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf6, 0xfb),
         QColor(0x1d, 0x2b, 0x3e), QColor(0xf7, 0xfa, 0xfd), QColor(0xb6, 0xc8, 0xde),
         QColor(0xd6, 0xe3, 0xf2), QColor(0x1f, 0x5f, 0xb0), QColor(0xdd, 0xe9, 0xf7),
         QColor(0xc4, 0xd8, 0xef)},
        {"Dark", true, QColor(0x2b, 0x2d, 0x31), QColor(0x1f, 0x21, 0x24), QColor(0x26, 0x28, 0x2c),
         QColor(0xe4, 0xe6, 0xea), QColor(0x3a, 0x3d, 0x43), QColor(0x4a, 0x4e, 0x56),
         QColor(0x23, 0x25, 0x29), QColor(0x3d, 0x8e, 0xe6), QColor(0x2f, 0x32, 0x38),
         QColor(0x22, 0x24, 0x28)},
        {"LightGray", false, QColor(0xf0, 0xf0, 0xf0), QColor(0xff, 0xff, 0xff), QColor(0xf6, 0xf6, 0xf6),
         QColor(0x26, 0x26, 0x26), QColor(0xfa, 0xfa, 0xfa), QColor(0xc6, 0xc6, 0xc6),
         QColor(0xe3, 0xe3, 0xe3), QColor(0x2a, 0x6f, 0xbf), QColor(0xf3, 0xf3, 0xf3),
         QColor(0xe1, 0xe1, 0xe1)},
        {"Office2013White", false, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff),
         QColor(0xf5, 0xf7, 0xf9), QColor(0x26, 0x26, 0x26), QColor(0xfd, 0xfd, 0xfd),
         QColor(0xd4, 0xd4, 0xd4), QColor(0xf3, 0xf3, 0xf3), QColor(0x2b, 0x79, 0xd0),
         QColor(0xff, 0xff, 0xff), QColor(0xee, 0xf1, 0xf5)},
    };
    return colours;
}

// Writes a colour the way Qt style sheets read it: #rrggbb when opaque, #aarrggbb when not. The
// Blue accent, for instance, becomes #1f5fb0.
QString css(const QColor& c) {
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Fills all three colour groups explicitly, so that no role set here falls back to the colours of
// the look before. Roles not named here keep the defaults of a new QPalette.
QPalette makePalette(const Colours& c) {
    QPalette p;
    // darker(170) divides the brightness by 1.7: the Dark text, at 234, falls to about 138. Light
    // skins share one fixed grey, since darkening their already dark text would make it stand out
    // more.
    const QColor disabledText = c.dark ? c.text.darker(170) : QColor(0x9a, 0x9a, 0x9a);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, c.window);
        p.setColor(g, QPalette::WindowText, off ? disabledText : c.text);
        // A disabled field takes the window colour and so sinks into its surroundings.
        p.setColor(g, QPalette::Base, off ? c.window : c.base);
        p.setColor(g, QPalette::AlternateBase, c.alternate);
        p.setColor(g, QPalette::Text, off ? disabledText : c.text);
        p.setColor(g, QPalette::PlaceholderText, disabledText);
        p.setColor(g, QPalette::Button, c.button);
        p.setColor(g, QPalette::ButtonText, off ? disabledText : c.text);
        p.setColor(g, QPalette::BrightText, Qt::white);
        p.setColor(g, QPalette::Highlight, off ? c.border : c.accent);
        p.setColor(g, QPalette::HighlightedText, Qt::white);
        p.setColor(g, QPalette::Link, c.accent);
        p.setColor(g, QPalette::LinkVisited, c.accent.darker(120));
        p.setColor(g, QPalette::ToolTipBase, c.base);
        p.setColor(g, QPalette::ToolTipText, c.text);
        p.setColor(g, QPalette::Light, c.dark ? c.button.lighter(130) : Qt::white);
        p.setColor(g, QPalette::Midlight, c.dark ? c.button.lighter(115) : c.window.darker(103));
        p.setColor(g, QPalette::Mid, c.border);
        p.setColor(g, QPalette::Dark, c.dark ? c.base.darker(130) : c.border.darker(130));
        p.setColor(g, QPalette::Shadow, c.dark ? QColor(0, 0, 0) : QColor(0x60, 0x60, 0x60));
    }
    // Must follow the loop, which gave Inactive the same highlight as Active. A selection in a
    // window without focus is thereby muted: dimmed on dark skins, paled on light ones.
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               c.dark ? c.accent.darker(160) : c.accent.lighter(150));
    // The paled highlight of a light skin is too bright for white text, so the normal text colour
    // takes over there.
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, c.dark ? Qt::white : c.text);
    return p;
}

// Fills a template whose @names stand for colours. Every @name used in the template needs an entry
// in the values array below, or it stays in the sheet as invalid CSS.
QString makeStyleSheet(const Colours& c) {
    // lighter(185) pushes the brightness of an accent past the maximum, and Qt takes the excess
    // off the saturation, leaving a pale tint. Blue has brightness 176, so 185 overshoots by more
    // than the 165 of the pressed state, and hover comes out paler than pressed.
    const QColor hover = c.dark ? c.button.lighter(118) : c.accent.lighter(185);
    const QColor pressed = c.dark ? c.button.darker(115) : c.accent.lighter(165);
    const QColor handle = c.dark ? QColor(0x5a, 0x5e, 0x66) : QColor(0xbf, 0xc3, 0xc9);
    const QColor handleHover = c.dark ? QColor(0x78, 0x7d, 0x87) : QColor(0x98, 0x9d, 0xa5);
    const QColor disabled = c.dark ? c.text.darker(170) : QColor(0x9a, 0x9a, 0x9a);
    // Of equally specific rules the later one wins, so the order of states matters: a checked
    // button keeps its pressed colour under the mouse, and the disabled border overrides the
    // accent border of a default button.
    QString sheet = QStringLiteral(R"(
QToolTip { color: @text; background: @base; border: 1px solid @border; padding: 4px 6px; }
QPushButton { color: @text; background: @button; border: 1px solid @border; border-radius: 3px;
              padding: 5px 16px; min-height: 18px; }
QPushButton:hover { background: @hover; border-color: @accent; }
QPushButton:pressed, QPushButton:checked { background: @pressed; border-color: @accent; }
QPushButton:default { border: 1px solid @accent; }
QPushButton:focus { border: 1px solid @accent; }
QPushButton:disabled { color: @disabled; border-color: @border; }
QLineEdit, QPlainTextEdit, QTextEdit { color: @text; background: @base; border: 1px solid @border;
              border-radius: 2px; selection-background-color: @accent; selection-color: #ffffff; }
QLineEdit { padding: 3px 5px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: @accent; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: @disabled; background: @window; }
QHeaderView::section { color: @text; background: @header; border: none; border-right: 1px solid @border;
              border-bottom: 1px solid @border; padding: 4px 6px; }
QTableView, QTreeView, QListView { gridline-color: @border; selection-background-color: @accent;
              selection-color: #ffffff; alternate-background-color: @alternate; }
QStatusBar { color: @text; background: @header; border-top: 1px solid @border; }
QStatusBar::item { border: none; }
QMenu { color: @text; background: @base; border: 1px solid @border; padding: 4px 0; }
QMenu::item { padding: 5px 24px 5px 24px; }
QMenu::item:selected { background: @hover; color: @text; }
QMenu::separator { height: 1px; background: @border; margin: 4px 8px; }
QWidget#detailHeader { background: @header; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 0; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 0; }
QScrollBar::handle:horizontal { background: @handle; min-width: 32px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { background: @handle; min-height: 32px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: @handleHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
    // The order counts: @handle is a prefix of @handleHover, so the longer name must be replaced
    // first. The other way round, a light skin would end up with #bfc3c9Hover. Check a new name
    // for the same clash.
    const std::pair<const char*, QColor> values[] = {{"@handleHover", handleHover},
                                                     {"@handle", handle},
                                                     {"@alternate", c.alternate},
                                                     {"@disabled", disabled},
                                                     {"@pressed", pressed},
                                                     {"@hover", hover},
                                                     {"@header", c.header},
                                                     {"@border", c.border},
                                                     {"@button", c.button},
                                                     {"@accent", c.accent},
                                                     {"@window", c.window},
                                                     {"@base", c.base},
                                                     {"@text", c.text}};
    for (const auto& [key, colour] : values)
        sheet.replace(QLatin1String(key), css(colour));
    return sheet.trimmed();
}

// What the application looked like before the first skin, to go back to.
struct Standard {
    // Set by the first successful applySkin and not reset afterwards, so the look captured then
    // stays the one to return to.
    bool saved = false;
    QString styleName;
    QPalette palette;
    QString styleSheet;
};

// Guards standard and current. It is not recursive, so a function holding it must not call another
// one here that locks it. It does not make the QApplication calls usable outside the GUI thread.
std::mutex mutex;
Standard standard;
// Empty means no skin is on; no table entry has an empty name, so the two cases can't be confused.
QString current;

} // namespace

QStringList skinNames() {
    QStringList names;
    for (const Colours& c : table())
        names << QString::fromLatin1(c.name);
    // The table happens to be in order already; sorting here keeps the result ordered wherever a
    // new row is added.
    names.sort();
    return names;
}

// Composes the skin anew on every call, palette and style sheet included, and changes nothing in
// the application. The comparison is exact: "blue" finds nothing.
std::optional<Skin> findSkin(const QString& name) {
    const auto& t = table();
    const auto it =
        std::find_if(t.begin(), t.end(), [&](const Colours& c) { return name == QLatin1String(c.name); });
    if (it == t.end())
        return std::nullopt;
    Skin skin;
    skin.name = name;
    skin.dark = it->dark;
    skin.palette = makePalette(*it);
    skin.styleSheet = makeStyleSheet(*it);
    skin.accent = it->accent;
    skin.boardBegin = it->boardBegin;
    skin.boardEnd = it->boardEnd;
    skin.headerBackground = it->header;
    return skin;
}

bool applySkin(const QString& name) {
    const std::optional<Skin> skin = findSkin(name);
    // The cast gives null when there is no application object yet or when it is not a widget
    // application; both count as failure.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!skin || !app)
        return false;
    std::scoped_lock lock(mutex);
    if (current == skin->name)
        return true; // already on: no second repolish of every widget
    // Taken only before the first skin. Saving again on a change from Blue to Dark would store
    // Blue as the look to go back to.
    if (!standard.saved) {
        standard.saved = true;
        standard.styleName = QApplication::style() ? QApplication::style()->name() : QString();
        standard.palette = QApplication::palette();
        standard.styleSheet = app->styleSheet();
    }
    // compare answers 0 for equal names, so the style is replaced only when it is not Fusion yet.
    // Fusion draws from the palette, which native styles may partly ignore. setStyle takes
    // ownership of the new style.
    if (QApplication::style() &&
        QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Comes after setStyle, because changing the style can put the palette back to its defaults.
    QApplication::setPalette(skin->palette);
    app->setStyleSheet(skin->styleSheet);
    current = skin->name;
    return true;
}

QString currentSkin() {
    std::scoped_lock lock(mutex);
    return current;
}

// Restores what applySkin captured; without an earlier skin there is nothing to restore and the
// call does nothing.
void applyStandardLook() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    std::scoped_lock lock(mutex);
    if (!standard.saved || !app)
        return;
    // The style is recreated from its name, as setStyle deleted the former object. An empty name
    // gives the factory nothing to create, so the present style stays.
    if (QApplication::style() && QApplication::style()->name() != standard.styleName &&
        !standard.styleName.isEmpty())
        QApplication::setStyle(QStyleFactory::create(standard.styleName));
    QApplication::setPalette(standard.palette);
    app->setStyleSheet(standard.styleSheet);
    // Without this, applying the same skin again would take the early return in applySkin and
    // leave the standard look on.
    current.clear();
}

} // namespace widgets
