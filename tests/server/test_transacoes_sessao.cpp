// Who owns a transaction on a real VDesk_Servidor: the requests of one session sent at once (the
// client's jobs share a session, one connection per thread), a method service refused midway, the
// session's own transaction, and many writers at once.
#include "sessao_crua.h"

#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Wire.h"

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Many new addresses for a client and, last, an address of another client: the service inserts
// them all and then refuses with 409.
QByteArray EmailsQueRecusam(qint64 cliente, qint64 enderecoDeOutro, int novos) {
    QJsonArray linhas;
    for (int i = 0; i < novos; ++i)
        linhas.append(QJsonObject{{QStringLiteral("ID"), 0},
                                  {QStringLiteral("Email"), QStringLiteral("n%1@recusado.test").arg(i)}});
    linhas.append(QJsonObject{{QStringLiteral("ID"), enderecoDeOutro},
                              {QStringLiteral("Email"), QStringLiteral("outro@x.test")}});
    return QJsonDocument(
               QJsonObject{{QStringLiteral("IDCliente"), cliente}, {QStringLiteral("Linhas"), linhas}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TransacoesDaSessao : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        servidor = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("s"));
        servidor->gravaIniPadrao();
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
        sessao = servidor->cliente();
        sessao->setTimeouts(5000, 120000);
        ASSERT_TRUE(sessao->connect()) << sessao->lastErrorText().toStdString();
    }
    void TearDown() override { servidor.reset(); }

    qint64 NovoCliente(const QString& nome) {
        TSQLClientes c;
        c.Nome = nome;
        return sessao->add(c, true, false);
    }
    // An address of the client (through the service, as the program stores them).
    qint64 EnderecoDe(qint64 cliente) {
        const auto r = sessao->callMethod(
            QStringLiteral("GravaEmailsCliente"),
            QJsonDocument(QJsonObject{{QStringLiteral("IDCliente"), cliente},
                                      {QStringLiteral("Linhas"),
                                       QJsonArray{QJsonObject{
                                           {QStringLiteral("ID"), 0},
                                           {QStringLiteral("Email"), QStringLiteral("de-outro@x.test")}}}}})
                .toJson(QJsonDocument::Compact));
        if (!r)
            return 0;
        return QJsonDocument::fromJson(*r).object().value(QStringLiteral("IDs")).toArray().at(0).toInteger();
    }
    qint64 Conta(const orm::TableDef& tabela, const QString& where, const QVariantList& params) {
        return sessao->count(tabela, where, params).value_or(-1);
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> servidor;
    std::unique_ptr<rest::Client> sessao; // one session; each thread has its own connection
};

// The service's transaction is its request's alone: the session's other writes sent meanwhile wait
// for it like any other writer's, and stay when it is refused; a commit sent meanwhile has nothing
// of the session to commit.
TEST_F(TransacoesDaSessao,
       AServiceRefusedMidwayKeepsTheSessionsOtherWritesAndACommitMeanwhileCommitsNothing) {
    const qint64 cliente = NovoCliente(QStringLiteral("dono"));
    const qint64 outro = NovoCliente(QStringLiteral("outro"));
    ASSERT_GT(cliente, 0);
    const qint64 alheio = EnderecoDe(outro);
    ASSERT_GT(alheio, 0) << sessao->lastErrorText().toStdString();

    std::atomic<bool> servicoRespondeu{false};
    QString erroServico;
    std::thread servico([&] {
        const auto r = sessao->callMethod(QStringLiteral("GravaEmailsCliente"),
                                          EmailsQueRecusam(cliente, alheio, 20000));
        erroServico = r ? QStringLiteral("answered 2xx") : sessao->lastErrorText();
        servicoRespondeu = true;
    });
    // The session's other writes go on until the service has answered: some arrive while it works.
    std::vector<qint64> gravados;
    bool confirmou = true;
    QString erroCommit;
    while (!servicoRespondeu || gravados.empty()) {
        const qint64 id = NovoCliente(QStringLiteral("durante %1").arg(gravados.size()));
        EXPECT_GT(id, 0) << sessao->lastErrorText().toStdString();
        gravados.push_back(id);
        if (gravados.size() == 1) {
            orm::Batch lote;
            TSQLClientes a, b;
            a.Nome = QStringLiteral("lote a");
            b.Nome = QStringLiteral("lote b");
            lote.add(a);
            lote.add(b);
            std::vector<qint64> ids;
            EXPECT_TRUE(sessao->sendBatch(lote, &ids)) << sessao->lastErrorText().toStdString();
            confirmou = sessao->commit();
            erroCommit = sessao->lastErrorText();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    servico.join();

    EXPECT_TRUE(erroServico.startsWith(QStringLiteral("409"))) << erroServico.toStdString();
    EXPECT_FALSE(confirmou) << "a commit of a session without a transaction of its own";
    EXPECT_TRUE(erroCommit.startsWith(QStringLiteral("409"))) << erroCommit.toStdString();
    EXPECT_EQ(Conta(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {cliente}), 0);
    EXPECT_EQ(Conta(TSQLClientesEmailsPivot::Def(), QStringLiteral("Source=?"), {cliente}), 0);
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("Nome LIKE 'durante %'"), {}),
              qint64(gravados.size()));
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("Nome LIKE 'lote %'"), {}), 2);
}

