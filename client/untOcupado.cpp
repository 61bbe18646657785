#include "client/untOcupado.h"

#include <QWidget>

void LigaOcupado(QWidget* Janela, TTrabalhos& Trabalhos) {
    QObject::connect(&Trabalhos, &TTrabalhos::OcupadoMudou, Janela, [Janela](bool Ocupado) {
        if (Ocupado)
            Janela->setCursor(Qt::BusyCursor);
        else
            Janela->unsetCursor();
    });
}
