// untDialogosCasosLogica: os diálogos que a tela de e-mails também usa, sem as janelas:
// designação (escolhe caixa e atendente; não grava nada), comentários anteriores de um item e as
// categorias de e-mail (lista, direitos da tela 13, gravar, apagar numa transação e a categoria
// de um item).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"

#include <QColor>
#include <QString>
#include <QVector>

inline constexpr int IDTelaCategorias = 13;

// ---------------------------------------------------------------------------------------------
// Designação

struct TOpcaoDesignacao {
    qint64 ID = 0;
    QString Nome;
};

// O que a designação devolve a quem a chamou.
struct TResultadoDesignacao {
    qint64 CaixaAtual = 0;
    qint64 UsuarioAtual = 0;
    qint64 CaixaNovo = 0;
    qint64 UsuarioNovo = 0;
    QString Comentario; // vazio a menos que a escolha mude caixa ou atendente
    bool Mudou() const { return CaixaNovo != CaixaAtual || UsuarioNovo != UsuarioAtual; }
};

// As escolhas da designação: as caixas ("order by Grupo, Nome") e os usuários ativos ("<ninguém>"
// primeiro).
struct TOpcoesDesignacao {
    QVector<TOpcaoDesignacao> Caixas;
    QVector<TOpcaoDesignacao> Usuarios;
};
// Lê as escolhas (para um trabalho).
TResultadoDe<TOpcoesDesignacao> LeOpcoesDesignacao(TSessaoCliente& Sessao);
// O mesmo num trabalho de Trabalhos (assunto "opcoes").
void PedeOpcoesDesignacao(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                          std::function<void(TResultadoDe<TOpcoesDesignacao>)> Pronto);

class TDesignarLogica {
public:
    // Lê as escolhas (LeOpcoesDesignacao) e as aplica.
    TDesignarLogica(TSessaoCliente& Sessao, qint64 CaixaAtual, qint64 UsuarioAtual);
    // Sem ler nada: as escolhas chegam por Aplica (a janela as lê num trabalho).
    TDesignarLogica(qint64 CaixaAtual, qint64 UsuarioAtual)
        : caixaAtual_(CaixaAtual), usuarioAtual_(UsuarioAtual) {}
    void Aplica(const TOpcoesDesignacao& Opcoes);

    QVector<TOpcaoDesignacao> Caixas;
    QVector<TOpcaoDesignacao> Usuarios;
    // As posições pré-escolhidas (-1 quando a atual não está na lista: caixa apagada, atendente
    // inativo).
    int IndiceCaixaAtual = -1;
    int IndiceUsuarioAtual = -1;

    // Posição -1 (nada escolhido) mantém o valor atual.
    qint64 CaixaDe(int Indice) const;
    qint64 UsuarioDe(int Indice) const;
    bool ComentarioHabilitado(int IndiceCaixa, int IndiceUsuario) const;
    TResultadoDesignacao Resultado(int IndiceCaixa, int IndiceUsuario, const QString& Comentario) const;

private:
    qint64 caixaAtual_, usuarioAtual_;
};

// A caixa e o atendente do ticket de um item (para abrir a designação pelo ID do item).
bool CaixaEUsuarioDoItem(TSessaoCliente& Sessao, qint64 IDItem, qint64* Caixa, qint64* Usuario);

// ---------------------------------------------------------------------------------------------
// Comentários

// "Comentários anteriores" do item: as linhas de histórico do tipo, quatro linhas cada, com a falha
// da leitura (para um trabalho).
TResultadoDe<QString> LeComentariosAnteriores(TSessaoCliente& Sessao, qint64 IDItem,
                                              TTicketHistoricoTipo Tipo);
// O mesmo num trabalho de Trabalhos (assunto "anteriores").
void PedeComentariosAnteriores(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDItem,
                               TTicketHistoricoTipo Tipo, std::function<void(TResultadoDe<QString>)> Pronto);
// Grava o comentário do item (a linha de histórico e a sua ligação ao caso), sem transação do
// cliente (para um trabalho).
TResultado GravaComentario(TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem, const QString& Texto);
// O mesmo num trabalho de Trabalhos; Pronto recebe o resultado.
void PedeGravaComentario(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem,
                         const QString& Texto, std::function<void(const TResultado&)> Pronto);

// ---------------------------------------------------------------------------------------------
// Categorias

// Cor "nenhuma" da linha "(sem categoria)".
inline constexpr int kSemCor = 536870911;
// Cor inicial de uma categoria nova (vermelho escuro).
inline constexpr int kCorPadraoCategoria = 128;
// As cores guardadas como número (vermelho no byte baixo) e de volta.
QColor CorDoNumero(int Numero);
int NumeroDaCor(const QColor& Cor);

struct TLinhaCategoria {
    qint64 ID = 0;
    QString Descricao;
    int Cor = kSemCor;
};

class TCategoriasLogica {
public:
    explicit TCategoriasLogica(TSessaoCliente& Sessao);
    TSessaoCliente& Sessao() const { return sessao_; }

    qint64 IDTicketItem = 0; // 0: só gerenciar
    TAcessos Acessos;        // da tela 13 (administrador: todos)

    // A lista e a categoria do item lidas de uma vez (para um trabalho): as linhas ("(sem
    // categoria)" primeiro quando há item) e a posição da categoria do item.
    struct TLeitura {
        QVector<TLinhaCategoria> Linhas;
        int IndiceItem = 0;
    };
    static TResultadoDe<TLeitura> Le(TSessaoCliente& Sessao, qint64 IDTicketItem);
    // O mesmo num trabalho de Trabalhos (assunto "lista").
    static void PedeLeitura(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDTicketItem,
                            std::function<void(TResultadoDe<TLeitura>)> Pronto);
    void Aplica(TLeitura Leitura) {
        linhas_ = std::move(Leitura.Linhas);
        indiceItem_ = Leitura.IndiceItem;
    }
    int IndiceLido() const { return indiceItem_; }
    const QVector<TLinhaCategoria>& Linhas() const { return linhas_; }
    // A posição da categoria atual do item (0 "(sem categoria)"), ou 0.
    int IndiceCategoriaDoItem() const;

    bool PodeEditar(int Indice) const; // ID > 0
    // Grava uma categoria (ID 0: nova); devolve o ID ou 0 com o erro.
    qint64 Salva(qint64 ID, const QString& Descricao, int Cor, QString* Erro);
    // Tira a categoria dos itens e apaga a linha num lote só (sem transação do cliente).
    bool Apaga(qint64 ID, QString* Erro);
    // Grava a categoria do item (0: sem categoria).
    bool DefineCategoriaItem(qint64 IDCategoria, QString* Erro);
    // Salva, Apaga e DefineCategoriaItem num trabalho de Trabalhos, sobre uma cópia desta lógica (a
    // janela pode fechar antes da resposta); a falha leva o erro.
    void PedeSalva(TTrabalhos& Trabalhos, qint64 ID, const QString& Descricao, int Cor,
                   std::function<void(TResultadoDe<qint64>)> Pronto) const;
    void PedeApaga(TTrabalhos& Trabalhos, qint64 ID, std::function<void(TResultadoDe<bool>)> Pronto) const;
    void PedeDefineCategoriaItem(TTrabalhos& Trabalhos, qint64 IDCategoria,
                                 std::function<void(TResultadoDe<bool>)> Pronto) const;

private:
    TSessaoCliente& sessao_;
    QVector<TLinhaCategoria> linhas_;
    int indiceItem_ = 0;
};
