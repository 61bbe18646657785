#pragma once
// Gives spelling to the plain-text editors of the application whose object names are listed: the
// first time such an editor takes the focus (or is shown) it gets a Highlighter over the shared
// Checker, and its right click opens the spelling menu (SpellMenu). Installed once on the
// application; editors with other names are left alone.
#include "platform/spell/Checker.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QPlainTextEdit;

namespace spell {

class EditorWatcher : public QObject {
    Q_OBJECT
public:
    EditorWatcher(Checker* checker, const QStringList& editorNames, QObject* parent = nullptr);

    // Called with the word when "Adicionar" is chosen in an editor's menu.
    std::function<void(const QString& word)> addWord;
    // The menu item "Corretor...": runs the spelling dialog over the editor (none: no item).
    std::function<void(QPlainTextEdit* editor)> openDialog;

    // Gives spelling to the editor now (normally done on its first focus); false when its name is
    // not listed.
    bool attach(QPlainTextEdit* editor);
    static bool isAttached(const QPlainTextEdit* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<Checker> checker_;
    QStringList names_;
};

} // namespace spell
