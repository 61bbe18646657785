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
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class TfrmDesigner;
class TfrmSQLBuilder_Query;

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
    // A borda direita da última entrada + 2 da linha mais longa, como está desenhada agora.
    int PosOrAnd() const;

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

// "Exportação de Relatórios": o destino, os relatórios marcados e "Exportar"; "Exportar p/ o
// INSTALADOR" (só quando há o arquivo tressel.vex na pasta do programa) exporta todos para a pasta
// do instalador (PastaInstalador em cfg_servidor.ini, sem valor de fábrica).
class TfrmRelatorios_Exportacao : public QDialog {
    Q_OBJECT
public:
    TfrmRelatorios_Exportacao(orm::Database& Dados, const QString& PastaPrograma, QString PastaInstalador,
                              QWidget* parent = nullptr);
    void MarcaTodos(bool Marca);
    // Exporta os marcados para o destino; false (com a mensagem de erro mostrada) quando não.
    bool btnExportaClick();
    // Destino = a pasta do instalador, todos marcados, e exporta.
    bool btn2Click();

    QLineEdit* edtDestino = nullptr;
    QListWidget* lstRelatorios = nullptr;
    QPushButton* btnExporta = nullptr;
    QPushButton* btn2 = nullptr; // "Exportar p/ o INSTALADOR"
    // Abre a pasta de destino no gerenciador de arquivos (depois do "Sim" à pergunta do fim da
    // exportação); os testes trocam.
    std::function<void(const QString& Pasta)> AbrePasta;

private:
    orm::Database& FDados;
    QString FPastaInstalador;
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
    // "&Gerar": os parâmetros, as consultas rodadas num trabalho (a tela continua viva) e, quando
    // elas voltam, o designer com os dados; o designer salva pelo SalvaTemplate.
    void btnGerarClick();
    void btnExportaClick();
    void btnImportaClick();
    // Duplo clique no rótulo "Filtro": reinicia o serviço de relatórios (ReiniciaServico) numa
    // linha de trabalho; sem serviço, nada.
    void lbFiltroDblClick();
    // O reinício do serviço de relatórios (o mesmo do serviço ResetaServidorRelatorios); vazio
    // quando o serviço não existe.
    std::function<void()> ReiniciaServico;
    // Roda os eventos até os trabalhos da janela ("&Gerar", reinício) voltarem, no máximo ms (testes).
    bool Espera(int ms = 60000);

    // Os diálogos do "&Gerar" e do "&Ligações" e o designer; os testes trocam por roteiros.
    std::function<bool(TfrmRelatorios_Parametros&)> MostraParametros;
    std::function<bool(TfrmLigacoesSQL&)> MostraLigacoes;
    std::function<void(TfrmDesigner&)> MostraDesigner;
    // As linhas que as consultas de um "&Gerar" leem juntas, no máximo: além delas o designer não
    // abre e a mensagem diz por quê (nenhuma linha é descartada).
    qint64 LimiteLinhas = 200000;

    QTreeWidget* tvRelatorios = nullptr;
    QLabel* lbFiltro = nullptr;
    QLineEdit* edtFiltro = nullptr; // "Filtro": sem comportamento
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

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void tvRelatoriosChange();
    void MostraDadosRelatorio(qint64 ID);
    void Seleciona(qint64 ID);
    TModeloDados Modelo() const;
    void PreparaGerador(TfrmSQLBuilder_Query& Gerador) const;

    orm::Database& FDados;
    TRelatoriosLogica logica_;
    QString FPastaTemplates;
    TTrabalhos* trabalhos_ = nullptr;
};

// Abre a janela pelo botão "Relatórios" da janela principal do servidor.
class TfrmPrincipal_Servidor;
class TDB;
void InstalaRelatorios(TfrmPrincipal_Servidor& Janela, TDB& Dados, std::function<void()> AoMudar);
