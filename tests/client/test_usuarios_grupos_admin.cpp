// The users and access-groups registers against the real server process: unique logins (insert
// and rename), the administrator flag only in administrators' hands, the last active
// administrator kept, a password stored only when typed (an untouched one still logs in); the
// screen-rights grid and its "Seleção" menu, the mailbox and report lists, a report outage that
// keeps the stored grants, and a non-administrator refused what he lacks himself.
#include "cliente_teste.h"

#include "client/cases/logic/untGruposAcessoLogica.h"
#include "client/cases/logic/untUsuariosLogica.h"
#include "client/logic/untLogin.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Fixture with a running server and one agent logged on as ADMIN. Tests drive the registers
// through agente's session, while admin, the fixture's other access to the database, prepares rows
// and reads back what was stored. What a screen believes it saved is therefore checked against the
// table itself.
class AdminTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ConfirmaTudo();
        agente = NovoAgente(QStringLiteral("PC1"));
        // The server made ADMIN at its start.
        auto linha = admin->select(TSQLUsuarios::Def(), {QStringLiteral("ID")}, QStringLiteral("Login=?"),
                                   {QStringLiteral("ADMIN")});
        // idAdmin below needs exactly one ADMIN row. A fatal failure in SetUp makes the framework
        // skip the test body, so no test runs with idAdmin still 0.
        ASSERT_TRUE(linha && linha->rowCount() == 1);
        idAdmin = linha->value(0, 0).toLongLong();
        ComoAdministrador();
    }
    // Logs on over the existing agent instead of making another one. Tests that need a different
    // user switch before they build TCadastro and the logic object, so that both start under that
    // user's rights.
    void ComoAdministrador() { Entra(*agente, QStringLiteral("ADMIN"), senhaAdmin); }
    // A non-administrator logged on as himself: the server holds him to the same rules as the
    // screens.
    void ComoAgente(qint64 idUsuario) { Entra(*agente, DaSenhaDeTeste(idUsuario), kSenhaAgenteTeste); }
    // Writes the group through admin and so bypasses TGruposAcessoLogica and its refusals. In
    // telas each screen is written as <ID@flags>, the four flags being Acessa, Inclui, Altera and
    // Exclui: "<7@1110>" gives screen 7 everything but Exclui. Returns the ID of the new row.
    qint64 CriaGrupo(const QString& nome, const QString& telas, const QString& relatorios = QString(),
                     bool configGlobal = false) {
        TSQLGruposAcesso g;
        g.Nome = nome;
        g.AcessaTelas = telas;
        g.Relatorios = relatorios;
        g.AcessaConfigGlobal = configGlobal;
        return admin->add(g, true, false);
    }
    // Looks through everything said since textos was last cleared. A test that expects the same
    // text a second time must clear it first, or the earlier message would satisfy the check.
    bool Disse(const QString& texto) const { return ponte->textos.contains(texto); }

    std::unique_ptr<Agente> agente;
    qint64 idAdmin = 0;
};

} // namespace

// ----------------------------------------------------------------------------------------------
// Users

