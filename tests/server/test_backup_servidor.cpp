// A backup and a restore through the server's own data module, then the real server program
// started over the restored database.
#include "common/ambiente_teste.h"
#include "model/dbCaixas.h"
#include "platform/ui/scripted_bridge.h"
#include "server/dmDados_Servidor.h"
#include "server/servidor_teste.h"
#include "server/untBackup.h"
#include "server/untBackup_Agendar.h"
#include "server/untBackup_Principal.h"
#include "server/untBackup_Restaurar.h"
#include "server/untFuncoesServidor.h"
#include "server/untPrincipal_Servidor.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for the backup tests. Each test gets its own data folder, database path and file store,
// and a scripted bridge that stands in for message boxes: answers are queued through ui, and the
// texts shown are read back from it. Both configuration files are written before the TDM is
// created, so anything read from then on already points at this test's paths.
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
        // The store root of this test alone.
        raiz = criaPasta(QStringLiteral("Arquivo"));
        gravaBytes(pastaCfg + QStringLiteral("/tsl.cfg"),
                   QStringLiteral("LocalizacaoArquivos=%1\r\n").arg(raiz).toUtf8());
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        // The data module goes first, before the base class takes its environment down.
        dm.reset();
        AmbienteIsolado::TearDown();
    }

    std::shared_ptr<ui::ScriptedBridge> ui;
    std::unique_ptr<TDM> dm;
    QString pastaDados, banco, raiz;
};

// One mailbox row and one stored file exist before the backup. Afterwards a second row is added
// and the same file is rewritten, so a correct restore must both drop data and overwrite data. The
// result is checked in this process first, then through a real server.
TEST_F(BackupServidor, RestauraFechaOBancoPedeOReinicioEOServidorVoltaSobreOBancoRestaurado) {
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Antes do backup");
    ASSERT_GT(caixa.Insere(true, false), 0);
    gravaBytes(raiz + QStringLiteral("/2026/email.txt"), "corpo");

    TBackup backup;
    backup.PathDestino = criaPasta(QStringLiteral("Backups"));
    backup.PathArquivos = raiz;
    ASSERT_TRUE(backup.Execute()) << backup.Erro().toStdString();
    // Read after Execute, not before: the restore below is given the path that the backup leaves
    // in this field.
    const QString pasta = backup.PathDestino;

    TSQLCaixas depois;
    depois.Nome = QStringLiteral("Depois do backup");
    ASSERT_GT(depois.Insere(true, false), 0);
    gravaBytes(raiz + QStringLiteral("/2026/email.txt"), "alterado");

    TRestauraBackup r;
    r.RaizArquivos = raiz;
    // The test never assigns ArquivoBanco, so the restore has to find the configured database path
    // by itself.
    EXPECT_EQ(r.ArquivoBanco, banco);
    ASSERT_TRUE(r.SelecionaPasta(pasta));
    // Answers are queued before Restaura because its messages are answered inside the call. They
    // are used in order: IDYES for the first message, the default button for the next.
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    // With the scripted bridge, the request to end the process arrives as an exception, so the
    // test can go on and inspect the result. A normal return from Restaura is a failure.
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
    // Declared after raizProcesso, so it is destroyed before the temporary folder it works in.
    ServidorTeste servidor(raizProcesso.path(), QStringLiteral("restaurado"));
    // QFile::copy does not overwrite, so this has to run while the server's database path is still
    // free, before inicia.
    QFile::copy(banco, servidor.arquivoBanco());
    servidor.gravaIniPadrao(QString());
    ASSERT_TRUE(servidor.inicia());
    auto cliente = servidor.cliente();
    ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
    auto linhas = cliente->select(TSQLCaixas::Def(), {QStringLiteral("Nome")}, QString(), {});
    ASSERT_TRUE(linhas);
    // Two rows were inserted, but the second came after the backup, so only "Antes do backup" may
    // remain.
    ASSERT_EQ(linhas->rowCount(), 1);
    EXPECT_EQ(linhas->value(0, linhas->columnIndex(QStringLiteral("Nome"))).toString(),
              QStringLiteral("Antes do backup"));
}

