// An example board: the client's main window tiles with their captions, palette colours, glyphs and
// badge frames, for the demo program and the render test. Nothing here is used by the library.
#pragma once

#include "platform/widgets/TileBoard.h"

namespace widgets::demo {

// Fills `board` with the example tiles (title "Vexor Desk"). With `badges`, the badge frames carry
// example counts and are visible.
void fillBoard(TileBoard* board, bool badges);

// A simple detail screen (a form with a few fields and a list) captioned `caption`.
QWidget* makeDetail(const QString& caption);

// The glyph of the icon font for one of the example tiles (by tile tag, 0 for the About tile).
char32_t glyphFor(int tag);

} // namespace widgets::demo
