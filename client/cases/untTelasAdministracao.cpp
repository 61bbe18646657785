/*
 * Tells the screen registry how to build the settings, mailbox, user and access group screens, and
 * joins to them what they need from other modules. Each registration stores a factory that creates
 * the screen and fills in its callbacks before returning it. The mailbox screen also receives two
 * functions that open the POP3 and SMTP test dialogs with the values currently in its editors.
 */
#include "client/cases/untTelasAdministracao.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untConfiguracoes.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untUsuarios.h"
#include "client/email/untTestaPOP3.h"
#include "client/email/untTestaSMTP.h"
#include "client/untPesquisa.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// "Testar" das abas POP3 e SMTP: os valores dos editores como estão (gravados ou não).
void TestaPOP3(TfrmCaixas& Tela) {
    TfrmTestaPOP3 dialogo(&Tela);
    // A reference to the dialog's own logic: the values have to be in it before exec(), which
    // blocks until the dialog closes.
    TTestaPOP3& t = dialogo.Logica();
    t.Host = Tela.edtPOP3_Host->text();
    t.Porta = Tela.edtPOP3_Porta->text();
    t.Usuario = Tela.edtPOP3_Usuario->text();
    t.Senha = Tela.edtPOP3_Senha->text();
    // The position in the combo box is itself the value passed, so reordering its items changes
    // the meaning.
    t.TipoSSL = Tela.cbbPOP3_SSL->currentIndex();
    dialogo.exec();
}

void TestaSMTP(TfrmCaixas& Tela) {
    TfrmTestaSMTP dialogo(&Tela);
    // As mesmas regras do envio do monitor (a conta do POP3 com "Usa Dados do POP3 para validar").
    TSQLCaixas c;
    // This record is only a carrier for DaCaixa; nothing here saves it.
    c.SMTP_Host = Tela.edtSMTP_Host->text();
    c.SMTP_Porta = Tela.edtSMTP_Porta->text();
    c.SMTP_Usuario = Tela.edtSMTP_Usuario->text();
    c.SMTP_Senha = Tela.edtSMTP_Senha->text();
    c.SMTP_SSLTipo = Tela.cbbSMTP_SSL->currentIndex();
    c.POP3_Usuario = Tela.edtPOP3_Usuario->text();
    c.POP3_Senha = Tela.edtPOP3_Senha->text();
    c.SMTP_RequerAuth = Tela.Marcado(QStringLiteral("SMTP_RequerAuth"));
    c.SMTP_LogonSeguro = Tela.Marcado(QStringLiteral("SMTP_LogonSeguro"));
    c.SMTP_P3BUsaCfgPOP = Tela.Marcado(QStringLiteral("SMTP_P3BUsaCfgPOP"));
    dialogo.Logica().DaCaixa(c);
    dialogo.exec();
}

} // namespace

// The factories keep Sessao by reference, so it must outlive the registry. AplicaConfiguracoes is
// copied into its factory, since the parameter is gone by the time a screen is opened.
void RegistraTelasAdministracao(TRegistroTelas& Registro, TSessaoCliente& Sessao,
                                std::function<void()> AplicaConfiguracoes) {
    Registro.Registra(IDTelaConfiguracoes, [&Sessao, AplicaConfiguracoes] {
        auto* tela = new TfrmConfiguracoes(Sessao);
        tela->Logica().AplicaConfiguracoes = AplicaConfiguracoes;
        return tela;
    });
    // As pesquisas pelo nome (e pelo login) de cada cadastro devolvem o ID a navegar.
    Registro.Registra(IDTelaCaixas, [&Sessao] {
        auto* tela = new TfrmCaixas(Sessao);
        tela->SetaTestes(&TestaPOP3, &TestaSMTP);
        // The callback is stored in the very screen it captures, so the pointer lives as long as
        // the callback does; tela is also the parent given to the search.
        tela->PesquisaNome = [&Sessao, tela] {
            return AbrePesquisa(Sessao, TSQLCaixas::Def().tableName, QStringLiteral("Nome"),
                                QStringLiteral("ID"), QStringLiteral("Grupo"), QString(), tela);
        };
        return tela;
    });
    Registro.Registra(IDTelaUsuarios, [&Sessao] {
        auto* tela = new TfrmUsuarios(Sessao);
        // The two searches mirror each other: one looks by Login with Nome alongside, the other by
        // Nome with Login alongside.
        tela->PesquisaLogin = [&Sessao, tela] {
            return AbrePesquisa(Sessao, TSQLUsuarios::Def().tableName, QStringLiteral("Login"),
                                QStringLiteral("ID"), QStringLiteral("Nome"), QString(), tela);
        };
        tela->PesquisaNome = [&Sessao, tela] {
            return AbrePesquisa(Sessao, TSQLUsuarios::Def().tableName, QStringLiteral("Nome"),
                                QStringLiteral("ID"), QStringLiteral("Login"), QString(), tela);
        };
        return tela;
    });
    Registro.Registra(IDTelaGruposAcesso, [&Sessao] {
        auto* tela = new TfrmGruposAcesso(Sessao);
        tela->PesquisaNome = [&Sessao, tela] {
            return AbrePesquisa(Sessao, TSQLGruposAcesso::Def().tableName, QStringLiteral("Nome"),
                                QStringLiteral("ID"), QString(), QString(), tela);
        };
        return tela;
    });
}
