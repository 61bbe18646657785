// Mensagens, cursor, entrada de texto e fim do processo passam pela ponte instalada; programas
// externos.
#include "ambiente_teste.h"

#include "platform/ui/scripted_bridge.h"

#include <QCoreApplication>

namespace {

using Interface = AmbienteIsolado;

// Checks that the user interface helpers go through the installed bridge, and that external
// programs and paths behave as callers expect. The bridge is scripted: answers are queued first,
// the helpers are called, and then the recorded messages, prompts and cursor changes are
// inspected.
TEST_F(Interface, TudoPassaPelaPonteInstalada) {
    auto ponte = std::make_shared<ui::ScriptedBridge>();
    ui::setBridge(ponte);
    ponte->answerMessage(IDNO);
    ponte->answerInput(QString("Fulano"));

    EXPECT_EQ(Mensagem("Apagar o e-mail?", "Confirme", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    PoeCursor(true);
    EXPECT_EQ(PedeTexto("Nome", "Digite o nome:", "x"), QString("Fulano"));
    PoeCursor(false);
    // The scripted bridge turns the request to end the process into an exception, so the test can
    // go on and look at its fields.
    try {
        KillApplication(true);
        FAIL() << "KillApplication voltou";
    } catch (const ui::TerminateRequested& pedido) {
        EXPECT_TRUE(pedido.restart);
        EXPECT_FALSE(pedido.programPathOnly);
    }

    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].caption, "Confirme");
    // MB_YESNO 0x4, MB_ICONQUESTION 0x20 and MB_DEFBUTTON2 0x100 add up to 0x124, so the flags
    // arrive unchanged.
    EXPECT_EQ(ponte->messages()[0].flags, 0x124);
    EXPECT_EQ(ponte->inputs()[0].prompt, "Digite o nome:");
    EXPECT_EQ(ponte->cursorChanges(), (std::vector<bool>{true, false}));
}

TEST(ExecutaPrograma, EsperaECodigoDeSaidaOuMenosUmQuandoNaoInicia) {
    EXPECT_EQ(ExecutaPrograma(nullptr, "/bin/sh", "-c \"exit 3\"", epAguarda), 3);
    EXPECT_EQ(ExecutaPrograma(nullptr, "sh", "-c \"echo oculto; exit 0\"", epAguarda | epOculto), 0);
    EXPECT_EQ(ExecutaPrograma(nullptr, "/nao/existe/programa", "", epAguarda), -1);
    // A program that cannot start gives -1 even without epAguarda; for one that starts and is not
    // waited for, the result is 0.
    EXPECT_EQ(ExecutaPrograma(nullptr, "/nao/existe/programa", "", 0), -1);
    EXPECT_EQ(ExecutaPrograma(nullptr, "/bin/true", "", 0), 0);
}

TEST(Caminhos, PathExeEAPastaDoExecutavelComBarra) {
    EXPECT_EQ(PathExe(), QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(AddSlash("/a/b"), "/a/b/");
    EXPECT_EQ(AddSlash("/a/b/"), "/a/b/");
}

} // namespace
