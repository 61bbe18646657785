/*
 * Shows four reports on e-mail work, one per tab, with filters, grids and, on two of them, a
 * chart. logica_ owns the grid models and the filter lists and runs the queries. A "Visualizar"
 * button passes the dates to logica_, whose signal comes back to ligaLogica, where messages,
 * texts, column widths and charts are updated. Moving the current row in a grid tells logica_ what
 * is in focus, and this brings up the detail beside it. The filter menus write their marks
 * straight into logica_, and the constructor builds all tabs before connecting these signals.
 */
#include "client/cases/untResumos.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/MenuButton.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// As células das faixas da esquerda e da direita (usuário e totais), fora da seleção, com a cor
// de face dos botões.
class TDelegadoFaixas : public QStyledItemDelegate {
public:
    // The number of day columns changes with the period shown, so the delegate receives a function
    // and asks at painting time instead of keeping a number that would go stale.
    TDelegadoFaixas(std::function<int()> Dias, QObject* Dono)
        : QStyledItemDelegate(Dono), dias_(std::move(Dias)) {}

protected:
    void initStyleOption(QStyleOptionViewItem* Opcao, const QModelIndex& Indice) const override {
        QStyledItemDelegate::initStyleOption(Opcao, Indice);
        const int c = Indice.column();
        // Column 0 and everything after the last day column are the side bands. With 7 days,
        // columns 1 to 7 keep their normal background and 0, 8 and beyond get the button colour.
        // This must follow the base call, which sets backgroundBrush from the model. Selected
        // cells are skipped to keep their highlight.
        if ((c == 0 || c > dias_()) && !(Opcao->state & QStyle::State_Selected))
            Opcao->backgroundBrush = Opcao->palette.button();
    }

private:
    std::function<int()> dias_;
};

// Common setup of the read-only grids: whole-row, single selection and no row header. Callers that
// need something else change it afterwards. The model goes in early because the selection model
// and the header sections come from it.
QTableView* CriaGrade(QWidget* Dono, const char* Nome, QAbstractItemModel* Modelo, bool LarguraAuto) {
    auto* g = new QTableView(Dono);
    g->setObjectName(QString::fromLatin1(Nome));
    g->setModel(Modelo);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    // Row height follows the font: text 16 pixels high gives rows of 22.
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->setAlternatingRowColors(true);
    // Stretch shares the width among all columns. The grids with one column per day pass false,
    // because ajustaColunasDias sets their widths and stretched columns would ignore it.
    if (LarguraAuto)
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return g;
}

// Puts a widget inside a titled box. The box becomes its parent and so takes over its lifetime,
// whatever parent it was created with.
QGroupBox* Grupo(const QString& Titulo, QWidget* Conteudo, QWidget* Dono) {
    auto* g = new QGroupBox(Titulo, Dono);
    auto* l = new QVBoxLayout(g);
    l->setContentsMargins(4, 4, 4, 4);
    Conteudo->setParent(g);
    l->addWidget(Conteudo);
    return g;
}

