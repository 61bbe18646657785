// untCaixas_AlteracaoEmLoteLogica: a alteração em lote das caixas sem a janela. Quatro grupos de
// valores (pesquisa de satisfação, POP3/SMTP ativos, grupo e tipo de distribuição), cada um com a
// sua chave; só os grupos ligados são escritos, nas caixas marcadas, numa gravação só: ou todas
// as caixas mudam, ou nenhuma. Depois de gravada, um aviso ATUALIZA_CAIXA "UPD" por caixa que
// mudou, para que o monitor as leia de novo.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"

#include <QList>
#include <QStringList>

struct TCaixaLote {
    qint64 ID = 0;
    QString Texto; // NomeComGrupo
    bool Marcada = false;
};

class TAlteracaoEmLoteCaixas {
public:
    explicit TAlteracaoEmLoteCaixas(TSessaoCliente& Sessao) : sessao_(Sessao) {}

    // As caixas ("order by grupo") e os grupos distintos não vazios na ordem lida.
    void Carrega();
    QList<TCaixaLote>& Caixas() { return caixas_; }
    const QStringList& Grupos() const { return grupos_; }
    void MarcaTodas(bool Marcada);

    // As chaves dos quatro grupos e os valores mostrados.
    bool LigaPesquisa = false;
    bool LigaEmail = false;
    bool LigaGrupo = false;
    bool LigaDistribuicao = false;
    bool EnviaPesquisa = false;
    QList<bool> Dias = QList<bool>(7, false);
    int Intervalo = 0;
    bool POP3Ativo = false;
    bool SMTPAtivo = false;
    QString Grupo;
    int Distribuicao = -1; // 0, 1, 2; -1: nada escolhido (o campo fica como está)

    // "Salvar Alterações": exige o direito de alterar na tela das caixas; grava as caixas
    // marcadas que ainda existem numa gravação só e diz "Alterações salvas com sucesso !!" só
    // quando ela foi guardada; senão mostra o erro e nada muda. Verdadeiro quando gravou.
    bool Aplica();
    // As caixas que a última gravação mudou (cada uma recebeu o aviso).
    const QList<qint64>& Alteradas() const { return alteradas_; }

private:
    TSessaoCliente& sessao_;
    QList<TCaixaLote> caixas_;
    QStringList grupos_;
    QList<qint64> alteradas_;
};
