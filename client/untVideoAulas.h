// untVideoAulas: a janela das videoaulas (depois do assistente e pela caixa "Sobre").
#pragma once

#include "client/untBase.h"

#include <functional>

class QLabel;
class QPushButton;

class TfrmVideoAulas : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmVideoAulas(QWidget* Dono = nullptr);

    QLabel* lbURL = nullptr;
    QList<QPushButton*> btnVideos;
    QPushButton* btnFechar = nullptr;
    // Abre um endereço no programa padrão do sistema (trocado nos testes).
    std::function<void(const QUrl&)> AbreEndereco;
};

// Abre a janela das videoaulas (modal).
void AbreVideoAulas(QWidget* Dono = nullptr);
