/*
 * Shows stored chats filtered by period, account and client, with the focused conversation beside
 * the list. Every filter change ends in CarregaChats, which asks the logic object for rows through
 * the window's jobs and, when they arrive, reapplies the search, hides rows and shows the text.
 * The logic object holds the filters, rows and focus; the grid only mirrors them. The flag
 * mudando_ marks changes made by the code itself, so they are not taken for user choices.
 */
#include "client/cases/untChats.h"

#include "client/cases/untCasosJanela.h"
#include "client/cases/untSeletorPeriodo.h"
#include "client/untOcupado.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "common/untFuncoesGerais.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

// The build order matters: ligaAcoes needs the widgets from the three steps before it, and
// trabalhos_ must exist before any signal can reach CarregaChats, which dereferences it.
TfrmChats::TfrmChats(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaChats, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmChats"));
    setWindowTitle(QStringLiteral("Chats Online"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(8, 8, 8, 8);
    montaTopo(layout);
    montaBusca(layout);
    montaLista(layout);
    ligaAcoes();

    // Contas sem disparar a troca; depois o período "Hoje", que carrega os chats de hoje.
    mudando_ = true;
    // Stored as data -1, this entry puts -1 in IDConta when it is chosen again.
    cbbConta->addItem(QStringLiteral("<Todas>"), qint64(-1));
    cbbConta->setCurrentIndex(0);
    mudando_ = false;
    trabalhos_ = TrabalhosDaTela(Sessao, this, QStringLiteral("Não foi possível carregar os chats"));
    // As contas chegam num trabalho, depois de "<Todas>" (que já vale).
    PedeContasChat(*trabalhos_, Sessao, [this](TResultadoDe<QVector<QPair<QString, qint64>>> r) {
        if (!MostraResultado(r))
            return;
        // By the time this reply runs the combo is already connected, so the guard keeps filling
        // it from starting another load.
        mudando_ = true;
        for (const auto& [nome, id] : r.Valor())
            if (id > 0)
                cbbConta->addItem(nome, id);
        mudando_ = false;
    });
    connect(cbbConta, &QComboBox::currentIndexChanged, this, [this] {
        if (mudando_)
            return;
        logica_.IDConta = cbbConta->currentData().toLongLong();
        CarregaChats();
    });
    connect(seletorPeriodo, &TSeletorPeriodo::Mudou, this, [this] { CarregaChats(); });
    seletorPeriodo->SetaEscolha(seletorPeriodo->Escolha());
    // Loads explicitly, so the first list does not depend on the reapplied choice emitting Mudou.
    CarregaChats();
}

void TfrmChats::montaTopo(QVBoxLayout* Layout) {
    // Período, conta e cliente.
    auto* topo = new QGroupBox(pnlBaseFundo);
    auto* t = new QHBoxLayout(topo);
    // The selector receives the logic object itself as its dates and fills the three pointers
    // passed by reference, so the period fields exist only after this call.
    seletorPeriodo = SeletorDaTela(logica_, topo, cbbPeriodo, edtDataI, edtDataF);
    t->addWidget(seletorPeriodo);
    auto* fc = new QFormLayout;
    cbbConta = new QComboBox(topo);
    cbbConta->setObjectName(QStringLiteral("cbbConta"));
    fc->addRow(QStringLiteral("Conta"), cbbConta);
    auto* cliente = new QHBoxLayout;
    edtCliente = new QLineEdit(topo);
    edtCliente->setObjectName(QStringLiteral("edtCliente"));
    edtCliente->setReadOnly(true);
    btnSelecionarCliente = new QPushButton(QStringLiteral("Selecionar"), topo);
    btnSelecionarCliente->setObjectName(QStringLiteral("btnSelecionarCliente"));
    btnLimparCliente = new QPushButton(QStringLiteral("Limpar Cliente"), topo);
    btnLimparCliente->setObjectName(QStringLiteral("btnLimparCliente"));
    cliente->addWidget(edtCliente, 1);
    cliente->addWidget(btnSelecionarCliente);
    cliente->addWidget(btnLimparCliente);
    fc->addRow(QStringLiteral("Cliente"), cliente);
    t->addLayout(fc, 1);
    Layout->addWidget(topo);
}

void TfrmChats::montaBusca(QVBoxLayout* Layout) {
    // A pesquisa nos registros visualizados e a contagem.
    auto* busca = new QHBoxLayout;
    auto* rBusca = new QLabel(QStringLiteral("Pesquisar nos registros visualizados:"), pnlBaseFundo);
    busca->addWidget(rBusca);
    edtPesquisar = new QLineEdit(pnlBaseFundo);
    edtPesquisar->setObjectName(QStringLiteral("edtPesquisar"));
    rBusca->setBuddy(edtPesquisar);
    busca->addWidget(edtPesquisar, 1);
    btnPesquisar = new QPushButton(QStringLiteral("Pesquisar [Enter]"), pnlBaseFundo);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    busca->addWidget(btnPesquisar);
    lbNroRegistros = new QLabel(QStringLiteral("Nenhum registro visualizado"), pnlBaseFundo);
    lbNroRegistros->setObjectName(QStringLiteral("lbNroRegistros"));
    busca->addWidget(lbNroRegistros);
    Layout->addLayout(busca);
}

void TfrmChats::montaLista(QVBoxLayout* Layout) {
    // A lista das conversas e, ao lado, a conversa focada.
    auto* divisor = new QSplitter(Qt::Horizontal, pnlBaseFundo);
    Grid = GradeCasos(divisor, logica_.Modelo(), {{0, 110}, {1, 140}});
    mmoCorpo = new QPlainTextEdit(divisor);
    mmoCorpo->setObjectName(QStringLiteral("mmoCorpo"));
    mmoCorpo->setReadOnly(true);
    divisor->setStretchFactor(0, 2);
    divisor->setStretchFactor(1, 3);
    Layout->addWidget(divisor, 1);
}

void TfrmChats::ligaAcoes() {
    // The view gets its selection model together with its data model, so this connection has to
    // come after montaLista. When no row is current, i.row() is -1 and that is what SetaFoco
    // receives.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                if (!mudando_)
                    logica_.SetaFoco(i.row());
            });
    connect(&logica_, &TChatsLogica::FocoMudou, this,
            [this] { mmoCorpo->setPlainText(logica_.TextoMostrado); });
    connect(btnPesquisar, &QPushButton::clicked, this, [this] { FiltraChats(); });
    connect(edtPesquisar, &QLineEdit::returnPressed, this, [this] { FiltraChats(); });
    connect(btnSelecionarCliente, &QPushButton::clicked, this, [this] { btnSelecionarClienteClick(); });
    connect(btnLimparCliente, &QPushButton::clicked, this, [this] { btnLimparClienteClick(); });
}

