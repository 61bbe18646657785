#pragma once
// The spelling dialog ("Corretor"): goes through the misspelt words of an editor from the start,
// selecting each one, and offers "&Ignorar", "I&gnorar Todos", "&Adicionar", "Tro&car" (with the
// chosen suggestion or the typed text), "Trocar Todos" (this word here and further on) and
// "Fechar". At the end it says so ("Verificação ortográfica completa!!") through notify.
#include "platform/spell/Checker.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace spell {

class SpellDialog : public QDialog {
    Q_OBJECT
public:
    SpellDialog(QPlainTextEdit* editor, Checker& checker, QWidget* parent = nullptr);

    static QString completeText() { return QStringLiteral("Verificação ortográfica completa!!"); }

    // "&Adicionar": the caller stores the word (and adds it to the checker).
    std::function<void(const QString& word)> addWord;
    // Tells the person that the check is over; the default shows a message box.
    std::function<void(const QString& text)> notify;

    // Looks for the first misspelt word; false (and the check is over) when there is none.
    bool start();
    QString currentWord() const { return word_; }

    QLineEdit* edtNaoEncontrado = nullptr;
    QLineEdit* edtTrocarPara = nullptr;
    QListWidget* lstSugestoes = nullptr;
    QPushButton *btnIgnorar = nullptr, *btnIgnorarTodos = nullptr, *btnAdicionar = nullptr,
                *btnTrocar = nullptr, *btnTrocarTodos = nullptr, *btnFechar = nullptr;

private:
    bool findNext();
    void finish();
    void ignore();
    void ignoreAll();
    void add();
    void change();
    void changeAll();

    QPlainTextEdit* editor_;
    Checker& checker_;
    int position_ = 0;
    int start_ = 0;
    QString word_;
    bool finished_ = false;
};

} // namespace spell
