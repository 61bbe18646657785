// The bridge to the older e-mail system against a private Firebird server: the rows of a new
// item, its archive on the share, and nothing left behind when the server is down.
#include "common/ambiente_teste.h"
#include "common/untFuncoesGerais.h"
#include "esquema_tandem.h"
#include "model/dbTickets.h"
#include "monitor/untPonteTandem.h"
#include "peers/FirebirdPeer.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

// Used three times: to start the server, in the SenhaTandem key of tsl.cfg, and for the reader's
// login. All three must agree, or neither the bridge nor the checks can connect.
const QString kSenha = QStringLiteral("tandem#9");

// One Firebird server serves the whole suite, while the folders, the configuration file and the
// reading connection are made anew for each test. Rows therefore outlive the test that wrote them,
// which is why the tests use different protocol numbers: one used twice would break the counts of
// one row. The checks read through leitor(), a connection separate from the bridge's, so they see
// only what the bridge has committed.
class PonteTandem : public AmbienteIsolado {
protected:
    // PonteTandemGrupo inherits this pair, and googletest runs it once per suite, so the same
    // static peer is started again there after this suite has stopped it.
    static void SetUpTestSuite() {
        firebird_.start(kSenha, QStringLiteral("tandem"), QString::fromLatin1(kEsquema));
    }
    static void TearDownTestSuite() { firebird_.stop(); }
    void SetUp() override {
        // A fatal failure here skips the test body, so a server that did not start is reported
        // once with its own message instead of as a string of connection errors. TearDown still
        // runs, and copes with a reader that was never created.
        ASSERT_TRUE(firebird_.error.isEmpty()) << firebird_.error.toStdString();
        AmbienteIsolado::SetUp();
        compartilhada = criaPasta(QStringLiteral("Tandem"));
        pastaItem = criaPasta(QStringLiteral("Item"));
        // PathTandem has the form server:database. The multi-argument arg() fills all four places
        // in one pass, so a percent sign inside a value is not taken for another place.
        gravaBytes(pastaCfg + QStringLiteral("/tsl.cfg"),
                   QStringLiteral("PathTandem=%1:%2\r\nSenhaTandem=%3\r\nPastaTandem=%4\r\n"
                                  "DestinatarioTandem=entrada@tandem.example\r\n")
                       .arg(firebird_.peer->server(), firebird_.peer->databasePath(QStringLiteral("tandem")),
                            kSenha, compartilhada)
                       .toUtf8());
    }

    void TearDown() override {
        // The reader is closed while the environment it was opened in still exists.
        leitor_.reset();
        AmbienteIsolado::TearDown();
    }

    // Creates the connection on first use and connects again whenever it is found closed. A test
    // that restarts the server calls disconnect() on the result, and the next call then logs in
    // afresh with the same parameters.
    firebird::Connection& leitor() {
        if (!leitor_)
            leitor_ = std::make_unique<firebird::Connection>();
        firebird::Connection& c = *leitor_;
        if (!c.connected()) {
            firebird::Params p;
            p.server = firebird_.peer->server();
            p.database = firebird_.peer->databasePath(QStringLiteral("tandem"));
            p.user = QStringLiteral("SYSDBA");
            p.password = kSenha;
            // Text columns are read and written as Windows-1252. The quotes, dash and euro sign of
            // the test subject exist there but not in Latin-1, so a wrong codec shows up in the
            // subject comparison.
            p.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
            c.connect(p);
        }
        return c;
    }

    // Fills only the client, subject, protocol and creation time. The client is the same for every
    // item made here, so a test that must tell clients apart has to replace it afterwards.
    static void item(TSQLTicketsItem& i, const QString& protocolo) {
        i.Cliente = QStringLiteral("joão@cliente.example");
        i.Assunto = QStringLiteral("Cobrança “urgente” – €");
        i.SetProtocolo(protocolo);
        // A whole number of seconds, because the first test reads it back as the text 2026-03-05
        // 10:20:30.
        i.Criado_EM = orm::toDayCount(QDateTime(QDate(2026, 3, 5), QTime(10, 20, 30)));
    }

