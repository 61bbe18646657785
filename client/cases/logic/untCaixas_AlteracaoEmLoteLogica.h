// untCaixas_AlteracaoEmLoteLogica: a alteração em lote das caixas sem a janela. Quatro grupos de
// valores (pesquisa de satisfação, POP3/SMTP ativos, grupo e tipo de distribuição), cada um com a
// sua chave; só os campos dos grupos ligados são escritos, nas caixas marcadas, num lote só (um
// pedido, uma transação do servidor): ou todas as caixas mudam, ou nenhuma. Um campo que não está
// num grupo ligado nunca é escrito, de modo que a mudança que outra sessão fez nele fica. Depois
// de gravada, um aviso ATUALIZA_CAIXA "UPD" por caixa que mudou, para que o monitor as leia de novo.
//
// A janela usa as formas em trabalhos (CarregaAsync, AplicaAsync): a lista vem numa leitura, a
// gravação numa leitura das marcadas e no lote, fora da thread da janela; o fim vem pelos sinais.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"

#include <QList>
#include <QObject>
#include <QStringList>

struct TCaixaLote {
    qint64 ID = 0;
    QString Texto; // NomeComGrupo
    bool Marcada = false;
};

class TAlteracaoEmLoteCaixas : public QObject {
    Q_OBJECT
public:
    explicit TAlteracaoEmLoteCaixas(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // As caixas ("order by grupo") e os grupos distintos não vazios na ordem lida, num trabalho (o
    // fim em Carregou; uma falha deixa a lista que estava).
    void CarregaAsync();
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
    // marcadas que ainda existem num lote só, num trabalho, e diz "Alterações salvas com sucesso
    // !!" só quando ele foi guardado; senão mostra o erro e nada muda. Falso quando recusado na
    // hora (sem direito); senão o fim vem em Aplicou (a mensagem já mostrada). Enquanto não volta,
    // Gravando() é verdadeiro.
    bool AplicaAsync();
    bool Gravando() const { return gravando_; }
    // As caixas que a última gravação mudou (cada uma recebeu o aviso).
    const QList<qint64>& Alteradas() const { return alteradas_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // O que a gravação leva da tela (por valor, para a thread do trabalho).
    struct TPedidoLote {
        QList<qint64> Marcadas;
        bool LigaPesquisa = false, LigaEmail = false, LigaGrupo = false, LigaDistribuicao = false;
        bool EnviaPesquisa = false;
        QString Dias;
        int Intervalo = 0;
        bool POP3Ativo = false, SMTPAtivo = false;
        QString Grupo;
        int Distribuicao = -1;
    };

Q_SIGNALS:
    void Carregou(const TResultado& Resultado);
    void GravandoMudou(bool Gravando);
    void Aplicou(const TResultado& Resultado);

private:
    bool confereDireito();
    TPedidoLote pedido() const;
    void poeLista(const QList<TCaixaLote>& Caixas, const QStringList& Grupos);
    // Depois do lote guardado: os avisos e a mensagem.
    void aplicado(const QList<qint64>& Mudaram);

    TSessaoCliente& sessao_;
    QList<TCaixaLote> caixas_;
    QStringList grupos_;
    QList<qint64> alteradas_;
    TTrabalhos trabalhos_;
    bool gravando_ = false;
};
