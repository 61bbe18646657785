// Backups and restores: in-process over a temporary database and file store, copies to a real
// pyftpdlib peer (explicit TLS with a test CA, and plain), and the real server program started
// over a restored database. Every backup made here is proven by restoring it.
#include "common/untFuncoesGerais.h"
#include "model/dbBackup.h"
#include "model/dbCaixas.h"
#include "model/model_fixture.h"
#include "peers/FtpPeer.h"
#include "platform/crypto/SecretBox.h"
#include "server/servidor_teste.h"
#include "server/untBackup.h"
#include "server/untBackup_Agendar.h"
#include "server/untBackup_Restaurar.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

namespace {

// Makes backups with TBackup and proves them by looking inside the zips, restoring them and
// comparing database rows and file contents. The fixture gives each backup a fixed clock, starting
// from this instant, so the folder names are predictable: 11:15:30 gives BKPFULL_2026_03_29_1115.
// Restores close the fixture's database and count restarts instead of restarting, so rows are read
// afterwards through a new connection. Further tests cover damaged archives, the schedule file and
// its due times, and copies to an FTP peer shared by the suite. Messages are answered by scripted
// replies queued before the call that shows them.
const QDateTime kInicio(QDate(2026, 3, 29), QTime(11, 15, 30));

// Opens read-only and ends with zip_discard, so the archive is not touched. A file that cannot be
// opened gives an empty set, which fails comparisons that expect names.
QSet<QString> EntradasZip(const QString& arquivo) {
    QSet<QString> nomes;
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY, &erro);
    if (!z)
        return nomes;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        nomes << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_discard(z);
    return nomes;
}

// Every file under the folder (relative name -> content), staging folders included.
QMap<QString, QByteArray> Arvore(const QString& raiz) {
    QMap<QString, QByteArray> arquivos;
    // The Hidden flag makes the walk include dot files and dot folders, so a leftover in a hidden
    // folder shows up as a difference when two trees are compared.
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        arquivos.insert(QDir(raiz).relativeFilePath(it.filePath()), LeArquivo(it.filePath()));
    }
    return arquivos;
}

class BackupTeste : public ModeloTest {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function; the macro stops here
        // too, before tmp and db are used half prepared.
        ASSERT_NO_FATAL_FAILURE(ModeloTest::SetUp());
        raiz = tmp.filePath(QStringLiteral("Arquivo"));
        destino = tmp.filePath(QStringLiteral("Backups"));
        QDir().mkpath(raiz);
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
        // Keeps the machine key in the temporary folder, so passwords sealed by these tests
        // neither use nor create a key outside it.
        crypto::setKeyFile(crypto::KeyScope::Machine, tmp.filePath(QStringLiteral("chaves/maquina.key")));
    }
    void TearDown() override {
        crypto::setKeyFile(crypto::KeyScope::Machine, QString());
        DefineProvedorLocalizacaoArquivos({});
        ModeloTest::TearDown();
    }

    qint64 NovaCaixa(const QString& nome) {
        TSQLCaixas caixa;
        caixa.Nome = nome;
        return caixa.Insere(true, false);
    }

    // Rows of Caixas as "ID:Nome", read from a fresh connection to the file.
    QStringList LinhasNoArquivo() {
        // The fixture's own connection may still hold the file open, so this one does not ask for
        // an exclusive lock.
        orm::Database::Options o;
        o.exclusiveLocking = false;
        orm::Database outro(db->path(), *modelo, o);
        outro.open();
        auto t = outro.query(QStringLiteral("SELECT ID, Nome FROM Caixas ORDER BY ID"));
        QStringList linhas;
        for (int i = 0; t && i < t->rowCount(); ++i)
            linhas << t->value(i, 0).toString() + u':' + t->value(i, 1).toString();
        return linhas;
    }
    // Reads through the fixture's open connection, so it works only while no restore has closed
    // it. Where a restore must be refused, a correct result also shows that the database was left
    // open.
    QStringList LinhasCaixas() {
        auto t = db->query(QStringLiteral("SELECT ID, Nome FROM Caixas ORDER BY ID"));
        QStringList linhas;
        for (int i = 0; t && i < t->rowCount(); ++i)
            linhas << t->value(i, 0).toString() + u':' + t->value(i, 1).toString();
        return linhas;
    }

    // Builds a ready TBackup; inicio stands in for the current time and so decides the folder
    // name. The copy function captures the fixture and uses its db, so the object must not outlive
    // the test.
    std::unique_ptr<TBackup> NovoBackup(bool completo, const QDateTime& inicio = kInicio) {
        auto b = std::make_unique<TBackup>();
        b->PathDestino = destino;
        b->Completo = completo;
        b->PathArquivos = raiz;
        b->Agora = [inicio] { return inicio; };
        b->CopiaBanco = [this](const QString& alvo, const std::function<bool(int, int)>& p, QString* erro) {
            return db->backupTo(alvo, 4, p, erro);
        };
        return b;
    }

    // The callbacks replace the parts a real server would do: FechaBanco closes the fixture's
    // connection so the file can be replaced, and Reinicia only counts. After a successful
    // restore, db is closed and rows must come from LinhasNoArquivo.
    std::unique_ptr<TRestauraBackup> NovaRestauracao() {
        auto r = std::make_unique<TRestauraBackup>();
        r->RaizArquivos = raiz;
        r->ArquivoBanco = db->path();
        r->FechaBanco = [this] { db->close(); };
        r->Reinicia = [this] { ++reinicios; };
        return r;
    }

    // Sets the modification time after the content is written and closed, since writing would move
    // it back to the present. setFileTime needs an open file, hence the second open.
    void GravaComData(const QString& relativo, const QByteArray& conteudo, const QDateTime& data) {
        GravaArquivo(raiz + u'/' + relativo, conteudo);
        QFile f(raiz + u'/' + relativo);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(data, QFileDevice::FileModificationTime));
    }

    QString raiz, destino;
    int reinicios = 0;
};

