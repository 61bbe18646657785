// untGruposAcessoLogica: o cadastro dos grupos de acesso sem a janela. Faz a ida e volta entre os
// textos guardados (listas de IDs com pontos e os blocos de AcessaTelas) e as listas editáveis:
// as caixas que o grupo vê e das quais recebe, a grade dos direitos por tela com o menu
// "Seleção", as permissões adicionais, as assinaturas e os relatórios.
//
// Relatórios: quando a lista não pode ser obtida, a aba diz isso e os relatórios liberados
// ficam guardados como estavam (uma falha do serviço nunca tira direitos).
// Quem não é administrador não grava nem apaga o próprio grupo, nem libera um direito de tela,
// permissão adicional ou relatório que ele mesmo não tem (untRegrasAdministracao, a regra que o
// servidor também confere; a comparação com o grupo guardado roda no trabalho da gravação, logo
// antes de escrever: TCadastro::ConfereGravacao).
//
// Caixas: a lista vem por CarregaCaixasAsync (num trabalho, o fim em CaixasCarregadas). Enquanto a lista não
// veio, a gravação deixa AcessaCaixas e RecebeCaixas como estavam na linha (uma lista que falta nunca tira
// caixas do grupo).
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "client/logic/dmRelatorios.h"
#include "client/logic/untBaseCadastros.h"
#include "client/logic/untTrabalhos.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <array>
#include <functional>
#include <optional>

// Uma linha da grade das telas: ID, descrição e os quatro direitos (Acessa, Inclui, Altera, Exclui).
struct TLinhaTela {
    int ID = 0;
    QString Descricao;
    std::array<bool, 4> Direitos{false, false, false, false};
};

struct TLinhaRelatorio {
    qint64 ID = 0;
    QString Nome;
    QString Pasta;
    bool Acessa = false;
};

// Os blocos de AcessaTelas da grade, na ordem dela: só as telas com "Acessa".
QString MontaAcessaTelas(const QList<TLinhaTela>& Telas);
// "." + ID + "." de cada item marcado, na ordem; vazia quando nada está marcado.
QString MontaListaIDs(const QList<qint64>& IDs);
// A pasta de um relatório: "@" vira "\" e um "\" no fim sai.
QString PastaRelatorio(const QString& Grupo);

class TGruposAcessoLogica : public QObject {
    Q_OBJECT
public:
    using TFonteRelatorios = std::function<std::optional<QList<TDadosRelatorio>>()>;

    TGruposAcessoLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono = nullptr);
    ~TGruposAcessoLogica() override;

    TCadastro& Cadastro() { return cadastro_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // As caixas ("order by Grupo, Nome", texto Grupo + " - " + Nome) num trabalho, numa leitura só
    // (o fim em CaixasCarregadas; uma falha deixa a lista que estava).
    void CarregaCaixasAsync();
    // Põe a lista lida: as marcas vêm da linha (ou ficam as da edição em curso).
    void PoeCaixas(QList<TItemLista> Caixas);
    bool CaixasDisponiveis() const { return caixasOk_; }
    const QList<TItemLista>& Caixas() const { return caixas_; }
    bool AcessaCaixa(qint64 ID) const { return acessa_.contains(ID); }
    bool RecebeCaixa(qint64 ID) const { return recebe_.contains(ID); }
    // Marca ou desmarca (põe em edição; falso sem direito).
    bool MarcaAcessa(qint64 ID, bool Marcada);
    bool MarcaRecebe(qint64 ID, bool Marcada);

    // Depois de cada troca da linha (navegação ou linha nova): listas, grade e relatórios. Sem
    // ComRelatorios, a aba de relatórios fica com a última lista posta (a janela a pede num
    // trabalho: LeRelatorios fora da thread da janela, PoeRelatorios na volta).
    void CarregaRegistro(bool ComRelatorios = true);
    // A lista de relatórios de FonteRelatorios; o padrão pede ao serviço de relatórios. Roda em
    // qualquer thread; nullopt quando o serviço falhou.
    std::optional<QList<TDadosRelatorio>> LeRelatorios() const { return Leitor()(); }
    // O mesmo como função que leva consigo o que usa (para um trabalho que pode passar da janela).
    TFonteRelatorios Leitor() const;
    // A lista num trabalho de Trabalhos (assunto "relatorios"): chegando, vai para PoeRelatorios
    // e Pronto roda.
    void PedeRelatorios(TTrabalhos& Trabalhos, std::function<void()> Pronto);
    // Põe a lista e monta as linhas da aba pela linha do registro (nullopt: a aba diz que a lista
    // não veio e os relatórios liberados ficam como estão).
    void PoeRelatorios(const std::optional<QList<TDadosRelatorio>>& Lista);
    // A lista foi pedida e ainda não chegou (a aba diz que está lendo; nada muda na gravação).
    void AguardaRelatorios() { aguardando_ = true; }

    const QList<TLinhaTela>& Telas() const { return telas_; }
    // Inverte um direito (Coluna 0 Acessa, 1 Inclui, 2 Altera, 3 Exclui); põe em edição.
    bool AlternaDireito(int Linha, int Coluna);
    // O menu "Seleção" pelo Tag: unidade 1 marca, 2 desmarca, 3 inverte; dezena 0 todas as
    // colunas, 1 Acessa, 2 Inclui, 3 Altera, 4 Exclui.
    bool AplicaSelecao(int Tag);

    bool RelatoriosDisponiveis() const { return relatoriosOk_; }
    QString AvisoRelatorios() const;
    const QList<TLinhaRelatorio>& Relatorios() const { return relatorios_; }
    bool MarcaRelatorio(int Linha, bool Acessa);
    bool MarcaTodosRelatorios(bool Acessa);

    // Compõe os quatro campos a partir das listas e da grade, confere e grava.
    bool Salva();
    bool EditaAssinaturas();

    // Onde a lista de relatórios vem; o padrão pede ao serviço de relatórios.
    TFonteRelatorios FonteRelatorios;
    std::function<bool(QString& Cabecalho, QString& Rodape)> EscolheAssinaturas;

Q_SIGNALS:
    void CaixasCarregadas(const TResultado& Resultado);

private:
    bool Edita();
    void ComporCampos();
    void marcasDaLinha();
    // Quem não é administrador: recusa na hora (com a mensagem) o próprio grupo.
    bool ConfereEscalada();
    // E o que ele não pode liberar, comparado com o grupo guardado (no trabalho da gravação).
    TCadastro::TConferencia conferenciaGravacao();

    TSessaoCliente& sessao_;
    TCadastro& cadastro_;
    QList<TItemLista> caixas_;
    QSet<qint64> acessa_, recebe_;
    QList<TLinhaTela> telas_;
    QList<TLinhaRelatorio> relatorios_;
    std::optional<QList<TDadosRelatorio>> lista_;
    bool relatoriosOk_ = false;
    bool aguardando_ = false;
    bool caixasOk_ = false;
    TTrabalhos trabalhos_;
};
