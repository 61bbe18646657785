// untEmailsLogica: a tela de e-mails (tela 1) sem a janela.
//
// - A árvore de pastas (TArvorePastas): as caixas que o usuário vê por grupo, o grupo "Caixa de
//   Entrada" com a caixa inteira de cada uma e "Outras Caixas" com SPAM, Lixeira, Caixa de Saída e
//   Rascunhos; os contadores (não lidos/total) de cada pasta e as somas dos grupos.
// - A consulta de cada pasta (ConsultaDaPasta): uma só consulta com valores ligados, o tipo do
//   ticket por subconsulta; a mesma condição serve à lista e à conferência de um item. Os
//   contadores (total e lidos) de todas as pastas vêm de uma só instrução agrupada no servidor
//   (ContaPastasDasCaixas), seja qual for o número de caixas, sem nenhum ID de item.
// - A lista (TModeloEmails): um modelo sobre o resultado dessa consulta; os nomes do atendente e da
//   caixa vêm na mesma consulta.
// - O painel de leitura (CarregaConteudo): corpo, anexos (common/untAnexos) e comentários.
// - A leitura (MarcaLidoServidor): um pedido ao serviço MarcaLido, que muda LidoPor numa transação
//   curta do próprio servidor.
// - A tabela dos botões (EstadoBotoes) e a dos atalhos (AtalhosEmails).
// - TVisaoEmails: o estado da tela (pasta na tela, lista, pastas) e o tratamento das mensagens. A
//   janela usa as formas assíncronas (AbreTela, AbrePasta, AtualizaTudo, MarcaLidoItem): o trabalho
//   de servidor roda nos TTrabalhos da tela e o resultado chega por sinal; as formas síncronas
//   (CriaCaixas, MostraPasta, Atualiza, MarcaLido) fazem o mesmo trabalho de uma vez.
//
// Os contadores de uma pasta são os da contagem mais os itens vistos mudar depois dela: cada
// mudança (item que entra, sai ou muda de leitura) mexe nos contadores uma vez só, por mais que
// seja avisada duas vezes. De um item que a pasta não viu, a linha da lista na tela diz se está na
// pasta; sem ela, a pasta fica incerta e a tela a reconta no servidor (um pedido para todas).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "common/untAnexos.h"
#include "common/untComInt_Comum.h"
#include "model/dbTickets.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

inline constexpr int IDTelaEmails = 1;

// IDs das pastas especiais e o deslocamento da caixa de entrada inteira de uma caixa.
inline constexpr int IDPastaSpam = -900;
inline constexpr int IDPastaSaida = -800;
inline constexpr int IDPastaLixeira = -700;
inline constexpr int IDPastaRascunhos = -600;
inline constexpr int DeslocamentoEntrada = 1000000;

enum class TTipoPasta { Caixa, EntradaCompleta, Spam, Lixeira, Saida, Rascunhos };
TTipoPasta TipoDaPasta(int IDCaixa);

// Sufixo de contagem: " (não lidos/total)", " (total)" nos rascunhos, nada com total 0.
QString SufixoContagem(TTipoPasta Tipo, int Total, int Lidos);

// ---------------------------------------------------------------------------------------------
// Uma pasta

// A contagem de uma pasta pelo servidor: total, lidos pelo usuário e o maior ID de item quando ela
// foi feita (um item com ID maior não estava lá).
struct TContagemPasta {
    int Total = 0;
    int Lidos = 0;
    qint64 MaiorID = 0;
    bool operator==(const TContagemPasta&) const = default;
};

class TInfoCaixa {
public:
    QString Nome;
    int IDCaixa = 0;
    QString Grupo; // legenda do grupo em que está

    TTipoPasta Tipo() const { return TipoDaPasta(IDCaixa); }
    int Total() const { return total_; }
    int Lidos() const { return lidos_; }
    QString Caption() const { return Nome + SufixoContagem(Tipo(), Total(), Lidos()); }
    // A caixa inteira só aparece com itens.
    bool Visivel() const { return Tipo() != TTipoPasta::EntradaCompleta || Total() > 0; }

