// Skins: a stored skin name maps to one Qt style sheet and one palette, applied to the whole
// application at once. An unknown name changes nothing (the standard look stays).
//
// Names (sorted): "Blue" (blue accents on light blue-grey), "Dark" (deep blue-grey), "LightGray" (light
// grey), "Office2013White" (white with blue accents, the usual default).
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

namespace widgets {

struct Skin {
    QString name;
    bool dark = false;
    QPalette palette;
    QString styleSheet;
    QColor accent;           // selections, focus frames, default buttons
    QColor boardBegin;       // suggested tile-board background (top)
    QColor boardEnd;         //   ... (bottom)
    QColor headerBackground; // detail page header, ribbon and bar backgrounds
};

// Every skin name, sorted.
QStringList skinNames();

// The skin of that name (case-sensitive); std::nullopt when there is none.
std::optional<Skin> findSkin(const QString& name);

// Applies the skin application-wide (style sheet, palette, the Fusion style under them). False, and
// nothing changed, when the name is unknown (an empty name included). Applying the skin that is
// already on answers true and does nothing.
bool applySkin(const QString& name);

// Name of the applied skin; empty while the standard look is on.
QString currentSkin();

// Back to the look the application had before the first applySkin.
void applyStandardLook();

} // namespace widgets
