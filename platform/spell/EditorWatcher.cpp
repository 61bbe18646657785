/*
 * Watches events to give listed plain-text editors their spelling. A FocusIn or Show event leads
 * to attach(), which flags the editor, creates its Highlighter and filters both the editor and its
 * viewport. A ContextMenu event on an attached editor opens the spelling menu in place of the
 * editor's own.
 */
#include "platform/spell/EditorWatcher.h"

#include "platform/spell/Highlighter.h"
#include "platform/spell/SpellMenu.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>

namespace spell {

namespace {
// A dynamic property on the editor itself, so attach() never gives it a second Highlighter.
const char* const kAttached = "vdSpellAttached";
}

EditorWatcher::EditorWatcher(Checker* checker, const QStringList& editorNames, QObject* parent)
    : QObject(parent), checker_(checker), names_(editorNames) {}

bool EditorWatcher::isAttached(const QPlainTextEdit* editor) {
    return editor && editor->property(kAttached).toBool();
}

bool EditorWatcher::attach(QPlainTextEdit* editor) {
    if (!editor || !checker_ || !names_.contains(editor->objectName()))
        return false;
    if (isAttached(editor))
        return true;
    editor->setProperty(kAttached, true);
    // The document becomes the parent and deletes the highlighter with itself.
    new Highlighter(checker_, editor->document());
    editor->viewport()->installEventFilter(this);
    editor->installEventFilter(this);
    return true;
}

bool EditorWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::Show:
        if (auto* editor = qobject_cast<QPlainTextEdit*>(watched); editor && !isAttached(editor))
            attach(editor);
        break;
    case QEvent::ContextMenu: {
        // A right click reaches the viewport; the menu key reaches the editor itself.
        auto* e = static_cast<QContextMenuEvent*>(event);
        auto* editor = qobject_cast<QPlainTextEdit*>(watched);
        QPoint pos;
        if (editor) {
            // pos is in viewport coordinates in every branch. The menu key has no useful mouse
            // position, so the cursor's rectangle is used.
            pos = e->reason() == QContextMenuEvent::Keyboard ? editor->cursorRect().center()
                                                             : editor->viewport()->mapFrom(editor, e->pos());
        } else if (auto* viewport = qobject_cast<QWidget*>(watched)) {
            editor = qobject_cast<QPlainTextEdit*>(viewport->parentWidget());
            pos = e->pos();
        }
        if (!editor || !isAttached(editor) || !checker_)
            break;
        // addWord is looked at when a word is added, openDialog already while the menu is built.
        QMenu* menu = createSpellMenu(
            editor, pos, *checker_,
            [this](const QString& word) {
                if (addWord)
                    addWord(word);
                else if (checker_)
                    checker_->addUserWord(word);
            },
            openDialog ? std::function<void()>([this, editor] { openDialog(editor); })
                       : std::function<void()>());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(editor->viewport()->mapToGlobal(pos));
        // Consumes the event, or the editor would open its standard menu as well.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace spell
