/*
 * Screen for searching the dictionary's words and for adding, deleting and marking them. The
 * widgets copy the filter into logica_, which runs the search and owns the word model that the
 * list view shows. Results come back as signals, which refresh the captions, the column width, the
 * name label and the busy state. The first search runs by itself when the window is first shown.
 */
#include "client/email/untGerenciadorDicionario.h"

#include "common/untFuncoesGerais.h"
#include "platform/widgets/MenuButton.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

// The two group boxes are built first because they create widgets used further down: lbQuem must
// exist before QuemMudou is connected to it, and AjustaBotoes writes to buttons of the actions box
// and to lciPalavras.
TfrmGerenciadorDicionario::TfrmGerenciadorDicionario(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaDicionario, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmGerenciadorDicionario"));
    auto* v = new QVBoxLayout(pnlBaseFundo);
    auto* topo = new QHBoxLayout;
    topo->addWidget(montaFiltro(), 1);
    topo->addWidget(montaAcoes(), 1);
    v->addLayout(topo);
    lciPalavras = new QLabel(this);
    lciPalavras->setObjectName(QStringLiteral("lciPalavras"));
    QFont negrito = lciPalavras->font();
    negrito.setBold(true);
    lciPalavras->setFont(negrito);
    v->addWidget(lciPalavras);
    lstPalavras = new QListView(this);
    lstPalavras->setObjectName(QStringLiteral("lstPalavras"));
    lstPalavras->setModel(&logica_.Modelo());
    // Várias colunas: os itens correm de cima para baixo e quebram para a coluna seguinte.
    lstPalavras->setFlow(QListView::TopToBottom);
    lstPalavras->setWrapping(true);
    // Lays the items out again when the view changes size, so the number of columns follows the
    // window.
    lstPalavras->setResizeMode(QListView::Adjust);
    lstPalavras->setUniformItemSizes(true);
    v->addWidget(lstPalavras, 1);
    SetaLayoutPadrao(pnlBaseFundo);

    // Captions and column width depend on the search just made, so both are redone when it reports
    // its end.
    connect(&logica_, &TGerenciadorDicionario::Pesquisou, this, [this] {
        AjustaBotoes();
        AjustaColunas();
    });
    connect(&logica_, &TGerenciadorDicionario::QuemMudou, lbQuem, &QLabel::setText);
    connect(&logica_, &TGerenciadorDicionario::OcupadoMudou, this, &TfrmGerenciadorDicionario::Ocupado);
    AjustaBotoes();
}

QGroupBox* TfrmGerenciadorDicionario::montaFiltro() {
    auto* g = new QGroupBox(QStringLiteral("Filtrar palavras"), this);
    auto* v = new QVBoxLayout(g);
    auto* linha = new QHBoxLayout;
    auto* rotulo = new QLabel(QStringLiteral("Que contenham"), g);
    edtPalavra = new QLineEdit(g);
    edtPalavra->setObjectName(QStringLiteral("edtPalavra"));
    rotulo->setBuddy(edtPalavra);
    btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), g);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    linha->addWidget(rotulo);
    linha->addWidget(edtPalavra, 1);
    linha->addWidget(btnPesquisar);
    v->addLayout(linha);
    auto* radios = new QHBoxLayout;
    rbPendentes = new QRadioButton(QStringLiteral("Pendentes"), g);
    rbPendentes->setObjectName(QStringLiteral("rbPendentes"));
    // Pending words are the initial choice and so what the first search lists. The two radio
    // buttons exclude each other because they share the same parent.
    rbPendentes->setChecked(true);
    rbLiberadas = new QRadioButton(QStringLiteral("Liberadas"), g);
    rbLiberadas->setObjectName(QStringLiteral("rbLiberadas"));
    radios->addWidget(rbPendentes);
    radios->addWidget(rbLiberadas);
    radios->addStretch(1);
    v->addLayout(radios);
    // Enter no editor ou num dos botões de rádio pesquisa.
    for (QWidget* w : std::initializer_list<QWidget*>{edtPalavra, rbPendentes, rbLiberadas})
        w->installEventFilter(this);
    connect(btnPesquisar, &QPushButton::clicked, this, &TfrmGerenciadorDicionario::btnPesquisarClick);
    return g;
}

