/*
 * Shows the users with their pending e-mails and status, lets the distribution to a user be paused
 * or resumed, and charts what one user sent between two dates. The data comes from logica_, whose
 * model feeds the tree directly, and loads and writes answer later in lambdas. The tree's current
 * row is the shared state: the buttons, the pause action and the charts on the second tab start
 * from it. Because a reload can reset the model, the focus is kept as a user ID and put back
 * afterwards. The charts are rebuilt from graficos_, which the hover tips also read.
 */
#include "client/cases/untFluxoEmails.h"

#include "client/untOcupado.h"
#include "common/untCores.h"
#include "common/untFuncoesGerais.h"
#include "platform/widgets/DateEdit.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

// A coluna dos pendentes como barra de progresso (o máximo: os pendentes de todos) e a coluna da
// imagem do status (0 normal, 1 em pausa, -1 inativo).
class TDesenhoFluxo : public QStyledItemDelegate {
public:
    TDesenhoFluxo(const TModeloFluxo& Modelo, QObject* Dono) : QStyledItemDelegate(Dono), modelo_(Modelo) {}

    void paint(QPainter* Pintor, const QStyleOptionViewItem& Opcao,
               const QModelIndex& Indice) const override {
        if (Indice.column() == Grid_QtdeCasos && !Indice.parent().isValid()) {
            QStyleOptionProgressBar barra;
            barra.rect = Opcao.rect.adjusted(2, 2, -2, -2);
            barra.minimum = 0;
            // The bar is measured against Maximo(): at 40, a user with 10 gets a bar a quarter
            // full that reads 10. The floor of 1 matters because styles take a range of 0 to 0 as
            // a busy indicator.
            barra.maximum = std::max(1, modelo_.Maximo());
            barra.progress = Indice.data().toInt();
            barra.text = Indice.data().toString();
            barra.textVisible = true;
            barra.textAlignment = Qt::AlignCenter;
            barra.state = QStyle::State_Enabled | QStyle::State_Horizontal;
            fundo(Pintor, Opcao, Indice);
            QApplication::style()->drawControl(QStyle::CE_ProgressBar, &barra, Pintor);
            return;
        }
        if (Indice.column() == Grid_StatusImagem && !Indice.parent().isValid()) {
            fundo(Pintor, Opcao, Indice);
            const int status = Indice.data().toInt();
            // Below 0 gives cancel, 1 gives pause and the rest play, so a cell without a number,
            // read as 0, is drawn as normal.
            const QStyle::StandardPixmap p = status < 0    ? QStyle::SP_DialogCancelButton
                                             : status == 1 ? QStyle::SP_MediaPause
                                                           : QStyle::SP_MediaPlay;
            const QIcon icone = QApplication::style()->standardIcon(p);
            // Going 8 up and 8 left from the centre gives the corner of a centred 16 by 16 icon,
            // which fits the column width of 24 set in montaUsuarios().
            const QRect r(Opcao.rect.center() - QPoint(8, 8), QSize(16, 16));
            icone.paint(Pintor, r);
            return;
        }
        QStyledItemDelegate::paint(Pintor, Opcao, Indice);
    }

private:
    // Só o fundo da célula (seleção, foco), sem o texto.
    void fundo(QPainter* Pintor, const QStyleOptionViewItem& Opcao, const QModelIndex& Indice) const {
        // Works on a copy, as the view's option is const. initStyleOption() fills in the text from
        // the index, so the text must be cleared after it; the style then still draws selection
        // and focus.
        QStyleOptionViewItem o(Opcao);
        initStyleOption(&o, Indice);
        o.text.clear();
        o.features &= ~QStyleOptionViewItem::HasDisplay;
        const QWidget* w = o.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, Pintor, w);
    }

    // A reference, not a copy: Maximo() is read at paint time, so the bars follow the current
    // data, and the model has to outlive the delegate.
    const TModeloFluxo& modelo_;
};

