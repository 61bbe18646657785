/*
 * Draws a report LayoutModel as a stack of band items with component items inside them, and turns
 * mouse, keyboard, drop and menu input into layout changes. An edit asks the model for a
 * LayoutChange, which empilha either reports as refused or pushes on the undo stack; the model's
 * signals then create, refresh or delete the items. Mouse drags are the exception: they move the
 * items directly as a preview, and the model is consulted only on release. Selection lives both in
 * the scene and in ordem_, which adds the order of choice, and the two are synchronised with the
 * scene's signals blocked where needed. Scene units are millimetres, so zoom lives only in the
 * view transform.
 */
#include "reports/designer/untDesignerCanvas.h"

#include "reports/designer/untDesignerItens.h"

#include "platform/report/LayoutCommands.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>

TDesignerCanvas::TDesignerCanvas(report::LayoutModel* Modelo, QUndoStack* Pilha, QWidget* parent)
    : QGraphicsView(parent), modelo_(Modelo), pilha_(Pilha), cena_(new QGraphicsScene(this)) {
    setScene(cena_);
    cena_->setBackgroundBrush(QColor(0xb8, 0xbe, 0xc8));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDragMode(RubberBandDrag);
    setRubberBandSelectionMode(Qt::IntersectsItemShape);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setRenderHint(QPainter::Antialiasing, false);
    setRenderHint(QPainter::TextAntialiasing, true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not show the resize cursors on hover.
    setMouseTracking(true);
    aplicaZoom();

    // Must come before reconstroi: that ends in seleciona, whose selecaoMudou signal runs
    // atualizaAcoes, and acaoApagar_ would still be null there.
    montaAcoes();
    connect(cena_, &QGraphicsScene::selectionChanged, this, &TDesignerCanvas::aoMudarSelecaoDaCena);
    connect(this, &TDesignerCanvas::selecaoMudou, this, &TDesignerCanvas::atualizaAcoes);
    connect(modelo_, &report::LayoutModel::layoutReset, this, [this] {
        pilha_->clear();
        reconstroi();
    });
    connect(modelo_, &report::LayoutModel::bandsChanged, this, &TDesignerCanvas::reconstroi);
    connect(modelo_, &report::LayoutModel::settingsChanged, this, [this] {
        // Só a largura da página muda o desenho (o script e o pipeline não aparecem nele).
        if (!bandas_.empty() && bandas_.begin()->second->largura() != modelo_->bandWidth())
            reconstroi();
    });
    connect(modelo_, &report::LayoutModel::componentsInserted, this, [this](const QList<int>& Ids) {
        for (int id : Ids)
            criaItem(id);
    });
    connect(modelo_, &report::LayoutModel::componentsRemoved, this, [this](const QList<int>& Ids) {
        for (int id : Ids)
            removeItem(id);
    });
    connect(modelo_, &report::LayoutModel::componentsChanged, this, [this](const QList<int>& Ids) {
        for (int id : Ids)
            atualizaItem(id);
    });
    // A new height shifts the bands below it, so the whole stack is laid out again. The item
    // itself survives, and with it the selection of its components.
    connect(modelo_, &report::LayoutModel::bandChanged, this, [this](int Banda) {
        const auto it = bandas_.find(Banda);
        if (it == bandas_.end())
            return;
        it->second->setAltura(modelo_->band(Banda).height);
        it->second->setTitulo(tituloDa(modelo_->bandInfo(Banda), modelo_->band(Banda), *modelo_));
        empilhaBandas();
    });
    reconstroi();
}

TDesignerCanvas::~TDesignerCanvas() {
    // A cena some com o canvas; as seleções que ela mudar ao sumir não interessam a ninguém.
    disconnect(cena_, nullptr, this, nullptr);
}

void TDesignerCanvas::montaAcoes() {
    using report::Alignment;
    const std::pair<Alignment, const char*> tabela[] = {
        {Alignment::Left, "Alinhar à esquerda"},
        {Alignment::Right, "Alinhar à direita"},
        {Alignment::Top, "Alinhar em cima"},
        {Alignment::Bottom, "Alinhar embaixo"},
        {Alignment::HorizontalCenter, "Centralizar na horizontal"},
        {Alignment::VerticalCenter, "Centralizar na vertical"},
        {Alignment::SameWidth, "Mesma largura"},
        {Alignment::SameHeight, "Mesma altura"},
    };
    for (const auto& [como, texto] : tabela) {
        auto* acao = new QAction(QString::fromUtf8(texto), this);
        acao->setToolTip(QString::fromUtf8(texto) + QStringLiteral(" (pelo primeiro selecionado)"));
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        connect(acao, &QAction::triggered, this, [this, como = como] { alinha(como); });
        acoesAlinhar_ << acao;
    }
    acaoApagar_ = new QAction(QStringLiteral("Apagar"), this);
    connect(acaoApagar_, &QAction::triggered, this, &TDesignerCanvas::apagaSelecionados);
    atualizaAcoes();
}

// Aligning needs a reference plus at least one component to adjust, hence two; deleting needs just
// one.
void TDesignerCanvas::atualizaAcoes() {
    for (QAction* a : acoesAlinhar_)
        a->setEnabled(ordem_.size() >= 2);
    acaoApagar_->setEnabled(!ordem_.isEmpty());
}

// One scene unit is one millimetre, so the scale is pixels per millimetre times the zoom. At 96
// dpi and zoom 1 that is 96 / 25.4, about 3.78 pixels per mm. setTransform replaces the previous
// matrix, so repeated calls do not accumulate.
void TDesignerCanvas::aplicaZoom() {
    const double px = logicalDpiX() / 25.4 * zoom_;
    setTransform(QTransform::fromScale(px, px));
}

void TDesignerCanvas::setZoom(double Fator) {
    zoom_ = std::clamp(Fator, 0.25, 8.0);
    aplicaZoom();
}

// Ctrl+wheel zooms, and a plain wheel scrolls as usual. A common mouse notch reports 120, so one
// notch multiplies the zoom by 1.15 and two by 1.3225; going down divides by the same factors.
// Finer devices get proportional fractions of a step.
void TDesignerCanvas::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // The anchor is switched only around this zoom, so the point under the mouse stays put; a zoom
    // set from elsewhere keeps the centre of the view.
    setTransformationAnchor(AnchorUnderMouse);
    setZoom(zoom_ * std::pow(1.15, event->angleDelta().y() / 120.0));
    setTransformationAnchor(AnchorViewCenter);
    event->accept();
}

