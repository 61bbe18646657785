// Spelling over the system's Brazilian Portuguese Hunspell dictionary: inflected and accented
// words, the words the checker leaves alone, the user dictionary file as Hunspell itself reads
// it, and the editor parts (underline, menu, dialog).
#include "platform/spell/Checker.h"
#include "platform/spell/Dictionary.h"
#include "platform/spell/Highlighter.h"
#include "platform/spell/SpellDialog.h"
#include "platform/spell/SpellMenu.h"
#include "platform/spell/SpellOptionsDialog.h"
#include "platform/spell/UserDictionary.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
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

// The path has no extension: the .aff and .dic files share this base name. The tests need the
// system's pt_BR dictionary installed here.
const QString kBase = QStringLiteral("/usr/share/hunspell/pt_BR");

// The dictionary is opened on the first call and shared by the tests of the process. If that
// fails, the error is reported once, in the test that called first, and later calls return null;
// tests that dereference the result therefore assert it first.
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
// GoogleTest finds this overload through the type's namespace and shows the word in its messages;
// without it a failing case would be printed as raw bytes.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.word;
}

class DictionaryWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(DictionaryWords, KnowsInflectedAndAccentedWords) {
    ASSERT_TRUE(ptBr());
    EXPECT_EQ(ptBr()->check(QString::fromUtf8(GetParam().word)), GetParam().known);
}

// Test names may hold only ASCII letters, digits and underscores, so the accented words cannot
// name their cases. The index does: "impresora" is w11, and inserting a row renumbers those after
// it.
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
    // The result is null and the error names the .aff file, so a caller can tell which file it
    // lacked.
    EXPECT_FALSE(spell::Dictionary::open(dir.filePath(QStringLiteral("nada")), &error));
    EXPECT_TRUE(error.contains(QLatin1String("nada.aff")));
}

TEST(Dictionary, SuggestsTheRightSpelling) {
    ASSERT_TRUE(ptBr());
    // Only the presence of the word is asked here; the dialog test further down also needs it to
    // be the first suggestion.
    EXPECT_TRUE(ptBr()->suggest(QStringLiteral("impresora")).contains(QStringLiteral("impressora")));
}

// --- Checker ------------------------------------------------------------------------------------

QStringList misspeltWords(const spell::Checker& c, const QString& text) {
    // The spans are offsets into the text given to the checker, so the words are cut from that
    // same string. Order and repeats are kept, and comparing the lists checks them too.
    QStringList out;
    for (const spell::WordSpan& s : c.misspelt(text))
        out << text.mid(s.start, s.length);
    return out;
}

// An empty misspelt list means that nothing in the text may be marked.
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

// "xq", "vc" and "tb" pass unmarked while "xqz" is marked, so checking begins at three letters.
// The name of each row becomes a test name and must be unique and plain ASCII.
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
    // With no dictionary each word counts as correct, so a text shown before one is set has no
    // underlines; the same word fails once the dictionary is there.
    EXPECT_TRUE(c.misspelt(QStringLiteral("impresora xyzzyq")).isEmpty());
    EXPECT_TRUE(c.isCorrect(QStringLiteral("impresora")));
    c.setDictionary(ptBr());
    EXPECT_FALSE(c.isCorrect(QStringLiteral("impresora")));
}

TEST(Checker, UserWordsAndIgnoredWordsCount) {
    spell::Checker c;
    c.setDictionary(ptBr());
    int changes = 0;
    // The counter is connected after setDictionary, so that change is not counted. The lambda runs
    // directly inside each emit, and the count is right without an event loop.
    QObject::connect(&c, &spell::Checker::changed, [&changes] { ++changes; });
    // Case does not matter in either direction: "vexor" covers "Vexor" and "VEXOR", and "Tressel",
    // added below, covers "tressel".
    c.setUserWords({QStringLiteral("vexor")});
    EXPECT_TRUE(c.isCorrect(QStringLiteral("Vexor")));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("VEXOR")));
    EXPECT_FALSE(c.isCorrect(QStringLiteral("tressel")));
    c.addUserWord(QStringLiteral("Tressel"));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("tressel")));
    EXPECT_FALSE(c.isCorrect(QStringLiteral("pacienssia")));
    c.ignoreAll(QStringLiteral("pacienssia"));
    EXPECT_TRUE(c.isCorrect(QStringLiteral("pacienssia")));
    // One signal each for setUserWords, addUserWord and ignoreAll; looking words up emits none.
    EXPECT_EQ(changes, 3);
}

