/*
 * Builds the access group form in four tabs and keeps its lists and grids in step with logica_,
 * which holds the marks and decides whether a change is accepted. A user's click goes to logica_
 * first, and the Mostra methods then repaint the widgets from its state. The flag mostrando_ tells
 * a repaint from a click, so that filling a list is not taken for an edit. CarregaEditores draws
 * the record with whatever lists are at hand, and the mail boxes and reports arrive later through
 * jobs that trigger their own repaint. Simple fields are bound with Liga and need no repaint code
 * here.
 */
#include "client/cases/untGruposAcesso.h"

#include "client/cases/untAdmEditores.h"
#include "client/email/untInsereAssinaturas.h"
#include "platform/widgets/MenuButton.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Colunas da grade das telas: Acessa, Tela, Inclui, Altera, Exclui.
constexpr int kColTela = 1;
// Column 1 would also give 0, the index of Acessa, so callers must leave it out first:
// GridAcessosClique returns early on kColTela and MostraTelas walks only 0, 2, 3 and 4.
int ColunaDoDireito(int Coluna) {
    return Coluna == 0 ? 0 : Coluna - 1; // 0 Acessa, 2 Inclui -> 1, 3 Altera -> 2, 4 Exclui -> 3
}

} // namespace

// logica_ is built on the Cadastro() of the base class, which C++ has already constructed by then.
// The body keeps an order too: the four tabs come before the CaixasCarregadas connection, because
// its handler fills lists that montaCaixas creates, and SetaTabela comes at the end, when the
// widgets that CarregaEditores fills exist.
TfrmGruposAcesso::TfrmGruposAcesso(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseCadastros(Sessao, IDTelaGruposAcesso, Dono), logica_(Sessao, Cadastro()),
      trabalhos_(new TTrabalhos(Sessao, this)) {
    setObjectName(QStringLiteral("frmGruposAcesso"));
    setWindowTitle(QStringLiteral("Grupos de Acesso"));
    edtID = CriaEditorID();
    LayoutCampos->addRow(QStringLiteral("ID"), edtID);
    edtNome = new QLineEdit(LayoutControlBase);
    edtNome->setObjectName(QStringLiteral("edtNome"));
    // The search icon sits inside the edit itself as a trailing action, so it needs no button or
    // layout cell of its own.
    auto* pesquisa = edtNome->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                        QLineEdit::TrailingPosition);
    pesquisa->setToolTip(QStringLiteral("Pesquisar"));
    connect(pesquisa, &QAction::triggered, this, [this] { edtNomePropertiesButtonClick(); });
    Liga(edtNome, QStringLiteral("Nome"));
    LayoutCampos->addRow(QStringLiteral("Nome"), edtNome);

    tabs = new QTabWidget(LayoutControlBase);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(montaCaixas(), QStringLiteral("Acesso aos E-mails"));
    tabs->addTab(montaTelas(), QStringLiteral("Acesso às Telas"));
    tabs->addTab(montaOpcoes(), QStringLiteral("Opções Adicionais"));
    tabs->addTab(montaRelatorios(), QStringLiteral("Acesso aos Relatórios"));
    LayoutCampos->addRow(tabs);

    btnAssinaturas = new QPushButton(QStringLiteral("Editar Assinatura"), LayoutControlBase);
    btnAssinaturas->setObjectName(QStringLiteral("btnAssinaturas"));
    connect(btnAssinaturas, &QPushButton::clicked, this, [this] { logica_.EditaAssinaturas(); });
    auto* linha = new QHBoxLayout;
    linha->addWidget(btnAssinaturas);
    linha->addWidget(
        new QLabel(
            QStringLiteral("A assinatura configurada no cadastro do Usuário tem prioridade sobre essa."),
            LayoutControlBase),
        1);
    LayoutCampos->addRow(linha);

    // The logic asks for the signatures through this callback and so needs no knowledge of the
    // dialog. Both texts go by reference, which lets the dialog start from the current values and
    // hand back new ones.
    logica_.EscolheAssinaturas = [this](QString& Cabecalho, QString& Rodape) {
        return SelecionaAssinaturas(sessao_, Cabecalho, Rodape, this);
    };
    // A linha e as caixas vêm por trabalhos (a lista de relatórios, pelos seus): a janela nunca
    // espera o servidor.
    UsaTrabalhos(logica_.Trabalhos());
    // The lists are rebuilt whatever the result says, from the boxes logica_ holds at that moment.
    // The second argument of MostraResultado is a callback that asks for the boxes again.
    connect(&logica_, &TGruposAcessoLogica::CaixasCarregadas, this, [this](const TResultado& r) {
        RecarregaCaixas();
        MostraResultado(r, [this] { logica_.CarregaCaixasAsync(); });
    });
    SetaTabela(QStringLiteral("GruposAcesso"));
}

