/*
 * Lists a client's cases, the items of the focused case, and the body, attachments and history of
 * the focused item. The widgets only feed logica_: client, protocol, period and types go in
 * through AbreTickets, and the results return by signals that redraw the grids. Focus also belongs
 * to logica_, so a click in a grid is passed to it and the FocoMudou and FocoItemMudou signals
 * bring the answer back. While the code itself moves a selection, mudando_ is true so that the
 * grid handlers don't send the change round again.
 */
#include "client/cases/untTickets.h"
#include "client/untOcupado.h"

#include "client/cases/logic/untPresenciaisLogica.h"
#include "client/cases/untCasosJanela.h"
#include "client/cases/untDialogosCasos.h"
#include "client/cases/untSeletorPeriodo.h"
#include "client/logic/untNavegacao.h"
#include "client/untFaixaAnexos.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "common/untFuncoesSQL.h"
#include "platform/widgets/MenuButton.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The model is set here because hideColumn, resizeSection and selectionModel(), which the callers
// use straight afterwards, depend on it.
QTreeView* Lista(QWidget* Dono, const char* Nome, QAbstractItemModel* Modelo) {
    auto* v = new QTreeView(Dono);
    v->setObjectName(QString::fromLatin1(Nome));
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->setAlternatingRowColors(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setModel(Modelo);
    return v;
}

} // namespace

TfrmTickets::TfrmTickets(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaTickets, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmTickets"));
    setWindowTitle(QStringLiteral("Todos os Tickets"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(montaTopo());
    layout->addWidget(montaFiltros());
    layout->addWidget(montaListas(), 1);

    const auto atalho = [this](const QKeySequence& k, std::function<void()> f) {
        auto* s = new QShortcut(k, this);
        // Limits the shortcuts to when focus is inside this screen, so other open screens can use
        // the same keys.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(f));
    };
    atalho(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { PesquisarCliente(); });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { NovoCaso(false); });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { NovoCaso(true); });

    // Connected after the three monta calls, since both handlers write to widgets created there.
    connect(&logica_, &TTicketsLogica::FocoMudou, this, [this] { MostraFocoCaso(); });
    connect(&logica_, &TTicketsLogica::FocoItemMudou, this, [this] { MostraFocoItem(); });
    // Os casos e os desdobramentos chegam por sinal; uma falha deixa a lista como estava.
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TTicketsLogica::TicketsAbertos, this, [this](const TResultado& r) {
        if (!r.Ok()) {
            // The callback handed over opens the same query again, using the filters as they stand
            // at that moment.
            MostraResultado(r, [this] { AbreTickets(); });
            return;
        }
        // The text still in edtFiltro is applied to the newly arrived cases before MostraCasos,
        // which hides rows according to Visivel.
        if (!edtFiltro->text().trimmed().isEmpty())
            logica_.Filtra(edtFiltro->text());
        MostraCasos();
    });
    connect(&logica_, &TTicketsLogica::ItensCarregados, this,
            [](const TResultado& r) { MostraResultado(r); });
    // Starts with no client. It comes last because it touches the label, the merge button and the
    // e-mail menu.
    SetIDCliente(0);
}

