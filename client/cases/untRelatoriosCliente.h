// untRelatoriosCliente: a tela "Relatórios" (tela 15, TfrmRelatorios) e a visualização das
// páginas. A lógica está em logic/untRelatoriosClienteLogica; a saída em arquivo ou impressora é a
// da plataforma de relatórios (TSaidaRelatorioPlataforma).
#pragma once

#include "client/cases/logic/untRelatoriosClienteLogica.h"
#include "client/untBase.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTreeView;
class QVBoxLayout;

// A saída pelos dispositivos da plataforma de relatórios. Impressora: a de nome dado (vazio: a
// padrão); com ArquivoImpressora, a impressão vai para esse PDF.
class TSaidaRelatorioPlataforma : public ISaidaRelatorio {
public:
    TResultado Grava(const report::PageList& Paginas, TDestino Destino, const QString& Arquivo,
                     const QString& Impressora) override;
    QString ArquivoImpressora;
};

// A visualização: as páginas a 100 %, mostradas à medida que chegam. Cada página é desenhada do
// relatório quando fica à vista (nenhuma imagem guardada por página): um relatório de centenas de
// páginas abre na hora e não ocupa memória por página.
class TfrmVisualizacao : public QWidget {
    Q_OBJECT
public:
    explicit TfrmVisualizacao(QWidget* Dono = nullptr);
    void Limpa(const QString& Titulo);
    // Acrescenta as páginas de Paginas a partir da que ainda não está à vista. Paginas fica ligada
    // às páginas mostradas: vive enquanto a visualização as mostrar.
    void Mostra(const report::PageList& Paginas, bool Fim);
    int PaginasVistas() const { return vistas_; }

private:
    QScrollArea* area_ = nullptr;
    QVBoxLayout* paginas_ = nullptr;
    QLabel* lbPaginas_ = nullptr;
    int vistas_ = 0;
};

class TfrmRelatorios : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmRelatorios(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    ~TfrmRelatorios() override;

    TRelatoriosCliente& Logica() { return *logica_; }
    TfrmVisualizacao* Visualizacao() const { return visualizacao_; }
    std::shared_ptr<TSaidaRelatorioPlataforma> Saida() const { return saida_; }

    void btnGerarClick();
    // O nome do arquivo de um destino de arquivo (os testes trocam o diálogo); vazio: cancelado.
    std::function<QString(const TDefDestino&)> EscolheArquivo;

    QLineEdit* edtFiltro = nullptr;
    QTreeView* gridRelatorios = nullptr;
    QLabel* lbNome = nullptr;
    QLabel* lbDescricao = nullptr;
    QGroupBox* grpCondicoes = nullptr;
    QComboBox* cbbDestino = nullptr;
    QComboBox* cbbEstilo = nullptr;
    QPushButton* btnGerar = nullptr;
    QLabel* lbProgresso = nullptr;
    QProgressBar* pbProgresso = nullptr;

protected:
    void FormShow() override;

private:
    QWidget* montaLista();
    QWidget* montaEscolhas();
    void montaCondicoes();
    QWidget* montaPainel(int Indice);
    void aoFocar();
    void aoFiltrar(const QString& Texto);
    void poeEstado();

    std::unique_ptr<TdmRel> dmProprio_; // só quando a sessão não tem um
    TRelatoriosCliente* logica_ = nullptr;
    std::shared_ptr<TSaidaRelatorioPlataforma> saida_;
    QVBoxLayout* layoutCondicoes_ = nullptr;
    QList<QWidget*> strPaineis;
    TfrmVisualizacao* visualizacao_ = nullptr;
};
