// untModeloEmailsLogica: a lista da tela de e-mails sem a janela: a linha (TLinhaEmail), o modelo
// (TModeloEmails) e a leitura de uma pasta (LePasta, uma consulta com os nomes).
#pragma once

#include "client/email/logic/untPastasEmailLogica.h"
#include "model/dbTickets.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>

#include <map>
#include <unordered_map>
#include <vector>

// As cores das categorias (TColor gravado: azul, verde, vermelho do byte alto ao baixo).
TResultadoDe<std::map<int, QColor>> LeCategorias(TSessaoCliente& Sessao);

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
    // Tira a linha sem renumerar as outras: O(log n).
    void Remove(int Linha);
    int LinhaDoID(qint64 ID) const;
    const TLinhaEmail& Linha(int L) const { return slots_[size_t(slotDaLinha(L))]; }
    // As linhas na ordem da lista (uma cópia).
    std::vector<TLinhaEmail> Linhas() const;
    std::vector<qint64> IDs() const;
    // Os IDs das linhas que saíram da pasta em outro lugar (cinzas).
    std::vector<qint64> IDsApagados() const;

    // As mudanças de uma linha passam pelo modelo, que avisa a vista (dataChanged). O ID não muda.
    void Troca(int L, const TLinhaEmail& Nova);
    void MudaLeitura(int L, bool Lido, const QString& LidoPor);
    // A linha saiu da pasta em outro lugar (prata na lista).
    void MarcaApagada(int L);
    void MudaAtendente(int L, int IDAtendente, const QString& Nome);
    void MudaAuditoria(int L, int Situacao, int Status);
    void MudaDefinicao(int L, int Definicao, int Localizacao);

    // "De" ou "Para" (caixa de saída).
    void SetaCaptionDe(const QString& Caption);
    // Cor de cada categoria (0: sem cor).
    const std::map<int, QColor>& Categorias() const { return categorias_; }
    void SetaCategorias(std::map<int, QColor> Cores);

private:
    // As linhas ficam em vagas, na ordem em que entraram; uma linha que sai só desocupa a vaga. A
    // árvore de Fenwick conta as vagas ocupadas: linha -> vaga e vaga -> linha em O(log n).
    std::vector<TLinhaEmail> slots_;
    std::vector<char> ocupada_;
    std::vector<int> arvore_; // 1..capacidade
    std::unordered_map<qint64, int> slotDoID_;
    int linhas_ = 0;
    QString captionDe_ = QStringLiteral("De");
    std::map<int, QColor> categorias_;
    int slotDaLinha(int L) const;
    int linhaDoSlot(int S) const;
    void conta(int S, int Delta);
    // Refaz as vagas só com as linhas, com lugar para Capacidade.
    void refaz(std::vector<TLinhaEmail> Linhas, size_t Capacidade);
    template <typename F> void muda(int L, F&& Edita);
};

// A linha de um resultado da consulta (colunas de ColunasLista(), nomes incluídos).
TLinhaEmail LinhaDoResultado(const std::vector<QVariant>& Valores, qint64 IDUsuario);
// As linhas da pasta (uma consulta, nomes incluídos), em ordem de ID.
TResultadoDe<std::vector<TLinhaEmail>> LePasta(TSessaoCliente& Sessao, int IDCaixa);

// A lista de uma pasta lida inteira, ou só o que mudou nela desde a versão dos itens de uma
// leitura anterior (a tabela de versões que o servidor mantém na transação de cada item). As versões
// valem dentro de uma geração do banco (nova a cada abertura pelo servidor: um banco restaurado de
// um backup repete versões já dadas a outros itens).
struct TListaPasta {
    bool Completa = true;            // Linhas é a pasta inteira, em ordem de ID
    std::vector<TLinhaEmail> Linhas; // mudanças: as linhas que entraram ou mudaram
    std::vector<qint64> Saem;        // mudanças: os itens que já não estão na pasta
    qint64 Versao = 0;  // a versão em que a lista vale (0: não se sabe; lida inteira da próxima vez)
    qint64 Geracao = 0; // a geração do banco em que Versao vale
};
// A pasta inteira com a versão e a geração (uma consulta).
TResultadoDe<TListaPasta> LePastaInteira(TSessaoCliente& Sessao, int IDCaixa);
// A instrução das mudanças de uma pasta desde uma versão: a primeira linha sempre vem, e cada uma
// traz a geração do banco e a maior versão; depois, por item mudado, a versão, as colunas de
// ColunasLista() (nulas quando o item não está na pasta) e o ID do item (nulos quando nada mudou);
// no máximo Limite linhas.
TInstrucao InstrucaoMudancas(const TSessaoCliente& Sessao, int IDCaixa, qint64 Desde, int Limite);
// Desde > 0: só os itens de versão maior, numa consulta que lê o índice das versões a partir de
// Desde (não a pasta). A pasta inteira (um segundo pedido) com mais de Limite mudados, ou quando o
// banco está em outra geração ou não chega à versão Desde (restaurado de um backup). Desde 0: a
// pasta inteira.
TResultadoDe<TListaPasta> LePastaDesde(TSessaoCliente& Sessao, int IDCaixa, qint64 Geracao, qint64 Desde,
                                       int Limite = 2000);