    static peers::FirebirdSuitePeer firebird_;
    QString compartilhada, pastaItem;
    std::unique_ptr<firebird::Connection> leitor_;
};

peers::FirebirdSuitePeer PonteTandem::firebird_;

// Follows one item through the tables by the keys that join them: the protocol finds the
// PROTOCOLOS row, its id_cliente finds the client, and the INBOX id must come back in the history
// row.
TEST_F(PonteTandem, ItemNovoViraLinhasDoTandemEArquivoNaPasta) {
    QString erro;
    auto config = LeConfigTandem(&erro);
    ASSERT_TRUE(config) << erro.toStdString();
    TPonteTandem ponte(*config);
    TSQLTicketsItem i;
    item(i, QStringLiteral("{2026.0001.0042}"));
    ponte.Desvia(i, pastaItem);

    // The file name is the protocol without braces and dots: {2026.0001.0042} gives 202600010042.
    // The rows keep the protocol as the item has it, so the queries bind i.Protocolo() and not
    // this name.
    const QString p = QStringLiteral("202600010042");
    const auto protocolos = leitor().query(
        QStringLiteral(
            "select id_cliente, id_workspace, id_owner, assunto, aberto_em, status, nro_emails from "
            "PROTOCOLOS where protocolo = ?"),
        {i.Protocolo()});
    ASSERT_EQ(protocolos.size(), 1);
    // Kept to look up the client by id: other tests of the suite use the same client name in the
    // same database.
    const qint64 cliente = protocolos[0][0].toInt();
    EXPECT_EQ(protocolos[0][1].toInt(), 11);
    EXPECT_EQ(protocolos[0][2].toInt(), 31);
    EXPECT_EQ(protocolos[0][3].text(), i.Assunto);
    EXPECT_EQ(protocolos[0][4].text(), QStringLiteral("2026-03-05 10:20:30"));
    EXPECT_EQ(protocolos[0][5].text(), QStringLiteral("OPEN"));
    EXPECT_EQ(protocolos[0][6].toInt(), 1);
    const auto clientes =
        leitor().query(QStringLiteral("select Nome, id_workspace from CLIENTES where id = ?"), {cliente});
    ASSERT_EQ(clientes.size(), 1);
    EXPECT_EQ(clientes[0][0].text(), i.Cliente);
    // The client row has workspace 0, unlike the protocol row above, which has 11.
    EXPECT_EQ(clientes[0][1].toInt(), 0);
    EXPECT_EQ(leitor()
                  .query(QStringLiteral("select email from CLIENTES_EMAILS where id_cliente = ?"), {cliente})
                  .size(),
              1);
    const auto entrada = leitor().query(
        QStringLiteral("select ID, DE, DE_EMAIL, PARA, ID_CLIENTE from INBOX where PROTOCOLO = ?"),
        {i.Protocolo()});
    ASSERT_EQ(entrada.size(), 1);
    EXPECT_EQ(entrada[0][1].text(), i.Cliente);
    EXPECT_EQ(entrada[0][3].text(), QStringLiteral("entrada@tandem.example"));
    EXPECT_EQ(entrada[0][4].toInt(), cliente);
    const auto historico = leitor().query(
        QStringLiteral("select tipo, aux, nome_arquivo from PROTOCOLOS_HISTORICO where protocolo = ?"),
        {i.Protocolo()});
    ASSERT_EQ(historico.size(), 1);
    EXPECT_EQ(historico[0][0].text(), QStringLiteral("0"));
    // The history row points to its INBOX row through aux.
    EXPECT_EQ(historico[0][1].toInt(), entrada[0][0].toInt());
    // The path in the row is relative to dataN and has a backslash and an upper-case extension,
    // while the file itself is checked below with the lower-case .ctx.
    EXPECT_EQ(historico[0][2].text(), QStringLiteral("W000011\\") + p + QStringLiteral(".CTX"));

    const QString arquivo = compartilhada + QStringLiteral("/dataN/W000011/") + p + QStringLiteral(".ctx");
    ASSERT_TRUE(QFileInfo::exists(arquivo));
    // Only the final name may remain: a .zip beside the .ctx would be a leftover.
    EXPECT_FALSE(
        QFileInfo::exists(compartilhada + QStringLiteral("/dataN/W000011/") + p + QStringLiteral(".zip")));
    int e = 0;
    zip_t* zip = zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY, &e);
    ASSERT_NE(zip, nullptr);
    // The .ctx file is an ordinary zip. With flags 0 the name must match in case, and a missing
    // entry gives -1.
    EXPECT_GE(zip_name_locate(zip, "texto", 0), 0);
    zip_close(zip);
    // Building the archive leaves the text in the item's own folder.
    EXPECT_TRUE(QFileInfo::exists(pastaItem + QStringLiteral("/texto")));
}

