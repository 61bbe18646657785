// untSqlBuilder_Query: o "Gerador de Consultas" (montar uma consulta de relatório com o mouse) e
// o diálogo "Dados da Consulta" (nome, descrição e as escolhas de cada parâmetro). O que fazem
// fica em logic/untSqlBuilderQueryLogica.
#pragma once

#include "reports/logic/untSqlBuilderQueryLogica.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenuBar;
class QTableView;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TfrmEditorModelo;

class TfrmSQLBuilder_Query : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSQLBuilder_Query(TModeloDados Modelo, QWidget* parent = nullptr);
    ~TfrmSQLBuilder_Query() override;

    // O editor do modelo de dados: as tabelas que ele pode oferecer e o arquivo que ele grava
    // (sem isto: as tabelas do modelo de agora e PathExe + "Modelo Padrao.dbs").
    void DefineModeloCompleto(TModeloDados Completo, QString Arquivo);
    // "&Active": como rodar o SQL (sem isto o item fica desabilitado).
    void DefineExecucao(TAtivaConsulta::TExecuta Executa);
    TAtivaConsulta* Ativa() const { return ativa_.get(); }

    TSqlBuilderQueryLogica& Logica() { return logica_; }
    // Uma consulta gravada; o erro aparece e a janela começa vazia.
    void CarregaRelatorio(const QString& QueryTexto);

    // A janela do diálogo de dados: a janela o cria; os testes trocam por um roteiro.
    std::function<bool(TDadosConsultaLogica& Dados, QString& Nome, QString& Descricao)> PedeDados;
    // Escolha de um arquivo (abrir ou salvar, com o filtro); vazio quando cancelada. Os testes
    // trocam.
    std::function<QString(bool Salvar, const QString& Filtro)> PedeArquivo;
    // Mostra o editor do modelo; true quando ele gravou.
    std::function<bool(TfrmEditorModelo&)> MostraEditorModelo;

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
    QPushButton* sbOpenFilter = nullptr; // "Open Query"
    QPushButton* sbSaveFilter = nullptr; // "Save Query"
    QMenuBar* mnuPrincipal = nullptr;
    QAction* miOpenQuery = nullptr;
    QAction* miSaveQuery = nullptr;
    QAction* miParseSQL = nullptr;
    QAction* miBuildQuery = nullptr;
    QAction* miActive = nullptr; // marcado: as linhas da consulta na aba "Dados"
    QAction* miEditStructure = nullptr;
    QTableView* grdDados = nullptr;
    QLabel* lbDados = nullptr;

    // As ações, também para os testes.
    void sbBuildQueryClick();
    void sbClearQueryClick();
    void btnSalvaClick();
    void NovaCondicao();
    void NovoPar();
    void ApagaLinha();
    void AdicionaCampo();
    void sbOpenFilterClick();
    void sbSaveFilterClick();
    void miParseSQLClick();
    void sbActivateFilterClick(bool Ativo);
    void sbEditStructureClick();

private:
    void montaMenu();
    void preencheModelo();
    void mostraTudo();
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
    std::optional<TModeloDados> completo_;
    QString arquivoModelo_;
    std::unique_ptr<TAtivaConsulta> ativa_;
};

// O editor do modelo de dados ("Data Model"): as tabelas oferecidas (marcadas) e as junções;
// "Salvar" grava o "Modelo Padrao.dbs".
class TfrmEditorModelo : public QDialog {
    Q_OBJECT
public:
    TfrmEditorModelo(TModeloDados Completo, const TModeloDados& Atual, QString Arquivo,
                     QWidget* parent = nullptr);

    TEditorModeloLogica& Logica() { return logica_; }

    QListWidget* lstTabelas = nullptr;
    QListWidget* lstJuncoes = nullptr;
    QComboBox* cbbDe = nullptr;
    QComboBox* cbbPara = nullptr;
    QPushButton* btnAdicionaJuncao = nullptr;
    QPushButton* btnRemoveJuncao = nullptr;
    QPushButton* btnJuncoesInferidas = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancelar = nullptr;

    void btnAdicionaJuncaoClick();
    void btnSalvarClick();

private:
    void mostraCampos();
    void mostraJuncoes();

    TEditorModeloLogica logica_;
    QString arquivo_;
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