// One lambda makes both lists, and Recebe decides at click time whether MarcaRecebe or MarcaAcessa
// gets the change. Each item carries its box ID in Qt::UserRole, so the handler depends neither on
// the row nor on the text.
QWidget* TfrmGruposAcesso::montaCaixas() {
    auto* w = new QWidget(LayoutControlBase);
    auto* h = new QHBoxLayout(w);
    const auto lista = [this, w](const QString& Nome, bool Recebe) {
        auto* l = new QListWidget(w);
        l->setObjectName(Nome);
        connect(l, &QListWidget::itemChanged, this, [this, Recebe](QListWidgetItem* Item) {
            // itemChanged also fires when the code calls setCheckState. Without this test, showing
            // a record would send its marks back to logica_ as if the user had clicked them.
            if (mostrando_)
                return;
            const qint64 id = Item->data(Qt::UserRole).toLongLong();
            const bool marcada = Item->checkState() == Qt::Checked;
            const bool ok = Recebe ? logica_.MarcaRecebe(id, marcada) : logica_.MarcaAcessa(id, marcada);
            // Qt has already flipped the check mark when the signal arrives, so a refused change
            // must be painted back from logica_.
            if (!ok)
                MostraCaixas();
        });
        return l;
    };
    lstAcessaCaixas = lista(QStringLiteral("lstAcessaCaixas"), false);
    lstRecebeCaixas = lista(QStringLiteral("lstRecebeCaixas"), true);
    h->addWidget(ComLegenda(QStringLiteral("Acessa as Caixas"), lstAcessaCaixas, w));
    h->addWidget(ComLegenda(QStringLiteral("Recebe E-mails das Caixas"), lstRecebeCaixas, w));
    return w;
}