TEST_F(PonteTandem, ServidorParadoNaoDeixaLinhasNemArquivo) {
    QString erro;
    auto config = LeConfigTandem(&erro);
    ASSERT_TRUE(config) << erro.toStdString();
    TPonteTandem ponte(*config);
    // Stopped only after the bridge is built, so the failure has to come out of Desvia and not out
    // of the constructor.
    firebird_.peer->stop();
    TSQLTicketsItem i;
    item(i, QStringLiteral("{2026.0001.0077}"));
    // Desvia reports a failure by throwing, whereas DesviaGrupo returns a text for each item.
    EXPECT_THROW(ponte.Desvia(i, pastaItem), std::exception);
    EXPECT_FALSE(QFileInfo::exists(compartilhada + QStringLiteral("/dataN/W000011/202600010077.ctx")));
    // The server must be up again before the test ends, both for the queries below and for the
    // tests that share it.
    ASSERT_TRUE(firebird_.peer->restart(&erro)) << erro.toStdString();
    leitor().disconnect();
    // No row before the retry means that the single row counted at the end comes from the second
    // Desvia alone.
    EXPECT_TRUE(leitor()
                    .query(QStringLiteral("select 1 from PROTOCOLOS where protocolo = ?"), {i.Protocolo()})
                    .isEmpty());
    // After the outage the same bridge connects again.
    ponte.Desvia(i, pastaItem);
    EXPECT_EQ(leitor()
                  .query(QStringLiteral("select 1 from PROTOCOLOS where protocolo = ?"), {i.Protocolo()})
                  .size(),
              1);
}

TEST_F(PonteTandem, ArquivoQueNaoSePodeGravarDesfazAsLinhas) {
    QString erro;
    auto config = LeConfigTandem(&erro);
    ASSERT_TRUE(config) << erro.toStdString();
    // The share's folder is taken by a file: the archive cannot be written.
    gravaBytes(compartilhada + QStringLiteral("/dataN"), "ocupado");
    TPonteTandem ponte(*config);
    TSQLTicketsItem i;
    item(i, QStringLiteral("{2026.0001.0088}"));
    // The server is running here, so only the archive can fail. The rows must then be missing
    // although the database was able to take them.
    EXPECT_THROW(ponte.Desvia(i, pastaItem), std::exception);
    EXPECT_TRUE(leitor()
                    .query(QStringLiteral("select 1 from PROTOCOLOS where protocolo = ?"), {i.Protocolo()})
                    .isEmpty());
    EXPECT_TRUE(
        leitor().query(QStringLiteral("select 1 from INBOX where PROTOCOLO = ?"), {i.Protocolo()}).isEmpty());
}

// A group goes in one transaction of the older system, in the items' order; an item that fails
// (its rows or its archive) leaves nothing and does not hold back the others.
struct FalhaNoGrupo {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and must be unique among the cases.
    const char* nome;
    // A case takes this number and the next two: 100 to 102, 110 to 112, 120 to 122. A new case
    // must not overlap these.
    int protocolos; // the first of the case's three protocol numbers (the database is the suite's)
    // Spoils the middle item (protocol P) before the group runs.
    std::function<void(TSQLTicketsItem& item, const QString& pastaArquivos, const QString& p)> estraga;
};

