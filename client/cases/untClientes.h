// untClientes: o cadastro de clientes (tela 7), sobre o cadastro de base: e-mails e telefones (pelo
// editor de lista), o resumo dos casos com o gráfico, o atendimento, os dados da empresa, as
// pesquisas, a mescla e os ganchos para as telas de outras partes (tickets, tarefa, e-mail).
#pragma once

#include "client/cases/logic/untClientesLogica.h"
#include "client/untBaseCadastros.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QChart;
class QChartView;
class QBarSeries;

class TfrmClientes : public TfrmBaseCadastros {
    Q_OBJECT
public:
    explicit TfrmClientes(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Mostra o cliente lendo de novo as listas e o resumo (depois do editor de lista ou da mescla).
    void RecarregaCliente(qint64 IDCliente);
    // Navega para o cliente no próximo giro do laço de eventos.
    void NavegaDelayed(qint64 IDCliente);

    TClientesTela& Tela() { return *tela_; }

    void CarregaEditores() override;
    void dsPrincipalStateChange() override;
    // Os detalhes do cliente da tela (listas e resumo) chegam pelo trabalho da tela; uma falha deixa
    // o que estava (as listas de outro cliente ficam apagadas) e diz por quê. Sem Repinta, só
    // liga ou apaga as listas conforme o cliente da linha.
    void MostraDetalhes(bool Repinta = true);
    // O CPF/CNPJ ao sair do editor (só em edição e com texto).
    void edtDocumentoExit();
    void edtNomeButtonClick();
    void edtRazaoSocialButtonClick();
    void btnProcuraPorEmailClick();
    void btnProcurarPorFoneClick();
    void btnMesclarClick();
    void btnEditarEmailsClick();
    void btnEditarFonesClick();
    void btnAbrirTicketsClick();
    void btnNovaTarefaClick();
    void btnNovoEmailClick();
    void CopiarEmailClick();
    QString EmailFocado() const;

    // As pesquisas e o editor de lista passam por aqui (os testes trocam).
    std::function<QString(const QString& Tabela, const QString& Campo, const QString& Retorno,
                          const QString& Mostrar)>
        Pesquisa;

    QLineEdit *edtID = nullptr, *edtNome = nullptr, *edtRazaoSocial = nullptr, *edtDocumento = nullptr,
              *edt1 = nullptr;
    QDateEdit* edtDataCadastro = nullptr;
    QPlainTextEdit* mmo1 = nullptr;
    QCheckBox *cbox1 = nullptr, *cboxNaoEnviaAuditoria = nullptr, *cboxAcompanhar = nullptr;
    QComboBox* cbbAtendente = nullptr;
    QGroupBox* lcgAtendimento = nullptr;
    QTabWidget* lcgPageControl = nullptr;
    QPushButton* btnMesclar = nullptr;
    QTreeWidget *GridEmails = nullptr, *GridFones = nullptr, *GridResumo = nullptr;
    QPushButton *btnEditarEmails = nullptr, *btnProcuraPorEmail = nullptr, *btnNovoEmail = nullptr,
                *btnNovaTarefa = nullptr, *btnEditarFones = nullptr, *btnProcurarPorFone = nullptr,
                *btnAbrirTickets = nullptr;
    QChartView* Grafico = nullptr;
    QBarSeries* SeriesGrafico = nullptr;
    QTimer* tmrNavegaDelayed = nullptr;

private:
    void montaCabecalho();
    void montaAtendimento();
    void montaEmailsFones(QWidget* Aba);
    void montaOutrosDados(QWidget* Aba);
    void montaResumo(QWidget* Aba);
    void AtualizaBotoesEmail();
    void MostraAtendentes();
    QString AbrePesquisaCliente(const QString& Tabela, const QString& Campo, const QString& Retorno,
                                const QString& Mostrar);

    qint64 navegaPendente_ = 0;
    qint64 idListas_ = -1; // o cliente cujas listas e resumo foram pedidos
    TClientesTela* tela_ = nullptr;
};
