// untSqlBuilder_Query: o "Gerador de Consultas" (montar uma consulta de relatório com o mouse) e
// o diálogo "Dados da Consulta" (nome, descrição e as escolhas de cada parâmetro). O que fazem
// fica em logic/untSqlBuilderQueryLogica.
#pragma once

#include "reports/logic/untSqlBuilderQueryLogica.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TfrmSQLBuilder_Query : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSQLBuilder_Query(TModeloDados Modelo, QWidget* parent = nullptr);

    TSqlBuilderQueryLogica& Logica() { return logica_; }
    // Uma consulta gravada; o erro aparece e a janela começa vazia.
    void CarregaRelatorio(const QString& QueryTexto);

    // A janela do diálogo de dados: a janela o cria; os testes trocam por um roteiro.
    std::function<bool(TDadosConsultaLogica& Dados, QString& Nome, QString& Descricao)> PedeDados;

    QTreeWidget* trvCampos = nullptr;
    QComboBox* cbbTabelaPrincipal = nullptr;
    QComboBox* cbbLigacaoRaiz = nullptr;
    QTreeWidget* trvCondicoes = nullptr;
    QPushButton* btnNovaCondicao = nullptr;
    QPushButton* btnNovoPar = nullptr;
    QPushButton* btnApagaLinha = nullptr;
    QWidget* pnlCondicao = nullptr;
    QComboBox* cbbOperador = nullptr;
    QComboBox* cbbTipoValor1 = nullptr;
    QLineEdit* edtValor1 = nullptr;
    QComboBox* cbbTipoValor2 = nullptr;
    QLineEdit* edtValor2 = nullptr;
    QComboBox* cbbAtiva = nullptr;
    QComboBox* cbbLigacaoGrupo = nullptr;
    QTableWidget* tblCampos = nullptr;
    QPushButton* btnAdicionaCampo = nullptr;
    QPushButton* btnApagaCampo = nullptr;
    QPushButton* btnSobeCampo = nullptr;
    QPushButton* btnDesceCampo = nullptr;
    QComboBox* cbbAgregado = nullptr;
    QLineEdit* edtTitulo = nullptr;
    QComboBox* cbbOrdem = nullptr;
    QTabWidget* pgcBaixo = nullptr;
    QPlainTextEdit* memSQL = nullptr;
    QPlainTextEdit* mmo1 = nullptr;
    QListWidget* lstJuncoes = nullptr;
    QComboBox* cbbJuncaoDe = nullptr;
    QComboBox* cbbJuncaoPara = nullptr;
    QPushButton* sbBuildQuery = nullptr;    // "Testar Consulta"
    QPushButton* sbClearQuery = nullptr;    // "Clear Query"
    QPushButton* sbEditStructure = nullptr; // "Data Model"
    QPushButton* btnSalva = nullptr;        // "Salva Consulta"
    QPushButton* btnCancela = nullptr;

    // As ações, também para os testes.
    void sbBuildQueryClick();
    void sbClearQueryClick();
    void btnSalvaClick();
    void NovaCondicao();
    void NovoPar();
    void ApagaLinha();
    void AdicionaCampo();

private:
    QWidget* montaCampos();
    QWidget* montaCondicoes();
    QWidget* montaResultado();
    QWidget* montaBaixo();
    void mostraCondicoes();
    void mostraCondicao(QTreeWidgetItem* Pai, const TCondicao& C);
    void mostraEditorCondicao();
    void condicaoEditada();
    void mostraCampos();
    void campoEditado();
    void mostraJuncoes();
    void mudou();
    QString rowIdAtual() const;
    QString grupoAtual() const;
    std::pair<QString, QString> campoEscolhido() const;

    TSqlBuilderQueryLogica logica_;
    bool preenchendo_ = false;
};

class TfrmDadosConsulta : public QDialog {
    Q_OBJECT
public:
    TfrmDadosConsulta(TDadosConsultaLogica& Dados, QWidget* parent = nullptr);

    QLineEdit* edtNome = nullptr;           // "Nome da Consulta"
    QPlainTextEdit* mmoDescricao = nullptr; // "Descrição da Consulta"
    QComboBox* cbbParametros = nullptr;     // "Parâmetros da Consulta"
    QWidget* pnlParametro = nullptr;
    QLineEdit* edtNomeAmigavel = nullptr;
    QLineEdit* edtAgrupamento = nullptr;
    QComboBox* cbbTipo = nullptr;
    QComboBox* cbbBuscarTabela = nullptr;
    QComboBox* cbbCampoUsado = nullptr;
    QComboBox* cbbCampoProcurado = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancela = nullptr;

    void accept() override;

private:
    void escolheParametro(int Indice);
    void gravaParametro();
    void preencheCampos(const QString& Tabela);

    TDadosConsultaLogica& dados_;
    bool bIgnoraChange = false;
};