    // A contagem diz quantos, não quais: a pasta sabe de um item quando o viu mudar depois dela
    // (um aviso, uma linha da lista), quando o ID é maior que o maior da contagem, ou quando não
    // sobra item da contagem que ela não conheça.
    bool Sabe(qint64 ID) const;
    bool Tem(qint64 ID) const;
    bool Lido(qint64 ID) const;
    // Falso quando nada mudou (o item já estava, ou não estava, ou já tinha essa leitura). Um item
    // de que a pasta não sabe não muda nada e a deixa Incerta (a tela a reconta no servidor).
    bool Adiciona(qint64 ID, bool Lido);
    bool Remove(qint64 ID);
    bool MudaLido(qint64 ID, bool Lido);
    // O mesmo, para um item que quem chama sabe que está na pasta com a leitura Antes (a linha da
    // lista da própria pasta): não sabido, ele conta como um item da contagem.
    bool Remove(qint64 ID, bool Antes);
    bool MudaLido(qint64 ID, bool Lido, bool Antes);
    void Zera();
    void Recebe(const TContagemPasta& Contagem);
    // Um item de que a pasta não sabe mudou: os contadores só voltam a valer recontados.
    bool Incerta() const { return incerta_; }
    void MarcaIncerta(bool Incerta = true) { incerta_ = Incerta; }

private:
    enum class TEstado { Fora, NaoLido, Lido, NaoSabe };
    TEstado estado(qint64 ID) const;
    // Um item visto depois da contagem: dentro (com a leitura) ou fora (nulo).
    std::map<qint64, std::optional<bool>> vistos_;
    int total_ = 0;
    int lidos_ = 0;
    int totalContagem_ = 0;    // o total que a contagem trouxe
    int vistosDaContagem_ = 0; // dos itens da contagem, quantos já estão em vistos_
    qint64 maiorID_ = 0;
    bool incerta_ = false;
};

// A condição de uma pasta com os seus valores, e o texto completo da consulta.
struct TConsultaPasta {
    QString Condicao; // sobre o item "i"
    QVariantList Parametros;
};
// Lista: só itens de tickets de e-mail em todas as pastas; contagem: SPAM e Lixeira contam itens de
// tickets de qualquer tipo. O rascunho de um e-mail novo ainda sem ticket também conta.
TConsultaPasta ConsultaDaPasta(const TSessaoCliente& Sessao, int IDCaixa, bool ParaLista);
// Colunas da lista, na ordem de TLinhaEmail::DaLinha.
QString ColunasLista();
QString SqlDaPasta(const QString& Colunas, const TConsultaPasta& Consulta);

// Uma instrução com os seus valores.
struct TInstrucao {
    QString Sql;
    QVariantList Parametros;
};
// A instrução de ContaPastasDasCaixas: uma linha por parte (chave, total, lidos).
TInstrucao InstrucaoContagem(const TSessaoCliente& Sessao, const std::optional<std::vector<int>>& Caixas,
                             const std::vector<int>& Especiais);
// As contagens das pastas pelo ID da pasta (TInfoCaixa::IDCaixa).
using TContagemPastas = std::map<int, TContagemPasta>;
// Total e lidos das pastas das caixas dadas (a do usuário e a caixa inteira de cada uma; nulo:
// todas as caixas) e das pastas especiais dadas, numa só instrução agrupada no servidor: a entrada
// de todas as caixas numa parte agrupada por caixa, o tipo do ticket por uma lista montada uma vez
// (não uma busca por item). Nenhum ID de item viaja.
TResultadoDe<TContagemPastas> ContaPastasDasCaixas(TSessaoCliente& Sessao,
                                                   const std::optional<std::vector<int>>& Caixas,
                                                   const std::vector<int>& Especiais);
// As caixas que o usuário vê segundo a sessão (nulo: todas, o administrador), as mesmas que
// LeCaixasUsuario lê: a contagem não precisa esperar a leitura das caixas.
std::optional<std::vector<int>> CaixasDoUsuario(const TSessaoCliente& Sessao);
// A contagem de cada pasta na ordem de IDsCaixa (zero a pasta que a contagem não trouxe).
std::vector<TContagemPasta> ContagemNaOrdem(const TContagemPastas& Contagem,
                                            const std::vector<int>& IDsCaixa);
