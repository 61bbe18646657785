// The register core against the real server process: navigation by ID over two record classes
// (rows with gaps, the ends, the ID prompt), the rights per action, insert/save, delete, cancel,
// and a user's stored password digest surviving a save. Also the signature picker's lists and preview.
#include "cliente_teste.h"

#include "client/email/logic/untInsereAssinaturasLogica.h"
#include "client/logic/untBaseCadastros.h"
#include "common/untSenhas.h"
#include "model/dbAssinaturas.h"
#include "model/dbCaixas.h"
#include "platform/ui/scripted_bridge.h"
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

namespace {

// One record class under test: its table and how a row with a given ID and name is written.
struct ClasseCadastro {
    const char* tabela;
    const char* campoNome;
    int idTela;
};

void PrintTo(const ClasseCadastro& c, std::ostream* os) {
    *os << c.tabela;
}

class CadastroTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAgente(QStringLiteral("PC1"));
        ComoAdministrador();
    }

    void ComoAdministrador() {
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente->sessao.UsuarioAtivo->ID = 1;
        agente->sessao.UsuarioAtivo->Administrador = true;
        agente->sessao.GrupoAcessoAtivo.reset();
    }
    void ComoAgente(const QString& AcessaTelas) {
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente->sessao.UsuarioAtivo->ID = 2;
        agente->sessao.UsuarioAtivo->Administrador = false;
        agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
        agente->sessao.GrupoAcessoAtivo->AcessaTelas = AcessaTelas;
    }

    qint64 CriaAssinatura(qint64 id, const QString& descricao, const QString& texto = QString()) {
        TSQLAssinaturas a;
        a.ID = id;
        a.Descricao = descricao;
        a.Texto = texto;
        return admin->add(a, true, id > 0);
    }
    qint64 CriaCaixa(qint64 id, const QString& nome) {
        TSQLCaixas c;
        c.ID = id;
        c.Nome = nome;
        c.Email = nome + QStringLiteral("@empresa.com.br");
        return admin->add(c, true, id > 0);
    }
    qint64 Cria(const ClasseCadastro& c, qint64 id, const QString& nome) {
        return QLatin1String(c.tabela) == QLatin1String("Assinaturas") ? CriaAssinatura(id, nome)
                                                                       : CriaCaixa(id, nome);
    }

    std::unique_ptr<Agente> agente;
};

class NavegacaoCadastro : public CadastroTeste, public ::testing::WithParamInterface<ClasseCadastro> {};

} // namespace

