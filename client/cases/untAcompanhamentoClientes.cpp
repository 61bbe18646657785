/*
 * Shows, for a period and one or all followed clients, a list of clients, a table of counts per
 * mailbox and day, and two charts drawn from the same numbers. Control runs in a chain of requests
 * and signals: "Visualizar" asks logica_ for the clients, ClientesLidos fills the tree, the
 * focused row asks for its table, and QuadroLido redraws table and charts. No step waits for its
 * answer, so what a later step needs is kept in members or in hidden tree columns. idCliente_ is
 * the current choice and idVisualizado_ the choice that the last request was made with.
 */
#include "client/cases/untAcompanhamentoClientes.h"

#include "client/logic/untNavegacao.h"
#include "client/untOcupado.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// The order must match the header labels in montaQuadro and the texts given to each row in
// MostraClientes, since the cells are read back by these indexes.
enum ColunaClientes { ColNome, ColID, ColEmails };

// The chart is made without a parent because QChartView takes ownership of it. Chart and view
// share the same object name.
QChartView* CriaGrafico(QWidget* Dono, const QString& Nome) {
    auto* chart = new QChart;
    chart->setObjectName(Nome);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* v = new QChartView(chart, Dono);
    v->setObjectName(Nome);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(200);
    return v;
}

// removeAllSeries deletes the series, but removeAxis hands the axis back to the caller, hence the
// delete. Without it each redraw would leave the old axes in memory. axes() returns its own list,
// so removing inside the loop does not disturb the iteration.
void LimpaGrafico(QChart* Chart) {
    Chart->removeAllSeries();
    for (QAbstractAxis* eixo : Chart->axes()) {
        Chart->removeAxis(eixo);
        delete eixo;
    }
}

} // namespace