QDateEdit* CriaData(QWidget* Dono, const char* Nome) {
    auto* d = new widgets::DateEdit(QDate::currentDate(), Dono);
    d->setObjectName(QString::fromLatin1(Nome));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

QChartView* CriaGrafico(QWidget* Dono, const char* Nome) {
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* v = new QChartView(chart, Dono);
    v->setObjectName(QString::fromLatin1(Nome));
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(180);
    return v;
}

// Empties a chart before it is drawn again. removeAllSeries deletes the series, but removeAxis
// hands the axis back to the caller, so it has to be deleted here; otherwise old axes would pile
// up in memory. The loop runs over the list returned by axes(), which is a copy, so removing
// entries while looping is fine.
void LimpaGrafico(QChart* Chart) {
    Chart->removeAllSeries();
    for (QAbstractAxis* eixo : Chart->axes()) {
        Chart->removeAxis(eixo);
        delete eixo;
    }
}

// selectedRows does not promise the order of the grid, so the numbers are sorted: clicking row 5
// and then row 2 gives 2, 5. It counts a row only when all of its cells are selected, which suits
// grids that select whole rows.
QList<int> LinhasSelecionadas(QTableView* Grade) {
    QList<int> linhas;
    for (const QModelIndex& i : Grade->selectionModel()->selectedRows())
        linhas << i.row();
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

QLabel* Explicacao(const QString& Texto, QWidget* Dono) {
    auto* l = new QLabel(Texto, Dono);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The order here is fixed: the tabs create the grids and date fields, then the start dates are
// set, and ligaLogica comes last because it connects to the selection models of those grids.
TfrmResumos::TfrmResumos(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaResumos, Dono), logica_(Sessao, this) {
    setObjectName(QStringLiteral("frmResumos"));
    setWindowTitle(QStringLiteral("Resumos e Gráficos"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(12, 10, 12, 10);
    pcResumos = new QTabWidget(pnlBaseFundo);
    pcResumos->setObjectName(QStringLiteral("pcResumos"));
    pcResumos->addTab(montaEmails(), QStringLiteral("E-mails Recebidos e Enviados"));
    pcResumos->addTab(montaResumo(), QStringLiteral("Resumo de E-mails Enviados"));
    pcResumos->addTab(montaRejeicoes(), QStringLiteral("E-mails Rejeitados"));
    pcResumos->addTab(montaFechados(), QStringLiteral("E-mails Fechados Manualmente"));
    pcResumos->setCurrentIndex(0);
    layout->addWidget(pcResumos);
    // Ctrl+Tab e Ctrl+Shift+Tab trocam de aba também com o foco numa grade (que guarda o Tab).
    const auto atalho = [this](const QKeySequence& Tecla, int Passo) {
        auto* s = new QShortcut(Tecla, this);
        // Limits the shortcut to moments when the focus is in this window or one of its children,
        // so it does not compete with the same keys elsewhere in the program.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, Passo] {
            const int n = pcResumos->count();
            // Adding n keeps the value from going negative. With 4 tabs, going back from tab 0
            // gives (0 - 1 + 4) % 4 = 3, and going forward from tab 3 gives (3 + 1 + 4) % 4 = 0.
            pcResumos->setCurrentIndex((pcResumos->currentIndex() + Passo + n) % n);
        });
    };
    atalho(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    // Qt reports Tab with Shift as Key_Backtab. The combination is registered with and without the
    // Shift modifier so that it is recognised either way.
    atalho(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    atalho(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
    // Datas iniciais: a última semana.
    for (QDateEdit* d : {edtEmailsDataI, edtResumoDataI, edtRejeicoesDataI, edtFechadosDataI})
        d->setDate(QDate::currentDate().addDays(-6));
    ligaLogica();
}

// Creates a button whose menu ticks entries of Itens. Itens points to a list inside logica_, and a
// tick is written there immediately, so queries need no step to collect the filter. The menu is
// empty at first: its refill function is stored in preencheMarcar_ and runs when the lists have
// been loaded.
QToolButton* TfrmResumos::criaListaMarcar(QWidget* Dono, const char* Nome, QList<TItemFiltro>* Itens,
                                          const QString& Todos) {
    auto* b = new QToolButton(Dono);
    b->setObjectName(QString::fromLatin1(Nome));
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(200);
    b->setMaximumWidth(320);
    b->setText(Todos);
    auto* menu = new QMenu(b);
    b->setMenu(menu);
    // O menu é refeito com as marcas da lógica; cada item marca o seu usuário ou caixa.
    auto refaz = [this, b, menu, Itens, Todos] {
        // Also deletes the old actions, since the menu owns them, and their connections go with
        // them.
        menu->clear();
        for (int i = 0; i < Itens->size(); ++i) {
            QAction* a = menu->addAction(Itens->at(i).Nome);
            a->setCheckable(true);
            // Set before the connection below, so filling the menu does not count as a click by
            // the user.
            a->setChecked(Itens->at(i).Marcado);
            connect(a, &QAction::toggled, this, [b, Itens, i, Todos](bool Marcado) {
                // Actions are tied to entries by position. The test protects against an old action
                // acting on a list that has become shorter in the meantime.
                if (i < Itens->size())
                    (*Itens)[i].Marcado = Marcado;
                b->setText(TextoMarcados(*Itens, Todos));
            });
        }
        b->setText(TextoMarcados(*Itens, Todos));
    };
    // Each refill function captures its own button, menu and list, so preencheListas can run them
    // all without knowing which tab they belong to.
    preencheMarcar_ << refaz;
    return b;
}

// Creates the menu that marks users by group for the list button given in Lista. That button has
// to exist already, since its menu is updated from here.
QToolButton* TfrmResumos::criaBotaoGrupo(QWidget* Dono, const char* Nome, QList<TItemFiltro>* Itens,
                                         QToolButton* Lista, const QString& Todos) {
    auto* b = new widgets::MenuButton(QStringLiteral("Seleção por Grupo"), Dono);
    b->setObjectName(QString::fromLatin1(Nome));
    auto* menu = new QMenu(b);
    b->setMenu(menu);
    preencheMarcar_ << [this, menu, Itens, Lista, Todos] {
        menu->clear();
        QList<std::pair<qint64, QString>> grupos{{-1, QStringLiteral("(Limpar Seleção)")}};
        // Read from logica_ at each refill, not at construction, when the groups have not been
        // loaded yet. The entry with ID -1 is placed before them and clears the selection.
        for (const TGrupoFiltro& g : std::as_const(logica_.Listas.Grupos))
            grupos.push_back({g.ID, g.Nome});
        for (const auto& [id, nome] : grupos) {
            QAction* a = menu->addAction(nome);
            connect(a, &QAction::triggered, this, [this, Itens, Lista, Todos, id] {
                AplicaGrupo(*Itens, id);
                const QList<QAction*> acoes = Lista->menu()->actions();
                for (int i = 0; i < acoes.size() && i < Itens->size(); ++i) {
                    // AplicaGrupo has already changed the list; this only brings the ticks in line
                    // with it. Without the blocker each setChecked would fire the toggled handler,
                    // which writes the mark again and rebuilds the button text once per user. For
                    // the same reason the text is set by hand after the loop.
                    const QSignalBlocker bloqueio(acoes.at(i));
                    acoes.at(i)->setChecked(Itens->at(i).Marcado);
                }
                Lista->setText(TextoMarcados(*Itens, Todos));
            });
        }
    };
    return b;
}

// Builds the tab of received and sent e-mails: cases on the left; steps, totals and text on the
// right. The page has no parent until addTab takes it over. The grid connections are made in
// ligaLogica, not here.
QWidget* TfrmResumos::montaEmails() {
    auto* aba = new QWidget;
    auto* v = new QVBoxLayout(aba);
    v->addWidget(Explicacao(
        QStringLiteral("Mostra a quantidade de e-mails enviados e recebidos pelo atendente no período "
                       "selecionado."),
        aba));
    auto* f = new QHBoxLayout;
    const QString todos = QStringLiteral("(todos os usuários)"), todas = QStringLiteral("(todas as caixas)");
    cbUsuariosEmails = criaListaMarcar(aba, "cbUsuariosEmails", &logica_.UsuariosEmails, todos);
    btnGrupoEmails = criaBotaoGrupo(aba, "btnGrupoEmails", &logica_.UsuariosEmails, cbUsuariosEmails, todos);
    cbCaixasEmails = criaListaMarcar(aba, "cbCaixasEmails", &logica_.CaixasEmails, todas);
    edtEmailsDataI = CriaData(aba, "edtEmailsDataI");
    edtEmailsDataF = CriaData(aba, "edtEmailsDataF");
    btnEmails_Ver = new QPushButton(QStringLiteral("&Visualizar"), aba);
    btnEmails_Ver->setObjectName(QStringLiteral("btnEmails_Ver"));
    f->addWidget(new QLabel(QStringLiteral("Usuários"), aba));
    f->addWidget(cbUsuariosEmails);
    f->addWidget(btnGrupoEmails);
    f->addWidget(new QLabel(QStringLiteral("Caixas"), aba));
    f->addWidget(cbCaixasEmails);
    f->addWidget(new QLabel(QStringLiteral("Data Inicial"), aba));
    f->addWidget(edtEmailsDataI);
    f->addWidget(new QLabel(QStringLiteral("Data Final"), aba));
    f->addWidget(edtEmailsDataF);
    f->addWidget(btnEmails_Ver);
    f->addStretch(1);
    v->addLayout(f);

    auto* dividido = new QSplitter(Qt::Horizontal, aba);
    GridEmails = CriaGrade(aba, "GridEmails", logica_.ModeloCasos(), true);
    // "De" e "Assunto" dividem o que sobra; as outras colunas cabem no seu conteúdo.
    GridEmails->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The setting for all columns just above would overwrite this one, so the exceptions for
    // columns 1 and 2 must come after it. They also need the model to be in place, as the sections
    // do not exist without it.
    GridEmails->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GridEmails->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    dividido->addWidget(Grupo(QStringLiteral("Casos"), GridEmails, dividido));
    auto* direita = new QSplitter(Qt::Vertical, dividido);
    GridEmailsTipo = CriaGrade(aba, "GridEmailsTipo", logica_.ModeloItens(), true);
    GridTotais = CriaGrade(aba, "GridTotais", logica_.ModeloTotais(), true);
    mmoTextoEmail = new QPlainTextEdit(aba);
    mmoTextoEmail->setObjectName(QStringLiteral("mmoTextoEmail"));
    mmoTextoEmail->setReadOnly(true);
    direita->addWidget(Grupo(QStringLiteral("Desdobramento do Caso"), GridEmailsTipo, direita));
    direita->addWidget(Grupo(QStringLiteral("Totais"), GridTotais, direita));
    direita->addWidget(Grupo(QStringLiteral("Texto do E-mail"), mmoTextoEmail, direita));
    dividido->addWidget(direita);
    // Extra width is shared 3 to 2: of 500 more pixels, the cases get 300 and the details 200.
    dividido->setStretchFactor(0, 3);
    dividido->setStretchFactor(1, 2);
    v->addWidget(dividido, 1);
    connect(btnEmails_Ver, &QPushButton::clicked, this, [this] { btnEmails_VerClick(); });
    return aba;
}

QWidget* TfrmResumos::montaResumo() {
    auto* aba = new QWidget;
    auto* v = new QVBoxLayout(aba);
    v->addWidget(Explicacao(
        QStringLiteral("Mostra a quantidade de e-mails enviados pelo atendente no período selecionado."),
        aba));
    auto* f = new QHBoxLayout;
    const QString todos = QStringLiteral("(todos os usuários)"), todas = QStringLiteral("(todas as caixas)");
    cbUsuariosResumo = criaListaMarcar(aba, "cbUsuariosResumo", &logica_.UsuariosResumo, todos);
    btnGrupoResumo = criaBotaoGrupo(aba, "btnGrupoResumo", &logica_.UsuariosResumo, cbUsuariosResumo, todos);
    cbCaixasResumo = criaListaMarcar(aba, "cbCaixasResumo", &logica_.CaixasResumo, todas);
    edtResumoDataI = CriaData(aba, "edtResumoDataI");
    edtResumoDataF = CriaData(aba, "edtResumoDataF");
    cbTipoResumo = new QComboBox(aba);
    cbTipoResumo->setObjectName(QStringLiteral("cbTipoResumo"));
    // The position in this list is what btnResumo_VerClick passes on as the type, so changing the
    // order changes the query.
    cbTipoResumo->addItems(
        {QStringLiteral("Todos"), QStringLiteral("Respondidos"), QStringLiteral("Enviados")});
    btnResumo_Ver = new QPushButton(QStringLiteral("&Visualizar"), aba);
    btnResumo_Ver->setObjectName(QStringLiteral("btnResumo_Ver"));
    f->addWidget(new QLabel(QStringLiteral("Usuários"), aba));
    f->addWidget(cbUsuariosResumo);
    f->addWidget(btnGrupoResumo);
    f->addWidget(new QLabel(QStringLiteral("Caixas"), aba));
    f->addWidget(cbCaixasResumo);
    f->addWidget(new QLabel(QStringLiteral("Data Inicial"), aba));
    f->addWidget(edtResumoDataI);
    f->addWidget(new QLabel(QStringLiteral("Data Final"), aba));
    f->addWidget(edtResumoDataF);
    f->addWidget(new QLabel(QStringLiteral("Tipo"), aba));
    f->addWidget(cbTipoResumo);
    f->addWidget(btnResumo_Ver);
    f->addStretch(1);
    v->addLayout(f);

    auto* dividido = new QSplitter(Qt::Vertical, aba);
    GridResumo = CriaGrade(aba, "GridResumo", logica_.ModeloResumo(), false);
    // Replaces the single selection set by CriaGrade, because the chart compares all the selected
    // users.
    GridResumo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A view does not take ownership of its delegate, so the grid is given as its parent to have
    // it deleted together with the grid.
    GridResumo->setItemDelegate(
        new TDelegadoFaixas([this] { return int(logica_.Resumo().Colunas.size()); }, GridResumo));
    dividido->addWidget(Grupo(QStringLiteral("E-mail enviados"), GridResumo, dividido));
    auto* baixo = new QWidget(dividido);
    auto* vb = new QVBoxLayout(baixo);
    vb->setContentsMargins(0, 0, 0, 0);
    auto* tipos = new QHBoxLayout;
    tipos->addWidget(
        new QLabel(QStringLiteral("(selecione vários usuários acima para compará-los no gráfico)"), baixo));
    tipos->addStretch(1);
    rbLinha = new QRadioButton(QStringLiteral("Gráfico Tipo Linha"), baixo);
    rbLinha->setObjectName(QStringLiteral("rbLinha"));
    rbLinha->setChecked(true);
    rbBarra = new QRadioButton(QStringLiteral("Tipo Barra"), baixo);
    rbBarra->setObjectName(QStringLiteral("rbBarra"));
    tipos->addWidget(rbLinha);
    tipos->addWidget(rbBarra);
    vb->addLayout(tipos);
    Grafico_Resumo = CriaGrafico(baixo, "Grafico_Resumo");
    vb->addWidget(Grafico_Resumo, 1);
    dividido->addWidget(baixo);
    v->addWidget(dividido, 1);
    connect(btnResumo_Ver, &QPushButton::clicked, this, [this] { btnResumo_VerClick(); });
    // Redraws from data already loaded, without a new query.
    connect(GridResumo->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { mostraGraficoResumo(); });
    // The two radio buttons exclude each other, being children of the same widget, so rbLinha
    // changes whenever the choice does. Listening to one of them draws the chart once per change;
    // listening to both would draw it twice.
    connect(rbLinha, &QRadioButton::toggled, this, [this] { mostraGraficoResumo(); });
    return aba;
}

QWidget* TfrmResumos::montaRejeicoes() {
    auto* aba = new QWidget;
    auto* v = new QVBoxLayout(aba);
    v->addWidget(Explicacao(
        QStringLiteral("Mostra a quantidade de e-mails rejeitados pela supervisão no período selecionado."),
        aba));
    auto* f = new QHBoxLayout;
    const QString todos = QStringLiteral("(todos os usuários)");
    cbUsuariosRejeicoes = criaListaMarcar(aba, "cbUsuariosRejeicoes", &logica_.UsuariosRejeicoes, todos);
    btnGrupoRejeicoes =
        criaBotaoGrupo(aba, "btnGrupoRejeicoes", &logica_.UsuariosRejeicoes, cbUsuariosRejeicoes, todos);
    edtRejeicoesDataI = CriaData(aba, "edtRejeicoesDataI");
    edtRejeicoesDataF = CriaData(aba, "edtRejeicoesDataF");
    btnRejeicoes_Ver = new QPushButton(QStringLiteral("&Visualizar"), aba);
    btnRejeicoes_Ver->setObjectName(QStringLiteral("btnRejeicoes_Ver"));
    f->addWidget(new QLabel(QStringLiteral("Usuários"), aba));
    f->addWidget(cbUsuariosRejeicoes);
    f->addWidget(btnGrupoRejeicoes);
    f->addWidget(new QLabel(QStringLiteral("Data Inicial"), aba));
    f->addWidget(edtRejeicoesDataI);
    f->addWidget(new QLabel(QStringLiteral("Data Final"), aba));
    f->addWidget(edtRejeicoesDataF);
    f->addWidget(btnRejeicoes_Ver);
    f->addStretch(1);
    v->addLayout(f);

    auto* dividido = new QSplitter(Qt::Vertical, aba);
    GridRejeicoesTotais = CriaGrade(aba, "GridRejeicoesTotais", logica_.ModeloRejeicoesTotais(), false);
    // Here a single cell matters, not the row: row and column together are what FocaCelulaRejeicao
    // receives.
    GridRejeicoesTotais->setSelectionBehavior(QAbstractItemView::SelectItems);
    GridRejeicoesTotais->setItemDelegate(
        new TDelegadoFaixas([this] { return int(logica_.Rejeicoes().Colunas.size()); }, GridRejeicoesTotais));
    dividido->addWidget(Grupo(QStringLiteral("E-mails"), GridRejeicoesTotais, dividido));
    auto* baixo = new QSplitter(Qt::Horizontal, dividido);
    auto* detalhe = new QWidget(baixo);
    auto* vd = new QVBoxLayout(detalhe);
    vd->setContentsMargins(0, 0, 0, 0);
    GridRejeicoes = CriaGrade(detalhe, "GridRejeicoes", logica_.ModeloRejeicoes(), true);
    vd->addWidget(Grupo(QStringLiteral("Rejeições"), GridRejeicoes, detalhe), 1);
    btnAbreCaso = new QPushButton(QStringLiteral("Abrir Caso"), detalhe);
    btnAbreCaso->setObjectName(QStringLiteral("btnAbreCaso"));
    btnAbreCaso->setEnabled(false);
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(btnAbreCaso);
    vd->addLayout(linha);
    baixo->addWidget(detalhe);
    // This chart shows the pie that mostraPizza draws; the grid beside it lists the rejections
    // behind the focused cell.
    Grafico_Rejeitados = CriaGrafico(baixo, "Grafico_Rejeitados");
    baixo->addWidget(Grafico_Rejeitados);
    Grafico_Rejeitados->setMinimumWidth(320);
    baixo->setStretchFactor(0, 3);
    baixo->setStretchFactor(1, 2);
    baixo->setSizes({780, 520});
    dividido->addWidget(baixo);
    v->addWidget(dividido, 1);
    connect(btnRejeicoes_Ver, &QPushButton::clicked, this, [this] { btnRejeicoes_VerClick(); });
    connect(btnAbreCaso, &QPushButton::clicked, this, [this] { btnAbreCasoClick(); });
    connect(GridRejeicoesTotais->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
                // An invalid index is passed on as -1, -1, meaning no cell in focus. The button
                // goes off at once because the list below still belongs to the previous cell; it
                // comes back when RejeicoesDoDiaCarregadas arrives.
                logica_.FocaCelulaRejeicao(i.isValid() ? i.row() : -1, i.isValid() ? i.column() : -1);
                btnAbreCaso->setEnabled(false);
                mostraPizza();
            });
    connect(GridRejeicoes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // The focus must be set first, since PodeAbrirCaso answers for the row that
                // logica_ holds.
                logica_.FocaRejeicao(i.isValid() ? i.row() : -1);
                btnAbreCaso->setEnabled(logica_.PodeAbrirCaso());
            });
    return aba;
}

QWidget* TfrmResumos::montaFechados() {
    auto* aba = new QWidget;
    auto* v = new QVBoxLayout(aba);
    auto* f = new QHBoxLayout;
    edtFechadosDataI = CriaData(aba, "edtFechadosDataI");
    edtFechadosDataF = CriaData(aba, "edtFechadosDataF");
    btnFechados_Visualizar = new QPushButton(QStringLiteral("Visualizar"), aba);
    btnFechados_Visualizar->setObjectName(QStringLiteral("btnFechados_Visualizar"));
    f->addWidget(new QLabel(QStringLiteral("Data Inicial"), aba));
    f->addWidget(edtFechadosDataI);
    f->addWidget(new QLabel(QStringLiteral("Data Final"), aba));
    f->addWidget(edtFechadosDataF);
    f->addWidget(btnFechados_Visualizar);
    f->addStretch(1);
    v->addLayout(f);
    auto* dividido = new QSplitter(Qt::Horizontal, aba);
    auto* esquerda = new QWidget(dividido);
    auto* ve = new QVBoxLayout(esquerda);
    ve->setContentsMargins(0, 0, 0, 0);
    GridFechados = CriaGrade(esquerda, "GridFechados", logica_.ModeloFechados(), true);
    // Several cases can be selected, so that btnReabrirClick can reopen them in one go.
    GridFechados->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ve->addWidget(Grupo(QStringLiteral("Casos Fechados"), GridFechados, esquerda), 1);
    btnReabrir = new QPushButton(QStringLiteral("Reabrir Selecionados"), esquerda);
    btnReabrir->setObjectName(QStringLiteral("btnReabrir"));
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(btnReabrir);
    ve->addLayout(linha);
    dividido->addWidget(esquerda);
    auto* direita = new QSplitter(Qt::Vertical, dividido);
    mmoCorpoFechado = new QPlainTextEdit(direita);
    mmoCorpoFechado->setObjectName(QStringLiteral("mmoCorpoFechado"));
    mmoCorpoFechado->setReadOnly(true);
    mmoHistoricoFechado = new QPlainTextEdit(direita);
    mmoHistoricoFechado->setObjectName(QStringLiteral("mmoHistoricoFechado"));
    mmoHistoricoFechado->setReadOnly(true);
    direita->addWidget(Grupo(QStringLiteral("Corpo do E-mail"), mmoCorpoFechado, direita));
    direita->addWidget(Grupo(QStringLiteral("Histórico"), mmoHistoricoFechado, direita));
    dividido->addWidget(direita);
    v->addWidget(dividido, 1);
    connect(btnFechados_Visualizar, &QPushButton::clicked, this, [this] { btnFechados_VisualizarClick(); });
    connect(btnReabrir, &QPushButton::clicked, this, [this] { btnReabrirClick(); });
    connect(GridFechados->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // Both texts are emptied before the new row is requested, so the body of one case
                // is not seen next to another while the reply is on its way.
                mmoCorpoFechado->clear();
                mmoHistoricoFechado->clear();
                logica_.FocaFechado(i.isValid() ? i.row() : -1);
            });
    return aba;
}

// Connects the replies of logica_ to the widgets. The handlers share one shape: show the result,
// stop if it failed, then update the screen. Those for the whole queries also pass an action that
// repeats the request, which reads the filter fields afresh.
void TfrmResumos::ligaLogica() {
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TResumosLogica::ListasCarregadas, this, [this](const TResultado& r) {
        if (MostraResultado(r, [this] { logica_.CarregaListasAsync(); }))
            preencheListas();
    });
    connect(&logica_, &TResumosLogica::EmailsVisualizados, this, [this](const TResultado& r) {
        if (!MostraResultado(r, [this] { btnEmails_VerClick(); }))
            return;
        mmoTextoEmail->clear();
        // Selecting the first row starts a chain: currentRowChanged calls FocaCaso, whose reply
        // ItensCasoCarregados fills the steps and the text. With no rows the chain does not start,
        // and the text has just been cleared.
        if (logica_.ModeloCasos()->rowCount() > 0)
            GridEmails->setCurrentIndex(logica_.ModeloCasos()->index(0, 0));
    });
    connect(GridEmails->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // The old text goes away first, as the new one arrives later with the items of the
                // case.
                mmoTextoEmail->clear();
                logica_.FocaCaso(i.isValid() ? i.row() : -1);
            });
    connect(&logica_, &TResumosLogica::ItensCasoCarregados, this, [this](const TResultado& r) {
        if (!MostraResultado(r))
            return;
        if (logica_.ModeloItens()->rowCount() > 0)
            GridEmailsTipo->setCurrentIndex(logica_.ModeloItens()->index(0, 0));
        // Selecting the first item normally sets this text already. It is set again here for the
        // cases in which no currentRowChanged comes, such as a case without items.
        mmoTextoEmail->setPlainText(logica_.TextoEmail());
    });
    connect(GridEmailsTipo->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                // The text is read straight after the focus changes, with no wait for a signal,
                // unlike the change of case above.
                logica_.FocaItemCaso(i.isValid() ? i.row() : -1);
                mmoTextoEmail->setPlainText(logica_.TextoEmail());
            });
    connect(&logica_, &TResumosLogica::ResumoVisualizado, this, [this](const TResultado& r) {
        if (!MostraResultado(r, [this] { btnResumo_VerClick(); }))
            return;
        // The day columns depend on the period, so their widths are set again after each query,
        // and the chart is then drawn from the new columns.
        ajustaColunasDias(GridResumo, int(logica_.Resumo().Colunas.size()));
        mostraGraficoResumo();
    });
    connect(&logica_, &TResumosLogica::RejeicoesVisualizadas, this, [this](const TResultado& r) {
        if (!MostraResultado(r, [this] { btnRejeicoes_VerClick(); }))
            return;
        ajustaColunasDias(GridRejeicoesTotais, int(logica_.Rejeicoes().Colunas.size()));
        // After a new query no rejection is in focus yet, so the case cannot be opened until a
        // cell has been chosen and its list has arrived.
        btnAbreCaso->setEnabled(false);
        mostraPizza();
    });
    connect(&logica_, &TResumosLogica::RejeicoesDoDiaCarregadas, this, [this](const TResultado& r) {
        if (!MostraResultado(r))
            return;
        // Selecting the first row makes FocaRejeicao run, so PodeAbrirCaso just below already
        // refers to that row. If the list is empty, the button state is still worked out.
        if (logica_.ModeloRejeicoes()->rowCount() > 0)
            GridRejeicoes->setCurrentIndex(logica_.ModeloRejeicoes()->index(0, 0));
        btnAbreCaso->setEnabled(logica_.PodeAbrirCaso());
    });
    connect(&logica_, &TResumosLogica::FechadosVisualizados, this, [this](const TResultado& r) {
        if (!MostraResultado(r, [this] { btnFechados_VisualizarClick(); }))
            return;
        // No case is selected automatically here, so the two texts stay empty until the user picks
        // a row.
        mmoCorpoFechado->clear();
        mmoHistoricoFechado->clear();
    });
    connect(&logica_, &TResumosLogica::CorpoFechadoCarregado, this, [this](const TResultado& r) {
        if (MostraResultado(r))
            mmoCorpoFechado->setPlainText(logica_.CorpoFechado());
    });
    connect(&logica_, &TResumosLogica::Reaberto, this, [this](const TResultado& r) {
        // The result is shown but not tested: the texts are cleared after a failure as well.
        MostraResultado(r);
        mmoCorpoFechado->clear();
        mmoHistoricoFechado->clear();
    });
}

