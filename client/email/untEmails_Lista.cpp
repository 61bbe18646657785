/*
 * Shows the e-mail model as a sortable grid and reports what the user does with it. A proxy model
 * sits between the view and the model, so screen rows and model rows differ once the list is
 * sorted; rows are translated by LinhaDoIndice on the way out and by FocaLinha on the way in. A
 * delegate draws the state of each row from the model's roles. Column layout changes are written
 * to an ini file as they happen, except while CarregaColunas is restoring it. Clicks on the read
 * and spam icons are caught before the view handles them and leave as signals.
 */
#include "client/email/untEmails_Lista.h"

#include "common/untFuncoesGerais.h"
#include "platform/widgets/ColumnState.h"
#include "platform/widgets/Glyphs.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMap>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Ícones das imagens da lista (fonte FontAwesome; sem ela, um caractere).
QIcon IconeImagem(int Imagem) {
    struct Glifo {
        char32_t codigo;
        QColor cor;
    };
    static const QMap<int, Glifo> glifos{
        {0, {0xf2b6, QColor(0x80, 0x80, 0x80)}},  // lido
        {1, {0xf0e0, QColor(0x1f, 0x5f, 0xb0)}},  // não lido
        {2, {0xf0c6, QColor(0x40, 0x40, 0x40)}},  // anexo
        {3, {0xf017, QColor(0xd0, 0x90, 0x00)}},  // auditoria pendente
        {4, {0xf00c, QColor(0x20, 0x90, 0x20)}},  // liberado
        {5, {0xf00d, QColor(0xc0, 0x20, 0x20)}},  // rejeitado
        {9, {0xf024, QColor(0xa0, 0xa0, 0xa0)}},  // normal
        {10, {0xf024, QColor(0xe0, 0x80, 0x00)}}, // urgente
        {11, {0xf024, QColor(0xd0, 0x10, 0x10)}}, // crítico
        {21, {0xf05e, QColor(0xc0, 0x20, 0x20)}}, // SPAM
    };
    static QMap<int, QIcon> cache;
    if (!cache.contains(Imagem)) {
        // An image number missing from the table yields code 0 and so an empty icon. That result
        // is cached too, and the delegate then falls back to TextoImagem.
        const Glifo g = glifos.value(Imagem, Glifo{0, Qt::black});
        cache.insert(Imagem, g.codigo ? widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), g.codigo, g.cor)
                                      : QIcon());
    }
    return cache.value(Imagem);
}

// Used when no icon could be made. Numbers without a case here give an empty text, so the cell is
// drawn blank: 11 shows "!!", while 9 shows nothing.
QString TextoImagem(int Imagem) {
    switch (Imagem) {
    case 0:
        return QStringLiteral("○");
    case 1:
        return QStringLiteral("●");
    case 2:
        return QStringLiteral("@");
    case 10:
        return QStringLiteral("!");
    case 11:
        return QStringLiteral("!!");
    case 21:
        return QStringLiteral("S");
    default:
        return {};
    }
}

// Negrito nos não lidos, prata nas linhas que saíram da pasta, itálico na linha focada; os
// ícones pelas imagens do modelo.
class TDelegadoEmails : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Must be set by the creator for the italics to work; while it is null no row is italic.
    QTreeView* Vista = nullptr;

    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        const bool apagado = i.data(TModeloEmails::PapelApagado).toBool();
        // The two styles exclude each other: a row that left the folder turns silver and is not
        // made bold, even when unread.
        if (apagado)
            o->palette.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
        else
            o->font.setBold(!i.data(TModeloEmails::PapelLido).toBool());
        // Both indexes belong to the proxy, so their rows compare directly. Without focus the
        // current row is -1, which matches no row.
        o->font.setItalic(Vista && Vista->currentIndex().row() == i.row());
        const QVariant img = i.data(TModeloEmails::PapelImagem);
        // An invalid or negative image leaves the cell with the text and icon prepared by the base
        // class.
        if (img.isValid() && img.toInt() >= 0) {
            const QIcon icone = IconeImagem(img.toInt());
            if (!icone.isNull()) {
                o->icon = icone;
                // The style draws the icon only when this flag is set; the base class sets it just
                // for models that supply a decoration themselves.
                o->features |= QStyleOptionViewItem::HasDecoration;
                o->decorationAlignment = Qt::AlignCenter;
                o->decorationSize = QSize(14, 14);
            } else {
                o->text = TextoImagem(img.toInt());
                o->displayAlignment = Qt::AlignCenter;
            }
        }
    }
};

