// As mensagens dos benchmarks da entrada: a conta do Dovecot cheia de mensagens de quatro formas (texto
// simples, HTML, alternativa, e mista com dois anexos).
#pragma once

#include "peers/DovecotPeer.h"

#include <QByteArray>
#include <QString>

namespace {

// Empties the account and fills it with N messages whose content depends only on their index, so
// runs with the same N read the same mail. Semeia builds messages 0 to N-1 through Mensagem, which
// takes its bodies from Texto.
const QString kUsuario = QStringLiteral("bench");
const QString kSenha = QStringLiteral("Bench-pa55");

// Repeats whole lines until the size is reached, so a positive size gives text that ends in CRLF
// and exceeds bytes by less than one line: n = 7 and bytes = 3000 give 51 lines of 59 bytes, 3009
// in all.
QByteArray Texto(int n, int bytes) {
    QByteArray linha =
        "Linha " + QByteArray::number(n) + " do texto da mensagem com algumas palavras a mais.\r\n";
    QByteArray t;
    while (t.size() < bytes)
        t += linha;
    return t;
}

QByteArray Mensagem(int n) {
    const QByteArray cab =
        "From: Cliente " + QByteArray::number(n % 300) + " <cliente" + QByteArray::number(n % 300) +
        "@bench.test>\r\nTo: suporte@bench.test\r\nSubject: Pedido " + QByteArray::number(n) +
        "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
    switch (n % 4) {
    case 0:
        return cab + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Texto(n, 3000);
    case 1:
        return cab + "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + Texto(n, 3000) +
               "</p></body></html>\r\n";
    case 2:
        return cab +
               "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: "
               "text/plain\r\n\r\n" +
               Texto(n, 2000) + "--a\r\nContent-Type: text/html\r\n\r\n<p>" + Texto(n, 2000) +
               "</p>\r\n--a--\r\n";
    // The base64 text has no line end of its own, so the delimiter after it starts with CRLF;
    // Texto already ends in one.
    default:
        return cab +
               "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: "
               "text/plain\r\n\r\n" +
               Texto(n, 1500) +
               "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
               "filename=\"dados.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               Texto(n, 2000).toBase64() +
               "\r\n--m\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; "
               "filename=\"tabela.csv\"\r\n\r\n"
               "a;b;c\r\n1;2;3\r\n--m--\r\n";
    }
}

// Stops at the first failed seed and leaves the messages before it in the mailbox.
bool Semeia(peers::DovecotPeer& dovecot, int N) {
    dovecot.clearMailbox(kUsuario);
    for (int i = 0; i < N; ++i)
        if (!dovecot.seed(kUsuario, Mensagem(i)))
            return false;
    return true;
}

} // namespace