class PonteTandemGrupo : public PonteTandem, public ::testing::WithParamInterface<FalhaNoGrupo> {};

// Sends three items of which the middle one is spoiled, then checks that the first and third are
// complete and that the middle one left neither row nor file.
TEST_P(PonteTandemGrupo, UmItemQueFalhaNaoSeguraOsOutros) {
    QString erro;
    auto config = LeConfigTandem(&erro);
    ASSERT_TRUE(config) << erro.toStdString();
    TPonteTandem ponte(*config);
    const QString pastaArquivos = compartilhada + QStringLiteral("/dataN/W000011/");
    ASSERT_TRUE(QDir().mkpath(pastaArquivos));
    const int base = GetParam().protocolos;
    // The group keeps pointers to these items, so they must stay in place until DesviaGrupo
    // returns.
    TSQLTicketsItem itens[3];
    QList<TItemDesvio> grupo;
    for (int n = 0; n < 3; ++n) {
        // The number is padded to four digits: base 100 with n = 1 gives {2026.0002.0101}.
        item(itens[n], QStringLiteral("{2026.0002.%1}").arg(base + n, 4, 10, QLatin1Char('0')));
        // A client of its own for each item lets the CLIENTES query below look for the failed
        // item's client by name.
        itens[n].Cliente = QStringLiteral("cliente%1@cliente.example").arg(n);
        grupo.push_back({&itens[n], criaPasta(QStringLiteral("Item%1").arg(n))});
    }
    // The group already points to itens[1], so changes made here reach it. The name passed is
    // worked out before the call, from the protocol the item had until then.
    GetParam().estraga(itens[1], pastaArquivos, TPonteTandem::NomeArquivo(itens[1].Protocolo()));

    // One entry per item, in the group's order; an empty text means that the item went through.
    const QStringList erros = ponte.DesviaGrupo(grupo);
    ASSERT_EQ(erros.size(), 3);
    EXPECT_TRUE(erros[0].isEmpty()) << erros[0].toStdString();
    EXPECT_FALSE(erros[1].isEmpty());
    EXPECT_TRUE(erros[2].isEmpty()) << erros[2].toStdString();

    auto entrada = [this](const TSQLTicketsItem& i) {
        return leitor().query(QStringLiteral("select ID, DE from INBOX where PROTOCOLO = ?"),
                              {i.Protocolo()});
    };
    const auto primeira = entrada(itens[0]);
    const auto terceira = entrada(itens[2]);
    ASSERT_EQ(primeira.size(), 1);
    ASSERT_EQ(terceira.size(), 1);
    EXPECT_EQ(primeira[0][1].text(), itens[0].Cliente);
    EXPECT_LT(primeira[0][0].toInt(), terceira[0][0].toInt()) << "rows are numbered in the items' order";
    // A table name cannot be a bound parameter, so it is put into the text; the protocol is still
    // bound.
    for (const char* tabela : {"PROTOCOLOS", "INBOX", "PROTOCOLOS_HISTORICO"})
        EXPECT_TRUE(
            leitor()
                .query(QStringLiteral("select 1 from %1 where protocolo = ?").arg(QLatin1String(tabela)),
                       {itens[1].Protocolo()})
                .isEmpty())
            << tabela;
    // The client is part of the item's work too, so its row must go with the rest.
    EXPECT_TRUE(leitor()
                    .query(QStringLiteral("select 1 from CLIENTES where Nome = ?"), {itens[1].Cliente})
                    .isEmpty());
    for (int n : {0, 2})
        EXPECT_TRUE(QFileInfo(pastaArquivos + TPonteTandem::NomeArquivo(itens[n].Protocolo()) +
                              QStringLiteral(".ctx"))
                        .isFile());
    // Worked out again because the ProtocoloInvalido case has changed the protocol since the name
    // was passed to estraga.
    const QString p = TPonteTandem::NomeArquivo(itens[1].Protocolo());
    // Asks for a file rather than for mere existence: in the ArquivoNaoPodeSerGravado case a
    // folder bears this very name.
    EXPECT_FALSE(QFileInfo(pastaArquivos + p + QStringLiteral(".ctx")).isFile());
    EXPECT_FALSE(QFileInfo::exists(pastaArquivos + p + QStringLiteral(".zip")));
}

