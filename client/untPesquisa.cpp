/*
 * Lets the user search a table, pick a row and get back one field of it. AbrePesquisa configures
 * the dialog through SetaPesquisa before running it; each search then goes to logica_
 * asynchronously and returns through the Pesquisou signal to mostraResultado. The grid shows
 * logica_'s own model, so a new result needs no copying, only new column widths, a new count and a
 * new current row. That current row is the selection: Ok requires it, and Retorno() reads the
 * value from it after the dialog closes.
 */
#include "client/untPesquisa.h"

#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

TfrmPesquisa::TfrmPesquisa(TSessaoCliente& Sessao, QWidget* Dono) : TfrmBaseModal(Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmPesquisa"));
    setWindowTitle(QStringLiteral("Pesquisa"));
    montaPesquisa();
    montaBotoes();
    LigaOcupado(this, logica_.Trabalhos());
    connect(&logica_, &TPesquisa::Pesquisou, this, [this](const TResultado& r) { mostraResultado(r); });
    resize(640, 460);
    setMinimumSize(520, 360);
}

void TfrmPesquisa::montaPesquisa() {
    grpPesquisar = new QGroupBox(QStringLiteral("Pesquisar"), pnlBaseFundo);
    auto* g = new QVBoxLayout(grpPesquisar);
    auto* linha = new QHBoxLayout;
    edtValor = new QLineEdit(grpPesquisar);
    edtValor->setObjectName(QStringLiteral("edtValor"));
    // The field and the grid share this filter, which moves the focus between them with the arrow
    // keys.
    edtValor->installEventFilter(this);
    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), grpPesquisar);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    // Enter in edtValor already searches through returnPressed. In a dialog an auto-default button
    // would also be clicked by that Enter and start the search twice.
    btnPesquisar->setAutoDefault(false);
    linha->addWidget(edtValor, 1);
    linha->addWidget(btnPesquisar);
    g->addLayout(linha);
    auto* radios = new QHBoxLayout;
    rbIncremental = new QRadioButton(QStringLiteral("&1 - Pesquisa Incremental"), grpPesquisar);
    rbIncremental->setObjectName(QStringLiteral("rbIncremental"));
    rbIncremental->setChecked(true);
    rbQualquerParte = new QRadioButton(QStringLiteral("&2 - Qualquer parte do texto"), grpPesquisar);
    rbQualquerParte->setObjectName(QStringLiteral("rbQualquerParte"));
    radios->addWidget(rbIncremental);
    radios->addWidget(rbQualquerParte);
    radios->addStretch(1);
    g->addLayout(radios);
    LayoutControl_Base->addWidget(grpPesquisar);

    Grid = new QTableView(pnlBaseFundo);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(logica_.Modelo());
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(22);
    Grid->setAlternatingRowColors(true);
    Grid->installEventFilter(this);
    LayoutControl_Base->addWidget(Grid, 1);

    connect(btnPesquisar, &QPushButton::clicked, this, [this] { btnPesquisarClick(); });
    connect(edtValor, &QLineEdit::returnPressed, this, [this] { btnPesquisarClick(); });
    // Changing the mode does not search again; it only returns the focus to the text, ready for
    // Enter. The mode is read when the next search starts.
    connect(rbIncremental, &QRadioButton::clicked, edtValor, [this] { edtValor->setFocus(); });
    connect(rbQualquerParte, &QRadioButton::clicked, edtValor, [this] { edtValor->setFocus(); });
    connect(Grid, &QTableView::doubleClicked, this, [this] { btnOkClick(); });
}

void TfrmPesquisa::montaBotoes() {
    lbNroRegistros = new QLabel(QStringLiteral("[ Nenhum registro encontrado ]"), pnlBaseBottom);
    lbNroRegistros->setObjectName(QStringLiteral("lbNroRegistros"));
    LayoutBotoes->insertWidget(0, lbNroRegistros);
    btnOk = AdicionaBotao(QStringLiteral("&Ok [Ctrl + Enter]"), "btnOk", false);
    btnCancelar = AdicionaBotao(QStringLiteral("Cancelar [Esc]"), "btnCancelar", false);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Qt gives the main Enter key and the keypad one different codes, Key_Return and Key_Enter, so
    // each needs its own shortcut.
    for (const QKeySequence& k :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* atalho = new QShortcut(k, this);
        connect(atalho, &QShortcut::activated, this, [this] { btnOkClick(); });
    }
}

void TfrmPesquisa::SetaPesquisa(const QString& Tabela, const QString& PesquisarCampo,
                                const QString& CampoRetorno, const QString& MostrarCamposNaPesquisa,
                                const QString& WhereExtra) {
    logica_.SetaPesquisa(Tabela, PesquisarCampo, CampoRetorno, MostrarCamposNaPesquisa, WhereExtra);
    // The columns are known as soon as the search is configured, so the grid gets its layout
    // before the first result; with no rows yet, the titles decide the widths.
    AjustaColunas();
}

