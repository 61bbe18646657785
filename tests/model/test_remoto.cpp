// The record operations of a program that reaches the server over HTTP: every operation through
// the real service, the retry rules against scripted failures, and the data-set conversions.
#include "model/dbCategorias.h"
#include "model/dbModeloRemoto.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTickets.h"

#include "common/untFuncoesGerais.h"
#include "support/banco_teste.h"
#include "support/fault_proxy.h"
#include "support/servico_teste.h"

namespace {

// The tests compare this text character for character, line break and spaces included, so the two
// literals must join into exactly what the program shows.
const QString kPergunta =
    QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo esta "
                   "online. Deseja tentar novamente?");

// Reconnects through the real client; the test may run something before a chosen attempt.
class ModuloTeste : public TModuloDadosRemoto {
public:
    using TModuloDadosRemoto::TModuloDadosRemoto;
    // Counts the attempt first, so the hook receives 1 for the first reconnection, and runs the
    // hook before the real one, so the hook can still change whether that attempt finds a server.
    bool ConectaServidor() override {
        ++conexoes;
        // Calling an empty std::function throws, and the tests that script no outage leave the
        // hook unset.
        if (antesDaConexao)
            antesDaConexao(conexoes);
        return TModuloDadosRemoto::ConectaServidor();
    }
    int conexoes = 0;
    std::function<void(int)> antesDaConexao;
};

class RemotoTest : public BancoTeste {
protected:
    // The client gets the proxy's port and the proxy gets the server's, so each request can be
    // made to fail in between while the service and database stay real. The wrappers are needed
    // because a fatal failure inside a called function only leaves that function; without them the
    // setup would go on with a null server.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        ASSERT_NO_FATAL_FAILURE(servicoteste::Inicia(servidor, *db));
        proxy = std::make_unique<FaultProxy>(servidor->port());
        cliente = servicoteste::NovoCliente(*modelo, proxy->port());
        cliente->setTimeouts(1000, 3000);
        ASSERT_TRUE(cliente->connect());
        dm = std::make_unique<ModuloTeste>(*cliente);
        DefineModuloDados(dm.get());
    }
    // The registered module is a raw pointer to an object this fixture owns, so it is withdrawn
    // before anything is torn down. The members go later, in reverse order of declaration: dm
    // before the client it refers to, and the client before the proxy.
    void TearDown() override {
        DefineModuloDados(nullptr);
        BancoTeste::TearDown();
    }

    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<rest::Client> cliente;
    std::unique_ptr<ModuloTeste> dm;
};

} // namespace

// The subject holds a quote, a comment mark and a parameter mark, which must come back unchanged
// as data after travelling over HTTP and into SQL.
TEST_F(RemotoTest, EveryOperationThroughTheService) {
    TSQLTickets t;
    t.Assunto = QStringLiteral("Pedido 'urgente' -- :1");
    const qint64 id = t.Insere();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(t.Protocolo.startsWith(QStringLiteral("TMP_")));
    t.Status = tsFechado;
    EXPECT_TRUE(t.Salva());
    EXPECT_TRUE(t.Associa(QStringLiteral("Itens"), id, 3));

    auto porId = TSQLTickets::CriaEPopula(id);
    EXPECT_EQ(porId->Assunto, t.Assunto);
    EXPECT_EQ(porId->Status, tsFechado);
    EXPECT_EQ(porId->cFillPrepareWhere, QStringLiteral("id=(:%1:)").arg(id));

    // The rows are c0 with Cor 10, c1 with 9 and c2 with 8. All three pass Cor>7, the ascending
    // order puts c2 first, one row has Cor=10, and deleting c2 at the end leaves two.
    for (int i = 0; i < 3; ++i) {
        TSQLCategorias c;
        c.Descricao = QStringLiteral("c%1").arg(i);
        c.Cor = 10 - i;
        c.Insere(true, false);
    }
    auto lista = TSQLCategorias::CriaEPopula(QStringLiteral("Cor>?"), {7});
    EXPECT_EQ(lista->RecordCount(), 3);
    lista->Ordena(QStringLiteral("Cor"), true);
    ASSERT_TRUE(lista->fillOne());
    EXPECT_EQ(lista->Descricao, QStringLiteral("c2"));
    TSQLCategorias contador;
    EXPECT_EQ(contador.RecordCount(QStringLiteral("Cor=10")), 1);
    auto texto = TSQLCategorias::CriaEPopula(QStringLiteral("Descricao like 'c%' order by Cor"),
                                             QStringLiteral("Descricao"));
    EXPECT_EQ(texto->RecordCount(), 3);
    EXPECT_TRUE(lista->Apaga(lista->ID));
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 2);
    EXPECT_TRUE(ui->messages().empty());
}

