// What the About box shows and the parameter file the client writes for the maker's library.
#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untSobreLogica.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Sobre, TheVersionAndTheBuildCompiledIntoTheProgram) {
    const QString versao = VersaoInstalacao();
    EXPECT_FALSE(versao.isEmpty());
    // "<versão>.0.<commits>", with the commit when built from a repository.
    const QRegularExpression forma(
        QStringLiteral("^%1\\.0\\.\\d+( \\([0-9a-f]+\\))?$").arg(QRegularExpression::escape(versao)));
    EXPECT_TRUE(forma.match(BuildPrograma()).hasMatch()) << BuildPrograma().toStdString();
    EXPECT_EQ(TituloSobre(), QStringLiteral("Sobre o Vexor Desk v") + versao);
    EXPECT_EQ(TextoVersao(),
              QStringLiteral("Versão ") + versao + QStringLiteral(", Build ") + BuildPrograma());
    EXPECT_EQ(EnderecoChamada(QStringLiteral("conta.um")).toString(), QStringLiteral("skype:conta.um?call"));
    EXPECT_EQ(EnderecoEmail(QStringLiteral("a@b.com")).toString(), QStringLiteral("mailto:a@b.com"));
    EXPECT_EQ(ContatosFabricante().ContasChamada.size(), 4);
}

TEST(ParametrosBNM, LinesInOrderAndTheLastDownloadedOnlyWhenItsFileExists) {
    QTemporaryDir d;
    const QString pasta = d.path(); // without the trailing slash
    QStringList linhas = QString::fromUtf8(ParametrosBNM(pasta, 77)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(linhas.takeLast(), QString()); // ends with CR LF
    QStringList chaves;
    for (const QString& l : linhas)
        chaves << l.section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(chaves, (QStringList{"Software", "Solucao", "CNPJ", "Versao", "Telefone", "UsaNFe", "UsaNFC",
                                   "UsaNFS", "UsaCupom", "Maquina", "Empresa", "Cidade", "UF",
                                   "PathBDUsuario", "PathBD_BNM", "HandleAplicacao", "BannerAtual"}));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Software=2")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("PathBD_BNM=") + pasta + QLatin1Char('/')));
    EXPECT_TRUE(linhas.contains(QStringLiteral("HandleAplicacao=77")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Versao=") + VersaoInstalacao()));

    QFile ultimo(d.filePath(QStringLiteral("tvk_ultimobaixado.ini")));
    ASSERT_TRUE(ultimo.open(QIODevice::WriteOnly));
    ultimo.write(" 12\r\n");
    ultimo.close();
    const QString arquivo = GravaParametrosBNM(pasta, 0);
    EXPECT_EQ(arquivo, pasta + QStringLiteral("/arquivo.tsl"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("\r\nUltimoRegistro=12\r\n"));
}