TEST_P(NavegacaoCadastro, MovesInIdOrderOverGapsAndStopsAtTheEnds) {
    const ClasseCadastro& classe = GetParam();
    TCadastro c(agente->sessao, classe.idTela);
    const QString campo = QLatin1String(classe.campoNome);

    // An empty table: no row, ID 0.
    ASSERT_TRUE(c.SetaTabela(QLatin1String(classe.tabela)));
    EXPECT_FALSE(c.TemLinha());
    EXPECT_EQ(c.IDAtual(), 0);

    // IDs 2, 10 and 11 (written out of order), so "next" must skip the gap by number, not text.
    ASSERT_EQ(Cria(classe, 11, QStringLiteral("onze")), 11);
    ASSERT_EQ(Cria(classe, 2, QStringLiteral("dois")), 2);
    ASSERT_EQ(Cria(classe, 10, QStringLiteral("dez")), 10);

    struct Passo {
        const char* acao;
        qint64 esperado;
        bool move;
    };
    const Passo passos[] = {
        {"Primeiro", 2, true},  {"Anterior", 2, false}, {"Proximo", 10, true}, {"Proximo", 11, true},
        {"Proximo", 11, false}, {"Anterior", 10, true}, {"Ultimo", 11, true},  {"Primeiro", 2, true},
    };
    for (const Passo& p : passos) {
        const QString acao = QLatin1String(p.acao);
        bool moveu = false;
        if (acao == QLatin1String("Primeiro"))
            moveu = c.Primeiro();
        else if (acao == QLatin1String("Anterior"))
            moveu = c.Anterior();
        else if (acao == QLatin1String("Proximo"))
            moveu = c.Proximo();
        else
            moveu = c.Ultimo();
        EXPECT_EQ(moveu, p.move) << p.acao;
        EXPECT_EQ(c.IDAtual(), p.esperado) << p.acao;
        EXPECT_EQ(c.Valor(QStringLiteral("ID")).toLongLong(), p.esperado) << p.acao;
    }
    EXPECT_EQ(c.Valor(campo).toString(), QStringLiteral("dois"));

    // The ID prompt: text asks again, a missing ID says so and asks again, a real ID shows it.
    ponte->answerInput(QStringLiteral("abc"));
    ponte->answerInput(QStringLiteral("7"));
    ponte->answerMessage(ui::IDOK);
    ponte->answerInput(QStringLiteral(" 10 "));
    EXPECT_TRUE(c.Navega(0));
    EXPECT_EQ(c.IDAtual(), 10);
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].text, QStringLiteral("ID não encontrado!"));
    EXPECT_EQ(ponte->messages()[0].caption, QStringLiteral("Informação"));
    EXPECT_EQ(ponte->inputs().size(), 3u);
    EXPECT_EQ(ponte->inputs()[0].caption, QStringLiteral("Digite o ID para qual deseja navegar"));
    EXPECT_EQ(ponte->inputs()[0].prompt, QStringLiteral("ID ="));

    // Cancelling the prompt shows the first row.
    ponte->answerInput(std::nullopt);
    EXPECT_FALSE(c.Navega(0));
    EXPECT_EQ(c.IDAtual(), 2);

    // A search result counts only as a positive number.
    EXPECT_FALSE(c.NavegaPara(QStringLiteral("abc")));
    EXPECT_FALSE(c.NavegaPara(QStringLiteral("0")));
    EXPECT_TRUE(c.NavegaPara(QStringLiteral("11")));
    EXPECT_EQ(c.IDAtual(), 11);
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