void TDesignerCanvas::setGrade(double Mm) {
    // encaixa divides by grade_, so it must stay above zero; zero or a negative value falls back
    // to 1 mm.
    grade_ = Mm > 0 ? Mm : 1.0;
    cena_->update();
}

// Rounds to the nearest grid multiple: with a 2.5 mm grid, 6.0 gives 2.4, rounds to 2 and returns
// 5.0. With snapping off the value passes through unchanged.
double TDesignerCanvas::encaixa(double Mm) const {
    return encaixe_ ? std::round(Mm / grade_) * grade_ : Mm;
}

// Throws away the items and builds them again from the model. The selection is saved as ids,
// because the item pointers die with the scene contents, and is restored at the end for the ids
// that still exist.
void TDesignerCanvas::reconstroi() {
    const QList<int> antes = ordem_;
    // Um arrasto em curso perde os itens que pegou: termina sem alterar nada.
    modo_ = Modo::Nenhum;
    origens_.clear();
    bandaArrastada_ = nullptr;
    {
        // Deleting selected items would emit selectionChanged while bandas_ and itens_ still hold
        // pointers to destroyed items. The block lasts until the scene is empty, and the maps are
        // cleared right after.
        const QSignalBlocker bloqueio(cena_);
        cena_->clear();
    }
    bandas_.clear();
    itens_.clear();
    ordem_.clear();
    for (const report::BandInfo& b : modelo_->bands()) {
        // Nested bands lose kRecuo of width per level, matching the offset empilhaBandas gives
        // them, so their right edges line up. The floor of 10 mm keeps a deeply nested band
        // visible.
        const double largura = modelo_->bandWidth() - kRecuo * b.level;
        auto* item = new TItemBanda(b.id, std::max(10.0, largura), modelo_->band(b.id).height,
                                    tituloDa(b, modelo_->band(b.id), *modelo_), this);
        cena_->addItem(item);
        bandas_[b.id] = item;
        for (int c : modelo_->componentsOf(b.id))
            criaItem(c);
    }
    empilhaBandas();
    // The new items start without the highlight, so the chosen band gets it back by id; if that
    // band is gone, the choice falls back to -1.
    if (const auto it = bandas_.find(bandaEscolhida_); it != bandas_.end())
        it->second->setEscolhida(true);
    else
        bandaEscolhida_ = -1;
    seleciona(antes);
}

