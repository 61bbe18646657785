/*
 * Runs a tabbed SQL console over TSqlFrameLogica, which holds the result model, the pending
 * changes and the history. A button or F9 hands the memo text to the logic object, which answers
 * later through its Executou, Comitou and PendentesMudaram signals, and the slots connected in the
 * TSQLFrame constructor bring cursor, status line and panels up to date. The wait cursor is shared
 * state across these steps, so a start must be matched by one restore, either in the answering
 * slot or where the start is refused. TfrmSqlBuilder owns the tabs and opens another when a frame
 * emits ExecToTab.
 */
#include "reports/untSqlBuilder.h"

#include "common/untFuncoesGerais.h"
#include "common/untTextosUsuario.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Células pendentes com moldura vermelha sobre branco; gravadas, verde.
class TDelegadoCelula : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The cell state comes from the model under PapelEstado. Normal cells take the standard
    // painting untouched; the other states get a white ground first, then the standard text, then
    // the frame last so that the text painting cannot cover it.
    void paint(QPainter* p, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override {
        const int estado = indice.data(TResultadoSql::PapelEstado).toInt();
        if (estado == TResultadoSql::Normal) {
            QStyledItemDelegate::paint(p, opcao, indice);
            return;
        }
        p->fillRect(opcao.rect, Qt::white);
        QStyledItemDelegate::paint(p, opcao, indice);
        // The view uses the same painter for its other cells, so the pen is put back after the
        // frame.
        p->save();
        p->setPen(QPen(estado == TResultadoSql::Pendente ? Qt::red : QColor(0, 160, 0), 2));
        // A pen 2 wide spreads 1 pixel to each side of its path, so the path is drawn 1 pixel in.
        // In a cell of 100 by 20 at (0, 0) it starts at (1, 1) and measures 98 by 18, and the
        // stroke ends exactly at the cell's edge.
        p->drawRect(opcao.rect.adjusted(1, 1, -1, -1));
        p->restore();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TSQLFrame

TSQLFrame::TSQLFrame(orm::Database& Dados, const QStringList& Tabelas, const QString& ArquivoHistorico,
                     QWidget* parent)
    : QWidget(parent) {
    // Must come before the monta methods: montaEsquerda reads its table list and montaCentro plugs
    // its result model into the grid.
    logica_ = new TSqlFrameLogica(Dados, Tabelas, ArquivoHistorico, this);
    pnlPrincipal = new QWidget;
    auto* divisor = new QSplitter(Qt::Horizontal);
    divisor->addWidget(montaEsquerda());
    divisor->addWidget(montaCentro());
    divisor->setStretchFactor(1, 1);
    divisor->setSizes({180, 700});
    auto* principal = new QVBoxLayout(pnlPrincipal);
    principal->setContentsMargins(0, 0, 0, 0);
    principal->addWidget(divisor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(pnlPrincipal, 1);
    layout->addWidget(montaHistorico(), 1);
    stat1 = new QLabel;
    stat1->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(stat1);

    // Ends what btnBtnExecClick began. Override cursors are stacked, so the one pushed there is
    // popped here, before the message box opens, or the box would appear under a wait cursor. An
    // error empties the status line; a status text means new columns may be there, so the widths
    // are worked out again.
    connect(logica_, &TSqlFrameLogica::Executou, this, [this](const QString& Situacao, const QString& Erro) {
        QApplication::restoreOverrideCursor();
        btnExec->setEnabled(true);
        if (!Erro.isEmpty()) {
            stat1->setText(QString());
            Mensagem(TextoErroLegivel(Erro), QStringLiteral("Erro"), MB_ICONERROR);
            return;
        }
        if (!Situacao.isEmpty()) {
            stat1->setText(Situacao);
            ajustaColunas();
        }
    });
    // Pops the cursor pushed by btnComitaClick. Qt calls slots in the order they were connected,
    // so this one runs before the single-use slot of btnBtnExecClick, which may push a cursor of
    // its own.
    connect(logica_, &TSqlFrameLogica::Comitou, this, [this](const QString& Situacao, const QString& Erro) {
        QApplication::restoreOverrideCursor();
        if (!Erro.isEmpty())
            Mensagem(TextoErroLegivel(Erro), QStringLiteral("Erro"), MB_ICONERROR);
        else
            stat1->setText(Situacao);
    });
    connect(logica_, &TSqlFrameLogica::PendentesMudaram, this, &TSQLFrame::atualizaPainel);
}

QWidget* TSQLFrame::montaEsquerda() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    lstTabelas = new QListWidget;
    lstTabelas->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTabelas->addItems(logica_->Tabelas());
    lstCampos = new QListWidget;
    l->addWidget(new QLabel(QStringLiteral("Tabelas")));
    l->addWidget(lstTabelas, 2);
    l->addWidget(new QLabel(QStringLiteral("Campos")));
    l->addWidget(lstCampos, 1);
    connect(lstTabelas, &QListWidget::itemClicked, this, &TSQLFrame::EscolheTabela);
    connect(lstTabelas, &QListWidget::itemDoubleClicked, this, &TSQLFrame::EscolheTabela);
    return w;
}

QWidget* TSQLFrame::montaCentro() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    mmoSQL = new QPlainTextEdit;
    mmoSQL->setMaximumHeight(140);
    QFont fonte(QStringLiteral("Monospace"));
    fonte.setStyleHint(QFont::TypeWriter);
    mmoSQL->setFont(fonte);
    btnExec = new QPushButton(QStringLiteral("Executa"));
    btnExec->setToolTip(QStringLiteral("Execute the SQL statement (F9)"));
    btnExec->setDefault(true);
    btnExecLog = new QPushButton(QStringLiteral("Histórico"));
    btnExecToTab = new QPushButton(QStringLiteral("Exec to Tab"));
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnExec);
    botoes->addWidget(btnExecLog);
    botoes->addWidget(btnExecToTab);
    botoes->addStretch();
    VST1 = new QTableView;
    VST1->setModel(&logica_->Resultado());
    // setItemDelegate does not take ownership; the grid is given as parent so that the delegate is
    // freed with it.
    VST1->setItemDelegate(new TDelegadoCelula(VST1));
    VST1->horizontalHeader()->setSectionsMovable(true);
    VST1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    VST1->horizontalHeader()->setSortIndicatorShown(false);
    VST1->verticalHeader()->setDefaultSectionSize(20);
    VST1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    pnlUpdate = new QWidget;
    auto* lu = new QHBoxLayout(pnlUpdate);
    lu->setContentsMargins(0, 0, 0, 0);
    mmoUpdate = new QPlainTextEdit;
    mmoUpdate->setReadOnly(true);
    mmoUpdate->setMaximumHeight(90);
    btnComita = new QPushButton(QStringLiteral("Comita"));
    btnCancela = new QPushButton(QStringLiteral("Cancela"));
    auto* lb = new QVBoxLayout;
    lb->addWidget(btnComita);
    lb->addWidget(btnCancela);
    lb->addStretch();
    lu->addWidget(mmoUpdate, 1);
    lu->addLayout(lb);
    pnlUpdate->hide();
    l->addWidget(mmoSQL);
    l->addLayout(botoes);
    l->addWidget(VST1, 1);
    l->addWidget(pnlUpdate);

    connect(btnExec, &QPushButton::clicked, this, &TSQLFrame::btnBtnExecClick);
    // The shortcut belongs to the frame, not to the button, so it still fires while btnExec is
    // disabled. That is why btnBtnExecClick tests Ocupado itself.
    auto* f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(f9, &QShortcut::activated, this, &TSQLFrame::btnBtnExecClick);
    connect(btnExecLog, &QPushButton::clicked, this, &TSQLFrame::btnBtnExecLogClick);
    connect(btnExecToTab, &QPushButton::clicked, this, [this] { Q_EMIT ExecToTab(mmoSQL->toPlainText()); });
    connect(btnComita, &QPushButton::clicked, this, &TSQLFrame::btnComitaClick);
    connect(btnCancela, &QPushButton::clicked, this, &TSQLFrame::btnCancelaClick);
    connect(VST1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Coluna) {
        TResultadoSql& r = logica_->Resultado();
        r.ClicaCabecalho(Coluna);
        // A negative ColunaOrdenada means that no column is sorted, and then the arrow is hidden
        // instead of being set on a column.
        VST1->horizontalHeader()->setSortIndicatorShown(r.ColunaOrdenada() >= 0);
        if (r.ColunaOrdenada() >= 0)
            VST1->horizontalHeader()->setSortIndicator(r.ColunaOrdenada(), r.Ordem());
    });
    return w;
}

