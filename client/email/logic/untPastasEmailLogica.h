// untPastasEmailLogica: as pastas da tela de e-mails sem a janela: o tipo de cada pasta, a consulta
// de cada uma, os contadores (TInfoCaixa, contados numa só instrução sobre as contagens que o
// servidor mantém) e a árvore (TArvorePastas: as caixas do usuário por grupo e as pastas especiais).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "common/untComInt_Comum.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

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
// As pastas especiais, na ordem da árvore ("SPAM", "Lixeira", "Caixa de Saída", "Rascunhos").
const std::vector<int>& PastasEspeciais();
// O nome de uma pasta especial ("" para uma caixa).
QString NomePastaEspecial(int IDCaixa);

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
