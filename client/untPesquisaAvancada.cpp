/*
 * Builds a search from a list of conditions and returns one value of the row the user picks. The
 * conditions live in logica_; the condition grid is only a picture of them, redrawn by
 * MostraCondicoes after each change, while AjustaCondicoes refits its columns and resets the
 * connective. SetaPesquisa must run before the dialog is shown, as it fills the field lists, and
 * the chosen field then decides the operators and the value editor. Searches send the checked
 * fields to logica_ and come back through Pesquisou to mostraResultado. Ok closes the dialog, and
 * Retorno() reads the current result row.
 */
#include "client/untPesquisaAvancada.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the texts that MostraCondicoes gives each item and the 5 columns set on the
// grid. AjustaCondicoes also relies on ColCampo to ColValor being consecutive, 1 to 3.
enum ColunaCondicao { ColConectivo, ColCampo, ColTipo, ColValor, ColIDCampo };

} // namespace

TfrmPesquisaAvancada::TfrmPesquisaAvancada(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmPesquisaAvancada"));
    setWindowTitle(QStringLiteral("Pesquisa Avançada"));
    // The order sets the layout: the criteria enter LayoutControl_Base first and so stand above
    // the result grid.
    montaCriterios();
    montaResultado();
    // A pesquisa roda num trabalho: o diálogo mostra que espera e segue atendendo (digitar, Esc).
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TPesquisaAvancada::Pesquisou, this,
            [this](const TResultado& r) { mostraResultado(r); });
    resize(860, 620);
    setMinimumSize(720, 520);
}

