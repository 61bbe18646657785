// A real VDesk_Servidor tried from outside with the protocol's own client (not the agents' program):
// each agent logs on as himself, method services act as the session's user and check his rights,
// and the record, query and batch routes of a user's session keep secrets in and administrative
// tables to administrators. An administrator (and the service account) still can.
#include "servidor_teste.h"

#include "common/untSenhas.h"
#include "model/dbAssinaturas.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/orm/ResultTable.h"
#include "platform/rest/Wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QString kSenhaAdmin = QStringLiteral("Senha Inicial ç");
// What a record read by ID shows in place of a mailbox password that is set.
const QString kDefinida = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

QByteArray Json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One of this machine's own IPv4 addresses that is not loopback and that a connection really reaches
// (an interface that is up; a sandbox may list addresses it does not route); "" when it has none.
QString EnderecoNaoLocal() {
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning) ||
            f.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback() || a.isLinkLocal())
                continue;
            QTcpServer ouvinte;
            if (!ouvinte.listen(QHostAddress::AnyIPv4))
                continue;
            QTcpSocket s;
            s.connectToHost(a, ouvinte.serverPort());
            if (s.waitForConnected(2000) && ouvinte.waitForNewConnection(2000))
                return a.toString();
        }
    }
    return QString();
}

QJsonObject Objeto(const orm::Record& r) {
    return QJsonDocument::fromJson(rest::recordToJson(r)).object();
}

} // namespace

class ContasDeUsuarios : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("c"));
        s->gravaIniPadrao();
        GravaArquivo(s->pastaPrograma + QStringLiteral("/tsl.cfg"), "NaoAbreMonitorAutomaticamente=1\n");
        {
            auto db = s->abreBanco();
            db->createMissingTables();
            TSQLCaixas vendas;
            vendas.Nome = QStringLiteral("Vendas");
            vendas.POP3_Senha = QStringLiteral("pop-secreta");
            vendas.SMTP_Senha = QStringLiteral("smtp-secreta");
            caixaVendas = db->add(vendas, true, false);
            TSQLCaixas suporte;
            suporte.Nome = QStringLiteral("Suporte");
            caixaSuporte = db->add(suporte, true, false);
            // A group without rights that sees only the support mailbox.
            TSQLGruposAcesso g;
            g.Nome = QStringLiteral("Sem direitos");
            g.AcessaCaixas = QStringLiteral(".%1.").arg(caixaSuporte);
            grupo = db->add(g, true, false);
            agente = NovoUsuario(*db, QStringLiteral("AGENTE"), GeraHashSenha(QStringLiteral("agente-1")));
            auditor = NovoUsuario(*db, QStringLiteral("AUDITOR"), GeraHashSenha(QStringLiteral("auditor-1")),
                                  uaAuditor);
            legado = NovoUsuario(*db, QStringLiteral("LEGADO"), QStringLiteral("senha-antiga"));
            for (const char* nome : {"Ana", "Bruno"}) {
                TSQLClientes c;
                c.Nome = QString::fromUtf8(nome);
                (clienteAna ? clienteBruno : clienteAna) = db->add(c, true, false);
            }
            ticketAna = NovoTicket(*db, clienteAna, caixaVendas);
            ticketBruno = NovoTicket(*db, clienteBruno, caixaSuporte);
            itemLixeira = NovoItem(*db, ticketAna, caixaVendas, tilLixeira, tidNormal, QString());
            itemSpam = NovoItem(*db, ticketAna, caixaVendas, tilSPAM, tidSPAM,
                                QStringLiteral("Remetente <spam@fora.com>"));
            itemNegra =
                NovoItem(*db, ticketAna, caixaVendas, tilSPAM, tidSPAM, QStringLiteral("amigo@bom.com"));
            itemAuditado =
                NovoItem(*db, ticketAna, caixaVendas, tilSaida, tidNormal, QString(), tisaPendente);
            itemBruno = NovoItem(*db, ticketBruno, caixaSuporte, tilEntrada, tidNormal, QString());
            TSQLListaNegra n;
            n.Email = QStringLiteral("amigo@bom.com");
            ASSERT_GT(db->add(n, true, false), 0);
            TSQLConfigGlobal cg;
            configGlobal = db->add(cg, true, false);
        }
        ASSERT_TRUE(s->inicia()) << s->log().toStdString();
        servico = s->cliente();
        ASSERT_TRUE(servico->connect());
        // ADMIN is made by the server at its first start.
        const auto linhas = servico->select(TSQLUsuarios::Def(), {QStringLiteral("ID")},
                                            QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
        ASSERT_TRUE(linhas);
        ASSERT_EQ(linhas->rowCount(), 1);
        idAdmin = linhas->value(0, 0).toLongLong();
    }

    qint64 NovoUsuario(orm::Database& db, const QString& login, const QString& senha,
                       TUsuarioAuditoria auditoria = uaNenhum) {
        TSQLUsuarios u;
        u.Login = login;
        u.Nome = login;
        u.Senha = senha;
        u.IDGrupo = int(grupo);
        u.Auditoria = auditoria;
        return db.add(u, true, false);
    }
    static qint64 NovoTicket(orm::Database& db, qint64 cliente, qint64 caixa) {
        TSQLTickets t;
        t.Protocolo = QStringLiteral("P%1").arg(cliente);
        t.ID_Cliente = int(cliente);
        t.ID_Caixa = int(caixa);
        return db.add(t, true, false);
    }
    static qint64 NovoItem(orm::Database& db, qint64 ticket, qint64 caixa, TTicketItemLocalizacao onde,
                           TTicketItemDefinicao definicao, const QString& remetente,
                           TTicketItemSituacaoAuditoria auditoria = tisaLiberado) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Caixa = int(caixa);
        i.Localizacao = onde;
        i.Definicao = definicao;
        i.Cliente = remetente;
        i.SituacaoAuditoria = auditoria;
        return db.add(i, true, false);
    }

    // A session of the protocol's client as the given account.
    std::unique_ptr<rest::Client> Sessao(const QString& login, const QString& senha) const {
        auto c = std::make_unique<rest::Client>(*s->modelo, QStringLiteral("127.0.0.1"), s->porta);
        c->setCredentials(login, senha);
        return c;
    }
    std::unique_ptr<rest::Client> Agente() const {
        auto c = Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"));
        EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
        return c;
    }
    std::unique_ptr<rest::Client> Admin() const {
        auto c = Sessao(QStringLiteral("ADMIN"), kSenhaAdmin);
        EXPECT_TRUE(c->connect()) << c->lastErrorText().toStdString();
        return c;
    }

    bool Existe(const orm::TableDef& t, qint64 id) {
        const auto n = servico->count(t, QStringLiteral("ID=?"), {id});
        return n && *n == 1;
    }
    bool NaListaNegra(const QString& email) {
        const auto n = servico->count(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {email});
        return n && *n > 0;
    }
    QString SenhaGuardada(qint64 usuario) {
        TSQLUsuarios u;
        EXPECT_TRUE(servico->retrieve(u, usuario));
        return u.Senha;
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    std::unique_ptr<rest::Client> servico; // the service account: the server's own programs
    qint64 caixaVendas = 0, caixaSuporte = 0, grupo = 0, agente = 0, auditor = 0, legado = 0;
    qint64 idAdmin = 0, clienteAna = 0, clienteBruno = 0, ticketAna = 0, ticketBruno = 0, configGlobal = 0;
    qint64 itemLixeira = 0, itemSpam = 0, itemNegra = 0, itemAuditado = 0, itemBruno = 0;
};

