/*
 * Decodes message-box flags: buttonsFor turns the low four bits into an ordered button list, from
 * which the default and the escape answers are both derived.
 */
#include "platform/ui/message_box.h"

#include <algorithm>

namespace ui {

std::vector<int> buttonsFor(int flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

int defaultButton(int flags) {
    const std::vector<int> buttons = buttonsFor(flags);
    // MB_YESNO | MB_DEFBUTTON2 is 0x104, which gives index 1 and so IDNO; with MB_DEFBUTTON3 the
    // index 2 is past the end and IDYES is returned.
    const std::size_t index = static_cast<std::size_t>((flags & MB_DEFMASK) >> 8);
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int escapeAnswer(int flags) {
    const std::vector<int> buttons = buttonsFor(flags);
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        return IDCANCEL;
    if (buttons.size() == 1)
        return buttons.front();
    return 0;
}

} // namespace ui
