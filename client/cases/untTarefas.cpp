/*
 * Shows the user's tasks in a Scheduler under a column of filters and a bar of buttons. Filters
 * write their marks into tarefas_ and call CarregaTarefas, which has trabalhos_ fetch the tasks;
 * when they arrive, mostraTarefas turns them into the widget's own events. Permissions and the
 * current selection meet in AjustaAcoes, whose flags the Execute methods then trust. Creating and
 * editing go through a modal editor, and a saved or deleted task leads to a fresh load rather than
 * a local patch. The bar is built before the Scheduler, so its handlers may touch that pointer
 * only when they run.
 */
#include "client/cases/untTarefas.h"

#include "client/cases/untTarefas_Edita.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/Scheduler.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Text, enabled state and click all come from the action, so the button needs no connection of its
// own. Visibility is the exception: a QToolButton doesn't follow its default action there, which
// is why AjustaAcoes copies it.
QToolButton* BotaoAcao(QAction* Acao, const QString& Nome, QWidget* Dono) {
    auto* b = new QToolButton(Dono);
    b->setObjectName(Nome);
    b->setDefaultAction(Acao);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumHeight(28);
    return b;
}

} // namespace

// The order of the steps counts: montaFiltros and montaBarra create the list, the label and the
// actions that the Scheduler connections, the context menu and AjustaAcoes use further down.
TfrmTarefas::TfrmTarefas(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaTarefas, Dono), tarefas_(std::make_unique<TTarefas>(Sessao, false)),
      trabalhos_(std::make_unique<TTrabalhos>(Sessao)) {
    setObjectName(QStringLiteral("frmTarefas"));
    trabalhos_->Oque = QStringLiteral("Não foi possível carregar as tarefas");
    setWindowTitle(QStringLiteral("Tarefas"));
    auto* coluna = new QVBoxLayout(pnlBaseFundo);
    montaFiltros(coluna);
    montaBarra(coluna);
    Scheduler = new widgets::Scheduler(pnlBaseFundo);
    Scheduler->setObjectName(QStringLiteral("Scheduler"));
    // Without this policy Qt never emits customContextMenuRequested, and pmOpcoes would not open.
    Scheduler->setContextMenuPolicy(Qt::CustomContextMenu);
    // "Semana" é a vista de várias semanas numa página só.
    Scheduler->setWeekCount(4);
    coluna->addWidget(Scheduler, 1);
    LigaOcupado(Scheduler, *trabalhos_);
    connect(Scheduler, &widgets::Scheduler::selectionChanged, this, [this] { AjustaAcoes(); });
    connect(Scheduler, &widgets::Scheduler::eventDoubleClicked, this, [this] {
        if (EditarTarefa->isEnabled())
            EditarTarefaExecute();
    });
    connect(Scheduler, &widgets::Scheduler::periodChanged, this,
            [this] { lbPeriodo->setText(Scheduler->periodText()); });
    // The signal gives a point relative to the Scheduler, while popup expects screen coordinates.
    connect(Scheduler, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmOpcoes->popup(Scheduler->mapToGlobal(p)); });
    pmOpcoes = new QMenu(this);
    pmOpcoes->setObjectName(QStringLiteral("pmOpcoes"));
    // The menu holds the same QAction objects as the buttons and shortcuts, so whatever
    // AjustaAcoes hides or disables changes here too.
    pmOpcoes->addAction(NovaTarefa);
    pmOpcoes->addAction(EditarTarefa);
    pmOpcoes->addAction(ApagarTarefa);
    // periodChanged reports only later changes, so the first text is set by hand.
    lbPeriodo->setText(Scheduler->periodText());
    AjustaAcoes();
    // "Usuários Visualizados" chegam num trabalho; com eles, as tarefas são relidas.
    if (tarefas_->ListaUsuariosVisivel()) {
        PedeUsuariosAtivos(*trabalhos_, Sessao, [this](TResultadoDe<QList<TUsuarioLista>> r) {
            if (!MostraResultado(r))
                return;
            // mostraUsuarios reads this list, so it has to be replaced first. After a failure the
            // code above has returned and the list stays as it was.
            tarefas_->Usuarios = r.Valor();
            mostraUsuarios();
            CarregaTarefas();
        });
    }
}

