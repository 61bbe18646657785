/*
 * Ties a choice list to one field of the current row, in both directions, and builds two small
 * editor pieces. Carrega takes the field to the list and Mudou takes the user's choice to the
 * field. The Navegando flag of the TCadastro keeps the first from setting off the second.
 */
#include "client/cases/untAdmEditores.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The combo is the parent, so the link dies with it. currentTextChanged also fires on changes made
// by code, unlike activated, hence the Navegando check in Mudou.
TLigaCombo::TLigaCombo(TfrmBaseCadastros& Janela, QComboBox* Combo, const QString& Campo,
                       QVariantList Valores)
    : QObject(Combo), janela_(Janela), combo_(Combo), campo_(Campo), valores_(std::move(Valores)) {
    if (combo_->isEditable())
        connect(combo_, &QComboBox::currentTextChanged, this, [this] { Mudou(); });
    else
        connect(combo_, &QComboBox::activated, this, [this] { Mudou(); });
}

// Values are compared as text, so 1 matches "1"; with no match nothing is selected. The flag
// returns to its earlier state so that nested loads work.
void TLigaCombo::Carrega() {
    TCadastro& c = janela_.Cadastro();
    const bool antes = c.Navegando;
    c.Navegando = true;
    const QVariant v = c.Valor(campo_);
    if (valores_.isEmpty()) {
        combo_->setCurrentText(v.toString());
    } else {
        int indice = -1;
        for (int i = 0; i < valores_.size(); ++i)
            if (valores_[i].toString() == v.toString())
                indice = i;
        combo_->setCurrentIndex(indice);
    }
    c.Navegando = antes;
}

void TLigaCombo::Mudou() {
    TCadastro& c = janela_.Cadastro();
    if (c.Navegando)
        return;
    QVariant v;
    if (valores_.isEmpty()) {
        v = combo_->currentText();
    } else {
        const int i = combo_->currentIndex();
        if (i < 0 || i >= valores_.size())
            return;
        v = valores_[i];
    }
    // An equal value stops here, so the row is not written to for nothing.
    if (c.Valor(campo_) == v)
        return;
    if (!c.SetaValor(campo_, v))
        Carrega();
}

QWidget* ComLegenda(const QString& Legenda, QWidget* Editor, QWidget* Dono) {
    auto* w = new QWidget(Dono);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* rotulo = new QLabel(Legenda, w);
    rotulo->setBuddy(Editor);
    l->addWidget(rotulo);
    // Um editor de largura limitada fica à esquerda, sob a legenda.
    if (Editor->maximumWidth() < QWIDGETSIZE_MAX)
        l->addWidget(Editor, 0, Qt::AlignLeft);
    else
        l->addWidget(Editor);
    return w;
}

QLineEdit* CriaEditSenha(QWidget* Dono, const QString& Nome) {
    auto* e = new QLineEdit(Dono);
    e->setObjectName(Nome);
    e->setEchoMode(QLineEdit::Password);
    e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return e;
}
