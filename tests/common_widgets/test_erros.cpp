// A janela "Erro Inesperado" e MostraErro, sem tela (offscreen).
#include "common/untErros.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/scripted_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Drives the error window and MostraErro without a user. A scripted bridge stands in for the
// message boxes and the end of the program, so each test queues its answers first and reads what
// was asked afterwards. MostraErro blocks in a modal loop, so QuandoAparecer has to be called
// before it: it polls from the event loop until the window is active and then acts on it.
class ErrosTest : public ::testing::Test {
protected:
    void SetUp() override { ui::setBridge(ponte); }
    void TearDown() override { ui::setBridge(nullptr); }

    // Assim que a janela modal aparecer, faz `acao` com ela.
    static void QuandoAparecer(std::function<void(TfrmErros&)> acao) {
        // The function sits behind a shared pointer that it also captures, so it can queue itself
        // again after this method has returned.
        auto tentativa = std::make_shared<std::function<void()>>();
        *tentativa = [acao, tentativa] {
            // The cast gives null while no modal window is up or another kind is on top; each miss
            // tries again on the next turn of the event loop.
            if (auto* frm = qobject_cast<TfrmErros*>(QApplication::activeModalWidget()))
                acao(*frm);
            else
                QTimer::singleShot(0, *tentativa);
        };
        QTimer::singleShot(0, *tentativa);
    }

    std::shared_ptr<ui::ScriptedBridge> ponte = std::make_shared<ui::ScriptedBridge>();
};

// A \r\n pair becomes one space, not two, and a lone \r or \n counts as a break as well, so "a\rb"
// gives "a b". The getter and the label must agree on the folded text.
TEST_F(ErrosTest, ErroDeVariasLinhasApareceNumaLinhaSo) {
    struct Caso {
        const char* texto;
        const char* linha;
    };
    const Caso casos[] = {
        {"Falha ao gravar\r\nDisco cheio", "Falha ao gravar Disco cheio"},
        {"Falha ao gravar\nDisco cheio", "Falha ao gravar Disco cheio"},
        {"a\rb", "a b"},
        {"sem quebra", "sem quebra"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        TfrmErros frm;
        frm.SetErro(QString::fromLatin1(c.texto));
        EXPECT_EQ(frm.Erro(), QString::fromLatin1(c.linha));
        EXPECT_EQ(frm.lbErro->text(), QString::fromLatin1(c.linha));
    }
}

// Unlike the one-line error text, the report keeps its line breaks, and NoWrap leaves long lines
// unbroken.
TEST_F(ErrosTest, TextosDaJanelaERelatorioSomenteLeitura) {
    TfrmErros frm;
    frm.SetRelatorioErro("linha 1\nlinha 2");
    EXPECT_EQ(frm.windowTitle(), "Erro Inesperado");
    EXPECT_EQ(frm.lb1->text(), "Ocorreu um erro inesperado no sistema!");
    EXPECT_EQ(frm.lb2->text(), "Relatório de Erros");
    EXPECT_EQ(frm.btnContinuar->text(), "C&ontinuar");
    EXPECT_EQ(frm.btnFechar->text(), "&Fechar o programa");
    EXPECT_EQ(frm.btnReiniciar->text(), "&Reiniciar o programa");
    EXPECT_EQ(frm.btnCopiarErro->text(), "Copiar erro para área de transferência");
    EXPECT_EQ(frm.RelatorioErro(), "linha 1\nlinha 2");
    EXPECT_EQ(frm.mmoRelatorio->toPlainText(), "linha 1\nlinha 2");
    EXPECT_TRUE(frm.mmoRelatorio->isReadOnly());
    EXPECT_EQ(frm.mmoRelatorio->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(ErrosTest, BotoesFechamComSeusResultados) {
    const struct {
        // A pointer to member lets one table name the buttons before a window exists; it is bound
        // to a fresh window in each round.
        QPushButton* TfrmErros::*botao;
        int resultado;
    } casos[] = {{&TfrmErros::btnContinuar, 1}, {&TfrmErros::btnFechar, 3}, {&TfrmErros::btnReiniciar, 4}};
    for (const auto& c : casos) {
        TfrmErros frm;
        // Shown without exec, so the click is handled synchronously and the result can be read
        // right after it.
        frm.show();
        (frm.*c.botao)->click();
        EXPECT_FALSE(frm.isVisible());
        EXPECT_EQ(frm.result(), c.resultado);
    }
}

TEST_F(ErrosTest, CopiarPoeORelatorioNaAreaDeTransferenciaEMantemAJanela) {
    // Copying ends with a message box, so its answer has to be queued before the click.
    ponte->answerMessage(IDOK);
    TfrmErros frm;
    frm.SetRelatorioErro("pilha de chamadas");
    frm.show();
    frm.btnCopiarErro->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "pilha de chamadas");
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].text, "Relatório copiado para a área de transferência!");
    EXPECT_EQ(ponte->messages()[0].caption, "Informação");
    EXPECT_TRUE(frm.isVisible());
}

// Closing the window by its frame counts as Continuar: MostraErro returns and no termination is
// requested.
TEST_F(ErrosTest, FecharAJanelaContinuaOPrograma) {
    QString mostrado;
    QuandoAparecer([&](TfrmErros& frm) {
        mostrado = frm.lbErro->text();
        frm.close();
    });
    MostraErro("linha 1\r\nlinha 2", "relatório");
    EXPECT_EQ(mostrado, "linha 1 linha 2");
    EXPECT_TRUE(ponte->terminations().empty());

    QuandoAparecer([](TfrmErros& frm) { frm.btnContinuar->click(); });
    MostraErro("erro", "relatório");
    EXPECT_TRUE(ponte->terminations().empty());
}

TEST_F(ErrosTest, FecharEReiniciarEncerramOPrograma) {
    QuandoAparecer([](TfrmErros& frm) { frm.btnReiniciar->click(); });
    // The bridge turns the end of the program into an exception, which lets the test go on to the
    // second button.
    EXPECT_THROW(MostraErro("erro", "relatório"), ui::TerminateRequested);
    QuandoAparecer([](TfrmErros& frm) { frm.btnFechar->click(); });
    EXPECT_THROW(MostraErro("erro", "relatório"), ui::TerminateRequested);

    // Terminations are recorded in call order: the restart first, then the plain close.
    const auto fins = ponte->terminations();
    ASSERT_EQ(fins.size(), 2u);
    EXPECT_TRUE(fins[0].restart);         // reinicia ...
    EXPECT_TRUE(fins[0].programPathOnly); // ... só com o caminho do programa
    EXPECT_FALSE(fins[1].restart);
}

// The window must belong to the interface thread even though a worker asks for it, and the worker
// stays inside MostraErro until the window is answered.
TEST_F(ErrosTest, ChamadaDeOutraThreadMostraAJanelaNaThreadDaInterface) {
    QThread* threadDaJanela = nullptr;
    QuandoAparecer([&](TfrmErros& frm) {
        threadDaJanela = frm.thread();
        frm.btnContinuar->click();
    });
    // Written by the worker and polled by the main thread, hence atomic.
    std::atomic<bool> terminou{false};
    std::thread outra([&] {
        MostraErro("erro na thread", "relatório");
        terminou = true;
    });
    // Waiting this way keeps events running on the main thread. A join at this point would block
    // the loop that has to show the window, and neither thread would advance.
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminou.load(); }, 60000));
    outra.join();
    EXPECT_EQ(threadDaJanela, QApplication::instance()->thread());
}

} // namespace