TEST_F(ContasDeUsuarios, AnAgentLogsOnAsHimselfWithHisOwnPasswordOnly) {
    EXPECT_TRUE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"))->connect());
    EXPECT_TRUE(Sessao(QStringLiteral("agente"), QStringLiteral("agente-1"))->connect()); // as typed
    EXPECT_FALSE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-2"))->connect());
    EXPECT_FALSE(Sessao(QStringLiteral("NINGUEM"), QStringLiteral("agente-1"))->connect());
    // The password digest is no password: it does not log on.
    EXPECT_FALSE(Sessao(QStringLiteral("AGENTE"), SenhaGuardada(agente))->connect());
    // A password still kept as typed (an old installation) logs on with the password alone, and is
    // kept as a digest from then on.
    EXPECT_TRUE(Sessao(QStringLiteral("LEGADO"), QStringLiteral("senha-antiga"))->connect());
    EXPECT_TRUE(SenhaEmResumo(SenhaGuardada(legado)));
    // The service account stays for the server's programs.
    EXPECT_TRUE(s->cliente()->connect());
}

TEST_F(ContasDeUsuarios, MethodServicesActAsTheSessionsUserAndCheckHisRights) {
    auto a = Agente();
    const qint64 admin = idAdmin;
    struct Ato {
        const char* servico;
        QJsonObject corpo; // without IDUsuario: the agent acting as himself
    };
    const QList<Ato> atos{
        {"PausaUsuario", {{"ID", auditor}, {"EmPausa", true}}},
        {"LimpaLixeira", {{"Itens", QJsonArray{itemLixeira}}}},
        {"ApagaSPAMs",
         {{"Itens", QJsonArray{QJsonObject{{"ID", itemSpam}, {"Endereco", "x@escolhido.com"}}}}}},
        {"MarcaSPAM",
         {{"Desmarcar", true},
          {"Itens", QJsonArray{QJsonObject{{"ID", itemNegra}, {"Endereco", "amigo@bom.com"}}}}}},
        {"MoveSPAMs", {{"Itens", QJsonArray{itemNegra}}}},
        {"ApagaItensEmail", {{"Pasta", "Caixa"}, {"Itens", QJsonArray{itemAuditado}}}},
        {"AuditaEmail", {{"ID", itemAuditado}, {"Decisao", "Aceitar"}}},
    };
    for (const Ato& ato : atos) {
        SCOPED_TRACE(ato.servico);
        // Naming another user (an administrator, an auditor) is refused.
        for (const qint64 outro : {admin, auditor}) {
            QJsonObject corpo = ato.corpo;
            corpo.insert(QStringLiteral("IDUsuario"), outro);
            EXPECT_FALSE(a->callMethod(QString::fromLatin1(ato.servico), Json(corpo)));
        }
        // As himself: the right the screen checks, or only the rows his group sees.
        const auto resposta = a->callMethod(QString::fromLatin1(ato.servico), Json(ato.corpo));
        if (resposta) {
            const QJsonObject r = QJsonDocument::fromJson(*resposta).object();
            for (const char* lista : {"Apagados", "Feitos", "Movidos"})
                EXPECT_TRUE(r.value(QLatin1String(lista)).toArray().isEmpty()) << resposta->toStdString();
            EXPECT_NE(r.value(QStringLiteral("Resultado")).toString(), QStringLiteral("Feito"));
            EXPECT_FALSE(r.value(QStringLiteral("Feito")).toBool());
        }
    }
    // Nothing changed.
    TSQLUsuarios u;
    ASSERT_TRUE(servico->retrieve(u, auditor));
    EXPECT_FALSE(u.EmPausa);
    for (const qint64 id : {itemLixeira, itemSpam, itemNegra, itemAuditado})
        EXPECT_TRUE(Existe(TSQLTicketsItem::Def(), id)) << id;
    TSQLTicketsItem i;
    ASSERT_TRUE(servico->retrieve(i, itemAuditado));
    EXPECT_EQ(i.SituacaoAuditoria, tisaPendente);
    EXPECT_EQ(i.Localizacao, tilSaida);
    ASSERT_TRUE(servico->retrieve(i, itemNegra));
    EXPECT_EQ(i.Definicao, tidSPAM);
    EXPECT_TRUE(NaListaNegra(QStringLiteral("amigo@bom.com")));
    EXPECT_FALSE(NaListaNegra(QStringLiteral("x@escolhido.com")));
}

