// The mail peers as the monitor's tests use them: a mailbox's POP3 and SMTP settings pointing at
// Dovecot and at the aiosmtpd peer, and a mail session run to its end.
#pragma once

#include "model/dbCaixas.h"
#include "platform/mail/MailPeers.h"

#include <QObject>
#include <QTest>

#include <utility>

// The mailbox reads `usuario`'s mailbox on Dovecot through its plain port.
inline void RecebePeloDovecot(TSQLCaixas& c, const peers::DovecotPeer& dovecot,
                              const QString& usuario = mailtest::kUser,
                              const QString& senha = mailtest::kPassword) {
    c.POP3_Ativo = true;
    c.POP3_Host = QStringLiteral("127.0.0.1");
    c.POP3_Porta = QString::number(dovecot.plainPort());
    c.POP3_Usuario = usuario;
    c.POP3_Senha = senha;
}

// The mailbox sends through the SMTP peer with the test account, logging on with AUTH; TLS mode
// 1 uses the peer's implicit-TLS port, the others its plain port.
inline void EnviaPeloPar(TSQLCaixas& c, const peers::SmtpPeer& smtp, int tls = 0,
                         const QString& senha = mailtest::kPassword) {
    c.SMTP_Ativo = true;
    c.SMTP_Host = QStringLiteral("127.0.0.1");
    c.SMTP_Porta =
        QString::number(smtp.port(tls == 1 ? QStringLiteral("implicit") : QStringLiteral("plain")));
    c.SMTP_SSLTipo = tls;
    c.SMTP_RequerAuth = true;
    c.SMTP_LogonSeguro = true;
    c.SMTP_Usuario = mailtest::kUser;
    c.SMTP_Senha = senha;
}

// Starts the POP3 or SMTP session (Conecta with the arguments given) and waits for
// SessaoTerminada, 60 s at the most; false when the session did not end.
template <class Sessao, class... Args> bool RodaSessao(Sessao& sessao, Args&&... args) {
    bool terminou = false;
    QObject contexto;
    QObject::connect(&sessao, &Sessao::SessaoTerminada, &contexto, [&] { terminou = true; });
    sessao.Conecta(std::forward<Args>(args)...);
    return QTest::qWaitFor([&] { return terminou; }, 60000);
}
