/*
 * Lets the user build a query by choosing fields, conditions, joins and a main table, and shows
 * the resulting SQL and parameters. The query lives in logica_; the widgets are filled from it by
 * the mostra methods, and an edit is written back to it and followed by mudou, which rebuilds
 * parameters and SQL. While widgets are being filled, preenchendo_ is set so that their change
 * signals are not taken for edits by the user. preencheModelo must run before mostraTudo, since
 * the lists it fills are searched there. TfrmEditorModelo edits a separate model, which the query
 * form takes over when that dialog is accepted.
 */
#include "reports/untSqlBuilder_Query.h"

#include "common/untFuncoesGerais.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The position in the combo carries the meaning: index 0 is a fixed value and index 1 a parameter,
// and both mostraEditorCondicao and condicaoEditada rely on it.
const QString TextoFixo = QStringLiteral("valor fixo");
const QString TextoParametro = QStringLiteral("Parametro");

// The join slots in montaBaixo split this text again at its first dot, so the format must stay in
// step with them.
QString NomeCampo(const QString& Tabela, const QString& Campo) {
    return Tabela + u'.' + Campo;
}

// A parameter hides the typed text in the tree; the text itself remains in the condition.
QString TextoValor(const TValorCondicao& V) {
    return V.Parametro ? QStringLiteral("[Parametro]") : V.Texto;
}

} // namespace

TfrmSQLBuilder_Query::TfrmSQLBuilder_Query(TModeloDados Modelo, QWidget* parent)
    : QDialog(parent), logica_(std::move(Modelo)) {
    setWindowTitle(QStringLiteral("Gerador de Consultas"));
    resize(1100, 720);
    sbBuildQuery = new QPushButton(QStringLiteral("Testar Consulta"));
    sbClearQuery = new QPushButton(QStringLiteral("Clear Query"));
    sbEditStructure = new QPushButton(QStringLiteral("Data Model"));
    btnSalva = new QPushButton(QStringLiteral("Salva Consulta"));
    btnCancela = new QPushButton(QStringLiteral("Cancela"));
    sbOpenFilter = new QPushButton(QStringLiteral("Open Query"));
    sbSaveFilter = new QPushButton(QStringLiteral("Save Query"));
    auto* barra = new QHBoxLayout;
    for (QPushButton* b : {sbBuildQuery, sbClearQuery, sbEditStructure, sbOpenFilter, sbSaveFilter})
        barra->addWidget(b);
    barra->addStretch();
    barra->addWidget(btnSalva);
    barra->addWidget(btnCancela);

    auto* direita = new QSplitter(Qt::Vertical);
    direita->addWidget(montaCondicoes());
    direita->addWidget(montaResultado());
    direita->addWidget(montaBaixo());
    direita->setSizes({330, 200, 170});
    auto* divisor = new QSplitter(Qt::Horizontal);
    divisor->addWidget(montaCampos());
    divisor->addWidget(direita);
    divisor->setSizes({260, 840});

    auto* l = new QVBoxLayout(this);
    // O menu principal abre a linha dos botões.
    montaMenu();
    // The menu bar exists only after montaMenu, which is why it is inserted at position 0 after
    // the buttons were added.
    barra->insertWidget(0, mnuPrincipal);
    l->addLayout(barra);
    l->addWidget(divisor, 1);

    connect(sbBuildQuery, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::sbBuildQueryClick);
    connect(sbClearQuery, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::sbClearQueryClick);
    connect(sbEditStructure, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::sbEditStructureClick);
    connect(sbOpenFilter, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::sbOpenFilterClick);
    connect(sbSaveFilter, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::sbSaveFilterClick);
    connect(btnSalva, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::btnSalvaClick);
    connect(btnCancela, &QPushButton::clicked, this, &QDialog::reject);

    // The dialogs are reached through replaceable callables, and the callers test them for being
    // empty. Nome and Descricao go in as proposals and are overwritten only on acceptance, while
    // the parameters are edited through the Dados reference.
    PedeDados = [this](TDadosConsultaLogica& Dados, QString& Nome, QString& Descricao) {
        TfrmDadosConsulta dialogo(Dados, this);
        dialogo.edtNome->setText(Nome);
        dialogo.mmoDescricao->setPlainText(Descricao);
        if (dialogo.exec() != QDialog::Accepted)
            return false;
        Nome = dialogo.edtNome->text();
        Descricao = dialogo.mmoDescricao->toPlainText();
        return true;
    };
    // The file dialogs return an empty string when cancelled, and the callers read that as nothing
    // to do.
    PedeArquivo = [this](bool Salvar, const QString& Filtro) {
        return Salvar ? QFileDialog::getSaveFileName(this, QString(), QString(), Filtro)
                      : QFileDialog::getOpenFileName(this, QString(), QString(), Filtro);
    };
    // The editor is built by sbEditStructureClick and merely shown here, so the caller can still
    // read its model after it closes.
    MostraEditorModelo = [](TfrmEditorModelo& d) { return d.exec() == QDialog::Accepted; };
    arquivoModelo_ = PathExe() + QStringLiteral("Modelo Padrao.dbs");
    preencheModelo();
    mostraTudo();
}

TfrmSQLBuilder_Query::~TfrmSQLBuilder_Query() = default;

void TfrmSQLBuilder_Query::montaMenu() {
    mnuPrincipal = new QMenuBar(this);
    // Beside the buttons the bar takes no more than the width it needs, leaving the rest to the
    // stretch in that row.
    mnuPrincipal->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    QMenu* consulta = mnuPrincipal->addMenu(QStringLiteral("&Query"));
    miOpenQuery =
        consulta->addAction(QStringLiteral("&Open Query"), this, &TfrmSQLBuilder_Query::sbOpenFilterClick);
    miSaveQuery =
        consulta->addAction(QStringLiteral("&Save Query"), this, &TfrmSQLBuilder_Query::sbSaveFilterClick);
    miParseSQL =
        consulta->addAction(QStringLiteral("&ParseSQL"), this, &TfrmSQLBuilder_Query::miParseSQLClick);
    consulta->addSeparator();
    miBuildQuery =
        consulta->addAction(QStringLiteral("&Build Query"), this, &TfrmSQLBuilder_Query::sbBuildQueryClick);
    miActive = consulta->addAction(QStringLiteral("&Active"));
    miActive->setCheckable(true);
    miActive->setEnabled(false); // até haver como rodar
    // toggled also fires when code changes the check mark, so the places that untick it after an
    // error block its signals first.
    connect(miActive, &QAction::toggled, this, &TfrmSQLBuilder_Query::sbActivateFilterClick);
    consulta->addSeparator();
    miEditStructure = consulta->addAction(QStringLiteral("Open Data Model Editor"), this,
                                          &TfrmSQLBuilder_Query::sbEditStructureClick);
}