TEST_F(AdminTeste, LoginsAreUniqueOnInsertAndOnRename) {
    const qint64 grupo = CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"));
    // The row gets a digest, as the Senha column holds digests and not typed passwords. The cast
    // to int matches the parameter, while IDs from add are qint64.
    CriaUsuario(QStringLiteral("ANA"), GeraHashSenha(QStringLiteral("x")), false, int(grupo));
    const qint64 bia =
        CriaUsuario(QStringLiteral("BIA"), GeraHashSenha(QStringLiteral("x")), false, int(grupo));
    TCadastro c(agente->sessao, IDTelaUsuarios);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    TUsuariosLogica l(agente->sessao, c);
    // The groups are loaded in the background; Grupos() is read after Espera has returned,
    // otherwise the list might not be filled yet.
    l.CarregaGruposAsync();
    ASSERT_TRUE(l.Trabalhos().Espera());
    // Two entries for one stored group: the fixed "(sem grupo)" with ID 0 comes first, then
    // Atendentes. ID 0 is also the default of IDGrupo in a new user.
    ASSERT_EQ(l.Grupos().size(), 2);
    EXPECT_EQ(l.Grupos()[0], (TItemLista{0, QStringLiteral("(sem grupo)")}));

    // A new user: defaults; without group and flag it cannot be saved; "ana" is ANA.
    ASSERT_TRUE(l.Insere());
    EXPECT_FALSE(c.Valor(QStringLiteral("Administrador")).toBool());
    EXPECT_EQ(c.Valor(QStringLiteral("IDGrupo")).toInt(), 0);
    EXPECT_EQ(c.Valor(QStringLiteral("Auditoria")).toString(), QStringLiteral("uaNenhum"));
    c.SetaValor(QStringLiteral("Login"), QStringLiteral("carla"));
    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Carla"));
    c.SetaValor(QStringLiteral("Senha"), QStringLiteral("s3nha"));
    // Neither flag nor group is set, so the save is refused and CampoRecusado names the field at
    // fault. The insert stays open: the next attempts change single values of the same record and
    // save again.
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Se o usuário não é administrador, ele precisa pertencer a um grupo!")));
    EXPECT_EQ(l.CampoRecusado, QStringLiteral("IDGrupo"));
    c.SetaValor(QStringLiteral("Login"), QStringLiteral("ana"));
    c.SetaValor(QStringLiteral("IDGrupo"), grupo);
    // The group is now valid, which leaves the login as the reason for refusal. The stored login
    // is "ANA" and the typed one "ana", so the comparison must not depend on case.
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Já existe um usuário com este login!")));
    EXPECT_EQ(l.CampoRecusado, QStringLiteral("Login"));
    c.SetaValor(QStringLiteral("Login"), QStringLiteral("carla"));
    ASSERT_TRUE(l.Salva());
    TSQLUsuarios carla;
    ASSERT_TRUE(admin->retrieve(carla, c.IDAtual()));
    // Typed as "carla", stored as "CARLA": saving turns the login into capitals.
    EXPECT_EQ(carla.Login, QStringLiteral("CARLA"));

    // Renaming BIA to ANA is refused too.
    ASSERT_TRUE(c.Navega(bia));
    c.SetaValor(QStringLiteral("Login"), QStringLiteral("ANA"));
    // The duplicate-login text was already said during the insert above; without this the check
    // below would pass even if the rename gave no message.
    ponte->textos.clear();
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Já existe um usuário com este login!")));
}

TEST_F(AdminTeste, ANewUserNeedsAPasswordAndAnUntouchedOneStillLogsIn) {
    TCadastro c(agente->sessao, IDTelaUsuarios);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    TUsuariosLogica l(agente->sessao, c);
    ASSERT_TRUE(l.Insere());
    c.SetaValor(QStringLiteral("Login"), QStringLiteral("DEBORA"));
    // An administrator needs no group, so the empty password is the one thing left to refuse.
    c.SetaValor(QStringLiteral("Administrador"), true);
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Você deve preencher o campo Senha!")));
    c.SetaValor(QStringLiteral("Senha"), QStringLiteral("Primeira senha"));
    ASSERT_TRUE(l.Salva());
    const qint64 id = c.IDAtual();
    TSQLUsuarios guardado;
    ASSERT_TRUE(admin->retrieve(guardado, id));
    // The column must hold a digest and not the typed text. It is kept in resumo to be compared
    // after the next save.
    EXPECT_TRUE(SenhaEmResumo(guardado.Senha));
    const QString resumo = guardado.Senha;
    // The editor never shows it.
    EXPECT_EQ(c.Valor(QStringLiteral("Senha")).toString(), QString());

    // Another field changed, the password editor left alone: the digest stays.
    c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Débora"));
    // The password editor is empty at this point, so a save that wrote every editor back would
    // wipe the stored digest and lock the user out.
    ASSERT_TRUE(l.Salva());
    ASSERT_TRUE(admin->retrieve(guardado, id));
    EXPECT_EQ(guardado.Senha, resumo);
    EXPECT_EQ(guardado.Nome, QStringLiteral("Débora"));

    // She logs in with it.
    auto entra = NovoAgente(QStringLiteral("PC2"));
    // The login is typed in small letters although DEBORA is stored, so this also covers a logon
    // that ignores case. The password has to match as typed.
    EXPECT_EQ(ValidaUsuario(entra->sessao, QStringLiteral("debora"), QStringLiteral("Primeira senha")),
              TResultadoLogin::Ok);
    // entra was declared last and is destroyed first, before l and c. The data module is set to
    // that of agente, which belongs to the fixture and outlives the test body.
    DefineModuloDados(agente->dm.get());
}

