// Leitura e gravação de texto, tamanhos, cópia, lixeira e pastas/arquivos temporários.
#include "ambiente_teste.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Goes from bytes to text and on to whole files. A table of byte sequences checks how
// LeTextoArquivo picks an encoding, and the later tests write real files inside the folders of
// AmbienteIsolado to check text round trips, wildcard sizes, copying, the trash and temporary
// files. TempDir and TempFile depend on TMPDIR, which the fixture redirects, so they are tested
// against folders the test itself can prepare.
struct CasoTexto {
    const char* nome;
    // Content with zero bytes needs the QByteArray constructor that takes a length, since a plain
    // literal would stop at the first zero. The UTF-16 cases pass 6: two bytes of mark and two for
    // each of two letters.
    QByteArray bytes;
    QString esperado;
};

void PrintTo(const CasoTexto& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class LeTexto : public ::testing::TestWithParam<CasoTexto> {};

// A byte order mark decides first; without one the bytes are read as UTF-8 if they are entirely
// valid, and as Windows-1252 otherwise.
TEST_P(LeTexto, DecodificaPorBomUtf8ValidoOuWindows1252) {
    EXPECT_EQ(LeTextoArquivo(GetParam().bytes), GetParam().esperado);
}

// The choice is made for the whole input. In utf8_cortado_no_fim the last byte, C3, opens a
// sequence that never ends, so everything is read as Windows-1252 and C3 becomes Ã. Byte 81 has no
// character in Windows-1252 and is kept as U+0081.
INSTANTIATE_TEST_SUITE_P(Codificacoes, LeTexto,
                         ::testing::Values(CasoTexto{"vazio", "", ""}, CasoTexto{"ascii", "abc", "abc"},
                                           CasoTexto{"utf8_sem_bom", "a\xC3\xA7\xC3\xA3o", "ação"},
                                           CasoTexto{"utf8_com_bom",
                                                     "\xEF\xBB\xBF"
                                                     "a\xC3\xA7\xC3\xA3o",
                                                     "ação"},
                                           CasoTexto{"utf16le",
                                                     QByteArray("\xFF\xFE"
                                                                "a\0\xE7\0",
                                                                6),
                                                     "aç"},
                                           CasoTexto{"utf16be", QByteArray("\xFE\xFF\0a\0\xE7", 6), "aç"},
                                           CasoTexto{"windows1252", "a\xE7\xE3o", "ação"},
                                           CasoTexto{"windows1252_faixa_80_9f", "\x80\x93x\x94\x8A\x9F\x81",
                                                     QString::fromUtf16(u"€“x”ŠŸ\u0081")},
                                           CasoTexto{"utf8_cortado_no_fim", "abc\xC3", "abcÃ"}),
                         [](const ::testing::TestParamInfo<CasoTexto>& info) {
                             return std::string(info.param.nome);
                         });

using Arquivos = AmbienteIsolado;

TEST_F(Arquivos, StringToFileGravaUtf8ComCrLfEFileToStringLeDeVolta) {
    const QString arquivo = temp + "/nova/pasta/t.txt";
    // The input mixes LF and CRLF and has no final break; the file gets CRLF throughout and one
    // after the last line.
    StringToFile(arquivo, "ação\nb\r\nc");
    EXPECT_EQ(leBytes(arquivo), QByteArray("a\xC3\xA7\xC3\xA3o\r\nb\r\nc\r\n"));
    // The final CRLF closes the third line and does not start a fourth, so the list has three
    // entries.
    EXPECT_EQ(FileToStringList(arquivo), QStringList({"ação", "b", "c"}));
    EXPECT_EQ(FileToString(arquivo), "ação\r\nb\r\nc\r\n");

    // Um arquivo só do dono continua só do dono depois de regravado.
    ASSERT_TRUE(QFile::setPermissions(arquivo, QFile::ReadOwner | QFile::WriteOwner));
    // Two breaks mean the line x and then a blank one. The blank line survives the round trip,
    // while empty text further down writes no bytes at all, not even a CRLF.
    StringToFile(arquivo, "x\r\n\r\n");
    const QFile::Permissions outros =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(arquivo) & outros);
    EXPECT_EQ(FileToStringList(arquivo), QStringList({"x", ""}));
    StringToFile(arquivo, "");
    EXPECT_EQ(leBytes(arquivo), QByteArray());

    EXPECT_TRUE(FileToStringList(temp + "/nao_existe.txt").isEmpty());
    EXPECT_EQ(FileToString(temp + "/nao_existe.txt"), "");
    // These bytes are not valid UTF-8 and use a lone CR, so one read exercises both the
    // Windows-1252 fallback and the change of line endings.
    gravaBytes(temp + "/ansi.txt", "a\xE7\xE3o\rfim");
    EXPECT_EQ(FileToString(temp + "/ansi.txt"), "ação\r\nfim\r\n");
}

