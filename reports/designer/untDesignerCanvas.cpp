#include "reports/designer/untDesignerCanvas.h"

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
#include <QRegularExpression>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>

using report::BandType;
using report::Component;
using report::ComponentType;

namespace {

constexpr double kTitulo = 5.0; // mm: faixa do título de cada banda
constexpr double kEspaco = 1.5; // mm entre uma banda e o título da seguinte
constexpr double kAlca = 1.2;   // mm: zona das bordas que redimensiona
constexpr double kRecuo = 4.0;  // mm de recuo por nível de sub-relatório

// Escreve um texto num retângulo em mm com uma fonte em pontos, qualquer que seja a escala.
void desenhaTexto(QPainter* p, const QRectF& Rect, const QString& Texto, const report::Font& Fonte,
                  int Flags) {
    p->save();
    const double dpi = p->device() ? p->device()->logicalDpiY() : 96.0;
    const double k = 25.4 / dpi;
    p->scale(k, k);
    QFont f(Fonte.family);
    f.setPointSizeF(Fonte.size);
    f.setBold(Fonte.bold);
    f.setItalic(Fonte.italic);
    f.setUnderline(Fonte.underline);
    p->setFont(f);
    p->setPen(Fonte.color);
    const QRectF r(Rect.x() / k, Rect.y() / k, Rect.width() / k, Rect.height() / k);
    p->setClipRect(r, Qt::IntersectClip);
    p->drawText(r, Flags, Texto);
    p->restore();
}

int flagsDe(const Component& c) {
    int f = Qt::AlignTop;
    switch (c.align) {
    case report::HAlign::Left:
    case report::HAlign::Justify:
        f |= Qt::AlignLeft;
        break;
    case report::HAlign::Center:
        f |= Qt::AlignHCenter;
        break;
    case report::HAlign::Right:
        f |= Qt::AlignRight;
        break;
    }
    if (c.wordWrap)
        f |= Qt::TextWordWrap;
    return f;
}

QString textoDe(const Component& c) {
    switch (c.type) {
    case ComponentType::Label:
    case ComponentType::Memo:
        return c.text;
    case ComponentType::DataText:
    case ComponentType::DataMemo:
        return c.field.isEmpty() ? QStringLiteral("(campo)") : c.field;
    case ComponentType::SystemVariable: {
        static const QStringList nomes = {"Página", "Páginas", "Página N de M",
                                          "Data",   "Hora",    "Data e hora"};
        return nomes.value(int(c.variable));
    }
    case ComponentType::Calc: {
        static const QStringList nomes = {"Soma", "Contagem", "Mínimo", "Máximo", "Média"};
        return QStringLiteral("%1(%2)").arg(nomes.value(int(c.function)), c.field);
    }
    case ComponentType::Image:
        return c.text.isEmpty() ? QStringLiteral("Imagem") : c.text;
    case ComponentType::SubReport:
        return QStringLiteral("Sub-relatório %1").arg(c.name);
    default:
        return QString();
    }
}

Qt::PenStyle estiloDe(report::PenStyle s) {
    switch (s) {
    case report::PenStyle::Dash:
        return Qt::DashLine;
    case report::PenStyle::Dot:
        return Qt::DotLine;
    case report::PenStyle::DashDot:
        return Qt::DashDotLine;
    case report::PenStyle::None:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

Qt::BrushStyle pincelDe(report::BrushStyle s) {
    static const Qt::BrushStyle m[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                       Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                       Qt::CrossPattern, Qt::DiagCrossPattern};
    return m[int(s)];
}

QString tituloDa(const report::BandInfo& b, const report::Band& banda, const report::LayoutModel& m) {
    QString t;
    switch (b.type) {
    case BandType::Title:
        t = QStringLiteral("Título");
        break;
    case BandType::PageHeader:
        t = QStringLiteral("Cabeçalho");
        break;
    case BandType::GroupHeader:
        t = QStringLiteral("Cabeçalho do grupo %1").arg(b.group);
        break;
    case BandType::GroupFooter:
        t = QStringLiteral("Rodapé do grupo %1").arg(b.group);
        break;
    case BandType::Detail:
        t = QStringLiteral("Detalhe");
        break;
    case BandType::PageFooter:
        t = QStringLiteral("Rodapé");
        break;
    case BandType::Summary:
        t = QStringLiteral("Sumário");
        break;
    case BandType::Child:
        t = QStringLiteral("Banda filha");
        break;
    }
    // O nome que o usuário deu à banda; os nomes internos do layout ("ppTitleBand") não aparecem.
    static const QRegularExpression nomeInterno(QStringLiteral("^pp[A-Z]\\w*Band\\d*$"));
    if (!banda.name.isEmpty() && !nomeInterno.match(banda.name).hasMatch())
        t += QStringLiteral(" (%1)").arg(banda.name);
    if (b.subReportComponent >= 0)
        t = m.component(b.subReportComponent).name + QStringLiteral(": ") + t;
    return t;
}

} // namespace

// Uma banda: a faixa do título acima de y = 0 e a área da banda, com a grade, abaixo.
class TItemBanda : public QGraphicsItem {
public:
    TItemBanda(int Id, double Largura, double Altura, QString Titulo, const TDesignerCanvas* Canvas)
        : Id_(Id), largura_(Largura), altura_(Altura), titulo_(std::move(Titulo)), canvas_(Canvas) {
        setFlag(ItemUsesExtendedStyleOption);
    }
    int id() const { return Id_; }
    double altura() const { return altura_; }
    double largura() const { return largura_; }
    void setAltura(double A) {
        prepareGeometryChange();
        altura_ = A;
    }
    void setTitulo(const QString& T) {
        titulo_ = T;
        update();
    }
    const QString& titulo() const { return titulo_; }
    void setEscolhida(bool E) {
        escolhida_ = E;
        update();
    }
    QRectF boundingRect() const override { return QRectF(0, -kTitulo, largura_, altura_ + kTitulo); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* opt, QWidget*) override {
        const QRectF titulo(0, -kTitulo, largura_, kTitulo);
        p->fillRect(titulo, escolhida_ ? QColor(0xa9, 0xc4, 0xe8) : QColor(0xdd, 0xe4, 0xee));
        report::Font f;
        f.size = 8;
        f.bold = true;
        f.color = QColor(0x33, 0x44, 0x66);
        desenhaTexto(p, titulo.adjusted(1, 0.8, -1, 0), titulo_, f, Qt::AlignLeft | Qt::AlignTop);
        const QRectF area(0, 0, largura_, altura_);
        p->fillRect(area, Qt::white);
        // Grade: linhas a cada 5 mm (mais fortes a cada 10 mm) dentro da parte exposta.
        const QRectF vis = opt->exposedRect.intersected(area);
        if (!vis.isEmpty()) {
            const double passo = std::max(5.0, canvas_->grade());
            QPen fina(QColor(0xee, 0xf0, 0xf6), 0);
            QPen forte(QColor(0xdc, 0xe0, 0xea), 0);
            for (double x = std::ceil(vis.left() / passo) * passo; x <= vis.right(); x += passo) {
                p->setPen(std::fmod(x, 10.0) < 1e-9 ? forte : fina);
                p->drawLine(QPointF(x, vis.top()), QPointF(x, vis.bottom()));
            }
            for (double y = std::ceil(vis.top() / passo) * passo; y <= vis.bottom(); y += passo) {
                p->setPen(std::fmod(y, 10.0) < 1e-9 ? forte : fina);
                p->drawLine(QPointF(vis.left(), y), QPointF(vis.right(), y));
            }
        }
        p->setPen(QPen(QColor(0x99, 0xa4, 0xb8), 0, Qt::DashLine));
        p->drawLine(area.bottomLeft(), area.bottomRight());
    }

private:
    int Id_;
    double largura_, altura_;
    QString titulo_;
    const TDesignerCanvas* canvas_;
    bool escolhida_ = false;
};

// Um componente, desenhado como o motor o imprime (os dados pelo nome do campo).
class TItemComponente : public QGraphicsItem {
public:
    explicit TItemComponente(int Id) : Id_(Id) {
        setFlag(ItemIsSelectable);
        setCacheMode(DeviceCoordinateCache);
    }
    int id() const { return Id_; }
    void setComponente(const Component& C) {
        prepareGeometryChange();
        c_ = C;
        tamanho_ = QSizeF(C.width, C.height);
        setPos(C.left, C.top);
        if (C.type == ComponentType::Image && !C.imageData.isEmpty())
            imagem_.loadFromData(C.imageData);
        update();
    }
    QSizeF tamanho() const { return tamanho_; }
    void setTamanho(QSizeF T) {
        prepareGeometryChange();
        tamanho_ = T;
        update();
    }
    QRectF boundingRect() const override {
        return QRectF(QPointF(0, 0), tamanho_).adjusted(-0.6, -0.6, 0.6, 0.6);
    }
    // Ponto (em coordenadas do item) nas bordas de redimensionar: direita, baixo ou o canto.
    bool naAlca(QPointF P) const {
        const bool direita = std::abs(P.x() - tamanho_.width()) <= kAlca / 2 + 0.1;
        const bool baixo = std::abs(P.y() - tamanho_.height()) <= kAlca / 2 + 0.1;
        return isSelected() && (direita || baixo) && P.x() >= -0.1 && P.y() >= -0.1;
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF r(QPointF(0, 0), tamanho_);
        if (!c_.visible)
            p->setOpacity(0.45);
        if (c_.backColor.isValid())
            p->fillRect(r, c_.backColor);
        switch (c_.type) {
        case ComponentType::Line: {
            p->setPen(QPen(c_.penColor, std::max(0.1, c_.penWidth), estiloDe(c_.penStyle)));
            switch (c_.linePosition) {
            case report::LinePosition::Top:
                p->drawLine(r.topLeft(), r.topRight());
                break;
            case report::LinePosition::Bottom:
                p->drawLine(r.bottomLeft(), r.bottomRight());
                break;
            case report::LinePosition::Left:
                p->drawLine(r.topLeft(), r.bottomLeft());
                break;
            case report::LinePosition::Right:
                p->drawLine(r.topRight(), r.bottomRight());
                break;
            }
            break;
        }
        case ComponentType::Shape: {
            p->setPen(QPen(c_.penColor, std::max(0.1, c_.penWidth), estiloDe(c_.penStyle)));
            p->setBrush(QBrush(c_.brushColor, pincelDe(c_.brushStyle)));
            const double lado = std::min(r.width(), r.height());
            const QRectF q(r.topLeft(), QSizeF(lado, lado));
            switch (c_.shape) {
            case report::ShapeKind::Rectangle:
                p->drawRect(r);
                break;
            case report::ShapeKind::Square:
                p->drawRect(q);
                break;
            case report::ShapeKind::RoundRect:
                p->drawRoundedRect(r, 2, 2);
                break;
            case report::ShapeKind::RoundSquare:
                p->drawRoundedRect(q, 2, 2);
                break;
            case report::ShapeKind::Ellipse:
                p->drawEllipse(r);
                break;
            case report::ShapeKind::Circle:
                p->drawEllipse(q);
                break;
            }
            break;
        }
        case ComponentType::Image:
            if (!imagem_.isNull()) {
                p->drawImage(r, imagem_);
                break;
            }
            [[fallthrough]];
        case ComponentType::SubReport: {
            p->setPen(QPen(QColor(0x88, 0x88, 0x88), 0, Qt::DashLine));
            p->setBrush(QBrush(QColor(0xf4, 0xf4, 0xf4)));
            p->drawRect(r);
            report::Font f;
            f.size = 8;
            f.color = QColor(0x55, 0x55, 0x55);
            desenhaTexto(p, r.adjusted(0.5, 0.5, -0.5, -0.5), textoDe(c_), f,
                         Qt::AlignCenter | Qt::TextWordWrap);
            break;
        }
        default: {
            const bool dados = c_.type != ComponentType::Label && c_.type != ComponentType::Memo;
            if (dados) {
                p->setPen(QPen(QColor(0xb0, 0xc4, 0xde), 0, Qt::DotLine));
                p->drawRect(r);
            }
            desenhaTexto(p, r, textoDe(c_), c_.font, flagsDe(c_));
            break;
        }
        }
        p->setOpacity(1);
        if (isSelected()) {
            p->setPen(QPen(QColor(0x1e, 0x64, 0xc8), 0, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0x1e, 0x64, 0xc8));
            const double a = 1.0;
            for (QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                              QPointF(r.right(), r.center().y()), QPointF(r.center().x(), r.bottom())})
                p->drawRect(QRectF(c - QPointF(a / 2, a / 2), QSizeF(a, a)));
        }
    }

private:
    int Id_;
    Component c_;
    QSizeF tamanho_;
    QImage imagem_;
};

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
    setMouseTracking(true);
    aplicaZoom();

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
        connect(acao, &QAction::triggered, this, [this, como = como] { alinha(como); });
        acoesAlinhar_ << acao;
    }
    acaoApagar_ = new QAction(QStringLiteral("Apagar"), this);
    connect(acaoApagar_, &QAction::triggered, this, &TDesignerCanvas::apagaSelecionados);
    atualizaAcoes();
}