TEST_F(BackupServidor, AgendaVencidaIniciaOBackupNaJanelaPrincipalComOAndamento) {
    const QByteArray runtimeAntes = qgetenv("XDG_RUNTIME_DIR");
    const QString run = criaPasta(QStringLiteral("run"));
    // The XDG specification wants the runtime folder to be accessible by its owner alone, hence
    // mode 0700.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    events::Manager::Options opcoes;
    opcoes.bindAddress = QHostAddress(QHostAddress::LocalHost);
    opcoes.discoveryPort = 0;
    {
        // The inner block destroys the windows before the environment variable is put back.
        TfrmPrincipal_Servidor janela(opcoes);
        QDateTime agora(QDate(2026, 3, 30), QTime(10, 0, 30)); // a Monday
        // The clock captures agora by reference, so changing the variable later moves the window's
        // time without any real waiting.
        InstalaBackups(janela, [&agora] { return agora; });
        janela.Restaurar();
        for (QPushButton* b :
             {janela.btnAgendamentoBackup, janela.btnBackup_CriarAgora, janela.btnRestaurarBackup})
            EXPECT_TRUE(b->isEnabled());

        EXPECT_EQ(LocalizacaoArquivosAtual(), raiz);
        gravaBytes(raiz + QStringLiteral("/2026/{1A.0001}/email.txt"), "corpo");
        const QString destino = criaPasta(QStringLiteral("Agendados"));
        TBackup_Agendar agenda;
        TBackup_Agendar::NovoItem item;
        item.Dias[1] = true; // Monday
        // One minute ahead of the clock, which stands at 10:00:30.
        item.Hora = QTime(10, 1);
        item.Pasta = destino;
        ASSERT_EQ(agenda.Adicionar(item), QString());
        // The window is never handed this agenda object; it can only learn of the entry from what
        // is saved.
        ASSERT_TRUE(agenda.Salvar());

        // Not due yet: the timer goes on.
        janela.Principal().tmrBackupTimer();
        EXPECT_TRUE(janela.Principal().tmrBackup.isActive());
        EXPECT_TRUE(QDir(destino).isEmpty());

        // The clock becomes 10:01:30. The entry for 10:01 must count as due within that minute,
        // not just at its first second.
        agora = agora.addSecs(60);
        janela.Principal().tmrBackupTimer();
        EXPECT_FALSE(janela.Principal().tmrBackup.isActive()) << "stopped while the backup runs";
        // The backup outlives the handler call. qWaitFor keeps the event loop running, and the
        // timer becoming active again marks the end of the run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela.Principal().tmrBackup.isActive(); }, 30000));
        EXPECT_EQ(janela.lbBackup_Feedback->text(), QStringLiteral("Nenhum backup em andamento"));
        // A maximum of 100 means a normal range; in Qt, a range of 0 to 0 would show a busy
        // indicator.
        EXPECT_EQ(janela.pbBkp->maximum(), 100);
        const QStringList pastas = QDir(destino).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(pastas.size(), 1);
        EXPECT_TRUE(pastas[0].startsWith(QStringLiteral("BKPFULL_20")));

        // The same minute checked again does not run it twice.
        janela.Principal().tmrBackupTimer();
        // The clock still says 10:01:30. A new backup would have stopped the timer, as the first
        // one did, so an active timer shows that none began.
        EXPECT_TRUE(janela.Principal().tmrBackup.isActive());

        // What the restore window shows for it.
        TfrmBackup_Restaurar restaurar(&janela);
        EXPECT_FALSE(restaurar.btnOk->isEnabled());
        EXPECT_EQ(restaurar.lbPastaBackup->text(), QStringLiteral("(nenhum arquivo selecionado)"));
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
        // The parent folder only contains a backup and is not one itself, so OK stays disabled.
        // The queued answer is for the message this choice may raise.
        restaurar.EscolhePasta(destino);
        EXPECT_FALSE(restaurar.btnOk->isEnabled());
        restaurar.EscolhePasta(destino + u'/' + pastas[0]);
        EXPECT_TRUE(restaurar.btnOk->isEnabled());
        EXPECT_TRUE(restaurar.lbBD_Tamanho->text().endsWith(QStringLiteral(" KB")))
            << restaurar.lbBD_Tamanho->text().toStdString();
        EXPECT_EQ(
            restaurar.lbArquivos_Tamanho->text(),
            FormataTamanhoArquivo(
                QFileInfo(destino + u'/' + pastas[0] + QStringLiteral("/ArquivosDeEmails.zip")).size()));

        // The schedule window lists the saved entry.
        TfrmBackup_Agendar agendar(&janela);
        ASSERT_EQ(agendar.lstBackups->count(), 1);
        // The text is built from the saved entry: day 1 gives "Segunda", followed by the time and
        // the folder.
        EXPECT_EQ(agendar.lstBackups->item(0)->text(),
                  QStringLiteral("Backup Completo, Segunda às 10:01 em ") + destino);
        EXPECT_FALSE(agendar.edtFTP_Endereco->isEnabled());
        agendar.chkFTP->setChecked(true);
        EXPECT_TRUE(agendar.edtFTP_Endereco->isEnabled());
        EXPECT_EQ(agendar.edtFTP_Senha->echoMode(), QLineEdit::Password);
    }
    qputenv("XDG_RUNTIME_DIR", runtimeAntes);
}

} // namespace