TEST_F(Arquivos, TamanhoArquivoComCuringasPegaOPrimeiroPorNome) {
    const QString p = criaPasta("tam");
    gravaBytes(p + "/b.log", "123");
    gravaBytes(p + "/a.log", "12345");
    gravaBytes(p + "/c.txt", "1234567");
    gravaBytes(p + "/x[1].dat", "12");
    gravaBytes(p + "/semext", "1234");
    // Two folders whose names fit the masks, one of them sorting before every file, show that
    // folders are skipped rather than measured.
    QDir().mkpath(p + "/d.log");
    QDir().mkpath(p + "/0dir.txt");

    // For "*.log" the files a.log and b.log match and the first by name gives 5, although b.log
    // was written first. "*.*" skips the folder 0dir.txt and also reaches a.log. Brackets are
    // plain characters, so x[1].dat finds itself. "semext.*" accepts a name with no dot, and
    // "*.lo" must match the whole name, so it finds nothing and gives -1.
    const std::vector<std::pair<QString, qint64>> casos = {
        {"a.log", 5},  {"*.log", 5},    {"b.*", 3},    {"?.txt", 7},  {"x[1].dat", 2},
        {"x*.dat", 2}, {"semext.*", 4}, {"*.*", 5},    {"d.log", -1}, {"*dir.txt", -1},
        {"*.zip", -1}, {"nada", -1},    {"s?mext", 4}, {"*.lo", -1}};
    for (const auto& [mascara, tamanho] : casos)
        EXPECT_EQ(TamanhoArquivo(p + "/" + mascara), tamanho) << mascara.toStdString();
    EXPECT_DOUBLE_EQ(TamanhoArquivoEmKB(p + "/a.log"), 5.0 / 1024.0);
    EXPECT_EQ(PegaTamanhoArquivo(p + "/c.txt"), 7);
    EXPECT_EQ(PegaTamanhoArquivo(p + "/nada"), -1);
}

TEST_F(Arquivos, CopiaArquivoRespeitaSobrescreverEFalhaComAMensagemDoSistema) {
    gravaBytes(temp + "/origem", "novo");
    gravaBytes(temp + "/destino", "antigo");
    // With false, an existing destination is kept and no error is raised, so the caller cannot
    // learn from an exception that nothing was copied.
    CopiaArquivo(temp + "/origem", temp + "/destino", false);
    EXPECT_EQ(leBytes(temp + "/destino"), "antigo");
    CopiaArquivo(temp + "/origem", temp + "/destino", true);
    EXPECT_EQ(leBytes(temp + "/destino"), "novo");
    CopiaArquivo(temp + "/origem", temp + "/outro", false);
    EXPECT_EQ(leBytes(temp + "/outro"), "novo");

    try {
        CopiaArquivo(temp + "/nao_existe", temp + "/x", true);
        FAIL() << "cópia de origem inexistente não falhou";
    } catch (const std::runtime_error& e) {
        // The message has to mention the missing source, so that the user can tell which file
        // failed.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("nao_existe")) << e.what();
    }
    // The destination folder is not created on the way; its absence is an error even when
    // overwriting is off.
    EXPECT_THROW(CopiaArquivo(temp + "/origem", temp + "/sem/pasta/x", false), std::runtime_error);
}

TEST_F(Arquivos, EnviaParaLixeiraSemPastaDeDadosNaoUsaAPastaAtual) {
    // A pasta de dados ainda não existe: a lixeira é criada nela, nunca na pasta atual.
    const QString novaDados = home + "/ainda/nao/existe";
    qputenv("XDG_DATA_HOME", QFile::encodeName(novaDados));
    const QString atual = QDir::currentPath();
    // The current folder is moved to temp so that a trash wrongly built from a relative path would
    // show up there as files and info.
    ASSERT_TRUE(QDir::setCurrent(temp));
    gravaBytes(temp + "/parte.txt", "x");
    const bool enviou = EnviaParaLixeira(temp + "/parte.txt");
    QDir::setCurrent(atual);
    // Both the current folder and the variable go back before any check, which is why the result
    // is kept in enviou.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dados));
    EXPECT_TRUE(enviou);
    EXPECT_FALSE(QFile::exists(temp + "/parte.txt"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/files"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/info"));
    EXPECT_TRUE(QFile::exists(novaDados + "/Trash/files/parte.txt"));
}

