// untEmails: a tela de e-mails (tela 1): a faixa de botões e, na página das pastas, três partes
// com a sua lógica, que falam com a tela por sinais: a barra de pastas (untEmails_Pastas sobre a
// árvore de pastas), a lista (untEmails_Lista sobre o modelo da lista) e o painel de leitura
// (untEmails_Leitura). O que a tela faz está em logic/untEmailsLogica (TVisaoEmails); a janela só
// mostra e repassa. As abas de composição estão em untEmails_Abas.cpp; as ações sobre as linhas,
// a supervisão, o SPAM e a lixeira em untEmails_AcoesLista.cpp.
//
// A tela tem membros tipados: a faixa e as suas ações (uma tabela por nome,
// Acao("btnDesignar")), a lista e o painel de leitura; as abas de composição ("Responder", "Novo
// E-mail", "Encaminhar", as ações adiadas "Enviar", "Enviar Sem Fechar Caso" e "Fechar", as
// respostas prontas e a galeria das mais usadas); as ações sobre os itens da lista (fechar caso,
// apagar, designar, comentários, prioridade, categorias, enviar agora, cliente e tickets) e o
// menu da linha focada; a supervisão (o painel no alto do painel de leitura, "Rejeitar [F2]" /
// "Aceitar [F3]") e o SPAM e a lixeira. As regras de cada parte estão na sua lógica
// (logic/untComposicaoLogica, untAcoesEmailLogica, untSupervisaoLogica, untSpamLixeiraLogica).
#pragma once

#include "client/email/logic/untAcoesEmailLogica.h"
#include "client/email/logic/untComposicaoLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "client/email/logic/untFaixaEmailLogica.h"
#include "client/email/logic/untSpamLixeiraLogica.h"
#include "client/email/logic/untSupervisaoLogica.h"
#include "client/email/untEmails_Leitura.h"
#include "client/email/untEmails_Lista.h"
#include "client/untBase.h"

#include <QMap>
#include <QTimer>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QTreeView;
class TFaixaAnexos;
class TfrmNovoEmail;
class TPainelPastas;
namespace widgets {
class Ribbon;
class RibbonGroup;
} // namespace widgets

