// untGruposAcessoLogica: o cadastro dos grupos de acesso sem a janela. Faz a ida e volta entre os
// textos guardados (listas de IDs com pontos e os blocos de AcessaTelas) e as listas editáveis:
// as caixas que o grupo vê e das quais recebe, a grade dos direitos por tela com o menu
// "Seleção", as permissões adicionais, as assinaturas e os relatórios.
//
// Relatórios: quando a lista não pode ser obtida, a aba diz isso e os relatórios liberados
// ficam guardados como estavam (uma falha do serviço nunca tira direitos).
// Quem não é administrador não grava o próprio grupo, nem libera um direito de tela, permissão
// adicional ou relatório que ele mesmo não tem.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "client/logic/untBaseCadastros.h"

#include <QList>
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

// Um relatório como o serviço de relatórios o lista.
struct TDadosRelatorio {
    qint64 ID = 0;
    QString Nome;
    QString Grupo; // a pasta, com "@" entre as partes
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

class TGruposAcessoLogica {
public:
    using TFonteRelatorios = std::function<std::optional<QList<TDadosRelatorio>>()>;

    TGruposAcessoLogica(TSessaoCliente& Sessao, TCadastro& Cadastro);

    TCadastro& Cadastro() { return cadastro_; }

    // As caixas ("order by Grupo, Nome", texto Grupo + " - " + Nome).
    void CarregaCaixas();
    const QList<TItemLista>& Caixas() const { return caixas_; }
    bool AcessaCaixa(qint64 ID) const { return acessa_.contains(ID); }
    bool RecebeCaixa(qint64 ID) const { return recebe_.contains(ID); }
    // Marca ou desmarca (põe em edição; falso sem direito).
    bool MarcaAcessa(qint64 ID, bool Marcada);
    bool MarcaRecebe(qint64 ID, bool Marcada);

    // Depois de cada troca da linha (navegação ou linha nova): listas, grade e relatórios.
    void CarregaRegistro();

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

    // Onde a lista de relatórios vem; o padrão lê os relatórios guardados no servidor.
    TFonteRelatorios FonteRelatorios;
    std::function<bool(QString& Cabecalho, QString& Rodape)> EscolheAssinaturas;

private:
    bool Edita();
    void ComporCampos();
    // Quem não é administrador: recusa (com a mensagem) o que ele não pode liberar.
    bool ConfereEscalada();
    std::optional<QList<TDadosRelatorio>> LeRelatorios();

    TSessaoCliente& sessao_;
    TCadastro& cadastro_;
    QList<TItemLista> caixas_;
    QSet<qint64> acessa_, recebe_;
    QList<TLinhaTela> telas_;
    QList<TLinhaRelatorio> relatorios_;
    bool relatoriosOk_ = true;
};
