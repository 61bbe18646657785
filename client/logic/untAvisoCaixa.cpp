/*
 * Builds the notice that a caixa changed and sends it through the session's event channel, or the
 * program's own when the session has none. Failures end in the log, so the caller's work goes on.
 */
#include "client/logic/untAvisoCaixa.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "client/logic/untGlobais_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"

#include <QDateTime>

void EnviaAtualizaCaixa(TSessaoCliente& Sessao, const QString& Valor, qint64 IDCaixa) {
    const qint64 usuario = Sessao.IDUsuario();
    // The logged user fills both positions, creator and destination.
    const TMensagem m{QString(TipoMensagem::ATUALIZA_CAIXA),
                      Valor,
                      QString::number(IDCaixa),
                      QString::number(usuario),
                      QString::number(usuario),
                      FormataCriadoEm(QDateTime::currentDateTime())};
    // Exceptions stop here: a caller that has already saved must not see its operation fail
    // because of the notice.
    try {
        if (Sessao.Eventos) {
            const bool enviou = Sessao.Eventos->Envia(m);
            if (!enviou)
                Loga(QStringLiteral("ATUALIZA_CAIXA %1 da caixa %2 não enviado: sem servidor de eventos")
                         .arg(Valor)
                         .arg(IDCaixa));
        } else {
            EnviaMensagemInterna(m.Tipo, m.Valor, IDCaixa, usuario, usuario);
        }
    } catch (const std::exception& e) {
        Loga(QStringLiteral("ATUALIZA_CAIXA %1 da caixa %2: %3")
                 .arg(Valor)
                 .arg(IDCaixa)
                 .arg(QString::fromUtf8(e.what())));
    }
}