TEST(Checker, NextMisspeltWalksTheText) {
    spell::Checker c;
    c.setDictionary(ptBr());
    const QString text = QStringLiteral("uma impresora e outra impresora");
    const spell::WordSpan first = c.nextMisspelt(text, 0);
    // "uma " takes offsets 0 to 3, so the word starts at 4 and ends before 13. The search from 13
    // then finds the second one at 22.
    EXPECT_EQ(first, (spell::WordSpan{4, 9}));
    const spell::WordSpan second = c.nextMisspelt(text, first.start + first.length);
    EXPECT_EQ(second, (spell::WordSpan{22, 9}));
    // From inside a word the next one is found, not the rest of that word.
    EXPECT_EQ(c.nextMisspelt(text, 6), second);
    // Offset 31 is the end of the text (22 + 9). A span of length 0 says that there is no further
    // word, so callers must test the length and not the start.
    EXPECT_EQ(c.nextMisspelt(text, 31).length, 0);
}

// --- User dictionary ------------------------------------------------------------------------

TEST(UserDictionary, HunspellReadsTheWordsAsWritten) {
    QTemporaryDir dir;
    // The "Data" folder does not exist in the new temporary directory, so writing has to create
    // it.
    const QString path = dir.filePath(QStringLiteral("Data/user.dic"));
    const QStringList words = {QStringLiteral("tcp/ip"), QStringLiteral("vexorr"),
                               QStringLiteral("zzkx\nqqwy"), QStringLiteral("duas palavras"),
                               QStringLiteral("çãoxyz")};
    // The entries with a line break and with a space are left out whole, not split or repaired, so
    // three of the five are written and counted.
    EXPECT_EQ(spell::writeUserDictionary(path, words), 3);
    EXPECT_EQ(spell::readUserDictionary(path),
              (QStringList{QStringLiteral("tcp/ip"), QStringLiteral("vexorr"), QStringLiteral("çãoxyz")}));

    // Hunspell itself, over the real dictionary plus this file.
    Hunspell h(QFile::encodeName(kBase + QStringLiteral(".aff")).constData(),
               QFile::encodeName(kBase + QStringLiteral(".dic")).constData());
    // add_dic returns 0 on success. The words below are not checked unless the file was loaded,
    // since a failure to load would make the negative checks pass for the wrong reason.
    ASSERT_EQ(h.add_dic(QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(h.spell(std::string("tcp/ip")));
    // Unescaped, the line would be read as the word "tcp" with the flags "ip", and "tcp" alone
    // would then be accepted.
    EXPECT_FALSE(h.spell(std::string("tcp"))); // "/" did not start affix flags
    EXPECT_TRUE(h.spell(std::string("vexorr")));
    EXPECT_TRUE(h.spell(QStringLiteral("çãoxyz").toStdString()));
    EXPECT_FALSE(h.spell(std::string("zzkx"))); // the line break did not make two words
    EXPECT_FALSE(h.spell(std::string("qqwy")));
}

TEST(UserDictionary, EscapingRoundTrips) {
    // The hard cases are a backslash that belongs to the word and stands before a slash, and one
    // at the very end: neither may be taken for an escape when read back.
    for (const QString& w :
         {QStringLiteral("a/b"), QStringLiteral("a\\/b"), QStringLiteral("a\\"), QStringLiteral("/ab")})
        EXPECT_EQ(spell::unescapeWord(spell::escapeWord(w)), w) << w.toStdString();
}

TEST(UserDictionary, MissingFileHasNoWords) {
    // A file that is not there reads as an empty list, so a caller need not look for it first.
    EXPECT_TRUE(spell::readUserDictionary(QStringLiteral("/nonexistent/user.dic")).isEmpty());
}

// --- Editor parts ---------------------------------------------------------------------------

bool underlined(const QTextBlock& block, int start, int length) {
    // A syntax highlighter puts its formats on the block's layout and not in the document's own
    // character formats, so they are looked up there. The range must match exactly: an underline
    // over part of the word does not count.
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start == start && r.length == length &&
            r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            return true;
    return false;
}

TEST(Highlighter, UnderlinesAsTheTextChanges) {
    // The highlighter is given the checker's address, so the checker is declared first and
    // outlives the editor and its document.
    spell::Checker c;
    QPlainTextEdit editor;
    new spell::Highlighter(&c, editor.document());
    editor.setPlainText(QStringLiteral("Bom dia, a impresora parou."));
    EXPECT_TRUE(editor.document()->firstBlock().layout()->formats().isEmpty()); // no dictionary yet
    c.setDictionary(ptBr());
    // Setting the dictionary only queues the re-check. Without running the events the old, empty
    // formats would still be there.
    QCoreApplication::processEvents(); // the queued re-check
    // "Bom dia, a " is 11 characters long and "impresora" has 9.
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
    // The cursor stands at the start of the text, so its rectangle is on the left edge of the
    // word. Eight pixels to the right puts the point inside the word, as a click on it would be.
    const QPoint at = editor.cursorRect(editor.textCursor()).center() + QPoint(8, 0);
    QString added;
    // The caller owns the menu that is returned.
    std::unique_ptr<QMenu> menu(
        spell::createSpellMenu(&editor, at, c, [&added](const QString& w) { added = w; }));
    QAction* suggestion = nullptr;
    QAction* add = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QLatin1String("impressora"))
            suggestion = a;
        // The action is found by its object name, so the search does not depend on the label,
        // which is checked separately below.
        if (a->objectName() == QLatin1String("spellAddWord"))
            add = a;
    }
    ASSERT_TRUE(suggestion);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), QStringLiteral("&Adicionar"));
    // Adding comes first because it leaves the text alone, while the suggestion replaces the word
    // that both actions are about.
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
    // The dialog leaves the storing of a word to its owner. The callback also adds it to the
    // checker, so that the checker accepts it from then on.
    d.addWord = [&](const QString& w) {
        added << w;
        c.addUserWord(w);
    };
    d.notify = [&said](const QString& t) { said = t; };
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.currentWord(), QStringLiteral("impresora"));
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("impresora"));
    EXPECT_EQ(d.edtTrocarPara->text(), QStringLiteral("impressora")); // the first suggestion
    // Both places are changed at once, so the next stop is "scaner" and the second "impresora"
    // never comes up.
    d.btnTrocarTodos->click();
    EXPECT_EQ(d.currentWord(), QStringLiteral("scaner"));
    d.btnIgnorar->click();
    EXPECT_EQ(d.currentWord(), QStringLiteral("Vexorr"));
    d.btnAdicionar->click();
    EXPECT_EQ(added, QStringList{QStringLiteral("Vexorr")});
    // "Vexorr" was the last word, so adding it ends the check and the message arrives through
    // notify.
    EXPECT_EQ(said, QStringLiteral("Verificação ortográfica completa!!"));
    // "scaner" was ignored and "Vexorr" added, so only "impresora" differs from the text at the
    // start.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("A impressora e o scaner; outra impressora. Vexorr."));
}

