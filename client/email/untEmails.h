// untEmails: a tela de e-mails (tela 1): a faixa de botões, a barra de pastas, a lista da pasta
// na tela e o painel de leitura. O que a tela faz está em logic/untEmailsLogica (TVisaoEmails);
// a janela só mostra e repassa.
//
// As ações da faixa que vêm com outras telas (responder, fechar caso, apagar, designar, SPAM...)
// aparecem com o seu estado; quem as traz liga o QAction pelo nome (Acao("btnDesignar")).
#pragma once

#include "client/email/logic/untEmailsLogica.h"
#include "client/untBase.h"

#include <QMap>
#include <QTimer>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSortFilterProxyModel;
class QTabWidget;
class QTreeView;
namespace widgets {
class FolderBar;
class Ribbon;
} // namespace widgets

class TfrmEmails : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmEmails(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TVisaoEmails& Visao() { return *visao_; }
    // A ação de um botão da faixa pelo nome do componente (nula quando não existe).
    QAction* Acao(const QString& Nome) const { return acoes_.value(Nome); }

    void CriaCaixas();
    void MostraPasta(int Indice);
    void TrataMensagemInterna(const QString& Valor);
    void AtualizaBotoes();
    void LimpaVisualizacao();
    // A linha focada (do modelo), -1 sem foco.
    int LinhaFocada() const;
    void FocaLinha(int Linha);
    // As abas de composição e as suas ações da faixa (untEmails_Composicao.cpp).
    void LigaComposicao();
    // A supervisão e o SPAM/lixeira da tela (untEmails_Supervisao).
    void LigaSupervisaoSpam();

    widgets::Ribbon* Ribbon = nullptr;
    widgets::FolderBar* NavBarPastas = nullptr;
    QTreeView* Grid = nullptr;
    QLabel* lbAssunto = nullptr;
    QPlainTextEdit* mmoEmail = nullptr;
    QScrollArea* pnlAnexos = nullptr;
    QWidget* pnlComentarios = nullptr;
    QPlainTextEdit* mmoComentarios = nullptr;
    QTabWidget* pcPrincipal = nullptr;
    QListWidget* rgiFavoritos = nullptr;
    QTimer tmrLido;
    QTimer tmrMaisInfoItem;
    int tabPastas = 0, tabResposta = 0, tabRespostasProntas = 0, tabFavoritos = 0;

protected:
    void FormShow() override;

private:
    void montaAcoes();
    void montaRibbon();
    void montaPastas();
    void montaLista();
    void montaLeitura();
    QAction* acao(const char* Nome, const QString& Texto);
    void atualizaPasta(int Indice);
    void atualizaGrupos();
    void focoMudou();
    void mostraMaisInfo();
    void mostraAnexos(const QList<TAnexoItem>& Anexos);
    void menuAnexo(const TAnexoItem& Anexo, const QPoint& Onde);
    void mostraHistorico();
    void atualiza();
    void carregaFavoritas();
    void salvaColunas();
    void AjustaRibbon();
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

    std::unique_ptr<TVisaoEmails> visao_;
    QSortFilterProxyModel* proxy_ = nullptr;
    QMap<QString, QAction*> acoes_;
    QList<TAnexoItem> anexos_;
    qint64 idFocado_ = 0;
    int favoritoClicado_ = 0;
    bool carregandoColunas_ = false;
};

// As ações da faixa sobre os itens da lista (untEmails_AcoesItem).
void LigaAcoesItem(TfrmEmails& Tela, TSessaoCliente& Sessao);