QWidget* TfrmTickets::montaTopo() {
    auto* topo = new QWidget(pnlBaseFundo);
    auto* l = new QHBoxLayout(topo);
    l->setContentsMargins(0, 0, 0, 0);
    lbNome = new QLabel(QStringLiteral("(nenhum cliente selecionado)"), topo);
    lbNome->setObjectName(QStringLiteral("lbNome"));
    QFont f = lbNome->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    lbNome->setFont(f);
    l->addWidget(lbNome, 1);
    btnPesquisar = BotaoTela(topo, QStringLiteral("Pesquisar Cliente [Ctrl + F]"), "btnPesquisar");
    btnNovoCaso = BotaoTela(topo, QStringLiteral("Novo Caso [Ctrl + N]"), "btnNovoCaso");
    btnNovoItem = BotaoTela(topo, QStringLiteral("Novo Desdobramento [Ctrl + R]"), "btnNovoItem");
    btnNovoComentario = BotaoTela(topo, QStringLiteral("Novo Comentá&rio"), "btnNovoComentario");
    btnNovoEmail = new widgets::MenuButton(QStringLiteral("Novo E-mail"), topo);
    btnNovoEmail->setObjectName(QStringLiteral("btnNovoEmail"));
    btnNovoEmail->setMinimumHeight(btnPesquisar->sizeHint().height());
    // Stays empty until ReconstroiEmails fills it. Each entry carries its own handler, which is
    // why btnNovoEmail has no clicked connection below.
    pmEmails = new QMenu(btnNovoEmail);
    btnNovoEmail->setMenu(pmEmails);
    btnMesclarClientes = BotaoTela(topo, QStringLiteral("Mesclar Clientes"), "btnMesclarClientes");
    for (QWidget* w : std::initializer_list<QWidget*>{btnPesquisar, btnNovoCaso, btnNovoItem,
                                                      btnNovoComentario, btnNovoEmail, btnMesclarClientes})
        l->addWidget(w);
    // These depend on context: ReconstroiEmails and PesquisarCliente release the new case,
    // MostraFocoCaso the new item, MostraFocoItem the comment. The merge button is decided by
    // aplicaCliente.
    btnNovoCaso->setEnabled(false);
    btnNovoItem->setEnabled(false);
    btnNovoComentario->setEnabled(false);
    btnNovoEmail->setEnabled(false);
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { PesquisarCliente(); });
    connect(btnNovoCaso, &QPushButton::clicked, this, [this] { NovoCaso(false); });
    connect(btnNovoItem, &QPushButton::clicked, this, [this] { NovoCaso(true); });
    connect(btnNovoComentario, &QPushButton::clicked, this, [this] { NovoComentario(); });
    connect(btnMesclarClientes, &QPushButton::clicked, this, [this] { MesclarClientes(); });
    return topo;
}

