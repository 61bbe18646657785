// untSupervisaoLogica: a supervisão dos e-mails da caixa de saída, sem a janela. O painel do
// item em foco ("Rejeitar [F2]"/"Aceitar [F3]" para o supervisor, o motivo em vermelho para o
// agente), a decisão do supervisor e o texto que lembra o agente dos seus e-mails rejeitados.
//
// A decisão vai ao serviço AuditaEmail num só pedido, que confere o direito de supervisor e a
// situação pendente do item dentro de uma transação curta do servidor: de duas decisões ao mesmo
// tempo só uma vale; a outra recebe "Este e-mail já foi supervisionado!". O histórico vai na mesma
// transação do item; o evento EMAIL_REJEITADO só sai depois de tudo gravado.
//
// Com UsaTrabalhos (a janela), o que vai ao servidor roda fora da thread da janela e o resultado
// chega depois à função de aplicar; sem, roda na hora e também volta pelo retorno.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbTickets.h"

#include <QString>

#include <functional>
#include <memory>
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
    ~TSupervisao();

    // Daqui em diante o trabalho de servidor roda nos trabalhos daqui (a janela).
    void UsaTrabalhos();
    TTrabalhos* Trabalhos() { return trabalhos_.get(); }
    bool Ocupado() const { return trabalhos_ && trabalhos_->Ocupado(); }
    // O resultado de uma decisão e a nova situação do item (-1 quando não se sabe).
    using TAplica = std::function<void(TResultadoAuditoria, int NovaSituacao)>;

    // A janela de motivo (TfrmAdicionaComentarios com o tipo thtRejeitouEmail): o texto
    // confirmado com OK, std::nullopt quando cancelada.
    std::function<std::optional<QString>(qint64 IDItem, TTicketHistoricoTipo Tipo)> PedeMotivo;

    // Verdadeiro quando o usuário é supervisor (Auditoria uaAuditor).
    bool EhAuditor() const;
    // EmailEditadoPelaAuditoria: supervisor com a caixa de saída na tela.
    bool EmailEditadoPelaAuditoria(bool CaixaDeSaidaNaTela) const;

    // O painel da linha em foco: GridStatus e GridAuditar são os valores da linha (Status e
    // SituacaoAuditoria do item). Aplica recebe o painel na hora e, num item rejeitado, de novo
    // quando o motivo chega do histórico (lido num trabalho).
    TPainelAuditoria MostraPainelAuditoria(qint64 IDItem, int GridStatus, int GridAuditar,
                                           bool CaixaDeSaidaNaTela,
                                           std::function<void(const TPainelAuditoria&)> Aplica = {});

    // "Rejeitar [F2]" / "Aceitar [F3]". PainelVisivel é o estado do pnlAuditor: escondido, o
    // atalho não faz nada (Cancelado). NovaSituacao recebe a situação do item depois da decisão
    // (para a coluna Grid_Auditar da linha).
    TResultadoAuditoria AuditaEmail(qint64 IDItem, TDecisaoAuditoria Decisao, bool PainelVisivel,
                                    int* NovaSituacao = nullptr, TAplica Aplica = {});

    // Lembrete do agente supervisionado: o motivo da rejeição do seu e-mail rejeitado mais
    // antigo que ainda está na caixa de saída; std::nullopt quando não há nenhum.
    static std::optional<QString> RejeicaoPendente(qint64 IDUsuario);

private:
    void termina(TResultadoAuditoria R, int Situacao, const TAplica& Aplica);

    TSessaoCliente& sessao_;
    std::unique_ptr<TTrabalhos> trabalhos_;
    TPainelAuditoria painel_;
    TResultadoAuditoria resultado_ = TResultadoAuditoria::Cancelado;
    int situacao_ = -1;
};