// Supplies the wider model from which sbEditStructureClick lets tables be chosen, and the file the
// editor saves to. The model in use by the query is not touched.
void TfrmSQLBuilder_Query::DefineModeloCompleto(TModeloDados Completo, QString Arquivo) {
    completo_ = std::move(Completo);
    arquivoModelo_ = std::move(Arquivo);
}

// Until this is called there is nothing to run a query with and "Active" stays disabled. A second
// call replaces the runner, and the grid is pointed at the new runner's result model.
void TfrmSQLBuilder_Query::DefineExecucao(TAtivaConsulta::TExecuta Executa) {
    ativa_ = std::make_unique<TAtivaConsulta>(std::move(Executa));
    grdDados->setModel(&ativa_->Resultado());
    connect(ativa_.get(), &TAtivaConsulta::Rodou, this, [this](const QString& Situacao, const QString& Erro) {
        if (!Erro.isEmpty()) {
            lbDados->setText(Erro);
            // Without the blocker, unticking would call sbActivateFilterClick(false), which clears
            // lbDados and would wipe the error text just set.
            const QSignalBlocker b(miActive);
            miActive->setChecked(false);
            MostraResultado(TResultado::Falha(Erro));
            return;
        }
        lbDados->setText(Situacao);
    });
    miActive->setEnabled(true);
}

// Shows the state of logica_ without testing the query; callers that also want fresh SQL call
// mudou afterwards.
void TfrmSQLBuilder_Query::mostraTudo() {
    mostraCondicoes();
    mostraCampos();
    mostraJuncoes();
    mmo1->setPlainText(logica_.Parametros());
}

QWidget* TfrmSQLBuilder_Query::montaCampos() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    cbbTabelaPrincipal = new QComboBox;
    cbbTabelaPrincipal->addItem(QStringLiteral("(a primeira usada)"));
    trvCampos = new QTreeWidget;
    trvCampos->setHeaderLabel(QStringLiteral("Campos disponiveis"));
    trvCampos->setMinimumWidth(230);
    l->addWidget(new QLabel(QStringLiteral("Tabela principal")));
    l->addWidget(cbbTabelaPrincipal);
    l->addWidget(trvCampos, 1);
    connect(cbbTabelaPrincipal, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (preenchendo_)
            return;
        // Entry 0 is the text for "first one used" and is stored as an empty name; the entries
        // after it are real tables.
        logica_.Consulta().TabelaPrincipal = i <= 0 ? QString() : cbbTabelaPrincipal->currentText();
        mudou();
    });
    connect(trvCampos, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Top-level rows are tables and their children are fields, so having a parent is what
        // marks a field.
        if (item->parent())
            NovaCondicao();
    });
    return w;
}

void TfrmSQLBuilder_Query::preencheModelo() {
    // clear and addItem change the current index of cbbTabelaPrincipal. Without the flag its slot
    // would overwrite the query's main table while the list is being rebuilt.
    preenchendo_ = true;
    cbbTabelaPrincipal->clear();
    cbbTabelaPrincipal->addItem(QStringLiteral("(a primeira usada)"));
    trvCampos->clear();
    cbbJuncaoDe->clear();
    cbbJuncaoPara->clear();
    // Tabelas em ordem de nome; os campos na ordem da tabela.
    std::vector<const TTabelaModelo*> tabelas;
    for (const TTabelaModelo& t : logica_.Modelo().Tabelas)
        tabelas.push_back(&t);
    // Pointers are sorted, not the tables, so the model keeps its own order; the join combos below
    // still follow it.
    std::sort(tabelas.begin(), tabelas.end(), [](const TTabelaModelo* a, const TTabelaModelo* b) {
        return a->Nome.compare(b->Nome, Qt::CaseInsensitive) < 0;
    });
    for (const TTabelaModelo* tt : tabelas) {
        const TTabelaModelo& t = *tt;
        cbbTabelaPrincipal->addItem(t.Nome);
        auto* tabela = new QTreeWidgetItem(trvCampos, {t.Nome});
        for (const TCampoModelo& c : t.Campos) {
            auto* campo = new QTreeWidgetItem(tabela, {c.Nome});
            // Each field row carries its table's name, which campoEscolhido reads to form the
            // pair.
            campo->setData(0, Qt::UserRole, t.Nome);
        }
    }
    for (const TTabelaModelo& t : logica_.Modelo().Tabelas)
        for (const TCampoModelo& c : t.Campos) {
            cbbJuncaoDe->addItem(NomeCampo(t.Nome, c.Nome));
            cbbJuncaoPara->addItem(NomeCampo(t.Nome, c.Nome));
        }
    preenchendo_ = false;
}

