// A janela "Comunicador Interno" do cliente: o registro da busca do servidor e do que chega pelo
// relay, com o botão "Reconecta". Escondida, a não ser que tsl.cfg MostraTelaComunicador seja "1"
// ou Ctrl+Alt+F12 a mostre; fechá-la só a esconde.
#pragma once

#include "client/logic/untComInt_Cliente.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class TfrmComInt_Cliente : public QWidget {
    Q_OBJECT
public:
    explicit TfrmComInt_Cliente(QWidget* parent = nullptr);

    TComIntCliente& ComInt() { return *comInt_; }

    QPlainTextEdit* mmo1 = nullptr;
    QPushButton* btn1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TComIntCliente* comInt_ = nullptr;
};
