// untDesignerItens: o que a cena do designer desenha: uma banda (a faixa do título e a área com a
// grade) e um componente (a sua imagem e as alças da seleção), com as medidas e os desenhos que
// eles dividem com o canvas. Só untDesignerCanvas.cpp inclui este arquivo (os nomes de apoio ficam
// num espaço sem nome, de uma unidade só), depois de untDesignerCanvas.h: os itens perguntam ao
// canvas a grade e o encaixe.
#pragma once

#include "platform/report/LayoutCommands.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStyleOptionGraphicsItem>

#include <cmath>

using report::BandType;
using report::Component;
using report::ComponentType;

namespace {

// These measures are in millimetres, like the item coordinates here. kTitulo also sets where a
// band's drawing begins: its title strip runs from y = -5 to y = 0.
constexpr double kTitulo = 5.0; // mm: faixa do título de cada banda
constexpr double kEspaco = 1.5; // mm entre uma banda e o título da seguinte
constexpr double kAlca = 1.2;   // mm: zona das bordas que redimensiona
constexpr double kRecuo = 4.0;  // mm de recuo por nível de sub-relatório

// Escreve um texto num retângulo em mm com uma fonte em pontos, qualquer que seja a escala.
void desenhaTexto(QPainter* p, const QRectF& Rect, const QString& Texto, const report::Font& Fonte,
                  int Flags) {
    // save and restore bracket the whole routine, because the scale, font, pen and clip set below
    // would otherwise leak into whatever the caller draws next.
    p->save();
    const double dpi = p->device() ? p->device()->logicalDpiY() : 96.0;
    // The painter works in millimetres, but a point size becomes pixels through the device's dpi.
    // Scaling by k makes one unit a pixel again: at 96 dpi k is about 0.2646, so a 12 pt font is
    // 16 pixels high and comes out at about 4.23 mm, whatever the zoom.
    const double k = 25.4 / dpi;
    p->scale(k, k);
    QFont f(Fonte.family);
    f.setPointSizeF(Fonte.size);
    f.setBold(Fonte.bold);
    f.setItalic(Fonte.italic);
    f.setUnderline(Fonte.underline);
    p->setFont(f);
    p->setPen(Fonte.color);
    // The rectangle is divided by k to cancel the scale applied above: 50.8 mm at 96 dpi becomes
    // 192 units, which again cover 50.8 mm.
    const QRectF r(Rect.x() / k, Rect.y() / k, Rect.width() / k, Rect.height() / k);
    // Text that does not fit is cut at the rectangle. IntersectClip narrows the clip already in
    // force instead of replacing it, so painting stays within the area the caller allowed.
    p->setClipRect(r, Qt::IntersectClip);
    p->drawText(r, Flags, Texto);
    p->restore();
}

// Builds the Qt flags for desenhaTexto. Text is placed at the top, and justified text is drawn as
// left-aligned here.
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

// Gives the text that stands for the component on the canvas: fixed text as it is, data by its
// field name. Types without text, such as lines and shapes, give an empty string.
QString textoDe(const Component& c) {
    switch (c.type) {
    case ComponentType::Label:
    case ComponentType::Memo:
        return c.text;
    case ComponentType::DataText:
    case ComponentType::DataMemo:
        return c.field.isEmpty() ? QStringLiteral("(campo)") : c.field;
    case ComponentType::SystemVariable: {
        // The list is indexed by the numeric value of the variable, so its order must follow the
        // enum. An index outside the list gives an empty string, because value() is used and not
        // operator[].
        static const QStringList nomes = {"Página", "Páginas", "Página N de M",
                                          "Data",   "Hora",    "Data e hora"};
        return nomes.value(int(c.variable));
    }
    case ComponentType::Calc: {
        static const QStringList nomes = {"Soma", "Contagem", "Mínimo", "Máximo", "Média"};
        // Both arguments go in one arg() call, so a percent sign inside the first one is not taken
        // for a placeholder. A sum over the field Total reads "Soma(Total)".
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
    // Indexed directly by the enum's numeric value: the order must match report::BrushStyle, and a
    // new style needs its entry here.
    static const Qt::BrushStyle m[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                       Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                       Qt::CrossPattern, Qt::DiagCrossPattern};
    return m[int(s)];
}

// Composes the title in three steps: the band type, then the user's name in parentheses, then the
// sub-report's component name in front. A detail band named Itens inside sub-report Sub1 reads
// "Sub1: Detalhe (Itens)".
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
    // Only a full match counts as internal: "ppDetailBand1" is hidden, while "ppResumo" or
    // "MinhaBanda" is shown.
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
        // With this flag Qt fills exposedRect with the part that really needs repainting. Without
        // it paint would receive the whole bounding rectangle and draw the full grid each time.
        setFlag(ItemUsesExtendedStyleOption);
    }
    int id() const { return Id_; }
    double altura() const { return altura_; }
    double largura() const { return largura_; }
    void setAltura(double A) {
        // The scene indexes items by boundingRect, so it must be told before altura_ changes.
        // Calling this afterwards would leave the index with a stale rectangle.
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
    // Starts at -kTitulo so that the title strip belongs to the item: a band 20 mm high occupies y
    // from -5 to 20.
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
            // The step follows the canvas grid but is not allowed below 5 mm: a 1 mm grid still
            // draws lines every 5 mm, and an 8 mm grid draws them every 8 mm.
            const double passo = std::max(5.0, canvas_->grade());
            // Width 0 makes a cosmetic pen, one pixel wide at any zoom.
            QPen fina(QColor(0xee, 0xf0, 0xf6), 0);
            QPen forte(QColor(0xdc, 0xe0, 0xea), 0);
            // Starts at the first multiple of the step inside the exposed part, so partial
            // repaints meet without a seam. With vis.left() = 12 and a step of 5, the first line
            // is at 15 (thin) and the next at 20 (strong).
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
        // The drawing is kept in a pixmap at device resolution, so moving the item need not run
        // paint again. In return, a change in what paint shows needs update().
        setCacheMode(DeviceCoordinateCache);
    }
    int id() const { return Id_; }
    void setComponente(const Component& C) {
        // Must come before tamanho_ changes, since boundingRect depends on it.
        prepareGeometryChange();
        c_ = C;
        tamanho_ = QSizeF(C.width, C.height);
        // The component's left and top become the item position, so paint and naAlca work from (0,
        // 0) at its top left corner.
        setPos(C.left, C.top);
        // The image is decoded once here and kept, so paint does not decode it at each repaint.
        if (C.type == ComponentType::Image && !C.imageData.isEmpty())
            imagem_.loadFromData(C.imageData);
        update();
    }
    QSizeF tamanho() const { return tamanho_; }
    // Changes only the drawn size. The width and height in the stored component stay as they were
    // until setComponente is called again.
    void setTamanho(QSizeF T) {
        prepareGeometryChange();
        tamanho_ = T;
        update();
    }
    QRectF boundingRect() const override {
        // The margin of 0.6 mm holds the selection handles, which stick out 0.5 mm from the edges.
        // Larger handles need a larger margin, or they leave traces when the item moves.
        return QRectF(QPointF(0, 0), tamanho_).adjusted(-0.6, -0.6, 0.6, 0.6);
    }
    // Ponto (em coordenadas do item) nas bordas de redimensionar: direita, baixo ou o canto.
    bool naAlca(QPointF P) const {
        // The tolerance is 0.7 mm to either side of the edge. On a component 40 mm wide, x = 39.5
        // is on the right edge and x = 39 is not.
        const bool direita = std::abs(P.x() - tamanho_.width()) <= kAlca / 2 + 0.1;
        const bool baixo = std::abs(P.y() - tamanho_.height()) <= kAlca / 2 + 0.1;
        // An unselected component has no resize zone, so a press near its edge is not taken for a
        // resize.
        return isSelected() && (direita || baixo) && P.x() >= -0.1 && P.y() >= -0.1;
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF r(QPointF(0, 0), tamanho_);
        // A component marked as not visible is drawn faded rather than skipped, so it can still be
        // found and selected.
        if (!c_.visible)
            p->setOpacity(0.45);
        if (c_.backColor.isValid())
            p->fillRect(r, c_.backColor);
        switch (c_.type) {
        case ComponentType::Line: {
            // The line is at least 0.1 mm thick. A width of 0 would turn into a cosmetic pen that
            // ignores the zoom.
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
            // Squares and circles use the shorter side and sit at the top left: in a 30 by 10 mm
            // component, the circle has a diameter of 10 mm.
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
            // An image without a decoded picture shares the sub-report's dashed box, with textoDe
            // giving the caption.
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
            // What is left here is text. Components whose content comes from data or calculation
            // get a dotted frame, which tells them apart from fixed text.
            const bool dados = c_.type != ComponentType::Label && c_.type != ComponentType::Memo;
            if (dados) {
                p->setPen(QPen(QColor(0xb0, 0xc4, 0xde), 0, Qt::DotLine));
                p->drawRect(r);
            }
            desenhaTexto(p, r, textoDe(c_), c_.font, flagsDe(c_));
            break;
        }
        }
        // Restores full opacity before the selection is drawn, so the frame and handles of a faded
        // component stay clear.
        p->setOpacity(1);
        if (isSelected()) {
            p->setPen(QPen(QColor(0x1e, 0x64, 0xc8), 0, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0x1e, 0x64, 0xc8));
            const double a = 1.0;
            // Six handles: the four corners and the middles of the right and bottom sides. Each is
            // a 1 mm square centred on its point. Only the right and bottom edges answer in
            // naAlca.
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