TEST_F(BackupTeste, CompletoDeArmazenamentoVazioSoTemOBancoERestaura) {
    // The store folder is gone altogether, not just empty. The backup must still succeed and
    // simply leave out the zip of the files.
    QDir(raiz).removeRecursively();
    NovaCaixa(QStringLiteral("Suporte"));
    // Taken before the backup, so it is the exact content that the restored file must show later.
    const QStringList antes = LinhasCaixas();
    auto b = NovoBackup(true);
    QStringList feedback;
    QObject::connect(b.get(), &TBackup::Feedback, [&](const QString& t) { feedback << t; });
    ASSERT_TRUE(b->Execute()) << b->Erro().toStdString();
    const QString pasta = destino + QStringLiteral("/BKPFULL_2026_03_29_1115/");
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files), QStringList{QStringLiteral("BancoDeDados.zip")});
    EXPECT_EQ(EntradasZip(pasta + QStringLiteral("BancoDeDados.zip")),
              QSet<QString>{QStringLiteral("V2.db3")});
    // The last feedback must be the idle text, so a listener is not left showing a step after the
    // work has ended.
    EXPECT_EQ(feedback.last(), QStringLiteral("Nenhum backup em andamento"));
    EXPECT_TRUE(feedback.contains(QStringLiteral("Compactar Banco de Dados (4/7)...")));
    EXPECT_EQ(Linhas(TSQLBackup::Def()), 1);

    // A second one in the same minute gets its own folder.
    ASSERT_TRUE(NovoBackup(true)->Execute());
    EXPECT_TRUE(QFileInfo::exists(destino + QStringLiteral("/BKPFULL_2026_03_29_1115_2/BancoDeDados.zip")));

    // This row exists only in the live database; the restore must make it disappear.
    NovaCaixa(QStringLiteral("Depois do backup"));
    auto r = NovaRestauracao();
    ASSERT_TRUE(r->SelecionaPasta(pasta));
    EXPECT_EQ(r->TamanhoArquivos, 0);
    // Two replies for two messages: yes to the confirmation, then the default button on the
    // closing success message.
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    ASSERT_TRUE(r->Restaura());
    EXPECT_EQ(reinicios, 1);
    EXPECT_EQ(ui->messages().back().text,
              QStringLiteral("Restauração feita com sucesso! O Servidor será reiniciado!"));
    // The restored file holds the rows of the backup (the Backup row was written after the copy).
    EXPECT_EQ(LinhasNoArquivo(), antes);
    // SQLite treats a -wal file beside a database as part of it, so one left from the replaced
    // database could mix old pages into the restored one.
    EXPECT_FALSE(QFileInfo::exists(db->path() + QStringLiteral("-wal")));
}

