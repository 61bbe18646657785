// untSupervisaoLogica: a supervisão dos e-mails da caixa de saída, sem a janela. O painel do
// item em foco ("Rejeitar [F2]"/"Aceitar [F3]" para o supervisor, o motivo em vermelho para o
// agente), a decisão do supervisor e o texto que lembra o agente dos seus e-mails rejeitados.
//
// A decisão confere o direito de supervisor e a situação pendente do item dentro de uma só
// transação: de duas decisões ao mesmo tempo só uma vale; a outra recebe "Este e-mail já foi
// supervisionado!". O histórico vai na mesma transação do item; o evento EMAIL_REJEITADO só sai
// depois de tudo gravado.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "model/dbTickets.h"

#include <QString>

#include <functional>
#include <optional>

// O que o painel de supervisão mostra para a linha em foco.
struct TPainelAuditoria {
    bool Visivel = false;         // pnlAuditoria
    bool AuditorVisivel = false;  // pnlAuditor: "Rejeitar [F2]" e "Aceitar [F3]"
    bool AuditadoVisivel = false; // pnlAuditado: o motivo da rejeição
    int Altura = 70;
    QString Cabecalho; // lbAuditor
    QString Motivo;    // mmoMotivoRejeicao
};

enum class TDecisaoAuditoria { Rejeitar, Aceitar };
enum class TResultadoAuditoria { Feito, JaSupervisionado, SemDireito, Cancelado, Falhou };

class TSupervisao {
public:
    explicit TSupervisao(TSessaoCliente& Sessao);

    // A janela de motivo (TfrmAdicionaComentarios com o tipo thtRejeitouEmail): o texto
    // confirmado com OK, std::nullopt quando cancelada.
    std::function<std::optional<QString>(qint64 IDItem, TTicketHistoricoTipo Tipo)> PedeMotivo;

    // Verdadeiro quando o usuário é supervisor (Auditoria uaAuditor).
    bool EhAuditor() const;
    // EmailEditadoPelaAuditoria: supervisor com a caixa de saída na tela.
    bool EmailEditadoPelaAuditoria(bool CaixaDeSaidaNaTela) const;

    // O painel da linha em foco: GridStatus e GridAuditar são os valores da linha (Status e
    // SituacaoAuditoria do item).
    TPainelAuditoria MostraPainelAuditoria(qint64 IDItem, int GridStatus, int GridAuditar,
                                           bool CaixaDeSaidaNaTela) const;

    // "Rejeitar [F2]" / "Aceitar [F3]". PainelVisivel é o estado do pnlAuditor: escondido, o
    // atalho não faz nada (Cancelado). NovaSituacao recebe a situação do item depois da decisão
    // (para a coluna Grid_Auditar da linha).
    TResultadoAuditoria AuditaEmail(qint64 IDItem, TDecisaoAuditoria Decisao, bool PainelVisivel,
                                    int* NovaSituacao = nullptr);

    // Lembrete do agente supervisionado: o motivo da rejeição do seu e-mail rejeitado mais
    // antigo que ainda está na caixa de saída; std::nullopt quando não há nenhum.
    static std::optional<QString> RejeicaoPendente(qint64 IDUsuario);

private:
    TSessaoCliente& sessao_;
};
