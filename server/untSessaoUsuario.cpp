#include "server/untSessaoUsuario.h"

#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"
#include "platform/orm/ResultTable.h"

namespace {

// A tabela de política das sessões de usuário: tudo o que as rotas de registros, consultas e lotes
// deixam passar está aqui.
rest::Server::Options::Policy PoliticaDeAcesso(orm::Database& Banco) {
    rest::Server::Options::Policy p;
    const auto minusculas = [](const orm::TableDef& t) { return t.tableName.toLower(); };
    // Segredos: nunca saem do servidor.
    p.withheld.insert(minusculas(TSQLUsuarios::Def()), {QStringLiteral("senha")});
    p.withheld.insert(minusculas(TSQLCaixas::Def()),
                      {QStringLiteral("pop3_senha"), QStringLiteral("smtp_senha")});
    // Tabelas de administração: só administradores gravam.
    p.guardedTables = {minusculas(TSQLUsuarios::Def()), minusculas(TSQLGruposAcesso::Def()),
                       minusculas(TSQLCaixas::Def()), minusculas(TSQLConfigGlobal::Def())};
    orm::Database* banco = &Banco;
    p.mayWriteGuarded = [banco](const rest::Request& Pedido) {
        const auto linhas = banco->readOnlyQuery(
            QStringLiteral("select Administrador from Usuarios where Login=? and coalesce(Inativo,0)=0"),
            {Pedido.user.trimmed().toUpper()});
        return linhas && linhas->rowCount() == 1 && linhas->value(0, 0).toBool();
    };
    return p;
}

} // namespace

std::optional<rest::auth::StoredKey> ContaDoUsuario(orm::Database& Banco, const QString& Login) {
    if (Login == ContaServicoHttp)
        return std::nullopt;
    const auto linhas = Banco.readOnlyQuery(
        QStringLiteral("select Senha from Usuarios where Login=? and coalesce(Inativo,0)=0"),
        {Login.trimmed().toUpper()});
    if (!linhas || linhas->rowCount() != 1)
        return std::nullopt;
    const QString senha = linhas->value(0, 0).toString();
    if (!SenhaEmResumo(senha)) {
        // Uma senha ainda guardada como digitada (uma cópia antiga restaurada) vira resumo na
        // primeira entrada: o agente entra só com a sua senha.
        const QString resumo = GeraHashSenha(senha);
        if (!Banco.execute(QStringLiteral("update Usuarios set Senha=? where Login=? and Senha=?"),
                           {resumo, Login.trimmed().toUpper(), senha}))
            return std::nullopt;
        return rest::auth::storedKeyOfArgon2idDigest(resumo);
    }
    return rest::auth::storedKeyOfArgon2idDigest(senha);
}

void DefineContasDeUsuarios(rest::Server::Options& Opcoes, orm::Database& Banco) {
    orm::Database* banco = &Banco;
    Opcoes.hostAccounts = [banco](const QString& Login) { return ContaDoUsuario(*banco, Login); };
    Opcoes.policy = PoliticaDeAcesso(Banco);
}

qint64 IDUsuarioDaSessao(orm::Database& Banco, const rest::Request& Pedido) {
    if (!Pedido.hostAccount)
        return 0;
    const auto linhas =
        Banco.readOnlyQuery(QStringLiteral("select ID from Usuarios where Login=? and coalesce(Inativo,0)=0"),
                            {Pedido.user.trimmed().toUpper()});
    return linhas && linhas->rowCount() == 1 ? linhas->value(0, 0).toLongLong() : 0;
}

std::optional<qint64> AutorDoPedido(orm::Database& Banco, const rest::Request& Pedido, qint64 IDDoCorpo,
                                    const QString& Servico, rest::Response* Recusa) {
    if (!Pedido.hostAccount)
        return IDDoCorpo;
    const qint64 id = IDUsuarioDaSessao(Banco, Pedido);
    if (id <= 0) {
        *Recusa = rest::Response::error(409, Servico + QStringLiteral(": usuário inativo ou inexistente."));
        return std::nullopt;
    }
    if (IDDoCorpo > 0 && IDDoCorpo != id) {
        *Recusa = rest::Response::error(
            409, Servico + QStringLiteral(": o pedido nomeia outro usuário que não o da sessão."));
        return std::nullopt;
    }
    return id;
}

int ConverteSenhasAntigas(orm::Database& Banco) {
    const auto linhas = Banco.query(QStringLiteral("select ID, Senha from Usuarios"));
    if (!linhas)
        return -1;
    int mudaram = 0;
    for (int r = 0; r < linhas->rowCount(); ++r) {
        const QString senha = linhas->value(r, 1).toString();
        if (SenhaEmResumo(senha))
            continue;
        // Só troca a linha que ainda tem a mesma senha (uma troca feita no meio fica).
        if (!Banco.execute(QStringLiteral("update Usuarios set Senha=? where ID=? and Senha=?"),
                           {GeraHashSenha(senha), linhas->value(r, 0), senha}))
            return -1;
        ++mudaram;
    }
    return mudaram;
}