// The selection menu is built once and serves both the button above the grid and the grid's
// context menu. Its entries carry a number that MenuSelecao passes on to AplicaSelecao: 1 to 3 act
// on the whole grid, larger ones on a single right.
QWidget* TfrmGruposAcesso::montaTelas() {
    auto* w = new QWidget(LayoutControlBase);
    auto* v = new QVBoxLayout(w);
    mnuSelecao = new QMenu(w);
    const auto item = [this](const QString& Texto, int Tag) {
        QAction* a = mnuSelecao->addAction(Texto);
        a->setData(Tag);
        connect(a, &QAction::triggered, this, [this, Tag] { MenuSelecao(Tag); });
    };
    item(QStringLiteral("Marcar todos"), 1);
    item(QStringLiteral("Desmarcar todos"), 2);
    item(QStringLiteral("Inverter seleção"), 3);
    const QStringList colunas{QStringLiteral("Acessa"), QStringLiteral("Inclui"), QStringLiteral("Altera"),
                              QStringLiteral("Exclui")};
    // Here c counts the rights, not the grid columns, so Tela takes no number. The tens digit is c
    // + 1 and the units digit is the action: Inclui has c = 1 and gets 21, 22 and 23, while Exclui
    // has c = 3 and gets 41, 42 and 43.
    for (int c = 0; c < colunas.size(); ++c) {
        mnuSelecao->addSeparator();
        const QString nome = u'"' + colunas[c] + u'"';
        item(QStringLiteral("Marcar todos para ") + nome, (c + 1) * 10 + 1);
        item(QStringLiteral("Desmarcar todos para ") + nome, (c + 1) * 10 + 2);
        item(QStringLiteral("Inverter seleção para ") + nome, (c + 1) * 10 + 3);
    }
    btnSelecao = new widgets::MenuButton(QStringLiteral("Seleção"), w);
    btnSelecao->setObjectName(QStringLiteral("btnSelecao"));
    btnSelecao->setMenu(mnuSelecao);
    auto* topo = new QHBoxLayout;
    topo->addWidget(btnSelecao);
    topo->addStretch(1);
    v->addLayout(topo);

    GridAcessos = new QTableView(w);
    GridAcessos->setObjectName(QStringLiteral("GridAcessos"));
    modeloTelas = new QStandardItemModel(0, 5, GridAcessos);
    modeloTelas->setHorizontalHeaderLabels({QStringLiteral("Acessa"), QStringLiteral("Tela"),
                                            QStringLiteral("Inclui"), QStringLiteral("Altera"),
                                            QStringLiteral("Exclui")});
    GridAcessos->setModel(modeloTelas);
    GridAcessos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridAcessos->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAcessos->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAcessos->verticalHeader()->hide();
    GridAcessos->horizontalHeader()->setSectionResizeMode(kColTela, QHeaderView::Stretch);
    for (int c : {0, 2, 3, 4}) {
        GridAcessos->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        GridAcessos->setColumnWidth(c, 60);
    }
    GridAcessos->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the point arrives in viewport coordinates, so it is mapped through
    // viewport(). Mapping it through the grid would shift the menu by the height of the header.
    connect(GridAcessos, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { mnuSelecao->popup(GridAcessos->viewport()->mapToGlobal(P)); });
    connect(GridAcessos, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& I) { GridAcessosClique(I); });
    // Espaço sobre uma célula faz o mesmo que o clique.
    auto* espaco = new QAction(GridAcessos);
    espaco->setShortcut(Qt::Key_Space);
    // The shortcut works only while the grid itself has the focus, which leaves the space bar free
    // for typing in the edits and for toggling the check boxes of the other tabs.
    espaco->setShortcutContext(Qt::WidgetShortcut);
    // currentIndex() is invalid when no cell is current; GridAcessosClique tests for that, so no
    // check is needed here.
    connect(espaco, &QAction::triggered, this, [this] { GridAcessosClique(GridAcessos->currentIndex()); });
    GridAcessos->addAction(espaco);
    v->addWidget(GridAcessos, 1);
    return w;
}

QWidget* TfrmGruposAcesso::montaOpcoes() {
    auto* w = new QWidget(LayoutControlBase);
    auto* v = new QVBoxLayout(w);
    const auto marca = [this, w, v](const QString& Texto, const QString& Campo) {
        auto* c = new QCheckBox(Texto, w);
        // The object name comes from the field and not from the member: cboxPodeDesignar is found
        // as "cboxEmails_PodeDesignar". Renaming a field therefore changes the name seen by
        // findChild and style sheets.
        c->setObjectName(QStringLiteral("cbox") + Campo);
        Liga(c, Campo);
        v->addWidget(c);
        return c;
    };
    cboxAcessaConfigGlobal = marca(QStringLiteral("Acessa e Altera as Configurações Globais?"),
                                   QStringLiteral("AcessaConfigGlobal"));
    cboxClientesAtendimento =
        marca(QStringLiteral("Acessa e Altera área de \"Atendimento\" do Cadastro de Clientes?"),
              QStringLiteral("Clientes_AcessaAtendimento"));
    cboxPodeDesignar = marca(QStringLiteral("Pode designar e-mails?"), QStringLiteral("Emails_PodeDesignar"));
    cboxPodeLimparSPAM =
        marca(QStringLiteral("Pode limpar a Caixa de SPAMs?"), QStringLiteral("Emails_PodeLimparSPAM"));
    cboxPodeLimparLixeira =
        marca(QStringLiteral("Pode limpar a lixeira?"), QStringLiteral("Emails_PodeLimparLixeira"));
    v->addStretch(1);
    return w;
}

