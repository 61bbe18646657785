#include "client/email/logic/untEmails_RejeicaoLogica.h"

#include "client/email/logic/untSupervisaoLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbUsuarios.h"

TLembreteRejeicoes::TLembreteRejeicoes(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao) {
    tmrRejeicoes.setObjectName(QStringLiteral("tmrRejeicoes"));
    connect(&tmrRejeicoes, &QTimer::timeout, this, &TLembreteRejeicoes::Passada);
}

bool TLembreteRejeicoes::Inicia() {
    if (!sessao_.UsuarioAtivo || sessao_.UsuarioAtivo->Auditoria != uaEhAuditado)
        return false;
    int minutos = sessao_.ConfigGlobal.TimerAvisoEmailsRejeitados;
    if (minutos <= 0)
        minutos = 5;
    tmrRejeicoes.setInterval(minutos * 60000);
    ligado_ = true;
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
    std::optional<QString> motivo;
    try {
        TEscopoSessao escopo(sessao_);
        motivo = TSupervisao::RejeicaoPendente(sessao_.IDUsuario());
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Aviso de e-mails rejeitados: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (motivo)
        mostra(*motivo);
}

void TLembreteRejeicoes::AvisoFechado() {
    avisoAberto_ = false;
    if (ligado_)
        tmrRejeicoes.start();
}

void TLembreteRejeicoes::mostra(const QString& Motivo) {
    avisoAberto_ = true;
    motivo_ = Motivo;
    tmrRejeicoes.stop();
    Q_EMIT MostraAviso(Motivo);
}
