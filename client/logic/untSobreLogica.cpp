/*
 * Builds the texts and URLs of an About box from values compiled into the program. The title and
 * the version line both take the version from one function, so they cannot disagree.
 */
#include "client/logic/untSobreLogica.h"

#include "vd_versao_cliente.h"

QString VersaoInstalacao() {
    return QStringLiteral(VD_VERSAO_CLIENTE);
}

QString BuildPrograma() {
    const QString commit = QStringLiteral(VD_COMMIT_CLIENTE);
    const QString build = QStringLiteral(VD_BUILD_CLIENTE);
    return commit.isEmpty() ? build : build + QStringLiteral(" (") + commit + QLatin1Char(')');
}

QString TituloSobre() {
    return QStringLiteral("Sobre o Vexor Desk v") + VersaoInstalacao();
}

QString TextoVersao() {
    return QStringLiteral("Versão ") + VersaoInstalacao() + QStringLiteral(", Build ") + BuildPrograma();
}

const TContatosFabricante& ContatosFabricante() {
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const TContatosFabricante c{
        QStringLiteral("Tressel Software"),
        QStringLiteral("(11) 3090-4400"),
        {QStringLiteral("tressel.suporte1"), QStringLiteral("tressel.suporte2"),
         QStringLiteral("tressel.suporte3"), QStringLiteral("tressel.comercial")},
        QStringLiteral("vendas@tresselsoftware.com.br"),
        QStringLiteral("© Tressel Software Ltda. Todos os direitos reservados."),
        QStringLiteral("https://videoaulas.tresselsoftware.com.br/vexordesk"),
    };
    return c;
}

QUrl EnderecoChamada(const QString& Conta) {
    return QUrl(QStringLiteral("skype:") + Conta + QStringLiteral("?call"));
}

QUrl EnderecoEmail(const QString& Email) {
    return QUrl(QStringLiteral("mailto:") + Email);
}
