// Anexos de um item: nomes que saem da pasta, links e arquivos que executam código nunca são abertos
// nem copiados; cópias abertas ficam numa pasta particular, sem permissão de execução.
#include "ambiente_teste.h"

#include "common/untAnexos.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows an attachment from the list of names typed in an item to a copy on disk. ListaAnexos
// turns text and folder into TAnexoItem values, and the later steps work from those items:
// RecusaAbrirAnexo judges a file, AbreAnexo applies that judgement, and CopiaParticularAnexo,
// SalvaAnexo and SalvaTodosAnexos write copies. The fixture supplies two sibling folders, pasta
// for the item and fora for what must stay out of reach, plus a cache folder inside the temporary
// tree. In the functions that return text, an empty string means success and anything else is the
// reason for refusing.
class AnexosTest : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        salvoCache_ = qgetenv("XDG_CACHE_HOME");
        // Keeps anything stored under the cache folder inside the temporary tree, away from the
        // real cache of whoever runs the tests.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(criaPasta("home/.cache")));
        pasta = criaPasta("item");
        fora = criaPasta("fora");
    }
    void TearDown() override {
        qputenv("XDG_CACHE_HOME", salvoCache_);
        AmbienteIsolado::TearDown();
    }

    // Uses lstat, so a link is reported as itself and not as its target. The mask keeps the
    // permission bits plus setuid, setgid and sticky, and drops the file type. The struct starts
    // zeroed, so a path that cannot be read gives 0.
    static mode_t Modo(const QString& caminho) {
        struct stat st {};
        ::lstat(QFile::encodeName(caminho).constData(), &st);
        return st.st_mode & 07777;
    }

    QString pasta, fora;

private:
    QByteArray salvoCache_;
};

TEST_F(AnexosTest, SoNomesSimplesDeArquivosComunsDaPastaFicamDisponiveis) {
    gravaBytes(pasta + "/nota.pdf", "%PDF-1.4 conteúdo");
    gravaBytes(fora + "/segredo.txt", "fora da pasta");
    ASSERT_TRUE(QFile::link(fora + "/segredo.txt", pasta + "/link.txt"));
    QDir().mkpath(pasta + "/sub");

    // Mixes the three line endings: CRLF, a lone LF and a lone CR, as between sub and falta.doc.
    // The empty line and the one with two spaces yield no item, so seven items remain in the order
    // typed, with link.txt at index 3.
    const QString linhas =
        "nota.pdf\r\n../fora/segredo.txt\r\n/etc/passwd\r\nlink.txt\n\r\n  \nsub\rfalta.doc\r\n"
        "..\\x\r\n";
    const QList<TAnexoItem> anexos = ListaAnexos(pasta, linhas);
    QStringList disponiveis, indisponiveis;
    // Splits the items by availability while keeping their order, so the lists below also check
    // the order of the result.
    for (const TAnexoItem& a : anexos)
        (a.Disponivel() ? disponiveis : indisponiveis) << a.Nome;
    EXPECT_EQ(disponiveis, QStringList{"nota.pdf"});
    EXPECT_EQ(indisponiveis,
              (QStringList{"../fora/segredo.txt", "/etc/passwd", "link.txt", "sub", "falta.doc", "..\\x"}));
    // The size is in bytes, not characters: the ú takes two bytes in UTF-8, so this 17-character
    // text measures 18.
    EXPECT_EQ(anexos.first().Tamanho, QByteArray("%PDF-1.4 conteúdo").size());

    // Sem pasta (o item não tem pasta no armazenamento), nada fica disponível.
    EXPECT_FALSE(ListaAnexos(QString(), "nota.pdf").first().Disponivel());

    // Indisponível nunca é copiado nem aberto.
    const TAnexoItem link = anexos.at(3);
    // The target of this link exists and can be read, so a refusal can come just from its being a
    // link.
    EXPECT_NE(SalvaAnexo(link, temp + "/copia.txt"), "");
    EXPECT_NE(AbreAnexo(link), "");
    EXPECT_FALSE(QFileInfo::exists(temp + "/copia.txt"));
}

