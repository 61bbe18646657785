// Settings files: one value of a section read or written, the rest of the file kept.
#include "common/untFuncoesGerais.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exercises LeValorIni and GravaValorIni on real files in a temporary folder that goes away with
// each test. The read test writes its file by hand to fix the odd spacing and case, while the
// write test builds one through successive calls, reads the values back and compares the complete
// text through Conteudo.
QString Conteudo(const QString& arquivo) {
    QFile f(arquivo);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(ArquivoIni, ReadsOneValueOfOneSection) {
    QTemporaryDir tmp;
    const QString arq = tmp.filePath(QStringLiteral("cfg.ini"));
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same key comes first in another section with a wrong value, and the wanted section and
    // key differ in case and spacing from what is asked, so an exact match would miss srv01.
    f.write(
        "; comentário\r\n[Outra]\r\nServidor=errado\r\n[configuracoes]\r\n  servidor = srv01 \r\nPorta=\r\n"
        "Senha=\"a=b; c\"\r\n");
    f.close();
    const QString s = QStringLiteral("Configuracoes");
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Servidor"), QStringLiteral("x")), QStringLiteral("srv01"));
    // A key that is present but empty counts as absent: "Porta=" yields the default 8080.
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Porta"), QStringLiteral("8080")), QStringLiteral("8080"));
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Senha"), QString()), QStringLiteral("a=b; c"));
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Falta"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(LeValorIni(tmp.filePath(QStringLiteral("nao.ini")), s, QStringLiteral("Servidor"),
                         QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(ArquivoIni, WritesOneKeyAndKeepsTheRest) {
    QTemporaryDir tmp;
    const QString arq = tmp.filePath(QStringLiteral("novo/cfg.ini"));
    const QString s = QStringLiteral("Configuracoes");
    // The folder "novo" does not exist yet, so the call has to create it along with the file.
    ASSERT_TRUE(GravaValorIni(arq, s, QStringLiteral("Servidor"), QStringLiteral("LOCALHOST")));
    EXPECT_EQ(QFile::permissions(arq) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    ASSERT_TRUE(GravaValorIni(arq, s, QStringLiteral("Porta"), QStringLiteral("9090")));
    ASSERT_TRUE(GravaValorIni(arq, QStringLiteral("Outra"), QStringLiteral("Porta"), QStringLiteral("1")));
    // Each line break character becomes a blank, so the value stays on one line and cannot start a
    // section or add a key.
    ASSERT_TRUE(GravaValorIni(arq, s, QStringLiteral("servidor"), QStringLiteral("srv\r\n[Injetada]\nx=1")));
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Servidor"), QString()),
              QStringLiteral("srv  [Injetada] x=1"));
    EXPECT_EQ(LeValorIni(arq, s, QStringLiteral("Porta"), QString()), QStringLiteral("9090"));
    EXPECT_EQ(LeValorIni(arq, QStringLiteral("Outra"), QStringLiteral("Porta"), QString()),
              QStringLiteral("1"));
    // The rewritten key keeps its place but takes the spelling of the last write; Porta was added
    // inside its own section, and a blank line precedes the new one.
    EXPECT_EQ(Conteudo(arq),
              QStringLiteral("[Configuracoes]\r\nservidor=srv  [Injetada] x=1\r\nPorta=9090\r\n\r\n"
                             "[Outra]\r\nPorta=1\r\n"));
}