// Lays the bands out from top to bottom in model order. Each position is the origin of the band's
// body, with kTitulo reserved above it, which is why the title strip has negative local y in
// bandaEm. It must run again whenever a band height changes, including during a height drag.
void TDesignerCanvas::empilhaBandas() {
    double y = 0;
    for (const report::BandInfo& b : modelo_->bands()) {
        const auto it = bandas_.find(b.id);
        if (it == bandas_.end())
            continue;
        y += kTitulo;
        it->second->setPos(kRecuo * b.level, y);
        y += it->second->altura() + kEspaco;
    }
    // Leaves a 4 mm margin on each side: for a 190 mm page the rectangle runs from -4 to 194. It
    // starts at -2 and ends 4 mm below the last gap.
    cena_->setSceneRect(-4, -2, modelo_->bandWidth() + 8, y + 6);
}

// Does nothing if the band has no item or the component already has one, so repeated notifications
// create no duplicates. Being a child of the band item makes its coordinates relative to the band
// and lets it follow when the stack moves.
void TDesignerCanvas::criaItem(int Id) {
    const auto banda = bandas_.find(modelo_->bandOf(Id));
    if (banda == bandas_.end() || itens_.count(Id))
        return;
    auto* item = new TItemComponente(Id);
    item->setParentItem(banda->second);
    item->setComponente(modelo_->component(Id));
    itens_[Id] = item;
}

// Brings one item in line with the model, whatever its state: creates it if missing, removes it if
// its band has no item, and reparents it if it changed band. The reparenting comes before the
// reload because the geometry is relative to the band. mouseReleaseEvent also uses this to undo a
// refused drag.
void TDesignerCanvas::atualizaItem(int Id) {
    const auto it = itens_.find(Id);
    if (it == itens_.end()) {
        criaItem(Id);
        return;
    }
    const auto banda = bandas_.find(modelo_->bandOf(Id));
    if (banda == bandas_.end()) {
        removeItem(Id);
        return;
    }
    if (it->second->parentItem() != banda->second)
        it->second->setParentItem(banda->second);
    it->second->setComponente(modelo_->component(Id));
}

void TDesignerCanvas::removeItem(int Id) {
    const auto it = itens_.find(Id);
    if (it == itens_.end())
        return;
    TItemComponente* item = it->second;
    // Leaves the map before the delete, because the deletion can emit selectionChanged at once,
    // and code reacting to it must not find a dangling pointer here.
    itens_.erase(it);
    delete item; // a cena avisa a mudança da seleção
}

// Replaces the selection, keeping the order given; unknown ids and repeats are dropped, so {7, 3,
// 7} becomes {7, 3}. The scene is blocked because its handler would react to every single step and
// add the ids by its own rule. selecaoMudou goes out once at the end, even if the result is the
// same as before.
void TDesignerCanvas::seleciona(const QList<int>& Ids) {
    {
        const QSignalBlocker bloqueio(cena_);
        cena_->clearSelection();
        ordem_.clear();
        for (int id : Ids) {
            const auto it = itens_.find(id);
            if (it != itens_.end() && !ordem_.contains(id)) {
                it->second->setSelected(true);
                ordem_ << id;
            }
        }
    }
    // Selected components and a chosen band exclude each other, so choosing components releases
    // the band.
    if (!ordem_.isEmpty())
        escolheBanda(-1);
    Q_EMIT selecaoMudou(ordem_);
}

// Merges the scene's unordered selection into ordem_: components still selected keep their place,
// and new ones go to the end by ascending id. With ordem_ {5, 2} and 1, 2, 5 and 9 selected, the
// result is {5, 2, 1, 9}. The first element matters because alignment uses it as the reference.
void TDesignerCanvas::aoMudarSelecaoDaCena() {
    QList<int> agora;
    for (QGraphicsItem* i : cena_->selectedItems())
        if (auto* c = dynamic_cast<TItemComponente*>(i))
            agora << c->id();
    QList<int> nova;
    for (int id : ordem_)
        if (agora.contains(id))
            nova << id;
    std::sort(agora.begin(), agora.end());
    for (int id : agora)
        if (!nova.contains(id))
            nova << id;
    // The scene may signal without a real difference, and stopping here avoids a needless
    // selecaoMudou.
    if (nova == ordem_)
        return;
    ordem_ = nova;
    if (!ordem_.isEmpty())
        escolheBanda(-1);
    Q_EMIT selecaoMudou(ordem_);
}

