// ValidaCampo over each editor class: empty and filled values, hidden or disabled editors passing,
// the message and focus on an empty one, and an unknown editor class raising its error.
#include "client/untBase.h"

#include "platform/ui/bridge.h"
#include "platform/ui/scripted_bridge.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs one test body over a table of editors. Each CasoEditor carries a factory that builds its
// widget either filled or empty, and the fixture puts the widgets in a real window, because focus
// and visibility mean little without one. A scripted bridge installed in SetUp records the
// messages ValidaCampo raises and supplies the queued answers, so no dialog waits for a user.
// Calls that must stay silent come first and the refusal last, which lets the test read the
// message at index 0. A separate test covers a widget class that ValidaCampo does not handle.
struct CasoEditor {
    const char* nome;
    // True asks for an editor holding a value and false for one that counts as empty. Each call
    // builds a new widget without a parent, so the caller must give it an owner, as Poe does.
    std::function<QWidget*(bool cheio)> cria;
};
// Lives in the same namespace as CasoEditor so that GoogleTest finds it by argument lookup and
// shows the case name in a failure instead of the raw bytes of the struct.
void PrintTo(const CasoEditor& c, std::ostream* os) {
    *os << c.nome;
}

// The layout belongs to janela, and widgets added through Poe become children of janela, so they
// are all deleted with the window when the fixture is destroyed.
class ValidaCampoTeste : public ::testing::TestWithParam<CasoEditor> {
protected:
    void SetUp() override {
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        layout = new QVBoxLayout(&janela);
    }
    // The bridge is global state; clearing it keeps one test's recorded messages and answers from
    // reaching the next.
    void TearDown() override { ui::setBridge(nullptr); }
    QWidget* Poe(QWidget* w) {
        layout->addWidget(w);
        return w;
    }
    std::shared_ptr<ui::ScriptedBridge> ponte;
    QWidget janela;
    QVBoxLayout* layout = nullptr;
};

} // namespace

// Builds four editors of the same class, one filled and three empty, so the three empty ones
// differ just in being plain, hidden or disabled.
TEST_P(ValidaCampoTeste, EmptyIsRefusedFilledHiddenAndDisabledPass) {
    QWidget* cheio = Poe(GetParam().cria(true));
    QWidget* vazio = Poe(GetParam().cria(false));
    QWidget* escondido = Poe(GetParam().cria(false));
    QWidget* desabilitado = Poe(GetParam().cria(false));
    // An explicit hide() before the window is shown keeps this child hidden when janela.show()
    // reveals the others.
    escondido->hide();
    desabilitado->setEnabled(false);
    janela.show();
    // Children of an unshown window report isVisible() as false, so before this point the plain
    // empty editor could not be told from the hidden one. The exposed window is also needed for
    // the focus check at the end.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));

    EXPECT_TRUE(ValidaCampo(cheio, QStringLiteral("Nome")));
    EXPECT_TRUE(ValidaCampo(escondido, QStringLiteral("Nome")));
    EXPECT_TRUE(ValidaCampo(desabilitado, QStringLiteral("Nome")));
    // Must run before the refusal below: it shows that the three accepted editors raised no
    // message, and it makes the later count of 1 belong to vazio alone.
    EXPECT_TRUE(ponte->messages().empty());

    // The answer is queued before the call because ValidaCampo asks for it while it runs.
    ponte->answerMessage(ui::IDOK);
    EXPECT_FALSE(ValidaCampo(vazio, QStringLiteral("Nome")));
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].text, QStringLiteral("Você deve preencher o campo Nome!"));
    EXPECT_EQ(ponte->messages()[0].caption, QStringLiteral("Erro"));
    // Focus may arrive through the event loop, so this polls for up to 2000 ms rather than testing
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vazio->hasFocus(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Editores, ValidaCampoTeste,
                         ::testing::Values(CasoEditor{"Linha",
                                                      [](bool c) {
                                                          auto* e = new QLineEdit;
                                                          e->setText(c ? "x" : "");
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Combo",
                                                      [](bool c) {
                                                          auto* e = new QComboBox;
                                                          e->addItems({"a", "b"});
                                                          // Has to follow addItems, since filling an empty
                                                          // combo selects index 0 by itself. Index -1 leaves
                                                          // nothing selected, which is the empty case.
                                                          e->setCurrentIndex(c ? 1 : -1);
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Numero",
                                                      [](bool c) {
                                                          auto* e = new QSpinBox;
                                                          // A spin box always holds a number, so 0 plays the
                                                          // part of empty here.
                                                          e->setValue(c ? 3 : 0);
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Valor",
                                                      [](bool c) {
                                                          auto* e = new QDoubleSpinBox;
                                                          // 0.5 counts as filled although it would become 0 if
                                                          // it were cut to an integer.
                                                          e->setValue(c ? 0.5 : 0);
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Data",
                                                      [](bool c) {
                                                          auto* e = new QDateEdit;
                                                          // A QDateEdit has no blank state and starts at
                                                          // 2000-01-01, so the empty case is the minimum date
                                                          // itself, 1899-12-30. The filled case, 2026-01-02,
                                                          // lies above that minimum.
                                                          e->setMinimumDate(QDate(1899, 12, 30));
                                                          e->setDate(c ? QDate(2026, 1, 2)
                                                                       : QDate(1899, 12, 30));
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Memo",
                                                      [](bool c) {
                                                          auto* e = new QPlainTextEdit;
                                                          // Spaces and a line break alone still count as empty
                                                          // in this editor.
                                                          e->setPlainText(c ? "texto" : "  \n ");
                                                          return static_cast<QWidget*>(e);
                                                      }},
                                           CasoEditor{"Rico",
                                                      [](bool c) {
                                                          auto* e = new QTextEdit;
                                                          e->setPlainText(c ? "texto" : "");
                                                          return static_cast<QWidget*>(e);
                                                      }}),
                         [](const ::testing::TestParamInfo<CasoEditor>& i) {
                             // The names become part of the test names, so they must be unique and
                             // limited to ASCII letters, digits and underscores.
                             return std::string(i.param.nome);
                         });

TEST(ValidaCampoClasse, AnUnknownEditorClassRaisesItsError) {
    QLabel rotulo;
    // The label is hidden and the error is still expected: being hidden does not excuse a class
    // that ValidaCampo does not know.
    rotulo.hide();
    try {
        ValidaCampo(&rotulo, QStringLiteral("Nome"));
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        // The text of the exception is UTF-8 and has to be decoded as such, or the accented
        // letters would not match.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("VALIDACAMPO$01 ClassType \"QLabel\" não definida!!"));
    }
}
