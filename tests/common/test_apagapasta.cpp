// ApagaPasta: recusa a raiz do armazenamento, não segue links e manda os arquivos à lixeira.
#include "ambiente_teste.h"

namespace {

// Checks ApagaPasta against a storage root that the tests can change as they go. The provider
// installed in SetUp captures the fixture and reads raiz at each call, so assigning to raiz is
// enough to change the configured root. AmbienteIsolado removes the provider in TearDown, before
// the fixture it points to is destroyed. Deleted files are looked for in the trash under dados.
class ApagaPasta_ : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        raiz = criaPasta("armazem/raiz");
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
    }
    QString raiz;
};

TEST_F(ApagaPasta_, RecusaARaizComOuSemBarraNoFim) {
    gravaBytes(raiz + "/item/a.txt", "x");
    for (const QString& pasta : {raiz, raiz + "/", raiz + "//"}) {
        try {
            ApagaPasta(pasta);
            FAIL() << "apagou " << pasta.toStdString();
        } catch (const std::runtime_error& e) {
            // The message shows the root without a trailing slash, whichever of the three
            // spellings was passed.
            EXPECT_EQ(QString::fromUtf8(e.what()), "Não é possível apagar esta pasta: " + raiz);
        }
    }
    // A raiz configurada com barra também é reconhecida na pasta sem barra.
    raiz += "/";
    // Now the slash is on the configured side: the root ends in "/" and chopped(1) passes the same
    // folder without it.
    EXPECT_THROW(ApagaPasta(raiz.chopped(1)), std::runtime_error);
    EXPECT_TRUE(QFile::exists(raiz + "item/a.txt"));
}

TEST_F(ApagaPasta_, RecusaARaizTambemDentroDaArvore) {
    // The parent folder contains the root, so deleting it would take the root along.
    EXPECT_THROW(ApagaPasta(QFileInfo(raiz).absolutePath()), std::runtime_error);
    EXPECT_TRUE(QFileInfo(raiz).isDir());
}

TEST_F(ApagaPasta_, ApagaAArvoreSemSeguirLinksParaFora) {
    const QString fora = criaPasta("fora");
    gravaBytes(fora + "/guardar.txt", "não apagar");
    const QString alvo = criaPasta("armazem/raiz/item");
    gravaBytes(alvo + "/a.txt", "a");
    gravaBytes(alvo + "/sub/b.txt", "b");
    gravaBytes(alvo + "/.oculto", "c");
    ASSERT_TRUE(QFile::link(fora, alvo + "/link_pasta"));
    ASSERT_TRUE(QFile::link(fora + "/guardar.txt", alvo + "/sub/link_arquivo"));
    // A broken link reports that it does not exist, yet its entry must still be removed or the
    // folder could not be deleted.
    ASSERT_TRUE(QFile::link(fora + "/sumiu", alvo + "/link_quebrado"));

    ApagaPasta(alvo);

    EXPECT_FALSE(QFileInfo::exists(alvo));
    EXPECT_EQ(leBytes(fora + "/guardar.txt"), QByteArray("não apagar"));
    EXPECT_TRUE(QFileInfo(raiz).isDir());
    // The hidden file has to be listed as well, and b.txt from the subfolder lands directly in the
    // trash beside the others.
    for (const char* nome : {"a.txt", "b.txt", ".oculto"})
        EXPECT_TRUE(QFile::exists(dados + "/Trash/files/" + nome)) << nome;
}

TEST_F(ApagaPasta_, PastaInexistenteOuNomeVazioNaoFazemNada) {
    EXPECT_NO_THROW(ApagaPasta(temp + "/nao_existe"));

    // Nome vazio não pode virar a pasta atual.
    const QString atual = criaPasta("atual");
    gravaBytes(atual + "/fica.txt", "x");
    const QString anterior = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(atual));
    EXPECT_NO_THROW(ApagaPasta(""));
    // The previous folder is restored before the check, so a failure does not leave later tests
    // running in a temporary folder.
    QDir::setCurrent(anterior);
    EXPECT_TRUE(QFile::exists(atual + "/fica.txt"));
}

TEST_F(ApagaPasta_, SemRaizConfiguradaApagaNormalmente) {
    DefineProvedorLocalizacaoArquivos({});
    EXPECT_EQ(LocalizacaoArquivosAtual(), "");
    gravaBytes(raiz + "/x.txt", "x");
    // The same folder that the other tests protect is deleted here, which shows that the
    // protection comes from the provider and not from the path.
    ApagaPasta(raiz);
    EXPECT_FALSE(QFileInfo::exists(raiz));
}

} // namespace
