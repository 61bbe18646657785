// The first-run assistant's core over the server's fresh database (its ADMIN row holds the initial
// password of the server's settings): when it shows, the steps, the password change with its
// refusals, and the first mailbox with its group taken from the address.
#include "client/pedidos_em_trabalho.h"
#include "cliente_teste.h"

#include "client/logic/untWizardLogica.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kInicial = QStringLiteral("Senha Inicial ç");

class WizardTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        // The client keeps no copy of the initial password: the server answers whether ADMIN
        // still has it.
        agente = NovoAdministrador();
    }
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(WizardTeste, AFreshInstallationWalksThroughPasswordAndMailbox) {
    TWizard w(agente->sessao);
    ASSERT_TRUE(PrecisaMostrar(w));
    EXPECT_TRUE(w.PrecisaUsuario);
    EXPECT_TRUE(w.PrecisaCaixa);
    EXPECT_EQ(w.Titulo(), QStringLiteral("Bem-vindo (1/4)"));
    EXPECT_EQ(w.TextoBotao(), QStringLiteral("&Avançar >>"));
    TDadosCaixaWizard caixa;
    ASSERT_TRUE(Avanca(w, {}, {}, {}, caixa));
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);
    EXPECT_EQ(w.Titulo(), QStringLiteral("Troque a senha padrão (2/4)"));

    // The refusals, each keeping the step.
    struct Caso {
        QString padrao, nova, confirma, mensagem, campo;
    };
    const Caso casos[] = {
        {QStringLiteral("errada"), QStringLiteral("Nova1"), QStringLiteral("Nova1"),
         QStringLiteral("A senha padrão não está correta!"), QStringLiteral("SenhaPadrao")},
        {kInicial, QStringLiteral("Nova1"), QStringLiteral("Nova2"),
         QStringLiteral("As senhas digitadas não conferem!"), QStringLiteral("NovaSenha")},
        {kInicial, QString(), QString(), QStringLiteral("A senha digitada é inválida!"),
         QStringLiteral("NovaSenha")},
        {kInicial, kInicial, kInicial, QStringLiteral("A senha digitada é inválida!"),
         QStringLiteral("NovaSenha")},
    };
    for (const Caso& c : casos) {
        ponte->answerMessage(ui::IDOK);
        EXPECT_FALSE(Avanca(w, c.padrao, c.nova, c.confirma, caixa)) << c.mensagem.toStdString();
        EXPECT_EQ(ponte->messages().back().text, c.mensagem);
        EXPECT_EQ(w.CampoComErro, c.campo);
        EXPECT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);
    }
    EXPECT_FALSE(w.SenhasConferem(QStringLiteral("a"), QStringLiteral("b"), kInicial));
    EXPECT_FALSE(w.SenhasConferem(kInicial, kInicial, kInicial));
    EXPECT_TRUE(w.SenhasConferem(QStringLiteral("a"), QStringLiteral("a"), kInicial));

    ASSERT_TRUE(Avanca(w, kInicial, QStringLiteral("Nova Senha 1"), QStringLiteral("Nova Senha 1"), caixa));
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwCaixa);
    // The digest, read on the server's own account (an agent's session never gets it).
    auto admin_ = std::make_unique<TSQLUsuarios>();
    ASSERT_TRUE(admin->retrieve(*admin_, agente->sessao.IDUsuario()));
    EXPECT_TRUE(SenhaEmResumo(admin_->Senha));
    EXPECT_TRUE(ConfereSenha(QStringLiteral("Nova Senha 1"), admin_->Senha));

    // A missing field is named; then the mailbox is written with its group.
    caixa = {QStringLiteral("suporte@empresa.com.br"), QStringLiteral("pop.empresa.com.br"),
             QStringLiteral("smtp.empresa.com.br"), QStringLiteral("suporte"), QString()};
    ponte->answerMessage(ui::IDOK);
    EXPECT_FALSE(Avanca(w, {}, {}, {}, caixa));
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("Você deve preencher o campo Senha!"));
    caixa.Senha = QStringLiteral("segredo");
    ASSERT_TRUE(Avanca(w, {}, {}, {}, caixa));
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwFinal);
    EXPECT_EQ(w.TextoBotao(), QStringLiteral("Fin&alizar"));
    auto c = TSQLCaixas::CriaEPopula(QStringLiteral("ID>0"));
    ASSERT_TRUE(c->fillOne());
    EXPECT_EQ(c->Grupo, QStringLiteral("empresa"));
    EXPECT_EQ(c->Nome, QStringLiteral("suporte@empresa.com.br"));
    EXPECT_EQ(c->Email_Resposta, QStringLiteral("suporte@empresa.com.br"));
    EXPECT_EQ(c->POP3_Porta, QStringLiteral("110"));
    EXPECT_EQ(c->SMTP_Porta, QStringLiteral("587"));
    EXPECT_TRUE(c->POP3_Ativo);
    EXPECT_TRUE(c->SMTP_RequerAuth);

    // Done: the assistant no longer shows.
    TWizard depois(agente->sessao);
    EXPECT_FALSE(PrecisaMostrar(depois));
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