void TfrmResumos::FormShow() {
    TfrmBase::FormShow();
    // The lists are requested at the first showing only. The marks live in logica_, and a failed
    // load is repeated through the action given to MostraResultado, not by showing the window
    // again.
    if (!listasPedidas_) {
        listasPedidas_ = true;
        logica_.CarregaListasAsync();
    }
}

// Called after the lists arrive. It runs the stored functions in the order of creation and so
// rebuilds all the user, box and group menus from the data in logica_.
void TfrmResumos::preencheListas() {
    for (const auto& f : std::as_const(preencheMarcar_))
        f();
}

void TfrmResumos::ajustaColunasDias(QTableView* Grade, int Dias) {
    Grade->resizeColumnToContents(0);
    // The name column fits its contents but never drops below 160 pixels.
    Grade->setColumnWidth(0, std::max(Grade->columnWidth(0), 160));
    // Columns 1 to Dias hold days and take the larger of 110 pixels and their title plus 16: a
    // title 120 wide gives 136, one 60 wide gives 110. The columns after them are totals and get a
    // fixed 110. Column 0 was handled above and is skipped.
    for (int c = 1; c < Grade->model()->columnCount(); ++c)
        Grade->setColumnWidth(
            c, c <= Dias ? std::max(110, Grade->fontMetrics().horizontalAdvance(
                                             Grade->model()->headerData(c, Qt::Horizontal).toString()) +
                                             16)
                         : 110);
}

