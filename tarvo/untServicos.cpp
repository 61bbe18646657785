/*
 * Makes the SOAP calls to the two services and converts their answers to plain structs, and also
 * reads and writes the proxy settings those calls use. Each operation asks CriaProxyServico for a
 * new client, which reads tarvo.cfg and the proxy file again, so a changed setting applies from
 * the next call. Answers that carry a message go through LeRetorno, which refuses one without a
 * known type or a numeric ID.
 */
#include "tarvo/untServicos.h"

#include "platform/crypto/SecretBox.h"
#include "tarvo/untTarvoComum.h"

#include <QFile>

namespace tarvo {

QString TConfigProxy::Arquivo(const QString& pasta) {
    return ComBarra(pasta) + QStringLiteral("bnm_prx.tsl");
}

std::optional<TConfigProxy> TConfigProxy::Le(const QString& pasta) {
    const QString arquivo = Arquivo(pasta);
    // A missing file gives nullopt, which makes CriaProxyServico leave the proxy options
    // untouched. A file that exists but lacks some names still gives a configuration, with those
    // fields empty.
    if (!QFile::exists(arquivo))
        return std::nullopt;
    const auto mapa = LeArquivoNomeValor(arquivo);
    TConfigProxy c;
    c.Endereco = Valor(mapa, QStringLiteral("endereco")).trimmed();
    c.Porta = Valor(mapa, QStringLiteral("porta")).trimmed();
    // User and password keep their outer spaces, which can be part of a credential; address and
    // port are trimmed.
    c.Usuario = Valor(mapa, QStringLiteral("usuario"));
    const QString senha = Valor(mapa, QStringLiteral("senha"));
    // An empty value means no password, so the box is not used at all. Grava writes "senha=" with
    // nothing after it in the same case.
    if (!senha.isEmpty()) {
        QString erro;
        const auto aberta = crypto::SecretBox(crypto::KeyScope::User).openOrPlain(senha, &erro);
        if (!aberta)
            throw ErroTarvo(QStringLiteral("Não foi possível ler a senha do proxy: ") + erro);
        c.Senha = *aberta;
    }
    return c;
}

void TConfigProxy::Grava(const QString& pasta) const {
    QString senhaGravada;
    // Sealing comes before any file work, so when it fails the exception leaves the file already
    // on disk as it was.
    if (!Senha.isEmpty()) {
        QString erro;
        const auto selada = crypto::SecretBox(crypto::KeyScope::User).seal(Senha, &erro);
        if (!selada)
            throw ErroTarvo(QStringLiteral("Não foi possível proteger a senha do proxy: ") + erro);
        senhaGravada = *selada;
    }
    // A line break inside a value would start a new line, which the reader would take as another
    // name=value pair. The user "a\nb" is stored as "ab".
    auto limpa = [](QString v) { return v.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); };
    if (!GravaLinhas(Arquivo(pasta),
                     {QStringLiteral("endereco=") + limpa(Endereco), QStringLiteral("porta=") + limpa(Porta),
                      QStringLiteral("usuario=") + limpa(Usuario), QStringLiteral("senha=") + senhaGravada},
                     true))
        throw ErroTarvo(QStringLiteral("Não foi possível gravar %1").arg(Arquivo(pasta)));
}

QString TConfigProxy::Servidor() const {
    // The port is trimmed here too, because the fields can be filled without going through Le:
    // "host" with " 3128 " gives "host:3128", and a blank port gives just "host".
    if (Porta.trimmed().isEmpty())
        return Endereco;
    return Endereco + QLatin1Char(':') + Porta.trimmed();
}

soap::Client CriaProxyServico(TServico servico, const QString& pasta, bool homologacao) {
    const TConfiguracaoTarvo cfg = TConfiguracaoTarvo::Le(pasta);
    soap::Options o;
    // The service path is appended directly because TConfiguracaoTarvo::Le ends both roots with
    // "/".
    o.url = (homologacao ? cfg.EnderecoHomologacao : cfg.EnderecoProducao) +
            (servico == TServico::IMsgs ? QStringLiteral("tarvex.dll/soap/IMsgs")
                                        : QStringLiteral("tarvex.dll/soap/IConU"));
    o.caFile = cfg.CertificadosCA;
    // Le throws when the stored password does not open, so the caller gets the error here, before
    // any request, and not a client without credentials.
    if (const auto proxy = TConfigProxy::Le(pasta)) {
        o.proxy = proxy->Servidor();
        o.proxyUser = proxy->Usuario;
        o.proxyPassword = proxy->Senha;
    }
    return soap::Client(o);
}

namespace {

QString AcaoMsgs(const QString& operacao) {
    // The action is the namespace, '#' and the operation, as in
    // "urn:untRegistroIntf-IMsgs#PegaMensagem".
    return QLatin1String(kNsMsgs) + QLatin1Char('#') + operacao;
}

// O elemento de retorno dentro da resposta (o primeiro filho); nullptr quando não há.
const soap::Element* ElementoRetorno(const soap::Element& resposta) {
    // The pointer refers to data inside resposta, so the caller must keep resposta alive while
    // using it.
    return resposta.children.isEmpty() ? nullptr : &resposta.children.first();
}

} // namespace

