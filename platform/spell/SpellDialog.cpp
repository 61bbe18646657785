/*
 * Walks an editor's text from one marked word to the next and lets the user deal with each.
 * start() resets the run and findNext() searches from position_, selects the word and fills the
 * fields from start_ and word_; the button handlers act on those two, move position_ and call
 * findNext() again. Ignoring and replacing push a Step, which undoLast() takes back newest first.
 * When no word is left, finish() reports it and closes the dialog. Recorded positions hold only
 * while the text is not edited from elsewhere.
 */
#include "platform/spell/SpellDialog.h"

#include "platform/spell/SpellOptionsDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace spell {

SpellDialog::SpellDialog(QPlainTextEdit* editor, Checker& checker, QWidget* parent)
    : QDialog(parent), editor_(editor), checker_(checker) {
    setObjectName(QStringLiteral("spellDialog"));
    setWindowTitle(QStringLiteral("Corretor"));
    auto* grid = new QGridLayout(this);
    edtNaoEncontrado = new QLineEdit(this);
    edtNaoEncontrado->setObjectName(QStringLiteral("edtNaoEncontrado"));
    edtNaoEncontrado->setReadOnly(true);
    edtTrocarPara = new QLineEdit(this);
    edtTrocarPara->setObjectName(QStringLiteral("edtTrocarPara"));
    lstSugestoes = new QListWidget(this);
    lstSugestoes->setObjectName(QStringLiteral("lstSugestoes"));
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    lbNaoEncontrado = label(QStringLiteral("Não encontrado:"), edtNaoEncontrado);
    grid->addWidget(lbNaoEncontrado, 0, 0);
    grid->addWidget(edtNaoEncontrado, 1, 0);
    grid->addWidget(label(QStringLiteral("Trocar para:"), edtTrocarPara), 2, 0);
    grid->addWidget(edtTrocarPara, 3, 0);
    grid->addWidget(label(QStringLiteral("Sugestões:"), lstSugestoes), 4, 0);
    grid->addWidget(lstSugestoes, 5, 0, 2, 1);

    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Buttons in a dialog are auto-default otherwise, and Enter would press the focused one
        // instead of btnTrocar.
        b->setAutoDefault(false);
        return b;
    };
    btnIgnorar = button(QStringLiteral("&Ignorar"), "btnIgnorar");
    btnIgnorarTodos = button(QStringLiteral("I&gnorar Todos"), "btnIgnorarTodos");
    btnAdicionar = button(QStringLiteral("&Adicionar"), "btnAdicionar");
    btnTrocar = button(QStringLiteral("Tro&car"), "btnTrocar");
    btnTrocarTodos = button(QStringLiteral("Trocar Todos"), "btnTrocarTodos");
    btnDesfazerUltimo = button(QStringLiteral("Desfazer Último"), "btnDesfazerUltimo");
    btnOpcoes = button(QStringLiteral("&Opções..."), "btnOpcoes");
    btnFechar = button(QStringLiteral("Fechar"), "btnFechar");
    btnDesfazerUltimo->setEnabled(false);
    btnTrocar->setDefault(true);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnIgnorar, btnIgnorarTodos, btnAdicionar})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {btnTrocar, btnTrocarTodos})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {btnDesfazerUltimo, btnOpcoes})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnFechar);
    grid->addLayout(buttons, 1, 1, 6, 1);

    connect(btnIgnorar, &QPushButton::clicked, this, &SpellDialog::ignore);
    connect(btnIgnorarTodos, &QPushButton::clicked, this, &SpellDialog::ignoreAll);
    connect(btnAdicionar, &QPushButton::clicked, this, &SpellDialog::add);
    connect(btnTrocar, &QPushButton::clicked, this, &SpellDialog::change);
    connect(btnTrocarTodos, &QPushButton::clicked, this, &SpellDialog::changeAll);
    connect(btnDesfazerUltimo, &QPushButton::clicked, this, &SpellDialog::undoLast);
    connect(btnOpcoes, &QPushButton::clicked, this, &SpellDialog::openOptions);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // A replaceable hook; this default runs the options dialog modally and returns true when it is
    // accepted.
    showOptions = [](SpellOptionsDialog& d) { return d.exec() == QDialog::Accepted; };
    // Through this connection, selecting row 0 in findNext() also puts the first suggestion into
    // edtTrocarPara.
    connect(lstSugestoes, &QListWidget::currentTextChanged, edtTrocarPara, &QLineEdit::setText);
    connect(lstSugestoes, &QListWidget::itemDoubleClicked, this, &SpellDialog::change);
    resize(460, 300);
}

