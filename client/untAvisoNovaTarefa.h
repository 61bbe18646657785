// untAvisoNovaTarefa: o aviso de uma tarefa nova atribuída por outro agente. Sem borda, sempre por
// cima, no canto superior direito da área de trabalho; vários podem estar abertos; fechado, é
// liberado.
#pragma once

#include <QColor>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class TfrmAvisoNovaTarefa : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAvisoNovaTarefa(const QColor& Fundo, QWidget* Dono = nullptr);

    QString Descricao() const;
    void SetaDescricao(const QString& Texto);

    QPlainTextEdit* mmoDescricao = nullptr;
    QPushButton* btnFechar = nullptr;

protected:
    void showEvent(QShowEvent* Evento) override;
};
