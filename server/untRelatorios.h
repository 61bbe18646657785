// untRelatorios: a janela "Relatórios" do servidor (o gerenciador dos relatórios guardados), o
// diálogo de parâmetros ("Parametros do Relatório"), o editor "Ligações entre SQL" e as janelas de
// exportação e importação de pacotes. O que fazem está em untRelatorios_Logica e
// untRelatorios_Pacote; aqui só os controles.
#pragma once

#include "reports/untParametrosRelatorio.h"
#include "server/untRelatorios_Logica.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class TfrmDesigner;

// "Parametros do Relatório": uma linha por parâmetro (nome amigável e operador, entradas e, em
// "está entre", o "/" entre elas); alarga-se para caber a linha mais longa.
class TfrmRelatorios_Parametros : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRelatorios_Parametros(QWidget* parent = nullptr);
    // CriaPaineis: as linhas dadas (as anteriores saem).
    void CriaPaineis(const std::vector<TLinhaParametro>& Linhas);
    // O que foi digitado ou escolhido, na ordem das linhas.
    std::vector<TEntradaParametro> Entradas() const;
    // As entradas da linha (CON01, CON02), para os testes.
    QWidget* AchaCON(int Linha, int Valor) const;

    QPushButton* btnOk = nullptr;
    QPushButton* btnCancela = nullptr;

private:
    QWidget* pnlTopo = nullptr;
    QVBoxLayout* linhas_ = nullptr;
    std::vector<TLinhaParametro> dados_;
    std::vector<QWidget*> paineis_;
};

// "Ligações entre SQL": as ligações mestre e detalhe entre as consultas de um relatório.
class TfrmLigacoesSQL : public QDialog {
    Q_OBJECT
public:
    // FCampos: linhas "<i>.<consulta>=<campo>"; Consultas: os nomes; Ligacoes: as linhas atuais.
    TfrmLigacoesSQL(const QStringList& FCampos, const QStringList& Consultas, const QStringList& Ligacoes,
                    QWidget* parent = nullptr);
    QStringList Ligacoes() const;

    QComboBox* cbbSqlUm = nullptr;
    QComboBox* cbbSqlDois = nullptr;
    QComboBox* cbbCampoUm = nullptr;
    QComboBox* cbbCampoDois = nullptr;
    QCheckBox* chkSkipWhenNoRecords = nullptr;
    QListWidget* lstLigacoes = nullptr;
    QPushButton* btnAdiciona = nullptr;
    QPushButton* btnRemove = nullptr;
    void btnAdicionaClick();
    void btnRemoveClick();

private:
    QStringList FCampos;
};

class TfrmRelatorios : public QDialog {
    Q_OBJECT
public:
    // Dados: o banco do servidor; AoMudar: o serviço de relatórios remonta a sua lista;
    // PastaTemplates: os estilos (.rtm) do módulo de dados dos relatórios.
    TfrmRelatorios(orm::Database& Dados, std::function<void()> AoMudar, QString PastaTemplates,
                   QWidget* parent = nullptr);
    ~TfrmRelatorios() override;

    TRelatoriosLogica& Logica() { return logica_; }
    void MontaGridRelatorios();
    // O caminho ("A@B@") da pasta do nó (de um relatório: a pasta que o contém).
    static QString MontaNomePasta(const QTreeWidgetItem* No);
    qint64 RelatorioAtual() const;

    // Ações (também para os testes).
    void btnNovaPastaClick();
    void btnRenomeiaPastaClick();
    void btnNovoRelatorioClick();
    void btnApagaRelatorioClick();
    void btnRenomeiaRelatorioClick();
    void btnNovaConsultaClick();
    void btnEditaConsultaClick();
    void btnApagaConsultaClick();
    void btnLigacoesClick();
    // "&Gerar": os parâmetros, as consultas rodadas numa linha de trabalho (a tela continua
    // viva) e o designer com os dados; o designer salva pelo SalvaTemplate.
    void btnGerarClick();
    void btnExportaClick();
    void btnImportaClick();

    // Os diálogos do "&Gerar" e do "&Ligações" e o designer; os testes trocam por roteiros.
    std::function<bool(TfrmRelatorios_Parametros&)> MostraParametros;
    std::function<bool(TfrmLigacoesSQL&)> MostraLigacoes;
    std::function<void(TfrmDesigner&)> MostraDesigner;
    // As linhas que as consultas de um "&Gerar" leem juntas, no máximo: além delas o designer não
    // abre e a mensagem diz por quê (nenhuma linha é descartada).
    qint64 LimiteLinhas = 200000;

    QTreeWidget* tvRelatorios = nullptr;
    QListWidget* treeConsultas = nullptr;
    QLabel* lbNome = nullptr;
    QLabel* lbDescricao = nullptr;
    QPushButton* btnNovaPasta = nullptr;
    QPushButton* btnRenomeiaPasta = nullptr;
    QPushButton* btnNovoRelatorio = nullptr;
    QPushButton* btnApagaRelatorio = nullptr;
    QPushButton* btnRenomeiaRelatorio = nullptr;
    QPushButton* btnExporta = nullptr;
    QPushButton* btnImporta = nullptr;
    QPushButton* btnGerar = nullptr;
    QPushButton* btnLigacoes = nullptr;
    QPushButton* btnNovaConsulta = nullptr;
    QPushButton* btnEditaConsulta = nullptr;
    QPushButton* btnApagaConsulta = nullptr;
    QPushButton* btnFechar = nullptr;
    TfrmRelatorios_Parametros* frmParametros = nullptr;

private:
    void tvRelatoriosChange();
    void MostraDadosRelatorio(qint64 ID);
    void Seleciona(qint64 ID);
    TModeloDados Modelo() const;

    orm::Database& FDados;
    TRelatoriosLogica logica_;
    QString FPastaTemplates;
};

// Abre a janela pelo botão "Relatórios" da janela principal do servidor.
class TfrmPrincipal_Servidor;
void InstalaRelatorios(TfrmPrincipal_Servidor& Janela, orm::Database& Dados, std::function<void()> AoMudar);