QWidget* TfrmSQLBuilder_Query::montaCondicoes() {
    auto* grupo = new QGroupBox(QStringLiteral("  Condições  "));
    auto* l = new QVBoxLayout(grupo);
    cbbLigacaoRaiz = new QComboBox;
    cbbLigacaoGrupo = new QComboBox;
    // The combo index is the numeric value of TLigacaoGrupo, and the slots cast it straight back.
    // Entries must therefore stay in the order of the enum; operators, aggregates and sort orders
    // follow the same rule.
    for (int i = 0; i < 4; ++i) {
        cbbLigacaoRaiz->addItem(TextoLigacao(TLigacaoGrupo(i)));
        cbbLigacaoGrupo->addItem(TextoLigacao(TLigacaoGrupo(i)));
    }
    auto* titulo = new QHBoxLayout;
    titulo->addWidget(new QLabel(QStringLiteral("Escolha os registros onde")));
    titulo->addWidget(cbbLigacaoRaiz);
    titulo->addWidget(new QLabel(QStringLiteral("das seguintes condições se aplica")));
    titulo->addStretch();
    trvCondicoes = new QTreeWidget;
    trvCondicoes->setHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Operador"),
                                   QStringLiteral("Valor 1"), QStringLiteral("Valor 2")});
    trvCondicoes->header()->setSectionResizeMode(QHeaderView::Stretch);
    btnNovaCondicao = new QPushButton(QStringLiteral("Adicione uma nova condição"));
    btnNovoPar = new QPushButton(QStringLiteral("Abre novo par"));
    btnApagaLinha = new QPushButton(QStringLiteral("Apaga linha"));
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnNovaCondicao);
    botoes->addWidget(btnNovoPar);
    botoes->addWidget(btnApagaLinha);
    botoes->addStretch();

    pnlCondicao = new QWidget;
    auto* e = new QHBoxLayout(pnlCondicao);
    e->setContentsMargins(0, 0, 0, 0);
    cbbOperador = new QComboBox;
    for (int i = 0; i < QtdOperadores; ++i)
        cbbOperador->addItem(TextoOperador(TOperador(i)));
    cbbTipoValor1 = new QComboBox;
    cbbTipoValor2 = new QComboBox;
    for (QComboBox* c : {cbbTipoValor1, cbbTipoValor2})
        c->addItems({TextoFixo, TextoParametro});
    edtValor1 = new QLineEdit;
    edtValor2 = new QLineEdit;
    cbbAtiva = new QComboBox;
    cbbAtiva->addItems({QStringLiteral("Ativa"), QStringLiteral("Desativada")});
    e->addWidget(cbbOperador);
    e->addWidget(cbbTipoValor1);
    e->addWidget(edtValor1);
    e->addWidget(new QLabel(QStringLiteral("e")));
    e->addWidget(cbbTipoValor2);
    e->addWidget(edtValor2);
    e->addWidget(cbbAtiva);
    e->addWidget(new QLabel(QStringLiteral("Grupo:")));
    e->addWidget(cbbLigacaoGrupo);

    l->addLayout(titulo);
    l->addWidget(trvCondicoes, 1);
    l->addWidget(pnlCondicao);
    l->addLayout(botoes);

    connect(cbbLigacaoRaiz, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (preenchendo_)
            return;
        logica_.Consulta().Raiz.Ligacao = TLigacaoGrupo(i);
        mudou();
    });
    connect(btnNovaCondicao, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::NovaCondicao);
    connect(btnNovoPar, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::NovoPar);
    connect(btnApagaLinha, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::ApagaLinha);
    // Moving to another row loads that row into the editor below the tree.
    connect(trvCondicoes, &QTreeWidget::currentItemChanged, this, [this] { mostraEditorCondicao(); });
    // The five combos share one handler, which reads the whole editor again, so it does not matter
    // which of them changed.
    for (QComboBox* c : {cbbOperador, cbbTipoValor1, cbbTipoValor2, cbbAtiva, cbbLigacaoGrupo})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { condicaoEditada(); });
    // editingFinished comes on Enter or on loss of focus, so the SQL is not rebuilt at each
    // keystroke.
    for (QLineEdit* c : {edtValor1, edtValor2})
        connect(c, &QLineEdit::editingFinished, this, [this] { condicaoEditada(); });
    return grupo;
}

QWidget* TfrmSQLBuilder_Query::montaResultado() {
    auto* grupo = new QGroupBox(QStringLiteral("  Campos Selecionados  "));
    auto* l = new QVBoxLayout(grupo);
    tblCampos = new QTableWidget(0, 4);
    tblCampos->setHorizontalHeaderLabels({QStringLiteral("Nome do Campo"), QStringLiteral("Agregado"),
                                          QStringLiteral("Título"), QStringLiteral("Tipo de ordenação")});
    tblCampos->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblCampos->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblCampos->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells are for display; aggregate, title and order are changed through the widgets under
    // the table.
    tblCampos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnAdicionaCampo = new QPushButton(QStringLiteral("Adiciona campo"));
    btnApagaCampo = new QPushButton(QStringLiteral("Apaga o campo atual"));
    btnSobeCampo = new QPushButton(QStringLiteral("Move para cima"));
    btnDesceCampo = new QPushButton(QStringLiteral("Move para baixo"));
    cbbAgregado = new QComboBox;
    for (int i = 0; i < QtdAgregados; ++i)
        cbbAgregado->addItem(TextoAgregado(TAgregado(i)));
    edtTitulo = new QLineEdit;
    edtTitulo->setPlaceholderText(QStringLiteral("Título"));
    cbbOrdem = new QComboBox;
    for (int i = 0; i < 3; ++i)
        cbbOrdem->addItem(TextoOrdem(TOrdem(i)));
    auto* botoes = new QHBoxLayout;
    for (QPushButton* b : {btnAdicionaCampo, btnApagaCampo, btnSobeCampo, btnDesceCampo})
        botoes->addWidget(b);
    botoes->addWidget(cbbAgregado);
    botoes->addWidget(edtTitulo);
    botoes->addWidget(cbbOrdem);
    l->addWidget(tblCampos, 1);
    l->addLayout(botoes);

    connect(btnAdicionaCampo, &QPushButton::clicked, this, &TfrmSQLBuilder_Query::AdicionaCampo);
    connect(btnApagaCampo, &QPushButton::clicked, this, [this] {
        const int r = tblCampos->currentRow();
        auto& campos = logica_.Consulta().Campos;
        // currentRow is -1 when nothing is selected, and erasing there would be undefined.
        if (r < 0 || r >= int(campos.size()))
            return;
        campos.erase(campos.begin() + r);
        mostraCampos();
        mudou();
    });
    // Swaps the current field with its neighbour; passo is -1 or 1. With three fields, row 0 and
    // -1 gives -1, row 2 and 1 gives 3, and both return without a change. The row is selected
    // again at its new place, so repeated clicks carry the same field along. The buttons capture
    // this lambda by copy because it is local.
    auto move = [this](int passo) {
        const int r = tblCampos->currentRow();
        auto& campos = logica_.Consulta().Campos;
        if (r < 0 || r + passo < 0 || r + passo >= int(campos.size()))
            return;
        std::swap(campos[size_t(r)], campos[size_t(r + passo)]);
        mostraCampos();
        tblCampos->selectRow(r + passo);
        mudou();
    };
    connect(btnSobeCampo, &QPushButton::clicked, this, [move] { move(-1); });
    connect(btnDesceCampo, &QPushButton::clicked, this, [move] { move(1); });
    connect(tblCampos, &QTableWidget::currentCellChanged, this, [this](int r) {
        const auto& campos = logica_.Consulta().Campos;
        if (r < 0 || r >= int(campos.size()))
            return;
        // Setting the first combo would otherwise fire campoEditado, which would save the previous
        // row's title and order into the row just chosen.
        preenchendo_ = true;
        cbbAgregado->setCurrentIndex(int(campos[size_t(r)].Agregado));
        edtTitulo->setText(campos[size_t(r)].Titulo);
        cbbOrdem->setCurrentIndex(int(campos[size_t(r)].Ordem));
        preenchendo_ = false;
    });
    for (QComboBox* c : {cbbAgregado, cbbOrdem})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { campoEditado(); });
    connect(edtTitulo, &QLineEdit::editingFinished, this, [this] { campoEditado(); });
    return grupo;
}