// A contagem de cada pasta (na ordem de IDsCaixa) numa só instrução (ContaPastasDasCaixas).
TResultadoDe<std::vector<TContagemPasta>> ContaPastas(TSessaoCliente& Sessao,
                                                      const std::vector<int>& IDsCaixa);

// Uma caixa que o usuário vê.
struct TCaixaUsuario {
    QString Nome, Grupo;
    int ID = 0;
};
TResultadoDe<std::vector<TCaixaUsuario>> LeCaixasUsuario(TSessaoCliente& Sessao);
// As cores das categorias (TColor gravado: azul, verde, vermelho do byte alto ao baixo).
TResultadoDe<std::map<int, QColor>> LeCategorias(TSessaoCliente& Sessao);

// ---------------------------------------------------------------------------------------------
// A árvore de pastas

struct TGrupoPastas {
    QString Hint;         // legenda sem a soma
    bool Embaixo = false; // "Caixa de Entrada" e "Outras Caixas"
    bool Expandido = true;
    QList<int> Pastas; // índices das pastas
};

class TArvorePastas {
public:
    explicit TArvorePastas(TSessaoCliente& Sessao);

    // Monta as pastas e os grupos (sem contar), lendo as caixas do usuário.
    void CriaCaixas();
    // Monta as pastas e os grupos com as caixas dadas.
    void Monta(std::vector<TCaixaUsuario> Caixas);
    // Conta uma pasta (uma consulta com a condição da própria pasta); falso quando a consulta falhou
    // (a pasta fica como estava).
    bool ContaPasta(int Indice);
    // Conta todas (uma instrução); quantas falharam (todas, quando a instrução falhou).
    int ContaTodas();
    // Os IDs das pastas, na ordem dos índices.
    std::vector<int> IDsCaixa() const;
    // A contagem de cada pasta (na ordem de IDsCaixa()); falso quando o número de pastas não bate.
    bool RecebeContagem(const std::vector<TContagemPasta>& Contagem);
    // A contagem das pastas dadas pelo ID da pasta (as outras ficam como estão).
    void RecebeContagem(const TContagemPastas& Contagem);

    int Quantas() const { return int(pastas_.size()); }
    TInfoCaixa& Pasta(int Indice) { return *pastas_[size_t(Indice)]; }
    const TInfoCaixa& Pasta(int Indice) const { return *pastas_[size_t(Indice)]; }
    bool Valido(int Indice) const { return Indice >= 0 && Indice < Quantas(); }
    int PegaIndexPeloIDCaixa(int IDCaixa) const;
    // A gêmea (caixa <-> caixa inteira); -1 quando não há.
    int Gemea(int Indice) const;
    const QList<TGrupoPastas>& Grupos() const { return grupos_; }
    TGrupoPastas& Grupo(int G) { return grupos_[G]; }
    // A legenda do grupo: o hint + " (soma dos totais)" quando recolhido, só o hint aberto.
    QString CaptionGrupo(int G) const;
    int SomaGrupo(int G) const;

    int CaixaEntradaIndex = -1; // índice do grupo "Caixa de Entrada"
    int SpamIndex = -1, LixeiraIndex = -1, SaidaIndex = -1, RascunhoIndex = -1;

private:
    int adicionaPasta(const QString& Nome, int IDCaixa, int Grupo);
    int grupoDe(const QString& Hint, bool Embaixo);

    TSessaoCliente& sessao_;
    std::vector<std::unique_ptr<TInfoCaixa>> pastas_;
    QList<TGrupoPastas> grupos_;
};

// ---------------------------------------------------------------------------------------------
// A lista

struct TLinhaEmail {
    qint64 ID = 0;
    QString Protocolo; // sem as chaves
    QString ProtocoloCompleto;
    int Definicao = 0, Localizacao = 0, Prioridade = 0, CriadoPor = 0;
    QString Anexos;
    QString LidoPor;
    bool Lido = false;
    QString Assunto;
    QString Cliente; // texto inteiro (endereço para a resposta)
    double Tamanho = 0;
    QString EnviadoEm; // ISO 8601 como vem do servidor ("" sem data)
    // "dd/MM/yyyy hh:mm".
    QString EnviadoEmTexto() const;
    QString PathAno, PathMes, PathCompleto;
    int IDCaixa = 0, SituacaoAuditoria = 0, IDAtendente = 0, IDTicket = 0, Status = 0, IDCategoria = 0;
    QString NomeAtendente, NomeCaixa;
    bool Apagado = false; // saiu da pasta em outro lugar