TEST_F(RemotoTest, ARefusedSessionReconnectsAndRepeats) {
    TSQLCategorias c;
    c.Descricao = QStringLiteral("x");
    ASSERT_GT(c.Insere(true, false), 0);
    // Only the next request is refused, so the read succeeds only if it is sent again after the
    // refusal.
    proxy->script({FaultProxy::Act::Forbidden});
    auto l = TSQLCategorias::CriaEPopula(c.ID);
    EXPECT_EQ(l->Descricao, QStringLiteral("x"));
    // The connection logs on again by itself: the data module is not asked.
    EXPECT_EQ(dm->conexoes, 0);
    EXPECT_TRUE(ui->messages().empty());
}

TEST_F(RemotoTest, AnUnreachableServerIsAskedAboutUntilItAnswers) {
    // Down for the first attempt and the first reconnection; back for the second.
    proxy->stopListening();
    // The failed insert asks the first question, and yes leads to reconnection 1, which still
    // finds nothing. The second yes leads to reconnection 2, where the proxy listens again just
    // before the real connect. That makes two questions and one inserted row.
    dm->antesDaConexao = [this](int n) {
        if (n == 2)
            proxy->startListening();
    };
    // The answers are queued beforehand because the questions come up inside Insere, before it
    // returns to the test.
    ui->answerMessage(IDYES);
    ui->answerMessage(IDYES);
    TSQLCategorias c;
    c.Descricao = QStringLiteral("depois da queda");
    EXPECT_GT(c.Insere(true, false), 0);
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 1);
    const auto perguntas = ui->messages();
    ASSERT_EQ(perguntas.size(), 2u);
    for (const auto& m : perguntas) {
        EXPECT_EQ(m.text, kPergunta);
        EXPECT_EQ(m.caption, QStringLiteral("Erro"));
        EXPECT_EQ(m.flags, MB_YESNO | MB_ICONQUESTION);
    }
}

TEST_F(RemotoTest, NoEndsTheProgram) {
    proxy->stopListening();
    // Answering no surfaces here as an exception, so the test process survives and can check that
    // the end was requested once and without a restart.
    ui->answerMessage(IDNO);
    EXPECT_THROW(TSQLCategorias::CriaEPopula(1), ui::TerminateRequested);
    ASSERT_EQ(ui->terminations().size(), 1u);
    EXPECT_FALSE(ui->terminations()[0].restart);
}

TEST_F(RemotoTest, AnotherErrorEndsTheOperationWithoutAQuestion) {
    TSQLCategorias c;
    c.Descricao = QStringLiteral("x");
    ASSERT_GT(c.Insere(true, false), 0);
    // The same server error reaches the caller in two ways: Salva returns false, while Insere
    // throws an error whose text joins the status, the server's message and the table name.
    // Neither asks the user nor reconnects.
    proxy->script({FaultProxy::Act::Error500});
    c.Cor = 5;
    EXPECT_FALSE(c.Salva());
    EXPECT_TRUE(ui->messages().empty());
    EXPECT_EQ(dm->conexoes, 0);

    proxy->script({FaultProxy::Act::Error500});
    TSQLCategorias d;
    try {
        d.Insere(true, false);
        FAIL() << "no exception";
    } catch (const orm::Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("500 disco do servidor cheio(Categorias)"));
    }
}

TEST_F(RemotoTest, ALostAnswerToAnInsertNeverMakesASecondRow) {
    // The proxy drops the connection after the server has done the insert. The client cannot tell
    // this from a request that never arrived, so repeating it could store the row twice. Insere
    // may return or throw "no answer"; what must hold is the single row.
    proxy->script({FaultProxy::Act::CloseAfterExecute});
    TSQLCategorias c;
    c.Descricao = QStringLiteral("uma");
    try {
        c.Insere(true, false);
    } catch (const orm::Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("no answer"))) << e.text().toStdString();
    }
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 1);
    EXPECT_TRUE(ui->messages().empty());
}

