// untPesquisa: o diálogo de pesquisa ("Pesquisa") de uma tabela pelo começo ou por qualquer parte de
// um campo; devolve o valor de um campo da linha escolhida. A lógica está em
// logic/untPesquisaLogica. A consulta roda num trabalho: o diálogo mostra que espera e continua
// atendendo (digitar, Esc).
#pragma once

#include "client/logic/untPesquisaLogica.h"
#include "client/untBase.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

class TfrmPesquisa : public TfrmBaseModal {
    Q_OBJECT
public:
    TfrmPesquisa(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    void SetaPesquisa(const QString& Tabela, const QString& PesquisarCampo, const QString& CampoRetorno,
                      const QString& MostrarCamposNaPesquisa, const QString& WhereExtra);
    // O valor do campo devolvido na linha em foco; "" sem linha.
    QString Retorno() const;
    TPesquisa& Logica() { return logica_; }

    void btnPesquisarClick();
    void btnOkClick();

    QGroupBox* grpPesquisar = nullptr;
    QLineEdit* edtValor = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QRadioButton* rbIncremental = nullptr;
    QRadioButton* rbQualquerParte = nullptr;
    QTableView* Grid = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;
    QLabel* lbNroRegistros = nullptr;

    // Fechado (Ok, Esc, Cancelar): a pesquisa que ainda não voltou é descartada.
    void done(int Resultado) override;

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;
    void FormShow() override;

private:
    void montaPesquisa();
    void montaBotoes();
    void mostraResultado(const TResultado& Resultado);
    void AjustaColunas();
    int LinhaFocada() const;

    TPesquisa logica_;
};

// Abre a pesquisa e devolve o valor escolhido ("" quando cancelada).
QString AbrePesquisa(TSessaoCliente& Sessao, const QString& Tabela, const QString& PesquisarCampo,
                     const QString& CampoRetorno, const QString& MostrarCamposNaPesquisa = QString(),
                     const QString& WhereExtra = QString(), QWidget* Dono = nullptr);
