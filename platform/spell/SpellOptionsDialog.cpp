/*
 * Shows the checker's settings in widgets and writes them back only in apply(). Until then the
 * changes live in the boxes and the combo alone, which is why closing by Cancel needs no undo.
 * options() reads the boxes back into an Options value that apply() passes on.
 */
#include "platform/spell/SpellOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace spell {

// The checker is kept by reference and must outlive the dialog.
SpellOptionsDialog::SpellOptionsDialog(Checker& checker, const QStringList& languages, QWidget* parent)
    : QDialog(parent), checker_(checker) {
    setObjectName(QStringLiteral("spellOptionsDialog"));
    setWindowTitle(QStringLiteral("Opções do Corretor"));
    auto* layout = new QVBoxLayout(this);

    auto* general = new QGroupBox(QStringLiteral("Opções Gerais"), this);
    auto* g = new QVBoxLayout(general);
    // Makes one box of the general group; the object name matches the member's name, so the widget
    // can be found with findChild.
    auto box = [general, g](const QString& text, const char* name, bool on) {
        auto* c = new QCheckBox(text, general);
        c->setObjectName(QLatin1String(name));
        c->setChecked(on);
        g->addWidget(c);
        return c;
    };
    const Options& o = checker.options();
    chkMaiusculas = box(QStringLiteral("Ignore palavras em MAIÚSCULAS"), "chkMaiusculas", o.ignoreUppercase);
    chkMisturadas =
        box(QStringLiteral("Ignore palavras escritas DeStA fORmA"), "chkMisturadas", o.ignoreMixedCase);
    chkNumeros = box(QStringLiteral("Ignore palavras com números"), "chkNumeros", o.ignoreNumbers);
    chkRepetidas = box(QStringLiteral("Ignore palavras repetidas"), "chkRepetidas", o.ignoreRepeated);
    chkEmails = box(QStringLiteral("Ignore e-mails"), "chkEmails", o.ignoreEmails);
    chkEnderecosWeb = box(QStringLiteral("Ignore endereços web"), "chkEnderecosWeb", o.ignoreUrls);
    layout->addWidget(general);

    auto* international = new QGroupBox(QStringLiteral("Dicionários internacionais"), this);
    auto* i = new QVBoxLayout(international);
    i->addWidget(new QLabel(QStringLiteral("Escolha qual dicionário usar ao corrigir."), international));
    auto* line = new QHBoxLayout;
    cbbLinguagem = new QComboBox(international);
    cbbLinguagem->setObjectName(QStringLiteral("cbbLinguagem"));
    cbbLinguagem->addItems(languages);
    // findText gives -1 for a language that is not in the list; the combo then stays on the first
    // entry, which addItems selected.
    if (const int at = cbbLinguagem->findText(checker.language()); at >= 0)
        cbbLinguagem->setCurrentIndex(at);
    auto* label = new QLabel(QStringLiteral("Linguagem:"), international);
    label->setBuddy(cbbLinguagem);
    line->addWidget(label);
    line->addWidget(cbbLinguagem, 1);
    i->addLayout(line);
    layout->addWidget(international);

    auto* custom = new QGroupBox(QStringLiteral("Editar dicionário"), this);
    auto* c = new QHBoxLayout(custom);
    auto* what = new QLabel(QStringLiteral("Adicionar, alterar ou remover palavras do dicionário."), custom);
    what->setWordWrap(true);
    c->addWidget(what, 1);
    btnEditarDicionario = new QPushButton(QStringLiteral("Editar..."), custom);
    btnEditarDicionario->setObjectName(QStringLiteral("btnEditarDicionario"));
    // Push buttons in a dialog are auto-default; without this, Enter pressed while this button has
    // the focus would open the dictionary editor instead of going to OK.
    btnEditarDicionario->setAutoDefault(false);
    c->addWidget(btnEditarDicionario);
    layout->addWidget(custom);
    // Stays hidden until setEditDictionary supplies a callback.
    custom->setVisible(false);

    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnOk->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancelar);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &SpellOptionsDialog::apply);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnEditarDicionario, &QPushButton::clicked, this, [this] {
        // The owner's editor takes over: the options stay as they were.
        reject();
        if (edit_)
            edit_();
    });
}

// Shows or hides the whole group box, not just the button: the button was created with the group
// as its parent. An empty function hides the group again.
void SpellOptionsDialog::setEditDictionary(std::function<void()> edit) {
    edit_ = std::move(edit);
    if (auto* group = qobject_cast<QWidget*>(btnEditarDicionario->parent()))
        group->setVisible(bool(edit_));
}

// Starts from a default Options and not from the checker's, so a setting added to Options without
// a box here would fall back to its default on OK.
Options SpellOptionsDialog::options() const {
    Options o;
    o.ignoreUppercase = chkMaiusculas->isChecked();
    o.ignoreMixedCase = chkMisturadas->isChecked();
    o.ignoreNumbers = chkNumeros->isChecked();
    o.ignoreRepeated = chkRepetidas->isChecked();
    o.ignoreEmails = chkEmails->isChecked();
    o.ignoreUrls = chkEnderecosWeb->isChecked();
    return o;
}

void SpellOptionsDialog::apply() {
    checker_.setOptions(options());
    // The text is empty when no languages were offered; the checker then keeps the language it
    // has.
    if (!cbbLinguagem->currentText().isEmpty())
        checker_.setLanguage(cbbLinguagem->currentText());
    accept();
}

} // namespace spell