void TfrmPesquisa::AjustaColunas() {
    QHeaderView* h = Grid->horizontalHeader();
    const QList<TCampoPesquisa>& colunas = logica_.Modelo()->Colunas();
    for (int i = 0; i < colunas.size(); ++i) {
        // Só a coluna do campo pesquisado cresce; as outras (e o ID) ficam do tamanho do título e
        // dos valores na tela (refeito a cada pesquisa), e a pessoa ainda pode alargá-las.
        if (i == 0 && !colunas.at(i).EhID()) {
            // Only index 0 can stretch, and only when it is not the ID. If the ID comes first, no
            // column stretches and all of them take the width of their contents.
            h->setSectionResizeMode(i, QHeaderView::Stretch);
        } else {
            h->setSectionResizeMode(i, QHeaderView::Interactive);
            Grid->resizeColumnToContents(i);
        }
    }
}

void TfrmPesquisa::btnPesquisarClick() {
    // A consulta roda num trabalho; a lista chega em mostraResultado.
    logica_.PesquisaAsync(edtValor->text(), rbQualquerParte->isChecked());
}

// Receives the outcome of the asynchronous search. On failure it passes MostraResultado a callback
// that repeats the search; that callback reads the field and the mode again, so it uses what is on
// screen at that moment, not what was first sent.
void TfrmPesquisa::mostraResultado(const TResultado& Resultado) {
    if (!Resultado.Ok()) {
        // A lista fica como estava; o motivo é mostrado.
        MostraResultado(Resultado, [this] { btnPesquisarClick(); });
        return;
    }
    AjustaColunas();
    lbNroRegistros->setText(logica_.TextoQuantidade());
    // Making the first row current lets Ctrl+Enter accept it right away, without a trip to the
    // grid. The keyboard focus does not move, so the user can keep typing.
    if (logica_.Quantidade() > 0)
        Grid->setCurrentIndex(logica_.Modelo()->index(0, 0));
}

// Gives the row of the current index, or -1 when there is none. btnOkClick, Retorno and the Up key
// test all depend on that -1.
int TfrmPesquisa::LinhaFocada() const {
    const QModelIndex i = Grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

QString TfrmPesquisa::Retorno() const {
    return logica_.Retorno(LinhaFocada());
}

void TfrmPesquisa::btnOkClick() {
    // Without a current row Ok does nothing and the dialog stays open, so an accepted dialog had a
    // row when it was accepted.
    if (LinhaFocada() < 0)
        return;
    accept();
}

void TfrmPesquisa::done(int Resultado) {
    // accept() and reject() both end in done(), so this one place covers every button and shortcut
    // that closes the dialog.
    logica_.Trabalhos().Descarta();
    TfrmBaseModal::done(Resultado);
}

void TfrmPesquisa::FormShow() {
    edtValor->setFocus();
}

bool TfrmPesquisa::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(Evento);
        // Down in the field enters the grid and picks row 0 only if no row is current, so an
        // earlier choice is kept. Returning true stops the key here; the grid does not also move
        // down a row.
        if (Objeto == edtValor && tecla->key() == Qt::Key_Down && tecla->modifiers() == Qt::NoModifier) {
            Grid->setFocus();
            if (!Grid->currentIndex().isValid() && logica_.Quantidade() > 0)
                Grid->setCurrentIndex(logica_.Modelo()->index(0, 0));
            return true;
        }
        // Up leaves the grid only from the top: at row 0, or at -1 with no row, the focus returns
        // to the field. At row 3 the test fails and the grid handles the key, moving to row 2.
        if (Objeto == Grid && tecla->key() == Qt::Key_Up && tecla->modifiers() == Qt::NoModifier &&
            LinhaFocada() <= 0) {
            edtValor->setFocus();
            return true;
        }
    }
    return TfrmBaseModal::eventFilter(Objeto, Evento);
}

QString AbrePesquisa(TSessaoCliente& Sessao, const QString& Tabela, const QString& PesquisarCampo,
                     const QString& CampoRetorno, const QString& MostrarCamposNaPesquisa,
                     const QString& WhereExtra, QWidget* Dono) {
    // The two PoeCursor calls enclose only construction and configuration; the second must come
    // before exec(), which blocks until the dialog closes.
    PoeCursor(true);
    TfrmPesquisa dialogo(Sessao, Dono);
    dialogo.SetaPesquisa(Tabela, PesquisarCampo, CampoRetorno, MostrarCamposNaPesquisa, WhereExtra);
    PoeCursor(false);
    if (dialogo.exec() != QDialog::Accepted)
        return QString();
    // The dialog is a local object, so its model and current row still exist here, after exec()
    // has returned.
    return dialogo.Retorno();
}
