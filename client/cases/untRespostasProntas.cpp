/*
 * Shows the ready-made answers in a grid beside the text of the current one, with a search line
 * above and buttons to create, edit, delete or choose. lista_ is the grid's model and also runs
 * the requests; its signals, connected in the constructor, bring the results back to the widgets.
 * A search goes out through Pesquisa and returns through mostraPesquisa, and focoMudou then brings
 * the preview and the buttons into line with the current row. SetaComRetorno switches between
 * maintenance and choosing; the two free functions at the end call it before exec. When choosing,
 * OkClick only starts the request, and the window closes once Escolheu brings an answer.
 */
#include "client/cases/untRespostasProntas.h"

#include "client/cases/untRespostasProntas_Edicao.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

TfrmRespostasProntas::TfrmRespostasProntas(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBaseModal(Dono), sessao_(Sessao) {
    setObjectName(QStringLiteral("frmRespostasProntas"));
    setWindowTitle(QStringLiteral("Respostas Prontas"));
    // Must exist before montaLista, which hands it to the grid as model, and before the
    // connections below.
    lista_ = new TListaRespostas(Sessao, this);
    montaPesquisa();
    montaLista();
    // A lista, as caixas do filtro e a escolha chegam por trabalhos: a janela não espera o servidor.
    LigaOcupado(this, lista_->Trabalhos());
    connect(lista_, &TListaRespostas::Pesquisou, this, [this](const TResultado& r) { mostraPesquisa(r); });
    // The combo box is redrawn whether or not the load worked; after that a failure is shown
    // together with an action that asks for the boxes again.
    connect(lista_, &TListaRespostas::CaixasCarregadas, this, [this](const TResultado& r) {
        mostraCaixas();
        MostraResultado(r, [this] { lista_->CarregaCaixasAsync(); });
    });
    connect(lista_, &TListaRespostas::Escolheu, this, [this](const TResultado& r) {
        // Cleared before focoMudou, which reads it: in the other order Ok would stay disabled
        // after a failed choice and the user could not try again.
        escolhendo_ = false;
        focoMudou();
        if (!MostraResultado(r))
            return;
        // The window closes only when there really is an answer to hand over, so a caller that
        // sees Accepted finds escolhida_ filled.
        escolhida_ = lista_->Escolhida();
        if (escolhida_)
            accept();
    });
    connect(lista_, &TListaRespostas::Apagou, this, [this](const TResultado& r) {
        if (!MostraResultado(r))
            return;
        mostraQuantidade();
        focoMudou();
    });
    resize(900, 600);
    // Maintenance is the starting mode. The call comes last because it touches btnOk, btnFechar
    // and a grid column, which montaLista has to create first.
    SetaComRetorno(false);
}

void TfrmRespostasProntas::montaPesquisa() {
    auto* linha = new QHBoxLayout;
    auto* rotCaixas = new QLabel(QStringLiteral("Caixas"), this);
    cbbCaixas = new QComboBox(this);
    cbbCaixas->setObjectName(QStringLiteral("cbbCaixas"));
    cbbCaixas->setMinimumWidth(180);
    rotCaixas->setBuddy(cbbCaixas);
    auto* rotPesquisa = new QLabel(QStringLiteral("Pesquisar Por"), this);
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    // Enter and the down arrow in this field are handled in eventFilter.
    edtPesquisa->installEventFilter(this);
    rotPesquisa->setBuddy(edtPesquisa);
    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar [ENTER]"), this);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnPesquisar->setAutoDefault(false);
    auto* rotTipo = new QLabel(QStringLiteral("Tipo da Pesquisa"), this);
    cbbTipoPesquisa = new QComboBox(this);
    cbbTipoPesquisa->setObjectName(QStringLiteral("cbbTipoPesquisa"));
    cbbTipoPesquisa->addItems({QStringLiteral("Incremental"), QStringLiteral("Qualquer Parte")});
    cbbTipoPesquisa->setCurrentIndex(1);
    rotTipo->setBuddy(cbbTipoPesquisa);
    linha->addWidget(rotCaixas);
    linha->addWidget(cbbCaixas);
    linha->addSpacing(8);
    linha->addWidget(rotPesquisa);
    linha->addWidget(edtPesquisa, 1);
    linha->addWidget(btnPesquisar);
    linha->addSpacing(8);
    linha->addWidget(rotTipo);
    linha->addWidget(cbbTipoPesquisa);
    LayoutControl_Base->addLayout(linha);
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { Pesquisa(edtPesquisa->text()); });
    // The activated signal fires when the user picks an entry, not when code changes the index, so
    // the refill in mostraCaixas starts no search. The search type has no such connection:
    // changing it takes effect at the next search.
    connect(cbbCaixas, &QComboBox::activated, this, [this] { Pesquisa(edtPesquisa->text()); });
}