// The widgets are built before the signals are connected, because the handlers write to them.
// montaQuadro must also run before the layout takes lciSplitter, which it creates.
TfrmAcompanhamentoClientes::TfrmAcompanhamentoClientes(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaAcompanhamentoClientes, Dono), logica_(Sessao) {
    setObjectName(QStringLiteral("frmAcompanhamentoClientes"));
    setWindowTitle(QStringLiteral("Acompanhamento de Clientes"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(12, 10, 12, 10);
    QWidget* filtro = montaFiltro();
    montaQuadro();
    layout->addWidget(filtro);
    layout->addWidget(lciSplitter, 1);
    // As leituras vêm por trabalhos: a tela mostra que espera e segue atendendo.
    LigaOcupado(this, logica_.Trabalhos());
    // Name and ID change together, and only after a good answer that found the client. On a
    // failure or an unknown ID both keep their former values. The function handed to
    // MostraResultado repeats the request for the same ID.
    connect(&logica_, &TAcompanhamentoClientes::ClienteLido, this,
            [this](qint64 ID, bool Achou, const QString& Nome, const TResultado& r) {
                if (!MostraResultado(r, [this, ID] { SetaCliente(ID); }) || !Achou)
                    return;
                edtCliente->setText(Nome);
                idCliente_ = ID;
            });
    connect(&logica_, &TAcompanhamentoClientes::ClientesLidos, this,
            [this](const TResultado& r) { MostraClientes(r); });
    // The repeat goes through the focus handler, so it asks for the client in focus at that moment
    // and not for the one whose reading failed.
    connect(&logica_, &TAcompanhamentoClientes::QuadroLido, this, [this](const TResultado& r) {
        if (MostraResultado(r, [this] { GridClientesFocusedNodeChanged(); }))
            MostraQuadro();
    });
}

// The period starts as the last seven days plus today: opened on the 15th, it runs from the 8th to
// the 15th.
QWidget* TfrmAcompanhamentoClientes::montaFiltro() {
    auto* filtro = new QWidget(pnlBaseFundo);
    filtro->setObjectName(QStringLiteral("pnlFiltro"));
    auto* h = new QHBoxLayout(filtro);
    h->setContentsMargins(0, 0, 0, 0);
    edtDataI = new widgets::DateEdit(QDate::currentDate().addDays(-7), filtro);
    edtDataI->setObjectName(QStringLiteral("edtDataI"));
    edtDataF = new widgets::DateEdit(QDate::currentDate(), filtro);
    edtDataF->setObjectName(QStringLiteral("edtDataF"));
    for (QDateEdit* d : {edtDataI, edtDataF}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    edtCliente = new QLineEdit(filtro);
    edtCliente->setObjectName(QStringLiteral("edtCliente"));
    // Read-only because the text is just the face of idCliente_: a name typed by hand would have
    // no ID behind it.
    edtCliente->setReadOnly(true);
    edtCliente->setMinimumWidth(240);
    btnLimparCliente = new QToolButton(filtro);
    btnLimparCliente->setObjectName(QStringLiteral("btnLimparCliente"));
    btnLimparCliente->setText(QStringLiteral("(limpar)"));
    btnPesquisaCliente = new QToolButton(filtro);
    btnPesquisaCliente->setObjectName(QStringLiteral("btnPesquisaCliente"));
    btnPesquisaCliente->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    btnPesquisaCliente->setToolTip(QStringLiteral("Pesquisar (Alt+Baixo)"));
    btnPesquisaCliente->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    btnVisualizar = new QPushButton(QStringLiteral("Visualizar"), filtro);
    btnVisualizar->setObjectName(QStringLiteral("btnVisualizar"));
    h->addWidget(new QLabel(QStringLiteral("Data Inicial"), filtro));
    h->addWidget(edtDataI);
    h->addSpacing(8);
    h->addWidget(new QLabel(QStringLiteral("Data Final"), filtro));
    h->addWidget(edtDataF);
    h->addSpacing(8);
    h->addWidget(new QLabel(QStringLiteral("Cliente"), filtro));
    h->addWidget(edtCliente, 1);
    h->addWidget(btnLimparCliente);
    h->addWidget(btnPesquisaCliente);
    h->addSpacing(8);
    h->addWidget(btnVisualizar);
    connect(btnLimparCliente, &QToolButton::clicked, this, [this] { edtClienteLimparClick(); });
    connect(btnPesquisaCliente, &QToolButton::clicked, this, [this] { edtClientePesquisaClick(); });
    connect(btnVisualizar, &QPushButton::clicked, this, [this] { btnVisualizarClick(); });
    return filtro;
}

// Builds the client list on the left and, on the right, the table over the charts over the tickets
// button. The widgets start empty; MostraClientes and MostraQuadro fill them.
void TfrmAcompanhamentoClientes::montaQuadro() {
    lciSplitter = new QSplitter(Qt::Horizontal, pnlBaseFundo);
    lciSplitter->setObjectName(QStringLiteral("lciSplitter"));
    lciGridClientes = new QGroupBox(QStringLiteral("Clientes Observados"), lciSplitter);
    lciGridClientes->setObjectName(QStringLiteral("lciGridClientes"));
    auto* gc = new QVBoxLayout(lciGridClientes);
    GridClientes = new QTreeWidget(lciGridClientes);
    GridClientes->setObjectName(QStringLiteral("GridClientes"));
    GridClientes->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("ID"), QStringLiteral("E-mails")});
    // The hidden columns carry data: the ID serves btnAbreTicketsClick and the e-mails serve the
    // reading of the table.
    GridClientes->setColumnHidden(ColID, true);
    GridClientes->setColumnHidden(ColEmails, true);
    GridClientes->setRootIsDecorated(false);
    GridClientes->setHeaderHidden(true);
    gc->addWidget(GridClientes);
    connect(GridClientes, &QTreeWidget::currentItemChanged, this,
            [this] { GridClientesFocusedNodeChanged(); });

    auto* direita = new QWidget(lciSplitter);
    auto* v = new QVBoxLayout(direita);
    v->setContentsMargins(0, 0, 0, 0);
    auto* grpCasos = new QGroupBox(QStringLiteral("Resumo dos Casos"), direita);
    auto* gq = new QVBoxLayout(grpCasos);
    GridCasos = new QTableWidget(grpCasos);
    GridCasos->setObjectName(QStringLiteral("GridCasos"));
    GridCasos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridCasos->verticalHeader()->hide();
    GridCasos->setColumnCount(1);
    GridCasos->setHorizontalHeaderLabels({QStringLiteral("Caixa")});
    gq->addWidget(GridCasos);
    v->addWidget(grpCasos, 2);
    GridGraficos = new QTabWidget(direita);
    GridGraficos->setObjectName(QStringLiteral("GridGraficos"));
    Grafico_Bar = CriaGrafico(GridGraficos, QStringLiteral("Grafico_Bar"));
    Grafico_PorDia = CriaGrafico(GridGraficos, QStringLiteral("Grafico_PorDia"));
    GridGraficos->addTab(Grafico_Bar, QStringLiteral("Por Casos"));
    GridGraficos->addTab(Grafico_PorDia, QStringLiteral("Por Dia"));
    v->addWidget(GridGraficos, 3);
    btnAbreTickets = new QPushButton(QStringLiteral("Visualizar tickets deste cliente"), direita);
    btnAbreTickets->setObjectName(QStringLiteral("btnAbreTickets"));
    // Stays disabled until a client has the focus; GridClientesFocusedNodeChanged decides from
    // then on.
    btnAbreTickets->setEnabled(false);
    connect(btnAbreTickets, &QPushButton::clicked, this, [this] { btnAbreTicketsClick(); });
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    linha->addWidget(btnAbreTickets);
    v->addLayout(linha);
    lciSplitter->setStretchFactor(0, 1);
    lciSplitter->setStretchFactor(1, 4);
}

// The pending "cliente" job is discarded first. The ClienteLido handler does not check whether its
// client is still wanted, so a late answer would bring back the choice just cleared.
void TfrmAcompanhamentoClientes::edtClienteLimparClick() {
    logica_.Trabalhos().Descarta(QStringLiteral("cliente"));
    edtCliente->clear();
    idCliente_ = 0;
}

// An ID below 1 clears the choice at once. Any other ID is just requested here: idCliente_ keeps
// its former value until ClienteLido arrives.
void TfrmAcompanhamentoClientes::SetaCliente(qint64 ID) {
    if (ID < 1) {
        edtClienteLimparClick();
        return;
    }
    // O nome chega pelo trabalho; um ID que não existe deixa a escolha como estava.
    logica_.LeCliente(ID);
}

// The search answers with text. Text that is not a number, or a number below 1, leaves the choice
// as it was: "57" selects client 57, while an empty answer or "0" changes nothing.
void TfrmAcompanhamentoClientes::edtClientePesquisaClick() {
    const QString r =
        Pesquisa ? Pesquisa()
                 : AbrePesquisa(sessao_, QStringLiteral("CLIENTES"), QStringLiteral("nome"),
                                QStringLiteral("ID"), QString(), QStringLiteral("Acompanhar=1"), this);
    bool ok = false;
    const qint64 id = r.toLongLong(&ok);
    if (ok && id > 0)
        SetaCliente(id);
}

void TfrmAcompanhamentoClientes::btnVisualizarClick() {
    if (!ValidaCampo(edtDataI, QStringLiteral("Data Inicial")) ||
        !ValidaCampo(edtDataF, QStringLiteral("Data Final")))
        return;
    // Kept apart from idCliente_ because the user may choose another client before the list
    // arrives, and MostraClientes must go by what was asked.
    idVisualizado_ = idCliente_;
    logica_.LeClientes(idCliente_, edtDataI->date(), edtDataF->date());
}

// On a failure the list on screen stays untouched, and the repeat reads the filter again as it
// then stands.
void TfrmAcompanhamentoClientes::MostraClientes(const TResultado& Resultado) {
    if (!MostraResultado(Resultado, [this] { btnVisualizarClick(); }))
        return;
    // With a single client requested there is nothing to pick from, so the list is hidden. It is
    // still filled, because the focused row feeds the table and the tickets button.
    lciGridClientes->setVisible(idVisualizado_ == 0);
    // clear and setCurrentItem would emit currentItemChanged and start extra readings. With the
    // signals blocked, the call at the end makes the one request.
    const QSignalBlocker bloqueio(GridClientes);
    GridClientes->clear();
    // The e-mails travel in one cell, joined by line breaks; the focus handler splits them again
    // by the same character, so both places must agree.
    for (const TClienteAcompanhado& c : logica_.Clientes())
        new QTreeWidgetItem(GridClientes, {c.Nome, QString::number(c.ID), c.Emails.join(QLatin1Char('\n'))});
    // With no clients topLevelItem(0) is null, no row is current, and the next call disables the
    // button and asks for the table of an empty list.
    GridClientes->setCurrentItem(GridClientes->topLevelItem(0));
    GridClientesFocusedNodeChanged();
}

void TfrmAcompanhamentoClientes::GridClientesFocusedNodeChanged() {
    QTreeWidgetItem* item = GridClientes->currentItem();
    // The button needs a focused client and also sessao_.Navegacao, since its click goes through
    // the session's navigation.
    btnAbreTickets->setEnabled(item != nullptr && sessao_.Navegacao);
    // O quadro do cliente em foco chega pelo trabalho (um foco mais novo passa o mais velho).
    logica_.LeQuadro(item ? item->text(ColEmails).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                          : QStringList());
}

// Redraws the table and both charts from the quadro held by logica_. Everything old is removed
// first, because the number of days and mailboxes changes from one client to another.
void TfrmAcompanhamentoClientes::MostraQuadro() {
    const TQuadroAcompanhamento& quadro = logica_.Quadro();
    GridCasos->setUpdatesEnabled(false);
    GridCasos->clear();
    GridCasos->setRowCount(0);
    // The columns must exist before the titles, as labels beyond the column count are ignored.
    // Eight days give nine columns, with the mailbox name in column 0.
    GridCasos->setColumnCount(1 + int(quadro.Dias.size()));
    QStringList titulos{QStringLiteral("Caixa")};
    titulos << quadro.Titulos;
    GridCasos->setHorizontalHeaderLabels(titulos);
    GridCasos->setRowCount(int(quadro.Linhas.size()));
    const QFontMetrics fm(GridCasos->font());
    int largura = fm.horizontalAdvance(QStringLiteral("Caixa"));
    for (int r = 0; r < quadro.Linhas.size(); ++r) {
        const TLinhaQuadro& l = quadro.Linhas.at(r);
        GridCasos->setItem(r, 0, new QTableWidgetItem(l.Caixa));
        largura = qMax(largura, fm.horizontalAdvance(l.Caixa));
        for (int d = 0; d < l.Contagens.size(); ++d) {
            // A zero leaves the cell empty, so the days with movement stand out.
            if (l.Contagens.at(d) == 0)
                continue;
            auto* item = new QTableWidgetItem(QString::number(l.Contagens.at(d)));
            item->setTextAlignment(Qt::AlignCenter);
            GridCasos->setItem(r, d + 1, item);
        }
    }
    // The first column takes the widest of its title and the mailbox names, plus 22 pixels: a 120
    // pixel name gives 142.
    GridCasos->setColumnWidth(0, largura + 10 + 12);
    for (int d = 0; d < quadro.Dias.size(); ++d)
        GridCasos->resizeColumnToContents(d + 1);
    GridCasos->setUpdatesEnabled(true);

    // "Por Dia": uma linha por caixa.
    QChart* porDia = Grafico_PorDia->chart();
    LimpaGrafico(porDia);
    const QList<TSerieGrafico> dias = SeriesPorDia(quadro);
    // Starting at 1 keeps the vertical axis from collapsing to 0..0 when every count is zero.
    double maximo = 1;
    for (const TSerieGrafico& s : dias) {
        auto* serie = new QLineSeries(porDia);
        serie->setName(s.Nome);
        QPen pen = serie->pen();
        pen.setWidth(3);
        serie->setPen(pen);
        for (int i = 0; i < s.Valores.size(); ++i) {
            // The horizontal position is the index of the day; the category axis below puts the
            // title of the same index at that position.
            serie->append(i, s.Valores.at(i));
            maximo = qMax(maximo, s.Valores.at(i));
        }
        porDia->addSeries(serie);
    }
    if (!dias.isEmpty()) {
        auto* eixoX = new QCategoryAxis(porDia);
        eixoX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (int i = 0; i < quadro.Titulos.size(); ++i)
            eixoX->append(quadro.Titulos.at(i), i);
        // Eight titles give the range 0 to 7. A single title would give 0 to 0, so the upper end
        // is held at 1 or more.
        eixoX->setRange(0, qMax(1, int(quadro.Titulos.size()) - 1));
        auto* eixoY = new QValueAxis(porDia);
        eixoY->setLabelFormat(QStringLiteral("%d"));
        eixoY->setRange(0, maximo);
        porDia->addAxis(eixoX, Qt::AlignBottom);
        porDia->addAxis(eixoY, Qt::AlignLeft);
        // A series can be attached to an axis only when both already belong to the chart, so this
        // comes after addSeries and addAxis.
        for (QAbstractSeries* s : porDia->series()) {
            s->attachAxis(eixoX);
            s->attachAxis(eixoY);
        }
    }

    // "Por Casos": uma barra por protocolo.
    QChart* porCasos = Grafico_Bar->chart();
    LimpaGrafico(porCasos);
    const QList<TSerieGrafico> casos = SeriesPorCasos(quadro);
    if (!casos.isEmpty()) {
        auto* barras = new QBarSeries(porCasos);
        double maior = 1;
        for (const TSerieGrafico& s : casos) {
            auto* set = new QBarSet(s.Nome);
            set->append(s.Valores);
            barras->append(set);
            // Each series brings one bar, so the first value is enough; value(0) yields 0 if the
            // list is empty.
            maior = qMax(maior, s.Valores.value(0));
        }
        porCasos->addSeries(barras);
        auto* eixoX = new QBarCategoryAxis(porCasos);
        // One category with no text gathers all the bars in a single group; the legend tells them
        // apart by set name.
        eixoX->append(QString());
        auto* eixoY = new QValueAxis(porCasos);
        eixoY->setLabelFormat(QStringLiteral("%d"));
        eixoY->setRange(0, maior);
        porCasos->addAxis(eixoX, Qt::AlignBottom);
        porCasos->addAxis(eixoY, Qt::AlignLeft);
        barras->attachAxis(eixoX);
        barras->attachAxis(eixoY);
    }
}

// The period comes from logica_ and not from the date editors, which may have been changed since
// the list was read. The check for a null item covers calls that do not come from the button.
void TfrmAcompanhamentoClientes::btnAbreTicketsClick() {
    QTreeWidgetItem* item = GridClientes->currentItem();
    if (!item)
        return;
    PoeCursor(true);
    // A tela de tickets no cliente, para o período ("Personalizado").
    sessao_.Navega().AbreTicketsCliente(item->text(ColID).toLongLong(),
                                        {QString(), logica_.DataI(), logica_.DataF()});
    PoeCursor(false);
}