QWidget* TfrmSQLBuilder_Query::montaBaixo() {
    pgcBaixo = new QTabWidget;
    auto* sql = new QWidget;
    auto* ls = new QHBoxLayout(sql);
    memSQL = new QPlainTextEdit;
    memSQL->setReadOnly(true);
    mmo1 = new QPlainTextEdit;
    mmo1->setReadOnly(true);
    ls->addWidget(memSQL, 2);
    ls->addWidget(mmo1, 1);
    // Tab positions are used elsewhere: sbBuildQueryClick goes to index 0 and
    // sbActivateFilterClick to the last tab. Keep SQL first and the data tab last.
    pgcBaixo->addTab(sql, QStringLiteral("SQL"));

    auto* juncoes = new QWidget;
    auto* lj = new QVBoxLayout(juncoes);
    lstJuncoes = new QListWidget;
    cbbJuncaoDe = new QComboBox;
    cbbJuncaoPara = new QComboBox;
    auto* adiciona = new QPushButton(QStringLiteral("Adiciona junção"));
    auto* remove = new QPushButton(QStringLiteral("Remove junção"));
    auto* restaura = new QPushButton(QStringLiteral("Junções do modelo"));
    auto* b = new QHBoxLayout;
    b->addWidget(cbbJuncaoDe, 1);
    b->addWidget(new QLabel(QStringLiteral("=")));
    b->addWidget(cbbJuncaoPara, 1);
    b->addWidget(adiciona);
    b->addWidget(remove);
    b->addWidget(restaura);
    lj->addWidget(lstJuncoes, 1);
    lj->addLayout(b);
    pgcBaixo->addTab(juncoes, QStringLiteral("Junções"));

    // "&Active": as linhas da consulta.
    auto* dados = new QWidget;
    auto* ld = new QVBoxLayout(dados);
    lbDados = new QLabel;
    lbDados->setWordWrap(true);
    grdDados = new QTableView;
    grdDados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ld->addWidget(lbDados);
    ld->addWidget(grdDados, 1);
    pgcBaixo->addTab(dados, QStringLiteral("Dados"));

    // As junções da consulta começam como as do modelo; editar faz delas as da consulta.
    auto juncoesDaConsulta = [this]() -> std::vector<TJuncao>& {
        // An empty list stands for the model's joins. The first edit copies them, so with three
        // joins in the model, removing one leaves the query with two of its own and the model
        // unchanged. The reference returned is to the query's own list, so callers edit it in
        // place.
        auto& j = logica_.Consulta().Juncoes;
        if (j.empty())
            j = logica_.Modelo().Juncoes;
        return j;
    };
    connect(adiciona, &QPushButton::clicked, this, [this, juncoesDaConsulta] {
        const QString de = cbbJuncaoDe->currentText(), para = cbbJuncaoPara->currentText();
        // Splits "table.field" at the first dot. "PEDIDOS.CLIENTE" gives 7, hence "PEDIDOS" from
        // left(7) and "CLIENTE" from mid(8). A result of -1 (no dot, as with an empty combo) or 0
        // (no table) is refused, and so is joining a field to itself.
        const qsizetype p1 = de.indexOf(u'.'), p2 = para.indexOf(u'.');
        if (p1 <= 0 || p2 <= 0 || de == para)
            return;
        const TJuncao j{de.left(p1), de.mid(p1 + 1), para.left(p2), para.mid(p2 + 1)};
        auto& lista = juncoesDaConsulta();
        // A join equal to one already listed is not added twice; the display is refreshed either
        // way.
        if (std::find(lista.begin(), lista.end(), j) == lista.end())
            lista.push_back(j);
        mostraJuncoes();
        mudou();
    });
    connect(remove, &QPushButton::clicked, this, [this, juncoesDaConsulta] {
        // Rows of lstJuncoes stand in the order of the join list, so the row number serves
        // directly as its index.
        const int r = lstJuncoes->currentRow();
        auto& lista = juncoesDaConsulta();
        if (r < 0 || r >= int(lista.size()))
            return;
        lista.erase(lista.begin() + r);
        mostraJuncoes();
        mudou();
    });
    connect(restaura, &QPushButton::clicked, this, [this] {
        // Emptying the query's own list is what brings the model's joins back.
        logica_.Consulta().Juncoes.clear();
        mostraJuncoes();
        mudou();
    });
    return pgcBaixo;
}

void TfrmSQLBuilder_Query::CarregaRelatorio(const QString& QueryTexto) {
    // An exception from the loading becomes a result that is shown to the user. The widgets are
    // refilled in both cases, so they agree with whatever logica_ holds afterwards.
    MostraResultado(ResultadoDaAcao([&] { logica_.CarregaRelatorio(QueryTexto); }));
    mostraTudo();
}