QString TDesignerCanvas::tituloDaBanda(int Banda) const {
    const auto it = bandas_.find(Banda);
    return it == bandas_.end() ? QString() : it->second->titulo();
}

// Goes from band millimetres to scene to viewport pixels, so the result is only good until the
// next scroll or zoom. An unknown band gives the point (0, 0).
QPoint TDesignerCanvas::pontoNaTela(int Banda, QPointF Mm) const {
    const auto it = bandas_.find(Banda);
    if (it == bandas_.end())
        return QPoint();
    return mapFromScene(it->second->mapToScene(Mm));
}

TItemComponente* TDesignerCanvas::componenteEm(const QPoint& PontoTela) const {
    // O item de cima primeiro; a borda de um selecionado conta mesmo um pouco para fora dele.
    for (QGraphicsItem* i : items(PontoTela))
        if (auto* c = dynamic_cast<TItemComponente*>(i)) {
            const QPointF local = c->mapFromScene(mapToScene(PontoTela));
            if (QRectF(QPointF(0, 0), c->tamanho()).contains(local) || c->naAlca(local))
                return c;
        }
    return nullptr;
}

// The body covers local y from 0 to the height, and the title strip from -kTitulo up to but not
// including 0, so a point on the boundary belongs to the body. The gap between bands belongs to
// neither and gives null. NoTitulo is written only when a band is found, so callers must
// initialise it.
TItemBanda* TDesignerCanvas::bandaEm(const QPointF& PontoCena, bool* NoTitulo) const {
    for (const auto& [id, b] : bandas_) {
        const QPointF local = b->mapFromScene(PontoCena);
        if (local.x() < 0 || local.x() > b->largura())
            continue;
        if (local.y() >= 0 && local.y() <= b->altura()) {
            if (NoTitulo)
                *NoTitulo = false;
            return b;
        }
        if (local.y() < 0 && local.y() >= -kTitulo) {
            if (NoTitulo)
                *NoTitulo = true;
            return b;
        }
    }
    return nullptr;
}

TItemBanda* TDesignerCanvas::bandaNaBorda(const QPointF& PontoCena) const {
    // Três pixels para cada lado da borda de baixo, qualquer que seja o zoom.
    const double tolerancia = std::max(kAlca / 2, 3.0 / transform().m11());
    for (const auto& [id, b] : bandas_) {
        const QPointF local = b->mapFromScene(PontoCena);
        if (local.x() >= 0 && local.x() <= b->largura() && std::abs(local.y() - b->altura()) <= tolerancia)
            return b;
    }
    return nullptr;
}

// The single route by which edits reach the undo stack. A change carrying an error is announced
// through alteracaoRecusada and not pushed. Callers that previewed something on screen must
// restore it when this returns false. Junta is handed on to pushChange: arrow moves use 1, arrow
// resizes use 2 and the rest 0.
bool TDesignerCanvas::empilha(report::LayoutChange Alteracao, const QString& Texto, int Junta) {
    if (!Alteracao.error.isEmpty()) {
        Q_EMIT alteracaoRecusada(Alteracao.error);
        return false;
    }
    return report::pushChange(pilha_, modelo_, std::move(Alteracao), Texto, Junta);
}

void TDesignerCanvas::escolheBanda(int Banda) {
    if (Banda == bandaEscolhida_)
        return;
    // Visits the old band and then the new one: going from 3 to 5 turns 3 off and 5 on. An id of
    // -1 or of a removed band is not in the map and is skipped.
    for (int b : {bandaEscolhida_, Banda})
        if (const auto it = bandas_.find(b); it != bandas_.end())
            it->second->setEscolhida(b == Banda);
    bandaEscolhida_ = Banda;
    Q_EMIT bandaEscolhida(Banda);
}

// Arms a single insertion: the next left click consumes it, even outside a band, and Esc cancels
// it.
void TDesignerCanvas::insereNoProximoClique(report::ComponentType Tipo) {
    inserir_ = Tipo;
    viewport()->setCursor(Qt::CrossCursor);
}