TEST_F(RemotoTest, DataSetColumnsFollowTheAttributes) {
    TSQLTickets t;
    t.Assunto = QStringLiteral("a");
    t.Status = tsCancelado;
    t.Insere();
    auto tickets = TSQLTickets::CriaEPopula(QString());
    const orm::ResultTable ds = tickets->RecordToClientDataSet();
    EXPECT_EQ(ds.columnIndex(u"Itens"), -1);
    EXPECT_EQ(ds.columnIndex(u"Historico"), -1);
    ASSERT_EQ(ds.rowCount(), 1);
    EXPECT_EQ(ds.columns()[0].name, QStringLiteral("ID"));
    EXPECT_EQ(ds.value(0, ds.columnIndex(u"Status")).toString(), QStringLiteral("tsCancelado"));

    // Two fields with one data-set name: the second keeps its own name and its value.
    TSQLTicketsHistorico h;
    // CaixaNovo carries the data-set name CaixaAnterior, so the two values differ to show any
    // mix-up between the columns.
    h.CaixaAnterior = 3;
    h.CaixaNovo = 8;
    h.Tipo = thtAlterouCaixa;
    h.Insere(true, false);
    auto hs = TSQLTicketsHistorico::CriaEPopula(QString());
    orm::ResultTable hds = hs->RecordToClientDataSet();
    EXPECT_EQ(hds.value(0, hds.columnIndex(u"CaixaAnterior")).toInt(), 3);
    ASSERT_GE(hds.columnIndex(u"CaixaNovo"), 0);
    EXPECT_EQ(hds.value(0, hds.columnIndex(u"CaixaNovo")).toInt(), 8);
    // Only the data set changes here. Its row still carries the record's ID, so writing it back
    // saves the same record: 8 becomes 9 and CaixaAnterior stays 3.
    hds.setValue(0, hds.columnIndex(u"CaixaNovo"), 9);
    TSQLTicketsHistorico volta;
    ui->answerMessage(IDOK); // the class sets no enumeration from text: its Tipo column is reported
    EXPECT_EQ(volta.ClientDataSetToRecord(hds), h.ID);
    auto relido = TSQLTicketsHistorico::CriaEPopula(h.ID);
    EXPECT_EQ(relido->CaixaAnterior, 3);
    EXPECT_EQ(relido->CaixaNovo, 9);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].text,
              QStringLiteral("TSQLTicketsHistorico não implementou SalvaCampoEnumerado !!"));

    // Columns named otherwise than their field stay empty.
    TSQLRespostasProntas r;
    r.Texto = QStringLiteral("corpo");
    r.Caixas = QStringLiteral(".1.");
    r.Insere(true, false);
    auto rs = TSQLRespostasProntas::CriaEPopula(QString());
    const orm::ResultTable rds = rs->RecordToClientDataSet();
    EXPECT_EQ(rds.value(0, rds.columnIndex(u"Nome")).toString(), QString());
    EXPECT_EQ(rds.value(0, rds.columnIndex(u"Caixa")).toString(), QString());
}

TEST_F(RemotoTest, DataSetRowsInsertOrSaveByTheirId) {
    TSQLCategorias c;
    c.Descricao = QStringLiteral("existente");
    c.Insere(true, false);
    // With the last argument true the insert keeps the ID it is given, which creates row 12 beside
    // the first one.
    c.ID = 12;
    c.Insere(true, true);

    orm::ResultTable ds(
        {orm::Column{QStringLiteral("ID"), orm::FieldKind::Id, ftInteger, 0, nullptr},
         orm::Column{QStringLiteral("Descricao"), orm::FieldKind::Text, ftString, 100, nullptr},
         orm::Column{QStringLiteral("Cor"), orm::FieldKind::Integer, ftInteger, 0, nullptr}});
    // An ID of 0 marks a row without a record, so it is inserted and gets a generated ID above 12.
    auto& nova = ds.appendRow();
    nova = {0, QStringLiteral("nova"), 1};
    TSQLCategorias alvo;
    const qint64 idNova = alvo.ClientDataSetToRecord(ds);
    EXPECT_GT(idNova, 12);
    EXPECT_EQ(TSQLCategorias::CriaEPopula(idNova)->Descricao, QStringLiteral("nova"));

    // The same data-set row now names the existing ID 12, so it overwrites that record and the
    // table stays at three rows.
    ds.row(0) = {12, QStringLiteral("doze"), 2};
    TSQLCategorias alvo2;
    EXPECT_EQ(alvo2.ClientDataSetToRecord(ds), 12);
    EXPECT_EQ(TSQLCategorias::CriaEPopula(12)->Descricao, QStringLiteral("doze"));
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 3);

    // Enumerations come back from their identifiers; an unknown one is reported and skipped.
    orm::ResultTable tds({orm::Column{QStringLiteral("ID"), orm::FieldKind::Id, ftInteger, 0, nullptr},
                          orm::Column{QStringLiteral("Status"), orm::FieldKind::Enum, ftString, 50, nullptr},
                          orm::Column{QStringLiteral("Tipo"), orm::FieldKind::Enum, ftString, 50, nullptr}});
    // "ttChatX" is no identifier of the enumeration. It costs one message and its own column only:
    // the row is still inserted with Status tsFechado.
    tds.appendRow() = {0, QStringLiteral("tsFechado"), QStringLiteral("ttChatX")};
    ui->answerMessage(IDOK);
    TSQLTickets t;
    const qint64 idT = t.ClientDataSetToRecord(tds);
    ASSERT_GT(idT, 0);
    EXPECT_EQ(TSQLTickets::CriaEPopula(idT)->Status, tsFechado);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].text, QStringLiteral("TSQLTickets não implementou SalvaCampoEnumerado !!"));
}
