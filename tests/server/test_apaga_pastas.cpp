// The deletion queue of item folders: in-process over a temporary database, and through the
// REST service of a real VDesk_Servidor.
#include "common/untFuncoesGerais.h"
#include "model/dbApagaEmailsHost.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "model/model_fixture.h"
#include "server/servidor_teste.h"
#include "server/untApagaPastas.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Tests that deleting an item row leads to its folder leaving the disk and, for mailboxes that
// keep copies on the mail server, to a stored request to delete the message there. The fixture
// feeds database changes to a TApagaPastas queue through the change hook; the queue then works
// from timers, so tests wait with the event loop running instead of checking at once. The last
// test repeats the path through a running server process, where the mailbox must be stored before
// the start. Helpers create mailboxes and items with real files and count the requests.
QString LogPastasApagadas(const QString& pastaDados) {
    return QString::fromUtf8(LeArquivo(pastaDados + QStringLiteral("/Logs/PastasApagadas.txt")));
}

class ApagaPastasTeste : public ModeloTest {
protected:
    // The order matters: both mailboxes are stored before the queue builds its list of those that
    // keep copies, and the hook goes in last because its lambda dereferences fila.
    void SetUp() override {
        ModeloTest::SetUp();
        raiz = tmp.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(raiz);
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
        caixaCopia = CriaCaixa(true);
        caixaSemCopia = CriaCaixa(false);
        fila = std::make_unique<TApagaPastas>(*db);
        fila->VerificaCaixasQueDeixamEmailNoServidor();
        fila->Inicia();
        db->setChangeHook(
            [this](orm::Change a, const orm::TableDef& t, qint64 id) { fila->UpdateDados(a, t, id); });
    }
    // Undoes SetUp backwards. The hook must go before fila is reset, or a later change would call
    // through a null pointer, and the path provider captures this, so it must not outlive the
    // fixture.
    void TearDown() override {
        db->setChangeHook({});
        fila.reset();
        DefineProvedorLocalizacaoArquivos({});
        ModeloTest::TearDown();
    }

    qint64 CriaCaixa(bool copia) {
        TSQLCaixas caixa;
        caixa.Nome = QStringLiteral("caixa");
        caixa.POP3_DeixaCopiaEmailServidor = copia;
        return caixa.Insere(true, false);
    }

    // An item with its folder and a file in it; the folder in *pasta.
    qint64 CriaItem(qint64 idCaixa, const QString& uidl, QString* pasta, bool comLugar = true) {
        // With comLugar false the protocol, year and month stay unset, and MontaDestino then
        // yields the errors folder, which PastaDeErrosERaizNuncaSaem relies on. The returned path
        // ends with a separator, since file names are appended to it directly.
        TSQLTicketsItem item;
        item.ID_Caixa = static_cast<int>(idCaixa);
        item.UIDL = uidl;
        if (comLugar) {
            item.SetProtocolo(QStringLiteral("{1A.0001}"));
            item.SetPath_Ano(QStringLiteral("2026"));
            item.SetPath_Mes(QStringLiteral("Março"));
        }
        item.ID = item.Insere(true, false);
        *pasta = MontaDestino(item);
        GravaArquivo(*pasta + QStringLiteral("email.txt"), "corpo");
        return item.ID;
    }

    int PedidosApaga(const QString& uidl) {
        auto pedidos = TSQLApagaEmailsHost::CriaEPopula(QStringLiteral("UIDL=?"), {uidl});
        int n = 0;
        while (pedidos->fillOne())
            ++n;
        return n;
    }

    QString raiz;
    qint64 caixaCopia = 0;
    qint64 caixaSemCopia = 0;
    std::unique_ptr<TApagaPastas> fila;
};

TEST_F(ApagaPastasTeste, ListaDasCaixasQueDeixamCopia) {
    // The list wraps the ID in dots, so ID 1 gives ".1." and a search for it cannot match inside
    // 11. The mailbox without copies must not appear.
    EXPECT_EQ(fila->CaixasQueDeixamEmailNoServidor, QStringLiteral(".%1.").arg(caixaCopia));
}

TEST_F(ApagaPastasTeste, ItemApagadoPerdeAPastaEPedeApagarNoHostQuandoACaixaDeixaCopia) {
    struct Caso {
        qint64 caixa;
        const char* uidl;
        int pedidos;
    };
    // Both kinds of mailbox lose the folder; the difference is the request count, 1 when copies
    // are kept and 0 when not.
    for (const Caso& c : {Caso{caixaCopia, "UIDL-COPIA", 1}, Caso{caixaSemCopia, "UIDL-SEM", 0}}) {
        SCOPED_TRACE(c.uidl);
        QString pasta;
        const qint64 id = CriaItem(c.caixa, QString::fromUtf8(c.uidl), &pasta);
        ASSERT_TRUE(QFile::exists(pasta + QStringLiteral("email.txt")));
        // Taken while the folder still exists, because canonicalFilePath returns an empty string
        // for a missing path and the log check below would then match any deleted folder.
        const QString canonica = QFileInfo(pasta).canonicalFilePath();
        TSQLTicketsItem item;
        ASSERT_TRUE(item.Apaga(id));
        // qWaitFor keeps processing events, which lets the queue's timer fire in this same thread;
        // a plain sleep would block it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(pasta); }, 10000));
        EXPECT_EQ(PedidosApaga(QString::fromUtf8(c.uidl)), c.pedidos);
        EXPECT_TRUE(LogPastasApagadas(PathAppData()).contains(QStringLiteral("Apagou pasta: ") + canonica));
        EXPECT_TRUE(QFileInfo::exists(raiz)) << "the store root stays";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return fila->tmrApagaItens->isActive(); }, 10000));
}

