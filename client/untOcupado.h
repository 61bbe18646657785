// untOcupado: o estado ocupado de uma janela enquanto a sua tela espera o servidor. O cursor de
// espera fica só sobre a janela (não sobre o programa): ela continua atendendo teclado e mouse,
// fecha, troca de bloco; o resultado do trabalho chega por sinal e é mostrado por MostraResultado.
//
// TPainelOcupado: o aviso de espera de uma ação que a pessoa pediu e que precisa voltar antes de
// seguir (uma gravação, a leitura da linha seguinte): um painel sobre a janela com o texto, uma
// barra sem fim e, quando a ação é uma leitura, o botão "Cancelar" (descarta o que ainda não
// voltou; a tela fica com o que mostrava). Uma gravação nunca tem "Cancelar": ela vai até o fim.
#pragma once

#include "client/logic/untTrabalhos.h"

#include <QFrame>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

// Liga o cursor de espera da Janela ao estado dos Trabalhos (enquanto os dois existirem).
void LigaOcupado(QWidget* Janela, TTrabalhos& Trabalhos);

class TPainelOcupado : public QFrame {
    Q_OBJECT
public:
    // O painel fica sobre a Janela (centrado) e só aparece depois de Atraso ms: uma espera curta
    // não pisca nada.
    explicit TPainelOcupado(QWidget* Janela, int AtrasoMs = 400);

    // Pede o painel com o texto; com Cancela (só leituras), o botão "Cancelar" chama Cancela e
    // esconde o painel.
    void Mostra(const QString& Texto, std::function<void()> Cancela = {});
    void Esconde();
    // Mostrado ou pedido (esperando o atraso).
    bool Pedido() const { return pedido_; }
    bool PodeCancelar() const;

    QLabel* lbTexto = nullptr;
    QProgressBar* Barra = nullptr;
    QPushButton* btnCancelar = nullptr;

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void posiciona();

    QTimer* atraso_ = nullptr;
    std::function<void()> cancela_;
    bool pedido_ = false;
};