void TfrmRespostasProntas::montaLista() {
    auto* divisao = new QSplitter(Qt::Horizontal, this);
    lciGrid = new QGroupBox(QStringLiteral("0 registro(s) encontrado(s)"), divisao);
    lciGrid->setObjectName(QStringLiteral("lciGrid"));
    auto* lg = new QVBoxLayout(lciGrid);
    Grid = new QTreeView(lciGrid);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(lista_);
    Grid->setRootIsDecorated(true);
    Grid->setUniformRowHeights(true);
    // Turning sorting off also hides the sort arrow and makes the header unclickable, so this has
    // to come before the header lines below that switch both on again. Sorting is driven by the
    // sortIndicatorChanged connection instead, which lets GridSorted run right after the sort.
    Grid->setSortingEnabled(false);
    // Columns can be hidden only once the header knows them, that is, after setModel.
    Grid->setColumnHidden(TListaRespostas::colID, true);
    Grid->setColumnHidden(TListaRespostas::colResposta, true);
    Grid->setColumnHidden(TListaRespostas::colGrupo, true);
    // Um clique no cabeçalho ordena de novo e foca a primeira linha (GridSorted).
    Grid->header()->setSectionsClickable(true);
    Grid->header()->setSortIndicatorShown(true);
    // Section -1 means no column carries the arrow at first. It is set before the connection
    // below, so it does not trigger a sort.
    Grid->header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(Grid->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int Coluna, Qt::SortOrder Ordem) {
                lista_->sort(Coluna, Ordem);
                GridSorted();
            });
    Grid->header()->setStretchLastSection(false);
    Grid->header()->setSectionResizeMode(TListaRespostas::colDescricao, QHeaderView::Stretch);
    Grid->installEventFilter(this);
    lg->addWidget(Grid);
    auto* dica = new QLabel(
        QStringLiteral("Use [Seta para Cima] e [Seta para Baixo] para navegar entre as respostas"), lciGrid);
    dica->setWordWrap(true);
    lg->addWidget(dica);
    mmoResposta = new QPlainTextEdit(divisao);
    mmoResposta->setObjectName(QStringLiteral("mmoResposta"));
    mmoResposta->setReadOnly(true);
    divisao->setStretchFactor(0, 1);
    divisao->setStretchFactor(1, 1);
    LayoutControl_Base->addWidget(divisao, 1);
    // setModel creates the selection model, so this connection is valid only after it; a later
    // setModel on the grid would leave it tied to the old one.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { focoMudou(); });
    // A model reset clears the current row without emitting currentChanged, so the preview would
    // go on showing the old text. The grid connected to the model earlier, in setModel, and has
    // therefore dropped its current row by the time focoMudou reads it.
    connect(lista_, &QAbstractItemModel::modelReset, this, [this] { focoMudou(); });
    // Outside choosing mode btnOk is hidden and a double click does nothing. The test belongs here
    // because OkClick does not look at the mode.
    connect(Grid, &QTreeView::doubleClicked, this, [this] {
        if (btnOk->isVisible() && btnOk->isEnabled())
            OkClick();
    });

    btnNova = new QPushButton(QStringLiteral("Nova"), this);
    btnNova->setObjectName(QStringLiteral("btnNova"));
    btnEdita = new QPushButton(QStringLiteral("Edita"), this);
    btnEdita->setObjectName(QStringLiteral("btnEdita"));
    btnApaga = new QPushButton(QStringLiteral("Apaga"), this);
    btnApaga->setObjectName(QStringLiteral("btnApaga"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnOk = new QPushButton(QStringLiteral("&Ok [Ctrl + Enter]"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // In a dialog, Enter presses an auto-default button. Without this, Enter in the grid could set
    // off one of these actions.
    for (QPushButton* b : {btnNova, btnEdita, btnApaga, btnFechar, btnOk})
        b->setAutoDefault(false);
    btnEdita->setEnabled(false);
    btnApaga->setEnabled(false);
    btnOk->setEnabled(false);
    LayoutBotoes->insertWidget(0, btnNova);
    LayoutBotoes->insertWidget(1, btnEdita);
    LayoutBotoes->insertWidget(2, btnApaga);
    LayoutBotoes->addWidget(btnOk);
    LayoutBotoes->addWidget(btnFechar);
    connect(btnNova, &QPushButton::clicked, this, &TfrmRespostasProntas::NovaClick);
    connect(btnEdita, &QPushButton::clicked, this, &TfrmRespostasProntas::EditaClick);
    connect(btnApaga, &QPushButton::clicked, this, &TfrmRespostasProntas::ApagaClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmRespostasProntas::OkClick);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // Qt tells the main Enter key (Key_Return) from the one on the numeric keypad (Key_Enter), so
    // both need a shortcut. The shortcuts exist in both modes, hence the ComRetorno test before
    // OkClick.
    for (auto tecla : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* atalho = new QShortcut(tecla, this);
        connect(atalho, &QShortcut::activated, this, [this] {
            if (ComRetorno() && btnOk->isEnabled())
                OkClick();
        });
    }
}

// Switches the model, the buttons and the grid together. When choosing, Ok appears, the close
// button reads "Cancelar" and the knowledge base column is hidden; maintenance reverses all three.
void TfrmRespostasProntas::SetaComRetorno(bool ComRetorno) {
    lista_->SetaComRetorno(ComRetorno);
    btnOk->setVisible(ComRetorno);
    btnFechar->setText(ComRetorno ? QStringLiteral("Cancelar") : QStringLiteral("&Fechar"));
    Grid->setColumnHidden(TListaRespostas::colBaseConhecimento, ComRetorno);
}

// Refills the filter and keeps the user's choice by ID, not by position. If box 7 was selected and
// now sits in row 3, row 3 becomes current; if 7 is gone, row 0 does. With nothing selected the ID
// sought is 0.
void TfrmRespostasProntas::mostraCaixas() {
    const qint64 atual = cbbCaixas->currentIndex() >= 0 ? cbbCaixas->currentData().toLongLong() : 0;
    const QSignalBlocker bloqueio(cbbCaixas);
    cbbCaixas->clear();
    for (const auto& c : lista_->Caixas())
        cbbCaixas->addItem(c.Nome, c.ID);
    const int i = cbbCaixas->findData(atual);
    cbbCaixas->setCurrentIndex(i >= 0 ? i : 0);
}

void TfrmRespostasProntas::FormShow() {
    TfrmBaseModal::FormShow();
    // Emptied first so that mostraCaixas finds no previous choice and each showing starts at the
    // first row. The later refill, when CaixasCarregadas arrives, does keep what the user has
    // picked meanwhile.
    cbbCaixas->clear();
    mostraCaixas();
    lista_->CarregaCaixasAsync();
    btnNova->setVisible(lista_->PodeIncluir());
    btnEdita->setVisible(lista_->PodeAlterar());
    btnApaga->setVisible(lista_->PodeApagar());
    // A lista aparece já preenchida (todas as respostas da caixa escolhida), sem esperar um Enter.
    Pesquisa(edtPesquisa->text());
    edtPesquisa->setFocus();
}

void TfrmRespostasProntas::mostraQuantidade() {
    lciGrid->setTitle(lista_->TextoQuantidade());
}

// Index 0 of the type box is "Incremental", so the second argument is true for it and false for
// "Qualquer Parte". An empty box filter gives an invalid value, which converts to ID 0.
void TfrmRespostasProntas::Pesquisa(const QString& Valor) {
    lista_->PesquisaAsync(Valor, cbbTipoPesquisa->currentIndex() == 0, cbbCaixas->currentData().toLongLong());
}

void TfrmRespostasProntas::mostraPesquisa(const TResultado& Resultado) {
    // The retry reads the search field again when it runs, so it uses what is typed by then, not
    // the text that failed.
    if (!Resultado.Ok()) {
        // A lista fica como estava; o motivo é mostrado.
        MostraResultado(Resultado, [this] { Pesquisa(edtPesquisa->text()); });
        return;
    }
    mostraQuantidade();
    Grid->expandAll();
    const QModelIndex primeira = lista_->PrimeiraResposta();
    if (primeira.isValid())
        Grid->setCurrentIndex(primeira);
    // Called even though setCurrentIndex may already have led here: if the result is empty, or the
    // same index stays current, no currentChanged comes and the buttons would keep their old
    // state.
    focoMudou();
}

// Runs after a header click. Unlike mostraPesquisa, which goes to PrimeiraResposta, it takes the
// first top-level row, scrolls to it and moves the keyboard to the grid.
void TfrmRespostasProntas::GridSorted() {
    Grid->expandAll();
    const QModelIndex primeira = lista_->index(0, 0);
    if (primeira.isValid()) {
        Grid->setCurrentIndex(primeira);
        Grid->scrollTo(primeira);
    }
    Grid->setFocus();
    focoMudou();
}

// The one place that works out the preview and the three buttons from the current row. A row whose
// text is empty or only spaces counts as having no answer, and Ok, Edita and Apaga go off. Ok also
// stays off while a choice is pending. Call it after anything that changes the rows or the current
// index.
void TfrmRespostasProntas::focoMudou() {
    mmoResposta->setPlainText(lista_->TextoDaLinha(Grid->currentIndex()));
    const bool tem = !mmoResposta->toPlainText().trimmed().isEmpty();
    btnOk->setEnabled(tem && !escolhendo_);
    btnEdita->setEnabled(tem);
    btnApaga->setEnabled(tem);
}

// Keyboard path between the search field and the grid. Returning true swallows the key; other
// events go on to the base class. Ctrl+Enter is deliberately not taken as a search, because it is
// the shortcut for Ok.
bool TfrmRespostasProntas::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(Evento)->key();
        if (Objeto == edtPesquisa && (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) &&
            !(static_cast<QKeyEvent*>(Evento)->modifiers() & Qt::ControlModifier)) {
            Pesquisa(edtPesquisa->text());
            return true;
        }
        if (Objeto == edtPesquisa && tecla == Qt::Key_Down) {
            Grid->setFocus();
            // Going down keeps a row that is already current and picks the first answer only when
            // there is none.
            if (!Grid->currentIndex().isValid() && lista_->PrimeiraResposta().isValid())
                Grid->setCurrentIndex(lista_->PrimeiraResposta());
            return true;
        }
        // No index above means the top visible row, or no current row at all; in both cases the up
        // arrow returns to the search field.
        if (Objeto == Grid && tecla == Qt::Key_Up && !Grid->indexAbove(Grid->currentIndex()).isValid()) {
            edtPesquisa->setFocus();
            return true;
        }
    }
    return TfrmBaseModal::eventFilter(Objeto, Evento);
}

void TfrmRespostasProntas::OkClick() {
    // O uso é contado num trabalho; a janela fecha quando ele volta (Escolheu).
    if (escolhendo_)
        return;
    // Drops an earlier choice, so a failed request cannot leave an old answer behind. If
    // EscolheAsync returns false nothing was started and Ok remains usable; otherwise escolhendo_
    // blocks a second request until Escolheu clears it.
    escolhida_.reset();
    if (lista_->EscolheAsync(Grid->currentIndex())) {
        escolhendo_ = true;
        btnOk->setEnabled(false);
    }
}

// ID 0 opens a blank editor, a positive ID an existing answer. The editor lives on the stack, and
// its opening and saving finish inside exec, whose event loop delivers their signals.
void TfrmRespostasProntas::abreEditor(qint64 ID) {
    PoeCursor(true);
    TfrmRespostasProntas_Edicao editor(sessao_, this);
    if (ID > 0)
        editor.AbreCadastro(ID);
    PoeCursor(false);
    if (editor.exec() != QDialog::Accepted)
        return;
    // The ID is read after acceptance, while the editor is still alive. The callback may receive
    // an invalid index; the current row is then left alone, but the count and the buttons are
    // still refreshed.
    lista_->RecarregaRespostaAsync(editor.IDResposta(), [this](const QModelIndex& i) {
        mostraQuantidade();
        Grid->expandAll();
        if (i.isValid())
            Grid->setCurrentIndex(i);
        focoMudou();
    });
}

// Permission is tested again because FormShow merely hides the button and this method is public.
void TfrmRespostasProntas::NovaClick() {
    if (lista_->PodeIncluir())
        abreEditor(0);
}

void TfrmRespostasProntas::EditaClick() {
    const qint64 id = lista_->IDDaLinha(Grid->currentIndex());
    // An ID of 0 must stop here, since abreEditor would take it as a request for a new answer.
    if (id > 0 && lista_->PodeAlterar())
        abreEditor(id);
}

void TfrmRespostasProntas::ApagaClick() {
    // A exclusão vai num trabalho; a linha sai quando ele volta (Apagou).
    lista_->ApagaAsync(Grid->currentIndex());
}

// Runs the window in choosing mode. The result is returned by value, so it is copied out of the
// window before the window is destroyed; cancelling gives nullopt.
std::optional<TRespostaEscolhida> PegaRespostaPronta(TSessaoCliente& Sessao, QWidget* Dono) {
    TfrmRespostasProntas tela(Sessao, Dono);
    tela.SetaComRetorno(true);
    if (tela.exec() != QDialog::Accepted)
        return std::nullopt;
    return tela.Escolhida();
}

void AbreRespostasProntas(TSessaoCliente& Sessao, QWidget* Dono) {
    TfrmRespostasProntas tela(Sessao, Dono);
    tela.SetaComRetorno(false);
    tela.exec();
}