INSTANTIATE_TEST_SUITE_P(Casos, PonteTandemGrupo,
                         ::testing::Values(
                             // A subject longer than the older system's column.
                             FalhaNoGrupo{"AssuntoMaiorQueAColuna", 100,
                                          [](TSQLTicketsItem& i, const QString&, const QString&) {
                                              i.Assunto = QString(501, u'x');
                                          }},
                             // The archive's name is taken by a folder that is not empty.
                             FalhaNoGrupo{"ArquivoNaoPodeSerGravado", 110,
                                          [](TSQLTicketsItem&, const QString& pasta, const QString& p) {
                                              // Creates, for protocol {2026.0002.0111}, the folder
                                              // 202600020111.ctx with ocupado inside it. Having
                                              // content, it cannot simply be removed or replaced
                                              // by a file.
                                              QDir().mkpath(pasta + p + QStringLiteral(".ctx/ocupado"));
                                          }},
                             // A protocol that would leave the older system's folder.
                             FalhaNoGrupo{"ProtocoloInvalido", 120,
                                          [](TSQLTicketsItem& i, const QString&, const QString&) {
                                              i.SetProtocolo(QStringLiteral("{../0002.0001}"));
                                          }}),
                         [](const ::testing::TestParamInfo<FalhaNoGrupo>& info) {
                             // Without this function googletest would number the cases instead of
                             // naming them.
                             return std::string(info.param.nome);
                         });

TEST_F(PonteTandem, ConexaoDeAntesDeOServidorReiniciarEhRefeitaSemPerderItens) {
    QString erro;
    auto config = LeConfigTandem(&erro);
    ASSERT_TRUE(config) << erro.toStdString();
    TPonteTandem ponte(*config);
    TSQLTicketsItem antes, depois1, depois2;
    item(antes, QStringLiteral("{2026.0003.0001}"));
    item(depois1, QStringLiteral("{2026.0003.0002}"));
    item(depois2, QStringLiteral("{2026.0003.0003}"));
    // Makes the bridge open its connection before the restart, so that it holds a dead one when
    // the group arrives.
    ponte.Desvia(antes, pastaItem);
    firebird_.peer->stop();
    ASSERT_TRUE(firebird_.peer->restart(&erro)) << erro.toStdString();
    // The bridge's connection died with the server: the next group opens a new one and loses nothing.
    const QStringList erros = ponte.DesviaGrupo({{&depois1, pastaItem}, {&depois2, pastaItem}});
    EXPECT_EQ(erros, QStringList({QString(), QString()}));
    leitor().disconnect();
    // The first item is checked as well: its row was committed before the stop and must survive
    // it.
    for (const TSQLTicketsItem* i : {&antes, &depois1, &depois2})
        EXPECT_EQ(leitor()
                      .query(QStringLiteral("select 1 from INBOX where PROTOCOLO = ?"), {i->Protocolo()})
                      .size(),
                  1)
            << i->Protocolo().toStdString();
}

TEST_F(PonteTandem, ConfiguracaoAusenteEhDita) {
    // Replaces the complete configuration from SetUp with one that has the path alone. The error
    // must name both missing keys, not just the first one found.
    gravaBytes(pastaCfg + QStringLiteral("/tsl.cfg"), "PathTandem=x\r\n");
    QString erro;
    EXPECT_FALSE(LeConfigTandem(&erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("SenhaTandem")) && erro.contains(QStringLiteral("PastaTandem")))
        << erro.toStdString();
}

} // namespace