QWidget* TfrmGruposAcesso::montaRelatorios() {
    auto* w = new QWidget(LayoutControlBase);
    auto* v = new QVBoxLayout(w);
    lbAvisoRelatorios = new QLabel(w);
    lbAvisoRelatorios->setObjectName(QStringLiteral("lbAvisoRelatorios"));
    lbAvisoRelatorios->setWordWrap(true);
    lbAvisoRelatorios->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    lbAvisoRelatorios->hide();
    v->addWidget(lbAvisoRelatorios);
    gridRelatorios = new QTreeView(w);
    gridRelatorios->setObjectName(QStringLiteral("gridRelatorios"));
    modeloRelatorios = new QStandardItemModel(0, 3, gridRelatorios);
    modeloRelatorios->setHorizontalHeaderLabels(
        {QStringLiteral("Acessa"), QStringLiteral("Nome"), QStringLiteral("Na Pasta")});
    gridRelatorios->setModel(modeloRelatorios);
    gridRelatorios->setRootIsDecorated(false);
    gridRelatorios->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridRelatorios->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // With this policy Qt builds the context menu from the widget's own actions, so the addActions
    // call below is all that the two entries need.
    gridRelatorios->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* marca = new QAction(QStringLiteral("Marca Todos"), gridRelatorios);
    auto* desmarca = new QAction(QStringLiteral("Desmarcar Todos"), gridRelatorios);
    connect(marca, &QAction::triggered, this, [this] {
        logica_.MarcaTodosRelatorios(true);
        MostraRelatorios();
    });
    connect(desmarca, &QAction::triggered, this, [this] {
        logica_.MarcaTodosRelatorios(false);
        MostraRelatorios();
    });
    gridRelatorios->addActions({marca, desmarca});
    // The logic is told the row number, not the report ID. This holds because MostraRelatorios
    // adds the rows in the order of logica_.Relatorios(); sorting or filtering this model would
    // mark the wrong report.
    connect(modeloRelatorios, &QStandardItemModel::itemChanged, this, [this](QStandardItem* Item) {
        if (mostrando_ || Item->column() != 0)
            return;
        if (!logica_.MarcaRelatorio(Item->row(), Item->checkState() == Qt::Checked))
            MostraRelatorios();
    });
    v->addWidget(gridRelatorios, 1);
    return w;
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and do not count as opening the screen.
void TfrmGruposAcesso::showEvent(QShowEvent* Evento) {
    // As caixas são pedidas de novo a cada vez que a tela aparece (sem edição em curso).
    if (!Evento->spontaneous() && !Cadastro().EmEdicao())
        logica_.CarregaCaixasAsync();
    TfrmBaseCadastros::showEvent(Evento);
}

// Both lists are filled from the same Caixas() in the same order, and MostraCaixas relies on that
// to address them with one row index. Items start unchecked and get their real marks from the call
// at the end. That call comes after the flag is cleared because mostrando_ is a plain bool, not a
// counter: a nested Mostra method would switch it off too early.
void TfrmGruposAcesso::RecarregaCaixas() {
    mostrando_ = true;
    for (QListWidget* l : {lstAcessaCaixas, lstRecebeCaixas}) {
        l->clear();
        for (const TItemLista& c : logica_.Caixas()) {
            auto* item = new QListWidgetItem(c.Texto, l);
            item->setData(Qt::UserRole, c.ID);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    mostrando_ = false;
    MostraCaixas();
}

// CarregaRegistro must run before the Mostra methods, since they only read what logica_ holds. The
// reports are drawn twice: at once with the list at hand, then again from the callback of
// PedeRelatorios when the job ends.
void TfrmGruposAcesso::CarregaEditores() {
    TfrmBaseCadastros::CarregaEditores();
    // A lista de relatórios vem do serviço num trabalho; até lá a aba mostra a última lista.
    logica_.CarregaRegistro(false);
    if (!logica_.RelatoriosDisponiveis())
        logica_.AguardaRelatorios();
    MostraCaixas();
    MostraTelas();
    MostraRelatorios();
    logica_.PedeRelatorios(*trabalhos_, [this] { MostraRelatorios(); });
}

void TfrmGruposAcesso::MostraCaixas() {
    mostrando_ = true;
    for (int i = 0; i < lstAcessaCaixas->count(); ++i) {
        // The ID is read from the first list and used for both, as row i stands for the same box
        // in each.
        const qint64 id = lstAcessaCaixas->item(i)->data(Qt::UserRole).toLongLong();
        lstAcessaCaixas->item(i)->setCheckState(logica_.AcessaCaixa(id) ? Qt::Checked : Qt::Unchecked);
        lstRecebeCaixas->item(i)->setCheckState(logica_.RecebeCaixa(id) ? Qt::Checked : Qt::Unchecked);
    }
    mostrando_ = false;
}

void TfrmGruposAcesso::MostraTelas() {
    mostrando_ = true;
    const QList<TLinhaTela>& telas = logica_.Telas();
    // Rows are recreated only when the number of screens changes. After a click the count is the
    // same, so only the check states are written and the current cell and scroll position survive.
    if (modeloTelas->rowCount() != telas.size()) {
        modeloTelas->removeRows(0, modeloTelas->rowCount());
        for (const TLinhaTela& t : telas) {
            QList<QStandardItem*> linha;
            for (int c = 0; c < 5; ++c)
                linha << new QStandardItem;
            linha[kColTela]->setText(t.Descricao);
            linha[kColTela]->setData(t.ID, Qt::UserRole);
            modeloTelas->appendRow(linha);
        }
    }
    for (int r = 0; r < telas.size(); ++r)
        for (int c : {0, 2, 3, 4}) {
            QStandardItem* item = modeloTelas->item(r, c);
            // The box is drawn from Qt::CheckStateRole alone, and the item stays non-checkable so
            // that the view does not toggle it by itself. Otherwise a click on the box would
            // change it once in Qt and again through GridAcessosClique.
            item->setCheckable(false);
            item->setData(telas[r].Direitos[size_t(ColunaDoDireito(c))] ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole);
        }
    mostrando_ = false;
}

void TfrmGruposAcesso::MostraRelatorios() {
    mostrando_ = true;
    modeloRelatorios->removeRows(0, modeloRelatorios->rowCount());
    for (const TLinhaRelatorio& r : logica_.Relatorios()) {
        auto* acessa = new QStandardItem;
        acessa->setCheckable(true);
        acessa->setCheckState(r.Acessa ? Qt::Checked : Qt::Unchecked);
        acessa->setData(r.ID, Qt::UserRole);
        modeloRelatorios->appendRow({acessa, new QStandardItem(r.Nome), new QStandardItem(r.Pasta)});
    }
    lbAvisoRelatorios->setText(logica_.AvisoRelatorios());
    // The warning stays visible as long as the logic reports the list as unavailable, so a later
    // successful repaint also hides it.
    lbAvisoRelatorios->setVisible(!logica_.RelatoriosDisponiveis());
    mostrando_ = false;
}

void TfrmGruposAcesso::GridAcessosClique(const QModelIndex& Indice) {
    if (!Indice.isValid() || Indice.column() == kColTela)
        return;
    // A refused change needs no repaint here, unlike in the box lists, because the cell never
    // changes on its own. For an accepted click on column 3 (Altera), right 2 is inverted and the
    // grid is redrawn.
    if (logica_.AlternaDireito(Indice.row(), ColunaDoDireito(Indice.column())))
        MostraTelas();
}

void TfrmGruposAcesso::MenuSelecao(int Tag) {
    if (logica_.AplicaSelecao(Tag))
        MostraTelas();
    // O foco volta à grade (e os atalhos da barra continuam valendo).
    GridAcessos->setFocus();
}

void TfrmGruposAcesso::SalvaExecute() {
    logica_.Salva();
}

// PesquisaNome is an optional hook: when set, the text it returns decides where to navigate, and
// Navega(0) is used only without it.
void TfrmGruposAcesso::edtNomePropertiesButtonClick() {
    if (PesquisaNome) {
        Cadastro().NavegaPara(PesquisaNome());
        return;
    }
    Cadastro().Navega(0);
}
