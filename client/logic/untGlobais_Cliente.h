// untGlobais_Cliente: o arquivo de configurações do cliente (cfg_cliente.ini) e a sessão de um
// agente: usuário, grupo, configurações globais, cores, raiz dos arquivos e canal de eventos.
// Nada aqui é global: um teste pode rodar dois agentes no mesmo processo, cada um com a sua
// sessão e o seu módulo de dados.
#pragma once

#include "common/untCores.h"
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

// cfg_cliente.ini, seção "Configuracoes", na pasta de dados do cliente (criada quando falta). O
// arquivo é criado legível só pelo dono (guarda SenhaAdmin).
QString ArquivoConfigCliente();
QString LeConfigCliente(const QString& Chave, const QString& Padrao);
void GravaConfigCliente(const QString& Chave, const QString& Valor);

// A senha da conta Admin do serviço (SenhaAdmin de cfg_cliente.ini). Guardada selada (cofre do
// platform/crypto, com a chave "user.key" da pasta de dados do cliente, só do dono); um valor em
// claro de uma instalação anterior ainda vale e é selado na próxima gravação. Sem a chave, ou um
// valor selado que não abre: vazia (o servidor a recusa e a janela de conexão pergunta de novo).
QString LeSenhaServicoCliente();
// Sela e grava a senha; falso (com o motivo no Loga) quando a chave não pôde ser usada.
bool GravaSenhaServicoCliente(const QString& Senha);

// Contrato da interface IVersao que este cliente espera do servidor (e grava na sessão).
inline const QString VersaoContratoCliente = QStringLiteral("2016.03.29.11.15.06.833");

// Senha padrão da conta Admin do serviço (SenhaAdmin).
inline const QString SenhaAdminPadrao = QStringLiteral("draklim");

// Verdadeiro quando um depurador está preso ao processo (TracerPid em /proc/self/status).
bool SobDepurador();

class TSessaoCliente {
public:
    TSessaoCliente();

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

    // Paleta e as quatro cores que as telas usam nas linhas.
    TCoresPermitidas Cores;
    QColor corAzulEscuro, corVerde, corVermelho, corAmarelo;

    // Módulo de dados (conexão) e canal de eventos desta sessão; não são donos.
    Tdm* dm = nullptr;
    TComIntCliente* Eventos = nullptr;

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
