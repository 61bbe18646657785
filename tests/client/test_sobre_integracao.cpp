// What the About box shows and the parameter file the client writes for the maker's library.
#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untSobreLogica.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Sobre, TheVersionAndTheBuildCompiledIntoTheProgram) {
    // The version is read from the program and reused in the expected strings below, so a new
    // version number needs no change here.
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
    // Splitting text that ends with CR LF leaves an empty last piece. It is taken off and checked
    // before the loop, which then sees just the real lines.
    QStringList linhas = QString::fromUtf8(ParametrosBNM(pasta, 77)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(linhas.takeLast(), QString()); // ends with CR LF
    QStringList chaves;
    for (const QString& l : linhas)
        chaves << l.section(QLatin1Char('='), 0, 0);
    // The lists are compared element by element, so a moved, missing or extra key fails.
    // UltimoRegistro is absent because the new folder has no tvk_ultimobaixado.ini yet.
    EXPECT_EQ(chaves, (QStringList{"Software", "Solucao", "CNPJ", "Versao", "Telefone", "UsaNFe", "UsaNFC",
                                   "UsaNFS", "UsaCupom", "Maquina", "Empresa", "Cidade", "UF",
                                   "PathBDUsuario", "PathBD_BNM", "HandleAplicacao", "BannerAtual"}));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Software=2")));
    // The folder was passed without a trailing slash and must be written with one.
    EXPECT_TRUE(linhas.contains(QStringLiteral("PathBD_BNM=") + pasta + QLatin1Char('/')));
    EXPECT_TRUE(linhas.contains(QStringLiteral("HandleAplicacao=77")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Versao=") + VersaoInstalacao()));

    QFile ultimo(d.filePath(QStringLiteral("tvk_ultimobaixado.ini")));
    ASSERT_TRUE(ultimo.open(QIODevice::WriteOnly));
    // The blank and the line end around the number are part of the case: they must be gone in
    // "UltimoRegistro=12" below.
    ultimo.write(" 12\r\n");
    // Closing flushes the number to disk before SetaValores looks for the file.
    ultimo.close();
    // Each call writes a file of its own in the folder, readable by its owner only.
    TIntegracaoBNM chamada(TFuncaoBNM::fnLogarConexao);
    // Of the four flags in a row just the second is true, which is what the check for "UsaNFC=1"
    // below relies on.
    ASSERT_TRUE(chamada.SetaValores(2, QStringLiteral("Vexor Desk"), QString(), QStringLiteral("1.0"),
                                    QString(), false, true, false, false, QStringLiteral("ESTACAO"),
                                    QString(), QString(), QString(), QString(), pasta, 0, 0));
    const QString arquivo = chamada.PathArquivo();
    EXPECT_EQ(QFileInfo(arquivo).absolutePath(), pasta);
    EXPECT_TRUE(QFileInfo(arquivo).fileName().startsWith(QStringLiteral("arquivo-")));
    // Qt reports the owner's rights in separate bits (0x7000) besides those of the current user.
    // The mask drops them and keeps user, group and other, so a right given to group or other
    // fails the comparison.
    EXPECT_EQ(QFile::permissions(arquivo) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray texto = f.readAll();
    // The line break searched for in front of the key proves that it starts a line of its own.
    EXPECT_TRUE(texto.contains("\r\nUsaNFC=1\r\n"));
    EXPECT_TRUE(texto.endsWith("\r\nUltimoRegistro=12\r\n"));
    TIntegracaoBNM outra(TFuncaoBNM::fnPegarMensagem);
    ASSERT_TRUE(
        outra.SetaValores(2, {}, {}, {}, {}, false, false, false, false, {}, {}, {}, {}, {}, pasta, 0, 0));
    // The first object is still alive here, so its file and the second one exist in the folder
    // together and must differ in name.
    EXPECT_NE(outra.PathArquivo(), arquivo);
}

TEST(ParametrosBNM, TheThreadDeletesItsParameterFileAndTheLogIsTheOwnersOnly) {
    QTemporaryDir d;
    QString arquivo;
    {
        // The inner block exists for the destructor: the file must be there inside the block and
        // gone right after it.
        TIntegracaoBNM chamada(TFuncaoBNM::fnCarregarBanner);
        ASSERT_TRUE(chamada.SetaValores(2, {}, {}, {}, {}, false, false, false, false, {}, {}, {}, {}, {},
                                        d.path(), 0, 0));
        arquivo = chamada.PathArquivo();
        EXPECT_TRUE(QFile::exists(arquivo));
        EXPECT_TRUE(chamada.Processando()) << "from its creation";
        EXPECT_EQ(chamada.GetBanner(), nullptr);
        // The folder of the log is the one given to SetaValores, so that call has to come first.
        chamada.Log(QStringLiteral("(4): teste"));
    }
    EXPECT_FALSE(QFile::exists(arquivo));
    const QString log = d.filePath(QStringLiteral("integracao.log"));
    EXPECT_EQ(QFile::permissions(log) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The pattern is anchored at both ends and holds one stamped line, so a further line logged by
    // the creation, SetaValores or the destruction would fail it.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d > \\(4\\): teste\r\n$"))
            .match(QString::fromUtf8(f.readAll()))
            .hasMatch());

    // A folder where nothing can be written: no file, and the call logs why.
    TIntegracaoBNM semPasta(TFuncaoBNM::fnLogarConexao);
    // The subfolder is not created beforehand, and SetaValores must return false instead of
    // creating it.
    EXPECT_FALSE(semPasta.SetaValores(2, {}, {}, {}, {}, false, false, false, false, {}, {}, {}, {}, {},
                                      d.filePath(QStringLiteral("nao-existe")), 0, 0));
    EXPECT_TRUE(semPasta.PathArquivo().isEmpty());
}