TEST_F(AdminTeste, OnlyAdministratorsChangeTheFlagAndNobodyTheirOwnGroup) {
    const qint64 g1 = CriaGrupo(QStringLiteral("Supervisores"), QStringLiteral("<5@1111>"));
    const qint64 g2 = CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"));
    const qint64 eu =
        CriaUsuario(QStringLiteral("SUPER"), GeraHashSenha(QStringLiteral("x")), false, int(g1));
    const qint64 outro =
        CriaUsuario(QStringLiteral("ATEND"), GeraHashSenha(QStringLiteral("x")), false, int(g2));
    // Switches to the non-administrator before the register and its logic are built, so every
    // attempt below runs with his rights.
    ComoAgente(eu);
    TCadastro c(agente->sessao, IDTelaUsuarios);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    TUsuariosLogica l(agente->sessao, c);

    // Setting the flag on another user, and clearing it on the administrator: refused.
    ASSERT_TRUE(c.Navega(outro));
    c.SetaValor(QStringLiteral("Administrador"), true);
    EXPECT_FALSE(l.Salva());
    EXPECT_EQ(l.CampoRecusado, QStringLiteral("Administrador"));
    // A refused save leaves the changes pending. They are dropped before moving to another record,
    // so each attempt starts from stored values.
    ASSERT_TRUE(c.Cancela());
    ASSERT_TRUE(c.Navega(idAdmin));
    c.SetaValor(QStringLiteral("Administrador"), false);
    // A group is supplied along with the cleared flag; otherwise the rule that a non-administrator
    // needs a group could be what refuses, and the check on CampoRecusado would prove nothing
    // about the flag.
    c.SetaValor(QStringLiteral("IDGrupo"), g2);
    EXPECT_FALSE(l.Salva());
    EXPECT_EQ(l.CampoRecusado, QStringLiteral("Administrador"));
    ASSERT_TRUE(c.Cancela());
    // Nor any other change to an administrator (his password would make him one), nor his deletion.
    const QString soAdministrador =
        QStringLiteral("Somente um administrador pode alterar ou apagar um administrador do sistema!");
    ASSERT_TRUE(c.Navega(idAdmin));
    c.SetaValor(QStringLiteral("Senha"), QStringLiteral("tomada"));
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(soAdministrador));
    ASSERT_TRUE(c.Cancela());
    // The refused save has just said the same text that the refused deletion must say.
    ponte->textos.clear();
    EXPECT_FALSE(l.Apaga());
    EXPECT_TRUE(Disse(soAdministrador));
    TSQLUsuarios guardado;
    ASSERT_TRUE(admin->retrieve(guardado, idAdmin));
    // Proves both refusals on the stored row: it still exists, and the old password still matches
    // its digest.
    EXPECT_TRUE(ConfereSenha(senhaAdmin, guardado.Senha));

    // His own group: refused; another user's group: allowed.
    ASSERT_TRUE(c.Navega(eu));
    c.SetaValor(QStringLiteral("IDGrupo"), g2);
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Você não pode trocar o seu próprio grupo de acesso!")));
    ASSERT_TRUE(c.Cancela());
    ASSERT_TRUE(c.Navega(outro));
    // g1 is the acting user's own group, so he hands on no more than he has himself. Changing the
    // group is thus refused for his own record and accepted for another's.
    c.SetaValor(QStringLiteral("IDGrupo"), g1);
    EXPECT_TRUE(l.Salva());
    TSQLUsuarios u;
    ASSERT_TRUE(admin->retrieve(u, idAdmin));
    EXPECT_TRUE(u.Administrador);
}