// Depois runs only after a successful load and after the rows are on screen; a failed load leaves
// the old rows and text as they were.
void TfrmChats::CarregaChats(std::function<void()> Depois) {
    logica_.CarregaChats(*trabalhos_, [this, Depois = std::move(Depois)](const TResultado& r) {
        if (!MostraCarga(r))
            return;
        lbNroRegistros->setText(logica_.TextoContagem());
        // A search still typed in the box is applied to the new rows, so changing the period or
        // the account keeps it. A text of blanks only is skipped.
        if (!edtPesquisar->text().trimmed().isEmpty())
            logica_.Filtra(edtPesquisar->text());
        MostraLinhas();
        mmoCorpo->setPlainText(logica_.TextoMostrado);
        if (Depois)
            Depois();
    });
}

// Copies visibility and focus from the logic to the grid, where grid row i is entry i of Linhas().
// A negative focus gives an invalid index, which leaves no current row.
void TfrmChats::MostraLinhas() {
    // Without the guard, setCurrentIndex would come back through currentRowChanged and write the
    // focus into the logic again.
    mudando_ = true;
    for (int i = 0; i < logica_.Linhas().size(); ++i)
        Grid->setRowHidden(i, QModelIndex(), !logica_.Linhas().at(i).Visivel);
    const int f = logica_.Foco();
    Grid->setCurrentIndex(f >= 0 ? logica_.Modelo()->index(f, 0) : QModelIndex());
    mudando_ = false;
}

void TfrmChats::FiltraChats() {
    PoeCursor(true);
    logica_.Filtra(edtPesquisar->text());
    MostraLinhas();
    // The text is set here because MostraLinhas silences the row change that would otherwise lead
    // to it.
    mmoCorpo->setPlainText(logica_.TextoMostrado);
    PoeCursor(false);
}

void TfrmChats::btnSelecionarClienteClick() {
    // PedeCliente, when set, replaces the search window. An empty answer means nothing was chosen,
    // and the current client filter stays.
    std::optional<TClienteEscolhido> c = PedeCliente ? PedeCliente() : PesquisaCliente(sessao_, false, this);
    if (!c)
        return;
    edtCliente->setText(c->Nome);
    logica_.IDCliente = c->IDCliente;
    const QString protocolo = c->Protocolo;
    if (protocolo.isEmpty()) {
        CarregaChats();
        return;
    }
    // Escolhido por protocolo: o período vai ao dia em que o caso mudou (lido num trabalho) e a
    // lista foca o protocolo.
    const qint64 cliente = c->IDCliente;
    PedeDiaAtualizacaoProtocolo(*trabalhos_, sessao_, QStringLiteral("chats"), protocolo,
                                [this, cliente, protocolo](std::optional<QDate> Dia) {
                                    // Drops a late answer. If client 5 was chosen by protocol and
                                    // then cleared before the day arrived, 5 no longer equals
                                    // IDCliente 0, and the list is left alone.
                                    if (cliente != logica_.IDCliente)
                                        return;
                                    if (Dia)
                                        seletorPeriodo->PoeNoDia(*Dia);
                                    // The list is loaded even when no day was found, in the period
                                    // already set. The protocol can only be focused once these
                                    // rows are in, hence the callback.
                                    CarregaChats([this, protocolo] {
                                        if (logica_.FocaProtocolo(protocolo))
                                            MostraLinhas();
                                    });
                                });
}

void TfrmChats::btnLimparClienteClick() {
    edtCliente->clear();
    // Zero is the value for no client; it also makes a pending protocol answer fail its client
    // check.
    logica_.IDCliente = 0;
    CarregaChats();
}
