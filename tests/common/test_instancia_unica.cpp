// VerificaInstanciaUnica no próprio processo: a trava fica com a primeira chamada; a chave
// "pmi_" do tsl.cfg libera outras cópias.
#include "ambiente_teste.h"

#include "common/untChecaInstanciaUnica.h"
#include "platform/ui/scripted_bridge.h"

#include <QUuid>

class InstanciaUnica : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        runtimeSalvo = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                           ? std::optional(qgetenv("XDG_RUNTIME_DIR"))
                           : std::nullopt;
        execucao = criaPasta(QStringLiteral("run"));
        QFile::setPermissions(execucao,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execucao));
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        // Cada teste usa uma instância nova: as travas tomadas ficam com o processo do teste.
        instancia = QStringLiteral("V2Teste_") + QUuid::createUuid().toString(QUuid::Id128);
    }
    void TearDown() override {
        if (runtimeSalvo)
            qputenv("XDG_RUNTIME_DIR", *runtimeSalvo);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        AmbienteIsolado::TearDown();
    }

    // true quando a chamada pediu o fim do processo.
    bool Verifica() {
        ponte->answerMessage(ui::ScriptedBridge::DefaultButton); // o aviso, quando vier
        try {
            VerificaInstanciaUnica(instancia, QStringLiteral("Vexor Help Desk"));
            return false;
        } catch (const ui::TerminateRequested& fim) {
            EXPECT_FALSE(fim.restart);
            return true;
        }
    }

    QString execucao, instancia;
    std::shared_ptr<ui::ScriptedBridge> ponte;
    std::optional<QByteArray> runtimeSalvo;
};

TEST_F(InstanciaUnica, SegundaChamadaAvisaEEncerraSalvoComPmiIgualA1) {
    EXPECT_FALSE(Verifica());
    EXPECT_TRUE(QFileInfo::exists(execucao + u'/' + instancia + QStringLiteral(".lock")));
    EXPECT_TRUE(ponte->messages().empty());

    struct Caso {
        const char* tsl; // nullptr: sem tsl.cfg
        bool encerra;
    };
    const Caso casos[] = {
        {nullptr, true}, {"pmi_%1=0\r\n", true}, {"PMI_%1=1\r\n", false}, {"pmi_Outra=1\r\n", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tsl ? c.tsl : "sem tsl.cfg");
        QFile::remove(pastaCfg + QStringLiteral("/tsl.cfg"));
        if (c.tsl)
            gravaBytes(pastaCfg + QStringLiteral("/tsl.cfg"),
                       QString::fromLatin1(c.tsl).arg(instancia).toUtf8());
        const size_t antes = ponte->messages().size();
        EXPECT_EQ(Verifica(), c.encerra);
        ASSERT_EQ(ponte->messages().size(), antes + (c.encerra ? 1 : 0));
        if (c.encerra) {
            EXPECT_EQ(ponte->messages().back().text,
                      QStringLiteral("O Vexor Help Desk já se encontra em execução !!"));
            EXPECT_EQ(ponte->messages().back().flags, MB_OK);
        }
    }
}

TEST_F(InstanciaUnica, TravaQueNaoPodeSerAbertaNaoDeixaRodar) {
    // Um arquivo no lugar da trava que não pode ser aberto (um link é recusado).
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/dev/null"), execucao + u'/' + instancia + QStringLiteral(".lock")));
    EXPECT_TRUE(Verifica());
}