TEST_F(Arquivos, EnviaParaLixeiraUsaALixeiraDoUsuario) {
    gravaBytes(temp + "/velho.txt", "x");
    EXPECT_TRUE(EnviaParaLixeira(temp + "/velho.txt"));
    EXPECT_FALSE(QFile::exists(temp + "/velho.txt"));
    EXPECT_TRUE(QFile::exists(dados + "/Trash/files/velho.txt"));
    // The desktop trash keeps a .trashinfo record beside each file, which is what allows it to be
    // restored.
    EXPECT_TRUE(QFile::exists(dados + "/Trash/info/velho.txt.trashinfo"));

    EXPECT_FALSE(EnviaParaLixeira(temp + "/nao_existe"));
    // A missing file makes EnviaParaLixeira return false, but for ApagaArquivo it is not an error.
    EXPECT_NO_THROW(ApagaArquivo(temp + "/nao_existe"));
    gravaBytes(temp + "/outro.txt", "y");
    ApagaArquivo(temp + "/outro.txt");
    EXPECT_FALSE(QFile::exists(temp + "/outro.txt"));
}

// Reads the entry itself without following a link, and gives 0 when the path cannot be read.
mode_t modo(const QString& caminho) {
    struct stat st {};
    ::lstat(QFile::encodeName(caminho).constData(), &st);
    return st.st_mode & 07777;
}

TEST_F(Arquivos, TempFileCriaOArquivoNaPastaPrivadaECortaAExtensaoNoPontoDeInterrogacao) {
    // The user id in the name gives each user a separate folder inside a shared temporary
    // directory.
    const QString privada = temp + "/tmpVCS-" + QString::number(::geteuid());
    EXPECT_EQ(TempDir(), privada + "/test_common/");
    EXPECT_EQ(modo(privada), 0700u);
    EXPECT_EQ(modo(TempDir()), 0700u);

    // With 0 as the number, each call creates a new empty file under a name of its own, so equal
    // arguments still give different paths. The extension ends at the question mark: ".txt?x=1"
    // leaves ".txt".
    const QString a = TempFile(0, ".txt?x=1");
    const QString b = TempFile(0, ".txt?x=1");
    EXPECT_NE(a, b);
    for (const QString& arquivo : {a, b}) {
        EXPECT_TRUE(arquivo.startsWith(TempDir() + "ist_")) << arquivo.toStdString();
        EXPECT_TRUE(arquivo.endsWith(".txt")) << arquivo.toStdString();
        EXPECT_TRUE(QFileInfo(arquivo).isFile());
        EXPECT_EQ(modo(arquivo), 0600u);
    }
    // Extensão vinda de um endereço não cria subpastas.
    EXPECT_EQ(QFileInfo(TempFile(0, ".f/g")).absolutePath() + "/", TempDir());

    // A number other than 0 gives a fixed name with the number in uppercase hexadecimal, so 0x1F
    // becomes ist_1F.pdf. In this form the path is just returned and the file is not created.
    const QString fixo = TempFile(0x1F, ".pdf");
    EXPECT_EQ(fixo, TempDir() + "ist_1F.pdf");
    EXPECT_FALSE(QFile::exists(fixo));
}

// Prepares the expected folder name in ways that must not be accepted and asks for TempDir() again
// after each one. The answer has to reflect the state of the disk at that moment, so a path
// remembered from an earlier call would not do.
TEST_F(Arquivos, TempDirNaoUsaUmaTmpVcsPreparadaPorOutroOuAberta) {
    const QString fixa = temp + "/tmpVCS-" + QString::number(::geteuid());
    const QString alheia = criaPasta("alheia");

    // Um link para a pasta de outro.
    ASSERT_TRUE(QFile::link(alheia, fixa));
    QString pasta = TempDir();
    EXPECT_FALSE(pasta.startsWith(fixa + "/")) << pasta.toStdString();
    // Nothing may have been created through the link, not even a subfolder.
    EXPECT_TRUE(QDir(alheia).isEmpty());
    EXPECT_EQ(modo(QFileInfo(pasta).absolutePath()), 0700u);
    // Removes the link alone, leaving the folder behind it, so that the name is free for the next
    // case.
    ASSERT_TRUE(QFile::remove(fixa));

    // Uma pasta em que qualquer um escreve.
    ASSERT_TRUE(QDir().mkdir(fixa));
    // The mode is set explicitly because the umask would take the write bits for others away from
    // a folder made by mkdir.
    ASSERT_EQ(::chmod(QFile::encodeName(fixa).constData(), 0777), 0);
    pasta = TempDir();
    EXPECT_FALSE(pasta.startsWith(fixa + "/")) << pasta.toStdString();

    // Uma pasta de outro usuário (só dá para preparar como root).
    if (::geteuid() == 0) {
        // Closing the mode to 0700 first leaves the owner as the sole thing wrong with the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(fixa).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(fixa).constData(), 65534, 65534), 0);
        pasta = TempDir();
        EXPECT_FALSE(pasta.startsWith(fixa + "/")) << pasta.toStdString();
    }
}

} // namespace