namespace {

// Sets a starting size and text per type, in millimetres; whatever a case leaves alone keeps the
// Component default. The position is filled in later by insere.
Component novoComponente(ComponentType Tipo) {
    Component c;
    c.type = Tipo;
    switch (Tipo) {
    case ComponentType::Label:
        c.text = QStringLiteral("Rótulo");
        break;
    case ComponentType::Memo:
        c.text = QStringLiteral("Memo");
        c.width = 40;
        c.height = 10;
        c.wordWrap = true;
        break;
    case ComponentType::DataMemo:
        c.width = 40;
        c.height = 10;
        c.wordWrap = true;
        break;
    case ComponentType::Line:
        c.width = 40;
        c.height = 1;
        break;
    case ComponentType::Shape:
        c.height = 10;
        break;
    case ComponentType::Image:
        c.height = 20;
        break;
    case ComponentType::SubReport:
        c.width = 60;
        c.height = 10;
        break;
    case ComponentType::SystemVariable:
        c.width = 30;
        break;
    default:
        c.width = 30;
        break;
    }
    return c;
}

} // namespace

void TDesignerCanvas::insere(report::Component C, TItemBanda* Banda, QPointF PontoCena) {
    const QPointF local = Banda->mapFromScene(PontoCena);
    C.left = std::max(0.0, encaixa(local.x()));
    C.top = std::max(0.0, encaixa(local.y()));
    report::LayoutChange alteracao = modelo_->add(Banda->id(), C);
    // The id must be read before the change is moved into empilha. An empty change has no
    // component, hence -1.
    const int id = alteracao.components.empty() ? -1 : alteracao.components.front().id;
    if (!empilha(std::move(alteracao), QStringLiteral("Inserir")))
        return;
    // seleciona ignores ids that have no item, so it can only run after the push has let the model
    // announce the new component.
    seleciona({id});
    Q_EMIT componenteInserido(id);
}

