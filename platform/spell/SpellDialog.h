#pragma once
// The spelling dialog ("Corretor"): goes through the misspelt words of an editor from the start,
// selecting each one, and offers "&Ignorar", "I&gnorar Todos", "&Adicionar", "Tro&car" (with the
// chosen suggestion or the typed text), "Trocar Todos" (this word here and further on) and
// "Fechar". "Desfazer Último" takes back the last change or ignore and returns to that word;
// "&Opções..." opens "Opções do Corretor" (SpellOptionsDialog) and checks again from the current
// word. A repeated word (see Checker::isRepeated) shows under "Palavras Repetidas:", and changing
// it to nothing removes it with the blanks before it. At the end it says so ("Verificação
// ortográfica completa!!") through notify.
#include "platform/spell/Checker.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace spell {

class SpellOptionsDialog;

class SpellDialog : public QDialog {
    Q_OBJECT
public:
    SpellDialog(QPlainTextEdit* editor, Checker& checker, QWidget* parent = nullptr);

    static QString completeText() { return QStringLiteral("Verificação ortográfica completa!!"); }

    // "&Adicionar": the caller stores the word (and adds it to the checker).
    std::function<void(const QString& word)> addWord;
    // Tells the person that the check is over; the default shows a message box.
    std::function<void(const QString& text)> notify;
    // For "&Opções...": the languages offered, the owner's custom dictionary editor (none: the
    // button is hidden) and how the options dialog is shown (default: modal; true on OK).
    QStringList languages;
    std::function<void()> editDictionary;
    std::function<bool(SpellOptionsDialog&)> showOptions;

    // Looks for the first misspelt word; false (and the check is over) when there is none.
    bool start();
    QString currentWord() const { return word_; }

    QLineEdit* edtNaoEncontrado = nullptr;
    QLineEdit* edtTrocarPara = nullptr;
    QListWidget* lstSugestoes = nullptr;
    QLabel* lbNaoEncontrado = nullptr; // "Não encontrado:" or "Palavras Repetidas:"
    QPushButton *btnIgnorar = nullptr, *btnIgnorarTodos = nullptr, *btnAdicionar = nullptr,
                *btnTrocar = nullptr, *btnTrocarTodos = nullptr, *btnDesfazerUltimo = nullptr,
                *btnOpcoes = nullptr, *btnFechar = nullptr;

    void undoLast();
    void openOptions();

private:
    bool findNext();
    void finish();
    void ignore();
    void ignoreAll();
    void add();
    void change();
    void changeAll();
    void replace(const QList<WordSpan>& spans, const QString& replacement);
    void updateUndo();

    // One step "Desfazer Último" takes back: where the dialog stood, and what it did there.
    struct Step {
        int start = 0;
        QString ignoredAll;          // the word put on the ignore list
        QList<WordSpan> replacedNow; // the replacements, in the text after them (ascending)
        QStringList replacedWords;   // what each one replaced
    };
    QList<Step> steps_;
    bool repeated_ = false;

    QPlainTextEdit* editor_;
    Checker& checker_;
    int position_ = 0;
    int start_ = 0;
    QString word_;
    bool finished_ = false;
};

} // namespace spell