TEST_P(NavegacaoCadastro, InsertsSavesCancelsAndDeletes) {
    const ClasseCadastro& classe = GetParam();
    const QString campo = QLatin1String(classe.campoNome);
    ASSERT_GT(Cria(classe, 0, QStringLiteral("primeira")), 0);
    TCadastro c(agente->sessao, classe.idTela);
    ASSERT_TRUE(c.SetaTabela(QLatin1String(classe.tabela)));
    const qint64 primeira = c.IDAtual();

    // A new row, saved: shown with its new ID, as the server has it.
    ASSERT_TRUE(c.Insere());
    EXPECT_EQ(c.Estado(), TEstadoCadastro::Inserindo);
    EXPECT_EQ(c.IDAtual(), 0);
    EXPECT_EQ(c.Valor(campo).toString(), QString());
    ASSERT_TRUE(c.SetaValor(campo, QStringLiteral("nova")));
    ASSERT_TRUE(c.Salva());
    EXPECT_EQ(c.Estado(), TEstadoCadastro::Navegando);
    const qint64 nova = c.IDAtual();
    EXPECT_GT(nova, primeira);
    EXPECT_EQ(c.Valor(campo).toString(), QStringLiteral("nova"));

    // An edit cancelled: the server's copy comes back.
    ASSERT_TRUE(c.SetaValor(campo, QStringLiteral("rascunho")));
    EXPECT_EQ(c.Estado(), TEstadoCadastro::Editando);
    ponte->answerMessage(ui::IDNO);
    EXPECT_FALSE(c.Cancela());
    EXPECT_EQ(c.Valor(campo).toString(), QStringLiteral("rascunho"));
    ponte->answerMessage(ui::IDYES);
    EXPECT_TRUE(c.Cancela());
    EXPECT_EQ(c.IDAtual(), nova);
    EXPECT_EQ(c.Valor(campo).toString(), QStringLiteral("nova"));

    // A new row cancelled shows the first row; deleting an unsaved row does nothing.
    ASSERT_TRUE(c.Insere());
    EXPECT_FALSE(c.Apaga());
    ponte->answerMessage(ui::IDYES);
    EXPECT_TRUE(c.Cancela());
    EXPECT_EQ(c.IDAtual(), primeira);

    // "No" to the delete question keeps the row.
    ASSERT_TRUE(c.Navega(nova));
    ponte->answerMessage(ui::IDNO);
    EXPECT_FALSE(c.Apaga());

    // A real delete goes to the first row.
    const orm::TableDef* tabela = admin->model().table(QString::fromLatin1(classe.tabela));
    ASSERT_TRUE(c.Navega(primeira));
    ponte->answerMessage(ui::IDYES);
    EXPECT_TRUE(c.Apaga());
    EXPECT_EQ(c.IDAtual(), nova);
    EXPECT_EQ(admin->count(*tabela, QString(), {}).value_or(-1), 1);
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

TEST_P(NavegacaoCadastro, ADeleteWithTheServerStoppedAsksAndNeverLosesTheRow) {
    const ClasseCadastro& classe = GetParam();
    const orm::TableDef* tabela = admin->model().table(QString::fromLatin1(classe.tabela));
    const qint64 primeira = Cria(classe, 0, QStringLiteral("primeira"));
    const qint64 segunda = Cria(classe, 0, QStringLiteral("segunda"));
    ASSERT_GT(segunda, primeira);
    TCadastro c(agente->sessao, classe.idTela);
    ASSERT_TRUE(c.SetaTabela(QLatin1String(classe.tabela)));
    ASSERT_TRUE(c.Navega(segunda));

    // Server stopped, "No" to the connection question: the program ends (the bridge says so),
    // nothing was deleted and the row is still on screen.
    s->mata();
    QStringList perguntas;
    ponte->responde = [&](const QString& Texto) {
        perguntas << Texto;
        return Texto.startsWith(QStringLiteral("Confirma a exclusão")) ? IDYES : IDNO;
    };
    EXPECT_THROW(c.Apaga(), ui::TerminateRequested);
    ASSERT_EQ(perguntas.size(), 2) << perguntas.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(perguntas[1].contains(QLatin1String("Deseja tentar novamente?")));
    EXPECT_EQ(c.IDAtual(), segunda);
    EXPECT_TRUE(c.TemLinha());

    // "Yes" once the server is back: the same delete goes through, once, and the first row shows.
    perguntas.clear();
    ponte->responde = [&](const QString& Texto) {
        perguntas << Texto;
        if (Texto.contains(QLatin1String("tentar novamente")) && !s->rodando())
            EXPECT_TRUE(s->inicia()) << s->log().toStdString();
        return IDYES;
    };
    EXPECT_TRUE(c.Apaga());
    EXPECT_EQ(c.IDAtual(), primeira);
    ASSERT_TRUE(admin->connect());
    EXPECT_EQ(admin->count(*tabela, QString(), {}).value_or(-1), 1);
    ponte->responde = nullptr;
}

TEST_P(NavegacaoCadastro, ADeleteTheServerFailsIsShownAndTheRowStays) {
    const ClasseCadastro& classe = GetParam();
    const qint64 id = Cria(classe, 0, QStringLiteral("única"));
    // An agent reaching the server through a proxy that answers the delete with an error.
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    agente = NovoAgente(QStringLiteral("PC2"));
    ComoAdministrador();
    TCadastro c(agente->sessao, classe.idTela);
    ASSERT_TRUE(c.SetaTabela(QLatin1String(classe.tabela)));
    ASSERT_EQ(c.IDAtual(), id);
    proxy.script({FaultProxy::Act::Error500});
    ponte->answerMessage(ui::IDYES);
    ponte->answerMessage(ui::IDOK);
    EXPECT_FALSE(c.Apaga());
    const auto msgs = ponte->messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_TRUE(msgs[1].text.startsWith(QStringLiteral("Não foi possível apagar o registro!")))
        << msgs[1].text.toStdString();
    EXPECT_EQ(msgs[1].caption, QStringLiteral("Erro"));
    EXPECT_EQ(c.IDAtual(), id);
    EXPECT_EQ(c.Valor(QLatin1String(classe.campoNome)).toString(), QStringLiteral("única"));
    const orm::TableDef* tabela = admin->model().table(QString::fromLatin1(classe.tabela));
    EXPECT_EQ(admin->count(*tabela, QString(), {}).value_or(-1), 1);
}

INSTANTIATE_TEST_SUITE_P(Classes, NavegacaoCadastro,
                         ::testing::Values(ClasseCadastro{"Assinaturas", "Descricao", 4},
                                           ClasseCadastro{"Caixas", "Nome", 3}),
                         [](const ::testing::TestParamInfo<ClasseCadastro>& i) {
                             return std::string(i.param.tabela);
                         });

namespace {

// The rights of a group on the signatures screen (4) and what each action does with them.
struct CasoDireito {
    const char* nome;
    const char* acessaTelas;
    bool inclui, altera, apaga;
};

void PrintTo(const CasoDireito& c, std::ostream* os) {
    *os << c.nome;
}

class DireitosCadastro : public CadastroTeste, public ::testing::WithParamInterface<CasoDireito> {};

} // namespace

TEST_P(DireitosCadastro, EachActionAsksForItsOwnRight) {
    const CasoDireito& caso = GetParam();
    const qint64 id = CriaAssinatura(0, QStringLiteral("Padrão"));
    ASSERT_GT(id, 0);
    ComoAgente(QLatin1String(caso.acessaTelas));
    TCadastro c(agente->sessao, 4);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Assinaturas")));
    ASSERT_EQ(c.IDAtual(), id);

    const auto recusou = [this](const char* texto) {
        const auto msgs = ponte->messages();
        return !msgs.empty() && msgs.back().text == QString::fromUtf8(texto);
    };

    if (!caso.altera)
        ponte->answerMessage(ui::IDOK);
    EXPECT_EQ(c.SetaValor(QStringLiteral("Descricao"), QStringLiteral("Outra")), caso.altera);
    if (!caso.altera) {
        EXPECT_TRUE(recusou("Seu usuário não tem permissão para editar os registros!"));
        EXPECT_EQ(c.Valor(QStringLiteral("Descricao")).toString(), QStringLiteral("Padrão"));
    } else {
        ponte->answerMessage(ui::IDYES);
        EXPECT_TRUE(c.Cancela());
    }

    if (!caso.inclui)
        ponte->answerMessage(ui::IDOK);
    EXPECT_EQ(c.Insere(), caso.inclui);
    if (!caso.inclui) {
        EXPECT_TRUE(recusou("Seu usuário não tem permissão para incluir registros!"));
        EXPECT_EQ(c.IDAtual(), id); // refused before the row was replaced
    } else {
        ponte->answerMessage(ui::IDYES);
        EXPECT_TRUE(c.Cancela());
    }

    ponte->answerMessage(caso.apaga ? ui::IDNO : ui::IDOK);
    EXPECT_FALSE(c.Apaga());
    if (!caso.apaga)
        EXPECT_TRUE(recusou("Seu usuário não tem permissão para apagar registros!"));
    else
        EXPECT_EQ(ponte->messages().back().caption, QStringLiteral("Confirme"));
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Grupos, DireitosCadastro,
                         ::testing::Values(CasoDireito{"SoAcesso", "<4@1000>", false, false, false},
                                           CasoDireito{"Tudo", "<4@1111>", true, true, true},
                                           CasoDireito{"IncluiEApaga", "<4@1101>", true, false, true},
                                           CasoDireito{"SoAltera", "<4@1010>", false, true, false},
                                           // The block of screen 14 gives nothing on screen 4.
                                           CasoDireito{"OutraTela", "<14@1111>", false, false, false}),
                         [](const ::testing::TestParamInfo<CasoDireito>& i) {
                             return std::string(i.param.nome);
                         });

TEST_F(CadastroTeste, AUserSaveKeepsTheStoredPasswordUnlessOneIsTyped) {
    const QString resumo = GeraHashSenha(QStringLiteral("antiga"));
    const qint64 id = CriaUsuario(QStringLiteral("ANA"), resumo, false);
    ASSERT_GT(id, 0);
    TCadastro c(agente->sessao, 5);
    ASSERT_TRUE(c.SetaTabela(QStringLiteral("Usuarios")));
    ASSERT_TRUE(c.Navega(id));
    // The digest never reaches an editor.
    EXPECT_EQ(c.Valor(QStringLiteral("Senha")).toString(), QString());

    const auto senhaGuardada = [&] {
        TSQLUsuarios u;
        EXPECT_TRUE(admin->retrieve(u, id));
        return u.Senha;
    };
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Nome"), QStringLiteral("Ana Souza")));
    ASSERT_TRUE(c.Salva());
    EXPECT_EQ(senhaGuardada(), resumo);
    EXPECT_EQ(c.Valor(QStringLiteral("Nome")).toString(), QStringLiteral("Ana Souza"));

    // A typed password is stored as a new digest.
    ASSERT_TRUE(c.SetaValor(QStringLiteral("Senha"), QStringLiteral("nova senha")));
    ASSERT_TRUE(c.Salva());
    const QString nova = senhaGuardada();
    EXPECT_NE(nova, resumo);
    EXPECT_TRUE(SenhaEmResumo(nova));
    EXPECT_TRUE(ConfereSenha(QStringLiteral("nova senha"), nova));
    EXPECT_EQ(c.Valor(QStringLiteral("Senha")).toString(), QString());
}

TEST_F(CadastroTeste, ThePickerBuildsDottedListsAndThePreview) {
    ASSERT_EQ(CriaAssinatura(4, QStringLiteral("Cordial"), QStringLiteral("Prezado <NomeUsuario>")), 4);
    ASSERT_EQ(CriaAssinatura(9, QStringLiteral("Rodapé"), QStringLiteral("Atenciosamente,\nSuporte")), 9);
    TInsereAssinaturas p(agente->sessao);

    // Two empty lists: nothing chosen, two empty results.
    // The signatures are read by job, as the window asks.
    p.SetaAsync(QString(), QString());
    ASSERT_TRUE(p.Trabalhos().Espera());
    ASSERT_EQ(p.Disponiveis().size(), 2);
    EXPECT_TRUE(p.Escolhidas(TParteEmail::Cabecalho).isEmpty());
    EXPECT_EQ(p.Cabecalho(), QString());
    EXPECT_EQ(p.Rodape(), QString());

    // Signature 4 twice in the header, then one removed.
    ASSERT_TRUE(p.Insere(TParteEmail::Cabecalho, 0));
    ASSERT_TRUE(p.Insere(TParteEmail::Cabecalho, 0));
    EXPECT_EQ(p.Cabecalho(), QStringLiteral(".4.4."));
    ASSERT_TRUE(p.Apaga(TParteEmail::Cabecalho, 1));
    EXPECT_EQ(p.Cabecalho(), QStringLiteral(".4."));
    EXPECT_FALSE(p.Apaga(TParteEmail::Rodape, 0));
    EXPECT_FALSE(p.Insere(TParteEmail::Rodape, 5));
    ASSERT_TRUE(p.Insere(TParteEmail::Rodape, 1));
    EXPECT_EQ(p.Rodape(), QStringLiteral(".9."));
    EXPECT_EQ(p.MontaExemplo(),
              QStringLiteral("Prezado <NomeUsuario>\n\nOlá,\n\n\nAtenciosamente,\nSuporte"));

    // Existing lists are read back in order; an ID that no longer exists is left out.
    p.SetaAsync(QStringLiteral(".9.4.77."), QStringLiteral(".4."));
    ASSERT_TRUE(p.Trabalhos().Espera());
    EXPECT_EQ(p.Cabecalho(), QStringLiteral(".9.4."));
    EXPECT_EQ(p.Rodape(), QStringLiteral(".4."));
    ASSERT_EQ(p.Escolhidas(TParteEmail::Cabecalho).size(), 2);
    EXPECT_EQ(p.Escolhidas(TParteEmail::Cabecalho)[0].Descricao, QStringLiteral("Rodapé"));
}

TEST(InsereVariavel, GoesAtTheCaretWithoutSplittingTheLine) {
    EXPECT_EQ(InsereVariavel(QStringLiteral("Olá  tudo bem"), 4, QStringLiteral("<NomeUsuario>")),
              QStringLiteral("Olá <NomeUsuario> tudo bem"));
    EXPECT_EQ(InsereVariavel(QStringLiteral("abc"), 99, QStringLiteral("<X>")), QStringLiteral("abc<X>"));
    EXPECT_EQ(InsereVariavel(QString(), 0, QStringLiteral("<X>")), QStringLiteral("<X>"));
}