    bool Spam() const;
    bool TemAnexos() const { return !Anexos.trimmed().isEmpty(); }
    // A parte do remetente antes do "<".
    QString De() const;
    // O registro mínimo para achar a pasta do item (PastaDoItem).
    void PreencheItem(TSQLTicketsItem& Item) const;
};

// LidoPorUsuario e MudaLidoPor: model/dbTickets.h.

class TModeloEmails : public QAbstractTableModel {
    Q_OBJECT
public:
    // As colunas, na ordem de criação; a posição padrão e a largura estão em ColunasPadrao().
    enum Coluna {
        Grid_Protocolo,
        Grid_Spam,
        grid_Prioridade,
        grid_Anexos,
        Grid_Lido,
        Grid_Assunto,
        Grid_De,
        Grid_Tamanho,
        grid_EnviadoEm,
        grid_Usuario,
        grid_CaixaNome,
        Grid_Auditar,
        Grid_CategoriaCor,
        QuantasColunas
    };
    struct TColuna {
        QString Nome; // nome do componente (chave do cfg_treelist.ini)
        QString Caption;
        int Posicao = 0;
        int Largura = 0;
        bool Fixa = false;
    };
    static const std::vector<TColuna>& ColunasPadrao();

    // Papéis além dos do Qt: o ícone da célula (índice de imagem, -1 sem) e a linha inteira.
    enum Papel { PapelImagem = Qt::UserRole + 1, PapelID, PapelApagado, PapelLido };

    explicit TModeloEmails(QObject* Dono = nullptr);

    int rowCount(const QModelIndex& Pai = {}) const override;
    int columnCount(const QModelIndex& Pai = {}) const override;
    QVariant data(const QModelIndex& Indice, int Papel) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel) const override;

    // Troca todas as linhas (uma reinicialização do modelo).
    void Carrega(std::vector<TLinhaEmail> Linhas);
    void Adiciona(TLinhaEmail Linha);
    void Remove(int Linha);
    int LinhaDoID(qint64 ID) const;
    const TLinhaEmail& Linha(int L) const { return linhas_[size_t(L)]; }
    TLinhaEmail& Linha(int L) { return linhas_[size_t(L)]; }
    const std::vector<TLinhaEmail>& Linhas() const { return linhas_; }
    // Avisa a vista que a linha mudou.
    void LinhaMudou(int L);

    // "De" ou "Para" (caixa de saída).
    void SetaCaptionDe(const QString& Caption);
    // Cor de cada categoria (0: sem cor).
    std::map<int, QColor> Categorias;

private:
    std::vector<TLinhaEmail> linhas_;
    std::map<qint64, int> porID_;
    QString captionDe_ = QStringLiteral("De");
    void reindexa();
};

// A linha de um resultado da consulta (colunas de ColunasLista(), nomes incluídos).
TLinhaEmail LinhaDoResultado(const std::vector<QVariant>& Valores, qint64 IDUsuario);
// As linhas da pasta (uma consulta, nomes incluídos), em ordem de ID.
TResultadoDe<std::vector<TLinhaEmail>> LePasta(TSessaoCliente& Sessao, int IDCaixa);

// ---------------------------------------------------------------------------------------------
// Painel de leitura

struct TConteudoItem {
    QString Assunto;
    QString Corpo;
    QString Erro;  // texto da falha ao ler o corpo ("" sem falha)
    QString Pasta; // pasta do item ("" quando não existe)
    QList<TAnexoItem> Anexos;
    QStringList Comentarios;
};
// Corpo e anexos a partir da pasta do próprio item (nada é criado); os comentários por uma consulta.
TConteudoItem CarregaConteudo(TSessaoCliente& Sessao, const TLinhaEmail& Linha, bool ComComentarios = true);
QStringList CarregaComentarios(TSessaoCliente& Sessao, qint64 IDItem);
// Os comentários do item (a leitura do painel, feita num trabalho): uma consulta e os nomes de
// quem comentou numa só; a falha com o texto da pessoa.
TResultadoDe<QStringList> LeComentarios(TSessaoCliente& Sessao, qint64 IDItem);
// As linhas do histórico do ticket, em ordem de criação (comentários com o texto em seguida).
QStringList MontaHistoricoTicket(TSessaoCliente& Sessao, qint64 IDTicket);

