/*
 * Lets the user pick mailboxes from a list and apply one set of values to them. The constructor
 * lays out the widgets, connects the signals of logica_ and then requests the list, which arrives
 * later and fills the rows and the group combo. Saving copies the window's state into logica_ and
 * starts an asynchronous write. A row is tied to its mailbox only by position, so lstCaixas and
 * logica_.Caixas() must keep the same order.
 */
#include "client/cases/untCaixas_AlteracaoEmLote.h"

#include "client/cases/logic/untCaixasLogica.h"
#include "client/cases/untAdmEditores.h"
#include "client/untOcupado.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmCaixas_AlteracaoEmLote::TfrmCaixas_AlteracaoEmLote(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmCaixas_AlteracaoEmLote"));
    setWindowTitle(QStringLiteral("Caixas - Alteração em Lote"));
    resize(760, 520);
    auto* corpo = new QHBoxLayout;
    LayoutControl_Base->addLayout(corpo, 1);
    montaCaixas(corpo);
    auto* direita = new QVBoxLayout;
    corpo->addLayout(direita, 1);
    montaPesquisaSatisfacao(direita);
    montaOpcoes(direita);

    btnSalvar = AdicionaBotao(QStringLiteral("Salvar Alterações"), "btnSalvar");
    btnFechar = AdicionaBotao(QStringLiteral("Fechar"), "btnFechar");
    connect(btnSalvar, &QPushButton::clicked, this, [this] { btnSalvarClick(); });
    // QDialog::accept ends in done(), so this button is also held back while a write runs.
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);

    // The signals are connected before the load is requested, so that its result finds the
    // handlers in place.
    ligaTrabalhos();
    logica_.CarregaAsync();
}

void TfrmCaixas_AlteracaoEmLote::montaCaixas(QHBoxLayout* Corpo) {
    // A lista das caixas, com "Marcar Todos" e "Desmarcar Todos" no menu.
    lstCaixas = new QListWidget(pnlBaseFundo);
    lstCaixas->setObjectName(QStringLiteral("lstCaixas"));
    // With this policy Qt builds the context menu from the widget's own actions, so addActions is
    // enough and no menu handler is needed.
    lstCaixas->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* marcar = new QAction(QStringLiteral("Marcar Todos"), lstCaixas);
    auto* desmarcar = new QAction(QStringLiteral("Desmarcar Todos"), lstCaixas);
    connect(marcar, &QAction::triggered, this, [this] { MarcaTodas(true); });
    connect(desmarcar, &QAction::triggered, this, [this] { MarcaTodas(false); });
    lstCaixas->addActions({marcar, desmarcar});
    Corpo->addWidget(ComLegenda(QStringLiteral("Caixas"), lstCaixas, pnlBaseFundo), 1);
}

