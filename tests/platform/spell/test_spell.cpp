// Spelling over the system's Brazilian Portuguese Hunspell dictionary: inflected and accented
// words, the words the checker leaves alone, the user dictionary file as Hunspell itself reads
// it, and the editor parts (underline, menu, dialog).
#include "platform/spell/Checker.h"
#include "platform/spell/Dictionary.h"
#include "platform/spell/Highlighter.h"
#include "platform/spell/SpellDialog.h"
#include "platform/spell/SpellMenu.h"
#include "platform/spell/UserDictionary.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>
#include <hunspell.hxx>

#include <memory>

namespace {

const QString kBase = QStringLiteral("/usr/share/hunspell/pt_BR");

std::shared_ptr<const spell::Dictionary> ptBr() {
    static std::shared_ptr<const spell::Dictionary> d = [] {
        QString error;
        std::shared_ptr<const spell::Dictionary> opened(spell::Dictionary::open(kBase, &error));
        EXPECT_TRUE(opened) << error.toStdString();
        return opened;
    }();
    return d;
}

struct WordCase {
    const char* word;
    bool known;
};
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.word;
}

class DictionaryWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(DictionaryWords, KnowsInflectedAndAccentedWords) {
    ASSERT_TRUE(ptBr());
    EXPECT_EQ(ptBr()->check(QString::fromUtf8(GetParam().word)), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DictionaryWords,
    ::testing::Values(WordCase{"ação", true}, WordCase{"ações", true}, WordCase{"corações", true},
                      WordCase{"você", true}, WordCase{"análise", true}, WordCase{"cantávamos", true},
                      WordCase{"impressoras", true}, WordCase{"Ação", true}, WordCase{"AÇÕES", true},
                      WordCase{"fizéssemos", true}, WordCase{"órgãos", true}, WordCase{"impresora", false},
                      WordCase{"coracao", false}, WordCase{"voçê", false}, WordCase{"xyzzyq", false}),
    [](const auto& i) { return "w" + std::to_string(i.index); });

TEST(Dictionary, MissingFilesGiveNoDictionary) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(spell::Dictionary::open(dir.filePath(QStringLiteral("nada")), &error));
    EXPECT_TRUE(error.contains(QLatin1String("nada.aff")));
}

TEST(Dictionary, SuggestsTheRightSpelling) {
    ASSERT_TRUE(ptBr());
    EXPECT_TRUE(ptBr()->suggest(QStringLiteral("impresora")).contains(QStringLiteral("impressora")));
}

// --- Checker ------------------------------------------------------------------------------------

QStringList misspeltWords(const spell::Checker& c, const QString& text) {
    QStringList out;
    for (const spell::WordSpan& s : c.misspelt(text))
        out << text.mid(s.start, s.length);
    return out;
}

struct TextCase {
    const char* name;
    const char* text;
    QStringList misspelt;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}
class CheckerTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(CheckerTexts, MarksOnlyTheCheckedMisspeltWords) {
    spell::Checker c;
    c.setDictionary(ptBr());
    EXPECT_EQ(misspeltWords(c, QString::fromUtf8(GetParam().text)), GetParam().misspelt);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CheckerTexts,
    ::testing::Values(TextCase{"Plain", "A impresora não imprime as páginas.", {QStringLiteral("impresora")}},
                      TextCase{"ShortWordsSkipped", "xq vc tb fez isso", {}},
                      TextCase{"ThreeLettersChecked", "Ele fez xqz ontem", {QStringLiteral("xqz")}},
                      TextCase{"DigitsSkipped", "O protocolo ab12cd foi aberto", {}},
                      TextCase{"AddressesSkipped",
                               "Escreva para suporte@vexorr.test ou veja https://vexorr.test/ajudaa",
                               {}},
                      TextCase{"Apostrophe", "Vamos à Praça d'Água hoje", {}},
                      TextCase{"Several",
                               "Obrigadoo pela pacienssia",
                               {QStringLiteral("Obrigadoo"), QStringLiteral("pacienssia")}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Checker, NothingIsMarkedBeforeTheDictionaryArrives) {
    spell::Checker c;
    EXPECT_TRUE(c.misspelt(QStringLiteral("impresora xyzzyq")).isEmpty());
    EXPECT_TRUE(c.isCorrect(QStringLiteral("impresora")));
    c.setDictionary(ptBr());
    EXPECT_FALSE(c.isCorrect(QStringLiteral("impresora")));
}

TEST(Checker, UserWordsAndIgnoredWordsCount) {
    spell::Checker c;
    c.setDictionary(ptBr());
    int changes = 0;
    QObject::connect(&c, &spell::Checker::changed, [&changes] { ++changes; });
    c.setUserWords({QStringLiteral("vexor")});
    EXPECT_TRUE(c.isCorrect(QStringLiteral("Vexor")));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("VEXOR")));
    EXPECT_FALSE(c.isCorrect(QStringLiteral("tressel")));
    c.addUserWord(QStringLiteral("Tressel"));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("tressel")));
    EXPECT_FALSE(c.isCorrect(QStringLiteral("pacienssia")));
    c.ignoreAll(QStringLiteral("pacienssia"));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("pacienssia")));
    EXPECT_EQ(changes, 3);
}