// Each option of "Opções do Corretor" changes what the editor underlines, through the dialog's
// own check box and OK.
struct OptionCase {
    const char* name;
    const char* text;
    const char* word; // the word the option is about
    // A pointer to the member chooses which of the dialog's check boxes a row works on, so one
    // test body serves all the options.
    QCheckBox* spell::SpellOptionsDialog::*box;
    // What is expected once the box is checked; the opposite is expected when it is not. The rows
    // all have false, since checking an option makes the checker pass over such words.
    bool underlinedWhenChecked;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class SpellOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SpellOptions, AnIgnoreOptionChangesWhatIsUnderlined) {
    const OptionCase& k = GetParam();
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    new spell::Highlighter(&c, editor.document());
    const QString text = QString::fromUtf8(k.text);
    const QString word = QString::fromUtf8(k.word);
    editor.setPlainText(text);
    // The last occurrence matters for repeated words: in "Eu vi a casa casa azul" the one at 13 is
    // marked, not the one at 8. In the other rows the word occurs once.
    const int at = int(text.lastIndexOf(word));
    // The pending events run first on each call, because an option change reaches the underlines
    // through the queued re-check.
    auto marked = [&] {
        QCoreApplication::processEvents();
        return underlined(editor.document()->firstBlock(), at, int(word.size()));
    };
    // Checked comes first and unchecked last, so the word is seen to lose its underline and get it
    // back. The loop leaves the option off, which the Cancel step below starts from.
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check);
        spell::SpellOptionsDialog d(c, {QStringLiteral("Português (Brasil)")});
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Opções do Corretor"));
        (d.*k.box)->setChecked(check);
        d.btnOk->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // With false in the row, a checked box expects no underline (true == false) and an
        // unchecked one expects it (false == false).
        EXPECT_EQ(marked(), check == k.underlinedWhenChecked);
    }
    // Cancel changes nothing.
    spell::SpellOptionsDialog d(c, {});
    (d.*k.box)->setChecked(!(d.*k.box)->isChecked());
    // The box was flipped to checked, which would remove the underline if it were applied. After
    // Cancel the word must still be underlined, as the last round of the loop left it.
    d.btnCancelar->click();
    EXPECT_EQ(marked(), !k.underlinedWhenChecked);
}