void TfrmCaixas_AlteracaoEmLote::montaPesquisaSatisfacao(QVBoxLayout* Direita) {
    grpPesquisaSatisfacao =
        Grupo(QStringLiteral("Opções da Pesquisa de Satisfação"), QStringLiteral("grpPesquisaSatisfacao"));
    auto* gp = new QGridLayout(grpPesquisaSatisfacao);
    cboxPesquisaSatisfacao =
        new QCheckBox(QStringLiteral("Envia Pesquisa de Satisfação"), grpPesquisaSatisfacao);
    lstDias = new QListWidget(grpPesquisaSatisfacao);
    lstDias->setObjectName(QStringLiteral("lstDias"));
    lstDias->setFlow(QListView::LeftToRight);
    lstDias->setWrapping(true);
    lstDias->setResizeMode(QListView::Adjust);
    lstDias->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for two lines of text plus 22 pixels: a font height of 16 gives 2 * 16 + 22 = 54. The
    // vertical scroll bar is off, so days wrapping onto a further line would be cut from view.
    lstDias->setFixedHeight(2 * lstDias->fontMetrics().height() + 22);
    for (const QString& d : DiasDaSemana()) {
        auto* item = new QListWidgetItem(d, lstDias);
        // Without ItemIsSelectable a day can be ticked but not selected. The order of these rows
        // is also the order in which btnSalvarClick fills logica_.Dias.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    edtIntervalo = new QSpinBox(grpPesquisaSatisfacao);
    edtIntervalo->setRange(0, 365);
    // Dias e intervalo seguem a marca "Envia Pesquisa de Satisfação".
    const auto segue = [this] {
        lstDias->setEnabled(cboxPesquisaSatisfacao->isChecked());
        edtIntervalo->setEnabled(cboxPesquisaSatisfacao->isChecked());
    };
    connect(cboxPesquisaSatisfacao, &QCheckBox::toggled, this, segue);
    // toggled fires only on a change, so the starting state has to be applied by hand: the box
    // begins unticked and both editors begin disabled.
    segue();
    gp->addWidget(cboxPesquisaSatisfacao, 0, 0, 1, 2);
    gp->addWidget(ComLegenda(QStringLiteral("Dias para envio"), lstDias, grpPesquisaSatisfacao), 1, 0);
    gp->addWidget(ComLegenda(QStringLiteral("Intervalo (em dias)"), edtIntervalo, grpPesquisaSatisfacao), 1,
                  1, Qt::AlignTop);
    Direita->addWidget(grpPesquisaSatisfacao);
}

void TfrmCaixas_AlteracaoEmLote::montaOpcoes(QVBoxLayout* Direita) {
    // E-mail, grupo e tipo de distribuição.
    grpEmail = Grupo(QStringLiteral("Opcões de Email"), QStringLiteral("grpEmail"));
    auto* ge = new QHBoxLayout(grpEmail);
    cboxPOP3 = new QCheckBox(QStringLiteral("POP3 Ativo"), grpEmail);
    cboxSMTP = new QCheckBox(QStringLiteral("SMTP Ativo"), grpEmail);
    ge->addWidget(cboxPOP3);
    ge->addWidget(cboxSMTP);
    ge->addStretch(1);
    Direita->addWidget(grpEmail);

    grpGrupo = Grupo(QStringLiteral("Grupo"), QStringLiteral("grpGrupo"));
    auto* gg = new QHBoxLayout(grpGrupo);
    cbbGrupo = new QComboBox(grpGrupo);
    cbbGrupo->setObjectName(QStringLiteral("cbbGrupo"));
    cbbGrupo->setEditable(true);
    // Typed text is not added to the list, yet saving reads currentText, so a name that is not
    // among the items is still passed on.
    cbbGrupo->setInsertPolicy(QComboBox::NoInsert);
    gg->addWidget(cbbGrupo);
    Direita->addWidget(grpGrupo);

    grpTipoDistribuicao =
        Grupo(QStringLiteral("Tipo de Distribuição"), QStringLiteral("grpTipoDistribuicao"));
    auto* gt = new QHBoxLayout(grpTipoDistribuicao);
    cbbTipoDistribuicao = new QComboBox(grpTipoDistribuicao);
    cbbTipoDistribuicao->setObjectName(QStringLiteral("cbbTipoDistribuicao"));
    cbbTipoDistribuicao->addItems(
        {QStringLiteral("Nenhuma"), QStringLiteral("Balanceada"), QStringLiteral("Fila")});
    // Index -1 means nothing was chosen, which differs from "Nenhuma" at index 0. Saving passes
    // the index itself, so "Fila" goes out as 2 and the order of the items matters.
    cbbTipoDistribuicao->setCurrentIndex(-1);
    gt->addWidget(cbbTipoDistribuicao);
    Direita->addWidget(grpTipoDistribuicao);
    Direita->addStretch(1);
}

void TfrmCaixas_AlteracaoEmLote::ligaTrabalhos() {
    // A lista e a gravação vêm por trabalhos: o diálogo nunca espera o servidor. Enquanto grava,
    // nada muda e o diálogo não fecha (a gravação pedida vai até o fim).
    LigaOcupado(this, logica_.Trabalhos());
    painelOcupado_ = new TPainelOcupado(this);
    // The rows are rebuilt whatever the result says, so after a failure the window shows what
    // logica_ holds at that moment. The callback handed to MostraResultado requests the same load
    // again.
    connect(&logica_, &TAlteracaoEmLoteCaixas::Carregou, this, [this](const TResultado& r) {
        MostraCaixas();
        MostraResultado(r, [this] { logica_.CarregaAsync(); });
    });
    connect(&logica_, &TAlteracaoEmLoteCaixas::GravandoMudou, this, [this](bool Gravando) {
        // Disabling the panel also disables the widgets inside it, so the values cannot be edited
        // during the write. Closing is blocked separately, in done().
        pnlBaseFundo->setEnabled(!Gravando);
        if (Gravando)
            painelOcupado_->Mostra(QStringLiteral("Gravando as alterações..."));
        else
            painelOcupado_->Esconde();
    });
}

// Rebuilds the rows from logica_ with every box unticked, so a reload drops the user's marks.
void TfrmCaixas_AlteracaoEmLote::MostraCaixas() {
    lstCaixas->clear();
    for (const TCaixaLote& c : logica_.Caixas()) {
        auto* item = new QListWidgetItem(c.Texto, lstCaixas);
        item->setData(Qt::UserRole, c.ID);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // Clearing the combo empties its edit field and adding items would select the first group.
    // Saving and restoring the text keeps what was typed, and keeps an empty field empty.
    const QString texto = cbbGrupo->currentText();
    cbbGrupo->clear();
    cbbGrupo->addItems(logica_.Grupos());
    cbbGrupo->setCurrentText(texto);
}

// accept, reject, Esc and the window's close button all reach this point in QDialog, so one check
// covers them. A refused close is not remembered: the user must close again after the write ends.
void TfrmCaixas_AlteracaoEmLote::done(int Resultado) {
    if (logica_.Gravando())
        return;
    TfrmBaseModal::done(Resultado);
}

QGroupBox* TfrmCaixas_AlteracaoEmLote::Grupo(const QString& Titulo, const QString& Nome) {
    auto* g = new QGroupBox(Titulo, pnlBaseFundo);
    g->setObjectName(Nome);
    // A chave do grupo: desligada ao abrir, os itens desabilitados.
    g->setCheckable(true);
    // Qt turns a group box on when it becomes checkable, so it must be switched off explicitly.
    g->setChecked(false);
    return g;
}

// Changes only the ticks on screen; logica_ receives them when btnSalvarClick runs.
void TfrmCaixas_AlteracaoEmLote::MarcaTodas(bool Marcada) {
    for (int i = 0; i < lstCaixas->count(); ++i)
        lstCaixas->item(i)->setCheckState(Marcada ? Qt::Checked : Qt::Unchecked);
}

bool TfrmCaixas_AlteracaoEmLote::btnSalvarClick() {
    // This must stay a reference, since a copy would lose the marks written below. The loop stops
    // at the shorter of the two lists: with 5 rows and 3 entries only indexes 0 to 2 are written.
    QList<TCaixaLote>& caixas = logica_.Caixas();
    for (int i = 0; i < lstCaixas->count() && i < caixas.size(); ++i)
        caixas[i].Marcada = lstCaixas->item(i)->checkState() == Qt::Checked;
    // These four flags carry the group switches apart from the values. The values below are copied
    // even for a group that is switched off.
    logica_.LigaPesquisa = grpPesquisaSatisfacao->isChecked();
    logica_.LigaEmail = grpEmail->isChecked();
    logica_.LigaGrupo = grpGrupo->isChecked();
    logica_.LigaDistribuicao = grpTipoDistribuicao->isChecked();
    logica_.EnviaPesquisa = cboxPesquisaSatisfacao->isChecked();
    // Without this, a second save would append another set of days after the first.
    logica_.Dias.clear();
    for (int i = 0; i < lstDias->count(); ++i)
        logica_.Dias << (lstDias->item(i)->checkState() == Qt::Checked);
    logica_.Intervalo = edtIntervalo->value();
    logica_.POP3Ativo = cboxPOP3->isChecked();
    logica_.SMTPAtivo = cboxSMTP->isChecked();
    logica_.Grupo = cbbGrupo->currentText();
    logica_.Distribuicao = cbbTipoDistribuicao->currentIndex();
    return logica_.AplicaAsync();
}