class TfrmEmails : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmEmails(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TVisaoEmails& Visao() { return *visao_; }
    // A ação de um botão da faixa pelo nome do componente (nula quando não existe).
    QAction* Acao(const QString& Nome) const { return acoes_.value(Nome); }

    // "Novo E-mail" de outra tela (clientes, casos): uma aba nova com o destinatário (posto quando
    // a abertura voltar).
    TfrmNovoEmail* NovoEmailPara(const QString& Endereco);
    // Mostra a caixa de saída.
    void VaiPraCaixaDeSaida();
    // O supervisor com a caixa de saída na tela: a resposta e a composição não oferecem tomar o
    // e-mail para si.
    bool EmailEditadoPelaAuditoria() const;

    void CriaCaixas();
    void MostraPasta(int Indice);
    void TrataMensagemInterna(const QString& Valor);
    void AtualizaBotoes();
    void LimpaVisualizacao();
    // A linha focada (do modelo), -1 sem foco; as selecionadas, na ordem da seleção (a lista).
    int LinhaFocada() const { return Grid->LinhaFocada(); }
    void FocaLinha(int Linha) { Grid->FocaLinha(Linha); }
    QList<int> LinhasSelecionadas() const { return Grid->LinhasSelecionadas(); }
    int LinhaDoIndice(const QModelIndex& Indice) const { return Grid->LinhaDoIndice(Indice); }
    // O tipo da pasta na tela (uma caixa quando nenhuma está na tela).
    TTipoPasta TipoPastaAtual() const;
    // O botão da faixa de uma ação (nulo quando a ação não está na faixa).
    QToolButton* BotaoFaixa(const QString& Nome) const { return botoes_.value(Nome); }

    // -- Abas de composição
    // O quadro da aba ativa; nulo na página das pastas.
    TfrmNovoEmail* Email() const;
    // Abre uma aba: RespostaParaEmail é o item a responder ou reabrir (0: novo); Linha, a linha
    // da lista (do modelo) de onde veio, -1 sem linha. A aba aparece na hora, ocupada, e se
    // preenche quando o trabalho da abertura volta; uma abertura que falhou fecha a aba e diz o
    // motivo.
    TfrmNovoEmail* AbreAbaEmail(qint64 RespostaParaEmail, int Linha);
    // Fecha a aba ativa / a aba dada (sem gravar: quem fecha já gravou ou descartou).
    void FechaAbaEmail();
    void FechaAba(TfrmNovoEmail* Aba);
    // Os trabalhos das abas de composição (abertura, encaminhamento, rascunho, envio, "Fechar",
    // a designação de "Responder" e a recontagem dos rascunhos): vivem com a tela, em ordem.
    TTrabalhos& TrabalhosAbas() { return *trabalhosAbas_; }
    // As respostas mais usadas do agente (a galeria), lidas num trabalho; a contagem de uso de uma
    // resposta inserida também vai num trabalho, que traz a galeria de novo.
    void CarregaMaisUsadas();
    TTrabalhos& TrabalhosMaisUsadas() { return *trabalhosMaisUsadas_; }
    // Os comentários do painel de leitura e as caixas favoritas da faixa, lidos em trabalhos.
    TTrabalhos& TrabalhosPaineis() { return *trabalhosPaineis_; }
    qint64 PegaIDCaixaAtual(bool TiraEntrada) const;
    const TAbasComposicao& Abas() const { return abas_; }
    void btnResponderClick();
    void btnNovoEmailClick();
    void btnEncaminharClick();
    void btnInsereAssinaturaClick();
    void btnConsultarClick();
    void btnInserirMaisUsadaClick();
    // "Enviar" (1), "Enviar Sem Fechar Caso" (2), "Fechar" (0): a ação corre 200 ms depois, uma
    // vez só, por mais que o botão seja apertado nesse meio-tempo.
    void AgendaAcao(TAcaoAdiada Acao);
    void tmrAcaoDelayedTimer();

    // -- Ações sobre os itens da lista
    void FecharCaso();
    void Apagar();
    void Designar();
    void Comentarios();
    // "Definir Prioridade" com a legenda da entrada do menu ("Normal", "Urgente", "Crítico").
    void Prioridade(const QString& Legenda);
    void Categorias();
    void EnviarAgora();
    void AbrirCliente();
    void AbrirTickets();
    void Acompanhar();
    // mnuEmailFocado: o menu da linha sob o ponto (da lista).
    void MenuEmailFocado(const QPoint& Onde);

    // -- Supervisão, SPAM e lixeira
    // O painel da linha em foco (a cada troca de foco e depois de uma decisão).
    void MostraPainelAuditoria();
    // "Rejeitar [F2]" / "Aceitar [F3]" sobre a linha em foco.
    void AuditaEmail(TDecisaoAuditoria Decisao);
    void MarcarSPAM();
    void ApagarSPAM();
    void LimparLixeira();
    // O ícone de SPAM de uma linha (do modelo): marca ou desmarca só ela.
    void MarcaSPAMLinha(int Linha);

    // As regras das partes.
    TAcoesEmail AcoesItem;
    TSupervisao Supervisao;
    TSpamLixeira SpamLixeira;

    widgets::Ribbon* Ribbon = nullptr;
    TPainelPastas* NavBarPastas = nullptr;
    TListaEmails* Grid = nullptr;
    TPainelLeitura* pnl2 = nullptr; // o painel de leitura
    QTabWidget* pcPrincipal = nullptr;
    QListWidget* rgiFavoritos = nullptr;
    QTimer tmrLido;
    QTimer tmrMaisInfoItem;
    QTimer tmrAcaoDelayed;
    QListWidget* GalleryItem = nullptr; // as respostas mais usadas
    QLabel* pnlAguarde = nullptr;
    int tabPastas = 0, tabResposta = 0, tabRespostasProntas = 0, tabFavoritos = 0;

protected:
    void FormShow() override;

private:
    void montaAcoes();
    void montaRibbon();
    QWidget* montaPaginaPastas();
    void ajustaLarguraPastas();
    void montaLista();
    void montaLeitura();
    void montaTimers();
    void ligaVisao();
    void montaComposicao();
    void montaAguarde();
    void ligaPaginas();
    void ligaComposicao();
    void ligaAcoesItem();
    void ligaAcoesItemFaixa();
    void ligaSupervisao();
    void ligaSupervisaoFaixa();
    QAction* acao(const char* Nome, const QString& Texto);
    // Os sinais dos trabalhos da visão: árvore, pasta, atualização e leitura.
    void ligaTrabalhos();
    void focoMudou();
    void mostraMaisInfo();
    void mostraHistorico();
    void mostraMenuHistorico(qint64 IDTicket, const TResultadoDe<QStringList>& Resultado);
    void atualiza();
    // As favoritas na faixa; antes, num trabalho só, a caixa Adiciona entra ou a Apaga sai.
    void carregaFavoritas(int Adiciona = 0, int Apaga = 0);
    void favoritasLidas(int Adiciona, int Apaga, const TResultadoDe<TFavoritasLidas>& Resultado);
    void mostraFavoritas(const QList<TFavorita>& Lista);
    void AjustaRibbon();
    // Composição
    void reconta(int Indice);
    void enviou(int PastaOrigem, qint64 IDRespondido, bool FecharCaso);
    // Ações sobre os itens
    QList<TLinhaEmail> selecionadas() const;
    // O que aplica o resultado de uma ação pedida agora, só se a pasta na tela ainda for a mesma.
    TAcoesEmail::TAplica naPasta();
    // O mesmo para as linhas que saem com "Apagar SPAMs" e "Limpar Lixeira".
    TSpamLixeira::TAplica saemDaPasta();
    std::optional<TLinhaEmail> focada() const;
    int idPasta() const;
    // Um atalho (ou um clique atrasado) só age enquanto o botão está habilitado pelo estado de
    // agora.
    bool habilitado(const char* Nome);
    // As linhas mudadas ficam com os valores novos; as que saem deixam a lista (e os contadores).
    void aplica(const TResultadoAcaoEmail& R);
    // Supervisão, SPAM e lixeira
    bool pastaNaTela(TTipoPasta Tipo) const;
    // As linhas selecionadas (do modelo), em ordem crescente.
    QList<int> linhasEmOrdem() const;
    TLinhaSpam linhaSpam(int Linha) const;
    // Tira as linhas dos itens da lista (com os contadores); muitas: a pasta é lida de novo.
    void tiraLinhas(const QList<qint64>& IDs);
    // A linha mudou de SPAM: a marca na lista e, na pasta de SPAM, a linha sai.
    void aplicaMarca(const TLinhaSpam& Linha);
    void aplicaMarcas(const QList<TLinhaSpam>& Feitas);

    std::unique_ptr<TVisaoEmails> visao_;
    QMap<QString, QAction*> acoes_;
    QMap<QString, QToolButton*> botoes_;
    widgets::RibbonGroup* grupoEditar_ = nullptr;
    widgets::RibbonGroup* grupoMaisUsadas_ = nullptr;
    qint64 idFocado_ = 0;
    int favoritoClicado_ = 0;
    bool saidaPendente_ = false;  // a caixa de saída pedida antes de a árvore chegar
    int larguraPastasMedida_ = 0; // a largura das pastas que as legendas já pediram
    TAbasComposicao abas_;
    TAcaoAdiada acaoAdiada_ = TAcaoAdiada::Fechar;
    QList<TRespostaMaisUsada> maisUsadas_;
    TTrabalhos* trabalhosMaisUsadas_ = nullptr;
    TTrabalhos* trabalhosPaineis_ = nullptr;
    TTrabalhos* trabalhosAbas_ = nullptr;
    TFaixaEmail* faixa_ = nullptr; // as favoritas e as mais usadas
    // A aba da resposta depois da designação (a linha recebe o agente e as pastas são recontadas).
    void assumiu(qint64 IDItem, const TResultado& Resultado);
    void mostraMaisUsadas(QList<TRespostaMaisUsada> Lista);
    // A linha da galeria escolhida para "Inserir Mais Usada" (-1: nenhuma).
    int maisUsadaEscolhida_ = -1;
};