// Inside the session's own transaction its requests take turns: a write and the commit sent while
// a service of the session works in its savepoint wait for it; the refusal undoes the service's
// writes only, and the commit keeps the rest.
TEST_F(TransacoesDaSessao, InsideTheSessionsTransactionItsRequestsTakeTurnsAndARefusalUndoesOnlyItsOwn) {
    const qint64 cliente = NovoCliente(QStringLiteral("dono"));
    const qint64 outro = NovoCliente(QStringLiteral("outro"));
    const qint64 alheio = EnderecoDe(outro);
    ASSERT_GT(alheio, 0) << sessao->lastErrorText().toStdString();

    ASSERT_TRUE(sessao->transactionBegin()) << sessao->lastErrorText().toStdString();
    const qint64 antes = NovoCliente(QStringLiteral("antes do serviço"));
    ASSERT_GT(antes, 0) << sessao->lastErrorText().toStdString();
    QString erroServico;
    std::atomic<bool> servicoRespondeu{false};
    std::thread servico([&] {
        const auto r = sessao->callMethod(QStringLiteral("GravaEmailsCliente"),
                                          EmailsQueRecusam(cliente, alheio, 20000));
        erroServico = r ? QStringLiteral("answered 2xx") : sessao->lastErrorText();
        servicoRespondeu = true;
    });
    // Writes of the session until the service has answered: some arrive while it works.
    qint64 durante = 0;
    while (!servicoRespondeu || durante == 0) {
        const qint64 id = NovoCliente(QStringLiteral("durante o serviço"));
        EXPECT_GT(id, 0) << sessao->lastErrorText().toStdString();
        ++durante;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    servico.join();
    EXPECT_TRUE(erroServico.startsWith(QStringLiteral("409"))) << erroServico.toStdString();
    ASSERT_TRUE(sessao->commit()) << sessao->lastErrorText().toStdString();

    EXPECT_EQ(Conta(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {cliente}), 0);
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("ID=?"), {antes}), 1);
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("Nome='durante o serviço'"), {}), durante);
}

// The writer waits its turn: many writers at once, of every kind (records, batches, services with
// a transaction of their own), all succeed.
TEST_F(TransacoesDaSessao, ManyWritersAtOnceAllSucceed) {
    constexpr int kEscritores = 256;
    TSQLUsuarios u;
    u.Login = QStringLiteral("pausador");
    u.Nome = QStringLiteral("Pausador");
    u.Administrador = true;
    const qint64 usuario = sessao->add(u, true, false);
    ASSERT_GT(usuario, 0) << sessao->lastErrorText().toStdString();
    const qint64 cliente = NovoCliente(QStringLiteral("dos endereços"));
    ASSERT_GT(cliente, 0);

    // Several sessions, several connections each, from several loopback addresses (the service
    // bounds the connections of one address).
    std::vector<std::unique_ptr<RawSession>> sessoes;
    for (int i = 0; i < 8; ++i) {
        sessoes.push_back(std::make_unique<RawSession>(servidor->porta));
        ASSERT_TRUE(sessoes.back()->logOn(QStringLiteral("Admin"), kSenhaServicoTeste));
    }
    const char* origens[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<Raw>> conexoes;
    std::vector<QByteArray> pedidos;
    for (int i = 0; i < kEscritores; ++i) {
        conexoes.push_back(std::make_unique<Raw>(servidor->porta, origens[i % 4]));
        ASSERT_TRUE(conexoes.back()->ok());
        RawSession& s = *sessoes[i % sessoes.size()];
        switch (i % 4) {
        case 0:
            pedidos.push_back(s.signedRequest("POST", QStringLiteral("/root/") + Tabela(),
                                              ClienteJson(QStringLiteral("registro %1").arg(i))));
            break;
        case 1: {
            orm::Batch lote;
            TSQLClientes a, b;
            a.Nome = QStringLiteral("lote %1 a").arg(i);
            b.Nome = QStringLiteral("lote %1 b").arg(i);
            lote.add(a);
            lote.add(b);
            pedidos.push_back(
                s.signedRequest("POST", QStringLiteral("/root/Batch"), rest::batchToJson(lote)));
            break;
        }
        case 2:
            pedidos.push_back(s.signedRequest(
                "POST", QStringLiteral("/root/GravaEmailsCliente"),
                QJsonDocument(QJsonObject{{QStringLiteral("IDCliente"), cliente},
                                          {QStringLiteral("Linhas"),
                                           QJsonArray{QJsonObject{{QStringLiteral("ID"), 0},
                                                                  {QStringLiteral("Email"),
                                                                   QStringLiteral("e%1@x.test").arg(i)}}}}})
                    .toJson(QJsonDocument::Compact)));
            break;
        default:
            pedidos.push_back(
                s.signedRequest("POST", QStringLiteral("/root/PausaUsuario"),
                                QJsonDocument(QJsonObject{{QStringLiteral("ID"), usuario},
                                                          {QStringLiteral("IDUsuario"), usuario},
                                                          {QStringLiteral("EmPausa"), i % 8 == 3}})
                                    .toJson(QJsonDocument::Compact)));
        }
    }
    for (int i = 0; i < kEscritores; ++i)
        ASSERT_TRUE(conexoes[i]->send(pedidos[i]));
    int falhas = 0;
    for (int i = 0; i < kEscritores; ++i) {
        QByteArray corpo;
        const int status = conexoes[i]->answer(&corpo, 120000);
        if (status < 200 || status > 299) {
            ++falhas;
            ADD_FAILURE() << "writer " << i << ": " << status << " " << corpo.constData();
        }
    }
    EXPECT_EQ(falhas, 0);
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("Nome LIKE 'registro %'"), {}), kEscritores / 4);
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("Nome LIKE 'lote %'"), {}), kEscritores / 2);
    EXPECT_EQ(Conta(TSQLClientesEmails::Def(), QStringLiteral("ID_Cliente=?"), {cliente}), kEscritores / 4);
}