// One row of the table below: which other administrator exists, what is done to ADMIN, and whether
// that must succeed. outroInativo has a meaning only when outroAdmin is true.
struct CasoUltimoAdmin {
    const char* nome;
    bool outroAdmin;   // another administrator exists
    bool outroInativo; //   ... but is inactive
    const char* acao;  // "desmarca", "inativa" or "apaga"
    bool permitido;
};
// Found by the test framework through argument-dependent lookup; failures then show the name of
// the case instead of the raw bytes of the struct.
void PrintTo(const CasoUltimoAdmin& c, std::ostream* os) {
    *os << c.nome;
}
// AdminTeste already descends from the framework's Test class, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in Test as a second base.
class UltimoAdministrador : public AdminTeste, public ::testing::WithParamInterface<CasoUltimoAdmin> {};

// Performs one action on ADMIN and checks three things: the result, the message, and the stored
// row. ADMIN is also the logged-on user, so the rules against non-administrators play no part.
TEST_P(UltimoAdministrador, IsKept) {
    const CasoUltimoAdmin& caso = GetParam();
    const qint64 grupo = CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"));
    if (caso.outroAdmin)
        CriaUsuario(QStringLiteral("OUTRO"), GeraHashSenha(QStringLiteral("x")), true, 0, caso.outroInativo);
    TCadastro c(agente->sessao, IDTelaUsuarios);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    TUsuariosLogica l(agente->sessao, c);
    ASSERT_TRUE(c.Navega(idAdmin));
    const QString acao = QLatin1String(caso.acao);
    bool ok = false;
    // Deletion acts on the record at once, while the two other actions are edits that take effect
    // through Salva.
    if (acao == QLatin1String("apaga")) {
        ok = l.Apaga();
    } else {
        if (acao == QLatin1String("desmarca")) {
            c.SetaValor(QStringLiteral("Administrador"), false);
            // Without a group, losing the flag would be refused by the group rule even when
            // another active administrator exists, and OtherActiveLosesFlag would fail for the
            // wrong reason.
            c.SetaValor(QStringLiteral("IDGrupo"), grupo);
        } else {
            c.SetaValor(QStringLiteral("Inativo"), true);
        }
        ok = l.Salva();
    }
    EXPECT_EQ(ok, caso.permitido);
    // The text must appear exactly when the action is refused, so a refusal for some other reason
    // fails the test as well.
    EXPECT_EQ(
        Disse(QStringLiteral("Este é o último administrador ativo do sistema: ele não pode perder a marca "
                             "de administrador, ficar inativo nem ser apagado!")),
        !caso.permitido);
    TSQLUsuarios u;
    // The row may rightly be gone after a permitted deletion, so its existence is required only in
    // the refused cases.
    const bool existe = admin->retrieve(u, idAdmin);
    if (!caso.permitido) {
        ASSERT_TRUE(existe);
        EXPECT_TRUE(u.Administrador);
        EXPECT_FALSE(u.Inativo);
    }
}

