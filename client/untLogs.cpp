/*
 * Shows the log text in a dialog and clears the log on request, with both jobs run asynchronously
 * by logica_. The constructor asks for the text at once; MostraLogs keeps the new dialog hidden
 * and opens it when Carregou arrives and there is something to show. Ok either starts the clearing
 * and leaves the closing to the Limpou handler, or closes directly.
 */
#include "client/untLogs.h"

#include "client/untOcupado.h"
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
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TLogs::Carregou, this, [this](const TResultado& r) {
        // Uma leitura que falhou não mostra nada (vai para o log do programa).
        if (!r.Ok())
            Loga(r.Erro());
        mmoLogs->setPlainText(logica_.Texto());
    });
    connect(&logica_, &TLogs::Limpou, this, [this](const TResultado& r) {
        btnOk->setEnabled(true);
        MostraResultado(r);
        // accept() passes through done(), which refuses to close while Limpando() is true, so that
        // state must already be over when Limpou is emitted.
        accept();
    });
    logica_.CarregaAsync();
}

void TfrmLogs::btnOkClick() {
    if (cboxVistos->isChecked() && logica_.MostraTela()) {
        if (logica_.LimpaAsync())
            btnOk->setEnabled(false);
        return;
    }
    accept();
}

void TfrmLogs::done(int Resultado) {
    // A limpeza pedida vai até o fim com a janela aberta.
    if (logica_.Limpando())
        return;
    TfrmBaseModal::done(Resultado);
}

void MostraLogs(TSessaoCliente& Sessao, QWidget* Dono) {
    if (!Sessao.Administrador())
        return;
    auto* janela = new TfrmLogs(Sessao, Dono);
    janela->setAttribute(Qt::WA_DeleteOnClose);
    // Connected after the constructor's own Carregou handler, so the text is filled in before
    // open(). With nothing to show, deleteLater() is needed because the signal comes from a member
    // of janela, which must outlive its own emission.
    QObject::connect(&janela->Logica(), &TLogs::Carregou, janela, [janela] {
        if (janela->MostraTela())
            janela->open();
        else
            janela->deleteLater();
    });
}
