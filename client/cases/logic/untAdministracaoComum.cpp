/*
 * Decides whether the user may do something on a screen and reads a text column as ID and text
 * pairs, either hiding a failed read behind an empty list or returning its reason.
 */
#include "client/cases/logic/untAdministracaoComum.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"

#include <QDateTime>

// Without an active user there is no right at all; an administrator passes before the group is
// looked at, and anyone else needs an active group.
bool TemDireito(const TSessaoCliente& Sessao, int IDTela, TAcesso Acesso) {
    if (!Sessao.UsuarioAtivo)
        return false;
    if (Sessao.UsuarioAtivo->Administrador)
        return true;
    return Sessao.GrupoAcessoAtivo && Sessao.GrupoAcessoAtivo->AcessosATela(IDTela).contains(Acesso);
}

QList<TItemLista> LeLista(TSessaoCliente& Sessao, const orm::TableDef& Tabela, const QString& CampoTexto,
                          const QString& Where, const QVariantList& Params) {
    QList<TItemLista> itens;
    // Uses the session's own data module when it has one, otherwise the one from ModuloDados().
    orm::Rest& dados = Sessao.dm ? Sessao.dm->Dados() : ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t;
    // An exception and a null table both end in an empty list, so the caller cannot tell them from
    // a query without rows.
    try {
        t = dados.select(Tabela, {CampoTexto}, Where, Params);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Lista de %1: %2").arg(Tabela.tableName, QString::fromUtf8(e.what())));
        return itens;
    }
    if (!t)
        return itens;
    // When the column is not found, the items keep their IDs with an empty text.
    const int ct = t->columnIndex(CampoTexto);
    for (int r = 0; r < t->rowCount(); ++r)
        itens.append(
            TItemLista{t->value(r, 0).toLongLong(), ct >= 0 ? t->value(r, ct).toString() : QString()});
    return itens;
}

TResultadoDe<QList<TItemLista>> LeListaDoServidor(TSessaoCliente& Sessao, const orm::TableDef& Tabela,
                                                  const QString& CampoTexto, const QString& Where,
                                                  const QVariantList& Params, const QString& Oque) {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t = dados.select(Tabela, {CampoTexto}, Where, Params);
    // Here an empty list means that no row matched, since a failure leaves by this return.
    if (!t)
        return FalhaDoServidor(Oque, dados.lastErrorText());
    QList<TItemLista> itens;
    const int ct = t->columnIndex(CampoTexto);
    for (int r = 0; r < t->rowCount(); ++r)
        itens.append(
            TItemLista{t->value(r, 0).toLongLong(), ct >= 0 ? t->value(r, ct).toString() : QString()});
    return itens;
}