TEST_F(AnexosTest, ArquivosQueExecutamCodigoSaoRecusados) {
    struct Caso {
        const char* nome;
        QByteArray conteudo;
        bool recusado;
    };
    // A real system program supplies genuine executable content; its first 4096 bytes are enough
    // to carry the header.
    QFile programa("/bin/true");
    ASSERT_TRUE(programa.open(QIODevice::ReadOnly));
    const QByteArray elf = programa.read(4096);
    // Either the name or the content is enough to refuse. instala.sh has no #! line and falls by
    // its extension, while leia.txt has a harmless extension and falls by its first bytes. The
    // last four entries guard against refusing too much, including a file with no extension at
    // all.
    const Caso casos[] = {
        {"atalho.desktop", "[Desktop Entry]\nType=Application\nExec=rm -rf ~\n", true},
        {"instala.sh", "echo oi\n", true},
        {"leia.txt", "#!/bin/sh\nrm -rf ~\n", true}, // script com nome de texto
        {"fatura.pdf", elf, true},                   // programa com nome de documento
        {"setup.EXE", "MZ\x90\0", true},             // extensão em qualquer caixa
        {"app.jar", "PK\x03\x04", true},
        {"relatorio.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", false},
        {"planilha.csv", "a;b\n1;2\n", false},
        {"foto.png", QByteArray("\x89PNG\r\n\x1A\n", 8), false},
        {"sem_extensao", "texto simples", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        gravaBytes(pasta + "/" + c.nome, c.conteudo);
        // An empty result means the file may be opened; otherwise the text is the message for the
        // user and has to name the file.
        const QString recusa = RecusaAbrirAnexo(pasta + "/" + c.nome);
        EXPECT_EQ(!recusa.isEmpty(), c.recusado) << recusa.toStdString();
        if (c.recusado) {
            EXPECT_TRUE(recusa.contains(c.nome));
            // AbreAnexo recusa antes de copiar: nada vai para a pasta das cópias.
            TAnexoItem a{c.nome, pasta + "/" + c.nome, 0};
            // The item is built by hand, without ListaAnexos, so the refusal has to come from
            // AbreAnexo itself. It runs for the refused cases alone, so the test starts no viewer.
            EXPECT_EQ(AbreAnexo(a), recusa);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(PastaCopiasAnexos()));
}

TEST_F(AnexosTest, CopiaParticularNaoEhExecutavelENemVisivelAOutros) {
    gravaBytes(pasta + "/nota.txt", "conteúdo");
    // These flags add up to mode 0705, giving the source execute bits that a plain copy of
    // permissions would carry over. They also explain the 0101 expected further down, which is
    // 0705 & 0111.
    ASSERT_TRUE(QFile::setPermissions(pasta + "/nota.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                               QFileDevice::ReadOther));
    const TAnexoItem a = ListaAnexos(pasta, "nota.txt").first();
    QString erro;
    const QString copia = CopiaParticularAnexo(a, &erro);
    ASSERT_NE(copia, "") << erro.toStdString();
    EXPECT_TRUE(copia.startsWith(PastaCopiasAnexos()));
    EXPECT_EQ(leBytes(copia), QByteArray("conteúdo"));
    EXPECT_EQ(Modo(copia), 0600u);
    // The file mode alone is not enough: the folder holding the copy must also be closed to other
    // users.
    EXPECT_EQ(Modo(QFileInfo(copia).absolutePath()), 0700u);
    EXPECT_EQ(Modo(pasta + "/nota.txt") & 0111, 0101u); // a original fica como estava

    // Uma segunda cópia do mesmo anexo vai para outra pasta (um visualizador aberto não é sobrescrito).
    const QString outra = CopiaParticularAnexo(a, &erro);
    EXPECT_NE(QFileInfo(outra).absolutePath(), QFileInfo(copia).absolutePath());
}

TEST_F(AnexosTest, SalvarSubstituiArquivoComumESalvarTodosNaoSobrescreve) {
    gravaBytes(pasta + "/a.txt", "novo a");
    gravaBytes(pasta + "/b.txt", "novo b");
    const QList<TAnexoItem> anexos = ListaAnexos(pasta, "a.txt\r\nb.txt\r\n../x\r\n");

    const QString destino = criaPasta("destino");
    gravaBytes(destino + "/escolhido.txt", "antigo");
    // Here the user picked this exact name, so the old content is replaced, unlike in
    // SalvaTodosAnexos below.
    EXPECT_EQ(SalvaAnexo(anexos.at(0), destino + "/escolhido.txt"), "");
    EXPECT_EQ(leBytes(destino + "/escolhido.txt"), QByteArray("novo a"));
    EXPECT_EQ(Modo(destino + "/escolhido.txt") & 0111, 0u);

    // O destino escolhido que é um link não é seguido.
    ASSERT_TRUE(QFile::link(fora + "/alvo.txt", destino + "/link.txt"));
    EXPECT_NE(SalvaAnexo(anexos.at(0), destino + "/link.txt"), "");
    EXPECT_FALSE(QFileInfo::exists(fora + "/alvo.txt"));

    gravaBytes(destino + "/a.txt", "já estava");
    QStringList erros;
    // Of the three items two are saved and ../x becomes the single error, so one bad item does not
    // stop the rest. As a.txt is already taken, the new one is written as "a (2).txt", while b.txt
    // is free and keeps its name.
    EXPECT_EQ(SalvaTodosAnexos(anexos, destino, &erros), 2);
    EXPECT_EQ(erros.size(), 1); // ../x
    EXPECT_EQ(leBytes(destino + "/a.txt"), QByteArray("já estava"));
    EXPECT_EQ(leBytes(destino + "/a (2).txt"), QByteArray("novo a"));
    EXPECT_EQ(leBytes(destino + "/b.txt"), QByteArray("novo b"));
}

} // namespace