QGroupBox* TfrmGerenciadorDicionario::montaAcoes() {
    auto* g = new QGroupBox(QStringLiteral("Ações"), this);
    auto* v = new QVBoxLayout(g);
    auto* linha = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("Adicionar"), g);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnDel = new QPushButton(QStringLiteral("Apagar"), g);
    btnDel->setObjectName(QStringLiteral("btnDel"));
    btnSelecao = new widgets::MenuButton(QStringLiteral("Seleção"), g);
    btnSelecao->setObjectName(QStringLiteral("btnSelecao"));
    auto* menu = new QMenu(btnSelecao);
    menu->setObjectName(QStringLiteral("mnuSelecao"));
    // The model belongs to logica_, a member of this window, so the pointer captured by the menu's
    // lambdas stays good as long as the window does.
    TModeloPalavras* modelo = &logica_.Modelo();
    connect(menu->addAction(QStringLiteral("Marcar tudo")), &QAction::triggered, this,
            [modelo] { modelo->MarcaTudo(true); });
    connect(menu->addAction(QStringLiteral("Desmarcar tudo")), &QAction::triggered, this,
            [modelo] { modelo->MarcaTudo(false); });
    connect(menu->addAction(QStringLiteral("Inverter seleção")), &QAction::triggered, this,
            [modelo] { modelo->InverteSelecao(); });
    btnSelecao->setMenu(menu);
    linha->addWidget(btnAdd);
    linha->addWidget(btnDel);
    linha->addWidget(btnSelecao);
    linha->addStretch(1);
    v->addLayout(linha);
    auto* quem = new QHBoxLayout;
    btnQuemCadastrou = new QPushButton(g);
    btnQuemCadastrou->setObjectName(QStringLiteral("btnQuemCadastrou"));
    lbQuem = new QLabel(g);
    lbQuem->setObjectName(QStringLiteral("lbQuem"));
    quem->addWidget(btnQuemCadastrou);
    quem->addWidget(lbQuem, 1);
    v->addLayout(quem);
    connect(btnAdd, &QPushButton::clicked, &logica_, &TGerenciadorDicionario::Adiciona);
    connect(btnDel, &QPushButton::clicked, &logica_, &TGerenciadorDicionario::Apaga);
    // This asks about the current item, not the ticked ones; with no current item the row passed
    // on is -1. The list has no proxy, so the view row is also the model row.
    connect(btnQuemCadastrou, &QPushButton::clicked, this,
            [this] { logica_.Quem(lstPalavras->currentIndex().row()); });
    return g;
}

// The filter is copied into logica_ just here, so typing or switching the radio button changes
// nothing until a search is requested. The button, Enter and the first show all come through this
// method.
void TfrmGerenciadorDicionario::btnPesquisarClick() {
    logica_.Liberadas = rbLiberadas->isChecked();
    logica_.Trecho = edtPalavra->text();
    logica_.Pesquisa();
}

void TfrmGerenciadorDicionario::FormShow() {
    TfrmBase::FormShow();
    // A tag_ of -1 marks a window that has not searched yet. Setting it to 0 makes later shows
    // keep the list and the filter as the user left them.
    if (tag_ == -1) {
        btnPesquisarClick();
        tag_ = 0;
    }
}

bool TfrmGerenciadorDicionario::eventFilter(QObject* Objeto, QEvent* Evento) {
    if (Evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(Evento)->key();
        // Return and the keypad's Enter are different keys in Qt, so both are tested.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            btnPesquisarClick();
            // The key stops here, so it does not go on to the widget or to a default button of the
            // window.
            return true;
        }
    }
    return TfrmBase::eventFilter(Objeto, Evento);
}

void TfrmGerenciadorDicionario::AjustaBotoes() {
    btnAdd->setText(logica_.TextoBotaoAdd());
    btnQuemCadastrou->setText(logica_.TextoBotaoQuem());
    lciPalavras->setText(logica_.TituloLista());
}

void TfrmGerenciadorDicionario::AjustaColunas() {
    // A largura de coluna: a palavra mais larga + 30.
    const QFontMetrics fm(lstPalavras->font());
    int larga = 0;
    for (const TPalavraLinha& l : logica_.Modelo().Linhas())
        larga = std::max(larga, fm.horizontalAdvance(l.Palavra));
    // Room for the check mark beside the word. With a widest word of 120 pixels, an indicator of
    // 13 and a font height of 16, the cell is 120 + 21 + 30 = 171 wide and 16 + 8 = 24 high; an
    // empty list still gets 21 + 30 = 51.
    const int marca = lstPalavras->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
    lstPalavras->setGridSize(QSize(larga + marca + 30, fm.height() + 8));
}

void TfrmGerenciadorDicionario::resizeEvent(QResizeEvent* Evento) {
    TfrmBase::resizeEvent(Evento);
    // The cell size comes from the words and the font, not from the window; how many columns fit
    // is left to the view's wrapping.
    AjustaColunas();
}

void TfrmGerenciadorDicionario::Ocupado(bool Sim) {
    PoeCursor(Sim);
    // The four buttons that start work in logica_ are blocked while it is busy and released by the
    // call with false. The selection button is left out, as its menu acts on the model alone.
    for (QWidget* w : std::initializer_list<QWidget*>{btnAdd, btnDel, btnQuemCadastrou, btnPesquisar})
        w->setEnabled(!Sim);
}

void RegistraTelaDicionario(TRegistroTelas& Registro, TSessaoCliente& Sessao) {
    // The factory keeps a reference to the session, so the session must outlive the registry. Each
    // call builds a new window without an owner.
    Registro.Registra(IDTelaDicionario, [&Sessao] { return new TfrmGerenciadorDicionario(Sessao); });
}