// Names in model order, which is the header's logical order. Saving and restoring must use the
// same list for the stored layout to match its columns.
QStringList NomesColunas() {
    QStringList nomes;
    for (const auto& c : TModeloEmails::ColunasPadrao())
        nomes << c.Nome;
    return nomes;
}

} // namespace

TListaEmails::TListaEmails(TModeloEmails& Modelo, QWidget* Dono) : QTreeView(Dono), modelo_(Modelo) {
    setObjectName(QStringLiteral("Grid"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(&modelo_);
    // Sorting compares the values the model gives for EditRole instead of the displayed text.
    proxy_->setSortRole(Qt::EditRole);
    setModel(proxy_);
    auto* delegado = new TDelegadoEmails(this);
    delegado->Vista = this;
    setItemDelegate(delegado);
    montaColunas();
    // setModel creates the selection model, so these connections must come after it; replacing the
    // model later would leave them tied to the old one.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TListaEmails::FocoMudou);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TListaEmails::SelecaoMudou);
    viewport()->installEventFilter(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TListaEmails::MenuPedido);
    // "??" só aparece na caixa de saída.
    setColumnHidden(TModeloEmails::Grid_Auditar, true);
}

// Needs the model to be set already, because the header has no sections to size or move before
// that.
void TListaEmails::montaColunas() {
    QHeaderView* h = header();
    h->setSectionsMovable(true);
    h->setStretchLastSection(false);
    // Section -1 means no sort column, so the list starts in the model's own order.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    const auto& cols = TModeloEmails::ColunasPadrao();
    for (size_t c = 0; c < cols.size(); ++c) {
        h->resizeSection(int(c), cols[c].Largura);
        if (cols[c].Fixa)
            h->setSectionResizeMode(int(c), QHeaderView::Fixed);
    }
    // The subject absorbs the spare width, which is why stretching the last section is turned off
    // above.
    h->setSectionResizeMode(TModeloEmails::Grid_Assunto, QHeaderView::Stretch);
    // As posições padrão.
    std::vector<std::pair<int, int>> pos;
    for (size_t c = 0; c < cols.size(); ++c)
        pos.emplace_back(cols[c].Posicao, int(c));
    std::sort(pos.begin(), pos.end());
    // Fills the places from left to right, so a section already placed is not disturbed by later
    // moves. With positions 2, 0, 1 for columns 0, 1, 2, the order goes 0,1,2 to 1,0,2 and then
    // 1,2,0.
    for (int v = 0; v < int(pos.size()); ++v)
        h->moveSection(h->visualIndex(pos[size_t(v)].second), v);
    // Connected after the default widths and moves, so applying them above does not write the
    // file.
    connect(h, &QHeaderView::sectionMoved, this, [this] { salvaColunas(); });
    connect(h, &QHeaderView::sectionResized, this, [this] { salvaColunas(); });
    connect(h, &QHeaderView::sortIndicatorChanged, this, [this] { salvaColunas(); });
}

void TListaEmails::CarregaColunas() {
    // Restoring can fire the header signals connected in montaColunas; the flag makes salvaColunas
    // ignore them, so a half-restored layout is not written back.
    carregandoColunas_ = true;
    widgets::restoreColumnState(header(), NomesColunas(), PathAppData() + QStringLiteral("cfg_treelist.ini"));
    // Sorts the proxy by whatever column and order the header now shows; section -1 keeps the
    // model's order.
    if (header()->isSortIndicatorShown() || header()->sortIndicatorSection() >= 0)
        proxy_->sort(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
    carregandoColunas_ = false;
}

void TListaEmails::salvaColunas() {
    if (!carregandoColunas_)
        widgets::saveColumnState(header(), NomesColunas(),
                                 PathAppData() + QStringLiteral("cfg_treelist.ini"));
}

// Sets each of these columns explicitly, so the result does not depend on the previous folder. For
// Saida, spam is hidden while mailbox name, audit and user are shown; for Caixa, mailbox name,
// audit and user are hidden and spam is shown.
void TListaEmails::MostraColunas(TTipoPasta t) {
    setColumnHidden(TModeloEmails::Grid_Spam, t == TTipoPasta::Spam || t == TTipoPasta::Saida);
    setColumnHidden(TModeloEmails::grid_CaixaNome,
                    t == TTipoPasta::Caixa || t == TTipoPasta::EntradaCompleta);
    setColumnHidden(TModeloEmails::Grid_Auditar, t != TTipoPasta::Saida);
    setColumnHidden(TModeloEmails::grid_Usuario, t == TTipoPasta::Caixa);
    setColumnHidden(TModeloEmails::Grid_CategoriaCor, false);
}

// Expects an index of the proxy. If sorting puts model row 7 at the top, the index of screen row 0
// returns 7.
int TListaEmails::LinhaDoIndice(const QModelIndex& Indice) const {
    return Indice.isValid() ? proxy_->mapToSource(Indice).row() : -1;
}

int TListaEmails::LinhaFocada() const {
    return LinhaDoIndice(currentIndex());
}

// Replaces the whole selection with this row. FocoMudou comes from currentRowChanged, so focusing
// the row that already has the focus does not emit it.
void TListaEmails::FocaLinha(int Linha) {
    const QModelIndex i = proxy_->mapFromSource(modelo_.index(Linha, TModeloEmails::Grid_Assunto));
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

QList<int> TListaEmails::LinhasSelecionadas() const {
    QList<int> linhas;
    if (!selectionModel())
        return linhas;
    for (const QModelIndex& i : selectionModel()->selectedRows()) {
        const int l = LinhaDoIndice(i);
        // Drops rows that do not map to an existing model row, so callers can use the numbers
        // directly. QuantasSelecionadas counts without this check.
        if (l >= 0 && l < modelo_.rowCount())
            linhas << l;
    }
    return linhas;
}

int TListaEmails::QuantasSelecionadas() const {
    return selectionModel() ? int(selectionModel()->selectedRows().size()) : 0;
}

void TListaEmails::SelecionaFocada() {
    QItemSelectionModel* selecao = selectionModel();
    const QModelIndex atual = currentIndex();
    // The Rows flag extends the selection to the full row, which selectedRows needs in order to
    // report it. An existing selection is left untouched.
    if (selecao && atual.isValid() && !selecao->hasSelection())
        selecao->select(atual, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool TListaEmails::eventFilter(QObject* Objeto, QEvent* Evento) {
    // Um clique no ícone de leitura ou de SPAM age só naquela linha, sem mudar o foco.
    if (Objeto == viewport() && Evento->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(Evento);
        // Mouse positions on the viewport are already in the coordinates indexAt expects.
        const QModelIndex i = indexAt(m->position().toPoint());
        if (i.isValid() && i.column() == TModeloEmails::Grid_Lido && m->button() == Qt::LeftButton) {
            Q_EMIT LidoClicado(LinhaDoIndice(i));
            // Returning true stops the press before the view sees it, which is what keeps focus
            // and selection unchanged. Other buttons and columns fall through to the normal
            // handling.
            return true;
        }
        if (i.isValid() && i.column() == TModeloEmails::Grid_Spam && m->button() == Qt::LeftButton &&
            !isColumnHidden(TModeloEmails::Grid_Spam)) {
            Q_EMIT SpamClicado(LinhaDoIndice(i));
            return true;
        }
    }
    return QTreeView::eventFilter(Objeto, Evento);
}
