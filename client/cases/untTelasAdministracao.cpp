#include "client/cases/untTelasAdministracao.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untConfiguracoes.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untUsuarios.h"
#include "client/untPesquisa.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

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
        tela->PesquisaNome = [&Sessao, tela] {
            return AbrePesquisa(Sessao, TSQLCaixas::Def().tableName, QStringLiteral("Nome"),
                                QStringLiteral("ID"), QStringLiteral("Grupo"), QString(), tela);
        };
        return tela;
    });
    Registro.Registra(IDTelaUsuarios, [&Sessao] {
        auto* tela = new TfrmUsuarios(Sessao);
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