TEST_F(ContasDeUsuarios, AnAdministratorStillActsAndTheBlackListAddressComesFromTheItem) {
    auto adm = Admin();
    ASSERT_TRUE(adm->callMethod(QStringLiteral("PausaUsuario"), Json({{"ID", auditor}, {"EmPausa", true}})));
    TSQLUsuarios u;
    ASSERT_TRUE(servico->retrieve(u, auditor));
    EXPECT_TRUE(u.EmPausa);
    EXPECT_EQ(u.EmPausaPor, idAdmin);
    const auto r = adm->callMethod(
        QStringLiteral("ApagaSPAMs"),
        Json({{"Itens", QJsonArray{QJsonObject{{"ID", itemSpam}, {"Endereco", "x@escolhido.com"}}}}}));
    ASSERT_TRUE(r) << adm->lastErrorText().toStdString();
    EXPECT_FALSE(Existe(TSQLTicketsItem::Def(), itemSpam));
    EXPECT_TRUE(NaListaNegra(QStringLiteral("spam@fora.com")));
    EXPECT_FALSE(NaListaNegra(QStringLiteral("x@escolhido.com")));
    ASSERT_TRUE(adm->callMethod(
        QStringLiteral("MarcaSPAM"),
        Json({{"Desmarcar", true},
              {"Itens", QJsonArray{QJsonObject{{"ID", itemNegra}, {"Endereco", "z@z.com"}}}}})));
    EXPECT_FALSE(NaListaNegra(QStringLiteral("amigo@bom.com")));
    // The audit is the auditor's, as himself.
    auto aud = Sessao(QStringLiteral("AUDITOR"), QStringLiteral("auditor-1"));
    ASSERT_TRUE(aud->connect());
    const auto d =
        aud->callMethod(QStringLiteral("AuditaEmail"), Json({{"ID", itemAuditado}, {"Decisao", "Aceitar"}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(QJsonDocument::fromJson(*d).object().value(QStringLiteral("Resultado")).toString(),
              QStringLiteral("Feito"));
}

TEST_F(ContasDeUsuarios, AnAgentWritesNoAdministrativeTableByAnyRoute) {
    auto a = Agente();
    TSQLUsuarios eu;
    ASSERT_TRUE(a->retrieve(eu, agente));
    eu.Administrador = true;
    EXPECT_FALSE(a->update(eu));
    orm::Batch lote;
    lote.update(eu, {QStringLiteral("Administrador")});
    EXPECT_FALSE(a->sendBatch(lote, nullptr));
    TSQLUsuarios novo;
    novo.Login = QStringLiteral("INTRUSO");
    novo.Administrador = true;
    EXPECT_LE(a->add(novo, true, false), 0);
    TSQLUsuarios adminRow;
    ASSERT_TRUE(servico->retrieve(adminRow, idAdmin));
    adminRow.Senha = GeraHashSenha(QStringLiteral("tomada"));
    orm::Batch troca;
    troca.update(adminRow, {QStringLiteral("Senha")});
    EXPECT_FALSE(a->sendBatch(troca, nullptr));
    EXPECT_FALSE(a->remove(TSQLGruposAcesso::Def(), grupo));
    TSQLGruposAcesso g;
    ASSERT_TRUE(a->retrieve(g, grupo));
    g.AcessaCaixas = QStringLiteral(".%1.%2.").arg(caixaVendas).arg(caixaSuporte);
    EXPECT_FALSE(a->update(g));
    TSQLCaixas c;
    ASSERT_TRUE(a->retrieve(c, caixaVendas));
    c.POP3_Host = QStringLiteral("mal.example");
    EXPECT_FALSE(a->update(c));
    TSQLConfigGlobal cg;
    ASSERT_TRUE(a->retrieve(cg, configGlobal));
    cg.LocalizacaoArquivos = QStringLiteral("/tmp/outro");
    EXPECT_FALSE(a->update(cg));

    ASSERT_TRUE(servico->retrieve(eu, agente));
    EXPECT_FALSE(eu.Administrador);
    EXPECT_TRUE(Sessao(QStringLiteral("ADMIN"), kSenhaAdmin)->connect());
    EXPECT_EQ(servico->count(TSQLUsuarios::Def(), QStringLiteral("Login=?"), {QStringLiteral("INTRUSO")}),
              std::optional<qint64>(0));
    ASSERT_TRUE(servico->retrieve(g, grupo));
    EXPECT_EQ(g.AcessaCaixas, QStringLiteral(".%1.").arg(caixaSuporte));
    // Rows of the screens' own tables still go.
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Carla");
    EXPECT_GT(a->add(cli, true, false), 0);
}

// Each query runs twice on each session, and other statements run between: a statement kept
// prepared and prepared again by SQLite at its step (after a schema change or an authorizer set on
// its connection) is checked again.
TEST_F(ContasDeUsuarios, SecretsNeverLeaveTheServerHoweverTheyAreAsked) {
    // A value that gives a secret away: a digest, a mailbox password, a password kept as typed.
    const auto segredo = [](const QVariant& v) {
        const QString t = v.toString();
        return t.contains(QStringLiteral("argon2"), Qt::CaseInsensitive) ||
               t.contains(QStringLiteral("secreta")) || t.contains(QStringLiteral("senha-antiga")) ||
               t.contains(QStringLiteral("617267")) || // hex
               t.contains(QStringLiteral("736563726574"));
    };
    const auto semSegredo = [&](const orm::ResultTable& t, const QString& como) {
        for (int r = 0; r < t.rowCount(); ++r)
            for (int c = 0; c < int(t.columns().size()); ++c)
                EXPECT_FALSE(segredo(t.value(r, c)))
                    << como.toStdString() << ": " << t.value(r, c).toString().toStdString();
    };
    // Client-sent SQL: refused, or every withheld value reads as NULL.
    const QStringList consultas{
        QStringLiteral("select Senha from Usuarios"),
        QStringLiteral("SELECT \"USUARIOS\".\"SENHA\" FROM \"USUARIOS\""),
        QStringLiteral("select * from Usuarios"),
        QStringLiteral("select u.* from Caixas c join Usuarios u on 1=1"),
        QStringLiteral("select * from Caixas"),
        QStringLiteral("select upper(senha) as s from usuarios"),
        QStringLiteral("select hex(Senha), quote(Senha), substr(Senha, 2) from Usuarios"),
        QStringLiteral("select (select group_concat(\"SENHA\") from Usuarios) as s"),
        QStringLiteral("select s from (select Senha as s from main.Usuarios)"),
        QStringLiteral("select POP3_Senha || SMTP_Senha as s from Caixas"),
        QStringLiteral("with x as (select * from Usuarios) select Senha from x"),
        QStringLiteral("select Login from Usuarios union all select Senha from Usuarios"),
        QStringLiteral("select Nome from Caixas union select POP3_Senha from Caixas order by 1"),
        QStringLiteral("select json_group_array(Senha) from Usuarios"),
        QStringLiteral("select Login from Usuarios where Senha = (select max(Senha) from Usuarios)"),
        QStringLiteral("select Senha from Usuarios order by Senha desc"),
    };
    // Asked through the value, not the column: nothing is found (no oracle).
    const QStringList contagens{
        QStringLiteral("select count(*) from Caixas where POP3_Senha = 'pop-secreta'"),
        QStringLiteral("select count(*) from Usuarios where Senha like '$argon2id%'"),
        QStringLiteral("select count(*) from Usuarios where length(Senha) > 0"),
        QStringLiteral("select count(*) from Usuarios where substr(Senha, 1, 1) = '$'"),
        QStringLiteral("select count(*) from (select Senha s from Usuarios) where s is not null"),
    };
    for (int rodada = 0; rodada < 2; ++rodada) {
        for (auto* sessao : {Agente().release(), Admin().release()}) {
            std::unique_ptr<rest::Client> c(sessao);
            SCOPED_TRACE(rodada);
            TSQLUsuarios u;
            ASSERT_TRUE(c->retrieve(u, idAdmin));
            EXPECT_EQ(u.Login, QStringLiteral("ADMIN"));
            EXPECT_TRUE(u.Senha.isEmpty());
            // A mailbox's password shows only that one is set.
            TSQLCaixas cx;
            ASSERT_TRUE(c->retrieve(cx, caixaVendas));
            EXPECT_EQ(cx.POP3_Senha, kDefinida);
            EXPECT_EQ(cx.SMTP_Senha, kDefinida);
            ASSERT_TRUE(c->retrieve(cx, caixaSuporte));
            EXPECT_TRUE(cx.POP3_Senha.isEmpty());
            // The list route, with the fields named, with all of them, and a WHERE on the secret.
            for (const QStringList& campos :
                 {QStringList{QStringLiteral("Login"), QStringLiteral("Senha")}, QStringList{}}) {
                const auto lista = c->select(TSQLUsuarios::Def(), campos, QString(), {});
                ASSERT_TRUE(lista) << c->lastErrorText().toStdString();
                ASSERT_GT(lista->rowCount(), 0);
                semSegredo(*lista, QStringLiteral("lista de Usuarios"));
            }
            const auto caixas = c->select(TSQLCaixas::Def(), {}, QString(), {});
            ASSERT_TRUE(caixas);
            semSegredo(*caixas, QStringLiteral("lista de Caixas"));
            const auto achados = c->select(TSQLUsuarios::Def(), {QStringLiteral("Login")},
                                           QStringLiteral("Senha like ?"), {QStringLiteral("$argon2id%")});
            ASSERT_TRUE(achados);
            EXPECT_EQ(achados->rowCount(), 0);
            for (const QString& sql : consultas) {
                for (int vez = 0; vez < 2; ++vez) {
                    const auto t = c->readOnlyQuery(sql, {});
                    if (t)
                        semSegredo(*t, sql);
                }
            }
            for (const QString& sql : contagens) {
                const auto t = c->readOnlyQuery(sql, {});
                ASSERT_TRUE(t) << sql.toStdString() << c->lastErrorText().toStdString();
                EXPECT_EQ(t->value(0, 0).toLongLong(), 0) << sql.toStdString();
            }
            // The count route.
            const auto n =
                c->count(TSQLUsuarios::Def(), QStringLiteral("Senha like ?"), {QStringLiteral("$argon2id%")});
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, 0);
            const auto m =
                c->count(TSQLCaixas::Def(), QStringLiteral("POP3_Senha=?"), {QStringLiteral("pop-secreta")});
            ASSERT_TRUE(m);
            EXPECT_EQ(*m, 0);
        }
    }
    // The server's own programs still read what they need, by every route.
    TSQLCaixas cx;
    ASSERT_TRUE(servico->retrieve(cx, caixaVendas));
    EXPECT_EQ(cx.POP3_Senha, QStringLiteral("pop-secreta"));
    const auto t =
        servico->readOnlyQuery(QStringLiteral("select POP3_Senha from Caixas where ID=?"), {caixaVendas});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->value(0, 0).toString(), QStringLiteral("pop-secreta"));
    const auto n =
        servico->count(TSQLCaixas::Def(), QStringLiteral("POP3_Senha=?"), {QStringLiteral("pop-secreta")});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1);
    // And the agents still log on (their verifier is read by the server itself).
    EXPECT_TRUE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"))->connect());
}

