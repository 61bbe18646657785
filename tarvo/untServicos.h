#pragma once
// O cliente SOAP do serviço do fabricante (IMsgs e IConU) e as configurações de proxy que ele
// usa (bnm_prx.tsl).
#include "platform/soap/SoapClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo {

// Proxy gravado em bnm_prx.tsl na pasta da biblioteca. A senha fica selada com a chave do
// usuário; um valor antigo gravado em claro ainda é lido como a própria senha.
struct TConfigProxy {
    QString Endereco;
    QString Porta;
    QString Usuario;
    QString Senha;

    static QString Arquivo(const QString& pasta);
    // nullopt quando o arquivo não existe. Lança ErroTarvo quando a senha selada não abre.
    static std::optional<TConfigProxy> Le(const QString& pasta);
    // Grava (substituindo) o arquivo, só legível pelo dono; lança ErroTarvo na falha.
    void Grava(const QString& pasta) const;
    // "endereco" ou "endereco:porta".
    QString Servidor() const;
};

enum TTipoAviso { taNews, taBanner, taMensagem };

struct TRetorno {
    int Software = 0;
    QString Solucao;
    QByteArray Arquivo;
    TTipoAviso TipoAviso = taNews;
    QString Hint;
    QDateTime Validade;
    QString Prioridade;
    QString Versao;
    QString Cognitivo;
    int Intervalo = 0;
    QString UF;
    int ID = 0;
    QString UsaNFe;
    QString UsaNFCe;
    QString UsaNFS;
    QString UsaCF;
    QString CNPJ;
};

enum class TServico { IMsgs, IConU };

inline constexpr char kNsMsgs[] = "urn:untRegistroIntf-IMsgs";
inline constexpr char kNsConU[] = "urn:untRegistroIntf-IConU";

// O cliente SOAP de um serviço: endereço pela homologação e pela configuração local, proxy e
// credenciais do bnm_prx.tsl da pasta.
soap::Client CriaProxyServico(TServico servico, const QString& pasta, bool homologacao);

// IMsgs.VerificaConexao: o texto que o serviço responde.
QString VerificaConexaoServico(const QString& pasta, bool homologacao);

struct TParametrosMensagem {
    int Software = 0;
    QString Solucao, UF, Versao, CNPJ;
    bool UsaNFe = false, UsaNFCe = false, UsaNFS = false, UsaCupom = false;
    int UltimoRegistro = 0;
};
// IMsgs.PegaMensagem: nullopt quando o serviço não tem mensagem nova.
std::optional<TRetorno> PegaMensagemServico(const QString& pasta, bool homologacao,
                                            const TParametrosMensagem& p);

struct TParametrosConexao {
    int Software = 0;
    QString Solucao, CNPJ, Versao, Telefone;
    bool UsaNFe = false, UsaNFC = false, UsaNFS = false, UsaCupom = false;
    QString Maquina, Empresa, Cidade, UF, PathBancoDados;
};
// IConU.LogConU.
void LogConUServico(const QString& pasta, bool homologacao, const TParametrosConexao& p);

// O TRetorno de um elemento da resposta (exposto para os testes).
TRetorno LeRetorno(const soap::Element& e);

} // namespace tarvo