// Marca ou desmarca a leitura do usuário no item (um pedido ao serviço MarcaLido, que lê e grava
// numa transação curta do servidor); o novo LidoPor em LidoPorNovo. Falso quando o item não existe
// ou a gravação falhou. LeituraServidor diz o motivo.
bool MarcaLidoServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido, QString* LidoPorNovo = nullptr);
TResultadoDe<QString> LeituraServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido);

// ---------------------------------------------------------------------------------------------
// Botões e atalhos

struct TContextoBotoes {
    bool TemPasta = false;
    TTipoPasta Pasta = TTipoPasta::Caixa;
    bool TemFoco = false;     // uma linha tem o foco
    bool FocoApagado = false; // a linha focada saiu da pasta
    bool FocoSpam = false;    // a linha focada está marcada como SPAM
    int Selecionadas = 0;
    int Linhas = 0;
    bool PodeLimparLixeira = false; // administrador ou Emails_PodeLimparLixeira
};
struct TEstadoBotao {
    bool Habilitado = false;
    bool Visivel = true;
    QString Caption;
};
// Todos os botões da faixa com legenda fixa e os que a tabela decide, pelo nome do componente.
std::map<QString, TEstadoBotao> EstadoBotoes(const TContextoBotoes& C);

struct TAtalho {
    Qt::KeyboardModifiers Modificadores;
    int Tecla;
    QString Botao;
    bool QualquerModificador = false;
};
const std::vector<TAtalho>& AtalhosEmails();
// O botão do atalho (modificadores exatos), "" quando nenhum.
QString BotaoDoAtalho(Qt::KeyboardModifiers Modificadores, int Tecla);

// ---------------------------------------------------------------------------------------------
// Favoritas

struct TFavorita {
    int IDCaixa = 0;
    QString Caption;
};
QList<TFavorita> CarregaFavoritas(TSessaoCliente& Sessao);
// As favoritas do usuário (a leitura da faixa, feita num trabalho): uma consulta e os nomes das
// caixas numa só; a falha com o texto da pessoa.
TResultadoDe<QList<TFavorita>> LeFavoritas(TSessaoCliente& Sessao);
enum class TResultadoFavorita { Adicionada, JaExiste, Recusada, Falhou };
TResultadoFavorita AdicionaFavorita(TSessaoCliente& Sessao, int IDCaixa);
bool ApagaFavorita(TSessaoCliente& Sessao, int IDCaixa);

// ---------------------------------------------------------------------------------------------
// O estado da tela