INSTANTIATE_TEST_SUITE_P(
    Opcoes, SpellOptions,
    ::testing::Values(OptionCase{"Maiusculas", "O relatório da IMPRESORA", "IMPRESORA",
                                 &spell::SpellOptionsDialog::chkMaiusculas, false},
                      OptionCase{"Misturadas", "O relatório da ImPresora", "ImPresora",
                                 &spell::SpellOptionsDialog::chkMisturadas, false},
                      OptionCase{"Numeros", "O modelo impresora2000", "impresora2000",
                                 &spell::SpellOptionsDialog::chkNumeros, false},
                      OptionCase{"Repetidas", "Eu vi a casa casa azul", "casa",
                                 &spell::SpellOptionsDialog::chkRepetidas, false},
                      OptionCase{"Emails", "Escreva para impresora@exemplo.com.br", "impresora",
                                 &spell::SpellOptionsDialog::chkEmails, false},
                      OptionCase{"EnderecosWeb", "Veja www.impresora.com.br", "impresora",
                                 &spell::SpellOptionsDialog::chkEnderecosWeb, false}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

// The options dialog shows its texts, the language chosen, and "Editar dicionário" only when the
// owner has an editor; the editor's button closes the options and calls it.
TEST(SpellOptions, LanguageAndCustomDictionary) {
    spell::Checker c;
    // The language is set before the dialog is built, and it is second in the list below, so a
    // combo box left at its first entry would fail the test.
    c.setLanguage(QStringLiteral("Português (Brasil)"));
    spell::SpellOptionsDialog d(c, {QStringLiteral("English"), QStringLiteral("Português (Brasil)")});
    EXPECT_EQ(d.cbbLinguagem->currentText(), QStringLiteral("Português (Brasil)"));
    // The dialog is never shown, so isVisible() would be false both before and after; isHidden()
    // tells whether the widget itself was hidden.
    EXPECT_TRUE(d.btnEditarDicionario->parentWidget()->isHidden());
    int edits = 0;
    d.setEditDictionary([&edits] { ++edits; });
    EXPECT_FALSE(d.btnEditarDicionario->parentWidget()->isHidden());
    EXPECT_TRUE(d.findChild<QLabel*>() != nullptr);
    QStringList labels;
    for (QLabel* l : d.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Linguagem:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Escolha qual dicionário usar ao corrigir.")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Adicionar, alterar ou remover palavras do dicionário.")));
    d.btnEditarDicionario->click();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// "Desfazer Último" takes back a change, a "Trocar Todos", an ignore and an "Ignorar Todos", one at
// a time, last first, and returns to the word each one was about.
TEST(SpellDialog, UndoLastTakesBackTheLastStep) {
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    const QString original = QStringLiteral("A impresora e o scaner; outra impresora e o scaner.");
    editor.setPlainText(original);
    spell::SpellDialog d(&editor, c);
    // The check reaches its end in this test, and its closing message is dropped here.
    d.notify = [](const QString&) {};
    EXPECT_EQ(d.btnDesfazerUltimo->text(), QStringLiteral("Desfazer Último"));
    ASSERT_TRUE(d.start());
    // Nothing has been done yet, so there is nothing to take back.
    EXPECT_FALSE(d.btnDesfazerUltimo->isEnabled());
    d.btnTrocarTodos->click(); // both "impresora"
    EXPECT_EQ(d.currentWord(), QStringLiteral("scaner"));
    EXPECT_TRUE(d.btnDesfazerUltimo->isEnabled());
    d.btnIgnorarTodos->click(); // both "scaner": the check is over
    EXPECT_TRUE(c.isCorrect(QStringLiteral("scaner")));

    // Undo still works after the check has ended: it takes the word out of the checker's ignored
    // ones and makes it the current word again.
    d.btnDesfazerUltimo->click(); // the "Ignorar Todos"
    EXPECT_FALSE(c.isCorrect(QStringLiteral("scaner")));
    EXPECT_EQ(d.currentWord(), QStringLiteral("scaner"));
    d.btnIgnorar->click(); // the first "scaner" only
    EXPECT_EQ(d.currentWord(), QStringLiteral("scaner"));
    // Both stops have the same word, so only the position tells them apart. Each "impresora"
    // changed before it added one letter: the last "scaner" moves from 44 to 46, and the first,
    // with one change before it, from 16 to 17.
    EXPECT_EQ(editor.textCursor().selectionStart(), int(original.lastIndexOf(QStringLiteral("scaner"))) + 2);
    d.btnDesfazerUltimo->click(); // the ignore: back to the first one
    EXPECT_EQ(editor.textCursor().selectionStart(), int(original.indexOf(QStringLiteral("scaner"))) + 1);
    // Both replacements go back in one step, so the text equals the original again.
    d.btnDesfazerUltimo->click(); // the "Trocar Todos"
    EXPECT_EQ(editor.toPlainText(), original);
    EXPECT_EQ(d.currentWord(), QStringLiteral("impresora"));
    EXPECT_EQ(editor.textCursor().selectionStart(), 2);
    // The later steps were undone before this one, so the list of steps is empty again.
    EXPECT_FALSE(d.btnDesfazerUltimo->isEnabled());

    // The replacement is typed in, so this part does not depend on which suggestion the dialog
    // offers.
    d.edtTrocarPara->setText(QStringLiteral("impressora"));
    d.btnTrocar->click(); // one change
    EXPECT_TRUE(editor.toPlainText().startsWith(QStringLiteral("A impressora e")));
    d.btnDesfazerUltimo->click();
    EXPECT_EQ(editor.toPlainText(), original);
}

// With repeated words checked, the dialog shows one under "Palavras Repetidas:" and changing it to
// nothing removes it; "&Opções..." checks again from the current word with the new options.
TEST(SpellDialog, OptionsAndRepeatedWords) {
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    // Two things are tested in one text: the repeated "casa" is passed over with the options as
    // they start, and the upper-case word is checked, so the first stop is "IMPRESORA".
    editor.setPlainText(QStringLiteral("Eu vi a casa casa azul do IMPRESORA."));
    spell::SpellDialog d(&editor, c);
    d.notify = [](const QString&) {};
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.currentWord(), QStringLiteral("IMPRESORA"));
    EXPECT_EQ(d.btnOpcoes->text(), QStringLiteral("&Opções..."));
    // This stands in for showing the options window, so nothing waits for a user. It sets the
    // boxes, applies them as OK would, and returns true to say that they were accepted.
    d.showOptions = [](spell::SpellOptionsDialog& o) {
        o.chkRepetidas->setChecked(false);
        o.chkMaiusculas->setChecked(true);
        o.apply();
        return true;
    };
    d.btnOpcoes->click();
    // The upper-case word is now left alone; the check goes on from it and finds the end.
    EXPECT_TRUE(d.currentWord().isEmpty());
    // The repeated word stands before "IMPRESORA", so the check that went on from there did not
    // meet it; a new start does.
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.currentWord(), QStringLiteral("casa"));
    EXPECT_EQ(d.lbNaoEncontrado->text(), QStringLiteral("Palavras Repetidas:"));
    EXPECT_TRUE(d.edtTrocarPara->text().isEmpty());
    // The replacement is empty, and one of the spaces goes with the word: "casa casa azul" becomes
    // "casa azul" with a single space between.
    d.btnTrocar->click();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Eu vi a casa azul do IMPRESORA."));
}

