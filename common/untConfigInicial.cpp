/*
 * Builds a modal form for the server's computer and port, plus a password row on request, and
 * leaves what was typed in its public widgets. The constructor creates the widgets, lays them out
 * and wires the two buttons to the dialog's result; showEvent places the window.
 */
#include "common/untConfigInicial.h"

#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmConfigInicial::TfrmConfigInicial(QWidget* Dono, bool ComSenha) : QDialog(Dono) {
    setWindowTitle(QStringLiteral("Configuração Inicial"));
    setModal(true);

    lbTitulo = new QLabel(QStringLiteral("Configurações Iniciais do Vexor Help Desk"), this);
    QFont fonte = lbTitulo->font();
    fonte.setBold(true);
    lbTitulo->setFont(fonte);

    grpConexao = new QGroupBox(QStringLiteral("Conexão ao Servidor"), this);
    lbServidor = new QLabel(QStringLiteral("Computador onde está o Servidor"), grpConexao);
    edtServidor = new QLineEdit(QStringLiteral("LOCALHOST"), grpConexao);
    edtServidor->setObjectName(QStringLiteral("edtServidor"));
    lbServidor->setBuddy(edtServidor);
    lbPorta = new QLabel(QStringLiteral("Porta"), grpConexao);
    edtPorta = new QSpinBox(grpConexao);
    edtPorta->setObjectName(QStringLiteral("edtPorta"));
    // The range must come before the value: a QSpinBox starts with a range of 0 to 99, so setting
    // 8080 first would be clamped to 99.
    edtPorta->setRange(1, 65535);
    edtPorta->setValue(8080);
    lbPorta->setBuddy(edtPorta);
    auto* campos = new QFormLayout(grpConexao);
    campos->addRow(lbServidor, edtServidor);
    campos->addRow(lbPorta, edtPorta);
    // Without ComSenha this block is skipped and lbSenha and edtSenha stay null, so code using
    // them must check first.
    if (ComSenha) {
        lbSenha = new QLabel(QStringLiteral("Senha do serviço"), grpConexao);
        edtSenha = new QLineEdit(grpConexao);
        edtSenha->setObjectName(QStringLiteral("edtSenha"));
        edtSenha->setEchoMode(QLineEdit::Password);
        edtSenha->setToolTip(QStringLiteral("A senha do serviço (SenhaAdmin) das configurações do servidor"));
        lbSenha->setBuddy(edtSenha);
        campos->addRow(lbSenha, edtSenha);
    }

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnOk);
    botoes->addWidget(btnCancelar);

    auto* base = new QVBoxLayout(this);
    base->addWidget(lbTitulo);
    base->addWidget(grpConexao);
    base->addLayout(botoes);
}

// Runs at each show, when the layout has already given the window its size. The frame includes the
// title bar, and the available area leaves out the taskbar: a 400x300 frame on a 1920x1040 area
// goes to (760, 370).
void TfrmConfigInicial::showEvent(QShowEvent* Evento) {
    QDialog::showEvent(Evento);
    // Centralizada na tela.
    if (QScreen* tela = screen()) {
        QRect area = frameGeometry();
        area.moveCenter(tela->availableGeometry().center());
        move(area.topLeft());
    }
}
