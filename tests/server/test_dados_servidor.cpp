// O módulo de dados do servidor no próprio processo do teste (banco e pasta de dados temporários,
// serviço HTTP numa porta livre), as configurações de cfg_servidor.ini e as rotinas auxiliares do
// servidor.
#include "common/ambiente_teste.h"

#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/ui/scripted_bridge.h"
#include "server/dmDados_Servidor.h"
#include "server/untFuncoesServidor.h"
#include "server/untGlobais_Servidor.h"

#include <zip.h>

#include <memory>

namespace {

// GravaIni appends the file name straight to this path, so it has to end in a separator. Both
// fixtures set the program name before they use it.
QString PastaDadosServidor() {
    return PathAppData();
}

// Replaces the whole ini with the given bytes, so the caller decides encoding and line ends. The
// file is closed when f goes out of scope, which means a TDM built right after the call reads the
// full content. A failed open ends this helper, not the test that called it.
void GravaIni(const QByteArray& conteudo) {
    QDir().mkpath(PastaDadosServidor());
    QFile f(PastaDadosServidor() + QStringLiteral("cfg_servidor.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

} // namespace

// Gives each test a running TDM over its own database. The order in SetUp matters: program name,
// bridge and ini must be in place before the TDM constructor runs, because that is where the
// configuration is read and the database opened.
class DadosServidor : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        // Porta=0 lets the system choose a free port, so tests that connect must ask
        // ServidorHttp().port() for the real one. PathDB needs dados, hence the base SetUp first.
        GravaIni(QStringLiteral("[Configuracoes]\r\nPathDB=%1/V2.db3\r\nPorta=0\r\nSenhaAdminInicial=abc\r\n")
                     .arg(dados)
                     .toUtf8());
        dm = std::make_unique<TDM>();
    }
    // The module goes first, while the environment prepared by the base still exists. Left to the
    // unique_ptr, it would be destroyed only with the fixture, after the base TearDown.
    void TearDown() override {
        dm.reset();
        AmbienteIsolado::TearDown();
    }

    // Shared with the global bridge: answers queued here are used by the message boxes of the code
    // under test, and the boxes shown are read back from here.
    std::shared_ptr<ui::ScriptedBridge> ui;
    // Tests simulate a server restart by resetting this and building another. The reset comes
    // first because make_unique alone would construct the new module while the old one is still
    // alive.
    std::unique_ptr<TDM> dm;
};

TEST_F(DadosServidor, ExecutaSQLDevolveAPrimeiraLinhaDaColunaSoLendo) {
    // Insertion order fixes the ids: "Segundo" gets the higher one, which the "order by id desc"
    // case depends on.
    for (const QString& nome : {QStringLiteral("João Ávila Conceição"), QStringLiteral("Segundo")}) {
        TSQLClientes c;
        c.Nome = nome;
        ASSERT_GT(dm->Dados().add(c, true, false), 0);
    }
    struct Caso {
        const char* sql;
        const char* coluna;
        QString esperado;
    };
    // The column name is matched without regard to case. An unknown column, an empty result,
    // invalid SQL, a read of AuthUser and a write statement give an empty text instead of an
    // error, so a caller cannot tell these situations apart by the result.
    const Caso casos[] = {
        {"select nome from clientes where id>0", "nome", QStringLiteral("João Ávila Conceição")},
        {"select nome from clientes where id>0", "NOME", QStringLiteral("João Ávila Conceição")},
        {"select id, nome from clientes order by id desc", "nome", QStringLiteral("Segundo")},
        {"select count(*) as total from clientes", "total", QStringLiteral("2")},
        {"select nome from clientes where id>0", "email", QString()},
        {"select nome from clientes where id>1000", "nome", QString()},
        {"select nome from tabela_que_nao_existe", "nome", QString()},
        {"select LogonName from AuthUser", "LogonName", QString()},
        {"delete from clientes", "nome", QString()},
        {"update clientes set nome='x'", "nome", QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(dm->ExecutaSQL(QString::fromUtf8(c.sql), QString::fromUtf8(c.coluna)), c.esperado);
    }
    // Runs after the table on purpose: both names still being there, unchanged, shows that the
    // delete and the update above were refused and not merely answered with an empty text.
    EXPECT_EQ(dm->ExecutaSQL(QStringLiteral("select group_concat(nome, '|') as n from clientes"),
                             QStringLiteral("n")),
              QStringLiteral("João Ávila Conceição|Segundo"));
}

TEST_F(DadosServidor, EngineExecuteAllRodaVariosComandos) {
    EXPECT_TRUE(dm->EngineExecuteAll(QStringLiteral("insert into Categorias (Descricao) values ('a');"
                                                    "insert into Categorias (Descricao) values ('b');")));
    // A count of 2 proves that execution went on past the first semicolon.
    EXPECT_EQ(dm->ExecutaSQL(QStringLiteral("select count(*) as n from Categorias"), QStringLiteral("n")),
              QStringLiteral("2"));
    // One bad command makes the result false even though a valid one precedes it. Whether the 'c'
    // row stays in the table is not checked here.
    EXPECT_FALSE(dm->EngineExecuteAll(
        QStringLiteral("insert into Categorias (Descricao) values ('c'); isto não é SQL")));
    EXPECT_TRUE(dm->UltimoErro(rueString).isEmpty());
    EXPECT_TRUE(dm->PegaUltimoErro().isEmpty());
}

TEST_F(DadosServidor, PegaNomeTabelasNaOrdemDoBancoComESemFiltro) {
    const QStringList todas = PegaNomeTabelas(false);
    // SQLite keeps its own tables, such as sqlite_sequence, under the sqlite prefix, so they are
    // left out. There is no ORDER BY: the lists are compared element by element, and
    // PegaNomeTabelas must keep the order of the database.
    const auto doBanco = dm->Dados().query(QStringLiteral("select name from sqlite_master where type='table' "
                                                          "and name not like 'sqlite%'"));
    ASSERT_TRUE(doBanco);
    QStringList esperadas;
    for (int i = 0; i < doBanco->rowCount(); ++i)
        esperadas << doBanco->value(i, 0).toString();
    EXPECT_EQ(todas, esperadas);
    for (const QString& t :
         {QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso"), QStringLiteral("AuthUser"),
          QStringLiteral("AuthGroup"), QStringLiteral("TicketsItemPivot"), QStringLiteral("Tickets")})
        EXPECT_TRUE(todas.contains(t)) << t.toStdString();

    // The expected list is derived from the unfiltered one with two different rules: "pivot"
    // anywhere in the name, in any case, excludes a table, while the four access tables are
    // excluded by exact name. TicketsItemPivot therefore goes and Tickets stays.
    const QStringList filtradas = PegaNomeTabelas(true);
    QStringList semProtegidas;
    for (const QString& t : todas)
        if (!t.contains(QStringLiteral("pivot"), Qt::CaseInsensitive) &&
            !QStringList{QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso"),
                         QStringLiteral("AuthUser"), QStringLiteral("AuthGroup")}
                 .contains(t))
            semProtegidas << t;
    EXPECT_EQ(filtradas, semProtegidas);
    EXPECT_TRUE(filtradas.contains(QStringLiteral("Tickets")));
    EXPECT_TRUE(filtradas.contains(QStringLiteral("UsuariosLogados"))); // só o nome inteiro é protegido
}

TEST_F(DadosServidor, CreateSQLTriggerSoParaTabelasDoModelo) {
    // An equal copy being refused means the table is recognised by identity, not by name or
    // content. Callers have to pass the definition returned by Def() itself.
    orm::TableDef copia = TSQLTickets::Def(); // mesma tabela, mas não é a do modelo
    const TSQLTrigger depoisDeInserir{
        false,        teInsert,  ttAfter,
        tkForEachRow, QString(), QStringLiteral("UPDATE Tickets SET Assunto='marcado' WHERE ID=NEW.ID;")};
    EXPECT_FALSE(dm->CreateSQLTrigger(copia, depoisDeInserir));

    EXPECT_TRUE(dm->CreateSQLTrigger(TSQLTickets::Def(), depoisDeInserir));
    EXPECT_TRUE(dm->CreateSQLTrigger(TSQLTickets::Def(), depoisDeInserir)); // recriado
    // The trigger name is built from the table and the kind of trigger, here after, insert and
    // row. Creating it twice must leave one entry: the second call replaces the first.
    EXPECT_EQ(
        dm->ExecutaSQL(QStringLiteral("select count(*) as n from sqlite_master where name='TRG_Tickets_AIR'"),
                       QStringLiteral("n")),
        QStringLiteral("1"));
    // Proves that the trigger fires and is not just stored: the row is added as "original" and
    // read back as "marcado".
    TSQLTickets t;
    t.Assunto = QStringLiteral("original");
    const qint64 id = dm->Dados().add(t, true, false);
    EXPECT_EQ(dm->ExecutaSQL(QStringLiteral("select Assunto from Tickets where ID=%1").arg(id),
                             QStringLiteral("Assunto")),
              QStringLiteral("marcado"));

    // A body that SQLite cannot parse is reported through the result, without an exception
    // reaching the caller.
    const TSQLTrigger invalido{false,        teDelete,  ttBefore,
                               tkForEachRow, QString(), QStringLiteral("isto não é SQL;")};
    EXPECT_FALSE(dm->CreateSQLTrigger(TSQLTickets::Def(), invalido));
}

TEST_F(DadosServidor, LocalizacaoArquivosDoBancoDoPadraoOuDoTslCfg) {
    // With no row in ConfigGlobal and no tsl.cfg, the folder falls back to the one beside the
    // executable. The steps below add one source at a time, each overriding the previous.
    EXPECT_EQ(ConfigGlobal().LocalizacaoArquivos, PathExe() + QStringLiteral("Arquivo"));
    EXPECT_EQ(LocalizacaoArquivosAtual(), PathExe() + QStringLiteral("Arquivo"));

    TSQLConfigGlobal linha;
    linha.LocalizacaoArquivos = QStringLiteral("/srv/vexor/arquivos");
    linha.LimiteTamanhoEmail = 25;
    ASSERT_GT(dm->Dados().add(linha, true, false), 0);
    // The settings are loaded when the module is built, so the new row is seen after a rebuild.
    dm.reset();
    dm = std::make_unique<TDM>();
    EXPECT_EQ(ConfigGlobal().LocalizacaoArquivos, QStringLiteral("/srv/vexor/arquivos"));
    EXPECT_EQ(ConfigGlobal().LimiteTamanhoEmail, 25);

    // tsl.cfg wins over the database row, but just for the value in memory.
    gravaBytes(pastaCfg + QStringLiteral("/tsl.cfg"), "LocalizacaoArquivos=/mnt/outro\r\n");
    dm.reset();
    dm = std::make_unique<TDM>();
    EXPECT_EQ(ConfigGlobal().LocalizacaoArquivos, QStringLiteral("/mnt/outro"));
    EXPECT_EQ(LocalizacaoArquivosAtual(), QStringLiteral("/mnt/outro"));
    // A linha do banco não é regravada.
    EXPECT_EQ(dm->ExecutaSQL(QStringLiteral("select LocalizacaoArquivos from ConfigGlobal"),
                             QStringLiteral("LocalizacaoArquivos")),
              QStringLiteral("/srv/vexor/arquivos"));
}

TEST_F(DadosServidor, DerrubaSessoesEncerraAsSessoesAbertas) {
    rest::Client c(dm->ModeloDB(), QStringLiteral("127.0.0.1"), dm->ServidorHttp().port());
    c.setCredentials(QStringLiteral("Admin"), QStringLiteral("draklim"));
    ASSERT_TRUE(c.connect()) << c.lastErrorText().toStdString();
    // Establishes that the session works before the drop, so the refusal below can be put down to
    // DerrubaSessoes.
    EXPECT_TRUE(c.count(TSQLClientes::Def(), QString(), {}).has_value());
    dm->DerrubaSessoes();
    // The dropped session is refused; a write (never repeated on its own) says so, and the next
    // read logs on again inside the connection.
    TSQLClientes novo;
    novo.Nome = QStringLiteral("Depois da queda");
    // The write has to come before the read: a read would log on again and the write would then go
    // through. The "Forbidden" text tells a refused session from any other reason for add to
    // return zero or less.
    EXPECT_LE(c.add(novo, true, false), 0);
    EXPECT_TRUE(c.lastErrorText().contains(QStringLiteral("Forbidden"))) << c.lastErrorText().toStdString();
    EXPECT_TRUE(c.count(TSQLClientes::Def(), QString(), {}).has_value()) << c.lastErrorText().toStdString();
}

TEST_F(DadosServidor, BancoQueNaoAbreMostraOErroEEncerra) {
    // The fixture's module must be gone first, otherwise the check of DM at the end would say
    // nothing about the failed constructor.
    dm.reset();
    // The content has to be real garbage: SQLite accepts an empty file as a new database, and the
    // open would succeed.
    gravaBytes(dados + QStringLiteral("/ruim.db3"), QByteArray("não é SQLite ").repeated(100));
    GravaIni(QStringLiteral("[Configuracoes]\r\nPathDB=%1/ruim.db3\r\nPorta=0\r\n").arg(dados).toUtf8());
    // The answer is queued beforehand because the message box appears inside the constructor.
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_THROW(TDM(), ui::TerminateRequested);
    ASSERT_EQ(ui->messages().size(), 1u);
    // Together with the next check this pins the exact text: the error follows "Erro:" with no
    // space between them.
    EXPECT_TRUE(ui->messages()[0].text.startsWith(QStringLiteral("Erro ao inicializar o Servidor !! Erro:")))
        << ui->messages()[0].text.toStdString();
    EXPECT_FALSE(
        ui->messages()[0].text.startsWith(QStringLiteral("Erro ao inicializar o Servidor !! Erro: ")));
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Erro"));
    EXPECT_EQ(ui->messages()[0].flags & MB_ICONERROR, MB_ICONERROR);
    ASSERT_EQ(ui->terminations().size(), 1u);
    EXPECT_FALSE(ui->terminations()[0].restart);
    // A constructor that ends in TerminateRequested must not leave the global pointer aimed at a
    // half-built module.
    EXPECT_EQ(DM, nullptr);
}

// ---------------------------------------------------------------------------------------------
// cfg_servidor.ini

class CfgServidor : public AmbienteIsolado {
protected:
    // No TDM is built here: reading the ini needs the program name and the data folder, not a
    // running server.
    void SetUp() override {
        AmbienteIsolado::SetUp();
        DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
    }
};

TEST_F(CfgServidor, GetCfgIniLeASecaoConfiguracoes) {
    EXPECT_EQ(GetCfgIni(QStringLiteral("Porta"), QStringLiteral("8080")),
              QStringLiteral("8080")); // sem arquivo
    // Checked before GravaIni, whose own mkpath would create the folder and make this pass
    // regardless.
    EXPECT_TRUE(QFileInfo(PastaDadosServidor()).isDir());

    // The other section comes first with a different Porta, so a lookup that ignored sections
    // would return 1. The blank PathDB shows that an empty value counts as missing and yields the
    // default.
    GravaIni("[Outra]\r\nPorta=1\r\n[Configuracoes]\r\nPorta=9090\r\nPathDB=\r\n");
    EXPECT_EQ(GetCfgIni(QStringLiteral("Porta"), QStringLiteral("8080")), QStringLiteral("9090"));
    EXPECT_EQ(GetCfgIni(QStringLiteral("PathDB"), QStringLiteral("padrao")), QStringLiteral("padrao"));
}

// ---------------------------------------------------------------------------------------------
// Rotinas auxiliares do servidor

TEST(VDesk_Servidor_Funcoes, ContemCaracteres) {
    struct Caso {
        const char* texto;
        const char* caracteres;
        bool esperado;
    };
    // One shared character is enough: "abc" and "xb" match through the b. An empty set or an empty
    // text never matches.
    const Caso casos[] = {
        {"abc", "xb", true}, {"abc", "xyz", false}, {"abc", "", false}, {"", "a", false}, {"a;b", ";", true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ContemCaracteres(QString::fromUtf8(c.texto), QString::fromUtf8(c.caracteres)), c.esperado)
            << c.texto << " / " << c.caracteres;
}

TEST(VDesk_Servidor_Funcoes, ParseWords) {
    struct Caso {
        const char* texto;
        bool limpar;
        bool retorno;
        QStringList esperado; // a lista começa com "x"
    };
    // Each blank closes a word, so "a  b " gives "a", "" and "b", and three blanks give three
    // empty words. A blank at the end adds no extra empty word. Empty text returns false and
    // leaves the list as it was, even when clearing was asked for.
    const Caso casos[] = {
        {"a  b ", true, true, {"a", "", "b"}},
        {"a  b ", false, true, {"x", "a", "", "b"}},
        {"", true, false, {"x"}},
        {" a", true, true, {"", "a"}},
        {"um dois", true, true, {"um", "dois"}},
        {"   ", true, true, {"", "", ""}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // The initial "x" reveals whether the list was cleared or appended to.
        QStringList lista{QStringLiteral("x")};
        EXPECT_EQ(ParseWords(QString::fromUtf8(c.texto), lista, c.limpar), c.retorno);
        EXPECT_EQ(lista, c.esperado);
    }
}

TEST(VDesk_Servidor_Funcoes, TiraCRLF) {
    // A line feed becomes a blank and a carriage return vanishes, so a CRLF turns into one blank,
    // the double CRLF into two, and "fim\rx" closes up as "fimx".
    QString texto = QStringLiteral("linha 1\r\nlinha 2\r\n\r\nfim\rx\ny");
    EXPECT_EQ(TiraCRLF(texto), QStringLiteral("linha 1 linha 2  fimx y"));
    // The argument is changed in place as well as returned; a caller that needs the original must
    // copy it first.
    EXPECT_EQ(texto, QStringLiteral("linha 1 linha 2  fimx y"));
}

TEST(VDesk_Servidor_Funcoes, FormataTamanhoArquivo) {
    struct Caso {
        qint64 tamanho;
        const char* esperado;
    };
    // A unit starts one byte above the limit: 1024 is still bytes and 1025 is already KB. Decimals
    // use a comma and disappear when they round to zero: 1536 / 1024 gives "1,5", 1025 / 1024
    // gives "1". Nothing lies above GB, hence "2048 GB". The LL suffixes keep the products from
    // overflowing a 32-bit int.
    const Caso casos[] = {
        {0, " bytes"},
        {1, "1 bytes"},
        {1024, "1024 bytes"},
        {1025, "1 KB"},
        {1536, "1,5 KB"},
        {1048576, "1024 KB"},
        {1048577, "1 MB"},
        {5 * 1048576 + 524288, "5,5 MB"},
        {1073741824, "1024 MB"},
        {1073741824LL * 3 + 1073741824LL / 4, "3,25 GB"},
        {1073741824LL * 2048, "2048 GB"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(FormataTamanhoArquivo(c.tamanho), QString::fromUtf8(c.esperado)) << c.tamanho;
}

TEST(VDesk_Servidor_Funcoes, CompactarArquivosGuardaCadaArquivoPeloNomeSimples) {
    QTemporaryDir pasta;
    // Creates the subfolders as needed and returns the full path. The file is closed on return, so
    // its content is complete before it is compressed.
    auto grava = [&](const QString& nome, const QByteArray& dados) {
        QDir().mkpath(QFileInfo(pasta.filePath(nome)).absolutePath());
        QFile f(pasta.filePath(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dados);
        return pasta.filePath(nome);
    };
    const QString a = grava(QStringLiteral("a/BancoDeDados.db3"), QByteArray(200000, 'b'));
    const QString b1 = grava(QStringLiteral("b/nota.txt"), "primeira");
    const QString b2 = grava(QStringLiteral("c/nota.txt"), "segunda");
    const QString destino = pasta.filePath(QStringLiteral("BancoDeDados.zip"));
    grava(QStringLiteral("BancoDeDados.zip"), "um zip antigo que é substituído");

    // Three sources produce two entries: the folders are dropped, both nota.txt files collide, and
    // the later one in the list wins. The path with ".." checks that the stored name is the plain
    // file name.
    CompactarArquivos({a, pasta.filePath(QStringLiteral("b/../b/nota.txt")), b2}, destino);

    int erro = 0;
    // ZIP_CHECKCONS adds stricter consistency checks, so a damaged archive fails here and not at
    // the comparison of the contents.
    zip_t* z = zip_open(QFile::encodeName(destino).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    ASSERT_TRUE(z);
    ASSERT_EQ(zip_get_num_entries(z, 0), 2);
    QMap<QString, QByteArray> conteudo;
    for (zip_int64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // Sized from the uncompressed length and zero-filled: a short read leaves zeros behind and
        // the comparison below fails.
        QByteArray dados(static_cast<qsizetype>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        zip_fread(f, dados.data(), st.size);
        zip_fclose(f);
        conteudo[QString::fromUtf8(st.name)] = dados;
    }
    zip_close(z);
    EXPECT_EQ(conteudo.value(QStringLiteral("BancoDeDados.db3")), QByteArray(200000, 'b'));
    EXPECT_EQ(conteudo.value(QStringLiteral("nota.txt")), QByteArray("segunda"));
    Q_UNUSED(b1);

    // A missing source raises an exception instead of being skipped, so a caller never takes an
    // incomplete archive for a good one.
    EXPECT_THROW(CompactarArquivos({pasta.filePath(QStringLiteral("nao-existe.txt"))},
                                   pasta.filePath(QStringLiteral("outro.zip"))),
                 std::runtime_error);
}