// False means nothing was marked, and finish() has then already run. Old steps are dropped because
// their positions belong to an earlier run.
bool SpellDialog::start() {
    position_ = 0;
    finished_ = false;
    steps_.clear();
    updateUndo();
    return findNext();
}

bool SpellDialog::findNext() {
    // toPlainText() has one character for each document position, line ends included, so offsets
    // in it serve directly as cursor positions.
    const QString text = editor_->toPlainText();
    const WordSpan span = checker_.nextMisspelt(text, position_);
    if (span.length == 0) {
        finish();
        return false;
    }
    start_ = span.start;
    word_ = text.mid(span.start, span.length);
    QTextCursor c = editor_->textCursor();
    c.setPosition(span.start);
    c.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
    editor_->ensureCursorVisible();
    edtNaoEncontrado->setText(word_);
    lstSugestoes->clear();
    // A word spelt right that is marked repeats the one before it.
    repeated_ = checker_.isCorrect(word_) && checker_.isRepeated(text, span);
    lbNaoEncontrado->setText(repeated_ ? QStringLiteral("Palavras Repetidas:")
                                       : QStringLiteral("Não encontrado:"));
    const QStringList suggestions = repeated_ ? QStringList() : checker_.suggest(word_);
    if (repeated_) {
        // An empty field is what makes change() remove the repeated word.
        edtTrocarPara->clear();
    } else if (suggestions.isEmpty()) {
        lstSugestoes->addItem(QStringLiteral("(Sem sugestões)"));
        // Without flags the notice cannot be selected, so its text never lands in the replacement
        // field.
        lstSugestoes->item(0)->setFlags(Qt::NoItemFlags);
        edtTrocarPara->setText(word_);
    } else {
        lstSugestoes->addItems(suggestions);
        lstSugestoes->setCurrentRow(0);
    }
    return true;
}

void SpellDialog::finish() {
    word_.clear();
    // Completion is reported once; start() and undoLast() clear the flag to allow another report.
    if (finished_)
        return;
    finished_ = true;
    if (notify)
        notify(completeText());
    else
        QMessageBox::information(this, windowTitle(), completeText());
    accept();
}

void SpellDialog::ignore() {
    // Nothing to restore here: undoing this step only brings the search back to the word.
    steps_ << Step{start_, {}, {}, {}};
    updateUndo();
    position_ = start_ + int(word_.size());
    findNext();
}

void SpellDialog::ignoreAll() {
    steps_ << Step{start_, word_, {}, {}};
    updateUndo();
    checker_.ignoreAll(word_);
    // Not moved past the word: its spelling is accepted from now on, so the search goes by it on
    // that count.
    position_ = start_;
    findNext();
}

void SpellDialog::add() {
    if (addWord)
        addWord(word_);
    else
        checker_.addUserWord(word_);
    position_ = start_ + int(word_.size());
    findNext();
}

