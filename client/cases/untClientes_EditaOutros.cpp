/*
 * Shows the rows of one client list in an editable grid and saves them together. The grid works
 * straight on the model in logica_, so the dialog keeps no copy of the rows. SetIDCliente starts
 * the reading and Carregou ends it; btnOkClick starts the saving and Salvou ends it, closing the
 * dialog on success. The flags carregado_ and gravando_ record where this cycle stands, and
 * AtualizaEstado turns them into enabled or disabled controls, so it has to run after a change of
 * either.
 */
#include "client/cases/untClientes_EditaOutros.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TfrmClientes_EditaOutros::TfrmClientes_EditaOutros(TSessaoCliente& Sessao, TListaCliente Lista, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao, Lista, this) {
    setObjectName(QStringLiteral("frmClientes_EditaOutros"));
    setWindowTitle(logica_.Titulo());
    auto* barra = new QHBoxLayout;
    btnInsere = new QToolButton(pnlBaseFundo);
    btnInsere->setObjectName(QStringLiteral("btnInsere"));
    btnInsere->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    btnInsere->setToolTip(QStringLiteral("Incluir (Ins)"));
    btnApaga = new QToolButton(pnlBaseFundo);
    btnApaga->setObjectName(QStringLiteral("btnApaga"));
    btnApaga->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    btnApaga->setToolTip(QStringLiteral("Apagar (Ctrl+Del)"));
    barra->addWidget(btnInsere);
    barra->addWidget(btnApaga);
    barra->addStretch(1);
    LayoutControl_Base->addLayout(barra);
    Grid = new QTableView(pnlBaseFundo);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(&logica_);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // With all triggers on, merely moving to a cell can open its editor, so an open editor is the
    // normal state when "&Ok" arrives; btnOkClick counts on that.
    Grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    LayoutControl_Base->addWidget(Grid, 1);
    btnOk = AdicionaBotao(QStringLiteral("&Ok"), "btnOk", false);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar"), "btnCancelar", false);
    // A shortcut only works once its action belongs to a widget, hence the addAction calls on the
    // dialog.
    auto* ins = new QAction(this);
    ins->setShortcut(QKeySequence(Qt::Key_Insert));
    addAction(ins);
    auto* del = new QAction(this);
    del->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    addAction(del);
    connect(ins, &QAction::triggered, this, [this] { InsereClick(); });
    connect(del, &QAction::triggered, this, [this] { ApagaClick(); });
    connect(btnInsere, &QToolButton::clicked, this, [this] { InsereClick(); });
    connect(btnApaga, &QToolButton::clicked, this, [this] { ApagaClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // A leitura e a gravação vêm por trabalhos. Enquanto grava, nada muda e não há como cancelar
    // (o pedido vai até o fim no servidor); uma leitura que falhou não deixa gravar.
    LigaOcupado(this, logica_.Trabalhos());
    Painel = new TPainelOcupado(this);
    connect(&logica_, &TClientesEditaOutros::Carregou, this, [this](const TResultado& r) {
        Painel->Esconde();
        carregado_ = r.Ok();
        if (carregado_ && logica_.rowCount() > 0)
            Grid->setCurrentIndex(logica_.index(0, 0));
        AtualizaEstado();
        // The second argument is the retry: it asks again for the client kept in idPedido_.
        MostraResultado(r, [this] { SetIDCliente(idPedido_); });
    });
    // On failure the dialog stays open with the typed rows, and "&Ok" is enabled again because
    // gravando_ is cleared before AtualizaEstado reads it.
    connect(&logica_, &TClientesEditaOutros::Salvou, this, [this](const TResultado& r) {
        Painel->Esconde();
        gravando_ = false;
        AtualizaEstado();
        if (!r.Ok()) {
            MostraResultado(r);
            return;
        }
        accept();
    });
    AtualizaEstado();
    resize(420, 340);
}

// The panel opens before the request starts, so Carregou always finds it there to hide.
void TfrmClientes_EditaOutros::SetIDCliente(qint64 IDCliente) {
    idPedido_ = IDCliente;
    carregado_ = false;
    AtualizaEstado();
    // Uma leitura pode ser deixada: "Cancelar" fecha o diálogo sem nada gravar.
    Painel->Mostra(QStringLiteral("Lendo as linhas do cliente..."), [this] { reject(); });
    logica_.CarregaAsync(IDCliente);
}

// While reading, only "&Ok" is off; while saving, "Cancelar", the grid and its two buttons are off
// too.
void TfrmClientes_EditaOutros::AtualizaEstado() {
    btnOk->setEnabled(carregado_ && !gravando_);
    btnCancelar->setEnabled(!gravando_);
    for (QWidget* w :
         {static_cast<QWidget*>(Grid), static_cast<QWidget*>(btnInsere), static_cast<QWidget*>(btnApaga)})
        w->setEnabled(!gravando_);
}

// QDialog also routes the window's close button through here, so that way out waits as well.
void TfrmClientes_EditaOutros::reject() {
    // Uma gravação pedida não é cancelada pela metade: Esc espera o fim dela.
    if (gravando_)
        return;
    TfrmBaseModal::reject();
}

void TfrmClientes_EditaOutros::InsereClick() {
    const int linha = logica_.Insere();
    const QModelIndex i = logica_.index(linha, 0);
    Grid->setCurrentIndex(i);
    Grid->setFocus();
    Grid->edit(i);
}

// With no current cell, as in an empty grid, the index is invalid and nothing is deleted.
void TfrmClientes_EditaOutros::ApagaClick() {
    const QModelIndex i = Grid->currentIndex();
    if (i.isValid())
        logica_.Apaga(i.row());
}

void TfrmClientes_EditaOutros::btnOkClick() {
    // O texto em edição entra antes de gravar.
    QWidget* foco = QApplication::focusWidget();
    // Cell editors are children of the viewport, which is how an open one is recognised.
    // commitData is a protected slot, so it is called by name. This must come before
    // AtualizaEstado disables the grid.
    if (foco && Grid->viewport()->isAncestorOf(foco))
        QMetaObject::invokeMethod(Grid, "commitData", Q_ARG(QWidget*, foco));
    if (!carregado_ || gravando_)
        return;
    gravando_ = true;
    AtualizaEstado();
    Painel->Mostra(QStringLiteral("Gravando as linhas do cliente..."));
    logica_.SalvaAsync();
}