// "Criar Backup Completo": the folder choice starts in the backups' folder (the schedule's, else
// the data folder, never the program's), and the window says when the backup is done and where.
TEST_F(BackupServidor, TheFullBackupSaysWhenItIsDoneAndWhere) {
    const QByteArray runtimeAntes = qgetenv("XDG_RUNTIME_DIR");
    const QString run = criaPasta(QStringLiteral("run"));
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    events::Manager::Options opcoes;
    opcoes.bindAddress = QHostAddress(QHostAddress::LocalHost);
    opcoes.discoveryPort = 0;
    {
        TfrmPrincipal_Servidor janela(opcoes);
        InstalaBackups(janela);
        ASSERT_TRUE(janela.PastaInicialBackup);
        // Nothing is scheduled yet, so the data folder is the fallback.
        EXPECT_EQ(janela.PastaInicialBackup(), PathAppData());
        // The long name makes the final message too wide for one line, which the layout checks at
        // the end depend on.
        const QString destino =
            criaPasta(QStringLiteral("Backups do Servidor de Atendimento - Copias Completas Semanais"));
        TBackup_Agendar agenda;
        TBackup_Agendar::NovoItem item;
        item.Dias[1] = true;
        item.Hora = QTime(3, 0);
        item.Pasta = destino;
        ASSERT_EQ(agenda.Adicionar(item), QString());
        ASSERT_TRUE(agenda.Salvar());
        // The same callable now gives another answer, so it looks the schedule up on each call
        // instead of keeping the value from installation.
        EXPECT_EQ(janela.PastaInicialBackup(), destino);

        gravaBytes(raiz + QStringLiteral("/2026/{1A.0002}/email.txt"), "corpo");
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
        janela.show();
        // Measured once the window is shown and before the long text arrives, to compare at the
        // end.
        const int largura = janela.width();
        janela.CriaBackupCompleto(destino);
        // CriaBackupCompleto does not wait for the result, so the label is polled while events are
        // processed, for up to 60 seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return janela.lbBackup_Feedback->text().startsWith(
                    QStringLiteral("Backup completo criado em "));
            },
            60000))
            << janela.lbBackup_Feedback->text().toStdString();
        const QStringList pastas = QDir(destino).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(pastas.size(), 1);
        EXPECT_TRUE(janela.lbBackup_Feedback->text().contains(pastas[0]))
            << janela.lbBackup_Feedback->text().toStdString();
        ASSERT_FALSE(ui->messages().empty());
        EXPECT_EQ(ui->messages().back().text, janela.lbBackup_Feedback->text());
        // The long path wraps: the window keeps its width, and the lines fit in the label.
        QLabel* andamento = janela.lbBackup_Feedback;
        // heightForWidth gives the height the wrapped text needs at the current width. The layout
        // may only adjust on a later event, hence the wait.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return andamento->height() >= andamento->heightForWidth(andamento->width()); }, 5000))
            << andamento->height() << " < " << andamento->heightForWidth(andamento->width());
        EXPECT_EQ(janela.width(), largura);
    }
    qputenv("XDG_RUNTIME_DIR", runtimeAntes);
}
