// untRelatoriosClienteLogica: a tela "Relatórios" (tela 15) sem a janela.
//
// - A árvore (TModeloArvoreRelatorios): os relatórios do dicionário do TdmRel em ordem de chave,
//   cada um na sua pasta ("@" separa as partes; cada pasta guarda o caminho ".A.B"; pastas irmãs em
//   ordem de nome; um "@" no fim não faz pasta vazia). Quem não é administrador vê só os
//   relatórios cujo "." + ID + "." está nos Relatorios do seu grupo. O filtro mostra os relatórios
//   cujo nome contém o texto (sem diferenciar maiúsculas) e as pastas que ficam com algum.
// - As condições (TPainelCondicao): uma por condição com parâmetro e nome amigável das consultas
//   do relatório (Query_Texto e o bloco de Parametros), na ordem, até a primeira linha de grupo.
// - LeCondicoes: as linhas "ParamN=valor" e a descrição legível. Textos entre aspas ("contém": "%"
//   dos dois lados); listas como itens que o serviço liga um a um; datas com os limites do dia
//   inteiro: o início é a data, o fim é a data com "T23:59:59", de modo que "é igual a", "maior",
//   "menor" e "está entre" pegam todas as horas do dia.
// - Gera: o relatório num trabalho com o seu próprio cliente do serviço; as páginas chegam em
//   partes (PaginasChegaram) e a tela as mostra enquanto o resto é renderizado. Um arquivo ou a
//   impressora recebem as páginas fora da thread da janela (ISaidaRelatorio); MRU_Rel.txt só muda
//   depois de uma saída bem-sucedida.
#pragma once

#include "client/logic/dmRelatorios.h"
#include "client/logic/untTrabalhos.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

inline constexpr int IDTelaRelatorios = 15;

// ---------------------------------------------------------------------------------------------
// Árvore

struct TNoRelatorio {
    QString Nome;
    QString Arquivo; // pasta: ".A.B"; relatório: o ID
    QString Descricao;
    QString Ordem;
    bool Pasta = false;
    bool Visivel = true;
    TNoRelatorio* Pai = nullptr;
    std::vector<std::unique_ptr<TNoRelatorio>> Filhos;
    std::vector<TNoRelatorio*> Visiveis; // os filhos visíveis, na ordem
};

class TModeloArvoreRelatorios : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TModeloArvoreRelatorios(QObject* Dono = nullptr);

    // Monta a árvore; devolve quantos relatórios entraram. Liberados: os Relatorios do grupo.
    int Monta(const std::map<QString, TDadosRelatorio>& Dicionario, bool Administrador,
              const QString& Liberados);
    void Limpa();
    // O filtro pelo nome; "" mostra tudo.
    void Filtra(const QString& Texto);
    int Quantidade() const { return quantidade_; }

    const TNoRelatorio* No(const QModelIndex& Indice) const;
    const TNoRelatorio& Raiz() const { return raiz_; }
    // O índice do relatório (nó com Arquivo = ID); inválido quando não está visível.
    QModelIndex IndiceDoRelatorio(const QString& ID) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TNoRelatorio* pasta(const QString& Grupo);
    QModelIndex indiceDe(const TNoRelatorio* No) const;

    TNoRelatorio raiz_;
    QHash<QString, TNoRelatorio*> pastas_;
    int quantidade_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Condições

struct TPainelCondicao {
    QString Nome;        // "Cond_Con_" + RowID ("." vira "_")
    QString Rotulo;      // o HTML do rótulo
    QString TextoRotulo; // nome amigável + " " + operador (a descrição)
    QString Tipo;        // "TEXTO", "INTEIRO", "FLOAT", "BOOLEAN", "DATA"
    QString Operador;
    QString Nome1, Nome2; // as dicas das entradas (Param1_Nome, Param2_Nome)
    bool Entre = false;   // duas entradas ("está entre")
    QString ProcuraTabela, ProcuraMostraCampo, ProcuraUsaCampo;
    QString Conector;
    bool Oculto = false; // outro painel já tem o mesmo agrupamento
    // Os valores: textos e números digitados, datas, "Verdadeiro"/"Falso".
    QString Texto1, Texto2;
    QDate Data1, Data2;
    QString Dica() const { return Tipo + u':' + Operador; }
};

// Uma consulta do relatório: Query_Texto e o bloco de parâmetros.
struct TConsultaRelatorio {
    QByteArray Query_Texto;
    QString Parametros;
};

// Os painéis das consultas (ver no início do arquivo); Hoje dá o valor inicial das datas. Uma
// consulta cujo texto não se lê fica de fora (com o erro no log).
std::vector<TPainelCondicao> MontaPaineis(const std::vector<TConsultaRelatorio>& Consultas,
                                          const QDate& Hoje = QDate::currentDate());

