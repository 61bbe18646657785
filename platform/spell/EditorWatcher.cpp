#include "platform/spell/EditorWatcher.h"

#include "platform/spell/Highlighter.h"
#include "platform/spell/SpellMenu.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>

namespace spell {

namespace {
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
    new Highlighter(checker_, editor->document());
    editor->viewport()->installEventFilter(this);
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
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* editor = viewport ? qobject_cast<QPlainTextEdit*>(viewport->parentWidget()) : nullptr;
        if (!editor || !isAttached(editor) || !checker_)
            break;
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = createSpellMenu(editor, e->pos(), *checker_, [this](const QString& word) {
            if (addWord)
                addWord(word);
            else if (checker_)
                checker_->addUserWord(word);
        });
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace spell