// Rebuilds the list with its signals blocked. Filling an item emits itemChanged, and that handler
// clears UsuariosMarcados and reloads: unblocked, the first item would wipe the marks this loop is
// still reading.
void TfrmTarefas::mostraUsuarios() {
    lstUsuarios->blockSignals(true);
    lstUsuarios->clear();
    // Seis colunas; a altura acompanha as linhas (até quatro).
    const int linhas = std::clamp(int((tarefas_->Usuarios.size() + 5) / 6), 1, 4);
    // Adding 5 before dividing rounds up: 13 users give 18 / 6 = 3 rows, none gives 0 and is
    // raised to 1, and 30 give 5, cut to 4. The rest are reached by scrolling.
    lstUsuarios->setFixedHeight(linhas * (lstUsuarios->fontMetrics().height() + 6) + 8);
    for (const TUsuarioLista& u : std::as_const(tarefas_->Usuarios)) {
        auto* item = new QListWidgetItem(u.Nome, lstUsuarios);
        // O nome inteiro ao passar o mouse, quando não cabe na coluna.
        item->setToolTip(u.Nome);
        // The itemChanged handler reads the ID back from this role, so both places must use the
        // same one.
        item->setData(Qt::UserRole, u.ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(tarefas_->UsuariosMarcados.contains(u.ID) ? Qt::Checked : Qt::Unchecked);
    }
    lstUsuarios->blockSignals(false);
    // The column width depends on the longest name, so it is recomputed now that the items are in
    // place.
    ajustaColunasUsuarios();
}

// The list is created even when its group stays hidden, because resizeEvent measures it in either
// case. ListaUsuariosVisivel also decides in the constructor whether the users are requested at
// all.
void TfrmTarefas::montaFiltros(QVBoxLayout* Coluna) {
    lciLista = new QGroupBox(QStringLiteral("Usuários Visualizados"), pnlBaseFundo);
    lciLista->setObjectName(QStringLiteral("lciLista"));
    auto* l = new QVBoxLayout(lciLista);
    lstUsuarios = new QListWidget(lciLista);
    lstUsuarios->setObjectName(QStringLiteral("lstUsuarios"));
    lstUsuarios->setFlow(QListView::LeftToRight);
    lstUsuarios->setWrapping(true);
    lstUsuarios->setResizeMode(QListView::Adjust);
    lstUsuarios->setUniformItemSizes(true);
    lstUsuarios->setViewMode(QListView::ListMode);
    // Room for one row until the users arrive: the formula of mostraUsuarios with linhas = 1.
    lstUsuarios->setFixedHeight(lstUsuarios->fontMetrics().height() + 6 + 8);
    l->addWidget(lstUsuarios);
    lciLista->setVisible(tarefas_->ListaUsuariosVisivel());
    Coluna->addWidget(lciLista);
    // The marks are rebuilt from the whole list instead of adding or removing one ID, so they
    // can't drift from the boxes on screen.
    connect(lstUsuarios, &QListWidget::itemChanged, this, [this] {
        tarefas_->UsuariosMarcados.clear();
        for (int i = 0; i < lstUsuarios->count(); ++i)
            if (lstUsuarios->item(i)->checkState() == Qt::Checked)
                tarefas_->UsuariosMarcados << lstUsuarios->item(i)->data(Qt::UserRole).toLongLong();
        CarregaTarefas();
    });
}

// The order of these calls is the order of the parts from left to right.
void TfrmTarefas::montaBarra(QVBoxLayout* Coluna) {
    auto* barra = new QHBoxLayout;
    montaFiltroStatus(barra);
    montaVisualizacao(barra);
    montaNavegacao(barra);
    montaAcoes(barra);
    Coluna->addLayout(barra);
}

void TfrmTarefas::montaFiltroStatus(QHBoxLayout* Barra) {
    // Filtro de status: um menu de marcas.
    auto* rotStatus = new QLabel(QStringLiteral("Filtrar Tarefas por Status"), pnlBaseFundo);
    cbbStatusTarefas = new QToolButton(pnlBaseFundo);
    cbbStatusTarefas->setObjectName(QStringLiteral("cbbStatusTarefas"));
    cbbStatusTarefas->setPopupMode(QToolButton::InstantPopup);
    cbbStatusTarefas->setMinimumWidth(200);
    mnuStatus = new QMenu(cbbStatusTarefas);
    for (int i = 0; i < TextosStatusTarefa().size(); ++i) {
        QAction* a = mnuStatus->addAction(TextosStatusTarefa()[i]);
        a->setCheckable(true);
        // The position in TextosStatusTarefa is the status number itself; the editor's combo box
        // relies on the same numbering, so reordering the texts would change what stored statuses
        // mean.
        a->setData(i);
        // Each toggle collects all marks again: with the first and third entries checked,
        // StatusMarcados holds 0 and 2. With no entry checked it is left empty.
        connect(a, &QAction::toggled, this, [this] {
            tarefas_->StatusMarcados.clear();
            for (QAction* s : mnuStatus->actions())
                if (s->isChecked())
                    tarefas_->StatusMarcados << s->data().toInt();
            textoStatus();
            CarregaTarefas();
        });
    }
    cbbStatusTarefas->setMenu(mnuStatus);
    rotStatus->setBuddy(cbbStatusTarefas);
    textoStatus();
    Barra->addWidget(rotStatus);
    Barra->addWidget(cbbStatusTarefas);
    Barra->addSpacing(16);
}

void TfrmTarefas::montaVisualizacao(QHBoxLayout* Barra) {
    // Visualização.
    auto* grupo = new QGroupBox(QStringLiteral("Visualização"), pnlBaseFundo);
    auto* lv = new QHBoxLayout(grupo);
    lv->setContentsMargins(6, 2, 6, 2);
    grpVisualizacao = new QButtonGroup(this);
    // Each row points at the member field that receives its button, so one loop builds the four
    // and fills btnDay to btnYear. The tag becomes the button's id in the group and must match the
    // table in MudaVisualizacao.
    const struct {
        QToolButton** botao;
        const char* nome;
        const char* texto;
        int tag;
    } visoes[] = {{&btnDay, "btnDay", "Dias", 1},
                  {&btnWeek, "btnWeek", "Semana", 2},
                  {&btnTimeGrid, "btnTimeGrid", "Linha do Tempo", 3},
                  {&btnYear, "btnYear", "Ano", 4}};
    for (const auto& v : visoes) {
        auto* b = new QToolButton(grupo);
        b->setObjectName(QString::fromLatin1(v.nome));
        b->setText(QString::fromUtf8(v.texto));
        b->setCheckable(true);
        b->setMinimumWidth(70);
        grpVisualizacao->addButton(b, v.tag);
        lv->addWidget(b);
        *v.botao = b;
    }
    // setChecked doesn't emit idClicked, so MudaVisualizacao isn't called here, where Scheduler is
    // still null.
    btnDay->setChecked(true);
    connect(grpVisualizacao, &QButtonGroup::idClicked, this, &TfrmTarefas::MudaVisualizacao);
    Barra->addWidget(grupo);
    Barra->addSpacing(16);
}

void TfrmTarefas::montaNavegacao(QHBoxLayout* Barra) {
    // Navegação pelo período.
    btnAnterior = new QToolButton(pnlBaseFundo);
    btnAnterior->setObjectName(QStringLiteral("btnAnterior"));
    btnAnterior->setArrowType(Qt::LeftArrow);
    btnAnterior->setToolTip(QStringLiteral("Anterior"));
    btnHoje = new QToolButton(pnlBaseFundo);
    btnHoje->setObjectName(QStringLiteral("btnHoje"));
    btnHoje->setText(QStringLiteral("Hoje"));
    btnProximo = new QToolButton(pnlBaseFundo);
    btnProximo->setObjectName(QStringLiteral("btnProximo"));
    btnProximo->setArrowType(Qt::RightArrow);
    btnProximo->setToolTip(QStringLiteral("Próximo"));
    lbPeriodo = new QLabel(pnlBaseFundo);
    lbPeriodo->setObjectName(QStringLiteral("lbPeriodo"));
    lbPeriodo->setMinimumWidth(180);
    // These lambdas read Scheduler at the click, because it doesn't exist yet when the bar is
    // built. The label needs no update here: it follows periodChanged.
    connect(btnAnterior, &QToolButton::clicked, this, [this] { Scheduler->previous(); });
    connect(btnProximo, &QToolButton::clicked, this, [this] { Scheduler->next(); });
    connect(btnHoje, &QToolButton::clicked, this, [this] { Scheduler->setDate(QDate::currentDate()); });
    Barra->addWidget(btnAnterior);
    Barra->addWidget(btnHoje);
    Barra->addWidget(btnProximo);
    Barra->addWidget(lbPeriodo);
    Barra->addStretch(1);
}

void TfrmTarefas::montaAcoes(QHBoxLayout* Barra) {
    // Ações.
    NovaTarefa = new QAction(QStringLiteral("Nova Tarefa"), this);
    EditarTarefa = new QAction(QStringLiteral("Editar Tarefa"), this);
    ApagarTarefa = new QAction(QStringLiteral("Apagar Tarefa"), this);
    NovaTarefa->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    EditarTarefa->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ApagarTarefa->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    for (QAction* a : {NovaTarefa, EditarTarefa, ApagarTarefa}) {
        // The shortcuts work only while the focus is in this form or one of its children;
        // addAction is what ties them to the form.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    connect(NovaTarefa, &QAction::triggered, this, &TfrmTarefas::NovaTarefaExecute);
    connect(EditarTarefa, &QAction::triggered, this, &TfrmTarefas::EditarTarefaExecute);
    connect(ApagarTarefa, &QAction::triggered, this, &TfrmTarefas::ApagarTarefaExecute);
    btnNovaTarefa = BotaoAcao(NovaTarefa, QStringLiteral("btnNovaTarefa"), pnlBaseFundo);
    btnEditarTarefa = BotaoAcao(EditarTarefa, QStringLiteral("btnEditarTarefa"), pnlBaseFundo);
    btnApagarTarefa = BotaoAcao(ApagarTarefa, QStringLiteral("btnApagarTarefa"), pnlBaseFundo);
    Barra->addWidget(btnNovaTarefa);
    Barra->addWidget(btnEditarTarefa);
    Barra->addWidget(btnApagarTarefa);
}

// Joins the checked texts in menu order, for example two statuses separated by a comma. It reads
// the menu, so mnuStatus must be filled before the first call.
void TfrmTarefas::textoStatus() {
    QStringList marcados;
    for (QAction* a : mnuStatus->actions())
        if (a->isChecked())
            marcados << a->text();
    cbbStatusTarefas->setText(marcados.isEmpty() ? QStringLiteral("(todas as tarefas)")
                                                 : marcados.join(QStringLiteral(", ")));
}

void TfrmTarefas::FormShow() {
    TfrmBase::FormShow();
    CarregaTarefas();
    // Leaves one hour of context above the present: at 14:20 the view starts at 13, and just after
    // midnight -1 is raised to 0.
    Scheduler->scrollToHour(std::max(0, QTime::currentTime().hour() - 1));
    Scheduler->setFocus();
}

void TfrmTarefas::resizeEvent(QResizeEvent* Evento) {
    TfrmBase::resizeEvent(Evento);
    ajustaColunasUsuarios();
}

// Picks the grid width from three candidates: a floor of 80, a sixth of the list, and the widest
// name with its box, which is itself capped at the list's width.
void TfrmTarefas::ajustaColunasUsuarios() {
    // "Usuários Visualizados" em seis colunas, mais largas (e menos colunas) quando um nome não
    // caberia: os nomes aparecem inteiros enquanto cabem na lista.
    const int disponivel = lstUsuarios->viewport()->width() - 4;
    int maior = 0;
    for (int i = 0; i < lstUsuarios->count(); ++i)
        maior = std::max(maior, lstUsuarios->fontMetrics().horizontalAdvance(lstUsuarios->item(i)->text()));
    // A caixa de marcar e as margens do item.
    const int marca = lstUsuarios->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 16;
    // With 600 available and marca 30, a widest name of 130 gives max(80, 100, 160) = 160, so
    // three columns fit instead of six. A name of 700 is capped at 600, a single column.
    const int largura = std::max({80, disponivel / 6, std::min(maior + marca, disponivel)});
    lstUsuarios->setGridSize(QSize(largura, lstUsuarios->fontMetrics().height() + 6));
}

// Depois runs after mostraTarefas, so it can already find the new events in the Scheduler; a
// failed load skips both. It is tested first because calling an empty std::function throws.
void TfrmTarefas::CarregaTarefas(std::function<void()> Depois) {
    tarefas_->CarregaTarefas(*trabalhos_, [this, Depois = std::move(Depois)](const TResultado& r) {
        if (!MostraResultado(r, [this] { CarregaTarefas(); }))
            return;
        mostraTarefas();
        if (Depois)
            Depois();
    });
}

// Replaces the Scheduler's whole content on each load. An event's resource is the responsible
// user's ID, the same kind of ID the resources are built from, which lets the two be matched.
void TfrmTarefas::mostraTarefas() {
    std::vector<widgets::SchedulerResource> recursos;
    for (const TUsuarioLista& u : tarefas_->Recursos())
        recursos.push_back({u.ID, u.Nome});
    std::vector<widgets::SchedulerEvent> eventos;
    eventos.reserve(tarefas_->Tarefas().size());
    for (const TEventoTarefa& t : tarefas_->Tarefas()) {
        widgets::SchedulerEvent e;
        e.id = t.ID;
        e.start = t.Inicio;
        e.finish = t.Termino;
        e.caption = t.Descricao;
        e.location = t.Grupo;
        e.color = t.Cor;
        e.state = t.Status;
        e.done = TarefaCumprida(t.Status);
        e.resource = t.IDResponsavel;
        eventos.push_back(std::move(e));
    }
    Scheduler->setResources(std::move(recursos));
    Scheduler->setEvents(std::move(eventos));
    // The selection may differ after the events are replaced, so the actions are computed again.
    AjustaAcoes();
}

qint64 TfrmTarefas::IDTarefaSelecionada() const {
    return Scheduler->selectedId();
}

// Permission decides what is visible, selection what is enabled. QAction::isVisible returns the
// action's own flag, not whether it is on screen, so this also works before the window is shown.
void TfrmTarefas::AjustaAcoes() {
    NovaTarefa->setVisible(tarefas_->PodeIncluir());
    EditarTarefa->setVisible(tarefas_->PodeAlterar());
    ApagarTarefa->setVisible(tarefas_->PodeApagar());
    const bool selecionada = IDTarefaSelecionada() > 0;
    EditarTarefa->setEnabled(EditarTarefa->isVisible() && selecionada);
    ApagarTarefa->setEnabled(ApagarTarefa->isVisible() && selecionada);
    btnNovaTarefa->setVisible(NovaTarefa->isVisible());
    btnEditarTarefa->setVisible(EditarTarefa->isVisible());
    btnApagarTarefa->setVisible(ApagarTarefa->isVisible());
}

void TfrmTarefas::MudaVisualizacao(int Tag) {
    static const widgets::Scheduler::View visoes[] = {
        widgets::Scheduler::View::Day, widgets::Scheduler::View::Week, widgets::Scheduler::View::Timeline,
        widgets::Scheduler::View::Year};
    // The tag indexes the table one lower, so 3 reads visoes[2], Timeline. Other values return
    // before the array is touched.
    if (Tag < 1 || Tag > 4)
        return;
    Scheduler->setView(visoes[Tag - 1]);
    // Needed when the view is changed from code instead of by a click; setChecked doesn't emit
    // idClicked, so this can't call itself again.
    if (auto* b = grpVisualizacao->button(Tag))
        b->setChecked(true);
    lbPeriodo->setText(Scheduler->periodText());
}

// The session's user is set as responsible first, as the default for a new task; for an existing
// one, the load requested by SetaIDTarefa comes afterwards.
void TfrmTarefas::abreEditor(qint64 IDTarefa) {
    TfrmTarefas_Edita editor(sessao_, this);
    editor.SetaIDResponsavel(sessao_.IDUsuario());
    if (IDTarefa > 0)
        editor.SetaIDTarefa(IDTarefa);
    if (editor.exec() != QDialog::Accepted)
        return;
    // O aviso ao responsável já foi na gravação.
    const qint64 id = editor.IDTarefa();
    // The ID is copied because the editor is a local object, already gone when the tasks arrive.
    // Selecting waits for the load, since a new task isn't in the Scheduler before it.
    CarregaTarefas([this, id] {
        Scheduler->setSelectedId(id);
        Scheduler->ensureVisible(id);
    });
}

void TfrmTarefas::NovaTarefaExecute() {
    if (!NovaTarefa->isVisible())
        return;
    abreEditor(0);
}

// An enabled action already implies permission and a selected ID above 0, so neither is tested
// again. The guard also covers calls that don't come from the action.
void TfrmTarefas::EditarTarefaExecute() {
    if (!EditarTarefa->isEnabled())
        return;
    abreEditor(IDTarefaSelecionada());
}

void TfrmTarefas::ApagarTarefaExecute() {
    if (!ApagarTarefa->isEnabled())
        return;
    // The reload is handed over as a callback instead of being called on the next line, where the
    // deletion might not have finished.
    tarefas_->ApagaTarefa(IDTarefaSelecionada(), *trabalhos_, [this] { CarregaTarefas(); });
}
