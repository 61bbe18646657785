// untDesignerPaleta: a paleta dos tipos de componente que o motor de relatórios imprime (rótulo,
// texto de dados, memo, memo de dados, linha, forma, imagem, variável do sistema, valor calculado,
// sub-relatório). Um clique num tipo emite componenteEscolhido (ligue em
// TDesignerCanvas::insereNoProximoClique: o próximo clique numa banda o insere); arrastar um tipo
// até o canvas o insere onde for solto (tipo MIME TDesignerCanvas::MimeComponente, o nome do tipo no layout).
#pragma once

#include "platform/report/Layout.h"

#include <QWidget>

class QToolButton;

class TDesignerPaleta : public QWidget {
    Q_OBJECT
public:
    explicit TDesignerPaleta(QWidget* parent = nullptr);

    // Os tipos, na ordem dos botões, e o nome que a pessoa vê.
    static QList<report::ComponentType> tipos();
    static QString nomeDoTipo(report::ComponentType Tipo);
    QToolButton* botao(report::ComponentType Tipo) const;

Q_SIGNALS:
    void componenteEscolhido(report::ComponentType Tipo);

private:
    QList<QToolButton*> botoes_;
};
