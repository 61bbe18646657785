/*
 * Asks for the proxy address, port, user and password in a fixed-size dialog and hands them to
 * SalvaProxy together with the SalvaEm value received at construction. The address and port start
 * with what SugestaoDoAmbiente returns. The dialog ends as accepted only after SalvaProxy has
 * returned without throwing.
 */
#include "tarvo/janelas/untPegaProxy.h"

#include "tarvo/untPegaProxyLogica.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace tarvo {

TfrmPegaProxy::TfrmPegaProxy(QWidget* dono, const QString& salvaEm) : QDialog(dono), SalvaEm(salvaEm) {
    setObjectName(QStringLiteral("frmPegaProxy"));
    setWindowTitle(QStringLiteral("Conexão à Internet"));
    // setWindowFlags replaces the whole set, so Qt::Dialog is repeated here. The fixed-size hint
    // acts only on Windows; setFixedSize holds the size on other platforms.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(402, 228);
    // The field pointers are null until montaCampos runs, so the suggestion can be filled in only
    // afterwards.
    montaCampos();
    const TSugestaoProxy sugestao = SugestaoDoAmbiente();
    edtProxy->setText(sugestao.Endereco);
    edtPorta->setText(sugestao.Porta);
}

void TfrmPegaProxy::montaCampos() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Parece que sua conexão com a internet passa por um proxy!"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("Por favor, informe abaixo as informações para conexão."), this));
    auto* campos = new QFormLayout;
    auto cria = [this](const char* nome) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(nome));
        return e;
    };
    edtProxy = cria("edtProxy");
    edtPorta = cria("edtPorta");
    edtUsuario = cria("edtUsuario");
    edtSenha = cria("edtSenha");
    edtSenha->setEchoMode(QLineEdit::Password);
    auto* linhaEndereco = new QHBoxLayout;
    // Address and port share a row with stretch 3 to 1: of 400 spare pixels, about 300 go to the
    // address and 100 to the port.
    linhaEndereco->addWidget(edtProxy, 3);
    linhaEndereco->addWidget(new QLabel(QStringLiteral("Porta"), this));
    linhaEndereco->addWidget(edtPorta, 1);
    campos->addRow(QStringLiteral("Endereço"), linhaEndereco);
    campos->addRow(QStringLiteral("Usuário"), edtUsuario);
    campos->addRow(QStringLiteral("Senha"), edtSenha);
    layout->addLayout(campos);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    auto* btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Being the default button, it also answers the Enter key typed in a field.
    btnOk->setDefault(true);
    auto* btnCancelar = new QPushButton(QStringLiteral("Cancelar "), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    botoes->addWidget(btnOk);
    botoes->addWidget(btnCancelar);
    layout->addLayout(botoes);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPegaProxy::btnOkClick() {
    try {
        SalvaProxy(SalvaEm, edtProxy->text(), edtPorta->text(), edtUsuario->text(), edtSenha->text());
        // It sits inside the try, after the save, so an exception skips it: the dialog stays open
        // with the typed text and the user can try again. The exception is caught here because Qt
        // does not support exceptions leaving a slot.
        accept();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
}

} // namespace tarvo
