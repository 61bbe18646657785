// A backup and a restore through the server's own data module, then the real server program
// started over the restored database.
#include "common/ambiente_teste.h"
#include "model/dbCaixas.h"
#include "platform/ui/scripted_bridge.h"
#include "server/dmDados_Servidor.h"
#include "server/servidor_teste.h"
#include "server/untBackup.h"
#include "server/untBackup_Restaurar.h"

#include <gtest/gtest.h>

namespace {

class BackupServidor : public AmbienteIsolado {
protected:
    void SetUp() override {
        AmbienteIsolado::SetUp();
        DefineNomePrograma(QStringLiteral("VDesk_Servidor"));
        ui = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ui);
        pastaDados = dados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Servidor/");
        QDir().mkpath(pastaDados);
        banco = dados + QStringLiteral("/V2.db3");
        gravaBytes(pastaDados + QStringLiteral("cfg_servidor.ini"),
                   QStringLiteral("[Configuracoes]\r\nPathDB=%1\r\nPorta=0\r\n").arg(banco).toUtf8());
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        dm.reset();
        AmbienteIsolado::TearDown();
    }

    std::shared_ptr<ui::ScriptedBridge> ui;
    std::unique_ptr<TDM> dm;
    QString pastaDados, banco;
};

TEST_F(BackupServidor, RestauraFechaOBancoPedeOReinicioEOServidorVoltaSobreOBancoRestaurado) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Antes do backup");
    ASSERT_GT(caixa.Insere(true, false), 0);
    const QString raiz = criaPasta(QStringLiteral("Arquivo"));
    gravaBytes(raiz + QStringLiteral("/2026/email.txt"), "corpo");

    TBackup backup;
    backup.PathDestino = criaPasta(QStringLiteral("Backups"));
    backup.PathArquivos = raiz;
    ASSERT_TRUE(backup.Execute()) << backup.Erro().toStdString();
    const QString pasta = backup.PathDestino;

    TSQLCaixas depois;
    depois.Nome = QStringLiteral("Depois do backup");
    ASSERT_GT(depois.Insere(true, false), 0);
    gravaBytes(raiz + QStringLiteral("/2026/email.txt"), "alterado");

    TRestauraBackup r;
    r.RaizArquivos = raiz;
    EXPECT_EQ(r.ArquivoBanco, banco);
    ASSERT_TRUE(r.SelecionaPasta(pasta));
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    try {
        r.Restaura();
        FAIL() << "the restore must end the process";
    } catch (const ui::TerminateRequested& fim) {
        EXPECT_TRUE(fim.restart);
        EXPECT_TRUE(fim.programPathOnly);
    }
    EXPECT_EQ(ui->messages().back().text,
              QStringLiteral("Restauração feita com sucesso! O Servidor será reiniciado!"));
    EXPECT_EQ(leBytes(raiz + QStringLiteral("/2026/email.txt")), QByteArray("corpo"));
    dm.reset();

    // The program itself over the restored file.
    QTemporaryDir raizProcesso;
    ServidorTeste servidor(raizProcesso.path(), QStringLiteral("restaurado"));
    QFile::copy(banco, servidor.arquivoBanco());
    servidor.gravaIniPadrao(QString());
    ASSERT_TRUE(servidor.inicia());
    auto cliente = servidor.cliente();
    ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
    auto linhas = cliente->select(TSQLCaixas::Def(), {QStringLiteral("Nome")}, QString(), {});
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 1);
    EXPECT_EQ(linhas->value(0, linhas->columnIndex(QStringLiteral("Nome"))).toString(),
              QStringLiteral("Antes do backup"));
}

} // namespace