QWidget* TSQLFrame::montaHistorico() {
    pnlHistorico = new QWidget;
    auto* l = new QVBoxLayout(pnlHistorico);
    l->setContentsMargins(0, 0, 0, 0);
    lst1 = new QListWidget;
    btnLimpaHistorico = new QPushButton(QStringLiteral("Limpa Histórico"));
    btnInsere = new QPushButton(QStringLiteral("Insere"));
    btnCancelaHistorico = new QPushButton(QStringLiteral("Cancela"));
    auto* b = new QHBoxLayout;
    b->addWidget(btnLimpaHistorico);
    b->addStretch();
    b->addWidget(btnInsere);
    b->addWidget(btnCancelaHistorico);
    l->addWidget(lst1, 1);
    l->addLayout(b);
    pnlHistorico->hide();
    connect(lst1, &QListWidget::itemDoubleClicked, this, &TSQLFrame::InsereHistorico);
    connect(btnInsere, &QPushButton::clicked, this, &TSQLFrame::InsereHistorico);
    connect(btnCancelaHistorico, &QPushButton::clicked, this, &TSQLFrame::FechaHistorico);
    connect(btnLimpaHistorico, &QPushButton::clicked, this, [this] {
        logica_->LimpaHistorico();
        lst1->clear();
    });
    return pnlHistorico;
}