void TfrmPesquisaAvancada::montaCriterios() {
    auto* topo = new QHBoxLayout;
    auto* grpCriterios = new QGroupBox(QStringLiteral("Critérios da Busca"), pnlBaseFundo);
    auto* g = new QGridLayout(grpCriterios);
    cbbCampo = new QComboBox(grpCriterios);
    cbbCampo->setObjectName(QStringLiteral("cbbCampo"));
    cbbTipo = new QComboBox(grpCriterios);
    cbbTipo->setObjectName(QStringLiteral("cbbTipo"));
    cbbValor = new QComboBox(grpCriterios);
    cbbValor->setObjectName(QStringLiteral("cbbValor"));
    cbbValor->setEditable(true);
    cbbValor->setInsertPolicy(QComboBox::NoInsert);
    cbbValor->installEventFilter(this);
    // Both the combo and its inner line edit are watched, so Enter is caught whichever of them
    // receives the key.
    cbbValor->lineEdit()->installEventFilter(this);
    edtData = new widgets::DateEdit(QDate::currentDate(), grpCriterios);
    edtData->setObjectName(QStringLiteral("edtData"));
    edtData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtData->setCalendarPopup(true);
    edtData->installEventFilter(this);
    // The stack holds the two value editors, and cbbCampoChange picks the page by field type. The
    // current page also tells TextoValor() and the focus code which editor is in use.
    pilhaValor = new QStackedWidget(grpCriterios);
    pilhaValor->addWidget(cbbValor);
    pilhaValor->addWidget(edtData);
    // Fixes the stack at the height of one combo, so it cannot take spare vertical space from the
    // rows around it.
    pilhaValor->setFixedHeight(cbbValor->sizeHint().height());
    cbbEOu = new QComboBox(grpCriterios);
    cbbEOu->setObjectName(QStringLiteral("cbbEOu"));
    cbbEOu->setMinimumWidth(60);
    g->addWidget(new QLabel(QStringLiteral("Campo"), grpCriterios), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Contém"), grpCriterios), 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Valor para pesquisa"), grpCriterios), 0, 3);
    g->addWidget(cbbEOu, 1, 0);
    g->addWidget(cbbCampo, 1, 1);
    g->addWidget(cbbTipo, 1, 2);
    g->addWidget(pilhaValor, 1, 3);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 1);
    g->setColumnStretch(3, 2);
    auto* botoes = new QHBoxLayout;
    // Creates a button, names it and puts it in the row. Auto-default is off because plain Enter
    // in the value editor means "add the condition" and must not also click a button.
    const auto botao = [grpCriterios, botoes](const QString& Texto, const char* Nome) {
        auto* b = new QPushButton(Texto, grpCriterios);
        b->setObjectName(QString::fromLatin1(Nome));
        b->setAutoDefault(false);
        botoes->addWidget(b);
        return b;
    };
    btnAdd = botao(QStringLiteral("Adicionar [Enter]"), "btnAdd");
    btnDel = botao(QStringLiteral("Remover"), "btnDel");
    btnPesquisar = botao(QStringLiteral("Pesquisar [Shift + Enter]"), "btnPesquisar");
    btnLimpar = botao(QStringLiteral("Limpar [Shift + BkSp]"), "btnLimpar");
    botoes->addStretch(1);
    g->addLayout(botoes, 2, 0, 1, 4);
    GridCondicoes = new QTreeWidget(grpCriterios);
    GridCondicoes->setObjectName(QStringLiteral("GridCondicoes"));
    GridCondicoes->setColumnCount(5);
    GridCondicoes->setHeaderHidden(true);
    GridCondicoes->setRootIsDecorated(false);
    // The ID column exists in each item but is not shown; the user sees only connective, field,
    // operator and value.
    GridCondicoes->setColumnHidden(ColIDCampo, true);
    GridCondicoes->header()->setStretchLastSection(false);
    GridCondicoes->setColumnWidth(ColConectivo, 40);
    GridCondicoes->setMinimumHeight(90);
    GridCondicoes->setFrameShape(QFrame::StyledPanel);
    QPalette p = GridCondicoes->palette();
    // Gives the list the window's background colour, so it reads as part of the form rather than
    // as an input.
    p.setColor(QPalette::Base, palette().color(QPalette::Window));
    GridCondicoes->setPalette(p);
    g->addWidget(GridCondicoes, 3, 0, 1, 4);
    topo->addWidget(grpCriterios, 3);

    auto* grpCampos = new QGroupBox(QStringLiteral("Mostrar Campos"), pnlBaseFundo);
    auto* gc = new QVBoxLayout(grpCampos);
    lstCamposDisponiveis = new QListWidget(grpCampos);
    lstCamposDisponiveis->setObjectName(QStringLiteral("lstCamposDisponiveis"));
    gc->addWidget(lstCamposDisponiveis);
    topo->addWidget(grpCampos, 1);
    LayoutControl_Base->addLayout(topo);

    connect(cbbCampo, &QComboBox::currentIndexChanged, this, [this] { cbbCampoChange(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(btnLimpar, &QPushButton::clicked, this, [this] { btnLimparClick(); });
    // The button passes true, which sends the focus to the grid when rows arrive. The shortcuts
    // and btnAddClick leave the argument out and get its declared default.
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { btnPesquisarClick(true); });
    // Binds a key to an action for the whole dialog. Return and keypad Enter are different keys in
    // Qt, hence the pairs below.
    const auto atalho = [this](const QKeySequence& k, auto Acao) {
        auto* s = new QShortcut(k, this);
        connect(s, &QShortcut::activated, this, Acao);
    };
    atalho(QKeySequence(Qt::SHIFT | Qt::Key_Return), [this] { btnPesquisarClick(); });
    atalho(QKeySequence(Qt::SHIFT | Qt::Key_Enter), [this] { btnPesquisarClick(); });
    atalho(QKeySequence(Qt::SHIFT | Qt::Key_Backspace), [this] { btnLimparClick(); });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { btnOkClick(); });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { btnOkClick(); });
}

