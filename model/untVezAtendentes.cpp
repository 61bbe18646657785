/*
 * Finds the next attendant for a mailbox with one query run at most twice through the caller's
 * function, and returns the choice with the turn value to keep; it stores nothing itself.
 */
#include "model/untVezAtendentes.h"

#include <stdexcept>

TVezAtendente ProximoAtendenteDaVez(const TConsultaVez& Consulta, qint64 IDCaixa, qint64 Ultimo) {
    static const QString sql = QStringLiteral("select Usuarios.ID, RecebeCaixas from Usuarios inner join "
                                              "GruposAcesso on Usuarios.IDGrupo=GruposAcesso.ID "
                                              "where Usuarios.ID>? and Usuarios.EmPausa=0 and "
                                              "Usuarios.Inativo=0 and GruposAcesso.RecebeCaixas like ? "
                                              "order by Usuarios.ID limit 1");
    // The dots delimit the ID: mailbox 5 gives "%.5.%", which matches ".5." but not ".15.".
    const QString padrao = QStringLiteral("%.") + QString::number(IDCaixa) + QStringLiteral(".%");
    TVezAtendente vez;
    vez.Ultimo = Ultimo;
    // Duas voltas no máximo: a segunda começa do início depois de a vez ter dado a volta.
    for (int volta = 0; volta < 2; ++volta) {
        const std::unique_ptr<orm::ResultTable> linha = Consulta(sql, {vez.Ultimo, padrao});
        if (!linha)
            throw std::runtime_error("Distribuição: a consulta da vez não devolveu linhas");
        if (linha->rowCount() > 0) {
            vez.Atendente = linha->value(0, 0).toLongLong();
            vez.Ultimo = vez.Atendente;
            vez.Mudou = true;
            return vez;
        }
        if (vez.Ultimo == 0)
            return vez;
        // Starting from 7 with nobody eligible, both passes fail and the result is Atendente 0,
        // Ultimo 0, Mudou true.
        vez.Ultimo = 0;
        vez.Mudou = true;
    }
    return vez;
}