TEST_F(BackupTeste, IncrementalDepoisDoCompletoSoLevaOsArquivosMaisNovos) {
    // Both files are dated an hour before the full backup. They must be in the full archive, one
    // of them in a hidden folder with accents in its name, and stay out of the incremental one.
    GravaComData(QStringLiteral("2026/Março/{1A.0001}/email.txt"), "antigo", kInicio.addSecs(-3600));
    GravaComData(QStringLiteral(".oculto/anexo ção.pdf"), "oculto", kInicio.addSecs(-3600));
    ASSERT_TRUE(NovoBackup(true)->Execute());
    EXPECT_EQ(EntradasZip(destino + QStringLiteral("/BKPFULL_2026_03_29_1115/ArquivosDeEmails.zip")),
              (QSet<QString>{QStringLiteral("2026/Março/{1A.0001}/email.txt"),
                             QStringLiteral(".oculto/anexo ção.pdf")}));

    // One minute after the start of the full backup, so it counts as newer. The incremental runs
    // at 120 seconds, 11:17:30, which gives the folder BKP_2026_03_29_1117.
    GravaComData(QStringLiteral("2026/Março/{1A.0002}/email.txt"), "novo", kInicio.addSecs(60));
    auto inc = NovoBackup(false, kInicio.addSecs(120));
    ASSERT_TRUE(inc->Execute()) << inc->Erro().toStdString();
    const QString pasta = destino + QStringLiteral("/BKP_2026_03_29_1117/");
    EXPECT_EQ(EntradasZip(pasta + QStringLiteral("ArquivosDeEmails.zip")),
              QSet<QString>{QStringLiteral("2026/Março/{1A.0002}/email.txt")});
    EXPECT_TRUE(QFileInfo::exists(pasta + QStringLiteral("BancoDeDados.zip")));

    // Incremental folders are not restored here.
    auto r = NovaRestauracao();
    // One reply for each of the two refusals below, queued together.
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(r->SelecionaPasta(pasta));
    EXPECT_EQ(
        ui->messages().back().text,
        QStringLiteral("A pasta selecionada não é válida! Você precisa selecionar um backup completo!"));
    // Nor a full folder without its database.
    QFile::remove(destino + QStringLiteral("/BKPFULL_2026_03_29_1115/BancoDeDados.zip"));
    // The folder name alone is not enough: with the right prefix but no BancoDeDados.zip, the
    // selection is refused with a message of its own.
    EXPECT_FALSE(r->SelecionaPasta(destino + QStringLiteral("/BKPFULL_2026_03_29_1115")));
    EXPECT_TRUE(ui->messages().back().text.startsWith(
        QStringLiteral("O arquivo BancoDeDados.zip não foi encontrado")));
}

TEST_F(BackupTeste, RestauracaoDevolveAsMesmasLinhasEArquivos) {
    for (int i = 0; i < 30; ++i)
        NovaCaixa(QStringLiteral("Caixa %1").arg(i));
    GravaArquivo(raiz + QStringLiteral("/2026/Março/{1A.0001}/email.txt"), "corpo do e-mail");
    // Names that are ordinary here, though not on every system.
    GravaArquivo(raiz + QStringLiteral("/2026/Março/{1A.0001}/C:\\anexo \"1\".txt"), "anexo");
    QByteArray grande(3 * 1024 * 1024, '\0');
    for (int i = 0; i < grande.size(); ++i)
        grande[i] = char((i * 7919) >> 3);
    GravaArquivo(raiz + QStringLiteral("/2026/Março/{1A.0001}/anexo.bin"), grande);
    const QStringList linhas = LinhasCaixas();
    // A snapshot of names and bytes. Comparing it as a whole after the restore catches changed,
    // missing and extra files at once.
    const auto arquivos = Arvore(raiz);
    ASSERT_TRUE(NovoBackup(true)->Execute());

    // Changes after the backup.
    GravaArquivo(raiz + QStringLiteral("/2026/Março/{1A.0001}/email.txt"), "alterado");
    // Together with the altered e-mail, the added mailbox and the renamed one, this covers the
    // kinds of change a restore must undo: a file edited, a file removed, a row inserted and a row
    // updated.
    QFile::remove(raiz + QStringLiteral("/2026/Março/{1A.0001}/anexo.bin"));
    NovaCaixa(QStringLiteral("Nova"));
    ASSERT_TRUE(db->execute(QStringLiteral("UPDATE Caixas SET Nome='x' WHERE ID=3")));

    auto r = NovaRestauracao();
    ASSERT_TRUE(r->SelecionaPasta(destino + QStringLiteral("/BKPFULL_2026_03_29_1115")));
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    ASSERT_TRUE(r->Restaura());
    EXPECT_EQ(Arvore(raiz), arquivos);
    EXPECT_EQ(LinhasNoArquivo(), linhas);
    EXPECT_EQ(reinicios, 1);
}