TRetorno LeRetorno(const soap::Element& e) {
    TRetorno r;
    bool ok = false;
    // Text that is not a number becomes 0 without an error, here and in Intervalo; of the numeric
    // fields, ID alone is checked.
    r.Software = e.childText(u"Software").trimmed().toInt();
    r.Solucao = e.childText(u"Solucao");
    // An absent Arquivo leaves an empty byte array, just as an absent Validade leaves a null date.
    if (const auto* a = e.child(u"Arquivo"))
        r.Arquivo = a->toBase64Bytes();
    // A missing type arrives as empty text and is refused like an unknown one; otherwise the
    // struct's default, taNews, would pass for a received value.
    const QString tipo = e.childText(u"TipoAviso").trimmed();
    if (tipo == QLatin1String("taBanner"))
        r.TipoAviso = taBanner;
    else if (tipo == QLatin1String("taMensagem"))
        r.TipoAviso = taMensagem;
    else if (tipo == QLatin1String("taNews"))
        r.TipoAviso = taNews;
    else
        throw ErroTarvo(QStringLiteral("Tipo de aviso desconhecido: '%1'").arg(tipo));
    r.Hint = e.childText(u"Hint");
    if (const auto* v = e.child(u"Validade"))
        r.Validade = v->toDateTime();
    r.Prioridade = e.childText(u"Prioridade");
    r.Versao = e.childText(u"Versao");
    r.Cognitivo = e.childText(u"Cognitivo");
    r.Intervalo = e.childText(u"Intervalo").trimmed().toInt();
    r.UF = e.childText(u"UF");
    // The ok flag tells a missing or unreadable ID from a real 0, since toInt returns 0 for both.
    r.ID = e.childText(u"ID").trimmed().toInt(&ok);
    if (!ok)
        throw ErroTarvo(QStringLiteral("Mensagem recebida sem ID"));
    r.UsaNFe = e.childText(u"UsaNFe");
    r.UsaNFCe = e.childText(u"UsaNFCe");
    r.UsaNFS = e.childText(u"UsaNFS");
    r.UsaCF = e.childText(u"UsaCF");
    r.CNPJ = e.childText(u"CNPJ");
    return r;
}

QString VerificaConexaoServico(const QString& pasta, bool homologacao) {
    const soap::Client c = CriaProxyServico(TServico::IMsgs, pasta, homologacao);
    const soap::Element resposta = c.call(QLatin1String(kNsMsgs), AcaoMsgs(QStringLiteral("VerificaConexao")),
                                          QStringLiteral("VerificaConexao"), {});
    const soap::Element* r = ElementoRetorno(resposta);
    return r ? r->text : QString();
}

std::optional<TRetorno> PegaMensagemServico(const QString& pasta, bool homologacao,
                                            const TParametrosMensagem& p) {
    using soap::Param;
    const soap::Client c = CriaProxyServico(TServico::IMsgs, pasta, homologacao);
    const soap::Element resposta = c.call(
        QLatin1String(kNsMsgs), AcaoMsgs(QStringLiteral("PegaMensagem")), QStringLiteral("PegaMensagem"),
        {Param::integer(QStringLiteral("ASoftware"), p.Software),
         Param::string(QStringLiteral("ASolucao"), p.Solucao), Param::string(QStringLiteral("AUF"), p.UF),
         Param::string(QStringLiteral("AVersao"), p.Versao), Param::string(QStringLiteral("ACNPJ"), p.CNPJ),
         Param::boolean(QStringLiteral("AUsaNFe"), p.UsaNFe),
         Param::boolean(QStringLiteral("AUsaNFCe"), p.UsaNFCe),
         Param::boolean(QStringLiteral("AUsaNFS"), p.UsaNFS),
         Param::boolean(QStringLiteral("AUsaCupom"), p.UsaCupom),
         Param::integer(QStringLiteral("AUltimoRegistro"), p.UltimoRegistro)});
    const soap::Element* r = ElementoRetorno(resposta);
    // An absent return element, a nil one and one without children all mean that there is no
    // message. They must be sorted out before LeRetorno, which would throw for the missing type.
    if (!r || r->nil || r->children.isEmpty())
        return std::nullopt;
    return LeRetorno(*r);
}

void LogConUServico(const QString& pasta, bool homologacao, const TParametrosConexao& p) {
    using soap::Param;
    const soap::Client c = CriaProxyServico(TServico::IConU, pasta, homologacao);
    // The response is discarded. The NFC flag is sent as AUsaNFC here but as AUsaNFCe in
    // PegaMensagem, so the two parameter lists cannot be shared as they stand.
    c.call(QLatin1String(kNsConU), QLatin1String(kNsConU) + QStringLiteral("#LogConU"),
           QStringLiteral("LogConU"),
           {Param::integer(QStringLiteral("ASoftware"), p.Software),
            Param::string(QStringLiteral("ASolucao"), p.Solucao),
            Param::string(QStringLiteral("ACNPJ"), p.CNPJ),
            Param::string(QStringLiteral("AVersao"), p.Versao),
            Param::string(QStringLiteral("ATelefone"), p.Telefone),
            Param::boolean(QStringLiteral("AUsaNFe"), p.UsaNFe),
            Param::boolean(QStringLiteral("AUsaNFC"), p.UsaNFC),
            Param::boolean(QStringLiteral("AUsaNFS"), p.UsaNFS),
            Param::boolean(QStringLiteral("AUsaCupom"), p.UsaCupom),
            Param::string(QStringLiteral("AMaquina"), p.Maquina),
            Param::string(QStringLiteral("AEmpresa"), p.Empresa),
            Param::string(QStringLiteral("ACidade"), p.Cidade), Param::string(QStringLiteral("AUF"), p.UF),
            Param::string(QStringLiteral("APathBancoDados"), p.PathBancoDados)});
}

} // namespace tarvo