void TfrmPesquisaAvancada::montaResultado() {
    GridResultado = new QTableView(pnlBaseFundo);
    GridResultado->setObjectName(QStringLiteral("GridResultado"));
    GridResultado->setModel(logica_.Modelo());
    GridResultado->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridResultado->setSelectionMode(QAbstractItemView::SingleSelection);
    GridResultado->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridResultado->verticalHeader()->hide();
    GridResultado->verticalHeader()->setDefaultSectionSize(22);
    GridResultado->setAlternatingRowColors(true);
    // Spare width goes to the last column, beyond the sizes mostraResultado sets.
    GridResultado->horizontalHeader()->setStretchLastSection(true);
    LayoutControl_Base->addWidget(GridResultado, 1);
    connect(GridResultado, &QTableView::doubleClicked, this, [this] { btnOkClick(); });

    lbNroRegistros = new QLabel(QStringLiteral("[ Nenhum registro encontrado ]"), pnlBaseBottom);
    lbNroRegistros->setObjectName(QStringLiteral("lbNroRegistros"));
    LayoutBotoes->insertWidget(0, lbNroRegistros);
    btnOk = AdicionaBotao(QStringLiteral("&Ok [Ctrl + Enter]"), "btnOk", false);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar [Esc]"), "btnCancelar", false);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPesquisaAvancada::SetaPesquisa(const QString& Tabela, const QString& IniciaNoCampo,
                                        const QString& Retorno) {
    // The logic must be configured first: the loop below reads Campos() and the selection reads
    // CampoInicial(), both from it.
    logica_.SetaPesquisa(Tabela, IniciaNoCampo, Retorno);
    // Clearing, filling and selecting would each emit currentIndexChanged and rebuild the value
    // editor for a passing field. With the signals blocked, the single cbbCampoChange() call below
    // does it once, for the final field.
    const QSignalBlocker bloqueio(cbbCampo);
    cbbCampo->clear();
    lstCamposDisponiveis->clear();
    for (auto it = logica_.Campos().cbegin(); it != logica_.Campos().cend(); ++it) {
        cbbCampo->addItem(it->Titulo, it.key());
        auto* item = new QListWidgetItem(it->Titulo, lstCamposDisponiveis);
        // The field's key is stored beside its title, here and in the combo, so that later code
        // works with IDs and never has to search by title.
        item->setData(Qt::UserRole, it.key());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // findData() returns -1 when the initial field is not in the list; qMax turns that into 0 and
    // selects the first field.
    cbbCampo->setCurrentIndex(qMax(0, cbbCampo->findData(logica_.CampoInicial())));
    cbbCampoChange();
    AjustaCondicoes();
}

// Adapts the operators and the value editor to the selected field. It starts by emptying
// everything, so a field that is not found leaves no operators or values from the previous one.
void TfrmPesquisaAvancada::cbbCampoChange() {
    cbbTipo->clear();
    cbbValor->clear();
    // Without this, the digits-only rule of an integer field would stay in force for a text field
    // chosen after it.
    cbbValor->setValidator(nullptr);
    const int id = cbbCampo->currentData().toInt();
    if (!logica_.Campos().contains(id))
        return;
    const TFieldType tipo = logica_.Campos().value(id).Tipo;
    // Exceptions from choosing the operators or the editor are shown as a message here, so they do
    // not travel through Qt's signal delivery.
    try {
        cbbTipo->addItems(TPesquisaAvancada::Operadores(tipo));
        const TEntradaValor entrada = TPesquisaAvancada::Entrada(tipo);
        // Both branches of the conditional need one common type; casting the date editor to
        // QWidget* lets the combo convert to it as well.
        pilhaValor->setCurrentWidget(entrada == TEntradaValor::Data ? static_cast<QWidget*>(edtData)
                                                                    : cbbValor);
        // A logical field offers a closed list of two values, so typing is turned off. Every other
        // type can be edited.
        cbbValor->setEditable(entrada != TEntradaValor::Logico);
        if (entrada == TEntradaValor::Logico)
            cbbValor->addItems({QStringLiteral("Verdadeiro"), QStringLiteral("Falso")});
        if (entrada == TEntradaValor::Inteiro)
            cbbValor->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d+")), cbbValor));
        // Leaving the editable state destroys the inner line edit and returning to it creates a
        // new one without the filter. After logical and then text, Enter would no longer reach
        // eventFilter in the new line edit, so the filter is installed again.
        if (cbbValor->isEditable()) {
            cbbValor->setInsertPolicy(QComboBox::NoInsert);
            cbbValor->lineEdit()->installEventFilter(this);
        }
    } catch (const std::exception& e) {
        Mensagem(QString::fromUtf8(e.what()), QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    }
    cbbTipo->setCurrentIndex(0);
}

// Reads the value from the visible editor. A date becomes text in the format the editor displays:
// 5 March 2024 gives "05/03/2024".
QString TfrmPesquisaAvancada::TextoValor() const {
    if (pilhaValor->currentWidget() == edtData)
        return edtData->date().toString(QStringLiteral("dd/MM/yyyy"));
    return cbbValor->currentText();
}

// Adds the condition on screen, redraws the list and searches at once. The logic decides whether
// to accept it; until it does, nothing on screen changes.
void TfrmPesquisaAvancada::btnAddClick() {
    const QString valor = TextoValor();
    if (valor.isEmpty())
        return;
    bool ok = false;
    // cbbEOu is disabled while the list is empty, so the first condition goes in with an empty
    // connective and later ones carry "E" or "Ou".
    const QString erro =
        logica_.AdicionaCondicao(cbbEOu->isEnabled() ? cbbEOu->currentText() : QString(),
                                 cbbCampo->currentData().toInt(), cbbTipo->currentText(), valor, &ok);
    // A refusal without a text is silent; only a non-empty erro is shown. Either way the typed
    // value stays for correction.
    if (!ok) {
        if (!erro.isEmpty())
            Mensagem(erro, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    MostraCondicoes();
    // The new condition is the last item: with three conditions the index is 3 - 1 = 2.
    GridCondicoes->setCurrentItem(GridCondicoes->topLevelItem(GridCondicoes->topLevelItemCount() - 1));
    // Checks the condition's field in the display list. This must come before the search below,
    // which sends the checked fields.
    MarcaCampo(logica_.Condicoes().last().IDCampo);
    // Typed text is cleared for the next condition, while a logical field, whose combo is not
    // editable, keeps its choice.
    if (cbbValor->isEditable())
        cbbValor->setEditText(QString());
    (pilhaValor->currentWidget() == edtData ? static_cast<QWidget*>(edtData) : cbbValor)->setFocus();
    AjustaCondicoes();
    btnPesquisarClick();
}

void TfrmPesquisaAvancada::btnDelClick() {
    QTreeWidgetItem* item = GridCondicoes->currentItem();
    if (!item)
        return;
    // The grid position works as an index into Condicoes() because MostraCondicoes creates the
    // items in that same order.
    logica_.RemoveCondicao(GridCondicoes->indexOfTopLevelItem(item));
    // Only the condition list is redrawn. The search is not repeated, and the field that
    // btnAddClick checked stays checked.
    MostraCondicoes();
    AjustaCondicoes();
}

// Empties the result and the conditions and brings the screen in line with both. The checked
// fields are not touched, so the next search still shows them.
void TfrmPesquisaAvancada::btnLimparClick() {
    logica_.LimpaResultado();
    logica_.LimpaCondicoes();
    MostraCondicoes();
    AjustaCondicoes();
    lbNroRegistros->setText(TextoNroRegistros(0));
    cbbValor->setFocus();
}

// Redraws the whole list from logica_ instead of editing single items, so grid and logic cannot
// drift apart. The redraw also discards the current item, which is why btnAddClick selects one
// again afterwards.
void TfrmPesquisaAvancada::MostraCondicoes() {
    GridCondicoes->clear();
    QFont sublinhada = GridCondicoes->font();
    sublinhada.setUnderline(true);
    QFont negrito = GridCondicoes->font();
    negrito.setBold(true);
    for (const TCondicaoPesquisa& c : logica_.Condicoes()) {
        auto* item = new QTreeWidgetItem(
            GridCondicoes, {c.Conectivo, c.Campo, c.Operador, c.Valor, QString::number(c.IDCampo)});
        item->setForeground(ColCampo, QColor(0, 0, 128));
        item->setFont(ColCampo, sublinhada);
        item->setForeground(ColValor, Qt::red);
        item->setFont(ColValor, negrito);
    }
}

// Call this after MostraCondicoes, because the widths are measured on the items present at that
// moment.
void TfrmPesquisaAvancada::AjustaCondicoes() {
    // Each column gets 10 pixels beyond its contents, so one measured at 60 becomes 70. The
    // connective keeps its fixed 40 and the ID stays hidden.
    for (int c = ColCampo; c <= ColValor; ++c)
        GridCondicoes->resizeColumnToContents(c),
            GridCondicoes->setColumnWidth(c, GridCondicoes->columnWidth(c) + 10);
    const bool tem = !logica_.Condicoes().isEmpty();
    // A connective makes sense only when there is an earlier condition to join. The combo is
    // refilled each time, so the choice goes back to "E" after every addition or removal.
    cbbEOu->setEnabled(tem);
    cbbEOu->clear();
    if (tem) {
        cbbEOu->addItems({QStringLiteral("E"), QStringLiteral("Ou")});
        cbbEOu->setCurrentIndex(0);
    }
}

// Only checks, never unchecks, so marking the same field twice is harmless and the user's own
// marks survive.
void TfrmPesquisaAvancada::MarcaCampo(int IDCampo) {
    for (int i = 0; i < lstCamposDisponiveis->count(); ++i) {
        QListWidgetItem* item = lstCamposDisponiveis->item(i);
        if (item->data(Qt::UserRole).toInt() == IDCampo)
            item->setCheckState(Qt::Checked);
    }
}

// Collects the IDs in list order, not in the order they were checked. With nothing checked the
// list is empty and is passed on as it is.
QList<int> TfrmPesquisaAvancada::CamposMarcados() const {
    QList<int> ids;
    for (int i = 0; i < lstCamposDisponiveis->count(); ++i) {
        const QListWidgetItem* item = lstCamposDisponiveis->item(i);
        if (item->checkState() == Qt::Checked)
            ids << item->data(Qt::UserRole).toInt();
    }
    return ids;
}

void TfrmPesquisaAvancada::btnPesquisarClick(bool PeloBotao) {
    // A consulta roda num trabalho; a lista chega em mostraResultado.
    focaResultado_ = PeloBotao;
    // The answer comes after this call returns, so the focus wish is kept in focaResultado_; a
    // later search overwrites it.
    logica_.PesquisaAsync(CamposMarcados());
}

// Receives the outcome of a search. A failure leaves list, count and selection alone and gives
// MostraResultado a callback that searches again with the same focus wish but with the fields
// checked at that moment.
void TfrmPesquisaAvancada::mostraResultado(const TResultado& Resultado) {
    if (!Resultado.Ok()) {
        // A lista fica como estava; o motivo é mostrado.
        MostraResultado(Resultado, [this] { btnPesquisarClick(focaResultado_); });
        return;
    }
    lbNroRegistros->setText(logica_.TextoQuantidade());
    QHeaderView* h = GridResultado->horizontalHeader();
    // A model without columns has no section 0 to configure. With four columns, the first is fixed
    // at 75 and the other three start at 180, which makes 615; any width left over goes to the
    // last one.
    if (logica_.Modelo()->columnCount() > 0) {
        h->setSectionResizeMode(0, QHeaderView::Fixed);
        h->resizeSection(0, 75);
    }
    // These columns start equal but can be dragged by the user; each new result sets them back to
    // 180.
    for (int c = 1; c < logica_.Modelo()->columnCount(); ++c)
        h->setSectionResizeMode(c, QHeaderView::Interactive), h->resizeSection(c, 180);
    if (logica_.Quantidade() > 0) {
        // The first row becomes current at once, so Ctrl+Enter can return it without a click.
        GridResultado->setCurrentIndex(logica_.Modelo()->index(0, 0));
        // With the flag false, the focus stays where it was, which lets the user go on typing
        // conditions while results arrive.
        if (focaResultado_)
            GridResultado->setFocus();
    }
}

// Passes the current row to the logic, or -1 when there is none, which Ok permits.
QString TfrmPesquisaAvancada::Retorno() const {
    const QModelIndex i = GridResultado->currentIndex();
    return logica_.Retorno(i.isValid() ? i.row() : -1);
}

void TfrmPesquisaAvancada::btnOkClick() {
    accept();
}

void TfrmPesquisaAvancada::done(int Resultado) {
    // Ok, Cancel and Esc all arrive here, so a pending search is dropped before the dialog closes,
    // whichever way it ends.
    logica_.Trabalhos().Descarta();
    TfrmBaseModal::done(Resultado);
}

// Puts the focus on the editor that matches the initial field: the date editor for a date,
// otherwise the combo.
void TfrmPesquisaAvancada::FormShow() {
    (pilhaValor->currentWidget() == edtData ? static_cast<QWidget*>(edtData) : cbbValor)->setFocus();
}

// Turns plain Enter in any of the value editors into "add the condition". The modifier test leaves
// Shift+Enter and Ctrl+Enter to their shortcuts, and returning true keeps the key from the editor
// and the dialog.
bool TfrmPesquisaAvancada::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress &&
        (Objeto == cbbValor || Objeto == edtData || Objeto == cbbValor->lineEdit())) {
        auto* tecla = static_cast<QKeyEvent*>(Evento);
        if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
            tecla->modifiers() == Qt::NoModifier) {
            btnAddClick();
            return true;
        }
    }
    return TfrmBaseModal::eventFilter(Objeto, Evento);
}

QString AbrePesquisaAvancada(TSessaoCliente& Sessao, const QString& Tabela, const QString& IniciaNoCampo,
                             const QString& CampoRetorno, QWidget* Dono) {
    // The dialog lives only in this function, so the value must be taken before returning. A
    // cancelled dialog gives an empty string.
    TfrmPesquisaAvancada dialogo(Sessao, Dono);
    dialogo.SetaPesquisa(Tabela, IniciaNoCampo, CampoRetorno);
    if (dialogo.exec() != QDialog::Accepted)
        return QString();
    return dialogo.Retorno();
}
