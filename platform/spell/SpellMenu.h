#pragma once
// The context menu of an editor with spelling: on a misspelt word, its suggestions (choosing one
// replaces the word), "(Sem sugestões)" when there is none, "Ignorar Todos" and "Adicionar" above
// the editor's own entries; elsewhere the editor's own menu. With openDialog, "Corretor..." (the
// spelling dialog over the editor) closes the menu in both cases.
#include "platform/spell/Checker.h"

#include <QPoint>
#include <QTextCursor>

#include <functional>

class QMenu;
class QPlainTextEdit;

namespace spell {

// The cursor selecting the word at the position of the document (no selection when there is no
// word there).
QTextCursor wordAt(QPlainTextEdit* editor, const QPoint& viewportPos);

// Builds the menu for a right click at viewportPos (the caller shows and deletes it). addWord is
// called with the word when "Adicionar" is chosen.
QMenu* createSpellMenu(QPlainTextEdit* editor, const QPoint& viewportPos, Checker& checker,
                       const std::function<void(const QString&)>& addWord,
                       const std::function<void()>& openDialog = {});

} // namespace spell
