/*
 * Builds the right-click menu from the editor's standard one. createSpellMenu uses wordAt to turn
 * the click into a selection, asks the checker about the selected text, and returns the standard
 * menu early when there is nothing to correct. The entries keep their own copies of the word, the
 * cursor and the callbacks, because they fire after createSpellMenu has returned.
 */
#include "platform/spell/SpellMenu.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace spell {

// Spans count from the start of the block, cursors from the start of the document, so
// block.position() is added to go from one to the other.
QTextCursor wordAt(QPlainTextEdit* editor, const QPoint& viewportPos) {
    QTextCursor at = editor->cursorForPosition(viewportPos);
    const QTextBlock block = at.block();
    const int inBlock = at.position() - block.position();
    for (const WordSpan& span : Checker::words(block.text())) {
        // Both ends count as inside: a word with start 3 and length 4 is hit from 3 to 7, where 7
        // is the place just after its last letter.
        if (inBlock >= span.start && inBlock <= span.start + span.length) {
            QTextCursor c(block);
            c.setPosition(block.position() + span.start);
            c.setPosition(block.position() + span.start + span.length, QTextCursor::KeepAnchor);
            return c;
        }
    }
    // With no selection, selectedText() is empty and createSpellMenu stops at its early return.
    return QTextCursor(block);
}

QMenu* createSpellMenu(QPlainTextEdit* editor, const QPoint& viewportPos, Checker& checker,
                       const std::function<void(const QString&)>& addWord,
                       const std::function<void()>& openDialog) {
    QMenu* menu = editor->createStandardContextMenu(editor->viewport()->mapToGlobal(viewportPos));
    if (openDialog && !editor->isReadOnly()) {
        menu->addSeparator();
        auto* dialog = menu->addAction(QStringLiteral("Corretor..."));
        dialog->setObjectName(QStringLiteral("spellDialog"));
        QObject::connect(dialog, &QAction::triggered, editor, [openDialog] { openDialog(); });
    }
    const QTextCursor word = wordAt(editor, viewportPos);
    const QString text = word.selectedText();
    if (text.isEmpty() || editor->isReadOnly() || checker.isCorrect(text))
        return menu;

    // Taken before the new entries exist, so that they go above it. A null pointer makes
    // insertActions append.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction*> added;
    const QStringList suggestions = checker.suggest(text);
    if (suggestions.isEmpty()) {
        auto* none = new QAction(QStringLiteral("(Sem sugestões)"), menu);
        none->setEnabled(false);
        added << none;
    }
    for (const QString& s : suggestions) {
        auto* a = new QAction(s, menu);
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        // The captured cursor follows edits made to the document meanwhile. insertText replaces
        // its selection.
        QObject::connect(a, &QAction::triggered, editor, [editor, word, s] {
            QTextCursor c = word;
            c.insertText(s);
            editor->setTextCursor(c);
        });
        added << a;
    }
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    added << separator;
    auto* ignore = new QAction(QStringLiteral("I&gnorar Todos"), menu);
    ignore->setObjectName(QStringLiteral("spellIgnoreAll"));
    QObject::connect(ignore, &QAction::triggered, &checker, [&checker, text] { checker.ignoreAll(text); });
    added << ignore;
    auto* add = new QAction(QStringLiteral("&Adicionar"), menu);
    add->setObjectName(QStringLiteral("spellAddWord"));
    QObject::connect(add, &QAction::triggered, &checker, [addWord, text] {
        if (addWord)
            addWord(text);
    });
    added << add;
    auto* separator2 = new QAction(menu);
    separator2->setSeparator(true);
    added << separator2;
    menu->insertActions(first, added);
    return menu;
}

} // namespace spell