TEST_F(ApagaPastasTeste, NadaNaFilaSemExclusaoConfirmada) {
    QString pasta;
    const qint64 id = CriaItem(caixaCopia, QStringLiteral("UIDL-ROLLBACK"), &pasta);
    {
        // The delete runs inside the transaction and is then undone, so neither a folder nor a
        // request may remain queued from it.
        orm::Database::Transaction t(*db);
        TSQLTicketsItem item;
        ASSERT_TRUE(item.Apaga(id));
        t.rollback();
    }
    // Updates and inserts queue nothing either.
    auto item = TSQLTicketsItem::CriaEPopula(id);
    // Finding the row again proves that the rollback really restored it before the update is
    // tried.
    ASSERT_EQ(item->ID, id);
    item->Assunto = QStringLiteral("mudou");
    ASSERT_TRUE(item->Salva());
    EXPECT_EQ(fila->PastasNaFila(), 0);
    EXPECT_EQ(PedidosApaga(QStringLiteral("UIDL-ROLLBACK")), 0);
    QTest::qWait(300); // several timer ticks: nothing to remove
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("email.txt")));
}

TEST_F(ApagaPastasTeste, PastaDeErrosERaizNuncaSaem) {
    QString pasta;
    // The false argument leaves the item without a place, so its file goes to the errors folder,
    // which other items may share.
    const qint64 id = CriaItem(caixaSemCopia, QStringLiteral("UIDL-ERRO"), &pasta, false);
    ASSERT_TRUE(EhPastaDeErros(pasta)) << pasta.toStdString();
    TSQLTicketsItem item;
    ASSERT_TRUE(item.Apaga(id));
    EXPECT_EQ(fila->PastasNaFila(), 0);
    // Calling the removal directly bypasses the queue's own filter, so this checks that the
    // function itself refuses both folders by throwing.
    EXPECT_THROW(TApagaPastas::ApagaPastaNoHD(pasta), std::runtime_error);
    EXPECT_THROW(TApagaPastas::ApagaPastaNoHD(raiz), std::runtime_error);
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("email.txt")));
    EXPECT_TRUE(QFileInfo::exists(raiz));
}

// Through the REST service of the program itself.
TEST(ApagaPastasServidor, ExclusaoPeloServicoApagaAPastaERegistraOPedido) {
    // Declared before the server so that it is destroyed after it: the process is killed first and
    // its folders are removed afterwards.
    QTemporaryDir raiz;
    ServidorTeste servidor(raiz.path(), QStringLiteral("srv"));
    servidor.gravaIniPadrao();
    {
        // The mailbox exists before the start: the list of mailboxes that keep copies is built then.
        orm::Database::Options o;
        o.exclusiveLocking = false;
        orm::Database db(servidor.arquivoBanco(), *servidor.modelo, o);
        db.open();
        db.createMissingTables();
        TSQLCaixas caixa;
        caixa.Nome = QStringLiteral("copia");
        caixa.POP3_DeixaCopiaEmailServidor = true;
        // The ID must be 1 because the item below names its mailbox by that number. The block then
        // closes this connection before the server opens the file.
        ASSERT_EQ(db.add(caixa, true, false), 1);
    }
    ASSERT_TRUE(servidor.inicia()) << servidor.log().toStdString();
    auto cliente = servidor.cliente();
    ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();

    TSQLTicketsItem item;
    item.ID_Caixa = 1;
    item.UIDL = QStringLiteral("UIDL-REST");
    item.SetProtocolo(QStringLiteral("{1A.0002}"));
    item.SetPath_Ano(QStringLiteral("2026"));
    item.SetPath_Mes(QStringLiteral("Março"));
    item.ID = cliente->add(item, true, false);
    ASSERT_GT(item.ID, 0) << cliente->lastErrorText().toStdString();

    // The server's store root is the default one beside its program.
    const QString raizServidor = servidor.pastaPrograma + QStringLiteral("/Arquivo");
    // The provider belongs to the test process, not to the server. It is pointed at the server's
    // root just long enough for MontaDestino to work out the same path the server will use.
    DefineProvedorLocalizacaoArquivos([raizServidor] { return raizServidor; });
    const QString pasta = MontaDestino(item);
    DefineProvedorLocalizacaoArquivos({});
    GravaArquivo(pasta + QStringLiteral("email.txt"), "corpo");

    ASSERT_TRUE(cliente->remove(TSQLTicketsItem::Def(), item.ID)) << cliente->lastErrorText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(pasta); }, 10000)) << pasta.toStdString();
    EXPECT_TRUE(LogPastasApagadas(servidor.pastaDados).contains(QStringLiteral("Apagou pasta: ")));
    const auto pedidos =
        cliente->select(TSQLApagaEmailsHost::Def(), {QStringLiteral("ID_Caixa"), QStringLiteral("UIDL")},
                        QStringLiteral("UIDL=?"), {QStringLiteral("UIDL-REST")});
    ASSERT_TRUE(pedidos);
    // One row with mailbox 1 shows that the server's own hook recorded the request, as nothing in
    // the test wrote to that table.
    ASSERT_EQ(pedidos->rowCount(), 1);
    EXPECT_EQ(pedidos->value(0, 0).toInt(), 1);
}

} // namespace