TEST_F(ContasDeUsuarios, AnAdministratorWritesAdministrativeTablesAndSecretsAreWriteOnly) {
    auto adm = Admin();
    // A row read without its secret and saved back keeps the secret.
    TSQLUsuarios u;
    ASSERT_TRUE(adm->retrieve(u, agente));
    u.Nome = QStringLiteral("Agente renomeado");
    ASSERT_TRUE(adm->update(u)) << adm->lastErrorText().toStdString();
    EXPECT_TRUE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"))->connect());
    TSQLCaixas cx;
    ASSERT_TRUE(adm->retrieve(cx, caixaVendas));
    cx.POP3_Host = QStringLiteral("pop.example");
    ASSERT_TRUE(adm->update(cx));
    orm::Batch lote;
    lote.update(cx);
    ASSERT_TRUE(adm->sendBatch(lote, nullptr)) << adm->lastErrorText().toStdString();
    TSQLCaixas guardada;
    ASSERT_TRUE(servico->retrieve(guardada, caixaVendas));
    EXPECT_EQ(guardada.POP3_Host, QStringLiteral("pop.example"));
    EXPECT_EQ(guardada.POP3_Senha, QStringLiteral("pop-secreta"));
    EXPECT_EQ(guardada.SMTP_Senha, QStringLiteral("smtp-secreta"));
    // A new value is written; an empty one keeps the stored one too.
    EXPECT_EQ(cx.POP3_Senha, kDefinida);
    cx.POP3_Senha = QStringLiteral("pop-nova");
    cx.SMTP_Senha.clear();
    ASSERT_TRUE(adm->update(cx));
    ASSERT_TRUE(servico->retrieve(guardada, caixaVendas));
    EXPECT_EQ(guardada.POP3_Senha, QStringLiteral("pop-nova"));
    EXPECT_EQ(guardada.SMTP_Senha, QStringLiteral("smtp-secreta"));
    // The mark copied into a new mailbox (by a record route or a batch) stores no password.
    TSQLCaixas copia;
    copia.Nome = QStringLiteral("Copia");
    copia.POP3_Senha = kDefinida;
    const qint64 idCopia = adm->add(copia, true, false);
    ASSERT_GT(idCopia, 0);
    orm::Batch novas;
    novas.add(copia);
    std::vector<qint64> ids;
    ASSERT_TRUE(adm->sendBatch(novas, &ids));
    for (const qint64 id : {idCopia, ids.at(0)}) {
        ASSERT_TRUE(servico->retrieve(guardada, id));
        EXPECT_TRUE(guardada.POP3_Senha.isEmpty()) << guardada.POP3_Senha.toStdString();
    }
    // The administrator makes an agent administrator.
    orm::Batch promove;
    u.Administrador = true;
    promove.update(u, {QStringLiteral("Administrador")});
    ASSERT_TRUE(adm->sendBatch(promove, nullptr)) << adm->lastErrorText().toStdString();
    ASSERT_TRUE(servico->retrieve(u, agente));
    EXPECT_TRUE(u.Administrador);
}