TEST_F(BackupTeste, NaoConfirmarNaoMudaNada) {
    NovaCaixa(QStringLiteral("A"));
    ASSERT_TRUE(NovoBackup(true)->Execute());
    NovaCaixa(QStringLiteral("B"));
    auto r = NovaRestauracao();
    ASSERT_TRUE(r->SelecionaPasta(destino + QStringLiteral("/BKPFULL_2026_03_29_1115")));
    ui->answerMessage(ui::ScriptedBridge::DefaultButton); // No is the default
    EXPECT_FALSE(r->Restaura());
    // Both rows are still there, read through db, so refusing the confirmation neither replaced
    // the file nor closed the connection.
    EXPECT_EQ(LinhasCaixas().size(), 2);
    EXPECT_EQ(reinicios, 0);
}

// A damaged or hostile backup is refused before anything changes.
struct CasoRuim {
    // Also used as the name of the generated test, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* nome;
    // Receives the backup folder with its trailing slash, since the cases append the file name
    // directly.
    std::function<void(const QString& pasta)> estraga;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CasoRuim; otherwise failures would print the raw bytes of the struct.
void PrintTo(const CasoRuim& c, std::ostream* os) {
    *os << c.nome;
}

// Rewrites the zip with one entry added (name, content, stored uncompressed, optionally a link).
void AcrescentaEntrada(const QString& zipPath, const QByteArray& nome, const QByteArray& conteudo,
                       bool link) {
    int erro = 0;
    // ZIP_CREATE opens an existing archive or starts a new one, so the same helper both adds to a
    // good backup and builds a replacement after the old zip was removed.
    zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE, &erro);
    ASSERT_NE(z, nullptr);
    // The last argument, 0, tells libzip not to free the buffer. It is read only at zip_close, so
    // conteudo must stay alive until then, which the reference parameter ensures.
    zip_source_t* s = zip_source_buffer(z, conteudo.constData(), zip_uint64_t(conteudo.size()), 0);
    const zip_int64_t i = zip_file_add(z, nome.constData(), s, ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0) << zip_strerror(z);
    // Stored without compression so that the content appears literally in the file, which is what
    // lets TrocaBytes find and alter it.
    zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    // For Unix entries the file mode sits in the upper 16 bits of the external attributes: S_IFLNK
    // | 0777 is 0xA1FF, shifted to 0xA1FF0000. The entry's content is then the target of the link.
    if (link)
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFLNK | 0777) << 16);
    // libzip writes the archive here and not before, so a failure at this point means the case was
    // not prepared.
    ASSERT_EQ(zip_close(z), 0);
}

// Replaces the first occurrence only. Both texts must have the same length, or the offsets and
// sizes recorded in the zip would no longer fit and the case would test a different kind of
// damage.
void TrocaBytes(const QString& arquivo, const QByteArray& de, const QByteArray& para) {
    QByteArray dados = LeArquivo(arquivo);
    const qsizetype at = dados.indexOf(de);
    ASSERT_GE(at, 0);
    dados.replace(at, de.size(), para);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
}

// Joins the backup fixture with a CasoRuim parameter, so each kind of damage starts from its own
// new database, store and backup.
class BackupRuim : public BackupTeste, public ::testing::WithParamInterface<CasoRuim> {};