// The order of the tests sets the priority: pending insertion, component, band title, bottom edge
// of a band, and last the selection rectangle. Only the component and edge cases start a drag by
// setting modo_; the others leave it at Nenhum.
void TDesignerCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    setFocus();
    const QPointF cena = mapToScene(event->position().toPoint());
    bool noTitulo = false;
    TItemBanda* banda = bandaEm(cena, &noTitulo);
    if (inserir_) {
        const ComponentType tipo = *inserir_;
        inserir_.reset();
        viewport()->unsetCursor();
        if (banda && !noTitulo)
            insere(novoComponente(tipo), banda, cena);
        event->accept();
        return;
    }
    if (TItemComponente* item = componenteEm(event->position().toPoint())) {
        const bool junta = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (junta) {
            item->setSelected(!item->isSelected());
            // Ctrl or Shift on a selected component takes it out of the selection, and no drag may
            // start from it.
            if (!item->isSelected()) {
                event->accept();
                return;
            }
        } else if (!item->isSelected()) {
            const QSignalBlocker bloqueio(cena_);
            cena_->clearSelection();
            item->setSelected(true);
            ordem_.clear();
        }
        // Called by hand because the branch above blocks the scene's signal; with ordem_ emptied
        // there, the clicked component becomes the first. A click on an already selected component
        // skips that branch, so the whole group can be dragged.
        aoMudarSelecaoDaCena();
        modo_ = item->naAlca(item->mapFromScene(cena)) ? Modo::Redimensiona : Modo::Move;
        inicio_ = cena;
        referencia_ = item->id();
        // The drag is always computed from these starting rectangles and not from the previous
        // move, so snapping errors do not build up.
        origens_.clear();
        for (int id : ordem_)
            origens_[id] = Origem{modelo_->bandOf(id), modelo_->geometry(id)};
        event->accept();
        return;
    }
    if (banda && noTitulo) {
        cena_->clearSelection();
        escolheBanda(banda->id());
        event->accept();
        return;
    }
    // Does not return yet: the grab zone of a bottom edge reaches a little below the body, where
    // bandaEm finds no band.
    if (!banda)
        escolheBanda(-1); // fora das bandas: o relatório
    if (TItemBanda* borda = bandaNaBorda(cena)) {
        modo_ = Modo::AlturaBanda;
        inicio_ = cena;
        bandaArrastada_ = borda;
        alturaOriginal_ = borda->altura();
        event->accept();
        return;
    }
    // Área vazia: o retângulo de seleção; Shift junta como Ctrl.
    if (event->modifiers() & Qt::ShiftModifier) {
        // QGraphicsView extends the selection only when it sees Ctrl, so it receives a copy of the
        // event with Shift swapped for Ctrl.
        QMouseEvent copia(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(),
                          (event->modifiers() & ~Qt::ShiftModifier) | Qt::ControlModifier);
        QGraphicsView::mousePressEvent(&copia);
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void TDesignerCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF cena = mapToScene(event->position().toPoint());
    if (modo_ == Modo::Nenhum) {
        // O cursor mostra onde arrastar redimensiona.
        TItemComponente* item = componenteEm(event->position().toPoint());
        if (item && item->naAlca(item->mapFromScene(cena)))
            viewport()->setCursor(Qt::SizeFDiagCursor);
        else if (!item && bandaNaBorda(cena))
            viewport()->setCursor(Qt::SizeVerCursor);
        else if (!inserir_)
            viewport()->unsetCursor();
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    // Total displacement since the press, in millimetres at any zoom, since both points are in
    // scene coordinates.
    const QPointF d = cena - inicio_;
    if (modo_ == Modo::AlturaBanda) {
        if (!bandaArrastada_)
            return;
        // Only the item changes here; the model keeps the old height until the release. A 20 mm
        // band dragged by 3.4 on a 1 mm grid shows 23, and dragging above the top stops at 0.
        bandaArrastada_->setAltura(std::max(0.0, encaixa(alturaOriginal_ + d.y())));
        empilhaBandas();
        return;
    }
    const auto ref = origens_.find(referencia_);
    if (ref == origens_.end())
        return;
    const QRectF g = ref->second.Rect;
    if (modo_ == Modo::Move) {
        // O componente pego encaixa na grade; os outros vão junto.
        const double dx = encaixa(g.left() + d.x()) - g.left();
        const double dy = encaixa(g.top() + d.y()) - g.top();
        for (const auto& [id, o] : origens_)
            if (const auto it = itens_.find(id); it != itens_.end())
                it->second->setPos(o.Rect.left() + dx, o.Rect.top() + dy);
    } else {
        // It is the right edge that snaps, not the width: left 10, width 20.4 and a drag of 5 put
        // the edge at 35.4, which snaps to 35, so dw is 4.6 and the width 25. The others grow by
        // the same amount, each stopping at kMinimumSize.
        const double dw = encaixa(g.right() + d.x()) - g.right();
        const double dh = encaixa(g.bottom() + d.y()) - g.bottom();
        for (const auto& [id, o] : origens_)
            if (const auto it = itens_.find(id); it != itens_.end())
                it->second->setTamanho(
                    QSizeF(std::max(report::LayoutModel::kMinimumSize, o.Rect.width() + dw),
                           std::max(report::LayoutModel::kMinimumSize, o.Rect.height() + dh)));
    }
    event->accept();
}

void TDesignerCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const Modo modo = modo_;
    // The drag ends before anything is pushed, so code that runs in response to the change no
    // longer sees one in progress.
    modo_ = Modo::Nenhum;
    if (modo == Modo::Nenhum) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (modo == Modo::AlturaBanda) {
        if (!bandaArrastada_)
            return;
        const int banda = bandaArrastada_->id();
        const double altura = bandaArrastada_->altura();
        // The id and height are already copied, because the push can lead to reconstroi, which
        // destroys the band item.
        bandaArrastada_ = nullptr;
        if (altura != alturaOriginal_ &&
            !empilha(modelo_->setBandProperty(banda, QStringLiteral("height"), altura),
                     QStringLiteral("Altura da banda"))) {
            // A refused change leaves the model as it was and brings no signal to correct the
            // preview, so the height is put back here.
            bandas_[banda]->setAltura(alturaOriginal_);
            empilhaBandas();
        }
        return;
    }
    std::vector<report::LayoutModel::Placement> lugares;
    for (const auto& [id, o] : origens_) {
        const auto it = itens_.find(id);
        // A component removed during the drag still has its origin stored but no item, so it is
        // left out.
        if (it == itens_.end())
            continue;
        TItemComponente* item = it->second;
        int banda = o.Banda;
        QRectF rect(item->pos(), item->tamanho());
        if (modo == Modo::Move) {
            // Solto sobre outra banda, o componente passa a ela.
            TItemBanda* destino = bandaEm(item->scenePos() + QPointF(0.01, 0.01));
            if (destino && destino->id() != banda) {
                banda = destino->id();
                rect.moveTopLeft(destino->mapFromScene(item->scenePos()));
                // Snaps again because the previous snap was relative to the old band, whose origin
                // may be off the new one's grid. At scene y 57.3 over a body starting at 40.5, the
                // local top is 16.8 and snaps to 17.
                rect.moveTopLeft(QPointF(encaixa(rect.left()), encaixa(rect.top())));
            }
        }
        lugares.push_back({id, banda, rect});
    }
    origens_.clear();
    // Copied because the push can change ordem_ through the selection signals.
    const QList<int> sel = ordem_;
    if (!empilha(modelo_->place(lugares),
                 modo == Modo::Move ? QStringLiteral("Mover") : QStringLiteral("Redimensionar")))
        for (int id : sel)
            atualizaItem(id); // nada mudou: de volta ao que o modelo tem
}