// In "casa de de" the repeated word is {8,2}; with an empty replacement the span grows to {7,3},
// "casa de" remains and the search goes on from 7.
void SpellDialog::change() {
    const QString replacement = edtTrocarPara->text();
    WordSpan span{start_, int(word_.size())};
    if (repeated_ && replacement.isEmpty()) {
        // The repeated word goes away with the blanks before it.
        const QString text = editor_->toPlainText();
        while (span.start > 0 && (text.at(span.start - 1) == QLatin1Char(' ') ||
                                  text.at(span.start - 1) == QLatin1Char('\t'))) {
            --span.start;
            ++span.length;
        }
    }
    replace({span}, replacement);
    // Past the new text, so the replacement itself is not checked.
    position_ = span.start + int(replacement.size());
    findNext();
}

// The comparison respects case and takes whole words, so changing "casa" leaves "Casa" and "casas"
// alone. Occurrences before the current word stay too.
void SpellDialog::changeAll() {
    const QString replacement = edtTrocarPara->text();
    const QString word = word_;
    const QString text = editor_->toPlainText();
    // This word and every later occurrence of it as a whole word.
    QList<WordSpan> found;
    for (const WordSpan& s : Checker::words(text, start_))
        if (text.mid(s.start, s.length) == word)
            found << s;
    replace(found, replacement);
    // start_ still holds, since the first replaced span is the current word and nothing before it
    // moved.
    position_ = start_ + int(replacement.size());
    findNext();
}

// The spans must be in ascending order and must not overlap. replacedNow gets their places after
// the change: replacing "xa" with "xis" in "xa e xa" turns {0,2} and {5,2} into {0,3} and {6,3},
// because shift is 1 after the first.
void SpellDialog::replace(const QList<WordSpan>& spans, const QString& replacement) {
    const QString text = editor_->toPlainText();
    Step step;
    step.start = start_;
    int shift = 0;
    for (const WordSpan& s : spans) {
        step.replacedWords << text.mid(s.start, s.length);
        step.replacedNow << WordSpan{s.start + shift, int(replacement.size())};
        shift += int(replacement.size()) - s.length;
    }
    // Last first, so that the positions of the earlier ones hold.
    QTextCursor c = editor_->textCursor();
    // One edit block makes all the replacements a single step in the editor's own undo history.
    c.beginEditBlock();
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        c.setPosition(it->start);
        c.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        c.insertText(replacement);
    }
    c.endEditBlock();
    editor_->setTextCursor(c);
    // With nothing replaced there is no step, so the undo button does not offer an empty one.
    if (!spans.isEmpty()) {
        steps_ << step;
        updateUndo();
    }
}

void SpellDialog::undoLast() {
    if (steps_.isEmpty())
        return;
    // Newest first, so the text is again as it was right after this step and its positions fit.
    const Step step = steps_.takeLast();
    updateUndo();
    if (!step.ignoredAll.isEmpty())
        checker_.unignore(step.ignoredAll);
    if (!step.replacedNow.isEmpty()) {
        // Last first again: the positions were taken in the text after the change.
        QTextCursor c = editor_->textCursor();
        c.beginEditBlock();
        for (qsizetype i = step.replacedNow.size() - 1; i >= 0; --i) {
            const WordSpan& s = step.replacedNow.at(i);
            c.setPosition(s.start);
            c.setPosition(s.start + s.length, QTextCursor::KeepAnchor);
            // replacedWords and replacedNow run in parallel: entry i holds the old word for span
            // i.
            c.insertText(step.replacedWords.at(i));
        }
        c.endEditBlock();
    }
    finished_ = false;
    // The search returns to the word the step dealt with, so it is offered again if it is still
    // marked.
    position_ = step.start;
    findNext();
}

// Has to be called after each change to steps_, as the button's state is not derived from it
// otherwise.
void SpellDialog::updateUndo() {
    btnDesfazerUltimo->setEnabled(!steps_.isEmpty());
}

void SpellDialog::openOptions() {
    SpellOptionsDialog options(checker_, languages, this);
    options.setEditDictionary(editDictionary);
    // Cancelling, or having no hook set, leaves the current word and the position as they are.
    if (!showOptions || !showOptions(options))
        return;
    // The options may mark or free the current word: check again from it.
    position_ = start_;
    findNext();
}

} // namespace spell
