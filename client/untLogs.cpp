#include "client/untLogs.h"

#include "common/untFuncoesGerais.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmLogs::TfrmLogs(TSessaoCliente& Sessao, QWidget* Dono) : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmLogs"));
    setWindowTitle(QStringLiteral("LOGS"));
    resize(670, 565);
    mmoLogs = new QPlainTextEdit(pnlBaseFundo);
    mmoLogs->setObjectName(QStringLiteral("mmoLogs"));
    mmoLogs->setReadOnly(true);
    mmoLogs->setFrameShape(QFrame::NoFrame);
    LayoutControl_Base->setContentsMargins(0, 0, 0, 0);
    LayoutControl_Base->addWidget(mmoLogs);
    cboxVistos = new QCheckBox(QStringLiteral("Limpar registro de logs"), pnlBaseBottom);
    cboxVistos->setChecked(true);
    btnOk = new QPushButton(QStringLiteral("Ok"), pnlBaseBottom);
    btnOk->setDefault(true);
    LayoutBotoes->insertWidget(0, cboxVistos);
    LayoutBotoes->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    logica_.Carrega();
    mmoLogs->setPlainText(logica_.Texto());
}

void TfrmLogs::btnOkClick() {
    if (cboxVistos->isChecked() && !logica_.Limpa())
        Mensagem(QStringLiteral("Não foi possível limpar o registro de logs!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
    accept();
}

void MostraLogs(TSessaoCliente& Sessao, QWidget* Dono) {
    if (!Sessao.Administrador())
        return;
    TfrmLogs janela(Sessao, Dono);
    if (janela.MostraTela())
        janela.exec();
}