// ---------------------------------------------------------------------------------------------
// Condições

std::pair<QString, QString> TfrmSQLBuilder_Query::campoEscolhido() const {
    // Gives table and field of the current row, or two empty strings when nothing or a table row
    // is current. Callers test the table name alone.
    const QTreeWidgetItem* item = trvCampos->currentItem();
    if (!item || !item->parent())
        return {};
    return {item->data(0, Qt::UserRole).toString(), item->text(0)};
}

// mostraCondicao stores the RowID in the first column; it is the link from a tree row to its
// condition. Empty when no row is current.
QString TfrmSQLBuilder_Query::rowIdAtual() const {
    const QTreeWidgetItem* item = trvCondicoes->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Finds where a new row belongs. A selected group receives it; a selected condition passes it to
// the group around it; a condition at the top level, or no selection, gives "0", the root.
QString TfrmSQLBuilder_Query::grupoAtual() const {
    const QString id = rowIdAtual();
    const TCondicao* c = id.isEmpty() ? nullptr : logica_.Consulta().Acha(id);
    if (c && c->Grupo)
        return c->RowID;
    const QTreeWidgetItem* item = trvCondicoes->currentItem();
    if (item && item->parent())
        return item->parent()->data(0, Qt::UserRole).toString();
    return QStringLiteral("0");
}

void TfrmSQLBuilder_Query::NovaCondicao() {
    const auto [tabela, campo] = campoEscolhido();
    if (tabela.isEmpty()) {
        Mensagem(QStringLiteral("Escolha um campo na lista de campos disponíveis."), QStringLiteral("Erro"),
                 MB_ICONERROR);
        return;
    }
    // The target group is read before mostraCondicoes rebuilds the tree, because clearing the tree
    // loses the current row.
    const QString id = logica_.Consulta().NovaCondicao(grupoAtual(), tabela, campo);
    mudou();
    mostraCondicoes();
    // The rebuilt tree has new items, so the added row is looked up by RowID. The wildcard with
    // the recursive flag covers nested rows too, and making the row current loads it into the
    // editor.
    const auto achados = trvCondicoes->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem* i : achados)
        if (i->data(0, Qt::UserRole).toString() == id)
            trvCondicoes->setCurrentItem(i);
}

