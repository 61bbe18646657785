// Resumo Argon2id das senhas e a conferência, também de valores guardados antes do resumo.
#include "common/untSenhas.h"

#include <gtest/gtest.h>

// Hashing the same password twice gives different texts because of the salt, so a check must go
// through ConfereSenha and never compare two digests.
TEST(Senhas, ResumoComSalProprioConfereSoASenhaCerta) {
    const QString senha = QStringLiteral("Senha Inicial ç");
    const QString resumo = GeraHashSenha(senha);
    EXPECT_TRUE(resumo.startsWith(QStringLiteral("$argon2id$"))) << resumo.toStdString();
    EXPECT_TRUE(SenhaEmResumo(resumo));
    EXPECT_NE(GeraHashSenha(senha), resumo); // outro sal
    EXPECT_TRUE(ConfereSenha(senha, resumo));
    // The digest itself is among the wrong passwords: typing the stored text must not match by
    // plain equality.
    for (const QString& errada :
         {QStringLiteral("Senha Inicial"), QStringLiteral("senha inicial ç"), QString(), resumo}) {
        SCOPED_TRACE(errada.toStdString());
        EXPECT_FALSE(ConfereSenha(errada, resumo));
    }
    // Um resumo estragado não confere nada.
    QString estragado = resumo;
    // The prefix survives the cut, and the right password must still fail.
    estragado.chop(2);
    EXPECT_FALSE(ConfereSenha(senha, estragado));
}

// A stored value without the digest form is compared whole and with case, so abc does not match
// abc123. The text $argon lacks the full prefix and is treated as plain text too.
TEST(Senhas, ValorGuardadoForaDaFormaDeResumoEComparadoComoDigitado) {
    struct Caso {
        const char* nome;
        QString digitada;
        QString guardada;
        bool confere;
    };
    const Caso casos[] = {
        {"igual", "abc123", "abc123", true},
        {"maiusculas_contam", "ABC123", "abc123", false},
        {"prefixo", "abc", "abc123", false},
        {"acentos", "ação", "ação", true},
        {"vazia_com_vazia", "", "", true},
        {"vazia_com_guardada", "", "abc", false},
        {"parece_resumo_mas_nao_e", "$argon", "$argon", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_FALSE(SenhaEmResumo(c.guardada));
        EXPECT_EQ(ConfereSenha(c.digitada, c.guardada), c.confere);
    }
}