QChartView* CriaGrafico(QWidget* Dono, const QString& Nome, const QString& Titulo) {
    auto* chart = new QChart;
    chart->setObjectName(Nome);
    chart->setTitle(Titulo);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* v = new QChartView(chart, Dono);
    v->setObjectName(Nome);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(200);
    return v;
}

void LimpaGrafico(QChart* Chart) {
    Chart->removeAllSeries();
    // removeAllSeries() deletes the series, but removeAxis() hands the axis back to the caller, so
    // it's deleted here; otherwise old axes would pile up with each refresh.
    for (QAbstractAxis* eixo : Chart->axes()) {
        Chart->removeAxis(eixo);
        delete eixo;
    }
}

// Um eixo de contagens: de 0 ao maior valor, só com números inteiros.
void EscalaInteira(QValueAxis* Eixo, int Maior) {
    Eixo->setLabelFormat(QStringLiteral("%d"));
    Eixo->setRange(0, Maior);
    // Up to 10 there is one tick per whole number: a maximum of 4 gives 5 ticks, from 0 to 4.
    // Above that applyNiceNumbers() picks round steps and may raise the top. Fractional steps
    // would make the %d labels repeat a number.
    if (Maior <= 10)
        Eixo->setTickCount(Maior + 1);
    else
        Eixo->applyNiceNumbers();
}

} // namespace

TfrmFluxoEmails::TfrmFluxoEmails(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaFluxoEmails, Dono), logica_(new TFluxoEmails(Sessao, this)) {
    setObjectName(QStringLiteral("frmFluxoEmails"));
    setWindowTitle(QStringLiteral("Fluxo de E-mails"));
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(12, 10, 12, 10);
    lcgPrincipal = new QTabWidget(pnlBaseFundo);
    lcgPrincipal->setObjectName(QStringLiteral("lcgPrincipal"));
    layout->addWidget(lcgPrincipal);
    // The order of these two calls fixes the tab numbers, 0 for the users and 1 for the details,
    // and lcgPrincipalTabChanged() tests for 1. The first call needs logica_, already created in
    // the initializer list.
    montaUsuarios();
    montaDetalhamento();
    lcgPrincipal->setCurrentIndex(0);
    connect(lcgPrincipal, &QTabWidget::currentChanged, this, [this] { lcgPrincipalTabChanged(); });
    LigaOcupado(this, logica_->Trabalhos());
    GridFocusedNodeChanged();
}