TEST_F(WizardTeste, OnlyAdministratorsAndOnlyTheMissingStep) {
    TSQLCaixas c;
    c.Nome = QStringLiteral("Vendas");
    ASSERT_GT(admin->add(c, true, false), 0);
    TWizard w(agente->sessao);
    ASSERT_TRUE(PrecisaMostrar(w));
    EXPECT_TRUE(w.PrecisaUsuario);
    EXPECT_FALSE(w.PrecisaCaixa);
    ASSERT_TRUE(Avanca(w, {}, {}, {}, {}));
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);
    ASSERT_TRUE(Avanca(w, kInicial, QStringLiteral("outra"), QStringLiteral("outra"), {}));
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwFinal);

    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    TWizard agenteComum(agente->sessao);
    EXPECT_FALSE(PrecisaMostrar(agenteComum));
}

// Whether ADMIN still has the initial password is the server's answer: a client without any local
// setting still asks for the change, and a server whose settings hold no initial password (or
// whose ADMIN already changed it) makes the step go away.
TEST_F(WizardTeste, ThePasswordStepIsAskedOfTheServer) {
    EXPECT_EQ(LeConfigCliente(QStringLiteral("SenhaAdminInicial"), QString()), QString());
    TSQLCaixas c;
    c.Nome = QStringLiteral("Vendas");
    ASSERT_GT(admin->add(c, true, false), 0);
    {
        TWizard w(agente->sessao);
        ASSERT_TRUE(PrecisaMostrar(w));
        EXPECT_TRUE(w.PrecisaUsuario);
    }
    // A local SenhaAdminInicial that differs from the server's changes nothing.
    GravaConfigCliente(QStringLiteral("SenhaAdminInicial"), QStringLiteral("outra coisa"));
    {
        TWizard w(agente->sessao);
        EXPECT_TRUE(PrecisaMostrar(w));
    }
    // ADMIN with another password: nothing to ask.
    auto a = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
    ASSERT_TRUE(a->fillOne());
    a->Senha = GeraHashSenha(QStringLiteral("trocada"));
    ASSERT_TRUE(admin->update(*a));
    {
        TWizard w(agente->sessao);
        EXPECT_FALSE(PrecisaMostrar(w));
        EXPECT_FALSE(w.PrecisaUsuario);
    }
}

TEST(GrupoDaCaixa, DomainUpToItsFirstDot) {
    EXPECT_EQ(TWizard::GrupoDaCaixa(QStringLiteral("x@empresa.com.br")), QStringLiteral("empresa"));
    EXPECT_EQ(TWizard::GrupoDaCaixa(QStringLiteral("x@localhost")), QStringLiteral("localhost"));
    EXPECT_EQ(TWizard::GrupoDaCaixa(QStringLiteral("sem-arroba")), QString());
}