// A supervisor (no administrator) whose group has the rights of the mailboxes, users and access
// groups screens manages them as the client's screens let him, by a record route and by a batch
// alike; each act the screens refuse him is refused by the server too, by both routes, and changes
// nothing.
TEST_F(ContasDeUsuarios, ASupervisorManagesUsersGroupsAndMailboxesWithinTheScreensRules) {
    TSQLGruposAcesso sup;
    sup.Nome = QStringLiteral("Supervisores");
    sup.AcessaTelas = QStringLiteral("<3@1111><5@1111><6@1111><7@1000>");
    sup.Relatorios = QStringLiteral(".5.");
    sup.Emails_PodeDesignar = true;
    sup.AcessaConfigGlobal = true;
    const qint64 grupoSup = servico->add(sup, true, false);
    ASSERT_GT(grupoSup, 0);
    TSQLUsuarios su;
    su.Login = QStringLiteral("SUPER");
    su.Nome = QStringLiteral("Supervisor");
    su.Senha = GeraHashSenha(QStringLiteral("super-1"));
    su.IDGrupo = int(grupoSup);
    const qint64 super = servico->add(su, true, false);
    ASSERT_GT(super, 0);
    auto s = Sessao(QStringLiteral("SUPER"), QStringLiteral("super-1"));
    ASSERT_TRUE(s->connect()) << s->lastErrorText().toStdString();
    // A group that gives a screen his lacks, and a user in it: giving that user a password he knows
    // would let him log on with more rights than his own.
    TSQLGruposAcesso rico;
    rico.Nome = QStringLiteral("Financeiro");
    rico.AcessaTelas = QStringLiteral("<1@1111>");
    const qint64 grupoRico = servico->add(rico, true, false);
    ASSERT_GT(grupoRico, 0);
    TSQLUsuarios fi;
    fi.Login = QStringLiteral("FINANCEIRO");
    fi.Nome = QStringLiteral("Financeiro");
    fi.Senha = GeraHashSenha(QStringLiteral("fin-1"));
    fi.IDGrupo = int(grupoRico);
    const qint64 financeiro = servico->add(fi, true, false);
    ASSERT_GT(financeiro, 0);

    // Every row of the administrative tables as the server keeps them (secrets included).
    const auto retrato = [this] {
        QByteArray r;
        for (const char* t : {"Usuarios", "GruposAcesso", "Caixas", "ConfigGlobal", "Clientes"}) {
            const auto linhas = servico->readOnlyQuery(
                QStringLiteral("select * from %1 order by ID").arg(QLatin1String(t)), {});
            EXPECT_TRUE(linhas) << t;
            if (linhas)
                r += rest::tableToJson(*linhas);
        }
        return r;
    };

    enum class Ato { Inclui, Altera, Apaga };
    struct Caso {
        const char* nome;
        Ato ato;
        const orm::TableDef* tabela;
        std::function<qint64(int rota)> id; // the row (not for an insert); rota 0 record, 1 batch
        std::function<void(orm::Record&, int rota)> muda;
        QStringList campos; // what the batch's update writes (the record route writes the whole row)
        bool permitido;
    };
    const auto digest = [](const char* senha) { return GeraHashSenha(QString::fromLatin1(senha)); };
    const auto usuario = [](orm::Record& r) -> TSQLUsuarios& { return static_cast<TSQLUsuarios&>(r); };
    const auto grupoDe = [](orm::Record& r) -> TSQLGruposAcesso& {
        return static_cast<TSQLGruposAcesso&>(r);
    };
    const auto fixo = [](qint64 id) { return [id](int) { return id; }; };
    const orm::TableDef* U = &TSQLUsuarios::Def();
    const orm::TableDef* G = &TSQLGruposAcesso::Def();
    const QList<Caso> casos{
        // What the screens allow him.
        {"InsertsAUserWithAPassword",
         Ato::Inclui,
         U,
         {},
         [&](orm::Record& r, int rota) {
             usuario(r).Login = QStringLiteral("NOVO%1").arg(rota);
             usuario(r).Nome = QStringLiteral("Novo");
             usuario(r).Senha = digest("novo-1");
             usuario(r).IDGrupo = int(grupo);
         },
         {},
         true},
        {"SetsAnotherUsersPasswordAndGroup",
         Ato::Altera,
         U,
         fixo(agente),
         [&](orm::Record& r, int) {
             usuario(r).Senha = digest("agente-2");
             usuario(r).IDGrupo = int(grupoSup);
         },
         {QStringLiteral("Senha"), QStringLiteral("IDGrupo")},
         true},
        {"RenamesHimself",
         Ato::Altera,
         U,
         fixo(super),
         [&](orm::Record& r, int) { usuario(r).Nome = QStringLiteral("Supervisor renomeado"); },
         {QStringLiteral("Nome")},
         true},
        {"DeletesAnAgent",
         Ato::Apaga,
         U,
         [&](int rota) { return rota == 0 ? legado : auditor; },
         {},
         {},
         true},
        {"GrantsWhatHeHasToAnotherGroup",
         Ato::Altera,
         G,
         fixo(grupo),
         [&](orm::Record& r, int) {
             grupoDe(r).AcessaTelas = QStringLiteral("<3@1000><5@1100><7@1000>");
             grupoDe(r).Relatorios = QStringLiteral(".5.");
             grupoDe(r).Emails_PodeDesignar = true;
         },
         {QStringLiteral("AcessaTelas"), QStringLiteral("Relatorios"), QStringLiteral("Emails_PodeDesignar")},
         true},
        {"InsertsAGroupWithinHisRights",
         Ato::Inclui,
         G,
         {},
         [&](orm::Record& r, int rota) {
             grupoDe(r).Nome = QStringLiteral("Novo grupo %1").arg(rota);
             grupoDe(r).AcessaTelas = QStringLiteral("<6@1000>");
         },
         {},
         true},
        {"AltersAMailbox",
         Ato::Altera,
         &TSQLCaixas::Def(),
         fixo(caixaVendas),
         [&](orm::Record& r, int) { static_cast<TSQLCaixas&>(r).POP3_Host = QStringLiteral("pop.novo"); },
         {QStringLiteral("POP3_Host")},
         true},
        {"InsertsAMailbox",
         Ato::Inclui,
         &TSQLCaixas::Def(),
         {},
         [&](orm::Record& r, int) { static_cast<TSQLCaixas&>(r).Nome = QStringLiteral("Nova"); },
         {},
         true},
        {"ChangesTheGlobalSettings",
         Ato::Altera,
         &TSQLConfigGlobal::Def(),
         fixo(configGlobal),
         [&](orm::Record& r, int) {
             static_cast<TSQLConfigGlobal&>(r).TextoAuditoria = QStringLiteral("Avalie-nos");
         },
         {QStringLiteral("TextoAuditoria")},
         true},
        // What they refuse him.
        {"MakesAUserAdministrator",
         Ato::Altera,
         U,
         fixo(agente),
         [&](orm::Record& r, int) { usuario(r).Administrador = true; },
         {QStringLiteral("Administrador")},
         false},
        {"InsertsAnAdministrator",
         Ato::Inclui,
         U,
         {},
         [&](orm::Record& r, int rota) {
             usuario(r).Login = QStringLiteral("INTRUSO%1").arg(rota);
             usuario(r).Senha = digest("intruso");
             usuario(r).Administrador = true;
         },
         {},
         false},
        {"SetsTheAdministratorsPassword",
         Ato::Altera,
         U,
         fixo(idAdmin),
         [&](orm::Record& r, int) { usuario(r).Senha = digest("tomada"); },
         {QStringLiteral("Senha")},
         false},
        {"RenamesTheAdministrator",
         Ato::Altera,
         U,
         fixo(idAdmin),
         [&](orm::Record& r, int) { usuario(r).Nome = QStringLiteral("Outro"); },
         {QStringLiteral("Nome")},
         false},
        {"DeletesTheAdministrator", Ato::Apaga, U, fixo(idAdmin), {}, {}, false},
        {"ChangesHisOwnGroup",
         Ato::Altera,
         U,
         fixo(super),
         [&](orm::Record& r, int) { usuario(r).IDGrupo = int(grupo); },
         {QStringLiteral("IDGrupo")},
         false},
        {"PutsAUserInAGroupRicherThanHis",
         Ato::Altera,
         U,
         fixo(agente),
         [&](orm::Record& r, int) { usuario(r).IDGrupo = int(grupoRico); },
         {QStringLiteral("IDGrupo")},
         false},
        {"InsertsAUserInAGroupRicherThanHis",
         Ato::Inclui,
         U,
         {},
         [&](orm::Record& r, int rota) {
             usuario(r).Login = QStringLiteral("RICO%1").arg(rota);
             usuario(r).Senha = digest("rico");
             usuario(r).IDGrupo = int(grupoRico);
         },
         {},
         false},
        {"SetsThePasswordOfAUserOfARicherGroup",
         Ato::Altera,
         U,
         fixo(financeiro),
         [&](orm::Record& r, int) { usuario(r).Senha = digest("tomada"); },
         {QStringLiteral("Senha")},
         false},
        {"SavesHisOwnGroupUnchanged", Ato::Altera, G, fixo(grupoSup), {}, {}, false},
        {"DeletesHisOwnGroup", Ato::Apaga, G, fixo(grupoSup), {}, {}, false},
        {"GrantsAScreenHeLacks",
         Ato::Altera,
         G,
         fixo(grupo),
         [&](orm::Record& r, int) { grupoDe(r).AcessaTelas += QStringLiteral("<8@1000>"); },
         {QStringLiteral("AcessaTelas")},
         false},
        {"GrantsARightHeLacks",
         Ato::Altera,
         G,
         fixo(grupo),
         [&](orm::Record& r, int) { grupoDe(r).AcessaTelas = QStringLiteral("<3@1000><5@1100><7@1100>"); },
         {QStringLiteral("AcessaTelas")},
         false},
        {"GrantsAnExtraPermissionHeLacks",
         Ato::Altera,
         G,
         fixo(grupo),
         [&](orm::Record& r, int) { grupoDe(r).Emails_PodeLimparSPAM = true; },
         {QStringLiteral("Emails_PodeLimparSPAM")},
         false},
        {"GrantsAReportHeLacks",
         Ato::Altera,
         G,
         fixo(grupo),
         [&](orm::Record& r, int) { grupoDe(r).Relatorios = QStringLiteral(".5..9."); },
         {QStringLiteral("Relatorios")},
         false},
        {"InsertsAGroupRicherThanHis",
         Ato::Inclui,
         G,
         {},
         [&](orm::Record& r, int) {
             grupoDe(r).Nome = QStringLiteral("Rico");
             grupoDe(r).AcessaTelas = QStringLiteral("<1@1111>");
         },
         {},
         false},
        {"DeletesTheGlobalSettings", Ato::Apaga, &TSQLConfigGlobal::Def(), fixo(configGlobal), {}, {}, false},
    };

    for (const Caso& caso : casos) {
        for (int rota = 0; rota < 2; ++rota) {
            SCOPED_TRACE(std::string(caso.nome) + (rota == 0 ? " (record)" : " (batch)"));
            // The row as the supervisor reads it (no secret in it).
            std::unique_ptr<orm::Record> linha(caso.tabela->create());
            const qint64 id = caso.id ? caso.id(rota) : 0;
            if (caso.ato == Ato::Altera)
                ASSERT_TRUE(s->retrieve(*linha, id)) << s->lastErrorText().toStdString();
            if (caso.muda)
                caso.muda(*linha, rota);
            const QByteArray antes = retrato();
            bool feito = false;
            if (rota == 0) {
                feito = caso.ato == Ato::Inclui   ? s->add(*linha, true, false) > 0
                        : caso.ato == Ato::Altera ? s->update(*linha)
                                                  : s->remove(*caso.tabela, id);
            } else {
                orm::Batch lote;
                if (caso.ato == Ato::Inclui)
                    lote.add(*linha);
                else if (caso.ato == Ato::Apaga)
                    lote.remove(*caso.tabela, id);
                else if (caso.campos.isEmpty())
                    lote.update(*linha);
                else
                    lote.update(*linha, caso.campos);
                feito = s->sendBatch(lote, nullptr);
            }
            if (caso.permitido) {
                EXPECT_TRUE(feito) << s->lastErrorText().toStdString();
            } else {
                EXPECT_FALSE(feito);
                EXPECT_TRUE(s->lastErrorText().startsWith(QStringLiteral("409")))
                    << s->lastErrorText().toStdString();
                EXPECT_EQ(retrato(), antes);
            }
        }
    }

    // A field that an earlier insert of the batch fills in is no way around the rules.
    const QByteArray antes = retrato();
    orm::Batch truque;
    TSQLClientes cliente;
    cliente.Nome = QStringLiteral("Qualquer");
    truque.add(cliente);
    TSQLUsuarios intruso;
    intruso.Login = QStringLiteral("TRUQUE");
    intruso.Senha = digest("truque");
    intruso.IDGrupo = int(grupo);
    truque.add(intruso);
    truque.setIdOf(QStringLiteral("Administrador"), 0);
    EXPECT_FALSE(s->sendBatch(truque, nullptr));
    EXPECT_EQ(retrato(), antes);
    // Nor a method service that writes a user: pausing one needs the flow screen's right, which he
    // lacks.
    EXPECT_FALSE(s->callMethod(QStringLiteral("PausaUsuario"), Json({{"ID", idAdmin}, {"EmPausa", true}})));

    // What he did holds: the new user and the agent log on with the passwords he gave them; the
    // administrator is still an administrator with his own password; the mailbox he altered keeps its
    // passwords.
    EXPECT_TRUE(Sessao(QStringLiteral("NOVO0"), QStringLiteral("novo-1"))->connect());
    EXPECT_TRUE(Sessao(QStringLiteral("NOVO1"), QStringLiteral("novo-1"))->connect());
    EXPECT_TRUE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-2"))->connect());
    EXPECT_TRUE(Sessao(QStringLiteral("ADMIN"), kSenhaAdmin)->connect());
    TSQLUsuarios adm;
    ASSERT_TRUE(servico->retrieve(adm, idAdmin));
    EXPECT_TRUE(adm.Administrador);
    EXPECT_EQ(adm.Nome, QStringLiteral("Administrador"));
    TSQLCaixas vendas;
    ASSERT_TRUE(servico->retrieve(vendas, caixaVendas));
    EXPECT_EQ(vendas.POP3_Host, QStringLiteral("pop.novo"));
    EXPECT_EQ(vendas.POP3_Senha, QStringLiteral("pop-secreta"));
    EXPECT_EQ(vendas.SMTP_Senha, QStringLiteral("smtp-secreta"));
    EXPECT_FALSE(Existe(TSQLUsuarios::Def(), legado));
    EXPECT_FALSE(Existe(TSQLUsuarios::Def(), auditor));
}