// Serves single and double clicks alike. It replaces the whole memo, so picking a table discards
// the statement being typed; nothing is executed.
void TSQLFrame::EscolheTabela() {
    const QListWidgetItem* item = lstTabelas->currentItem();
    if (!item)
        return;
    mmoSQL->setPlainText(QStringLiteral("select * from ") + item->text());
    lstCampos->clear();
    lstCampos->addItems(logica_->Campos(item->text()));
}

void TSQLFrame::btnBtnExecClick() {
    if (logica_->Ocupado())
        return;
    // Answering yes commits first and leaves; the statement is started again by the slot below.
    // Answering no goes on with the execution at once and does not cancel the pending changes
    // here.
    if (!logica_->Pendentes().isEmpty() &&
        Mensagem(QStringLiteral("Deseja comitar as alterações feitas ?"), QStringLiteral("Atenção"),
                 MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // O comando roda quando a gravação der certo.
        auto* conexao = new QMetaObject::Connection;
        *conexao = connect(logica_, &TSqlFrameLogica::Comitou, this,
                           [this, conexao](const QString&, const QString& Erro) {
                               // This slot serves one commit. It is disconnected before the call
                               // below, otherwise later commits would run the memo again. After an
                               // error the statement is not run; after a success the method starts
                               // over from its first test.
                               disconnect(*conexao);
                               delete conexao;
                               if (Erro.isEmpty())
                                   btnBtnExecClick();
                           });
        btnComitaClick();
        return;
    }
    const QString texto = mmoSQL->toPlainText();
    if (texto.trimmed().isEmpty())
        return;
    const QString sql = TSqlFrameLogica::TextoParaExecutar(texto);
    // setPlainText drops the cursor position and the undo history, so the memo is rewritten just
    // when the text to run differs from what was typed.
    if (sql != texto)
        mmoSQL->setPlainText(sql);
    stat1->setText(QStringLiteral("Executando..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnExec->setEnabled(false);
    // A false return is taken as not started, so cursor and button are restored here instead of in
    // the Executou slot.
    if (!logica_->Executa(sql)) {
        QApplication::restoreOverrideCursor();
        btnExec->setEnabled(true);
    }
}

void TSQLFrame::btnComitaClick() {
    // On a successful start the cursor stays until Comitou arrives; a refused start restores it
    // below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!logica_->Comita())
        QApplication::restoreOverrideCursor();
}

void TSQLFrame::btnCancelaClick() {
    logica_->Cancela();
}

// Runs on PendentesMudaram, so the panel appears with the first pending change and goes away when
// none is left.
void TSQLFrame::atualizaPainel() {
    mmoUpdate->setPlainText(logica_->TextoPendentes());
    pnlUpdate->setVisible(!logica_->Pendentes().isEmpty());
}

void TSQLFrame::ajustaColunas() {
    // Largura: o título e mais um pouco, ou o conteúdo das linhas à vista quando é mais largo
    // (até LarguraMaximaColuna, para um texto longo não empurrar as outras colunas); ao menos 40.
    const QFontMetrics fm(VST1->horizontalHeader()->font());
    for (int c = 0; c < logica_->Resultado().columnCount(); ++c) {
        const QString titulo = logica_->Resultado().headerData(c, Qt::Horizontal).toString();
        // Room for the title, five spaces and a fifth of the title's width. With a title of 50
        // pixels and spaces of 3, that is 50 + 15 + 10 = 75.
        const int largura = fm.horizontalAdvance(titulo + QStringLiteral("     ")) +
                            int(std::lround(0.2 * fm.horizontalAdvance(titulo)));
        // The cast is needed because QTableView declares sizeHintForColumn protected while the
        // base class has it public. The limit binds the content alone: content of 500 counts as
        // 320, but a title that needs 400 still gets 400.
        const int conteudo =
            std::min(static_cast<const QAbstractItemView*>(VST1)->sizeHintForColumn(c), LarguraMaximaColuna);
        VST1->setColumnWidth(c, std::max({40, largura, conteudo}));
    }
}

void TSQLFrame::btnBtnExecLogClick() {
    lst1->clear();
    for (const QString& h : logica_->Historico())
        if (!h.trimmed().isEmpty())
            lst1->addItem(h);
    // The two panels share the frame's layout and take turns; FechaHistorico undoes these three
    // steps.
    pnlPrincipal->setEnabled(false);
    pnlPrincipal->hide();
    pnlHistorico->show();
}

void TSQLFrame::InsereHistorico() {
    if (const QListWidgetItem* item = lst1->currentItem())
        mmoSQL->setPlainText(item->text());
    else
        return;
    FechaHistorico();
}

void TSQLFrame::FechaHistorico() {
    pnlHistorico->hide();
    pnlPrincipal->setEnabled(true);
    pnlPrincipal->show();
}

// ---------------------------------------------------------------------------------------------
// TfrmSqlBuilder

TfrmSqlBuilder::TfrmSqlBuilder(orm::Database& Dados, const QStringList& Tabelas,
                               const QString& ArquivoHistorico, QWidget* parent)
    : QWidget(parent, Qt::Window), dados_(Dados), tabelas_(Tabelas), arquivoHistorico_(ArquivoHistorico) {
    setWindowTitle(QStringLiteral("SQL Builder"));
    // Closing the window deletes it, so it has to be created with new and its pointer must not be
    // used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 640);
    tabelas_.sort(Qt::CaseInsensitive);
    pgc1 = new QTabWidget;
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(pgc1);
    // Duplo clique numa aba fecha a ativa; na área vazia das abas, abre uma nova.
    connect(pgc1->tabBar(), &QTabBar::tabBarDoubleClicked, this, [this](int Indice) {
        if (Indice < 0)
            CreateFrame();
        else
            FechaTab();
    });
    // The window opens with one tab, and FechaTab refuses to close the last, so there is a frame
    // to work in from the start.
    CreateFrame();
}

TSQLFrame* TfrmSqlBuilder::CreateFrame(const QString& Texto) {
    auto* frame = new TSQLFrame(dados_, tabelas_, arquivoHistorico_);
    frame->setObjectName(QStringLiteral("P") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    frame->mmoSQL->setPlainText(Texto);
    connect(frame, &TSQLFrame::ExecToTab, this, [this](const QString& T) { CreateFrame(T); });
    // The title counts the tabs before the addition: with two open, the new one is "Sql 3". addTab
    // also makes the tab widget the frame's owner.
    const int i = pgc1->addTab(frame, QStringLiteral("Sql ") + QString::number(pgc1->count() + 1));
    pgc1->setCurrentIndex(i);
    return frame;
}

void TfrmSqlBuilder::FechaTab() {
    if (pgc1->count() <= 1)
        return;
    // removeTab takes the page out without destroying it, so the pointer is fetched first and the
    // frame deleted afterwards, along with its logic object.
    QWidget* w = pgc1->currentWidget();
    pgc1->removeTab(pgc1->currentIndex());
    delete w;
}

TSQLFrame* TfrmSqlBuilder::FrameAtual() const {
    return qobject_cast<TSQLFrame*>(pgc1->currentWidget());
}