// Another administrator counts only while active: with OUTRO inactive, ADMIN may not lose the
// flag, and with OUTRO active he may lose it or be deleted. The last argument puts the name of the
// case into the test's name, as in IsKept/AloneDeleted.
INSTANTIATE_TEST_SUITE_P(
    Casos, UltimoAdministrador,
    ::testing::Values(CasoUltimoAdmin{"AloneLosesFlag", false, false, "desmarca", false},
                      CasoUltimoAdmin{"AloneInactive", false, false, "inativa", false},
                      CasoUltimoAdmin{"AloneDeleted", false, false, "apaga", false},
                      CasoUltimoAdmin{"OtherInactiveLosesFlag", true, true, "desmarca", false},
                      CasoUltimoAdmin{"OtherActiveLosesFlag", true, false, "desmarca", true},
                      CasoUltimoAdmin{"OtherActiveDeleted", true, false, "apaga", true}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(AdminTeste, TheCustomersOfTheUserAreListed) {
    const qint64 grupo = CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"));
    const qint64 ana =
        CriaUsuario(QStringLiteral("ANA"), GeraHashSenha(QStringLiteral("x")), false, int(grupo));
    TSQLClientes cli;
    cli.Nome = QStringLiteral("Padaria Central");
    // This field alone links the customer to the user; the list is built from it.
    cli.ID_AtendentePadrao = int(ana);
    const qint64 idCli = admin->add(cli, true, false);
    TCadastro c(agente->sessao, IDTelaUsuarios);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    TUsuariosLogica l(agente->sessao, c);
    ASSERT_TRUE(c.Navega(ana));
    EXPECT_EQ(l.ClientesDoUsuario(), (QList<TItemLista>{{idCli, QStringLiteral("Padaria Central")}}));
    ASSERT_TRUE(c.Navega(idAdmin));
    // The list follows the current record: ADMIN attends nobody, so the customer shown for ANA
    // must not linger.
    EXPECT_TRUE(l.ClientesDoUsuario().isEmpty());
}

// ----------------------------------------------------------------------------------------------
// Access groups

struct CasoDireitos {
    const char* nome;
    QList<TLinhaTela> telas;
    const char* texto;
};
void PrintTo(const CasoDireitos& c, std::ostream* os) {
    *os << c.nome;
}
// MontaAcessaTelas is a plain function of the grid rows, so these cases need neither server nor
// session.
class TextoDireitos : public ::testing::TestWithParam<CasoDireitos> {};

TEST_P(TextoDireitos, IsComposedInGridOrder) {
    EXPECT_EQ(MontaAcessaTelas(GetParam().telas), QLatin1String(GetParam().texto));
}

// Rows are written in the order given, and a row without Acessa is left out whole: {false, true,
// false, false} for screen 3 yields "" and not "<3@0100>". An empty grid also yields "".
INSTANTIATE_TEST_SUITE_P(
    Casos, TextoDireitos,
    ::testing::Values(
        CasoDireitos{"Example",
                     {{7, "a", {true, true, true, false}}, {12, "b", {true, false, false, false}}},
                     "<7@1110><12@1000>"},
        CasoDireitos{"InsertWithoutAccessIsDropped", {{3, "a", {false, true, false, false}}}, ""},
        CasoDireitos{"Empty", {}, ""},
        CasoDireitos{"AllFlags", {{1, "a", {true, true, true, true}}}, "<1@1111>"}),
    [](const auto& i) { return std::string(i.param.nome); });

// A list of IDs has a dot at both ends and one between neighbours, so a search for ".3." cannot
// hit 13; no IDs give an empty text and not a lone dot. In a report folder, the "@" between levels
// becomes a backslash and the closing one is dropped.
TEST(ListasGrupos, IdListsAndFolders) {
    EXPECT_EQ(MontaListaIDs({}), QString());
    EXPECT_EQ(MontaListaIDs({3, 7}), QStringLiteral(".3.7."));
    EXPECT_EQ(PastaRelatorio(QStringLiteral("Vendas@Mensais@")), QStringLiteral("Vendas\\Mensais"));
    EXPECT_EQ(PastaRelatorio(QString()), QString());
}

TEST_F(AdminTeste, AGroupRoundTripsItsListsRightsAndReports) {
    TSQLCaixas cx;
    cx.Nome = QStringLiteral("Vendas");
    // Vendas is added first but belongs to group B, and Suporte to group A. The expected order of
    // the list therefore shows sorting by group and not by insertion.
    cx.Grupo = QStringLiteral("B");
    const qint64 vendas = admin->add(cx, true, false);
    cx.Nome = QStringLiteral("Suporte");
    cx.Grupo = QStringLiteral("A");
    const qint64 suporte = admin->add(cx, true, false);
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("Atendentes");
    g.AcessaTelas = QStringLiteral("<7@1110><12@1000>");
    g.AcessaCaixas = QStringLiteral(".%1.").arg(vendas);
    g.Relatorios = QStringLiteral(".15.");
    const qint64 idGrupo = admin->add(g, true, false);

    TCadastro c(agente->sessao, IDTelaGruposAcesso);
    TGruposAcessoLogica l(agente->sessao, c);
    // Replaces the source of reports, so the test does not depend on the report service. The two
    // reports come in descending ID order on purpose: the logic has to sort them.
    l.FonteRelatorios = [] {
        return std::optional<QList<TDadosRelatorio>>(
            QList<TDadosRelatorio>{{15, QStringLiteral("Quinze"), QStringLiteral("Vendas@Mensais@")},
                                   {5, QStringLiteral("Cinco"), QString()}});
    };
    // Connected before SetaTabela, which loads the first record; connected later, the rights,
    // mailboxes and reports of that record would not be filled in by this handler.
    QObject::connect(&c, &TCadastro::Carregado, [&] { l.CarregaRegistro(); });
    l.CarregaCaixasAsync();
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("GruposAcesso")));
    ASSERT_EQ(c.IDAtual(), idGrupo);
    EXPECT_EQ(l.Caixas(), (QList<TItemLista>{{suporte, QStringLiteral("A - Suporte")},
                                             {vendas, QStringLiteral("B - Vendas")}}));
    EXPECT_TRUE(l.AcessaCaixa(vendas));
    EXPECT_FALSE(l.AcessaCaixa(suporte));
    // Reports sorted by ID; 5 is not granted by .15.
    ASSERT_EQ(l.Relatorios().size(), 2);
    EXPECT_EQ(l.Relatorios()[0].ID, 5);
    EXPECT_FALSE(l.Relatorios()[0].Acessa);
    EXPECT_TRUE(l.Relatorios()[1].Acessa);
    EXPECT_EQ(l.Relatorios()[1].Pasta, QStringLiteral("Vendas\\Mensais"));
    // Finds the grid row of a screen, because AlternaDireito and Telas() go by row and not by
    // screen ID. It gives -1 for an unknown screen, hence the two checks before the first use as
    // an index.
    const auto linha = [&](int id) {
        for (int i = 0; i < l.Telas().size(); ++i)
            if (l.Telas()[i].ID == id)
                return i;
        return -1;
    };
    ASSERT_GE(linha(7), 0);
    ASSERT_GE(linha(12), 0);
    EXPECT_EQ(l.Telas()[linha(7)].Direitos, (std::array<bool, 4>{true, true, true, false}));

    // Saved untouched (one toggle back and forth to be in editing): the same texts.
    ASSERT_TRUE(l.AlternaDireito(linha(7), 3));
    ASSERT_TRUE(l.AlternaDireito(linha(7), 3));
    ASSERT_TRUE(l.Salva());
    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, idGrupo));
    EXPECT_EQ(lido.AcessaTelas, QStringLiteral("<7@1110><12@1000>"));
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".15."));
    EXPECT_EQ(lido.AcessaCaixas, QStringLiteral(".%1.").arg(vendas));
    // Nothing was ever set here, and saving must not turn the empty list into a lone dot.
    EXPECT_EQ(lido.RecebeCaixas, QString());

    // "Inverter seleção" of "Acessa": every unchecked screen on with its other flags as they were;
    // an "Inclui" without "Acessa" is lost on save. No mailbox checked stores "".
    ASSERT_TRUE(l.AlternaDireito(linha(12), 1)); // 12: Acessa, Inclui
    ASSERT_TRUE(l.AplicaSelecao(13));            // 7 and 12 lose Acessa, the others gain it
    // Traced for screen 12: {1,0,0,0} becomes {1,1,0,0} with Inclui on, then {0,1,0,0} after the
    // inversion. Inclui is still visible in the grid, and the whole screen disappears from the
    // text at the save.
    EXPECT_TRUE(l.Telas()[linha(12)].Direitos[1]);
    ASSERT_TRUE(l.MarcaAcessa(vendas, false));
    ASSERT_TRUE(l.MarcaRecebe(suporte, true));
    // The argument is the row in the sorted list: row 0 is report 5.
    ASSERT_TRUE(l.MarcaRelatorio(0, true));
    ASSERT_TRUE(l.Salva());
    ASSERT_TRUE(admin->retrieve(lido, idGrupo));
    EXPECT_FALSE(lido.AcessaTelas.contains(QStringLiteral("<7@")));
    EXPECT_FALSE(lido.AcessaTelas.contains(QStringLiteral("<12@")));
    // Screen 1 had no flags at all, so the inversion gives it {1,0,0,0}.
    EXPECT_TRUE(lido.AcessaTelas.contains(QStringLiteral("<1@1000>")));
    EXPECT_EQ(lido.AcessaCaixas, QString());
    EXPECT_EQ(lido.RecebeCaixas, QStringLiteral(".%1.").arg(suporte));
    // Each report ID carries its own pair of dots, giving ".5..15.", unlike MontaListaIDs, which
    // shares one dot between neighbours. Code that reads or writes this column has to keep to that
    // form.
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".5..15."));

    // "Desmarcar todos" clears every flag; "Marcar todos para Exclui" sets only that column, which
    // without "Acessa" writes nothing.
    ASSERT_TRUE(l.AplicaSelecao(2));
    // The order matters: the clearing comes first, so that the loop below finds Exclui as the
    // single flag on every row.
    ASSERT_TRUE(l.AplicaSelecao(41));
    for (const TLinhaTela& t : l.Telas())
        EXPECT_EQ(t.Direitos, (std::array<bool, 4>{false, false, false, true}));
    ASSERT_TRUE(l.Salva());
    ASSERT_TRUE(admin->retrieve(lido, idGrupo));
    EXPECT_EQ(lido.AcessaTelas, QString());

    // A new group: nothing checked.
    ASSERT_TRUE(c.Insere());
    // The rows still had Exclui checked from the previous record, so flags left behind by it would
    // show up here. The screens and reports stay listed; just their marks must be off.
    for (const TLinhaTela& t : l.Telas())
        EXPECT_EQ(t.Direitos, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_FALSE(l.AcessaCaixa(suporte));
    for (const TLinhaRelatorio& r : l.Relatorios())
        EXPECT_FALSE(r.Acessa);
}