// The editor's menu offers "Corretor..." when the owner gives the dialog, on a misspelt word and
// elsewhere.
TEST(SpellMenu, OffersTheSpellingDialog) {
    spell::Checker c;
    c.setDictionary(ptBr());
    QPlainTextEdit editor;
    editor.resize(400, 200);
    editor.setPlainText(QStringLiteral("impresora"));
    editor.show();
    // As in the other menu test, the point is moved off the left edge so that it lies inside the
    // word.
    const QPoint at = editor.cursorRect(editor.textCursor()).center() + QPoint(8, 0);
    int opened = 0;
    // The callback for adding a word is left empty here; the menu is still built and has the
    // dialog's entry.
    std::unique_ptr<QMenu> menu(spell::createSpellMenu(&editor, at, c, {}, [&opened] { ++opened; }));
    QAction* dialog = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Corretor..."))
            dialog = a;
    ASSERT_TRUE(dialog);
    dialog->trigger();
    EXPECT_EQ(opened, 1);
    // Without the last argument there is no dialog to open, so the entry must be absent and not
    // merely do nothing.
    std::unique_ptr<QMenu> without(spell::createSpellMenu(&editor, at, c, {}));
    for (QAction* a : without->actions())
        EXPECT_NE(a->text(), QStringLiteral("Corretor..."));
}

} // namespace