void TDesignerCanvas::atualizaAcoes() {
    for (QAction* a : acoesAlinhar_)
        a->setEnabled(ordem_.size() >= 2);
    acaoApagar_->setEnabled(!ordem_.isEmpty());
}

void TDesignerCanvas::aplicaZoom() {
    const double px = logicalDpiX() / 25.4 * zoom_;
    setTransform(QTransform::fromScale(px, px));
}

void TDesignerCanvas::setZoom(double Fator) {
    zoom_ = std::clamp(Fator, 0.25, 8.0);
    aplicaZoom();
}

void TDesignerCanvas::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    setTransformationAnchor(AnchorUnderMouse);
    setZoom(zoom_ * std::pow(1.15, event->angleDelta().y() / 120.0));
    setTransformationAnchor(AnchorViewCenter);
    event->accept();
}

void TDesignerCanvas::setGrade(double Mm) {
    grade_ = Mm > 0 ? Mm : 1.0;
    cena_->update();
}

double TDesignerCanvas::encaixa(double Mm) const {
    return encaixe_ ? std::round(Mm / grade_) * grade_ : Mm;
}

void TDesignerCanvas::reconstroi() {
    const QList<int> antes = ordem_;
    // Um arrasto em curso perde os itens que pegou: termina sem alterar nada.
    modo_ = Modo::Nenhum;
    origens_.clear();
    bandaArrastada_ = nullptr;
    {
        const QSignalBlocker bloqueio(cena_);
        cena_->clear();
    }
    bandas_.clear();
    itens_.clear();
    ordem_.clear();
    for (const report::BandInfo& b : modelo_->bands()) {
        const double largura = modelo_->bandWidth() - kRecuo * b.level;
        auto* item = new TItemBanda(b.id, std::max(10.0, largura), modelo_->band(b.id).height,
                                    tituloDa(b, modelo_->band(b.id), *modelo_), this);
        cena_->addItem(item);
        bandas_[b.id] = item;
        for (int c : modelo_->componentsOf(b.id))
            criaItem(c);
    }
    empilhaBandas();
    if (const auto it = bandas_.find(bandaEscolhida_); it != bandas_.end())
        it->second->setEscolhida(true);
    else
        bandaEscolhida_ = -1;
    seleciona(antes);
}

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
    cena_->setSceneRect(-4, -2, modelo_->bandWidth() + 8, y + 6);
}