TEST_P(BackupRuim, RecusadoSemMudarNada) {
    NovaCaixa(QStringLiteral("A"));
    GravaArquivo(raiz + QStringLiteral("/2026/email.txt"), "original");
    ASSERT_TRUE(NovoBackup(true)->Execute());
    const QString pasta = destino + QStringLiteral("/BKPFULL_2026_03_29_1115/");
    GetParam().estraga(pasta);
    // The live state is moved away from the backup on purpose. If it were equal, a restore that
    // wrongly went through would look the same as one that changed nothing.
    NovaCaixa(QStringLiteral("B"));
    GravaArquivo(raiz + QStringLiteral("/2026/email.txt"), "atual");
    const auto arquivos = Arvore(raiz);
    const QStringList linhas = LinhasCaixas();

    auto r = NovaRestauracao();
    // Choosing the folder still succeeds, as both zips are present under their names. The damage
    // is found in Restaura, when the contents are unpacked.
    ASSERT_TRUE(r->SelecionaPasta(pasta));
    ui->answerMessage(IDYES);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(r->Restaura());
    EXPECT_TRUE(ui->messages().back().text.startsWith(QStringLiteral("Erro ao descompactar")))
        << ui->messages().back().text.toStdString();
    EXPECT_EQ(reinicios, 0);
    EXPECT_EQ(LinhasCaixas(), linhas) << "the database stays open and unchanged";
    EXPECT_EQ(Arvore(raiz), arquivos);
    // Unpacked in a folder two levels below tmp, the entry ../../fora.txt would land exactly here.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("fora.txt"))));
    // Looks beside the database for working copies with the .restauracao- mark; a refused restore
    // must remove what it had unpacked.
    const QStringList sobras =
        QDir(QFileInfo(db->path()).absolutePath()).entryList({QStringLiteral("*.restauracao-*")});
    EXPECT_TRUE(sobras.isEmpty()) << sobras.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, BackupRuim,
    ::testing::Values(
        CasoRuim{"EntradaComPontoPonto",
                 [](const QString& p) {
                     // Climbs out of the destination with relative steps; the restore must refuse
                     // the archive because of the name, whatever the content.
                     AcrescentaEntrada(p + "ArquivosDeEmails.zip", "../../fora.txt", "x", false);
                 }},
        CasoRuim{"EntradaAbsoluta",
                 [](const QString& p) {
                     AcrescentaEntrada(p + "ArquivosDeEmails.zip", "/tmp/fora.txt", "x", false);
                 }},
        CasoRuim{"EntradaQueELink",
                 [](const QString& p) {
                     // A link entry pointing outside the store. Creating it would let later reads
                     // or writes through that name leave the folder.
                     AcrescentaEntrada(p + "ArquivosDeEmails.zip", "link", "/etc/passwd", true);
                 }},
        CasoRuim{"CRCErrado",
                 [](const QString& p) {
                     AcrescentaEntrada(p + "ArquivosDeEmails.zip", "z.txt", "conteudo-que-sera-trocado",
                                       false);
                     // Only the case of one word changes, so the size still matches and the
                     // directory stays readable. The stored CRC is the one thing that reveals the
                     // change.
                     TrocaBytes(p + "ArquivosDeEmails.zip", "conteudo-que-sera-trocado",
                                "conteudo-que-sera-TROCADO");
                 }},
        CasoRuim{"ZipDosArquivosQueNaoEZip",
                 [](const QString& p) { GravaArquivo(p + "ArquivosDeEmails.zip", "isto nao e um zip"); }},
        CasoRuim{"ZipDoBancoSemV2db3",
                 [](const QString& p) {
                     // The old zip is removed first, so the new archive has this single entry: a
                     // valid zip that lacks the expected V2.db3.
                     QFile::remove(p + "BancoDeDados.zip");
                     AcrescentaEntrada(p + "BancoDeDados.zip", "outro.db3", "x", false);
                 }},
        CasoRuim{"BancoQueNaoEBanco",
                 [](const QString& p) {
                     // The entry name is right and the CRC is correct, but 8192 letters x have no
                     // SQLite header, so a check of the zip alone would accept it.
                     QFile::remove(p + "BancoDeDados.zip");
                     AcrescentaEntrada(p + "BancoDeDados.zip", "V2.db3", QByteArray(8192, 'x'), false);
                 }}),
    [](const ::testing::TestParamInfo<CasoRuim>& i) { return std::string(i.param.nome); });