struct TLinhasCondicoes {
    QString Parametros; // linhas "ParamN=valor" com CR LF
    QString Descricao;
};
// As linhas e a descrição; falha com TextoCondicoesNaoPreenchidas ou o erro de um número.
TResultadoDe<TLinhasCondicoes> LeCondicoes(const std::vector<TPainelCondicao>& Paineis);

// ---------------------------------------------------------------------------------------------
// Destinos

enum class TDestino { Video, Impressora, Excel, Bitmap, Jpeg, Html, Rtf, Pdf, Texto, Doc };

struct TDefDestino {
    TDestino Destino;
    QString Nome;     // o texto da lista
    QString Extensao; // ".xlsx"; vazio: sem arquivo
    QString Filtro;   // o filtro do diálogo de arquivo
    bool Arquivo() const { return !Extensao.isEmpty(); }
};
// Na ordem da lista de destinos.
const std::vector<TDefDestino>& Destinos();
const TDefDestino& DefDestino(TDestino Destino);

// Quem grava as páginas num arquivo ou as imprime (a janela dá a da plataforma de relatórios).
// Chamado numa thread de trabalho.
class ISaidaRelatorio {
public:
    virtual ~ISaidaRelatorio() = default;
    virtual TResultado Grava(const report::PageList& Paginas, TDestino Destino, const QString& Arquivo,
                             const QString& Impressora) = 0;
};

// MRU_Rel.txt: acrescenta Titulo + "=" + Saida quando o arquivo não tem linha do título. Falso
// quando não pôde gravar.
bool AtualizaMRU(const QString& Arquivo, const QString& Titulo, const QString& Saida);
QString ArquivoMRU(); // PathAppData + "MRU_Rel.txt"

// ---------------------------------------------------------------------------------------------
// A tela

class TRelatoriosCliente : public QObject {
    Q_OBJECT
public:
    TRelatoriosCliente(TSessaoCliente& Sessao, TdmRel& dmRel, QObject* Dono = nullptr);
    ~TRelatoriosCliente() override;

    TModeloArvoreRelatorios& Arvore() { return arvore_; }
    TdmRel& dmRel() { return dmRel_; }

    // FormShow: busca a lista (com a pergunta de nova tentativa) e monta a árvore ao chegar.
    void Abre();
    // A árvore de novo pelo dicionário de agora (ListaPronta ao fim).
    void MontaArvore();
    QString Titulo() const; // "Vexor - [N relatórios disponíveis]"
    QStringList Estilos() const { return dmRel_.strEstilos(); }

    // O relatório em foco (vazio: nenhum, ou uma pasta). Carrega as condições num trabalho
    // (CondicoesProntas ao fim).
    void EscolheRelatorio(const QString& Arquivo);
    const QString& IDRelatorio() const { return id_; }
    const QString& lbNome() const { return nome_; }
    const QString& lbDescricao() const { return descricao_; }
    bool PodeGerar() const { return !id_.isEmpty() && !carregandoCondicoes_ && !gerando_; }
    std::vector<TPainelCondicao>& Paineis() { return paineis_; }

    // Gera no destino com o estilo; Arquivo: o escolhido para um destino de arquivo. Falso (com a
    // mensagem mostrada) quando nada foi pedido.
    bool Gera(TDestino Destino, const QString& Estilo, const QString& Arquivo = QString());
    bool Gerando() const { return gerando_; }
    // Interrompe o relatório em curso (as páginas que chegaram ficam).
    void Interrompe();
    const report::PageList& Paginas() const { return paginas_; }
    QString sParametros_Descricao;

    // A saída em arquivo ou impressora; sem ela, só o vídeo.
    std::shared_ptr<ISaidaRelatorio> Saida;
    // Onde fica MRU_Rel.txt (os testes trocam).
    QString ArquivoMRU_ = ArquivoMRU();
    bool EsperaRelatorio(int ms = 60000) { return relatorio_.Espera(ms); }
    bool EsperaCondicoes(int ms = 30000) { return trabalhos_.Espera(ms); }

Q_SIGNALS:
    void ListaPronta();
    void CondicoesProntas();
    // As páginas que chegaram até agora (Paginas()).
    void PaginasChegaram(int Quantidade);
    // O fim do relatório: sucesso ou o texto do erro (já mostrado).
    void RelatorioTerminou(bool Ok, const QString& Erro);

private:
    void recebeParcial(report::PageList Novas, int Inicio);

    TSessaoCliente& sessao_;
    TdmRel& dmRel_;
    TModeloArvoreRelatorios arvore_;
    TTrabalhos trabalhos_; // condições
    TTrabalhos relatorio_; // o relatório: fila própria, nunca atrás de uma leitura
    QString id_, nome_, descricao_;
    std::vector<TPainelCondicao> paineis_;
    bool carregandoCondicoes_ = false;
    bool gerando_ = false;
    std::shared_ptr<std::atomic<bool>> interrompe_;
    report::PageList paginas_;
    quint64 geracao_ = 0;
};
