// Report packages over temporary databases: export of chosen reports with their queries, import
// elsewhere with the conflict choices, the built-in package consumed only after a complete import
// and hostile packages refused.
#include "model/dbRelatorios.h"
#include "server/untRelatorios_Pacote.h"
#include "support/banco_teste.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

using namespace pacote_relatorios;

namespace {

// Keeps the fixture's own database as the source and lets a test open a second one as the target.
// The helpers that write or read reports take the database as an argument, so the same code fills
// and inspects either side.
class PacoteRelatorios : public BancoTeste {
protected:
    // Adds a report and then its queries, which need the report's new ID. Every text is derived
    // from the name and the index, so a test can tell what belongs to whom: for "Chamados" the
    // query with i = 1 is "Chamados q2", with "select 2 as N" and {"q": 1}.
    qint64 Relatorio(orm::Database& d, const QString& nome, const QString& pasta, int consultas) {
        TSQLRelatorios r;
        r.Nome = nome;
        r.Pasta = pasta;
        r.Descricao = QStringLiteral("Descrição de ") + nome;
        r.Template = QStringLiteral("layout ") + nome;
        r.Ligacoes = QStringLiteral("A.ID=B.ID_A;T");
        // A fixed moment with non-zero seconds shows whether the day count survives export and
        // import exactly; a date alone would hide a lost time.
        r.AlteradoEm = orm::toDayCount(QDateTime(QDate(2026, 5, 4), QTime(10, 20, 30)));
        const qint64 id = d.add(r, true, false);
        EXPECT_GT(id, 0);
        for (int i = 0; i < consultas; ++i) {
            TSQLConsultas q;
            q.ID_Relatorio = int(id);
            q.Nome = QStringLiteral("%1 q%2").arg(nome).arg(i + 1);
            q.SQL_Texto = QStringLiteral("select %1 as N").arg(i + 1);
            // The CRLF line ends and the empty last line are deliberate: the parameter text has to
            // come back from the package byte for byte, with no trimming or line-end conversion.
            q.Parametros = QStringLiteral("RowID=1\r\nParam1=True\r\n\r\n");
            q.Query_Texto = QStringLiteral("{\"q\": %1}").arg(i);
            EXPECT_GT(d.add(q, true, false), 0);
        }
        return id;
    }
    // Opens a new, empty database with all its tables in the fixture's temporary folder. It refers
    // to the fixture's modelo, so the returned object must be destroyed before the fixture; as a
    // local of the test body it is.
    std::unique_ptr<orm::Database> OutroBanco(const QString& nome) {
        auto d = std::make_unique<orm::Database>(tmp.filePath(nome), *modelo);
        d->open();
        d->createMissingTables();
        return d;
    }
    // Returns the query names in ID order, that is, the order in which they were inserted, so
    // comparisons also check the order. A failed query gives an empty list, the same as a report
    // without queries.
    QStringList Consultas(orm::Database& d, qint64 id) {
        QStringList nomes;
        const auto t =
            d.query(QStringLiteral("select Nome from Consultas where ID_Relatorio=? order by ID"), {id});
        for (int i = 0; t && i < t->rowCount(); ++i)
            nomes << t->value(i, 0).toString();
        return nomes;
    }
    // Gives -1 for no match, for several matches and for a failed query. A positive result
    // therefore also proves that the name is unique in that folder.
    qint64 IDDe(orm::Database& d, const QString& nome, const QString& pasta) {
        const auto t =
            d.query(QStringLiteral("select ID from Relatorios where Nome=? and Pasta=?"), {nome, pasta});
        return t && t->rowCount() == 1 ? t->value(0, 0).toLongLong() : -1;
    }
    QString Pacote() const { return tmp.filePath(NomeArquivo); }
};

TEST_F(PacoteRelatorios, DoisRelatoriosETresConsultasVaoParaOutroBanco) {
    const qint64 a = Relatorio(*db, QStringLiteral("Chamados"), QStringLiteral("Vendas@Mensais@"), 2);
    const qint64 b = Relatorio(*db, QStringLiteral("Clientes Ω"), QStringLiteral("Cadastros@"), 1);
    Relatorio(*db, QStringLiteral("Fora"), QStringLiteral("Outros@"), 1);
    // The third report, "Fora", is left out of the ID list, so a package of exactly two entries
    // shows that the export takes the chosen reports and nothing else.
    Exporta(*db, {a, b}, Pacote());

    const auto lidos = LePacote(Pacote());
    ASSERT_EQ(lidos.size(), 2u);
    EXPECT_EQ(lidos[0].ID, a);
    EXPECT_EQ(lidos[0].Consultas.size(), 2u);
    EXPECT_EQ(lidos[1].ID, b);
    EXPECT_EQ(lidos[1].Nome, QStringLiteral("Clientes Ω")); // UTF-8: nada se perde

    auto outro = OutroBanco(QStringLiteral("outro.db3"));
    // A report already present takes an ID in the target first, so imported reports cannot be
    // expected to keep the IDs they had in the source. From here on they are found by name and
    // folder, and their queries must point to the new ID.
    Relatorio(*outro, QStringLiteral("Já estava"), QStringLiteral("X@"), 0);
    const auto r = Importa(*outro, lidos, {});
    EXPECT_TRUE(r.Completo()) << r.Erros.join(u'\n').toStdString();
    EXPECT_EQ(r.Importados, 2);
    const qint64 na = IDDe(*outro, QStringLiteral("Chamados"), QStringLiteral("Vendas@Mensais@"));
    const qint64 nb = IDDe(*outro, QStringLiteral("Clientes Ω"), QStringLiteral("Cadastros@"));
    ASSERT_GT(na, 0);
    ASSERT_GT(nb, 0);
    EXPECT_EQ(Consultas(*outro, na),
              (QStringList{QStringLiteral("Chamados q1"), QStringLiteral("Chamados q2")}));
    EXPECT_EQ(Consultas(*outro, nb), QStringList{QStringLiteral("Clientes Ω q1")});
    TSQLRelatorios guardado;
    ASSERT_TRUE(outro->retrieve(guardado, na));
    EXPECT_EQ(guardado.Template, QStringLiteral("layout Chamados"));
    EXPECT_EQ(guardado.Ligacoes, QStringLiteral("A.ID=B.ID_A;T"));
    EXPECT_EQ(orm::fromDayCount(guardado.AlteradoEm), QDateTime(QDate(2026, 5, 4), QTime(10, 20, 30)));
    const auto q =
        outro->query(QStringLiteral("select Parametros, SQL_Texto, Query_Texto from Consultas where "
                                    "ID_Relatorio=? order by ID"),
                     {na});
    ASSERT_TRUE(q && q->rowCount() == 2);
    // Row 1 is the second query, made with i = 1, hence "select 2 as N" and {"q": 1}. Checking the
    // second row catches an import that repeats the first query's fields.
    EXPECT_EQ(q->value(1, 0).toString(), QStringLiteral("RowID=1\r\nParam1=True\r\n\r\n"));
    EXPECT_EQ(q->value(1, 1).toString(), QStringLiteral("select 2 as N"));
    EXPECT_EQ(q->value(1, 2).toString(), QStringLiteral("{\"q\": 1}"));
}

TEST_F(PacoteRelatorios, ExportarSobreUmPacoteExistenteOSubstitui) {
    const qint64 a = Relatorio(*db, QStringLiteral("A"), QStringLiteral("P@"), 1);
    const qint64 b = Relatorio(*db, QStringLiteral("B"), QStringLiteral("P@"), 1);
    Exporta(*db, {a, b}, Pacote());
    // The second export writes to the same path with one report fewer. If entries were merged into
    // the old package, A would still be read back; the last check asks that no ".novo" file stays
    // beside the result.
    Exporta(*db, {b}, Pacote());
    const auto lidos = LePacote(Pacote());
    ASSERT_EQ(lidos.size(), 1u);
    EXPECT_EQ(lidos[0].Nome, QStringLiteral("B"));
    EXPECT_FALSE(QFile::exists(Pacote() + QStringLiteral(".novo")));
}

TEST_F(PacoteRelatorios, ConflitoSoNaMesmaPastaESubstituirGuardaOID) {
    const qint64 a = Relatorio(*db, QStringLiteral("Chamados"), QStringLiteral("A@"), 2);
    auto pacote = LeRelatorios(*db, {a});
    // The package is changed in memory after being read: its two queries become one called "nova".
    // The target report has three queries, so only a real replacement leaves the single name
    // "nova"; adding would give four.
    pacote[0].Consultas = {
        TConsultaPacote{QStringLiteral("nova"), {}, {}, {}, {}, QStringLiteral("select 1"), {}}};
    pacote[0].Descricao = QStringLiteral("nova descrição");

    auto outro = OutroBanco(QStringLiteral("outro.db3"));
    const qint64 outraPasta = Relatorio(*outro, QStringLiteral("Chamados"), QStringLiteral("B@"), 0);
    const qint64 existente = Relatorio(*outro, QStringLiteral("Chamados"), QStringLiteral("A@"), 3);
    int perguntas = 0;
    TImportacao como;
    // The same name exists in folders A@ and B@, but only A@ matches the package, so the question
    // must come once and carry that report's ID. Replacing then has to update the row in place:
    // the ID found afterwards is still existente.
    como.Decide = [&](const TRelatorioPacote&, const TConflito& c) {
        ++perguntas;
        EXPECT_EQ(c.ID, existente);
        return TAcaoTomada::atSubstitui;
    };
    const auto r = Importa(*outro, pacote, como);
    EXPECT_TRUE(r.Completo());
    EXPECT_EQ(perguntas, 1);
    EXPECT_EQ(IDDe(*outro, QStringLiteral("Chamados"), QStringLiteral("A@")), existente);
    EXPECT_EQ(Consultas(*outro, existente), QStringList{QStringLiteral("nova")});
    TSQLRelatorios guardado;
    ASSERT_TRUE(outro->retrieve(guardado, existente));
    EXPECT_EQ(guardado.Descricao, QStringLiteral("nova descrição"));
    EXPECT_EQ(Consultas(*outro, outraPasta), QStringList{});
    EXPECT_EQ(Linhas(TSQLRelatorios::Def()), 1); // o banco de origem não mudou
}

TEST_F(PacoteRelatorios, SubstituirQueFalhaNaoPerdeAsConsultasAntigas) {
    const qint64 a = Relatorio(*db, QStringLiteral("Chamados"), QStringLiteral("A@"), 2);
    auto pacote = LeRelatorios(*db, {a});
    auto outro = OutroBanco(QStringLiteral("outro.db3"));
    const qint64 existente = Relatorio(*outro, QStringLiteral("Chamados"), QStringLiteral("A@"), 3);
    // A segunda consulta nova não entra: a tabela recusa o nome repetido.
    ASSERT_TRUE(outro->execute(
        QStringLiteral("create unique index Consultas_Teste on Consultas(ID_Relatorio, Nome)")));
    // Both package queries now have the name "Chamados q1". The first fits the unique index once
    // the old queries are gone and the second is refused, which makes the failure come halfway
    // through the replacement.
    pacote[0].Consultas[1].Nome = pacote[0].Consultas[0].Nome;
    TImportacao como;
    como.Decide = [](const TRelatorioPacote&, const TConflito&) { return TAcaoTomada::atSubstitui; };
    const auto r = Importa(*outro, pacote, como);
    EXPECT_FALSE(r.Completo());
    // The three old names must be back although the replacement had begun. That holds only if
    // removing the old queries and adding the new ones are undone together.
    EXPECT_EQ(Consultas(*outro, existente),
              (QStringList{QStringLiteral("Chamados q1"), QStringLiteral("Chamados q2"),
                           QStringLiteral("Chamados q3")}));
}

TEST_F(PacoteRelatorios, RenomearPedeONomeAntesDeGravarEPodeSerCancelado) {
    const qint64 a = Relatorio(*db, QStringLiteral("Chamados"), QStringLiteral("A@"), 1);
    const auto pacote = LeRelatorios(*db, {a});
    auto outro = OutroBanco(QStringLiteral("outro.db3"));
    Relatorio(*outro, QStringLiteral("Chamados"), QStringLiteral("A@"), 0);
    Relatorio(*outro, QStringLiteral("Outro"), QStringLiteral("A@"), 0);

    TImportacao como;
    // Decide chooses renaming for each conflict; the name itself comes from PedeNome, which may be
    // called again and again until a name is accepted or nullopt cancels that report.
    como.Decide = [](const TRelatorioPacote&, const TConflito&) { return TAcaoTomada::atRenomeia; };
    // Cancelar: nada gravado.
    como.PedeNome = [&](const TConflito&, const QString&) -> std::optional<QString> {
        // Counting inside the callback proves that the question comes before any writing: the
        // target still has just its own two reports while the user is being asked.
        EXPECT_EQ(outro->count(TSQLRelatorios::Def(), {}, {}).value_or(-1), 2);
        return std::nullopt;
    };
    auto r = Importa(*outro, pacote, como);
    EXPECT_EQ(r.Importados, 0);
    // A cancelled rename counts as ignored, not as an error or an import.
    EXPECT_EQ(r.Ignorados, 1);
    EXPECT_EQ(outro->count(TSQLRelatorios::Def(), {}, {}).value_or(-1), 2);

    // O mesmo nome (brancos e caixa à parte), um nome já usado, vazio e enfim um nome novo.
    const QStringList respostas{QStringLiteral("  cHAMADOS "), QStringLiteral("Outro"), QString(),
                                QStringLiteral("Chamados 2")};
    QStringList erros;
    int i = 0;
    // Records the error text that comes with each question and answers with the next prepared
    // name. The lambda refers to i, erros and respostas, so they have to outlive the import below.
    como.PedeNome = [&](const TConflito&, const QString& erro) -> std::optional<QString> {
        erros << erro;
        return respostas.value(i++);
    };
    r = Importa(*outro, pacote, como);
    EXPECT_EQ(r.Importados, 1);
    // Four questions are expected. The first has no error; "  cHAMADOS " equals the current name
    // once trimmed and compared without case; "Outro" is taken in that folder; the empty answer is
    // asked again without a message; "Chamados 2" is accepted and ends the round.
    EXPECT_EQ(erros, (QStringList{QString(), QStringLiteral("O novo nome não pode ser igual ao nome atual!!"),
                                  QStringLiteral("Já existe um relatório com este nome!!"), QString()}));
    const qint64 novo = IDDe(*outro, QStringLiteral("Chamados 2"), QStringLiteral("A@"));
    ASSERT_GT(novo, 0);
    EXPECT_EQ(Consultas(*outro, novo), QStringList{QStringLiteral("Chamados q1")});
}

TEST_F(PacoteRelatorios, OriginaisSaoImportadosUmaVezEOArquivoSaiSoDepoisDeTudo) {
    const qint64 a = Relatorio(*db, QStringLiteral("Chamados"), QStringLiteral("A@"), 1);
    const qint64 b = Relatorio(*db, QStringLiteral("Clientes"), QStringLiteral("A@"), 1);
    const QString orig = tmp.filePath(NomeOriginais);
    // Chamados comes first in the ID list and Clientes second. The trigger below refuses only
    // Clientes, so one report has already gone in when the failure happens.
    Exporta(*db, {a, b}, orig);

    auto outro = OutroBanco(QStringLiteral("outro.db3"));
    // Primeiro um banco em que o segundo relatório falha: o arquivo fica.
    ASSERT_TRUE(outro->execute(QStringLiteral("create trigger Falha before insert on Relatorios when "
                                              "new.Nome='Clientes' begin select raise(abort, 'não'); end")));
    QString erro;
    EXPECT_FALSE(ImportaOriginais(*outro, orig, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("Clientes"))) << erro.toStdString();
    // The file has to stay after a failure, because the second call further down imports the same
    // package once the trigger is gone.
    EXPECT_TRUE(QFile::exists(orig));
    // Tudo numa transação: nada do pacote ficou, nem o relatório que passou antes da falha.
    EXPECT_EQ(outro->count(TSQLRelatorios::Def(), {}, {}).value_or(-1), 0);
    EXPECT_EQ(outro->count(TSQLConsultas::Def(), {}, {}).value_or(-1), 0);
    ASSERT_TRUE(outro->execute(QStringLiteral("drop trigger Falha")));

    // Depois de uma importação completa o arquivo sai; o relatório que já estava não muda.
    Relatorio(*outro, QStringLiteral("Chamados"), QStringLiteral("A@"), 1);
    // The existing report is edited here so that an overwrite would be visible: its description
    // would go back to the package's text.
    TSQLRelatorios ja;
    ASSERT_TRUE(outro->retrieve(ja, IDDe(*outro, QStringLiteral("Chamados"), QStringLiteral("A@"))));
    ja.Descricao = QStringLiteral("editado aqui");
    ASSERT_TRUE(outro->update(ja));
    // Chamados is already there and Clientes is new. Keeping the existing report still counts as a
    // complete import, so the call succeeds, the file is removed and the total is 2, not 3.
    EXPECT_TRUE(ImportaOriginais(*outro, orig, &erro)) << erro.toStdString();
    EXPECT_FALSE(QFile::exists(orig));
    EXPECT_EQ(outro->count(TSQLRelatorios::Def(), {}, {}).value_or(-1), 2);
    TSQLRelatorios depois;
    ASSERT_TRUE(outro->retrieve(depois, ja.ID));
    EXPECT_EQ(depois.Descricao, QStringLiteral("editado aqui"));
    EXPECT_FALSE(ImportaOriginais(*outro, orig, &erro)); // sem arquivo, nada
}

// Um zip feito à mão com as entradas dadas (nome, conteúdo).
void Zip(const QString& arquivo, const std::vector<std::pair<QByteArray, QByteArray>>& entradas) {
    // ASSERT in a helper returns only from the helper; the calling test goes on, and then LePacote
    // meets whatever file was left.
    int e = 0;
    zip_t* z = zip_open(QFile::encodeName(arquivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    ASSERT_NE(z, nullptr);
    for (const auto& [nome, dados] : entradas) {
        // The last argument 0 means that libzip neither copies nor frees the buffer. The bytes are
        // read when the archive is closed, so entradas must stay alive and unchanged until
        // zip_close returns.
        zip_source_t* s = zip_source_buffer(z, dados.constData(), zip_uint64_t(dados.size()), 0);
        ASSERT_GE(zip_file_add(z, nome.constData(), s, 0), 0);
        // The entry just added has the highest index, which is the number of entries minus one.
        // Deflate keeps the file for the oversized case small on disk, since its content is one
        // repeated space.
        zip_set_file_compression(z, zip_uint64_t(zip_get_num_entries(z, 0) - 1), ZIP_CM_DEFLATE, 9);
    }
    // zip_close is the step that compresses and writes; until then nothing has reached the file,
    // so its result has to be checked.
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(PacoteRelatorios, PacotesHostisOuDeOutroFormatoSaoRecusados) {
    // A manifest that is acceptable by itself, so that in the path cases the refusal can only come
    // from the other entry.
    const QByteArray valido = R"({"Formato":"VexorRelatorios","Versao":1,"Relatorios":[{"Nome":"x"}]})";
    struct Caso {
        const char* nome;
        std::vector<std::pair<QByteArray, QByteArray>> entradas;
        const char* motivo;
    };
    // The bad path comes after the manifest in "pontos" and before it in "absoluto", so finding a
    // good manifest must not end the check of names. "grande" is one byte over TamanhoMaximo, the
    // smallest size that has to be refused.
    const std::vector<Caso> casos{
        {"pontos", {{"Pacote.json", valido}, {"../../fora.txt", "x"}}, "caminho inválido"},
        {"absoluto", {{"/etc/passwd", "x"}, {"Pacote.json", valido}}, "caminho inválido"},
        {"grande", {{"Pacote.json", QByteArray(TamanhoMaximo + 1, ' ')}}, "grande demais"},
        {"antigo", {{"Relatorios.rel", "binário"}, {"Consultas.con", "binário"}}, "formato antigo"},
        {"versao", {{"Pacote.json", R"({"Formato":"VexorRelatorios","Versao":99})"}}, "versão mais nova"},
        {"lixo", {{"Pacote.json", "{nada"}}, "danificado"},
    };
    for (const Caso& c : casos) {
        const QString arquivo = tmp.filePath(QString::fromLatin1(c.nome) + QStringLiteral(".Vexor"));
        Zip(arquivo, c.entradas);
        try {
            LePacote(arquivo);
            // Reached only when LePacote returns normally. An exception of another type is not
            // caught here and fails the test as well, so callers can count on ErroPacoteRelatorios
            // for these packages.
            ADD_FAILURE() << c.nome << ": aceito";
        } catch (const ErroPacoteRelatorios& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.motivo)))
                << c.nome << ": " << e.what();
        }
    }
    QFile nada(tmp.filePath(QStringLiteral("nada.Vexor")));
    ASSERT_TRUE(nada.open(QIODevice::WriteOnly));
    // The content begins with the letters PK, as a zip does, but has no archive structure, so
    // looking at the first two bytes would not be enough to refuse it.
    nada.write("PK não é zip");
    nada.close();
    EXPECT_THROW(LePacote(nada.fileName()), ErroPacoteRelatorios);
}

TEST(PacoteRelatoriosTexto, ItemDaLista) {
    // In a stored folder each "@" closes a level. For display the last one is dropped and the
    // others become backslashes, so "Vendas@Mensais@" reads Vendas\Mensais; an empty folder leaves
    // empty quotes.
    EXPECT_EQ(TextoItem(QStringLiteral("R"), QStringLiteral("Vendas@Mensais@")),
              QStringLiteral("R na pasta \"Vendas\\Mensais\""));
    EXPECT_EQ(TextoItem(QStringLiteral("R"), QString()), QStringLiteral("R na pasta \"\""));
}

} // namespace