class TVisaoEmails : public QObject {
    Q_OBJECT
public:
    explicit TVisaoEmails(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Os trabalhos de servidor da tela (Ocupado, OcupadoMudou para a janela).
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Formas assíncronas (a janela usa estas). Cada uma pede um trabalho e avisa por sinal; uma
    // falha deixa o que a tela mostrava e vem no TResultado do sinal.
    // Caixas, contadores e categorias (três pedidos lado a lado); a pasta na tela sai da tela.
    void AbreTela();
    // A lista da pasta (um pedido); um pedido mais novo descarta o anterior. A pasta só passa a ser a
    // da tela quando a lista chega.
    void AbrePasta(int Indice, bool Forca = false);
    // Contadores e a pasta na tela (dois pedidos); IDFocado volta a linha em Atualizado.
    void AtualizaTudo(qint64 IDFocado = 0);
    // A leitura de um item (um pedido); a linha e os contadores mudam quando o servidor confirma.
    void MarcaLidoItem(qint64 IDItem, bool Lido);
    // A pasta que foi pedida por último (a da tela, ou a que está chegando).
    int PastaPedida() const { return iPastaPedida; }

    TArvorePastas& Arvore() { return arvore_; }
    TModeloEmails& Modelo() { return modelo_; }
    int PastaAtual() const { return iPastaAtual; }
    qint64 IDUsuario() const { return sessao_.IDUsuario(); }

    // Monta a árvore e conta todas as pastas.
    void CriaCaixas();
    // As cores das categorias (TColor gravado: azul, verde, vermelho do byte alto ao baixo).
    void CarregaCategorias();
    // "Atualizar [F5]": recontagem de todas as pastas, as linhas apagadas saem e a pasta na tela é
    // lida de novo (a linha focada volta quando ainda está). Devolve a linha do item focado ou -1.
    int Atualiza(qint64 IDFocado = 0);
    // Mostra a pasta (uma consulta); a mesma pasta já na tela não é lida de novo, salvo Forca.
    bool MostraPasta(int Indice, bool Forca = false);
    // Tira a linha da lista e o item dos contadores das suas pastas.
    void RemoveLinha(int Linha);

    // Marca a leitura (servidor, lista e contadores da pasta do item e da gêmea).
    bool MarcaLido(int Linha, bool Lido);
    bool InverteLido(int Linha);

    TContextoBotoes Contexto(int LinhaFocada, int Selecionadas) const;
    bool PodeLimparLixeira() const;

    // Uma mensagem do relay (texto de TMensagem). O que precisa de uma linha do servidor (um e-mail
    // novo, uma designação na pasta na tela) a lê num trabalho e a aplica quando ela volta, na
    // pasta que estiver na tela então; os contadores mudam (ContadoresMudaram) quando aplicados.
    void TrataMensagemInterna(const QString& Valor);

    // Avisos para a janela.
    std::function<void(int Indice)> PastaMudou;  // legenda ou visibilidade de uma pasta
    std::function<void(int Linha)> LinhaFlagada; // linha marcada como apagada ou mudada

Q_SIGNALS:
    void ContadoresMudaram();
    void TelaAberta(const TResultado& Resultado);
    void PastaAberta(int Indice, const TResultado& Resultado);
    // LinhaFocada: a linha do IDFocado pedido, ou -1.
    void Atualizado(int LinhaFocada, const TResultado& Resultado);
    void LidoMarcado(qint64 IDItem, const TResultado& Resultado);

private:
    // Se o item de uma linha da lista está na pasta dada: a linha está na pasta da tela, e as
    // pastas são disjuntas (fora a do usuário, dentro da caixa inteira). Talvez: a linha saiu.
    enum class TPertence { Sim, Nao, Talvez };
    TPertence pertence(const TLinhaEmail& Linha, int Pasta) const;
    // As pastas incertas recontadas num trabalho (um pedido para todas).
    void recontaIncertas();
    // Põe a lista da pasta na tela; verdadeiro quando a pasta da tela mudou.
    bool aplicaPasta(int Indice, std::vector<TLinhaEmail> Linhas);
    void tituloAsync(int Indice);
    void aplicaLido(qint64 IDItem, bool Lido, const QString& LidoPor);
    void trataNovoEmail(const TMensagem& M);
    void trataMoveuPara(const TMensagem& M, int Destino);
    void trataLimpouLixeira();
    void trataMarcouSpam(const TMensagem& M);
    void trataDesignouEmail(const TMensagem& M);
    void trataEnviouSaida(const TMensagem& M);
    void flagaLinha(qint64 ID);
    void avisaPasta(int Indice);
    // A linha do item como a pasta a lista, lida do servidor num trabalho; Aplica recebe a linha (na
    // thread da tela) só quando o item pertence à pasta. Uma leitura que falhou fica no registro do
    // programa: o aviso do relay não é pedido de ninguém, e a próxima atualização traz a linha.
    void itemNaPasta(int IDCaixa, qint64 IDItem, std::function<void(const TLinhaEmail&)> Aplica);
    int indiceCaixa(const QString& Texto) const;

    TSessaoCliente& sessao_;
    TArvorePastas arvore_;
    TModeloEmails modelo_;
    TTrabalhos trabalhos_;
    int iPastaAtual = -99999;
    int iPastaPedida = -99999;
    bool bAtualizandoPastas = false;
    bool recontando_ = false;
    // Itens tirados desta lista por este agente: ID -> lido (o aviso que volta do relay os leva ao
    // destino com a leitura certa).
    std::map<qint64, bool> removidos_;
};
