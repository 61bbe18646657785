#include "client/cases/untTelasAdministracao.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untConfiguracoes.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untUsuarios.h"

void RegistraTelasAdministracao(TRegistroTelas& Registro, TSessaoCliente& Sessao,
                                std::function<void()> AplicaConfiguracoes) {
    Registro.Registra(IDTelaConfiguracoes, [&Sessao, AplicaConfiguracoes] {
        auto* tela = new TfrmConfiguracoes(Sessao);
        tela->Logica().AplicaConfiguracoes = AplicaConfiguracoes;
        return tela;
    });
    Registro.Registra(IDTelaCaixas, [&Sessao] { return new TfrmCaixas(Sessao); });
    Registro.Registra(IDTelaUsuarios, [&Sessao] { return new TfrmUsuarios(Sessao); });
    Registro.Registra(IDTelaGruposAcesso, [&Sessao] { return new TfrmGruposAcesso(Sessao); });
}
