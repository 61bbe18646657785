// Folded text for searches that ignore case and accents: the C++ form and the SQL function agree,
// SQL from outside may call it, and a range over the folded prefix is answered by an index on it.
#include "platform/orm/Database.h"
#include "platform/orm/Fold.h"
#include "platform/orm/Record.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A one-column record for the index test. Its SQL names Pessoa and Nome directly, so those strings
// must stay the same as the ones given in Def().
class TSQLPessoa : public orm::Record {
    // The macro declares Def(), which is why the class can have it defined further down.
    ORM_RECORD(TSQLPessoa)
public:
    QString Nome;
};

} // namespace

// The definition is built on the first call and lives until the program ends, so the reference
// stays valid for the model.
const orm::TableDef& TSQLPessoa::Def() {
    static const orm::TableDef d =
        orm::makeTable<TSQLPessoa>("TSQLPessoa", "Pessoa", {orm::field<&TSQLPessoa::Nome>("Nome")});
    return d;
}

TEST(Fold, CaseAndAccentsGoMarksOfOtherScriptsToo) {
    const std::pair<const char*, const char*> casos[] = {
        {"João", "joao"},       {"JOSÉ", "jose"},           {"Ação Çedilha", "acao cedilha"},
        {"ÀÉÎÕÜ ñ", "aeiou n"}, {"plain 123", "plain 123"}, {"", ""},
        {"O'Brien", "o'brien"},
    };
    // The literals are UTF-8 bytes, so they go through fromUtf8; read as Latin-1, "ã" would become
    // two characters.
    for (const auto& [texto, dobrado] : casos)
        EXPECT_EQ(orm::foldText(QString::fromUtf8(texto)), QString::fromUtf8(dobrado)) << texto;
}

TEST(Fold, PrefixRangeAndLikePattern) {
    EXPECT_EQ(orm::foldedPrefixRange(QStringLiteral("Joã")).low, QStringLiteral("joa"));
    // The upper bound is the folded prefix with its last letter moved up by one, to be used with
    // "<": "joa" up to but not including "job".
    EXPECT_EQ(orm::foldedPrefixRange(QStringLiteral("Joã")).high, QStringLiteral("job"));
    // An empty prefix has no upper bound. A caller must check for this, because no text is less
    // than ''.
    EXPECT_TRUE(orm::foldedPrefixRange(QString()).high.isEmpty());
    // With true the pattern matches anywhere in the text, with false only at its start.
    EXPECT_EQ(orm::foldedLikePattern(QStringLiteral("Sílva"), true), QStringLiteral("%silva%"));
    EXPECT_EQ(orm::foldedLikePattern(QStringLiteral("Sílva"), false), QStringLiteral("silva%"));
}

TEST(Fold, TheSqlFunctionMatchesAndAnIndexAnswersThePrefixRange) {
    QTemporaryDir tmp;
    orm::Model model;
    model.add(TSQLPessoa::Def());
    orm::Database db(tmp.filePath(QStringLiteral("f.db3")), model);
    db.open();
    db.createMissingTables();
    // The table must exist before its index. SQLite accepts a function in an index only if it is
    // registered as deterministic.
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE INDEX IDX_Pessoa_fold_Nome ON Pessoa (fold(Nome))")));
    for (const char* nome : {"João Araújo", "JOANA Lima", "Joel", "Maria Conceição", "joão pessoa"}) {
        TSQLPessoa p;
        p.Nome = QString::fromUtf8(nome);
        ASSERT_GT(db.add(p, true, false), 0);
    }
    // The SQL function gives what foldText gives, on the writer and on the readers.
    auto t = db.query(QStringLiteral("SELECT Nome, fold(Nome) FROM Pessoa ORDER BY ID"));
    ASSERT_TRUE(t);
    for (int i = 0; i < t->rowCount(); ++i)
        EXPECT_EQ(t->value(i, 1).toString(), orm::foldText(t->value(i, 0).toString()));

    // This gives "joao" to "joap". "joana lima" sorts below it and "joel" above it, which leaves
    // the two João rows.
    const orm::FoldedRange r = orm::foldedPrefixRange(QStringLiteral("JOAO"));
    // SQL from outside (read-only authorizer) may call it.
    auto achados = db.readOnlyQuery(
        QStringLiteral("SELECT Nome FROM Pessoa WHERE fold(Nome)>=? and fold(Nome)<? ORDER BY ID"),
        {r.low, r.high});
    ASSERT_TRUE(achados) << db.lastErrorText().toStdString();
    ASSERT_EQ(achados->rowCount(), 2);
    EXPECT_EQ(achados->value(0, 0).toString(), QStringLiteral("João Araújo"));
    EXPECT_EQ(achados->value(1, 0).toString(), QStringLiteral("joão pessoa"));
    auto conceicao = db.readOnlyQuery(QStringLiteral("SELECT count(*) FROM Pessoa WHERE fold(Nome) like ?"),
                                      {orm::foldedLikePattern(QStringLiteral("conceicao"), true)});
    ASSERT_TRUE(conceicao);
    EXPECT_EQ(conceicao->value(0, 0).toInt(), 1);

    auto plano = db.query(QStringLiteral("EXPLAIN QUERY PLAN SELECT Nome FROM Pessoa WHERE fold(Nome)>=? and "
                                         "fold(Nome)<?"),
                          {r.low, r.high});
    ASSERT_TRUE(plano);
    QString texto;
    // The last column of a query plan row holds the readable step, where SQLite names the index it
    // uses.
    for (int i = 0; i < plano->rowCount(); ++i)
        texto += plano->value(i, int(plano->columns().size()) - 1).toString() + u'\n';
    EXPECT_TRUE(texto.contains(QStringLiteral("IDX_Pessoa_fold_Nome"))) << texto.toStdString();
}