void TDesignerCanvas::criaItem(int Id) {
    const auto banda = bandas_.find(modelo_->bandOf(Id));
    if (banda == bandas_.end() || itens_.count(Id))
        return;
    auto* item = new TItemComponente(Id);
    item->setParentItem(banda->second);
    item->setComponente(modelo_->component(Id));
    itens_[Id] = item;
}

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
    itens_.erase(it);
    delete item; // a cena avisa a mudança da seleção
}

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
    if (!ordem_.isEmpty())
        escolheBanda(-1);
    Q_EMIT selecaoMudou(ordem_);
}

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
    for (int b : {bandaEscolhida_, Banda})
        if (const auto it = bandas_.find(b); it != bandas_.end())
            it->second->setEscolhida(b == Banda);
    bandaEscolhida_ = Banda;
    Q_EMIT bandaEscolhida(Banda);
}

void TDesignerCanvas::insereNoProximoClique(report::ComponentType Tipo) {
    inserir_ = Tipo;
    viewport()->setCursor(Qt::CrossCursor);
}

namespace {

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
    const int id = alteracao.components.empty() ? -1 : alteracao.components.front().id;
    if (!empilha(std::move(alteracao), QStringLiteral("Inserir")))
        return;
    seleciona({id});
    Q_EMIT componenteInserido(id);
}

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
        aoMudarSelecaoDaCena();
        modo_ = item->naAlca(item->mapFromScene(cena)) ? Modo::Redimensiona : Modo::Move;
        inicio_ = cena;
        referencia_ = item->id();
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
    const QPointF d = cena - inicio_;
    if (modo_ == Modo::AlturaBanda) {
        if (!bandaArrastada_)
            return;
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
        bandaArrastada_ = nullptr;
        if (altura != alturaOriginal_ &&
            !empilha(modelo_->setBandProperty(banda, QStringLiteral("height"), altura),
                     QStringLiteral("Altura da banda"))) {
            bandas_[banda]->setAltura(alturaOriginal_);
            empilhaBandas();
        }
        return;
    }
    std::vector<report::LayoutModel::Placement> lugares;
    for (const auto& [id, o] : origens_) {
        const auto it = itens_.find(id);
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
                rect.moveTopLeft(QPointF(encaixa(rect.left()), encaixa(rect.top())));
            }
        }
        lugares.push_back({id, banda, rect});
    }
    origens_.clear();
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