// The mailbox register reads lists: a list shows that a mailbox password is set (the mark), never
// which, to every user's session; a WHERE on the password finds nothing.
TEST_F(ContasDeUsuarios, AMailboxListShowsThatAPasswordIsSetNeverWhich) {
    for (auto* sessao : {Agente().release(), Admin().release()}) {
        std::unique_ptr<rest::Client> c(sessao);
        for (const QStringList& campos :
             {QStringList{}, QStringList{QStringLiteral("Nome"), QStringLiteral("SMTP_Senha"),
                                         QStringLiteral("POP3_Senha")}}) {
            const auto t = c->select(TSQLCaixas::Def(), campos, QStringLiteral("ID>0 order by ID"), {});
            ASSERT_TRUE(t) << c->lastErrorText().toStdString();
            ASSERT_EQ(t->rowCount(), 2);
            const int pop = t->columnIndex(QStringLiteral("POP3_Senha"));
            const int smtp = t->columnIndex(QStringLiteral("SMTP_Senha"));
            EXPECT_EQ(t->value(0, pop).toString(), kDefinida);
            EXPECT_EQ(t->value(0, smtp).toString(), kDefinida);
            EXPECT_TRUE(t->value(1, pop).toString().isEmpty());
            EXPECT_TRUE(t->value(1, smtp).toString().isEmpty());
        }
        const auto achadas = c->select(TSQLCaixas::Def(), {QStringLiteral("POP3_Senha")},
                                       QStringLiteral("POP3_Senha=?"), {QStringLiteral("pop-secreta")});
        ASSERT_TRUE(achadas);
        EXPECT_EQ(achadas->rowCount(), 0);
    }
    // A row read from the list and saved back (a batch of the register) keeps the passwords.
    auto adm = Admin();
    auto t = adm->select(TSQLCaixas::Def(), {}, QStringLiteral("ID=?"), {caixaVendas});
    ASSERT_TRUE(t && t->rowCount() == 1);
    TSQLCaixas cx;
    cx.setFillTable(std::move(t));
    ASSERT_TRUE(cx.fillOne());
    ASSERT_EQ(cx.ID, caixaVendas);
    EXPECT_EQ(cx.POP3_Senha, kDefinida);
    cx.Nome = QStringLiteral("Vendas 2");
    orm::Batch lote;
    lote.update(cx);
    ASSERT_TRUE(adm->sendBatch(lote, nullptr)) << adm->lastErrorText().toStdString();
    ASSERT_TRUE(adm->update(cx)) << adm->lastErrorText().toStdString();
    TSQLCaixas guardada;
    ASSERT_TRUE(servico->retrieve(guardada, caixaVendas));
    EXPECT_EQ(guardada.Nome, QStringLiteral("Vendas 2"));
    EXPECT_EQ(guardada.POP3_Senha, QStringLiteral("pop-secreta"));
    EXPECT_EQ(guardada.SMTP_Senha, QStringLiteral("smtp-secreta"));
}

TEST_F(ContasDeUsuarios, ADeactivatedUserOrAChangedPasswordEndsHisSessionsAtOnce) {
    auto a = Agente();
    auto adm = Admin();
    TSQLClientes c;
    ASSERT_TRUE(a->retrieve(c, clienteAna));
    TSQLUsuarios u;
    ASSERT_TRUE(adm->retrieve(u, agente));
    u.Inativo = true;
    ASSERT_TRUE(adm->update(u));
    EXPECT_FALSE(a->retrieve(c, clienteAna));
    EXPECT_FALSE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"))->connect());

    u.Inativo = false;
    ASSERT_TRUE(adm->update(u));
    auto b = Agente();
    ASSERT_TRUE(b->retrieve(c, clienteAna));
    u.Senha = GeraHashSenha(QStringLiteral("agente-2"));
    ASSERT_TRUE(adm->update(u));
    EXPECT_FALSE(b->retrieve(c, clienteAna));
    EXPECT_FALSE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-1"))->connect());
    EXPECT_TRUE(Sessao(QStringLiteral("AGENTE"), QStringLiteral("agente-2"))->connect());
}

