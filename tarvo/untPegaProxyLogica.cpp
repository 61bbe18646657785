/*
 * Turns a proxy string into an address and a port, and passes settings typed by the user to
 * TConfigProxy for storage. The environment lookup runs its first non-blank variable through the
 * same parser.
 */
#include "tarvo/untPegaProxyLogica.h"

#include "tarvo/untServicos.h"

namespace tarvo {

TSugestaoProxy SeparaProxy(const QString& valor) {
    TSugestaoProxy s;
    QString v = valor.trimmed();
    if (v.isEmpty())
        return s;
    for (const char* esquema : {"http://", "https://"})
        if (v.startsWith(QLatin1String(esquema), Qt::CaseInsensitive)) {
            v = v.mid(static_cast<qsizetype>(qstrlen(esquema)));
            break;
        }
    // The last '@' is used and is cut before the search for ':', so the colon inside the
    // credentials is not taken for the port separator: "u:p@x@host:80" leaves "host:80".
    const qsizetype arroba = v.lastIndexOf(QLatin1Char('@'));
    if (arroba >= 0)
        v = v.mid(arroba + 1);
    while (v.endsWith(QLatin1Char('/')))
        v.chop(1);
    const qsizetype doisPontos = v.indexOf(QLatin1Char(':'));
    if (doisPontos >= 0) {
        s.Endereco = v.left(doisPontos);
        s.Porta = v.mid(doisPontos + 1);
    } else {
        s.Endereco = v;
    }
    return s;
}

TSugestaoProxy SugestaoDoAmbiente() {
    // The order is the priority. A variable that is set but blank does not stop the search.
    for (const char* nome : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const QString valor = qEnvironmentVariable(nome);
        if (!valor.trimmed().isEmpty())
            return SeparaProxy(valor);
    }
    return {};
}

void SalvaProxy(const QString& pasta, const QString& endereco, const QString& porta, const QString& usuario,
                const QString& senha) {
    TConfigProxy c;
    c.Endereco = endereco.trimmed();
    c.Porta = porta.trimmed();
    c.Usuario = usuario;
    c.Senha = senha;
    c.Grava(pasta);
}

} // namespace tarvo