TEST_F(BackupTeste, AgendaRenumeraSelaASenhaEVenceNoIntervalo) {
    const QString arquivo = tmp.filePath(QStringLiteral("agenda.data"));
    auto agenda = Backup_TabelaVazia();
    // The IDs have gaps on purpose: after saving and reading back, 7, 9 and 12 must have become 1,
    // 2 and 3.
    for (int id : {7, 9, 12}) {
        auto& l = agenda->appendRow();
        // The row must have a cell for each column before the ca... indexes are used on it.
        l.resize(agenda->columns().size());
        l[caID] = id;
        l[caCompleto] = id == 7;
        // Days are numbers between dots with Sunday as 1, so 2, 4 and 6 are Monday, Wednesday and
        // Friday, as the description further down confirms.
        l[caDias] = QStringLiteral(".2.4.6.");
        l[caHora] = QTime(10, 0);
        l[caPasta] = QStringLiteral("/backups");
        l[caFTP_Porta] = 21;
        l[caFTP_Senha] = QStringLiteral("senha-antiga-em-claro");
        l[caFTP_TLS] = true;
    }
    ASSERT_TRUE(Backup_GravaDados(*agenda, arquivo));
    const auto lida = Backup_PegaDados(arquivo);
    ASSERT_EQ(lida->rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lida->value(i, caID).toInt(), i + 1);
    // The password was put in as plain text; opening the value read from the file must give the
    // same text back.
    EXPECT_EQ(Backup_AbreSenha(lida->value(0, caFTP_Senha).toString()),
              QStringLiteral("senha-antiga-em-claro"));

    TBackup_Agendar agendar(arquivo);
    TBackup_Agendar::NovoItem item;
    item.Hora = QTime(23, 30);
    item.Pasta = QStringLiteral("/backups");
    // One reply for each of the two rejections that follow: no weekday chosen, then FTP chosen
    // without a remote folder. Neither attempt may add an entry.
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_EQ(agendar.Adicionar(item), QStringLiteral("Você precisa selecionar ao menos um dia da semana!"));
    for (bool& d : item.Dias)
        d = true;
    item.ComFTP = true;
    EXPECT_EQ(agendar.Adicionar(item),
              QStringLiteral("Você precisa selecionar uma pasta destino no Servidor FTP!"));
    item.FTP_Pasta = QStringLiteral("copias/");
    item.FTP_Senha = QStringLiteral("senha-nova-secreta");
    item.FTP_Porta = QStringLiteral("2121");
    item.Completo = false;
    EXPECT_EQ(agendar.Adicionar(item), QString());
    EXPECT_EQ(agendar.Descricao(0),
              QStringLiteral("Backup Completo, Segunda, Quarta e Sexta às 10:00 em /backups"));
    // Index 3, because three entries were loaded from the file and the two rejected attempts added
    // none. With all seven days set, the text says every day instead of listing them.
    EXPECT_EQ(agendar.Descricao(3),
              QStringLiteral("Backup Incremental, Todos os dias às 23:30 em /backups e também em copias/"));
    ASSERT_TRUE(agendar.Salvar());
    // Searches the raw bytes of the file, so the password is found missing whatever the format of
    // the table.
    EXPECT_FALSE(LeArquivo(arquivo).contains("senha-nova-secreta"));
    // Other accounts of the machine must not be able to read the schedule, even though the
    // password in it is sealed.
    EXPECT_EQ(QFileInfo(arquivo).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const auto salva = Backup_PegaDados(arquivo);
    ASSERT_EQ(salva->rowCount(), 4);
    EXPECT_TRUE(crypto::isSealed(salva->value(3, caFTP_Senha).toString()));
    EXPECT_EQ(Backup_AbreSenha(salva->value(3, caFTP_Senha).toString()),
              QStringLiteral("senha-nova-secreta"));
    // Typed as text in the new item, but read back as a number.
    EXPECT_EQ(salva->value(3, caFTP_Porta).toInt(), 2121);

    // Monday 2026-03-30, 10:00.
    const QDateTime dez(QDate(2026, 3, 30), QTime(10, 0));
    struct Caso {
        QDateTime desde, ate;
        bool vence;
    };
    // The interval excludes its start and includes its end. From 09:59 to 10:00 the entry is due,
    // but from 10:00 to 10:01 it is not, so consecutive checks that share a limit run it once. The
    // last case spans Saturday to Tuesday and is due because Monday at 10:00 lies inside.
    for (const Caso& c : {Caso{dez.addSecs(-60), dez, true}, Caso{dez.addSecs(-59), dez.addSecs(59), true},
                          Caso{dez, dez.addSecs(60), false}, Caso{dez.addSecs(-3600), dez.addSecs(-1), false},
                          Caso{dez.addDays(-1), dez.addDays(-1).addSecs(3600), false},
                          Caso{dez.addDays(-2), dez.addDays(1), true}}) {
        SCOPED_TRACE((c.desde.toString(Qt::ISODate) + QStringLiteral(" - ") + c.ate.toString(Qt::ISODate))
                         .toStdString());
        EXPECT_EQ(Backup_ItemVence(QStringLiteral(".2.4.6."), QTime(10, 0), c.desde, c.ate), c.vence);
    }
    // Two entries due in the same minute: the first is the one.
    EXPECT_EQ(Backup_PrimeiroVencido(*salva, dez.addSecs(-60), dez), 0);
}

// Copies over FTP to the pyftpdlib peer.
class BackupFtp : public BackupTeste {
protected:
    // One peer and one set of certificates serve the whole suite. A failure is kept in falha_
    // instead of being asserted here, so that each test's SetUp reports it before using a peer
    // that did not start.
    static void SetUpTestSuite() {
        pasta_ = new QTemporaryDir;
        pki_ = new peers::TestPki;
        peer_ = new peers::FtpPeer;
        QString erro;
        if (!pki_->make(pasta_->filePath(QStringLiteral("pki")), &erro) ||
            !peer_->start(pasta_->filePath(QStringLiteral("ftp")), *pki_, QStringLiteral("usuario"),
                          QStringLiteral("senha ftp"), &erro))
            falha_ = erro;
    }
    static void TearDownTestSuite() {
        // The peer goes first because it serves files from a folder inside pasta_, which is
        // deleted last.
        delete peer_;
        delete pki_;
        delete pasta_;
    }
    void SetUp() override {
        ASSERT_TRUE(falha_.isEmpty()) << falha_.toStdString();
        ASSERT_NO_FATAL_FAILURE(BackupTeste::SetUp());
    }
    // The listener name picks the port and is also the last part of the remote folder, for example
    // copias/tls/, so runs against different listeners do not meet. The TLS choice is a separate
    // argument, which allows asking for TLS on the plain listener.
    std::unique_ptr<TBackup> BackupFtpPara(const char* listener, bool tls, const QString& ca,
                                           const QString& prefixo = QStringLiteral("copias/")) {
        auto b = NovoBackup(true);
        b->FTP_Endereco = QStringLiteral("localhost");
        b->FTP_Porta = peer_->port(QLatin1String(listener));
        b->FTP_Usuario = QStringLiteral("usuario");
        b->FTP_Senha = QStringLiteral("senha ftp");
        b->FTP_Pasta = prefixo + QString::fromLatin1(listener) + u'/';
        b->FTP_TLS = tls;
        b->FTP_ArquivoCA = ca;
        return b;
    }

    static inline QTemporaryDir* pasta_ = nullptr;
    static inline peers::TestPki* pki_ = nullptr;
    static inline peers::FtpPeer* peer_ = nullptr;
    static inline QString falha_;
};

TEST_F(BackupFtp, AsDuasPastasChegamAoFtpComTlsVerificadoOuSemTlsQuandoDesligado) {
    GravaArquivo(raiz + QStringLiteral("/2026/email.txt"), QByteArray(200000, 'e'));
    struct Caso {
        const char* listener;
        bool tls;
    };
    for (const Caso& c : {Caso{"tls", true}, Caso{"plain", false}}) {
        SCOPED_TRACE(c.listener);
        // The clock is fixed, so without this the second round would find the folder of the first
        // and get the suffix _2, and the paths below would be wrong.
        QDir(destino).removeRecursively();
        auto b = BackupFtpPara(c.listener, c.tls, pki_->caCert);
        ASSERT_TRUE(b->Execute()) << b->Erro().toStdString();
        const QString remota = peer_->root() + QStringLiteral("/copias/") + QLatin1String(c.listener) +
                               QStringLiteral("/BKPFULL_2026_03_29_1115/");
        const QString local = destino + QStringLiteral("/BKPFULL_2026_03_29_1115/");
        // Compares the zips byte by byte with the local ones, so a cut or altered transfer is
        // noticed even if the names arrived.
        for (const char* zip : {"ArquivosDeEmails.zip", "BancoDeDados.zip"})
            EXPECT_EQ(LeArquivo(remota + QLatin1String(zip)), LeArquivo(local + QLatin1String(zip))) << zip;
        // The copy that came back from the FTP folder restores.
        auto r = NovaRestauracao();
        ASSERT_TRUE(r->SelecionaPasta(remota));
        EXPECT_GT(r->TamanhoArquivos, 0);
    }
    // One row for each of the two rounds, counted after the loop because both write to the same
    // database.
    EXPECT_EQ(Linhas(TSQLBackup::Def()), 2);
}

TEST_F(BackupFtp, CAErradaOuTlsExigidoNumServidorSemTlsFalhamSemRegistrarOBackup) {
    struct Caso {
        const char* nome;
        const char* listener;
        QString ca;
    };
    // Two ways in which TLS cannot be verified: a certificate signed by a different CA, and a
    // server that offers no TLS at all. In both, the backup must fail and not fall back to an open
    // connection.
    for (const Caso& c :
         {Caso{"wrong CA", "tls", pki_->otherCaCert}, Caso{"plain server", "plain", pki_->caCert}}) {
        SCOPED_TRACE(c.nome);
        QDir(destino).removeRecursively();
        // The prefix falhas/ keeps these attempts apart from the successful copies of the other
        // test on the shared peer, which would otherwise make the check for a missing remote file
        // fail.
        auto b = BackupFtpPara(c.listener, true, c.ca, QStringLiteral("falhas/"));
        QStringList feedback;
        QObject::connect(b.get(), &TBackup::Feedback, [&](const QString& t) { feedback << t; });
        EXPECT_FALSE(b->Execute());
        EXPECT_TRUE(feedback.last().startsWith(QStringLiteral("Falha no backup: ")))
            << feedback.last().toStdString();
        // The failure text is shown to users, so the FTP password must not be part of it.
        EXPECT_FALSE(feedback.last().contains(QStringLiteral("senha ftp")));
        // A backup whose remote copy failed does not count as done, so no row may be written for
        // it.
        EXPECT_EQ(Linhas(TSQLBackup::Def()), 0);
        EXPECT_FALSE(QFileInfo::exists(peer_->root() + QStringLiteral("/falhas/") +
                                       QLatin1String(c.listener) +
                                       QStringLiteral("/BKPFULL_2026_03_29_1115/BancoDeDados.zip")));
    }
}

TEST_F(BackupFtp, ConectarListaAsPastasDoFtpComACaDoTslCfg) {
    // Nested folders and a name with spaces: the listing must show direct children only and keep
    // the spaces.
    for (const char* p : {"lista/a", "lista/b/c", "lista/b/d e f"})
        QDir().mkpath(peer_->root() + u'/' + QLatin1String(p));
    // A plain file beside the folders, which must be missing from the list of lista/ below.
    GravaArquivo(peer_->root() + QStringLiteral("/lista/arquivo.txt"), "x");
    const QString pastaTsl = tmp.filePath(QStringLiteral("exe"));
    // The item being connected carries no CA path, so the test CA has to reach Conectar through
    // this setting; the peer's certificate could not be verified without it.
    GravaArquivo(pastaTsl + QStringLiteral("/tsl.cfg"),
                 QStringLiteral("ArquivoCAFTP=%1\n").arg(pki_->caCert).toUtf8());
    AjustesTeste::DefinePastaTslCfg(pastaTsl);

    TBackup_Agendar agendar(tmp.filePath(QStringLiteral("agenda.data")));
    TBackup_Agendar::NovoItem item;
    item.FTP_Endereco = QStringLiteral("localhost");
    item.FTP_Porta = QString::number(peer_->port(QStringLiteral("tls")));
    item.FTP_Usuario = QStringLiteral("usuario");
    item.FTP_Senha = QStringLiteral("senha ftp");
    const auto raizFtp = agendar.Conectar(item);
    ASSERT_TRUE(raizFtp);
    EXPECT_TRUE(raizFtp->contains(QStringLiteral("lista")));
    // Takes just a path, so it depends on the server details given to the earlier successful
    // Conectar.
    auto lista = agendar.ListaPastas(QStringLiteral("lista/b/"));
    ASSERT_TRUE(lista);
    // The server's order is not part of what is tested, so the names are sorted before comparing.
    lista->sort();
    EXPECT_EQ(*lista, (QStringList{QStringLiteral("c"), QStringLiteral("d e f")}));
    auto soPastas = agendar.ListaPastas(QStringLiteral("lista/"));
    ASSERT_TRUE(soPastas);
    soPastas->sort();
    EXPECT_EQ(*soPastas, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A wrong password, an empty field, a port that is not a number: a message each, no list.
    item.FTP_Senha = QStringLiteral("errada");
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(agendar.Conectar(item));
    item.FTP_Usuario.clear();
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(agendar.Conectar(item));
    EXPECT_TRUE(ui->messages().back().text.startsWith(QStringLiteral("Para conectar em um servidor FTP")));
    item.FTP_Usuario = QStringLiteral("usuario");
    // The password is still the wrong one here, so getting the port message shows that the port is
    // checked before any login is tried.
    item.FTP_Porta = QStringLiteral("vinte");
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(agendar.Conectar(item));
    EXPECT_EQ(ui->messages().back().text, QStringLiteral("Valor inválido para porta!"));
    // The folder is a global setting pointing into this test's temporary directory, so it is put
    // back before that directory goes away.
    AjustesTeste::DefinePastaTslCfg(QString());
}

} // namespace