TEST_F(ContasDeUsuarios, ANewCaseNeedsItsCustomerAndTakesTheItemsCustomerFromTheCase) {
    auto a = Agente();
    TSQLTickets t;
    t.ID_Cliente = 999999;
    TSQLTicketsItem i;
    TSQLTicketsHistorico h;
    EXPECT_FALSE(a->callMethod(QStringLiteral("GravaNovoCaso"),
                               Json({{"Ticket", Objeto(t)}, {"Item", Objeto(i)}, {"Historico", Objeto(h)}})));
    // Another case's item is no parent of an item of this case.
    i.TicketItem_Pai = int(itemBruno);
    EXPECT_FALSE(
        a->callMethod(QStringLiteral("GravaNovoCaso"),
                      Json({{"IDTicket", ticketAna}, {"Item", Objeto(i)}, {"Historico", Objeto(h)}})));
    // Another customer's item grafted onto the case becomes the case's customer's.
    i.TicketItem_Pai = 0;
    i.ID_Cliente = int(clienteBruno);
    h.ID_Usuario = int(idAdmin);
    const auto r =
        a->callMethod(QStringLiteral("GravaNovoCaso"),
                      Json({{"IDTicket", ticketAna}, {"Item", Objeto(i)}, {"Historico", Objeto(h)}}));
    ASSERT_TRUE(r) << a->lastErrorText().toStdString();
    TSQLTicketsItem gravado;
    ASSERT_TRUE(servico->retrieve(gravado, QJsonDocument::fromJson(*r).object().value("IDItem").toInteger()));
    EXPECT_EQ(gravado.ID_Cliente, int(clienteAna));
    const auto hist = servico->select(TSQLTicketsHistorico::Def(), {QStringLiteral("ID_Usuario")},
                                      QStringLiteral("ID_TicketItem=?"), {gravado.ID});
    ASSERT_TRUE(hist);
    ASSERT_EQ(hist->rowCount(), 1);
    EXPECT_EQ(hist->value(0, hist->columnIndex(QStringLiteral("ID_Usuario"))).toLongLong(), agente);
}

// The registers' rows follow the group's rights on their screen (insert, alter, delete), by the
// record routes and in a batch alike; a customer is deleted only with the customers screen's delete
// right, and a task only by the user who recorded it.
TEST_F(ContasDeUsuarios, TheRegistersRowsFollowTheGroupsRightsByEveryRoute) {
    // One row of each register, made by the server's own programs.
    TSQLAssinaturas assinatura;
    assinatura.Descricao = QStringLiteral("Assinatura");
    TSQLRespostasProntas resposta;
    resposta.Descricao = QStringLiteral("Resposta");
    TSQLCategorias categoria;
    categoria.Descricao = QStringLiteral("Categoria");
    TSQLTarefas tarefaDoAdmin, tarefaDoAgente;
    tarefaDoAdmin.Descricao = QStringLiteral("Do admin");
    tarefaDoAdmin.IDUsuario = int(idAdmin);
    tarefaDoAgente.Descricao = QStringLiteral("Do agente");
    tarefaDoAgente.IDUsuario = int(agente);
    for (orm::Record* r : std::initializer_list<orm::Record*>{&assinatura, &resposta, &categoria,
                                                              &tarefaDoAdmin, &tarefaDoAgente})
        ASSERT_GT(servico->add(*r, true, false), 0);

    struct Tela {
        orm::Record* linha;
        int id;
    };
    const QList<Tela> telas{{&assinatura, 4}, {&resposta, 11}, {&categoria, 13}};
    auto a = Agente();
    // Without rights: no insert, alter or delete, by a record route or a batch.
    for (const Tela& t : telas) {
        SCOPED_TRACE(t.linha->tableDef().tableName.toStdString());
        std::unique_ptr<orm::Record> nova(t.linha->tableDef().create());
        EXPECT_LE(a->add(*nova, true, false), 0);
        EXPECT_FALSE(a->update(*t.linha));
        EXPECT_FALSE(a->remove(t.linha->tableDef(), t.linha->ID));
        orm::Batch lote;
        lote.remove(t.linha->tableDef(), t.linha->ID);
        EXPECT_FALSE(a->sendBatch(lote, nullptr));
        EXPECT_TRUE(Existe(t.linha->tableDef(), t.linha->ID));
    }
    EXPECT_FALSE(a->remove(TSQLClientes::Def(), clienteBruno));
    orm::Batch lote;
    TSQLClientes cliente;
    ASSERT_TRUE(a->retrieve(cliente, clienteAna));
    lote.update(cliente); // the other screens alter customers: that still goes
    lote.remove(TSQLClientes::Def(), clienteBruno);
    EXPECT_FALSE(a->sendBatch(lote, nullptr));
    EXPECT_TRUE(Existe(TSQLClientes::Def(), clienteBruno));
    EXPECT_TRUE(a->update(cliente)) << a->lastErrorText().toStdString();
    // A task: only the user who recorded it deletes it.
    EXPECT_FALSE(a->remove(TSQLTarefas::Def(), tarefaDoAdmin.ID));
    EXPECT_TRUE(Existe(TSQLTarefas::Def(), tarefaDoAdmin.ID));
    EXPECT_TRUE(a->remove(TSQLTarefas::Def(), tarefaDoAgente.ID)) << a->lastErrorText().toStdString();

    // With the rights, the same agent does it all.
    TSQLGruposAcesso g;
    ASSERT_TRUE(servico->retrieve(g, grupo));
    g.AcessaTelas = QStringLiteral("<4@1111><7@1001><11@1111><13@1111>");
    ASSERT_TRUE(servico->update(g));
    for (const Tela& t : telas) {
        SCOPED_TRACE(t.linha->tableDef().tableName.toStdString());
        std::unique_ptr<orm::Record> nova(t.linha->tableDef().create());
        EXPECT_GT(a->add(*nova, true, false), 0) << a->lastErrorText().toStdString();
        EXPECT_TRUE(a->update(*t.linha)) << a->lastErrorText().toStdString();
        orm::Batch apaga;
        apaga.remove(t.linha->tableDef(), t.linha->ID);
        EXPECT_TRUE(a->sendBatch(apaga, nullptr)) << a->lastErrorText().toStdString();
        EXPECT_FALSE(Existe(t.linha->tableDef(), t.linha->ID));
    }
    EXPECT_TRUE(a->remove(TSQLClientes::Def(), clienteBruno)) << a->lastErrorText().toStdString();
    // An administrator holds every right.
    EXPECT_TRUE(Admin()->remove(TSQLClientes::Def(), clienteAna));
}

