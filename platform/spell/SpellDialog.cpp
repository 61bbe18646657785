#include "platform/spell/SpellDialog.h"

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
    grid->addWidget(label(QStringLiteral("Não encontrado:"), edtNaoEncontrado), 0, 0);
    grid->addWidget(edtNaoEncontrado, 1, 0);
    grid->addWidget(label(QStringLiteral("Trocar para:"), edtTrocarPara), 2, 0);
    grid->addWidget(edtTrocarPara, 3, 0);
    grid->addWidget(label(QStringLiteral("Sugestões:"), lstSugestoes), 4, 0);
    grid->addWidget(lstSugestoes, 5, 0, 2, 1);

    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    btnIgnorar = button(QStringLiteral("&Ignorar"), "btnIgnorar");
    btnIgnorarTodos = button(QStringLiteral("I&gnorar Todos"), "btnIgnorarTodos");
    btnAdicionar = button(QStringLiteral("&Adicionar"), "btnAdicionar");
    btnTrocar = button(QStringLiteral("Tro&car"), "btnTrocar");
    btnTrocarTodos = button(QStringLiteral("Trocar Todos"), "btnTrocarTodos");
    btnFechar = button(QStringLiteral("Fechar"), "btnFechar");
    btnTrocar->setDefault(true);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnIgnorar, btnIgnorarTodos, btnAdicionar})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {btnTrocar, btnTrocarTodos})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnFechar);
    grid->addLayout(buttons, 1, 1, 6, 1);

    connect(btnIgnorar, &QPushButton::clicked, this, &SpellDialog::ignore);
    connect(btnIgnorarTodos, &QPushButton::clicked, this, &SpellDialog::ignoreAll);
    connect(btnAdicionar, &QPushButton::clicked, this, &SpellDialog::add);
    connect(btnTrocar, &QPushButton::clicked, this, &SpellDialog::change);
    connect(btnTrocarTodos, &QPushButton::clicked, this, &SpellDialog::changeAll);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstSugestoes, &QListWidget::currentTextChanged, edtTrocarPara, &QLineEdit::setText);
    connect(lstSugestoes, &QListWidget::itemDoubleClicked, this, &SpellDialog::change);
    resize(460, 300);
}

bool SpellDialog::start() {
    position_ = 0;
    finished_ = false;
    return findNext();
}

bool SpellDialog::findNext() {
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
    const QStringList suggestions = checker_.suggest(word_);
    if (suggestions.isEmpty()) {
        lstSugestoes->addItem(QStringLiteral("(Sem sugestões)"));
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
    position_ = start_ + int(word_.size());
    findNext();
}

void SpellDialog::ignoreAll() {
    checker_.ignoreAll(word_);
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

void SpellDialog::change() {
    const QString replacement = edtTrocarPara->text();
    QTextCursor c = editor_->textCursor();
    c.setPosition(start_);
    c.setPosition(start_ + int(word_.size()), QTextCursor::KeepAnchor);
    c.insertText(replacement);
    editor_->setTextCursor(c);
    position_ = start_ + int(replacement.size());
    findNext();
}

void SpellDialog::changeAll() {
    const QString replacement = edtTrocarPara->text();
    const QString word = word_;
    const QString text = editor_->toPlainText();
    // This word and every later occurrence of it as a whole word, last first so that positions hold.
    QList<WordSpan> found;
    for (const WordSpan& s : Checker::words(text, start_))
        if (text.mid(s.start, s.length) == word)
            found << s;
    QTextCursor c = editor_->textCursor();
    c.beginEditBlock();
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        c.setPosition(it->start);
        c.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        c.insertText(replacement);
    }
    c.endEditBlock();
    position_ = start_ + int(replacement.size());
    findNext();
}

} // namespace spell
