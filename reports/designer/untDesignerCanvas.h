// untDesignerCanvas: a superfície de desenho do designer de relatórios. Mostra as bandas do layout
// (título, cabeçalho, grupos, detalhe, filhas, sumário, rodapé e as bandas dos sub-relatórios)
// empilhadas com seus títulos, sobre uma grade milimétrica com encaixe, e os componentes de cada
// banda onde estão. A pessoa seleciona (clique, retângulo de seleção, Ctrl ou Shift para juntar),
// move e redimensiona com o mouse (a borda direita e a de baixo redimensionam) e com as setas
// (Shift+seta redimensiona), muda a altura de uma banda arrastando a sua borda de baixo, apaga com
// Delete, e insere componentes pela paleta (clique ou arrasto) ou arrastando um campo da árvore de
// dados (tipo "application/x-vdesk-campo", texto "dbPipeline.Campo": cria um texto de dados
// ligado a esse campo onde foi solto).
//
// O canvas não guarda o layout: tudo o que a pessoa faz vira uma alteração do LayoutModel
// empilhada no QUndoStack (desfazer e refazer ficam com quem mostra a pilha), e o canvas só
// reflete o modelo. Ao carregar outro layout no modelo, a pilha é limpa (os ids recomeçam).
#pragma once

#include "platform/report/LayoutModel.h"

#include <QGraphicsView>

#include <map>
#include <optional>

class QAction;
class QUndoStack;

class TItemBanda;
class TItemComponente;

class TDesignerCanvas : public QGraphicsView {
    Q_OBJECT
public:
    TDesignerCanvas(report::LayoutModel* Modelo, QUndoStack* Pilha, QWidget* parent = nullptr);
    ~TDesignerCanvas() override;

    // Tipo MIME de um campo arrastado da árvore de dados (texto UTF-8 "dbPipeline.Campo") e o de um
    // componente arrastado da paleta (o nome do tipo no layout: "label", "dataText" ...).
    static constexpr char MimeCampo[] = "application/x-vdesk-campo";
    static constexpr char MimeComponente[] = "application/x-vdesk-componente";

    report::LayoutModel* model() const { return modelo_; }
    QUndoStack* pilha() const { return pilha_; }

    // Componentes selecionados, na ordem em que foram escolhidos (o primeiro é a referência dos
    // alinhamentos).
    QList<int> selecionados() const { return ordem_; }
    void seleciona(const QList<int>& Ids);
    // Banda escolhida pelo clique no seu título (-1: nenhuma; Esc ou um clique fora das bandas).
    int bandaSelecionada() const { return bandaEscolhida_; }

    // Grade em milímetros (1 mm de início) e encaixe nela.
    void setGrade(double Mm);
    double grade() const { return grade_; }
    void setEncaixe(bool Ligado) { encaixe_ = Ligado; }
    bool encaixe() const { return encaixe_; }
    void setZoom(double Fator); // também Ctrl+roda do mouse
    double zoom() const { return zoom_; }

    // Ações de alinhar (à esquerda, à direita, em cima, embaixo, centros, mesma largura e altura;
    // habilitadas com dois ou mais selecionados) e de apagar, para a barra de ferramentas da janela
    // e o menu do botão direito sobre os componentes.
    QList<QAction*> acoesDeAlinhamento() const { return acoesAlinhar_; }
    QAction* acaoApagar() const { return acaoApagar_; }

    // Ponto da área visível (viewport) onde fica um ponto, em mm, de uma banda.
    QPoint pontoNaTela(int Banda, QPointF Mm) const;
    // O texto do título de uma banda como o canvas o mostra (vazio: banda desconhecida).
    QString tituloDaBanda(int Banda) const;

public Q_SLOTS:
    // O próximo clique numa banda insere um componente deste tipo.
    void insereNoProximoClique(report::ComponentType Tipo);
    void alinha(report::Alignment Como);
    void apagaSelecionados();
    // Bandas e grupos (também no menu do botão direito sobre uma banda).
    bool adicionaBanda(report::BandType Tipo, int SubRelatorio = -1);
    bool adicionaBandaFilha(int Banda);
    bool removeBanda(int Banda);
    bool adicionaGrupo(const QString& Nome, const QString& Campo);
    bool removeGrupo(const QString& Nome);

Q_SIGNALS:
    void selecaoMudou(QList<int> Ids);
    void bandaEscolhida(int Banda); // -1: nenhuma (o relatório)
    void componenteInserido(int Id);
    // Uma alteração recusada pelo modelo (nome repetido ...): o texto para a pessoa.
    void alteracaoRecusada(QString Motivo);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Modo { Nenhum, Move, Redimensiona, AlturaBanda };
    struct Origem {
        int Banda;
        QRectF Rect;
    };

    void reconstroi();
    void empilhaBandas();
    void criaItem(int Id);
    void atualizaItem(int Id);
    void removeItem(int Id);
    void aoMudarSelecaoDaCena();
    TItemComponente* componenteEm(const QPoint& PontoTela) const;
    TItemBanda* bandaEm(const QPointF& PontoCena, bool* NoTitulo = nullptr) const;
    TItemBanda* bandaNaBorda(const QPointF& PontoCena) const;
    double encaixa(double Mm) const;
    bool empilha(report::LayoutChange Alteracao, const QString& Texto, int Junta = 0);
    void insere(report::Component C, TItemBanda* Banda, QPointF PontoCena);
    void aplicaZoom();
    void escolheBanda(int Banda);
    void montaAcoes();
    void atualizaAcoes();

    report::LayoutModel* modelo_;
    QUndoStack* pilha_;
    QGraphicsScene* cena_;
    std::map<int, TItemBanda*> bandas_;
    std::map<int, TItemComponente*> itens_;
    QList<int> ordem_;
    int bandaEscolhida_ = -1;
    double grade_ = 1.0;
    bool encaixe_ = true;
    double zoom_ = 1.0;
    std::optional<report::ComponentType> inserir_;
    QList<QAction*> acoesAlinhar_;
    QAction* acaoApagar_ = nullptr;

    Modo modo_ = Modo::Nenhum;
    QPointF inicio_;
    int referencia_ = -1;
    std::map<int, Origem> origens_;
    TItemBanda* bandaArrastada_ = nullptr;
    double alturaOriginal_ = 0;
};
