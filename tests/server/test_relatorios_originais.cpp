// The reports that ship with the server: the package written by the build is imported by the
// server process at its first start and removed; each of its reports runs on the help-desk data.
#include "model/dbClientes.h"
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/report/Devices.h"
#include "reports/dmRelatorio.h"
#include "server/servidor_teste.h"
#include "server/untRelatorios_Originais.h"
#include "support/banco_teste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is built by joining adjacent string literals, so VD_BINARY_DIR has to expand to a
// quoted literal. Both tests read this one built package; the server test works on a copy, because
// the server deletes the file it has imported.
const QString PacoteDaCompilacao = QStringLiteral(VD_BINARY_DIR "/server/Relatorios.orig");

class RelatoriosOriginais_ : public BancoTeste {};

TEST_F(RelatoriosOriginais_, CadaRelatorioRodaSobreOsDados) {
    // The agent column shows the agent's name, never the ID the ticket holds.
    TSQLUsuarios ana;
    ana.Login = QStringLiteral("ANA");
    ana.Nome = QStringLiteral("Ana Souza");
    const qint64 idAna = db->add(ana, true, false);
    ASSERT_GT(idAna, 0);
    // Two dates lie inside the March period passed as Param1 and Param2 and one lies in May, so a
    // report that honours the period counts 2. left(10) keeps the date part, so the second ticket
    // gets the protocol P2026-03-10, which is searched for later.
    for (const char* criado : {"2026-03-01T09:00:00", "2026-03-10T09:00:00", "2026-05-01T09:00:00"}) {
        TSQLTickets k;
        k.ID_Atendente = int(idAna);
        k.Protocolo = QStringLiteral("P") + QString::fromLatin1(criado).left(10);
        k.Criado_EM = orm::isoToDayCount(QString::fromLatin1(criado));
        ASSERT_GT(db->add(k, true, false), 0);
        TSQLTicketsItem i;
        // The item is tied to its ticket through k.ID, so the ticket must be added first and add
        // has to write the new ID back into the record. Each item takes the ticket's own creation
        // time, which puts both on the same side of the period limits.
        i.ID_Ticket = int(k.ID);
        i.Localizacao = tilSaida;
        i.Criado_EM = k.Criado_EM;
        ASSERT_GT(db->add(i, true, false), 0);
    }
    TSQLClientes c;
    c.Nome = QStringLiteral("Padaria Silva");
    ASSERT_GT(db->add(c, true, false), 0);

    const auto pacote = pacote_relatorios::LePacote(PacoteDaCompilacao);
    ASSERT_EQ(pacote.size(), 4u);
    const auto r = pacote_relatorios::Importa(*db, pacote, {});
    // Importing stops the test here when any report was refused, so a failure in the loop below is
    // about running a report and not about a missing one.
    ASSERT_TRUE(r.Completo()) << r.Erros.join(u'\n').toStdString();

    const TdmRel dm(*db, QStringLiteral(VD_BINARY_DIR "/server/Templates"));
    const QString marco = QStringLiteral("Param1=\"2026-03-01\"\r\nParam2=\"2026-03-31\"");
    struct Caso {
        const char* nome;
        QString parametros;
        const char* espera;
        // espera and espera2 are both searched for as substrings of the text output; a report with
        // a single interesting value repeats it. The customer report takes a LIKE pattern in place
        // of the period.
        const char* espera2;
    } casos[] = {{"Chamados por atendente", marco, "2", "Ana Souza"},
                 {"E-mails recebidos e respondidos", marco, "2", "2"},
                 {"Tempos de resposta", marco, "P2026-03-10", "Ana Souza"},
                 {"Clientes", QStringLiteral("Param1=\"%Silva\""), "Padaria", "Padaria"}};
    for (const Caso& caso : casos) {
        // The ID is given by the database at import, so it is looked up by name. Exactly one row
        // is required: two would mean that the package was imported twice or holds a repeated
        // name.
        const auto t = db->query(QStringLiteral("select ID from Relatorios where Nome=?"),
                                 {QString::fromUtf8(caso.nome)});
        ASSERT_TRUE(t && t->rowCount() == 1) << caso.nome;
        TValoresRelatorio v;
        v.sIdRel = t->value(0, 0).toString();
        v.sParametros = caso.parametros;
        // An exception from one report is turned into a failure that names it, and the loop goes
        // on to the next report instead of ending the test.
        try {
            const QString texto = report::toText(dm.GeraRelatorio(v));
            EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.espera))) << caso.nome << "\n"
                                                                        << texto.toStdString();
            EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.espera2))) << caso.nome << "\n"
                                                                         << texto.toStdString();
            EXPECT_FALSE(texto.contains(QStringLiteral("P2026-05-01"))) << caso.nome;
        } catch (const std::exception& e) {
            ADD_FAILURE() << caso.nome << ": " << e.what();
        }
    }
}

TEST(RelatoriosOriginaisServidor, ImportadosNaPrimeiraPartidaEOPacoteSai) {
    QTemporaryDir raiz;
    ServidorTeste servidor(raiz.path(), QStringLiteral("orig"));
    const QString orig = servidor.pastaPrograma + QStringLiteral("/Relatorios.orig");
    // The copy has to be in the program folder before inicia, since the import under test happens
    // while the server starts.
    ASSERT_TRUE(QFile::copy(PacoteDaCompilacao, orig));
    servidor.gravaIniPadrao();
    ASSERT_TRUE(servidor.inicia());
    auto cliente = servidor.cliente();
    ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
    const auto linhas = cliente->select(TSQLRelatorios::Def(),
                                        {QStringLiteral("Nome"), QStringLiteral("Pasta")}, QString(), {});
    ASSERT_TRUE(linhas);
    // (ASSERT: reading the first row of an empty answer would end the test process and leave the
    // server running.)
    ASSERT_EQ(linhas->rowCount(), 4) << servidor.log().toStdString();
    EXPECT_EQ(linhas->value(0, linhas->columnIndex(QStringLiteral("Pasta"))).toString(),
              PastaRelatoriosOriginais);
    EXPECT_FALSE(QFile::exists(orig));
}

} // namespace