bool TDesignerCanvas::removeGrupo(const QString& Nome) {
    const auto& grupos = modelo_->settings().report.groups;
    for (size_t i = 0; i < grupos.size(); ++i)
        if (grupos[i].name == Nome)
            return empilha(modelo_->removeGroup(int(i)), QStringLiteral("Remover grupo"));
    return false;
}

void TDesignerCanvas::contextMenuEvent(QContextMenuEvent* event) {
    if (TItemComponente* item = componenteEm(event->pos())) {
        if (!item->isSelected())
            seleciona({item->id()});
        QMenu menu(this);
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
        const bool soNoPrincipal = tipo == BandType::PageHeader || tipo == BandType::PageFooter;
        if (existentes.contains(tipo) || (soNoPrincipal && sub >= 0))
            continue;
        menu.addAction(QString::fromUtf8(texto), this,
                       [this, tipo = tipo, sub] { adicionaBanda(tipo, sub); });
    }
    const int id = banda->id();
    menu.addAction(QStringLiteral("Adicionar banda filha"), this, [this, id] { adicionaBandaFilha(id); });
    if (sub < 0)
        menu.addAction(QStringLiteral("Adicionar grupo..."), this, [this] {
            const QString nome =
                QInputDialog::getText(this, QStringLiteral("Novo grupo"), QStringLiteral("Nome do grupo:"));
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
