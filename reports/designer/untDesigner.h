// untDesigner: a janela do designer de relatórios. Três abas: "Desenho" (a árvore de dados, a
// área do desenho com a paleta e as propriedades), "Scripts" (o script de cada evento, com as
// declarações das funções de relatório para inserir) e "Prévia" (as páginas renderizadas, com
// navegação). O que a janela faz está em logic/untDesignerLogica; aqui só os controles.
//
// A área do desenho é o canvas de bandas sobre o modelo da lógica, com a paleta embaixo da árvore
// de dados e as propriedades à direita; alinhar e apagar vão para a barra e o menu "Editar".
// A pilha de desfazer é da janela: o desenho e os scripts empilham nela os seus comandos; salvar
// marca o ponto limpo, e fechar com mudanças pergunta antes se salva.
#pragma once

#include "reports/designer/logic/untDesignerLogica.h"

#include <QDialog>

#include <memory>

class QAction;
class TDesignerCanvas;
class TDesignerPaleta;
class TDesignerPropriedades;
class QLabel;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QUndoStack;

class TfrmDesigner : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDesigner(std::unique_ptr<TDesignerLogica> Logica, QWidget* parent = nullptr);
    ~TfrmDesigner() override;

    TDesignerLogica& Logica() { return *logica_; }
    QUndoStack* Pilha() { return pilha_; }

    // As áreas da aba "Desenho": o que vier toma o lugar do que estava.
    void DefineCanvas(QWidget* Canvas);
    void DefinePaleta(QWidget* Paleta);
    void DefinePropriedades(QWidget* Propriedades);

    // Ações (também para os testes).
    bool Salvar();
    void Previa();
    void MostraPagina(int Pagina);
    int PaginaAtual() const { return pagina_; }
    int Paginas() const;
    // Os eventos da aba "Scripts" (remontados a cada vez que a aba aparece).
    void MontaEventos();
    const std::vector<TEventoScript>& Eventos() const { return eventos_; }
    void EscolheEvento(int Indice);
    // Insere, no cursor do editor, a chamada da função da linha da lista de declarações.
    void InsereFuncao(int Linha);

    void done(int r) override;

    QMenuBar* mnuPrincipal = nullptr;
    QToolBar* tbrPrincipal = nullptr;
    QAction* actSalvar = nullptr;
    QAction* actDesfazer = nullptr;
    QAction* actRefazer = nullptr;
    QAction* actPrevia = nullptr;
    QAction* actFechar = nullptr;
    QToolButton* btnAlinhar = nullptr; // o menu dos alinhamentos do canvas
    QTabWidget* tabs = nullptr;
    QTreeView* tvDados = nullptr;
    TDesignerCanvas* cnvDesenho = nullptr;
    TDesignerPaleta* palComponentes = nullptr;
    TDesignerPropriedades* prpPropriedades = nullptr;
    QListWidget* lstEventos = nullptr;
    QPlainTextEdit* edtScript = nullptr;
    QListWidget* lstFuncoes = nullptr;
    QToolButton* btnPrimeira = nullptr;
    QToolButton* btnAnterior = nullptr;
    QToolButton* btnProxima = nullptr;
    QToolButton* btnUltima = nullptr;
    QLabel* lbPagina = nullptr;
    QLabel* imgPagina = nullptr;

private:
    QWidget* montaDesenho();
    QWidget* montaScripts();
    QWidget* montaPrevia();
    void montaAcoes();
    void acoesDoCanvas();
    void trocaArea(QWidget*& Atual, QWidget* Nova);
    void scriptMudou();
    void carregaScript();
    void previaPronta(std::shared_ptr<const report::PageList> Paginas);
    void previaFalhou(const QString& Mensagem);
    bool podeFechar();
    void leConfiguracoes();
    void gravaConfiguracoes();

    std::unique_ptr<TDesignerLogica> logica_;
    QUndoStack* pilha_ = nullptr;
    QSplitter* divisao_ = nullptr;
    QWidget* canvas_ = nullptr;
    QWidget* paleta_ = nullptr;
    QWidget* propriedades_ = nullptr;
    std::vector<TEventoScript> eventos_;
    int evento_ = -1;
    bool carregando_ = false;
    std::shared_ptr<const report::PageList> paginas_;
    int pagina_ = -1;
};
