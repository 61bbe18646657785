// untDesignerPropriedades: o editor de propriedades do designer de relatórios. Mostra as
// propriedades dos componentes selecionados no canvas (as comuns a todos, com o valor quando é o
// mesmo em todos), depois de um clique no título de uma banda as da banda, e sem nada selecionado
// as do relatório (página, margens, pipeline principal, duas passadas); o que a pessoa muda
// vale para toda a seleção e entra na pilha de desfazer do canvas. Uma mudança recusada (nome
// repetido, cor inválida ...) aparece embaixo, em vermelho, e o valor volta ao do modelo.
#pragma once

#include "platform/report/LayoutModel.h"

#include <QWidget>

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class TDesignerCanvas;

class TDesignerPropriedades : public QWidget {
    Q_OBJECT
public:
    explicit TDesignerPropriedades(TDesignerCanvas* Canvas, QWidget* parent = nullptr);

    // Propriedades mostradas (nomes do layout: "font.size" ...), o valor mostrado de uma (inválido
    // quando difere entre os selecionados) e o texto que a pessoa lê ao lado de cada uma.
    QStringList propriedades() const;
    QVariant valor(const QString& Propriedade) const;
    static QString rotulo(const QString& Propriedade);
    // Muda uma propriedade de tudo o que está mostrado; false com o motivo em erro().
    bool muda(const QString& Propriedade, const QVariant& Valor);
    QString erro() const { return erro_; }
    QTableWidget* tabela() const { return tabela_; }

public Q_SLOTS:
    void mostra();

private:
    void preenche();
    // A célula de uma cor: o texto (nome, #rrggbb ou "transparente") e o botão da paleta de cores.
    QWidget* editorCor(const QString& Propriedade, const QVariant& v);
    void aoMudarItem(QTableWidgetItem* Item);
    void setErro(const QString& Texto);

    TDesignerCanvas* canvas_;
    report::LayoutModel* modelo_;
    QTableWidget* tabela_;
    QLabel* aviso_;
    QList<int> ids_;
    int banda_ = -1;
    std::vector<report::PropertyInfo> props_;
    bool preenchendo_ = false;
    QString erro_;
};