TEST(Checker, NextMisspeltWalksTheText) {
    spell::Checker c;
    c.setDictionary(ptBr());
    const QString text = QStringLiteral("uma impresora e outra impresora");
    const spell::WordSpan first = c.nextMisspelt(text, 0);
    EXPECT_EQ(first, (spell::WordSpan{4, 9}));
    const spell::WordSpan second = c.nextMisspelt(text, first.start + first.length);
    EXPECT_EQ(second, (spell::WordSpan{22, 9}));
    // From inside a word the next one is found, not the rest of that word.
    EXPECT_EQ(c.nextMisspelt(text, 6), second);
    EXPECT_EQ(c.nextMisspelt(text, 31).length, 0);
}

// --- User dictionary ------------------------------------------------------------------------

TEST(UserDictionary, HunspellReadsTheWordsAsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data/user.dic"));
    const QStringList words = {QStringLiteral("tcp/ip"), QStringLiteral("vexorr"),
                               QStringLiteral("zzkx\nqqwy"), QStringLiteral("duas palavras"),
                               QStringLiteral("çãoxyz")};
    EXPECT_EQ(spell::writeUserDictionary(path, words), 3);
    EXPECT_EQ(spell::readUserDictionary(path),
              (QStringList{QStringLiteral("tcp/ip"), QStringLiteral("vexorr"), QStringLiteral("çãoxyz")}));

    // Hunspell itself, over the real dictionary plus this file.
    Hunspell h(QFile::encodeName(kBase + QStringLiteral(".aff")).constData(),
               QFile::encodeName(kBase + QStringLiteral(".dic")).constData());
    ASSERT_EQ(h.add_dic(QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(h.spell(std::string("tcp/ip")));
    EXPECT_FALSE(h.spell(std::string("tcp"))); // "/" did not start affix flags
    EXPECT_TRUE(h.spell(std::string("vexorr")));
    EXPECT_TRUE(h.spell(QStringLiteral("çãoxyz").toStdString()));
    EXPECT_FALSE(h.spell(std::string("zzkx"))); // the line break did not make two words
    EXPECT_FALSE(h.spell(std::string("qqwy")));
}

TEST(UserDictionary, EscapingRoundTrips) {
    for (const QString& w :
         {QStringLiteral("a/b"), QStringLiteral("a\\/b"), QStringLiteral("a\\"), QStringLiteral("/ab")})
        EXPECT_EQ(spell::unescapeWord(spell::escapeWord(w)), w) << w.toStdString();
}

TEST(UserDictionary, MissingFileHasNoWords) {
    EXPECT_TRUE(spell::readUserDictionary(QStringLiteral("/nonexistent/user.dic")).isEmpty());
}

// --- Editor parts ---------------------------------------------------------------------------

bool underlined(const QTextBlock& block, int start, int length) {
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start == start && r.length == length &&
            r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            return true;
    return false;
}

TEST(Highlighter, UnderlinesAsTheTextChanges) {
    spell::Checker c;
    QPlainTextEdit editor;
    new spell::Highlighter(&c, editor.document());
    editor.setPlainText(QStringLiteral("Bom dia, a impresora parou."));
    EXPECT_TRUE(editor.document()->firstBlock().layout()->formats().isEmpty()); // no dictionary yet
    c.setDictionary(ptBr());
    QCoreApplication::processEvents(); // the queued re-check
    EXPECT_TRUE(underlined(editor.document()->firstBlock(), 11, 9));
    c.addUserWord(QStringLiteral("impresora"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(underlined(editor.document()->firstBlock(), 11, 9));
}

TEST(SpellMenu, OffersSuggestionsAndAddingTheWord) {
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    editor.resize(400, 200);
    editor.setPlainText(QStringLiteral("impresora"));
    editor.show();
    const QPoint at = editor.cursorRect(editor.textCursor()).center() + QPoint(8, 0);
    QString added;
    std::unique_ptr<QMenu> menu(
        spell::createSpellMenu(&editor, at, c, [&added](const QString& w) { added = w; }));
    QAction* suggestion = nullptr;
    QAction* add = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QLatin1String("impressora"))
            suggestion = a;
        if (a->objectName() == QLatin1String("spellAddWord"))
            add = a;
    }
    ASSERT_TRUE(suggestion);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), QStringLiteral("&Adicionar"));
    add->trigger();
    EXPECT_EQ(added, QStringLiteral("impresora"));
    suggestion->trigger();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("impressora"));
}

TEST(SpellDialog, GoesThroughTheWordsAndSaysWhenDone) {
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("A impresora e o scaner; outra impresora. Vexorr."));
    spell::SpellDialog d(&editor, c);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Corretor"));
    QStringList added;
    QString said;
    d.addWord = [&](const QString& w) {
        added << w;
        c.addUserWord(w);
    };
    d.notify = [&said](const QString& t) { said = t; };
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.currentWord(), QStringLiteral("impresora"));
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("impresora"));
    EXPECT_EQ(d.edtTrocarPara->text(), QStringLiteral("impressora")); // the first suggestion
    d.btnTrocarTodos->click();
    EXPECT_EQ(d.currentWord(), QStringLiteral("scaner"));
    d.btnIgnorar->click();
    EXPECT_EQ(d.currentWord(), QStringLiteral("Vexorr"));
    d.btnAdicionar->click();
    EXPECT_EQ(added, QStringList{QStringLiteral("Vexorr")});
    EXPECT_EQ(said, QStringLiteral("Verificação ortográfica completa!!"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("A impressora e o scaner; outra impressora. Vexorr."));
}

} // namespace