void TDesignerCanvas::keyPressEvent(QKeyEvent* event) {
    const int tecla = event->key();
    if (tecla == Qt::Key_Escape) {
        inserir_.reset();
        viewport()->unsetCursor();
        seleciona({});
        escolheBanda(-1);
        return;
    }
    if (tecla == Qt::Key_Delete) {
        apagaSelecionados();
        return;
    }
    // An arrow step is one grid unit, even with snapping turned off.
    double dx = 0, dy = 0;
    switch (tecla) {
    case Qt::Key_Left:
        dx = -grade_;
        break;
    case Qt::Key_Right:
        dx = grade_;
        break;
    case Qt::Key_Up:
        dy = -grade_;
        break;
    case Qt::Key_Down:
        dy = grade_;
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (ordem_.isEmpty())
        return;
    if (event->modifiers() & Qt::ShiftModifier)
        empilha(modelo_->resize(ordem_, dx, dy), QStringLiteral("Redimensionar"), 2);
    else
        empilha(modelo_->move(ordem_, dx, dy), QStringLiteral("Mover"), 1);
    event->accept();
}

void TDesignerCanvas::alinha(report::Alignment Como) {
    empilha(modelo_->align(ordem_, Como), QStringLiteral("Alinhar"));
}

void TDesignerCanvas::apagaSelecionados() {
    if (!ordem_.isEmpty())
        empilha(modelo_->remove(ordem_), QStringLiteral("Apagar"));
}

// Only the data format is checked here; whether the position is acceptable depends on the band
// under the mouse and is decided in dragMoveEvent and again on the drop.
void TDesignerCanvas::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* m = event->mimeData();
    if (m->hasFormat(QLatin1String(TDesignerCanvas::MimeCampo)) ||
        m->hasFormat(QLatin1String(TDesignerCanvas::MimeComponente)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDesignerCanvas::dragMoveEvent(QDragMoveEvent* event) {
    bool noTitulo = false;
    TItemBanda* banda = bandaEm(mapToScene(event->position().toPoint()), &noTitulo);
    if (banda && !noTitulo)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDesignerCanvas::dropEvent(QDropEvent* event) {
    const QPointF cena = mapToScene(event->position().toPoint());
    bool noTitulo = false;
    TItemBanda* banda = bandaEm(cena, &noTitulo);
    const QMimeData* m = event->mimeData();
    if (!banda || noTitulo) {
        event->ignore();
        return;
    }
    if (m->hasFormat(QLatin1String(TDesignerCanvas::MimeCampo))) {
        // "dbPipeline.Campo": o pipeline até o primeiro ponto, o campo depois dele.
        const QString texto = QString::fromUtf8(m->data(QLatin1String(TDesignerCanvas::MimeCampo))).trimmed();
        const int ponto = texto.indexOf(QLatin1Char('.'));
        // Refuses text without a dot (-1), with an empty pipeline (0) or with an empty field (dot
        // at the end). "vendas.total" has its dot at 6, giving "vendas" and "total".
        if (ponto <= 0 || ponto == texto.size() - 1) {
            event->ignore();
            return;
        }
        Component c = novoComponente(ComponentType::DataText);
        c.pipeline = texto.left(ponto);
        c.field = texto.mid(ponto + 1);
        insere(c, banda, cena);
    } else if (m->hasFormat(QLatin1String(TDesignerCanvas::MimeComponente))) {
        const QString nome = QString::fromUtf8(m->data(QLatin1String(TDesignerCanvas::MimeComponente)));
        bool achou = false;
        // Finds the type by comparing names over the enum values from 0 to SubReport, so a type
        // placed after SubReport would not be recognised in a drop.
        for (int t = 0; t <= int(ComponentType::SubReport) && !achou; ++t)
            if (report::componentTypeName(ComponentType(t)) == nome) {
                insere(novoComponente(ComponentType(t)), banda, cena);
                achou = true;
            }
        if (!achou) {
            event->ignore();
            return;
        }
    } else {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

bool TDesignerCanvas::adicionaBanda(report::BandType Tipo, int SubRelatorio) {
    return empilha(modelo_->addBand(Tipo, SubRelatorio), QStringLiteral("Adicionar banda"));
}

bool TDesignerCanvas::adicionaBandaFilha(int Banda) {
    return empilha(modelo_->addChildBand(Banda), QStringLiteral("Adicionar banda filha"));
}

bool TDesignerCanvas::removeBanda(int Banda) {
    return empilha(modelo_->removeBand(Banda), QStringLiteral("Remover banda"));
}

bool TDesignerCanvas::adicionaGrupo(const QString& Nome, const QString& Campo) {
    return empilha(modelo_->addGroup(Nome, Campo), QStringLiteral("Adicionar grupo"));
}

// The model removes groups by position, so the name is looked up in the current settings. An
// unknown name returns false without emitting alteracaoRecusada.
bool TDesignerCanvas::removeGrupo(const QString& Nome) {
    const auto& grupos = modelo_->settings().report.groups;
    for (size_t i = 0; i < grupos.size(); ++i)
        if (grupos[i].name == Nome)
            return empilha(modelo_->removeGroup(int(i)), QStringLiteral("Remover grupo"));
    return false;
}

void TDesignerCanvas::contextMenuEvent(QContextMenuEvent* event) {
    if (TItemComponente* item = componenteEm(event->pos())) {
        // A right click on an unselected component selects it alone; on a selected one the group
        // stays, so the actions apply to all of it.
        if (!item->isSelected())
            seleciona({item->id()});
        QMenu menu(this);
        // These actions belong to the canvas and are only shown by this temporary menu, so they
        // outlive it.
        menu.addActions(acoesAlinhar_);
        menu.addSeparator();
        menu.addAction(acaoApagar_);
        menu.exec(event->globalPos());
        return;
    }
    TItemBanda* banda = bandaEm(mapToScene(event->pos()));
    if (!banda) {
        QGraphicsView::contextMenuEvent(event);
        return;
    }
    const report::BandInfo info = modelo_->bandInfo(banda->id());
    const int sub = info.subReportComponent;
    // Collects the types already present at the top level of the same report or sub-report, so the
    // menu offers only the missing ones. Child bands have a parentBand and do not count.
    QSet<BandType> existentes;
    for (const report::BandInfo& b : modelo_->bands())
        if (b.subReportComponent == sub && b.parentBand < 0)
            existentes.insert(b.type);
    QMenu menu(this);
    const std::pair<BandType, const char*> tipos[] = {{BandType::Title, "Adicionar banda de título"},
                                                      {BandType::PageHeader, "Adicionar cabeçalho"},
                                                      {BandType::Detail, "Adicionar banda de detalhe"},
                                                      {BandType::Summary, "Adicionar sumário"},
                                                      {BandType::PageFooter, "Adicionar rodapé"}};
    for (const auto& [tipo, texto] : tipos) {
        // Page header and footer are offered only in the main report, where sub is negative.
        const bool soNoPrincipal = tipo == BandType::PageHeader || tipo == BandType::PageFooter;
        if (existentes.contains(tipo) || (soNoPrincipal && sub >= 0))
            continue;
        menu.addAction(QString::fromUtf8(texto), this,
                       [this, tipo = tipo, sub] { adicionaBanda(tipo, sub); });
    }
    // The menu handlers keep the id instead of the item, since a rebuild while the menu is open
    // would destroy the item.
    const int id = banda->id();
    menu.addAction(QStringLiteral("Adicionar banda filha"), this, [this, id] { adicionaBandaFilha(id); });
    if (sub < 0)
        menu.addAction(QStringLiteral("Adicionar grupo..."), this, [this] {
            const QString nome =
                QInputDialog::getText(this, QStringLiteral("Novo grupo"), QStringLiteral("Nome do grupo:"));
            // Cancelling the dialog also returns an empty string, so cancelling and leaving the
            // name blank both give up without creating anything.
            if (nome.isEmpty())
                return;
            const QString campo = QInputDialog::getText(this, QStringLiteral("Novo grupo"),
                                                        QStringLiteral("Campo que quebra o grupo:"));
            if (!campo.isEmpty())
                adicionaGrupo(nome, campo);
        });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remover banda"), this, [this, id] { removeBanda(id); });
    if (!info.group.isEmpty() && sub < 0) {
        const QString grupo = info.group;
        menu.addAction(QStringLiteral("Remover grupo %1").arg(grupo), this,
                       [this, grupo] { removeGrupo(grupo); });
    }
    menu.exec(event->globalPos());
}