// The new group goes inside the current one and becomes the current row. As grupoAtual returns a
// selected group itself, the next NovaCondicao lands inside this group.
void TfrmSQLBuilder_Query::NovoPar() {
    const QString id = logica_.Consulta().NovoGrupo(grupoAtual());
    mostraCondicoes();
    for (QTreeWidgetItem* i :
         trvCondicoes->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
        if (i->data(0, Qt::UserRole).toString() == id)
            trvCondicoes->setCurrentItem(i);
}

void TfrmSQLBuilder_Query::ApagaLinha() {
    // With no row selected an empty id is passed; when Remove reports that nothing was taken out,
    // SQL and tree stay as they are.
    if (logica_.Consulta().Remove(rowIdAtual())) {
        mudou();
        mostraCondicoes();
    }
}

void TfrmSQLBuilder_Query::mostraCondicoes() {
    // Clearing the tree and setting the two combos fire signals. With the flag set, the root
    // connective and the main table are not written back while they are being displayed.
    preenchendo_ = true;
    trvCondicoes->clear();
    for (const TCondicao& c : logica_.Consulta().Raiz.Itens)
        mostraCondicao(nullptr, c);
    trvCondicoes->expandAll();
    cbbLigacaoRaiz->setCurrentIndex(int(logica_.Consulta().Raiz.Ligacao));
    // findText gives -1 for an empty name or a table the model does not list, and max turns that
    // into entry 0, "(a primeira usada)". The name stored in the query is left alone.
    const int principal = cbbTabelaPrincipal->findText(logica_.Consulta().TabelaPrincipal);
    cbbTabelaPrincipal->setCurrentIndex(std::max(0, principal));
    preenchendo_ = false;
    mostraEditorCondicao();
}

// Adds one row and then calls itself for the children, so the tree takes the nesting of the
// condition groups. Pai is null for the rows of the root, which go straight into the tree.
void TfrmSQLBuilder_Query::mostraCondicao(QTreeWidgetItem* Pai, const TCondicao& C) {
    QStringList textos;
    if (C.Grupo) {
        textos << TextoLigacao(C.Ligacao) + QStringLiteral(" dos seguintes se aplica");
    } else {
        textos << NomeCampo(C.Tabela, C.Campo) << TextoOperador(C.Operador);
        // Columns the operator does not use stay blank: with one value the fourth column is empty,
        // with none both are, even if the condition still holds texts.
        const int n = ValoresDoOperador(C.Operador);
        textos << (n >= 1 ? TextoValor(C.Valor1) : QString()) << (n >= 2 ? TextoValor(C.Valor2) : QString());
    }
    auto* item = Pai ? new QTreeWidgetItem(Pai, textos) : new QTreeWidgetItem(trvCondicoes, textos);
    item->setData(0, Qt::UserRole, C.RowID);
    if (!C.Ativa)
        for (int i = 0; i < 4; ++i)
            item->setForeground(i, Qt::gray);
    for (const TCondicao& c : C.Itens)
        mostraCondicao(item, c);
}

// Fits the editor to the current row. A condition opens operator, values and active state; a group
// opens just its connective. RowID "0" is the root, whose connective is edited above the tree, so
// it opens neither.
void TfrmSQLBuilder_Query::mostraEditorCondicao() {
    const TCondicao* c = logica_.Consulta().Acha(rowIdAtual());
    const bool condicao = c && !c->Grupo && c->RowID != QLatin1String("0");
    const bool grupo = c && c->Grupo && c->RowID != QLatin1String("0");
    pnlCondicao->setEnabled(condicao || grupo);
    for (QWidget* w : std::initializer_list<QWidget*>{cbbOperador, cbbTipoValor1, edtValor1, cbbTipoValor2,
                                                      edtValor2, cbbAtiva})
        w->setEnabled(condicao);
    cbbLigacaoGrupo->setEnabled(grupo);
    if (!c)
        return;
    // Each widget set here would otherwise fire condicaoEditada, which reads the whole editor and
    // would save half of the previous row into this one.
    preenchendo_ = true;
    cbbOperador->setCurrentIndex(int(c->Operador));
    cbbTipoValor1->setCurrentIndex(c->Valor1.Parametro ? 1 : 0);
    cbbTipoValor2->setCurrentIndex(c->Valor2.Parametro ? 1 : 0);
    edtValor1->setText(c->Valor1.Texto);
    edtValor2->setText(c->Valor2.Texto);
    cbbAtiva->setCurrentIndex(c->Ativa ? 0 : 1);
    cbbLigacaoGrupo->setCurrentIndex(int(c->Ligacao));
    if (condicao) {
        // A value box opens when the operator uses it and it is not a parameter. For an operator
        // with one value, fixed, the first pair is open and the second closed; if that value is a
        // parameter, its type combo stays open and its text box closes.
        const int n = ValoresDoOperador(c->Operador);
        cbbTipoValor1->setEnabled(n >= 1);
        edtValor1->setEnabled(n >= 1 && !c->Valor1.Parametro);
        cbbTipoValor2->setEnabled(n >= 2);
        edtValor2->setEnabled(n >= 2 && !c->Valor2.Parametro);
    }
    preenchendo_ = false;
}

void TfrmSQLBuilder_Query::condicaoEditada() {
    if (preenchendo_)
        return;
    TCondicao* c = logica_.Consulta().Acha(rowIdAtual());
    // Nothing selected, an unknown id or the root: there is no condition to write to.
    if (!c || c->RowID == QLatin1String("0"))
        return;
    if (c->Grupo) {
        c->Ligacao = TLigacaoGrupo(cbbLigacaoGrupo->currentIndex());
    } else {
        c->Operador = TOperador(cbbOperador->currentIndex());
        // Both values are stored even when the operator uses fewer. Going from two values to one
        // and back therefore finds the second text still there.
        c->Valor1 = {cbbTipoValor1->currentIndex() == 1, edtValor1->text()};
        c->Valor2 = {cbbTipoValor2->currentIndex() == 1, edtValor2->text()};
        c->Ativa = cbbAtiva->currentIndex() == 0;
    }
    // A linha mostrada segue a condição, sem refazer a árvore (a escolha fica onde está).
    if (QTreeWidgetItem* item = trvCondicoes->currentItem()) {
        if (c->Grupo) {
            item->setText(0, TextoLigacao(c->Ligacao) + QStringLiteral(" dos seguintes se aplica"));
        } else {
            // Repeats the column rules of mostraCondicao for this one row; a change to one has to
            // be made in the other. A row switched back to active also gets its normal text colour
            // again.
            const int n = ValoresDoOperador(c->Operador);
            item->setText(1, TextoOperador(c->Operador));
            item->setText(2, n >= 1 ? TextoValor(c->Valor1) : QString());
            item->setText(3, n >= 2 ? TextoValor(c->Valor2) : QString());
            for (int i = 0; i < 4; ++i)
                item->setForeground(i, c->Ativa ? palette().text() : QBrush(Qt::gray));
        }
    }
    // The new operator or value type may open or close boxes, so the editor is adjusted before the
    // SQL is rebuilt.
    mostraEditorCondicao();
    mudou();
}

// ---------------------------------------------------------------------------------------------
// Campos do resultado

void TfrmSQLBuilder_Query::AdicionaCampo() {
    const auto [tabela, campo] = campoEscolhido();
    if (tabela.isEmpty())
        return;
    // Aggregate, title and order start with their defaults. There is no test for duplicates, so
    // the same field may be listed twice, for example with two aggregates.
    logica_.Consulta().Campos.push_back({tabela, campo});
    mostraCampos();
    // The new row exists only after mostraCampos, and it is the last one. Selecting it loads it
    // into the widgets below.
    tblCampos->selectRow(tblCampos->rowCount() - 1);
    mudou();
}

void TfrmSQLBuilder_Query::mostraCampos() {
    preenchendo_ = true;
    const auto& campos = logica_.Consulta().Campos;
    // The row count follows the list, so surplus rows vanish after a removal. Table rows and list
    // positions match, which the slots use as an index.
    tblCampos->setRowCount(int(campos.size()));
    for (int r = 0; r < int(campos.size()); ++r) {
        const TCampoResultado& c = campos[size_t(r)];
        const QStringList t{NomeCampo(c.Tabela, c.Campo), TextoAgregado(c.Agregado), c.Titulo,
                            TextoOrdem(c.Ordem)};
        // setItem takes ownership of the new item and deletes the one it replaces.
        for (int i = 0; i < 4; ++i)
            tblCampos->setItem(r, i, new QTableWidgetItem(t[i]));
    }
    preenchendo_ = false;
}

void TfrmSQLBuilder_Query::campoEditado() {
    if (preenchendo_)
        return;
    const int r = tblCampos->currentRow();
    auto& campos = logica_.Consulta().Campos;
    if (r < 0 || r >= int(campos.size()))
        return;
    // Aggregate, title and order are saved together from the widgets. The title loses its outer
    // spaces, so " Total " is stored as "Total".
    campos[size_t(r)].Agregado = TAgregado(cbbAgregado->currentIndex());
    campos[size_t(r)].Titulo = edtTitulo->text().trimmed();
    campos[size_t(r)].Ordem = TOrdem(cbbOrdem->currentIndex());
    mostraCampos();
    // Keeps the edited field current after its cells were replaced, so that further edits go to
    // the same row.
    tblCampos->selectRow(r);
    mudou();
}

void TfrmSQLBuilder_Query::mostraJuncoes() {
    lstJuncoes->clear();
    // Follows the same rule as the editing slots: an empty list in the query means that the
    // model's joins apply, and those are shown.
    const auto& j =
        logica_.Consulta().Juncoes.empty() ? logica_.Modelo().Juncoes : logica_.Consulta().Juncoes;
    for (const TJuncao& x : j)
        lstJuncoes->addItem(NomeCampo(x.Tabela1, x.Campo1) + QStringLiteral(" = ") +
                            NomeCampo(x.Tabela2, x.Campo2));
}

// Called after edits to the query. The parameters are brought up to date before the query is
// tested.
void TfrmSQLBuilder_Query::mudou() {
    // Os parâmetros seguem as condições; o SQL aparece quando sai, senão o motivo.
    logica_.AtualizaParametros();
    mmo1->setPlainText(logica_.Parametros());
    try {
        memSQL->setPlainText(logica_.TestaConsulta());
    } catch (const std::exception& e) {
        // A query still being put together often fails the test, so the reason goes into the SQL
        // box instead of a message that would interrupt the user. The texts are built with
        // toStdString, which gives UTF-8, and are read back the same way.
        memSQL->setPlainText(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Botões

void TfrmSQLBuilder_Query::sbBuildQueryClick() {
    // Unlike mudou, an explicit test reports its error through MostraResultado. TestaConsulta
    // throws before the lines after it run, so the SQL box and the current tab change on success
    // alone.
    MostraResultado(ResultadoDaAcao([&] {
        memSQL->setPlainText(logica_.TestaConsulta());
        pgcBaixo->setCurrentIndex(0);
    }));
}

void TfrmSQLBuilder_Query::sbClearQueryClick() {
    // The boxes are emptied directly; calling mudou would test the empty query and put its outcome
    // in the SQL box.
    logica_.LimpaConsulta();
    memSQL->clear();
    mmo1->clear();
    mostraCondicoes();
    mostraCampos();
    mostraJuncoes();
}

void TfrmSQLBuilder_Query::btnSalvaClick() {
    // Cancelling the data dialog also leaves the action without an error, so the result cannot
    // tell it from a save. This flag is set after Salva has returned, and the form closes only
    // then.
    bool salvou = false;
    MostraResultado(ResultadoDaAcao([&] {
        logica_.TestaConsulta(); // um erro aparece antes do diálogo
        logica_.AtualizaParametros();
        TDadosConsultaLogica dados(logica_.Parametros(), logica_.Modelo());
        QString nome = logica_.sNomeAmigavel, descricao = logica_.sDescricao;
        if (!PedeDados || !PedeDados(dados, nome, descricao))
            return;
        // Saves the parameters as edited in the dialog, not those held before it. The two boxes
        // are then filled from the fields of logica_ after the save.
        logica_.Salva(nome, descricao, dados.Parametros());
        memSQL->setPlainText(logica_.sSQL_Texto);
        mmo1->setPlainText(logica_.sParametros);
        salvou = true;
    }));
    if (salvou)
        accept();
}

void TfrmSQLBuilder_Query::sbOpenFilterClick() {
    const QString arquivo =
        PedeArquivo ? PedeArquivo(false, QStringLiteral("Query files (*.qry)")) : QString();
    if (arquivo.isEmpty())
        return;
    QFile f(arquivo);
    // Opening and parsing run inside the same action, so a failure in either ends in one message
    // and an early return, with the form not refreshed. After a success mostraTudo fills the
    // widgets and mudou builds the SQL.
    if (!MostraResultado(ResultadoDaAcao([&] {
            if (!f.open(QIODevice::ReadOnly))
                throw TErroConsulta(QStringLiteral("Não foi possível ler %1: %2")
                                        .arg(arquivo, f.errorString())
                                        .toStdString());
            logica_.AbreQry(f.readAll());
        })))
        return;
    mostraTudo();
    mudou();
}

void TfrmSQLBuilder_Query::sbSaveFilterClick() {
    QString arquivo = PedeArquivo ? PedeArquivo(true, QStringLiteral("Query files (*.qry)")) : QString();
    if (arquivo.isEmpty())
        return;
    // "vendas" becomes "vendas.qry", while "vendas.txt" keeps the extension the user typed.
    if (QFileInfo(arquivo).suffix().isEmpty())
        arquivo += QStringLiteral(".qry");
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an existing query file as it was. The conditions stop at the first failure, and
    // errorString tells which.
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(logica_.ArquivoQry()) < 0 || !f.commit())
        MostraResultado(TResultado::Falha(
            QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString())));
}

void TfrmSQLBuilder_Query::miParseSQLClick() {
    const QString arquivo =
        PedeArquivo ? PedeArquivo(false, QStringLiteral("SQL script files (*.sql *.txt)")) : QString();
    if (arquivo.isEmpty())
        return;
    QFile f(arquivo);
    QStringList avisos;
    if (!MostraResultado(ResultadoDaAcao([&] {
            if (!f.open(QIODevice::ReadOnly))
                throw TErroConsulta(QStringLiteral("Não foi possível ler %1: %2")
                                        .arg(arquivo, f.errorString())
                                        .toStdString());
            // The reading may succeed with warnings. They are kept until the form shows the
            // imported query and do not stop the import.
            avisos = logica_.LeSQL(LeTextoArquivo(f.readAll()));
        })))
        return;
    mostraTudo();
    mudou();
    if (!avisos.isEmpty())
        Mensagem(avisos.join(u'\n'), QStringLiteral("Aviso"), MB_ICONWARNING);
}

// Follows the check mark of "Active". Switching off clears rows and status. Switching on tests the
// query first and then starts it; the outcome comes later through the Rodou signal connected in
// DefineExecucao.
void TfrmSQLBuilder_Query::sbActivateFilterClick(bool Ativo) {
    if (!ativa_)
        return;
    if (!Ativo) {
        ativa_->Limpa();
        lbDados->clear();
        return;
    }
    QString sql;
    const TResultado r = ResultadoDaAcao([&] { sql = logica_.TestaConsulta(); });
    if (!r.Ok()) {
        // The tick is taken back without re-entering this method through toggled.
        const QSignalBlocker b(miActive);
        miActive->setChecked(false);
        MostraResultado(r);
        return;
    }
    memSQL->setPlainText(sql);
    pgcBaixo->setCurrentIndex(pgcBaixo->count() - 1);
    // Set before Roda, so that a status arriving while Roda is still running is not overwritten by
    // this text.
    lbDados->setText(QStringLiteral("Rodando a consulta..."));
    ativa_->Roda(sql, logica_.QtdParametros());
}

void TfrmSQLBuilder_Query::sbEditStructureClick() {
    // With a complete model, tables left out of the current one can be offered again; without it
    // the choice is limited to the current model's tables. The editor works on its own data until
    // it is accepted.
    TfrmEditorModelo editor(completo_ ? *completo_ : logica_.Modelo(), logica_.Modelo(), arquivoModelo_,
                            this);
    if (!MostraEditorModelo || !MostraEditorModelo(editor))
        return;
    // A consulta fica quando ainda cabe no modelo novo; senão começa vazia.
    logica_.DefineModelo(editor.Logica().Modelo());
    // Lists are rebuilt from the new model first, since mostraTudo looks up the main table in
    // them.
    preencheModelo();
    mostraTudo();
    memSQL->clear();
    // The old SQL was cleared above. It is built again when conditions or fields remain; for an
    // empty query the box stays blank.
    if (!logica_.Consulta().Raiz.Itens.empty() || !logica_.Consulta().Campos.empty())
        mudou();
}

// ---------------------------------------------------------------------------------------------
// TfrmEditorModelo

TfrmEditorModelo::TfrmEditorModelo(TModeloDados Completo, const TModeloDados& Atual, QString Arquivo,
                                   QWidget* parent)
    : QDialog(parent), logica_(std::move(Completo), Atual), arquivo_(std::move(Arquivo)) {
    setWindowTitle(QStringLiteral("Modelo de Dados"));
    auto* l = new QHBoxLayout;
    auto* esquerda = new QVBoxLayout;
    esquerda->addWidget(new QLabel(QStringLiteral("Tabelas oferecidas")));
    lstTabelas = new QListWidget;
    // The boxes are ticked before itemChanged is connected, so this filling does not count as the
    // user changing the offer.
    for (const QString& t : logica_.Tabelas()) {
        auto* item = new QListWidgetItem(t, lstTabelas);
        item->setCheckState(logica_.Oferecida(t) ? Qt::Checked : Qt::Unchecked);
    }
    esquerda->addWidget(lstTabelas, 1);
    l->addLayout(esquerda, 1);

    auto* direita = new QVBoxLayout;
    direita->addWidget(new QLabel(QStringLiteral("Junções")));
    lstJuncoes = new QListWidget;
    direita->addWidget(lstJuncoes, 1);
    cbbDe = new QComboBox;
    cbbPara = new QComboBox;
    auto* linha = new QHBoxLayout;
    linha->addWidget(cbbDe, 1);
    linha->addWidget(new QLabel(QStringLiteral("=")));
    linha->addWidget(cbbPara, 1);
    direita->addLayout(linha);
    btnAdicionaJuncao = new QPushButton(QStringLiteral("Adiciona junção"));
    btnRemoveJuncao = new QPushButton(QStringLiteral("Remove junção"));
    btnJuncoesInferidas = new QPushButton(QStringLiteral("Junções inferidas"));
    auto* b = new QHBoxLayout;
    b->addWidget(btnAdicionaJuncao);
    b->addWidget(btnRemoveJuncao);
    b->addWidget(btnJuncoesInferidas);
    b->addStretch();
    direita->addLayout(b);
    l->addLayout(direita, 2);

    btnSalvar = new QPushButton(QStringLiteral("Salvar"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"));
    auto* baixo = new QHBoxLayout;
    baixo->addWidget(new QLabel(QDir::toNativeSeparators(arquivo_)), 1);
    baixo->addWidget(btnSalvar);
    baixo->addWidget(btnCancelar);
    auto* tudo = new QVBoxLayout(this);
    tudo->addLayout(l, 1);
    tudo->addLayout(baixo);

    // Offering or withdrawing a table is passed on at once, and the field combos and the join list
    // are read again because both can depend on it.
    connect(lstTabelas, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        logica_.Oferece(item->text(), item->checkState() == Qt::Checked);
        mostraCampos();
        mostraJuncoes();
    });
    connect(btnAdicionaJuncao, &QPushButton::clicked, this, &TfrmEditorModelo::btnAdicionaJuncaoClick);
    connect(btnRemoveJuncao, &QPushButton::clicked, this, [this] {
        logica_.RemoveJuncao(lstJuncoes->currentRow());
        mostraJuncoes();
    });
    connect(btnJuncoesInferidas, &QPushButton::clicked, this, [this] {
        // The joins come from the logic object, so the list is read back from it and not changed
        // here.
        logica_.JuncoesInferidas();
        mostraJuncoes();
    });
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmEditorModelo::btnSalvarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    mostraCampos();
    mostraJuncoes();
    resize(820, 520);
}

void TfrmEditorModelo::mostraCampos() {
    // Both choices are noted before clear loses them. A field still present is selected again; one
    // that is gone gives -1 from findText and falls back to the first entry.
    const QString de = cbbDe->currentText(), para = cbbPara->currentText();
    const QStringList campos = logica_.Campos();
    for (QComboBox* c : {cbbDe, cbbPara}) {
        c->clear();
        c->addItems(campos);
    }
    cbbDe->setCurrentIndex(std::max(0, cbbDe->findText(de)));
    cbbPara->setCurrentIndex(std::max(0, cbbPara->findText(para)));
}

void TfrmEditorModelo::mostraJuncoes() {
    lstJuncoes->clear();
    for (const TJuncao& j : logica_.Juncoes())
        lstJuncoes->addItem(TEditorModeloLogica::TextoJuncao(j));
}

void TfrmEditorModelo::btnAdicionaJuncaoClick() {
    // The logic object decides whether the pair is accepted; a refusal is shown and the list stays
    // as it was.
    if (!MostraResultado(logica_.AdicionaJuncao(cbbDe->currentText(), cbbPara->currentText())))
        return;
    mostraJuncoes();
}

void TfrmEditorModelo::btnSalvarClick() {
    // A failed save is shown and leaves the dialog open, so the changes are not lost. Acceptance
    // is what makes sbEditStructureClick take over the edited model.
    if (!MostraResultado(logica_.Salva(arquivo_)))
        return;
    accept();
}
