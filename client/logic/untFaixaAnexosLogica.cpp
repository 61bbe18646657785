/*
 * Runs attachment file copies off the owner's thread and brings each outcome back as one string,
 * where a leading "!" marks a refusal or an error.
 */
#include "client/logic/untFaixaAnexosLogica.h"

#include "common/untTrabalhos.h"

#include <QStringList>

void RodaCopia(QObject* Dono, std::function<QString()> Trabalho, std::function<void(const QString&)> Volta) {
    // Um trabalho do mecanismo único, preso ao dono: se ele acabar antes, a volta não roda.
    auto* trabalhos = new TTrabalhos(Dono);
    trabalhos->Roda<QString>(
        QString(), [Trabalho = std::move(Trabalho)]() -> TResultadoDe<QString> { return Trabalho(); },
        [trabalhos, Volta = std::move(Volta)](TResultadoDe<QString> r) {
            // The TTrabalhos object was created for this one call, and its own callback is running
            // now, so deletion waits for the event loop.
            trabalhos->deleteLater();
            Volta(r.Ok() ? r.Valor() : QStringLiteral("!") + r.Erro());
        });
}

QString CopiaParaAbrir(const TAnexoItem& Anexo) {
    const QString recusa = RecusaAbrirAnexo(Anexo.Caminho);
    if (!recusa.isEmpty())
        return QStringLiteral("!") + recusa;
    QString erro;
    // An empty path means the copy failed, and erro then holds the reason.
    const QString copia = CopiaParticularAnexo(Anexo, &erro);
    return copia.isEmpty() ? QStringLiteral("!") + erro : copia;
}

QString SalvaTodosNaPasta(const QList<TAnexoItem>& Anexos, const QString& Pasta) {
    QStringList erros;
    SalvaTodosAnexos(Anexos, Pasta, &erros);
    return erros.join(u'\n');
}
