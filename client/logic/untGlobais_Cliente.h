// untGlobais_Cliente: a sessão de um agente: usuário, grupo, configurações globais, cores, raiz
// dos arquivos, canal de eventos e navegação (o arquivo de configurações do cliente está em
// untConfigCliente). Nada aqui é global: um teste pode rodar dois agentes no mesmo processo, cada
// um com a sua sessão e o seu módulo de dados.
#pragma once

#include "client/logic/untConfigCliente.h"
#include "common/untCores.h"
#include "common/untTrabalhos.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Tdm;
class TComIntCliente;
class TdmRel;
class INavegacao;

class TSessaoCliente : public IAmbienteTrabalhos {
public:
    TSessaoCliente();

    // Os trabalhos das telas rodam pela conexão da sessão (quando ela tem módulo de dados próprio).
    IModuloDados* ModuloDosTrabalhos() override;

    // O usuário logado (nulo antes do login) e, para quem não é administrador, o seu grupo.
    std::unique_ptr<TSQLUsuarios> UsuarioAtivo;
    std::unique_ptr<TSQLGruposAcesso> GrupoAcessoAtivo;
    // A linha de configurações globais da instalação.
    TSQLConfigGlobal ConfigGlobal;
    // Raiz dos arquivos deste cliente: a da linha global, ou a do tsl.cfg quando houver (só para
    // este cliente; nunca gravada na linha compartilhada).
    QString RaizArquivos;
    // A linha de sessão (TSQLUsuariosLogados) que este cliente inseriu; 0 sem sessão.
    qint64 IDSessao = 0;
    // Nome deste computador (PegaNomeComputador), lido na criação.
    QString NomeComputador;
    // A senha que o usuário digitou no login, só na memória do processo (nunca gravada nem
    // logada): o serviço de relatórios recebe cada agente com a conta dele.
    QString SenhaAtiva;

    // Paleta e as quatro cores que as telas usam nas linhas.
    TCoresPermitidas Cores;
    QColor corAzulEscuro, corVerde, corVermelho, corAmarelo;

    // Módulo de dados (conexão) e canal de eventos desta sessão; não são donos.
    Tdm* dm = nullptr;
    TComIntCliente* Eventos = nullptr;
    // O módulo de relatórios (dmRelatorios), criado pela janela principal; não é dono.
    TdmRel* dmRel = nullptr;
    // Como as telas abrem umas às outras (logic/untNavegacao): a da janela principal, que o
    // programa instala; não é dona. Navega() nunca é nula: sem navegação, nada abre.
    INavegacao* Navegacao = nullptr;
    INavegacao& Navega() const;

    qint64 IDUsuario() const;
    bool Administrador() const;
    // O direito de acesso à tela (administrador: todos).
    bool AcessaTela(int IDTela) const;
};

// Enquanto vive, as operações de registro desta thread vão pela conexão da sessão (quando ela
// tem módulo de dados próprio).
class TEscopoSessao {
public:
    explicit TEscopoSessao(TSessaoCliente& Sessao);

private:
    std::optional<TModuloDadosDaThread> escopo_;
};