void TfrmFluxoEmails::montaUsuarios() {
    auto* aba = new QWidget(lcgPrincipal);
    aba->setObjectName(QStringLiteral("lcgUsuarios"));
    auto* v = new QVBoxLayout(aba);
    Grid = new QTreeView(aba);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(&logica_->Modelo());
    SetaTreeList(Grid, false, false);
    Grid->setRootIsDecorated(true);
    Grid->setItemDelegate(new TDesenhoFluxo(logica_->Modelo(), Grid));
    Grid->setColumnHidden(Grid_IDUsuario, true);
    // A imagem do status logo depois do nome, 24 de largura.
    Grid->header()->moveSection(Grid_StatusImagem, 1);
    // Widths go by logical column, so moving the status image next to the name doesn't change
    // which column a constant stands for.
    Grid->setColumnWidth(Grid_Usuario, 260);
    Grid->setColumnWidth(Grid_StatusImagem, 24);
    Grid->setColumnWidth(Grid_QtdeCasos, 160);
    Grid->setColumnWidth(Grid_Status, 330);
    Grid->setColumnWidth(Grid_Logado, 210);
    Grid->setColumnWidth(Grid_Vendo, 140);
    Grid->setColumnWidth(Grid_Versao, 160);
    v->addWidget(Grid, 1);
    // setModel() gives the view a new selection model, so this connection must come after it and
    // would be lost if another model were set.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { GridFocusedNodeChanged(); });
    // A reset drops the current row without a currentChanged, hence this second connection.
    connect(&logica_->Modelo(), &QAbstractItemModel::modelReset, this, [this] { GridFocusedNodeChanged(); });

    auto* botoes = new QHBoxLayout;
    btnPause = new QPushButton(QStringLiteral("Pausar distribuição de e-mails para este usuário"), aba);
    btnPause->setObjectName(QStringLiteral("btnPause"));
    btnPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    btnPlay = new QPushButton(QStringLiteral("Voltar a distribuir e-mails para este usuário"), aba);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    btnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btnRefresh = new QPushButton(QStringLiteral("Atualizar Informações [F5]"), aba);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    botoes->addWidget(btnPause);
    botoes->addWidget(btnPlay);
    botoes->addStretch(1);
    botoes->addWidget(btnRefresh);
    v->addLayout(botoes);
    connect(btnPause, &QPushButton::clicked, this, [this] { AcaoClick(true); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { AcaoClick(false); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    lcgPrincipal->addTab(aba, QStringLiteral("Usuários"));
}

void TfrmFluxoEmails::montaDetalhamento() {
    auto* aba = new QWidget(lcgPrincipal);
    aba->setObjectName(QStringLiteral("lcgDetalhamento"));
    auto* v = new QVBoxLayout(aba);
    auto* topo = new QHBoxLayout;
    lbUsuario = new QLabel(QStringLiteral("(nenhum usuário selecionado)"), aba);
    lbUsuario->setObjectName(QStringLiteral("lbUsuario"));
    QFont f = lbUsuario->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    lbUsuario->setFont(f);
    topo->addWidget(lbUsuario, 1);
    edtDataI = new widgets::DateEdit(QDate::currentDate(), aba);
    edtDataI->setObjectName(QStringLiteral("edtDataI"));
    edtDataF = new widgets::DateEdit(QDate::currentDate(), aba);
    edtDataF->setObjectName(QStringLiteral("edtDataF"));
    for (QDateEdit* d : {edtDataI, edtDataF}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        // editingFinished comes on Enter or on leaving the field, not with each key, so a
        // half-typed date doesn't start a query.
        connect(d, &QDateEdit::editingFinished, this, [this] { DatasExit(); });
    }
    topo->addWidget(new QLabel(QStringLiteral("Data Inicial"), aba));
    topo->addWidget(edtDataI);
    topo->addWidget(new QLabel(QStringLiteral("Data Final"), aba));
    topo->addWidget(edtDataF);
    topo->addSpacing(20);
    topo->addWidget(new QLabel(QStringLiteral("Total de E-mails enviados:"), aba));
    lbTotalEmails = new QLabel(QStringLiteral("0"), aba);
    lbTotalEmails->setObjectName(QStringLiteral("lbTotalEmails"));
    lbTotalEmails->setFont(f);
    topo->addWidget(lbTotalEmails);
    v->addLayout(topo);
    GraficoRespostasPorTempo =
        CriaGrafico(aba, QStringLiteral("GraficoRespostasPorTempo"), QStringLiteral("E-mails por período"));
    // Espaço à direita para o texto inclinado da última hora.
    GraficoRespostasPorTempo->chart()->setMargins(QMargins(4, 4, 70, 4));
    GraficoEmailsPorCaixa =
        CriaGrafico(aba, QStringLiteral("GraficoEmailsPorCaixa"), QStringLiteral("E-mails por Caixa"));
    v->addWidget(GraficoRespostasPorTempo, 1);
    v->addWidget(GraficoEmailsPorCaixa, 1);
    lcgPrincipal->addTab(aba, QStringLiteral("Detalhamento do Usuário"));
}

void TfrmFluxoEmails::FormShow() {
    TfrmBase::FormShow();
    CarregaUsuarios();
    Grid->setFocus();
}

void TfrmFluxoEmails::keyPressEvent(QKeyEvent* Evento) {
    if (Evento->key() == Qt::Key_F5) {
        btnRefreshClick();
        return;
    }
    TfrmBase::keyPressEvent(Evento);
}

void TfrmFluxoEmails::btnRefreshClick() {
    CarregaUsuarios();
}

void TfrmFluxoEmails::CarregaUsuarios() {
    // Read before Carrega(), while the old row is still current, and kept as an ID because a model
    // index doesn't survive a reset.
    const qint64 foco = logica_->IDUsuario(Grid->currentIndex());
    logica_->Carrega([this, foco](const TResultado& r) {
        if (!MostraResultado(r, [this] { CarregaUsuarios(); }))
            return;
        Grid->expandAll();
        // O foco volta ao usuário que o tinha.
        const QModelIndex i = logica_->Modelo().IndiceUsuario(foco);
        // If the user is no longer in the list, the first row takes the focus. With an empty model
        // index(0, 0) is invalid and no row is current.
        Grid->setCurrentIndex(i.isValid() ? i : logica_->Modelo().index(0, 0));
        GridFocusedNodeChanged();
    });
}

void TfrmFluxoEmails::GridFocusedNodeChanged() {
    bool mudou = false;
    const TBotoesFluxo b = logica_->Botoes(Grid->currentIndex(), &mudou);
    // Botoes() tells through mudou whether there is a new state to apply. When there isn't, the
    // buttons stay as they are, except with an empty list: there is no user to act on, so both are
    // turned off.
    if (!mudou) {
        if (logica_->Modelo().rowCount() == 0) {
            btnPause->setEnabled(false);
            btnPlay->setEnabled(false);
        }
        return;
    }
    btnPause->setEnabled(b.Pausa);
    btnPlay->setEnabled(b.Play);
}

void TfrmFluxoEmails::AcaoClick(bool Pausar) {
    const QModelIndex foco = Grid->currentIndex();
    // ID and name are taken from the row before the message opens. Afterwards just the ID is used,
    // so a model reset while the question is on screen doesn't leave a stale index in use.
    const qint64 id = logica_->IDUsuario(foco);
    if (id <= 0)
        return;
    if (Mensagem(TFluxoEmails::Pergunta(Pausar, logica_->NomeUsuario(foco)), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    logica_->Pausa(id, Pausar, [this](const TResultado& r) {
        MostraResultado(r);
        GridFocusedNodeChanged();
    });
}

// The charts are asked for on entering the second tab, so moving through the users on the first
// one starts no query.
void TfrmFluxoEmails::lcgPrincipalTabChanged() {
    if (lcgPrincipal->currentIndex() == 1)
        MontaGraficos();
}

void TfrmFluxoEmails::DatasExit() {
    MontaGraficos();
}

void TfrmFluxoEmails::MontaGraficos() {
    // The row is read on each call, so a tab change and a date change can share this method.
    // Without a user row it returns early, and the label and charts stay as they were.
    const QModelIndex foco = Grid->currentIndex();
    // Só para uma linha de usuário.
    if (!foco.isValid() || foco.parent().isValid())
        return;
    const qint64 id = logica_->IDUsuario(foco);
    lbUsuario->setText(logica_->NomeUsuario(foco));
    logica_->MontaGraficos(id, edtDataI->date(), edtDataF->date(),
                           [this](const TResultadoDe<TGraficosFluxo>& r) {
                               if (!MostraResultado(r))
                                   return;
                               // Stored in the form and not just passed on, because the hover tips
                               // read it long after this lambda has ended.
                               graficos_ = r.Valor();
                               mostraGraficos();
                           });
}

// Draws both charts from graficos_, with new series and axes each time. In both, the series and
// the axes go into the chart before attachAxis(), which works just with an axis the chart already
// has.
void TfrmFluxoEmails::mostraGraficos() {
    const QColor cor = sessao_.Cores.Azul;
    lbTotalEmails->setText(QString::number(graficos_.Total));

    // "E-mails por período": linha, largura 3.
    QChart* tempo = GraficoRespostasPorTempo->chart();
    LimpaGrafico(tempo);
    auto* linha = new QLineSeries(tempo);
    linha->setName(QStringLiteral("Enviados por período"));
    QPen pen(cor);
    pen.setWidth(3);
    linha->setPen(pen);
    linha->setPointsVisible(true);
    // Starts at 1 so that a range of dates with no e-mails still gets an axis from 0 to 1 and not
    // an empty one.
    int maior = 1;
    for (int i = 0; i < graficos_.PorPeriodo.size(); ++i) {
        linha->append(i, graficos_.PorPeriodo.at(i));
        maior = std::max(maior, graficos_.PorPeriodo.at(i));
    }
    tempo->addSeries(linha);
    auto* eixoX = new QCategoryAxis(tempo);
    eixoX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int i = 0; i < graficos_.Periodos.size(); ++i)
        eixoX->append(graficos_.Periodos.at(i).isEmpty() ? QStringLiteral(" ") : graficos_.Periodos.at(i), i);
    // 24 periods give 0 to 23. With one period or none the end would be 0 or -1, so it's held at 1
    // to keep a valid range.
    eixoX->setRange(0, std::max(1, int(graficos_.Periodos.size()) - 1));
    eixoX->setLabelsAngle(-45);
    auto* eixoY = new QValueAxis(tempo);
    EscalaInteira(eixoY, maior);
    tempo->addAxis(eixoX, Qt::AlignBottom);
    tempo->addAxis(eixoY, Qt::AlignLeft);
    linha->attachAxis(eixoX);
    linha->attachAxis(eixoY);
    connect(linha, &QLineSeries::hovered, this, [this](const QPointF& Ponto, bool Dentro) {
        // x was set to the list position, so rounding finds the nearest entry: 3.4 gives the tip
        // of entry 3. Periodos and PorPeriodo are read at the same i, so they must have the same
        // length.
        const int i = qRound(Ponto.x());
        if (!Dentro || i < 0 || i >= graficos_.Periodos.size())
            return;
        QToolTip::showText(QCursor::pos(), DicaPeriodo(graficos_.Periodos.at(i), graficos_.PorPeriodo.at(i)));
    });

    // "E-mails por Caixa": barras.
    QChart* caixas = GraficoEmailsPorCaixa->chart();
    LimpaGrafico(caixas);
    auto* barras = new QBarSeries(caixas);
    // Created without a parent, but barras->append() takes ownership, so it is freed along with
    // the series when the chart is cleared.
    auto* conjunto = new QBarSet(QStringLiteral("Enviados por Caixa"));
    conjunto->setColor(cor);
    int maiorCaixa = 1;
    for (int n : std::as_const(graficos_.PorCaixa)) {
        conjunto->append(n);
        maiorCaixa = std::max(maiorCaixa, n);
    }
    barras->append(conjunto);
    caixas->addSeries(barras);
    auto* eixoCaixas = new QBarCategoryAxis(caixas);
    eixoCaixas->append(graficos_.Caixas.isEmpty() ? QStringList{QString()} : graficos_.Caixas);
    auto* eixoQtde = new QValueAxis(caixas);
    EscalaInteira(eixoQtde, maiorCaixa);
    caixas->addAxis(eixoCaixas, Qt::AlignBottom);
    caixas->addAxis(eixoQtde, Qt::AlignLeft);
    barras->attachAxis(eixoCaixas);
    barras->attachAxis(eixoQtde);
    connect(conjunto, &QBarSet::hovered, this, [this](bool Dentro, int i) {
        // i is the bar's position, which matches Caixas and PorCaixa because the bars were added
        // in list order. The connection ends with conjunto, so a redraw doesn't leave old tips
        // behind.
        if (!Dentro || i < 0 || i >= graficos_.Caixas.size())
            return;
        QToolTip::showText(QCursor::pos(), DicaCaixa(graficos_.Caixas.at(i), graficos_.PorCaixa.at(i)));
    });
}
