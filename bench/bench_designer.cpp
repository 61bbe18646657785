// Report designer benchmark: dragging components by the mouse on a page that holds 500 of them
// (labels, data texts, lines and shapes in five bands), on the offscreen platform.
//
//   bench_designer [steps]   (default 300)
//
// Each step is one mouse move of the drag followed by the repaint it causes, timed together:
//   - one component dragged: the repaint of what changed (as the event loop does it) and, the
//     worst case, a repaint of the whole visible canvas;
//   - fifty selected components dragged together.
// Goal: every kind of step within 16 ms at the 95th percentile (a frame at 60 Hz).
#include "platform/report/LayoutModel.h"
#include "reports/designer/untDesignerCanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

report::Layout pagina500() {
    report::Layout l;
    l.page.width = 210;
    l.page.height = 297;
    const report::BandType tipos[] = {report::BandType::Title, report::BandType::PageHeader,
                                      report::BandType::Detail, report::BandType::Summary,
                                      report::BandType::PageFooter};
    int n = 0;
    for (report::BandType t : tipos) {
        report::Band b;
        b.type = t;
        b.height = 50;
        for (int linha = 0; linha < 10; ++linha)
            for (int coluna = 0; coluna < 10; ++coluna) {
                report::Component c;
                c.type = std::array{report::ComponentType::Label, report::ComponentType::DataText,
                                    report::ComponentType::Line, report::ComponentType::Shape}[size_t(n % 4)];
                c.name = QStringLiteral("c%1").arg(n++);
                c.left = coluna * 19.5;
                c.top = linha * 4.9;
                c.width = 18;
                c.height = 4.5;
                c.text = QStringLiteral("Rótulo %1").arg(n);
                c.pipeline = QStringLiteral("dbX");
                c.field = QStringLiteral("Campo%1").arg(n);
                b.components.push_back(c);
            }
        switch (t) {
        case report::BandType::Title:
            l.report.title = b;
            break;
        case report::BandType::PageHeader:
            l.report.pageHeader = b;
            break;
        case report::BandType::Detail:
            l.report.detail = b;
            break;
        case report::BandType::Summary:
            l.report.summary = b;
            break;
        default:
            l.report.pageFooter = b;
            break;
        }
    }
    return l;
}

// Conta as pinturas da área visível: cada passo medido tem de ter pintado.
struct ContaPinturas : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++n;
        return false;
    }
};

struct Resultado {
    double media, p95, max;
};

Resultado mede(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    double soma = 0;
    for (double x : s)
        soma += x;
    return {soma / double(s.size()), s[size_t(double(s.size() - 1) * 0.95)], s.back()};
}

void mouse(TDesignerCanvas& canvas, QEvent::Type tipo, QPoint p) {
    QMouseEvent e(tipo, QPointF(p), canvas.viewport()->mapToGlobal(QPointF(p)),
                  tipo == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.viewport(), &e);
}

// Arrasta a partir de `de` por `passos` movimentos, medindo cada um com o repaint que causa.
std::vector<double> arrasta(TDesignerCanvas& canvas, QPoint de, int passos, bool telaToda,
                            const int& pinturas) {
    std::vector<double> tempos;
    mouse(canvas, QEvent::MouseButtonPress, de);
    QApplication::processEvents();
    QElapsedTimer t;
    for (int i = 1; i <= passos; ++i) {
        // Vai e volta na horizontal e desce um pouco: o componente passa por cima dos vizinhos.
        const int x = (i % 120 < 60 ? i % 60 : 60 - i % 60) * 4;
        const QPoint p = de + QPoint(x, (i % 40) * 2);
        t.start();
        mouse(canvas, QEvent::MouseMove, p);
        if (telaToda)
            canvas.viewport()->repaint();
        else
            // A cena junta o que mudou e a área visível pinta só isso, em eventos na fila.
            for (int volta = 0, antes = pinturas; volta < 10 && pinturas == antes; ++volta)
                QApplication::processEvents();
        tempos.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    mouse(canvas, QEvent::MouseButtonRelease, de);
    QApplication::processEvents();
    return tempos;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int passos = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    report::LayoutModel modelo;
    modelo.setLayout(pagina500());
    QUndoStack pilha;
    TDesignerCanvas canvas(&modelo, &pilha);
    canvas.resize(1000, 1150);
    canvas.show();
    QApplication::processEvents();
    canvas.viewport()->repaint();

    const int detalhe = modelo.bands()[2].id;
    const int alvo = modelo.componentsOf(detalhe)[44];
    const QRectF g = modelo.geometry(alvo);
    const QPoint de = canvas.pontoNaTela(detalhe, g.center());
    std::printf("bench_designer: %d components, %d steps per drag, viewport %dx%d px\n",
                int(modelo.componentsOf(detalhe).size()) * 5, passos, canvas.viewport()->width(),
                canvas.viewport()->height());

    ContaPinturas pinturas;
    canvas.viewport()->installEventFilter(&pinturas);
    bool ok = true;
    auto linha = [&](const char* nome, const std::vector<double>& tempos) {
        const Resultado r = mede(tempos);
        // Um passo sem pintura mediria nada: conta como falha.
        const bool pintou = pinturas.n >= int(tempos.size());
        pinturas.n = 0;
        const bool bom = r.p95 <= 16.0 && pintou;
        ok = ok && bom;
        std::printf("  %-44s mean %6.2f ms  p95 %6.2f ms  max %6.2f ms  %s\n", nome, r.media, r.p95, r.max,
                    bom      ? "ok"
                    : pintou ? "ABOVE 16 ms"
                             : "NOT REPAINTED");
    };
    pinturas.n = 0;
    canvas.seleciona({alvo});
    linha("one component, repaint of what changed", arrasta(canvas, de, passos, false, pinturas.n));
    pilha.undo();
    canvas.seleciona({alvo});
    linha("one component, whole canvas repainted", arrasta(canvas, de, passos, true, pinturas.n));
    pilha.undo();
    QList<int> cinquenta;
    for (int i = 0; i < 50; ++i)
        cinquenta << modelo.componentsOf(detalhe)[size_t(i)];
    canvas.seleciona(cinquenta);
    linha("fifty selected components, what changed", arrasta(canvas, de, passos, false, pinturas.n));
    std::printf("bench_designer: %s\n", ok ? "within 16 ms per step" : "SLOWER than 16 ms per step");
    return ok ? 0 : 1;
}