QWidget* TfrmTickets::montaFiltros() {
    auto* faixa = new QWidget(pnlBaseFundo);
    auto* l = new QHBoxLayout(faixa);
    l->setContentsMargins(0, 0, 0, 0);
    lcgVisualizar = new QGroupBox(QStringLiteral("Filtrar Por"), faixa);
    lcgVisualizar->setObjectName(QStringLiteral("lcgVisualizar"));
    auto* g = new QHBoxLayout(lcgVisualizar);
    // Builds a type filter box with its colour square. The toggle handler reopens the tickets at
    // once, except while mudando_ is set.
    const auto caixa = [&](const QString& t, const char* n, const QColor& cor) {
        auto* c = new QCheckBox(t, lcgVisualizar);
        c->setObjectName(QString::fromLatin1(n));
        g->addWidget(Quadrado(lcgVisualizar, cor));
        g->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!mudando_)
                AbreTickets();
        });
        return c;
    };
    cboxEmails = caixa(QStringLiteral("&1. E-mails"), "cboxEmails", sessao_.corAzulEscuro);
    cboxFones = caixa(QStringLiteral("&2. Telefonemas"), "cboxFones", sessao_.corVerde);
    cboxChats = caixa(QStringLiteral("&3. Chats On-line"), "cboxChats", sessao_.corVermelho);
    cboxPresenciais =
        caixa(QStringLiteral("&4. Atendimentos Presenciais"), "cboxPresenciais", sessao_.corAmarelo);
    // Ticking the box fires toggled and so AbreTickets, which may read all four boxes; they must
    // all exist by now.
    cboxEmails->setChecked(true);
    l->addWidget(lcgVisualizar);

    auto* periodo = new QGroupBox(faixa);
    auto* lp = new QVBoxLayout(periodo);
    seletorPeriodo = new TSeletorPeriodo(logica_, QStringLiteral("&No período"), periodo);
    // Shortcuts to the selector's own controls, not separate ones; changes made in them are
    // reported through Mudou.
    cbbPeriodo = seletorPeriodo->cbbPeriodo;
    edtDataI = seletorPeriodo->edtDataI;
    edtDataF = seletorPeriodo->edtDataF;
    lp->addWidget(seletorPeriodo);
    connect(seletorPeriodo, &TSeletorPeriodo::Mudou, this, [this] { AbreTickets(); });
    l->addWidget(periodo);

    // Segunda linha: a pesquisa nos casos e o filtro por definição.
    auto* outros = new QWidget(pnlBaseFundo);
    auto* o = new QHBoxLayout(outros);
    o->setContentsMargins(0, 0, 0, 0);
    edtFiltro = new QLineEdit(outros);
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setClearButtonEnabled(true);
    auto* rFiltro = new QLabel(QStringLiteral("&Pesquisar nos Casos"), outros);
    rFiltro->setBuddy(edtFiltro);
    o->addWidget(rFiltro);
    o->addWidget(edtFiltro, 1);
    // Filters the cases already loaded on every keystroke, with no new query. Clearing the field
    // passes an empty text by the same route.
    connect(edtFiltro, &QLineEdit::textChanged, this, [this](const QString& t) {
        logica_.Filtra(t);
        MostraCasos();
    });
    auto* def = new QHBoxLayout;
    cbbDefinicao = new QToolButton(outros);
    cbbDefinicao->setObjectName(QStringLiteral("cbbDefinicao"));
    cbbDefinicao->setText(QStringLiteral("(todas as definições)"));
    cbbDefinicao->setPopupMode(QToolButton::InstantPopup);
    cbbDefinicao->setMinimumWidth(220);
    auto* menu = new QMenu(cbbDefinicao);
    const QStringList nomes{QStringLiteral("Normal"), QStringLiteral("SPAM"), QStringLiteral("Auto Resposta"),
                            QStringLiteral("Pesquisa de Satisfação"), QStringLiteral("Rascunho")};
    for (int i = 0; i < nomes.size(); ++i) {
        QAction* a = menu->addAction(nomes.at(i));
        a->setCheckable(true);
        // The position in nomes is the value sent to the filter, so inserting or reordering names
        // changes what each option selects.
        a->setData(i);
        connect(a, &QAction::toggled, this, [this, menu] {
            // The list is rebuilt from all the ticks each time. Ticking SPAM and Rascunho gives
            // {1, 4} and the text "SPAM, Rascunho"; with nothing ticked the list is empty and the
            // button shows "(todas as definições)".
            QList<int> marcadas;
            QStringList textos;
            for (QAction* x : menu->actions())
                if (x->isChecked()) {
                    marcadas << x->data().toInt();
                    textos << x->text();
                }
            // Has to be set before FiltroAtivo and CarregaItens are called. Only the items are
            // reloaded; the list of cases is left alone.
            logica_.Definicoes = marcadas;
            cbbDefinicao->setText(textos.isEmpty() ? QStringLiteral("(todas as definições)")
                                                   : textos.join(QStringLiteral(", ")));
            lbFiltrado->setVisible(logica_.FiltroAtivo());
            logica_.CarregaItens();
        });
    }
    cbbDefinicao->setMenu(menu);
    def->addWidget(cbbDefinicao, 1);
    lbFiltrado = new QLabel(QStringLiteral("Filtrado!"), outros);
    lbFiltrado->setObjectName(QStringLiteral("lbFiltrado"));
    lbFiltrado->setStyleSheet(QStringLiteral("color:#c00000;font-weight:bold;"));
    lbFiltrado->hide();
    def->addWidget(lbFiltrado);
    o->addSpacing(16);
    o->addWidget(new QLabel(QStringLiteral("Mostrar Desdobramentos com Definição"), outros));
    o->addLayout(def);
    l->addStretch(1);
    auto* duas = new QWidget(pnlBaseFundo);
    auto* v = new QVBoxLayout(duas);
    v->setContentsMargins(0, 0, 0, 0);
    // The layout takes both rows over from pnlBaseFundo, so they become children of this
    // container.
    v->addWidget(faixa);
    v->addWidget(outros);
    return duas;
}