// Only the dates are passed: the marked users and boxes are already in logica_, written there by
// the filter menus.
void TfrmResumos::btnEmails_VerClick() {
    logica_.VisualizaEmailsAsync(edtEmailsDataI->date(), edtEmailsDataF->date());
}

void TfrmResumos::btnResumo_VerClick() {
    logica_.VisualizaResumoAsync(edtResumoDataI->date(), edtResumoDataF->date(),
                                 cbTipoResumo->currentIndex());
}

void TfrmResumos::btnRejeicoes_VerClick() {
    logica_.VisualizaRejeicoesAsync(edtRejeicoesDataI->date(), edtRejeicoesDataF->date());
}

void TfrmResumos::btnFechados_VisualizarClick() {
    // Stops at the first date that fails, and no query is started.
    if (!ValidaCampo(edtFechadosDataI, QStringLiteral("Data Inicial")) ||
        !ValidaCampo(edtFechadosDataF, QStringLiteral("Data Final")))
        return;
    logica_.VisualizaFechadosAsync(edtFechadosDataI->date(), edtFechadosDataF->date());
}

void TfrmResumos::btnAbreCasoClick() {
    logica_.AbreCaso();
}

void TfrmResumos::btnReabrirClick() {
    // Passes row numbers of the current model, in ascending order. They are valid only as long as
    // the rows do not change, so they are collected at the moment of the click.
    logica_.ReabrirSelecionados(LinhasSelecionadas(GridFechados));
}

