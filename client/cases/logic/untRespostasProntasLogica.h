// untRespostasProntasLogica: as respostas prontas sem janela.
//
// - TListaRespostas: a árvore da lista (um grupo por linha de cima, as respostas embaixo), a
//   pesquisa (incremental ou em qualquer parte, sempre com o valor ligado), o filtro de caixa e, no
//   modo de escolha, sem as respostas da base de conhecimento. A escolha conta um uso da resposta e
//   devolve o texto e os arquivos dela (a janela de composição os recebe).
// - TEditorResposta: os campos de uma resposta, as caixas em que vale e os anexos. Os arquivos só
//   mudam depois que a linha foi gravada; uma gravação que falha não toca em nenhum arquivo. A
//   janela abre e grava por trabalhos (AbreAsync, SalvaAsync).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbRespostasProntas.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

inline constexpr int IDTelaRespostasProntas = 11;

// A pasta dos anexos da resposta (raiz dos arquivos + "_RespostasProntas/" + ID em 6 dígitos + "/"),
// criada quando falta.
QString PastaAnexosResposta(TSessaoCliente& Sessao, qint64 IDResposta);
// Os arquivos da pasta (caminhos completos, por nome); só arquivos comuns, nunca links.
QStringList ArquivosDaPasta(const QString& Pasta);

// A resposta vale para a caixa: o ID está entre os itens separados por vírgula de Caixas.
bool RespostaNaCaixa(const QString& Caixas, qint64 IDCaixa);

// "Tamanho dos anexos: ~" + o total: acima de 1024 KB em MB com duas casas ("1,50 MB"), senão em
// KB inteiros ("700 KB").
QString TextoTamanhoAnexos(double TotalKB);

struct TRespostaEscolhida {
    qint64 ID = 0;
    QString Texto;
    QStringList Arquivos; // caminhos completos
};

class TListaRespostas : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Coluna { colDescricao, colID, colResposta, colGrupo, colBaseConhecimento, NumColunas };

    explicit TListaRespostas(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    void SetaComRetorno(bool ComRetorno) { comRetorno_ = ComRetorno; }
    bool ComRetorno() const { return comRetorno_; }
    bool PodeIncluir() const { return incluir_; }
    bool PodeAlterar() const { return alterar_; }
    bool PodeApagar() const { return apagar_; }

    // As caixas do filtro: "Todas as acessíveis" (0) e as do usuário (depois de CarregaCaixasAsync;
    // antes, só a primeira).
    struct TCaixa {
        qint64 ID = 0;
        QString Nome;
    };
    QList<TCaixa> Caixas() const { return caixas_; }

    // As formas da janela, em trabalhos (a janela não espera o servidor). A pesquisa (Incremental:
    // títulos que começam pelo valor, senão os que o contêm; Quantidade() diz quantas respostas
    // entraram): uma mais nova passa a mais velha; uma falha deixa a lista como estava; o fim em Pesquisou.
    // As caixas do filtro (lidas de novo, a primeira entrada sempre fica): o fim em CaixasCarregadas. A
    // escolha: conta o uso e lê os arquivos fora da janela; o fim em Escolheu, com a resposta em
    // Escolhida (nada quando a linha não tem resposta).
    void PesquisaAsync(const QString& Valor, bool Incremental, qint64 IDCaixa);
    void CarregaCaixasAsync();
    bool EscolheAsync(const QModelIndex& Indice);
    const std::optional<TRespostaEscolhida>& Escolhida() const { return escolhida_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }
    int Quantidade() const { return quantidade_; }
    QString TextoQuantidade() const;

    // Põe a resposta na árvore (Substitui: depois de uma edição, a linha do mesmo ID muda de lugar
    // quando o grupo mudou) e tira os grupos vazios. Devolve o índice da linha.
    QModelIndex MostraResposta(const TSQLRespostasProntas& Resposta, bool Substitui);
    void RemoveGruposVazios();
    // Carrega a resposta do servidor num trabalho e a mostra com Substitui; Depois recebe o índice
    // da linha (inválido quando a resposta já não existe). Uma falha é mostrada e a árvore fica como
    // estava.
    void RecarregaRespostaAsync(qint64 ID, std::function<void(const QModelIndex&)> Depois);

    QModelIndex IndiceDoID(qint64 ID) const;
    qint64 IDDaLinha(const QModelIndex& Indice) const;
    QString TextoDaLinha(const QModelIndex& Indice) const;
    QModelIndex PrimeiraResposta() const;

    // Apaga a resposta num trabalho (a pasta dos anexos fica), depois da confirmação pela ponte.
    // Falso quando nada foi pedido (sem linha ou sem direito, a pessoa não confirmou, ou a mesma
    // resposta já está sendo apagada). Apagada, a linha sai da árvore (e o grupo que ficou vazio);
    // o fim em Apagou. Uma falha deixa a árvore como estava.
    bool ApagaAsync(const QModelIndex& Indice);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // O clique no cabeçalho: os grupos e, dentro de cada um, as respostas pela coluna.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    struct TLinha {
        qint64 ID = 0;
        QString Descricao, Texto, Grupo;
        bool Base = false;
    };

