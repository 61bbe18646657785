// untTarefas_Lembrete: o lembrete de uma tarefa. Sem borda, sempre por cima, no canto inferior
// direito da área de trabalho; vários podem estar abertos; fechado, é liberado. A lógica está em
// logic/untTarefasLogica (TLembreteTarefa).
#pragma once

#include "client/cases/logic/untTarefasLogica.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

class TfrmTarefas_Lembrete : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTarefas_Lembrete(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Carrega a tarefa num trabalho: o lembrete aparece quando ela chega e se libera quando ela
    // não existe mais ou não pôde ser lida.
    void AbreTarefa(qint64 ID);
    qint64 IDTarefa() const { return lembrete_.IDTarefa(); }
    TLembreteTarefa& Lembrete() { return lembrete_; }
    // "Cumprir", "Adiar" e "Cancelar Compromisso" gravam num trabalho.
    TTrabalhos& Trabalhos() { return *trabalhos_; }

    QWidget* shpCor = nullptr;
    QStackedWidget* paginas = nullptr;
    QLabel* lbDescricao = nullptr;
    QLabel* lbGrupo = nullptr;
    QLabel* lbHorario = nullptr;
    QPushButton* btnConcluir = nullptr;
    QPushButton* btnLembrar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QSpinBox* edtMinutos = nullptr;
    QPushButton* btnOk = nullptr;

protected:
    void showEvent(QShowEvent* Evento) override;
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void montaPagina1();
    void montaPagina2();
    void Adia();
    void grava(bool Cumprida);
    void mostraTarefa();

    TSessaoCliente& sessao_;
    TLembreteTarefa lembrete_;
    QColor fundo_;
    TTrabalhos* trabalhos_ = nullptr;
};