TEST_F(AdminTeste, AReportOutageKeepsTheStoredGrants) {
    const qint64 idGrupo =
        CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"), QStringLiteral(".5..9."));
    TCadastro c(agente->sessao, IDTelaGruposAcesso);
    TGruposAcessoLogica l(agente->sessao, c);
    // An empty optional means that the reports could not be read, which is different from a list
    // with no reports in it.
    l.FonteRelatorios = [] { return std::optional<QList<TDadosRelatorio>>(); };
    QObject::connect(&c, &TCadastro::Carregado, [&] { l.CarregaRegistro(); });
    l.CarregaCaixasAsync();
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("GruposAcesso")));
    EXPECT_FALSE(l.RelatoriosDisponiveis());
    EXPECT_FALSE(l.AvisoRelatorios().isEmpty());
    EXPECT_TRUE(l.Relatorios().isEmpty());
    // Gives the save a real change in another field, so the row is written while the reports are
    // unknown.
    ASSERT_TRUE(l.AplicaSelecao(11));
    ASSERT_TRUE(l.Salva());
    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, idGrupo));
    // The list on screen is empty, so composing the column from it would have erased both grants.
    // The stored text must be left as it was.
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".5..9."));
    EXPECT_TRUE(lido.AcessaTelas.contains(QStringLiteral("<2@1000>")));

    // The default source reads the stored reports: with the service up it lists them.
    // (The report service starts beside the server: on a loaded machine it may still be starting.)
    TGruposAcessoLogica padrao(agente->sessao, c);
    QElapsedTimer espera;
    espera.start();
    // Tries at least once, then again until the reports arrive or 15 seconds have passed. The
    // comma expression puts the 200 ms pause inside the condition: it is reached only if another
    // attempt follows, and always yields true.
    do {
        padrao.CarregaRegistro();
    } while (!padrao.RelatoriosDisponiveis() && espera.elapsed() < 15000 && (QThread::msleep(200), true));
    EXPECT_TRUE(padrao.RelatoriosDisponiveis());
}