Q_SIGNALS:
    void Pesquisou(const TResultado& Resultado);
    void CaixasCarregadas(const TResultado& Resultado);
    void Escolheu(const TResultado& Resultado);
    void Apagou(const TResultado& Resultado);

private:
    struct TGrupo {
        QString Nome;
        QList<TLinha> Respostas;
    };
    int PegaGrupo(const QString& Nome);
    static TLinha LinhaDe(const TSQLRespostasProntas& R);
    void aplicaLinhas(const QList<TLinha>& Linhas);

    TSessaoCliente& sessao_;
    QList<TGrupo> grupos_;
    QList<TCaixa> caixas_;
    bool comRetorno_ = false;
    bool incluir_ = false, alterar_ = false, apagar_ = false;
    int quantidade_ = 0;
    std::optional<TRespostaEscolhida> escolhida_;
    QSet<qint64> apagando_; // as respostas cuja exclusão foi pedida e ainda não voltou
    TTrabalhos trabalhos_;
};

class TEditorResposta : public QObject {
    Q_OBJECT
public:
    explicit TEditorResposta(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    qint64 IDResposta() const { return idResposta_; }
    QString Titulo() const;

    QString Descricao, Grupo, Texto;
    bool BaseConhecimento = false;

    // As caixas que o usuário vê ("Grupo - Nome"), com a marca das que a resposta usa.
    struct TCaixa {
        qint64 ID = 0;
        QString Descricao;
        bool Marcada = false;
    };
    QList<TCaixa> Caixas;
    // Os grupos das respostas já gravadas, em ordem.
    const QStringList& Grupos() const { return grupos_; }

    // A abertura: as caixas do usuário, os grupos e, com ID > 0, a resposta (campos, marcas e os
    // arquivos da sua pasta). Uma resposta que não existe mais abre como nova.
    struct TCampos {
        qint64 ID = 0;
        QString Descricao, Grupo, Texto, Caixas;
        bool BaseConhecimento = false;
        QStringList Arquivos;
    };
    struct TAbertura {
        QList<TCaixa> Caixas;
        QStringList Grupos;
        TCampos Resposta;
    };
    // A leitura da abertura (pela conexão do trabalho que a pede).
    static TResultadoDe<TAbertura> LeAbertura(TSessaoCliente& Sessao, qint64 ID);
    void AplicaAbertura(const TAbertura& Abertura);
    // A abertura num trabalho (a janela não espera o servidor): uma mais nova passa a mais velha;
    // o fim em Abriu. Uma falha deixa o editor como estava.
    void AbreAsync(qint64 ID);
    bool Aberto() const { return aberto_; }

    // Os anexos listados (nome, caminho completo).
    struct TAnexo {
        QString Nome, Caminho;
    };
    const QList<TAnexo>& Anexos() const { return anexos_; }
    void IncluiAnexo(const QString& Caminho);
    void RemoveAnexo(const QString& Caminho);
    const QStringList& AnexosApagados() const { return apagados_; }
    double TotalKB() const;
    QString TextoTamanho() const { return TextoTamanhoAnexos(TotalKB()); }

    // Campo obrigatório que falta ("Descrição", "Grupo", "Texto"); vazio quando nada falta.
    QString CampoFaltando() const;
    // Grava num trabalho, com os valores de agora, a linha e, só então, os arquivos: os removidos
    // vão para a lixeira e os novos são copiados para a pasta. Numa resposta nova, o que a pasta já
    // tinha (de uma resposta apagada com o mesmo ID) vai antes para a lixeira. O fim em Salvou; uma
    // gravação que falha não muda nenhum arquivo. Falso (nada é pedido) quando falta campo ou uma
    // gravação ainda corre: não se grava duas vezes.
    bool SalvaAsync();
    bool Gravando() const { return gravando_; }
    // O erro da última gravação que falhou por causa dos arquivos (a linha ficou gravada).
    QString ErroArquivos;

    TTrabalhos& Trabalhos() { return trabalhos_; }

Q_SIGNALS:
    void Abriu(const TResultado& Resultado);
    void Salvou(const TResultado& Resultado);

private:
    // O que a gravação leva e o que ela devolve (a thread de trabalho só vê estas cópias).
    struct TGravacao {
        TCampos Resposta;
        QList<TAnexo> Anexos;
        QStringList Apagados;
    };
    struct TGravado {
        qint64 ID = 0;
        QList<TAnexo> Anexos;
        QString ErroArquivos;
    };
    TGravacao gravacao() const;
    static TResultadoDe<TGravado> Grava(TSessaoCliente& Sessao, const TGravacao& G);
    void aplicaGravado(const TGravado& G);

    TSessaoCliente& sessao_;
    qint64 idResposta_ = 0;
    QStringList grupos_;
    QList<TAnexo> anexos_;
    QStringList apagados_;
    bool aberto_ = false;
    bool gravando_ = false;
    TTrabalhos trabalhos_;
};
