// Message-box flags and answers with the values of the Windows API, so that code written against
// (text, caption, flags) message boxes keeps its numbers. Only the parts a bridge interprets are
// listed: the button set, the icon, the default button and a few window modifiers.
#pragma once

#include <vector>

namespace ui {

// Button sets (low nibble).
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ABORTRETRYIGNORE = 0x2;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_RETRYCANCEL = 0x5;
inline constexpr int MB_CANCELTRYCONTINUE = 0x6;
inline constexpr int MB_TYPEMASK = 0xF;

// Icons.
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONSTOP = MB_ICONERROR;
inline constexpr int MB_ICONHAND = MB_ICONERROR;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr int MB_ICONMASK = 0xF0;

// Default button (1-based position among the buttons of the set).
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;
inline constexpr int MB_DEFBUTTON4 = 0x300;
inline constexpr int MB_DEFMASK = 0xF00;

// Modality and window modifiers. Only MB_TOPMOST changes what the Qt bridge shows.
inline constexpr int MB_APPLMODAL = 0x0000;
inline constexpr int MB_SYSTEMMODAL = 0x1000;
inline constexpr int MB_TASKMODAL = 0x2000;
inline constexpr int MB_SETFOREGROUND = 0x10000;
inline constexpr int MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// The answers of the buttons that `flags` shows, left to right. An unknown set shows OK alone.
std::vector<int> buttonsFor(int flags);

// The answer of the default button: the MB_DEFBUTTONn-th button of the set, or the first button
// when the set has fewer buttons than that (as Windows does).
int defaultButton(int flags);

// The answer a closed window gives (Escape or the title-bar button): Cancel when the set has it,
// OK for MB_OK, otherwise 0 (the set has no way out but its buttons).
int escapeAnswer(int flags);

} // namespace ui