TEST_F(AdminTeste, ANonAdministratorCannotGrantWhatHeLacksNorSaveHisOwnGroup) {
    // The limits for the whole test: on screen 6 all but Exclui, on screen 7 just Acessa, report
    // 5, and no extra permission.
    const qint64 meu =
        CriaGrupo(QStringLiteral("Supervisores"), QStringLiteral("<6@1110><7@1000>"), QStringLiteral(".5."));
    // The last argument gives this group AcessaConfigGlobal, which the acting user's group lacks.
    // It must neither block his saves nor be lost by them.
    const qint64 outro = CriaGrupo(QStringLiteral("Atendentes"), QStringLiteral("<1@1000>"), QString(), true);
    const qint64 eu =
        CriaUsuario(QStringLiteral("SUPER"), GeraHashSenha(QStringLiteral("x")), false, int(meu));
    ComoAgente(eu);
    TCadastro c(agente->sessao, IDTelaGruposAcesso);
    TGruposAcessoLogica l(agente->sessao, c);
    l.FonteRelatorios = [] {
        return std::optional<QList<TDadosRelatorio>>(QList<TDadosRelatorio>{
            {5, QStringLiteral("Cinco"), QString()}, {9, QStringLiteral("Nove"), QString()}});
    };
    QObject::connect(&c, &TCadastro::Carregado, [&] { l.CarregaRegistro(); });
    l.CarregaCaixasAsync();
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("GruposAcesso")));
    const auto linha = [&](int id) {
        for (int i = 0; i < l.Telas().size(); ++i)
            if (l.Telas()[i].ID == id)
                return i;
        return -1;
    };

    // His own group: refused even unchanged.
    ASSERT_TRUE(c.Navega(meu));
    // Toggled twice, the right ends as it began, yet the record is in editing. The refusal thus
    // depends on whose group it is and not on what changed.
    ASSERT_TRUE(l.AlternaDireito(linha(7), 1));
    ASSERT_TRUE(l.AlternaDireito(linha(7), 1));
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(Disse(QStringLiteral("Você não pode alterar o seu próprio grupo de acesso!")));
    ASSERT_TRUE(c.Cancela());

    // The other group keeps the extra permission it already had (he lacks it), but may not gain a
    // screen, a right or a report that he lacks.
    ASSERT_TRUE(c.Navega(outro));
    ASSERT_TRUE(l.AlternaDireito(linha(3), 0));
    EXPECT_FALSE(l.Salva());
    // Each refused grant is taken back before the next is tried, so every refusal has a single
    // cause.
    ASSERT_TRUE(l.AlternaDireito(linha(3), 0));
    // Acessa on 7 is within his rights and stays on until the save that succeeds; Altera, added
    // next, is what gets refused.
    ASSERT_TRUE(l.AlternaDireito(linha(7), 0));
    ASSERT_TRUE(l.AlternaDireito(linha(7), 2)); // Altera on 7: he has only Acessa
    EXPECT_FALSE(l.Salva());
    ASSERT_TRUE(l.AlternaDireito(linha(7), 2));
    ASSERT_TRUE(l.MarcaRelatorio(1, true)); // report 9
    EXPECT_FALSE(l.Salva());
    ASSERT_TRUE(l.MarcaRelatorio(1, false));
    ASSERT_TRUE(l.MarcaRelatorio(0, true)); // report 5: his own
    // What remains is Acessa on screen 7 and report 5, both his own. Screen 1 and
    // AcessaConfigGlobal, which he lacks, were there before, so the check must weigh what is added
    // and not all that the group holds.
    ASSERT_TRUE(l.Salva());
    TSQLGruposAcesso lido;
    ASSERT_TRUE(admin->retrieve(lido, outro));
    EXPECT_EQ(lido.AcessaTelas, QStringLiteral("<1@1000><7@1000>"));
    EXPECT_EQ(lido.Relatorios, QStringLiteral(".5."));
    EXPECT_TRUE(lido.AcessaConfigGlobal);
    // A new extra permission he lacks.
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Emails_PodeDesignar"), true));
    // The same group was saved a moment ago with a permission he lacks. This one goes from off to
    // on, which makes it a new grant.
    EXPECT_FALSE(l.Salva());
    EXPECT_TRUE(
        Disse(QStringLiteral("Você não pode liberar uma permissão adicional que o seu grupo não tem!")));
}