QWidget* TfrmTickets::montaListas() {
    auto* divisor = new QSplitter(Qt::Vertical, pnlBaseFundo);
    auto* casos = new QWidget(divisor);
    auto* lc = new QVBoxLayout(casos);
    lc->setContentsMargins(0, 0, 0, 0);
    auto* cab = new QHBoxLayout;
    auto* rCasos = new QLabel(QStringLiteral("&Casos"), casos);
    cab->addWidget(rCasos);
    cab->addStretch(1);
    lbNroCasos = new QLabel(QStringLiteral("Nenhum caso visualizado"), casos);
    lbNroCasos->setObjectName(QStringLiteral("lbNroCasos"));
    cab->addWidget(lbNroCasos);
    lc->addLayout(cab);
    Grid = Lista(casos, "Grid", logica_.ModeloCasos());
    rCasos->setBuddy(Grid);
    Grid->hideColumn(4);
    Grid->header()->resizeSection(0, 120);
    Grid->header()->resizeSection(1, 380);
    Grid->header()->resizeSection(2, 100);
    Grid->header()->resizeSection(3, 160);
    Grid->header()->resizeSection(5, 28);
    lc->addWidget(Grid);
    // The selection model is the one created when Lista set the model; giving the grid another
    // model later would leave this connection behind.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // Rows equal to the current focus are ignored, so only a real change by the user
                // starts a load. An empty selection arrives as row -1.
                if (!mudando_ && i.row() != logica_.Foco())
                    logica_.SetaFocoAsync(i.row());
            });

    auto* itens = new QWidget(divisor);
    auto* li = new QVBoxLayout(itens);
    li->setContentsMargins(0, 0, 0, 0);
    auto* rItens = new QLabel(QStringLiteral("&Desdobramento do Caso"), itens);
    li->addWidget(rItens);
    GridItens = Lista(itens, "GridItens", logica_.ModeloItens());
    rItens->setBuddy(GridItens);
    GridItens->hideColumn(3);
    GridItens->hideColumn(6);
    GridItens->header()->resizeSection(0, 200);
    GridItens->header()->resizeSection(1, 340);
    GridItens->header()->resizeSection(2, 140);
    li->addWidget(GridItens);
    connect(GridItens->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // Same rule as in the case grid, but here the focus changes by a direct call,
                // without the asynchronous step.
                if (!mudando_ && i.row() != logica_.FocoItem())
                    logica_.SetaFocoItem(i.row());
            });

    auto* baixo = new QSplitter(Qt::Horizontal, divisor);
    auto* corpo = new QWidget(baixo);
    auto* lb = new QVBoxLayout(corpo);
    lb->setContentsMargins(0, 0, 0, 0);
    auto* rCorpo = new QLabel(QStringLiteral("Descrição / Corpo do &E-mail"), corpo);
    lb->addWidget(rCorpo);
    mmoCasos = new QPlainTextEdit(corpo);
    mmoCasos->setObjectName(QStringLiteral("mmoCasos"));
    mmoCasos->setReadOnly(true);
    rCorpo->setBuddy(mmoCasos);
    lb->addWidget(mmoCasos, 1);
    pnlAnexos = new TFaixaAnexos(corpo);
    lb->addWidget(pnlAnexos);
    auto* hist = new QWidget(baixo);
    auto* lh = new QVBoxLayout(hist);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->addWidget(new QLabel(QStringLiteral("Histórico"), hist));
    mmoComentarios = new QTextEdit(hist);
    mmoComentarios->setObjectName(QStringLiteral("mmoComentarios"));
    mmoComentarios->setReadOnly(true);
    lh->addWidget(mmoComentarios, 1);
    baixo->setStretchFactor(0, 3);
    baixo->setStretchFactor(1, 2);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 2);
    divisor->setStretchFactor(2, 3);
    return divisor;
}

void TfrmTickets::FormShow() {
    TfrmBase::FormShow();
    PreparaPeriodo();
}

// Applies "today" once only, whoever calls first.
void TfrmTickets::PreparaPeriodo() {
    if (mostrouForm_)
        return;
    mostrouForm_ = true;
    seletorPeriodo->SetaEscolha(pHoje);
}

// PreparaPeriodo comes first to use up that single default; otherwise the first FormShow after
// this call would replace the requested range with today.
void TfrmTickets::SetaPeriodoLivre(const QDate& DataI, const QDate& DataF) {
    PreparaPeriodo();
    seletorPeriodo->SetaPeriodoLivre(DataI, DataF);
}

// Works in two steps: the ID and any known name take effect immediately, then the client is read
// in the background and applied again with the name that was read. If client 7 is chosen and then
// 9 before 7 arrives, the answer for 7 is dropped because IDCliente is already 9.
void TfrmTickets::SetIDCliente(qint64 ID, const QString& NomeCliente) {
    aplicaCliente(ID, NomeCliente);
    logica_.LeClienteAsync(ID, [this](const TTicketsLogica::TDadosCliente& c) {
        // Outro cliente foi escolhido enquanto este vinha.
        if (c.ID == logica_.IDCliente)
            aplicaCliente(c.ID, c.Nome);
    });
}

