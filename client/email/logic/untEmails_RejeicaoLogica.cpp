/*
 * Reminds an audited user of rejected e-mails through a periodic query and a signal carrying the
 * reason. Passada looks for a pending rejection on each tick, while Rejeitado shows one directly.
 * The timer stays stopped while a notice is open, so the receiver of MostraAviso must call
 * AvisoFechado to resume it.
 */
#include "client/email/logic/untEmails_RejeicaoLogica.h"

#include "client/email/logic/untSupervisaoLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbUsuarios.h"

#include <optional>

TLembreteRejeicoes::TLembreteRejeicoes(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao) {
    trabalhos_.Oque = QStringLiteral("Aviso de e-mails rejeitados");
    tmrRejeicoes.setObjectName(QStringLiteral("tmrRejeicoes"));
    connect(&tmrRejeicoes, &QTimer::timeout, this, &TLembreteRejeicoes::Passada);
}

bool TLembreteRejeicoes::Inicia() {
    if (!sessao_.UsuarioAtivo || sessao_.UsuarioAtivo->Auditoria != uaEhAuditado)
        return false;
    int minutos = sessao_.ConfigGlobal.TimerAvisoEmailsRejeitados;
    if (minutos <= 0)
        minutos = 5;
    // Minutes become milliseconds: a setting of 0 falls back to 5, giving 300000.
    tmrRejeicoes.setInterval(minutos * 60000);
    ligado_ = true;
    // With a notice already open, AvisoFechado starts the timer later, since ligado_ is now true.
    if (!avisoAberto_)
        tmrRejeicoes.start();
    return true;
}

void TLembreteRejeicoes::Rejeitado(const QString& Motivo) {
    mostra(Motivo);
}

void TLembreteRejeicoes::Passada() {
    if (avisoAberto_ || !sessao_.UsuarioAtivo)
        return;
    // A leitura vai num trabalho; o aviso só abre se nenhum abriu enquanto ela ia.
    const qint64 usuario = sessao_.IDUsuario();
    trabalhos_.Roda<std::optional<QString>>(
        QStringLiteral("rejeicao"),
        [usuario] { return TResultadoDe<std::optional<QString>>(TSupervisao::RejeicaoPendente(usuario)); },
        [this](TResultadoDe<std::optional<QString>> r) {
            // O aviso não é pedido de ninguém: uma falha fica no registro e o relógio tenta de novo.
            if (!r.Ok()) {
                Loga(QStringLiteral("Aviso de e-mails rejeitados: %1").arg(r.Erro()));
                return;
            }
            if (r.Valor() && !avisoAberto_)
                mostra(*r.Valor());
        });
}

void TLembreteRejeicoes::AvisoFechado() {
    avisoAberto_ = false;
    // Keeps a notice shown by Rejeitado from starting the polling for a user Inicia refused.
    if (ligado_)
        tmrRejeicoes.start();
}

void TLembreteRejeicoes::mostra(const QString& Motivo) {
    // State changes precede the signal, so a slot that closes the notice immediately leaves the
    // timer running.
    avisoAberto_ = true;
    motivo_ = Motivo;
    tmrRejeicoes.stop();
    Q_EMIT MostraAviso(Motivo);
}