// Received mail is stored by the mailbox monitor, which logs on with the service account: an
// agent's or an administrator's session may not make an item look as if it had arrived.
TEST_F(ContasDeUsuarios, OnlyTheServiceAccountStoresReceivedMail) {
    TSQLTicketsItem item;
    item.Assunto = QStringLiteral("Chegou");
    item.Criado_Por = tioExterno;
    item.SetPath_Ano(QStringLiteral("2026"));
    item.SetPath_Mes(QStringLiteral("Maio"));
    const QJsonObject corpo{{"IDCaixa", caixaVendas},
                            {"Mensagens", QJsonArray{QJsonObject{{"Remetente", "novo@fora.com"},
                                                                 {"NomeRemetente", "Novo"},
                                                                 {"Assunto", "Chegou"},
                                                                 {"Etiqueta", ""},
                                                                 {"Data", 46000.5},
                                                                 {"Item", Objeto(item)}}}}};
    const auto itens = [this] { return servico->count(TSQLTicketsItem::Def(), QString(), {}).value_or(-1); };
    const qint64 antes = itens();
    const auto agente = Agente();
    const auto admin = Admin();
    for (rest::Client* sessao : {agente.get(), admin.get()}) {
        EXPECT_FALSE(sessao->callMethod(QStringLiteral("GravaEmailsRecebidos"), Json(corpo)));
        EXPECT_TRUE(sessao->lastErrorText().startsWith(QStringLiteral("409")))
            << sessao->lastErrorText().toStdString();
    }
    EXPECT_EQ(itens(), antes);

    const auto resposta = servico->callMethod(QStringLiteral("GravaEmailsRecebidos"), Json(corpo));
    ASSERT_TRUE(resposta) << servico->lastErrorText().toStdString();
    const QJsonObject gravada = QJsonDocument::fromJson(*resposta)
                                    .object()
                                    .value(QStringLiteral("Mensagens"))
                                    .toArray()
                                    .at(0)
                                    .toObject();
    const qint64 idItem =
        gravada.value(QStringLiteral("Item")).toObject().value(QStringLiteral("ID")).toInteger();
    ASSERT_TRUE(servico->retrieve(item, idItem));
    EXPECT_EQ(item.ID_Caixa, caixaVendas);
    EXPECT_EQ(item.Localizacao, tilEntrada);
    TSQLTickets ticket;
    ASSERT_TRUE(servico->retrieve(ticket, item.ID_Ticket));
    EXPECT_EQ(ticket.Protocolo, item.Protocolo());
    EXPECT_EQ(ticket.Assunto, QStringLiteral("Chegou"));
    EXPECT_EQ(
        servico
            ->count(TSQLClientesEmails::Def(), QStringLiteral("Email=?"), {QStringLiteral("novo@fora.com")})
            .value_or(-1),
        1);
    EXPECT_EQ(
        servico->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID_TicketItem=?"), {idItem}).value_or(-1),
        1);
}

// An old client logs on with the service account from an agent's machine: there it may only check
// the version and fetch the client update (so it is told to update and can); everything else is
// refused with a clear text, and the session stays (403 would read as a lost session). The machine's
// own non-loopback address stands for another machine once the setting names only loopback.
TEST_F(ContasDeUsuarios, FromAnotherMachineTheServiceAccountOnlyChecksTheVersionAndFetchesTheUpdate) {
    const QString fora = EnderecoNaoLocal();
    if (fora.isEmpty())
        GTEST_SKIP() << "this machine has no address but loopback";
    s->mata();
    const quint16 portaRelatorios = PortaLivre();
    s->gravaIniPadrao(QStringLiteral("SenhaAdminInicial=Senha Inicial ç\nEnderecosContaServico=127.0.0.1\n"
                                     "PortaRelatorios=%1\n")
                          .arg(portaRelatorios));
    GravaArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe"), "o cliente novo");
    GravaArquivo(s->pastaPrograma + QStringLiteral("/VDesk_Cliente.exe.sig"), "a assinatura");
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();

    auto remoto = std::make_unique<rest::Client>(*s->modelo, fora, s->porta);
    remoto->setCredentials(QStringLiteral("Admin"), kSenhaServicoTeste);
    ASSERT_TRUE(remoto->connect()) << remoto->lastErrorText().toStdString();
    const auto recusado = [&](const char* o_que) {
        EXPECT_TRUE(remoto->lastErrorText().startsWith(QStringLiteral("409 Fora da máquina do servidor")))
            << o_que << ": " << remoto->lastErrorText().toStdString();
    };

    // The old client's contract differs: it asks the agent to update, and the update comes down.
    EXPECT_FALSE(
        remoto->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2016.03.29.11.15.06.833")));
    EXPECT_TRUE(remoto->lastErrorText().contains(QStringLiteral("2026.12.18.07.00.00.000")))
        << remoto->lastErrorText().toStdString();
    EXPECT_TRUE(remoto->callInterface(QStringLiteral("IVersao"), QStringLiteral("PegaVersao"), "[]"));
    for (const auto& [nome, conteudo] : {std::pair{"VDesk_Cliente.exe", QByteArray("o cliente novo")},
                                         std::pair{"VDesk_Cliente.exe.sig", QByteArray("a assinatura")}}) {
        const auto corpo =
            remoto->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                               QByteArray("NomeArquivo=") + nome + "&Comprime=False&Binario=True");
        ASSERT_TRUE(corpo) << nome << ": " << remoto->lastErrorText().toStdString();
        EXPECT_EQ(QByteArray::fromBase64(*corpo), conteudo) << nome;
    }

    // Nothing else: a record read, a list, a query, a write, a batch, a method service.
    TSQLUsuarios u;
    EXPECT_FALSE(remoto->retrieve(u, idAdmin));
    recusado("retrieve");
    EXPECT_FALSE(remoto->select(TSQLUsuarios::Def(), {QStringLiteral("ID")}, QStringLiteral("ID>0"), {}));
    recusado("select");
    EXPECT_FALSE(remoto->readOnlyQuery(QStringLiteral("select Login from Usuarios"), {}));
    recusado("query");
    TSQLListaNegra n;
    n.Email = QStringLiteral("remoto@fora.com");
    EXPECT_LE(remoto->add(n, true, false), 0);
    recusado("add");
    EXPECT_FALSE(remoto->callMethod(QStringLiteral("PausaUsuario"),
                                    Json({{"IDUsuario", idAdmin}, {"ID", auditor}, {"EmPausa", true}})));
    recusado("PausaUsuario");
    // The report service is not part of the update: refused there too.
    ASSERT_TRUE(s->esperaPorta(portaRelatorios));
    rest::Client relatorios(*s->modelo, fora, portaRelatorios);
    relatorios.setCredentials(QStringLiteral("Admin"), kSenhaServicoTeste);
    ASSERT_TRUE(relatorios.connect()) << relatorios.lastErrorText().toStdString();
    EXPECT_FALSE(relatorios.callMethod(QStringLiteral("Diretorio"), "{}"));
    EXPECT_TRUE(relatorios.lastErrorText().startsWith(QStringLiteral("409 Fora da máquina do servidor")))
        << relatorios.lastErrorText().toStdString();
    // The session is still there: the version check goes on working.
    EXPECT_TRUE(remoto->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2026.12.18.07.00.00.000")));

    // On the server's machine the service account keeps its full power.
    auto local = s->cliente();
    ASSERT_TRUE(local->connect());
    ASSERT_TRUE(local->retrieve(u, auditor));
    EXPECT_FALSE(u.EmPausa);
    const auto naLista = local->count(TSQLListaNegra::Def(), QStringLiteral("Email=?"), {n.Email});
    ASSERT_TRUE(naLista);
    EXPECT_EQ(*naLista, 0);
    ASSERT_TRUE(local->callMethod(QStringLiteral("PausaUsuario"),
                                  Json({{"IDUsuario", idAdmin}, {"ID", auditor}, {"EmPausa", true}})))
        << local->lastErrorText().toStdString();
    ASSERT_TRUE(local->retrieve(u, auditor));
    EXPECT_TRUE(u.EmPausa);
    EXPECT_GT(local->add(n, true, false), 0);

    // An agent logs on as himself from the other machine and works as before.
    auto doAgente = std::make_unique<rest::Client>(*s->modelo, fora, s->porta);
    doAgente->setCredentials(QStringLiteral("AGENTE"), QStringLiteral("agente-1"));
    ASSERT_TRUE(doAgente->connect()) << doAgente->lastErrorText().toStdString();
    EXPECT_TRUE(doAgente->retrieve(u, agente)) << doAgente->lastErrorText().toStdString();
}