// For a caller that already has the client's data: applies it without a new read.
void TfrmTickets::MostraCliente(const TTicketsLogica::TDadosCliente& Cliente) {
    aplicaCliente(Cliente.ID, Cliente.Nome);
}

// The common point for changing client. An empty name leaves the label as it was, which lets
// SetIDCliente be called with the ID alone and have the name filled in later.
void TfrmTickets::aplicaCliente(qint64 ID, const QString& NomeCliente) {
    logica_.IDCliente = ID;
    btnMesclarClientes->setEnabled(ID > 0);
    if (ID == -1)
        lbNome->setText(QStringLiteral("(todos os clientes)"));
    else if (!NomeCliente.isEmpty())
        lbNome->setText(NomeCliente);
    ReconstroiEmails();
    // Must follow ReconstroiEmails, as it tests the new menu. The same condition is repeated in
    // MostraFocoItem, because either the menu or the focused item can change on its own.
    btnNovoEmail->setEnabled(logica_.ItemFocado() != nullptr && !pmEmails->isEmpty());
}

// Qt menus read a single "&" as the mark of a shortcut letter, so it is doubled in the visible
// text: "a&b" is written "a&&b" and appears as "a&b".
void TfrmTickets::ReconstroiEmails() {
    pmEmails->clear();
    for (const QString& e : logica_.EmailsCliente()) {
        // O endereço vai como dado da entrada: o "&" do texto nunca muda o endereço.
        QAction* a = pmEmails->addAction(QString(e).replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setData(e);
        // The address is captured by value because e refers to the loop's element, while the click
        // comes much later.
        connect(a, &QAction::triggered, this, [this, e] { sessao_.Navega().NovoEmailPara(e); });
        btnNovoCaso->setEnabled(true);
    }
}

// A protocol search is not narrowed by contact type on screen, so the type group is hidden while a
// protocol is set and returns when it is empty.
void TfrmTickets::SetProtocolo(const QString& Protocolo) {
    logica_.Protocolo = Protocolo;
    lcgVisualizar->setVisible(Protocolo.isEmpty());
}

// Without a protocol a positive client ID is required; with one, the client is not checked. That
// is why the construction of the filters can call this harmlessly with client 0. The call only
// starts the query, and the cases arrive later through TicketsAbertos.
void TfrmTickets::AbreTickets() {
    if (logica_.Protocolo.isEmpty() && logica_.IDCliente <= 0)
        return;
    // The order is fixed: e-mails, phone calls, chats, in-person visits. With only the first box
    // ticked this is {true, false, false, false}.
    logica_.Tipos = {cboxEmails->isChecked(), cboxFones->isChecked(), cboxChats->isChecked(),
                     cboxPresenciais->isChecked()};
    logica_.AbreTicketsAsync();
}

void TfrmTickets::MostraCasos() {
    mudando_ = true;
    // Filtered cases are hidden, not removed, so a grid row remains the index in Casos(). With
    // three cases and the second filtered out, row 1 disappears and the third is still row 2, as
    // Foco() expects.
    for (int i = 0; i < logica_.Casos().size(); ++i)
        Grid->setRowHidden(i, QModelIndex(), !logica_.Casos().at(i).Visivel);
    lbNroCasos->setText(logica_.TextoContagem());
    mudando_ = false;
    // Called after the flag is lowered: mudando_ is a plain switch, not a counter, and
    // MostraFocoCaso raises and lowers it itself.
    MostraFocoCaso();
}

void TfrmTickets::MostraFocoCaso() {
    // setCurrentIndex fires currentRowChanged; without the flag, showing the focus could be taken
    // for a click and ask logica_ for it again.
    mudando_ = true;
    const int f = logica_.Foco();
    if (f >= 0) {
        const QModelIndex i = logica_.ModeloCasos()->index(f, 0);
        Grid->setCurrentIndex(i);
        Grid->scrollTo(i);
    } else {
        // A negative focus means no case, so the previous row must not remain selected.
        Grid->setCurrentIndex(QModelIndex());
    }
    mudando_ = false;
    btnNovoItem->setEnabled(logica_.PodeNovoDesdobramento());
}

void TfrmTickets::MostraFocoItem() {
    mudando_ = true;
    const int f = logica_.FocoItem();
    GridItens->setCurrentIndex(f >= 0 ? logica_.ModeloItens()->index(f, 0) : QModelIndex());
    mudando_ = false;
    // Cleared first so that, with no focused item, nothing from the previous one stays on screen.
    // The attachment strip is refreshed in both cases, for the same reason.
    mmoCasos->clear();
    mmoComentarios->clear();
    const bool item = logica_.ItemFocado() != nullptr;
    btnNovoComentario->setEnabled(item);
    btnNovoEmail->setEnabled(item && !pmEmails->isEmpty());
    if (item) {
        mmoCasos->setPlainText(logica_.CorpoItem());
        mmoComentarios->setPlainText(logica_.HistoricoItem());
    }
    pnlAnexos->Mostra(logica_.AnexosItem());
}

void TfrmTickets::PesquisarCliente() {
    // When PedeCliente is set it replaces the search dialog and must give the same kind of answer;
    // no value means nothing was chosen and the screen stays as it is.
    std::optional<TClienteEscolhido> c = PedeCliente ? PedeCliente() : PesquisaCliente(sessao_, false, this);
    if (!c)
        return;
    // Client and protocol go in before AbreTickets, which reads both. An empty protocol also
    // undoes one left by an earlier search.
    SetIDCliente(c->IDCliente, c->Nome);
    SetProtocolo(c->Protocolo);
    AbreTickets();
    // Must come before NovoCaso(false) below, which gives up when this button is disabled.
    btnNovoCaso->setEnabled(true);
    btnNovoEmail->setEnabled(!pmEmails->isEmpty());
    if (c->NovoCliente)
        NovoCaso(false);
    Grid->setFocus();
}

void TfrmTickets::NovoCaso(bool Desdobramento) {
    QPushButton* botao = Desdobramento ? btnNovoItem : btnNovoCaso;
    // Ctrl+N and Ctrl+R call this method directly, without passing through the buttons, so the
    // button's state is checked here as well.
    if (!botao->isEnabled())
        return;
    TfrmTickets_NovoCaso d(sessao_, this);
    d.SetIDCliente(logica_.IDCliente);
    // Only a new item is tied to an existing case; for a new case the dialog receives just the
    // client.
    if (Desdobramento && logica_.CasoFocado())
        d.SetIDTicket(logica_.CasoFocado()->ID);
    if (d.exec() != QDialog::Accepted)
        return;
    AbreTickets();
    for (int i = 0; i < logica_.Casos().size(); ++i)
        if (logica_.Casos().at(i).ID == d.IDTicket()) {
            logica_.SetaFoco(i);
            break;
        }
    Grid->setFocus();
}

void TfrmTickets::NovoComentario() {
    const TLinhaItem* i = logica_.ItemFocado();
    const TLinhaCaso* caso = logica_.CasoFocado();
    // A comment is recorded against both the item and its case, so both must be focused.
    if (!i || !caso)
        return;
    const std::optional<QString> texto = PerguntaComentario(i->ID, thtAdicionouComentario);
    // No value and an empty text both end here, with nothing written.
    if (!texto || texto->isEmpty())
        return;
    // The callback keeps the ID, not the pointer, and compares it with whatever is focused when
    // the save returns.
    const qint64 id = i->ID;
    logica_.ComentaAsync(id, caso->ID, *texto, [this, id] {
        // O histórico vai à tela se o desdobramento ainda é o focado.
        const TLinhaItem* agora = logica_.ItemFocado();
        if (agora && agora->ID == id)
            mmoComentarios->setPlainText(logica_.HistoricoItem());
    });
}

void TfrmTickets::MesclarClientes() {
    // Navega() is used only after confirming that a navigation object exists; without one, the
    // user gets a message instead.
    if (!sessao_.Navegacao) {
        Mensagem(QStringLiteral("A mescla de clientes não está disponível nesta versão."),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return;
    }
    // Only a positive result reopens the list; otherwise the cases on screen are kept.
    if (sessao_.Navega().MesclaClientes(logica_.IDCliente) > 0)
        AbreTickets();
}