// Draws one line or one group of bars for each selected user. It runs after a query, on a change
// of selection and on a change of chart type, and starts from an empty chart each time.
void TfrmResumos::mostraGraficoResumo() {
    QChart* chart = Grafico_Resumo->chart();
    LimpaGrafico(chart);
    const QList<TSerieResumo> series = logica_.SeriesSelecionadas(LinhasSelecionadas(GridResumo));
    const QList<TColunaDia>& dias = logica_.Resumo().Colunas;
    // Tested after the chart was cleared, so selecting nothing leaves it blank, and before the
    // axes are created, so none is left over.
    if (series.isEmpty() || dias.isEmpty())
        return;
    // Starting at 1 keeps the axis from having no height when all the counts are zero.
    double maximo = 1;
    for (const TSerieResumo& s : series)
        for (double x : s.Valores)
            maximo = std::max(maximo, x);
    auto* eixoY = new QValueAxis(chart);
    eixoY->setLabelFormat(QStringLiteral("%d"));
    // The range must be set before the marks below. Up to 10 there is one mark per unit: a maximum
    // of 7 gives 8 marks, 0 to 7. Above that, applyNiceNumbers rounds the range and the step to
    // even values.
    eixoY->setRange(0, maximo);
    // Contagens: marcas em números inteiros.
    if (maximo <= 10)
        eixoY->setTickCount(int(maximo) + 1);
    else
        eixoY->applyNiceNumbers();
    if (rbLinha->isChecked()) {
        auto* eixoX = new QCategoryAxis(chart);
        // Puts the title at the value itself, not in the middle of the interval. Day i has its
        // title and its points at x = i, so the two line up.
        eixoX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (int i = 0; i < dias.size(); ++i)
            eixoX->append(dias.at(i).Titulo, i);
        // Seven days give the range 0 to 6. A single day would give 0 to 0, an empty range, so the
        // end is at least 1.
        eixoX->setRange(0, std::max(1, int(dias.size()) - 1));
        chart->addAxis(eixoX, Qt::AlignBottom);
        chart->addAxis(eixoY, Qt::AlignLeft);
        for (const TSerieResumo& s : series) {
            auto* linha = new QLineSeries(chart);
            linha->setName(s.Nome);
            QPen pen(s.Cor);
            pen.setWidth(3);
            linha->setPen(pen);
            for (int i = 0; i < s.Valores.size(); ++i)
                linha->append(i, s.Valores.at(i));
            // The series and both axes must already belong to the chart when attachAxis is called,
            // otherwise the axes are not attached and the line has no scale.
            chart->addSeries(linha);
            linha->attachAxis(eixoX);
            linha->attachAxis(eixoY);
        }
    } else {
        auto* barras = new QBarSeries(chart);
        for (const TSerieResumo& s : series) {
            auto* set = new QBarSet(s.Nome);
            set->setColor(s.Cor);
            // Bars have no x value: value i goes with category i, so Valores must follow the order
            // of the day columns added below.
            set->append(s.Valores);
            barras->append(set);
        }
        // Bars follow the same rule as lines: the series goes into the chart, then the axes, and
        // only then are they attached.
        chart->addSeries(barras);
        auto* eixoX = new QBarCategoryAxis(chart);
        for (const TColunaDia& d : dias)
            eixoX->append(d.Titulo);
        chart->addAxis(eixoX, Qt::AlignBottom);
        chart->addAxis(eixoY, Qt::AlignLeft);
        barras->attachAxis(eixoX);
        barras->attachAxis(eixoY);
    }
}

// Draws the pie for whatever logica_ has in focus, so FocaCelulaRejeicao has to run before it.
// With no slices the chart stays empty.
void TfrmResumos::mostraPizza() {
    QChart* chart = Grafico_Rejeitados->chart();
    LimpaGrafico(chart);
    const QList<TFatiaPizza> fatias = logica_.Pizza();
    if (fatias.isEmpty())
        return;
    auto* pizza = new QPieSeries(chart);
    pizza->setName(QStringLiteral("Rejeições"));
    for (const TFatiaPizza& f : fatias) {
        // The name shown includes the count, for example "Ana: 3", and it serves the legend as
        // well as the label.
        QPieSlice* fatia = pizza->append(f.Nome + QStringLiteral(": ") + QString::number(f.Valor), f.Valor);
        fatia->setColor(f.Cor);
        // A slice of zero has no width, and its label would only clutter the pie; it still appears
        // in the legend.
        fatia->setLabelVisible(f.Valor > 0);
    }
    chart->addSeries(pizza);
}
