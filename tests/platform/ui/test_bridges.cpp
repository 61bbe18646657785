// The bridge registry, the logging bridge and the scripted bridge.
#include "platform/ui/bridge.h"
#include "platform/ui/logging_bridge.h"
#include "platform/ui/scripted_bridge.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace ui;

namespace {

// One row of the table: the flag word handed to message() and the button id it must return.
// MB_YESNO | MB_DEFBUTTON3, for example, asks for a third button in a set of two, so its expected
// value is IDYES.
struct DefaultCase {
    int flags;
    int expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DefaultCase. Without it a failing parameter is shown as raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* out) {
    *out << "flags " << c.flags << " -> " << c.expected;
}

class DefaultAnswer : public ::testing::TestWithParam<DefaultCase> {};

// Both the logging bridge and a scripted "press the default button" answer follow Windows:
// MB_DEFBUTTONn picks the n-th button of the set, and a position the set lacks falls on the first.
TEST_P(DefaultAnswer, IsTheDefaultButtonOfTheSet) {
    const DefaultCase c = GetParam();
    QStringList lines;
    // The sink holds lines by reference, so the list is declared first and outlives the bridge.
    LoggingBridge logging([&](const QString& line) { lines << line; });
    EXPECT_EQ(logging.message("text", "caption", c.flags), c.expected);
    EXPECT_EQ(lines.size(), 1);

    ScriptedBridge scripted;
    // DefaultButton is no button id itself: message() resolves it against the flags of the call,
    // which lets the same scripted answer serve every row.
    scripted.answerMessage(ScriptedBridge::DefaultButton);
    EXPECT_EQ(scripted.message("text", "caption", c.flags), c.expected);
}

// Rows with icon, MB_TOPMOST or MB_SYSTEMMODAL bits check that these do not disturb the choice:
// MB_YESNO | MB_DEFBUTTON2 gives IDNO with or without them.
INSTANTIATE_TEST_SUITE_P(
    Flags, DefaultAnswer,
    ::testing::Values(DefaultCase{MB_OK, IDOK}, DefaultCase{MB_OK | MB_ICONERROR, IDOK},
                      DefaultCase{MB_OK | MB_DEFBUTTON2, IDOK}, DefaultCase{MB_OKCANCEL, IDOK},
                      DefaultCase{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, DefaultCase{MB_YESNO, IDYES},
                      DefaultCase{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
                      DefaultCase{MB_YESNO | MB_DEFBUTTON3, IDYES},
                      DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                      DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO},
                      DefaultCase{MB_ABORTRETRYIGNORE, IDABORT},
                      DefaultCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                      DefaultCase{MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      DefaultCase{MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
                      DefaultCase{MB_YESNO | MB_DEFBUTTON2 | MB_TOPMOST | MB_SYSTEMMODAL, IDNO}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) {
        // GoogleTest requires unique names of letters, digits and underscores, so two rows with
        // equal flags would clash. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x4 + 0x20 +
        // 0x100 and becomes flags_0x124.
        return "flags_0x" + QString::number(info.param.flags, 16).toStdString();
    });

// Zero means that Escape has no answer: neither MB_YESNO nor MB_ABORTRETRYIGNORE offers a Cancel
// button, and with more than one button none can stand in for it.
TEST(MessageBoxFlags, EscapeAnswerIsCancelOrTheOnlyButton) {
    EXPECT_EQ(escapeAnswer(MB_OK), IDOK);
    EXPECT_EQ(escapeAnswer(MB_YESNOCANCEL | MB_DEFBUTTON1), IDCANCEL);
    EXPECT_EQ(escapeAnswer(MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(escapeAnswer(MB_YESNO), 0);
    EXPECT_EQ(escapeAnswer(MB_ABORTRETRYIGNORE), 0);
}

TEST(LoggingBridge, LogsMessagesAndCancelsInputWithoutRevealingTheDefaultValue) {
    QStringList lines;
    LoggingBridge bridge([&](const QString& line) { lines << line; });
    // The %1 in the text is a placeholder to QString::arg. It must come out unchanged, so message
    // text may not be treated as a format when the line is built.
    bridge.message("Falha ao gravar 100%1", "Erro", MB_OK | MB_ICONERROR);
    // The result nullopt stands for a cancelled box, which callers can tell apart from an empty
    // string that was entered.
    EXPECT_EQ(bridge.inputBox("Senha", "Digite a senha", "s3cr3t", true), std::nullopt);
    bridge.setBusyCursor(true);

    // Two lines for three calls: the busy cursor change is not logged. The assertion also guards
    // the indexing below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("Erro")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("Falha ao gravar 100%1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("Digite a senha"));
    EXPECT_FALSE(lines[1].contains("s3cr3t"));

    QStringList other;
    // A new sink replaces the old one instead of joining it, so the next message leaves lines at 2
    // and reaches other alone.
    bridge.setSink([&](const QString& line) { other << line; });
    bridge.message("x", "y", MB_OK);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(other.size(), 1);
}

TEST(ScriptedBridge, AnswersInOrderAndRecordsEveryCall) {
    ScriptedBridge bridge;
    // Answers are used first in, first out: IDNO goes to the first message and IDOK to the second.
    bridge.answerMessage(IDNO);
    bridge.answerMessage(IDOK);
    bridge.answerInput(QString("abc"));
    bridge.answerInput(std::nullopt);

    EXPECT_EQ(bridge.message("Apagar?", "Confirme", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(bridge.message("Feito", "Informação", MB_OK), IDOK);
    EXPECT_EQ(bridge.inputBox("Nome", "Digite", "x", false), QString("abc"));
    // A scripted nullopt is an answer, namely a cancelled box; it is not the same as having no
    // answer left, which throws.
    EXPECT_EQ(bridge.inputBox("Senha", "Digite", "", true), std::nullopt);
    bridge.setBusyCursor(true);
    bridge.setBusyCursor(false);

    const auto messages = bridge.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Apagar?");
    EXPECT_EQ(messages[0].caption, "Confirme");
    // The record keeps the whole flag word, icon bits included, not just the button set.
    EXPECT_EQ(messages[0].flags, MB_YESNO | MB_ICONQUESTION);
    const auto inputs = bridge.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].defaultValue, "x");
    EXPECT_TRUE(inputs[1].password);
    // The parentheses around the vector keep the macro from splitting its braces at the comma.
    EXPECT_EQ(bridge.cursorChanges(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(bridge.busyCursor());
    // Zero pending answers shows that the script was used up, so a question the code failed to ask
    // would be noticed here.
    EXPECT_EQ(bridge.pendingAnswers(), 0u);
}

TEST(ScriptedBridge, UnscriptedQuestionsFailLoudly) {
    ScriptedBridge bridge;
    // With no answer queued the bridge throws instead of picking a button, so a test cannot pass
    // on a choice it never scripted.
    EXPECT_THROW(bridge.message("Continuar?", "Confirme", MB_YESNO), ScriptExhausted);
    EXPECT_THROW(bridge.inputBox("Nome", "Digite", "", false), ScriptExhausted);
    // The unanswered call is still on record for the failure message.
    ASSERT_EQ(bridge.messages().size(), 1u);
    EXPECT_EQ(bridge.messages()[0].text, "Continuar?");
}

TEST(ScriptedBridge, TerminateThrowsInsteadOfEndingTheProcess) {
    ScriptedBridge bridge;
    // A try block is used rather than EXPECT_THROW because the fields carried by the exception are
    // checked too. The call is also recorded before the throw, as the check of terminations()
    // shows.
    try {
        bridge.terminate(true, true);
        FAIL() << "terminate returned";
    } catch (const TerminateRequested& request) {
        EXPECT_TRUE(request.restart);
        EXPECT_TRUE(request.programPathOnly);
    }
    ASSERT_EQ(bridge.terminations().size(), 1u);
    EXPECT_TRUE(bridge.terminations()[0].restart);
}

TEST(BridgeRegistry, DefaultIsLoggingAndInstallingReplacesIt) {
    // The registry is shared by the whole process, so the test first drops whatever bridge is
    // installed. Null does not leave it empty: bridge() then returns a logging bridge.
    setBridge(nullptr);
    EXPECT_NE(dynamic_cast<LoggingBridge*>(bridge().get()), nullptr);

    auto scripted = std::make_shared<ScriptedBridge>();
    setBridge(scripted);
    EXPECT_EQ(bridge(), scripted);

    // A caller holding the bridge keeps it alive across a replacement.
    std::shared_ptr<Bridge> held = bridge();
    // After this line and the reset below, held is the only owner left in this test, so the call
    // through it relies on the shared pointer alone.
    setBridge(nullptr);
    scripted.reset();
    held->setBusyCursor(true);
    EXPECT_NE(dynamic_cast<LoggingBridge*>(bridge().get()), nullptr);
}

} // namespace
