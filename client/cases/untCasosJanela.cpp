/*
 * Small helpers for building case windows: they create widgets under the given parent, start job
 * objects tied to the busy display, and report the result of a load.
 */
#include "client/cases/untCasosJanela.h"

#include "client/cases/untSeletorPeriodo.h"
#include "client/untOcupado.h"
#include "common/untFuncoesGerais.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

QPushButton* BotaoTela(QWidget* Dono, const QString& Texto, const char* Nome) {
    auto* b = new QPushButton(Texto, Dono);
    b->setObjectName(QString::fromLatin1(Nome));
    return b;
}

QLabel* Quadrado(QWidget* Dono, const QColor& Cor) {
    auto* q = new QLabel(Dono);
    q->setFixedSize(14, 14);
    // name() yields the #rrggbb form, so red becomes #ff0000 and any transparency is dropped.
    q->setStyleSheet(QStringLiteral("background:%1;border:1px solid #555;").arg(Cor.name()));
    return q;
}

QTreeView* GradeCasos(QWidget* Dono, QAbstractItemModel* Modelo,
                      std::initializer_list<std::pair<int, int>> Larguras) {
    auto* g = new QTreeView(Dono);
    g->setObjectName(QStringLiteral("Grid"));
    g->setRootIsDecorated(false);
    g->setUniformRowHeights(true);
    g->setAlternatingRowColors(true);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model must be set before the widths, because the header has no sections to resize until
    // then. A pair {2, 120} makes column 2 120 pixels wide. The view does not take ownership of
    // the model.
    g->setModel(Modelo);
    for (const auto& [coluna, largura] : Larguras)
        g->header()->resizeSection(coluna, largura);
    return g;
}

TSeletorPeriodo* SeletorDaTela(TPeriodoTela& Datas, QWidget* Dono, QComboBox*& Periodo, QDateEdit*& DataI,
                               QDateEdit*& DataF) {
    auto* s = new TSeletorPeriodo(Datas, QStringLiteral("Período"), Dono);
    // The three output pointers refer to widgets of the selector, so the caller must not use them
    // after it is destroyed.
    Periodo = s->cbbPeriodo;
    DataI = s->edtDataI;
    DataF = s->edtDataF;
    return s;
}

TTrabalhos* TrabalhosDaTela(TSessaoCliente& Sessao, QWidget* Janela, const QString& Oque) {
    auto* t = new TTrabalhos(Sessao, Janela);
    t->Oque = Oque;
    LigaOcupado(Janela, *t);
    return t;
}

// Returns true only on success. A failure without a message returns false and shows nothing, so
// the caller has to check the return value.
bool MostraCarga(const TResultado& Resultado) {
    if (Resultado.Ok())
        return true;
    if (!Resultado.Erro().isEmpty())
        MostraResultado(Resultado, {}, QStringLiteral("Atenção"), MB_ICONWARNING);
    return false;
}