// A service refused inside the session's transaction undoes, with its writes, the work it left for
// after the commit: the folders of the items it had deleted stay when the session commits.
TEST_F(TransacoesDaSessao, ARefusedServiceInsideTheSessionsTransactionDeletesNoFolderAtItsCommit) {
    // The database refuses one black-list address: ApagaSPAMs fails after deleting its items.
    sessao.reset();
    servidor->mata();
    {
        auto banco = servidor->abreBanco();
        ASSERT_TRUE(banco->execute(QStringLiteral("CREATE TRIGGER recusa_endereco BEFORE INSERT ON %1 "
                                                  "WHEN NEW.Email='recusado@x.test' "
                                                  "BEGIN SELECT RAISE(ABORT,'endereço recusado'); END")
                                       .arg(TSQLListaNegra::Def().tableName)))
            << banco->lastErrorText().toStdString();
    }
    ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
    sessao = servidor->cliente();
    sessao->setTimeouts(5000, 60000);
    ASSERT_TRUE(sessao->connect()) << sessao->lastErrorText().toStdString();

    TSQLUsuarios u;
    u.Login = QStringLiteral("supervisor");
    u.Nome = QStringLiteral("Supervisor");
    u.Administrador = true;
    const qint64 usuario = sessao->add(u, true, false);
    ASSERT_GT(usuario, 0) << sessao->lastErrorText().toStdString();
    auto spam = [&](const QString& protocolo) {
        TSQLTicketsItem i;
        i.Definicao = tidSPAM;
        i.Localizacao = tilSPAM;
        i.SetProtocolo(protocolo);
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("12"));
        return sessao->add(i, true, false);
    };
    const qint64 fica = spam(QStringLiteral("{FICA-1}"));
    const qint64 sai = spam(QStringLiteral("{SAI-1}"));
    ASSERT_GT(fica, 0) << sessao->lastErrorText().toStdString();
    ASSERT_GT(sai, 0) << sessao->lastErrorText().toStdString();
    auto apaga = [&](qint64 item, const char* endereco) {
        return sessao->callMethod(
            QStringLiteral("ApagaSPAMs"),
            QJsonDocument(QJsonObject{{QStringLiteral("IDUsuario"), usuario},
                                      {QStringLiteral("Itens"),
                                       QJsonArray{QJsonObject{
                                           {QStringLiteral("ID"), item},
                                           {QStringLiteral("Endereco"), QString::fromLatin1(endereco)}}}}})
                .toJson(QJsonDocument::Compact));
    };

    ASSERT_TRUE(sessao->transactionBegin()) << sessao->lastErrorText().toStdString();
    EXPECT_FALSE(apaga(fica, "recusado@x.test"));
    const auto aceito = apaga(sai, "aceito@x.test");
    ASSERT_TRUE(aceito) << sessao->lastErrorText().toStdString();
    ASSERT_TRUE(sessao->commit()) << sessao->lastErrorText().toStdString();

    // The folder work is done at the commit, before it answers: one folder, the accepted item's.
    const QString log =
        QString::fromUtf8(LeArquivo(servidor->pastaDados + QStringLiteral("/Logs/PastasApagadas.txt")));
    EXPECT_EQ(log.count(QStringLiteral("Apagou pasta: ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("SAI-1"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("FICA-1"))) << log.toStdString();
    EXPECT_EQ(Conta(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {fica}), 1);
    EXPECT_EQ(Conta(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {sai}), 0);
}
