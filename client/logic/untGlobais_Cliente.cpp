/*
 * Sets up an agent's session and answers questions about its user, rights, navigation and
 * connection, with harmless defaults while these are still unset.
 */
#include "client/logic/untGlobais_Cliente.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untNavegacao.h"
#include "common/untFuncoesGerais.h"

TSessaoCliente::TSessaoCliente()
    : NomeComputador(PegaNomeComputador()), corAzulEscuro(Cores.AzulEscuro), corVerde(Cores.Verde),
      corVermelho(Cores.Vermelho), corAmarelo(Cores.Amarelo) {}

INavegacao& TSessaoCliente::Navega() const {
    static TNavegacaoNula nula;
    return Navegacao ? *Navegacao : nula;
}

qint64 TSessaoCliente::IDUsuario() const {
    return UsuarioAtivo ? UsuarioAtivo->ID : 0;
}

bool TSessaoCliente::Administrador() const {
    return UsuarioAtivo && UsuarioAtivo->Administrador;
}

bool TSessaoCliente::AcessaTela(int IDTela) const {
    if (!UsuarioAtivo)
        return false;
    if (UsuarioAtivo->Administrador)
        return true;
    // A non-administrator needs a loaded group that lists acAcessa for this screen; without a
    // group, access is refused.
    return GrupoAcessoAtivo && GrupoAcessoAtivo->AcessosATela(IDTela).contains(acAcessa);
}

IModuloDados* TSessaoCliente::ModuloDosTrabalhos() {
    return dm;
}

TEscopoSessao::TEscopoSessao(TSessaoCliente& Sessao) {
    // Without a data module escopo_ stays empty, and this object changes nothing for the thread.
    if (Sessao.dm)
        escopo_.emplace(*Sessao.dm);
}
