/*
 * Restores a full backup over the mail files and the database. SelecionaPasta validates and
 * records the folder; Restaura then extracts and checks everything in staging places beside the
 * targets, renames the files into place, and finally closes the database and swaps its file. The
 * helpers fail by throwing, and Restaura turns that into a log entry and a message. An error
 * before the database step leaves the server running, while from that step on Reinicia is called
 * whatever the result. The dialog passes on the chosen folder and displays the progress signals.
 */
#include "server/untBackup_Restaurar.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "server/dmDados_Servidor.h"
#include "server/untBackup.h"
#include "server/untFuncoesServidor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

const QString ZipArquivos = QStringLiteral("ArquivosDeEmails.zip");
const QString ZipBanco = QStringLiteral("BancoDeDados.zip");
const QString CRLF = QStringLiteral("\r\n");

// Never returns, so the code after a failed check can rely on the condition it tested. The text
// travels as UTF-8, and the catch blocks decode it the same way, which keeps the accents.
[[noreturn]] void Falha(const QString& Texto) {
    throw std::runtime_error(Texto.toStdString());
}

// Has to be called right after the failing system call, because a later call may overwrite errno.
QString ErroSistema() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Owns an archive opened for reading. The constructor throws when opening fails, so a constructed
// object has a valid handle, and the archive is released on every exit, exceptions included.
struct Zip {
    zip_t* z = nullptr;
    explicit Zip(const QString& Arquivo) {
        int erro = 0;
        // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening, so an archive with
        // a broken structure is refused before any entry is extracted.
        z = zip_open(QFile::encodeName(Arquivo).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
        if (!z) {
            zip_error_t e;
            zip_error_init_with_code(&e, erro);
            const QString texto = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            Falha(QStringLiteral("%1: %2").arg(QFileInfo(Arquivo).fileName(), texto));
        }
    }
    ~Zip() {
        // Discarding closes the archive without trying to write changes, which suits one that is
        // only read.
        if (z)
            zip_discard(z);
    }
};

// Um nome de entrada que fica dentro da pasta: relativo, sem segmentos vazios, "." ou "..", sem
// NUL. ("\" e ":" são caracteres comuns de nome aqui, como no armazenamento de onde vieram.)
bool NomeSeguro(const QString& Nome) {
    if (Nome.isEmpty() || Nome.startsWith(u'/') || Nome.contains(QChar(0)))
        return false;
    QStringList partes = Nome.split(u'/');
    // A folder entry ends in a slash: "a/b/" splits into "a", "b" and an empty part. That last
    // part is removed so the folder is accepted, while "a//b" keeps its empty middle part and is
    // refused.
    if (Nome.endsWith(u'/'))
        partes.removeLast();
    for (const QString& p : partes)
        if (p.isEmpty() || p == QLatin1String("..") || p == QLatin1String("."))
            return false;
    return true;
}

// For archives made on Unix the file mode sits in the upper 16 bits of the attributes: 0xA1FF0000
// shifted gives 0xA1FF, whose type bits 0xA000 mean a symbolic link. Entries from other systems,
// or with unreadable attributes, answer false.
bool EhLink(zip_t* z, zip_uint64_t i) {
    zip_uint8_t sistema = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(z, i, 0, &sistema, &atributos) != 0)
        return false;
    return sistema == ZIP_OPSYS_UNIX && ((atributos >> 16) & S_IFMT) == S_IFLNK;
}

// Extrai a entrada para o arquivo (criado aqui, só do dono); o CRC é conferido no fim da leitura.
void ExtraiEntrada(zip_t* z, zip_uint64_t i, const QString& Destino, const std::function<void(qint64)>& Lidos,
                   bool Sincroniza) {
    // The smart pointer closes the entry on each way out, including the throws below, and does not
    // call zip_fclose on a null pointer.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entrada(zip_fopen_index(z, i, 0), &zip_fclose);
    const QString nome = QString::fromUtf8(zip_get_name(z, i, ZIP_FL_ENC_GUESS));
    if (!entrada)
        Falha(QStringLiteral("%1: %2").arg(nome, QString::fromUtf8(zip_strerror(z))));
    // O_EXCL makes the call fail if the path already exists, so callers remove any earlier file
    // first.
    const int fd = ::open(QFile::encodeName(Destino).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        Falha(QStringLiteral("%1: %2").arg(Destino, ErroSistema()));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const zip_int64_t n = zip_fread(entrada.get(), buffer.data(), buffer.size());
        // The descriptor is a plain int with no owner, so it is closed by hand before each throw
        // in this loop.
        if (n < 0) {
            ::close(fd);
            Falha(QStringLiteral("%1: %2").arg(nome, QString::fromUtf8(zip_file_strerror(entrada.get()))));
        }
        if (n == 0)
            break;
        const char* p = buffer.data();
        zip_int64_t falta = n;
        // write may accept fewer bytes than requested: if 600 of 1000 are taken, the pointer
        // advances and 400 remain for the next turn. An interruption by a signal is not an error
        // and simply repeats the call.
        while (falta > 0) {
            const ssize_t g = ::write(fd, p, size_t(falta));
            if (g < 0 && errno == EINTR)
                continue;
            if (g <= 0) {
                // The message is taken before close, which could change errno.
                const QString erro = ErroSistema();
                ::close(fd);
                Falha(QStringLiteral("%1: %2").arg(Destino, erro));
            }
            p += g;
            falta -= g;
        }
        if (Lidos)
            Lidos(n);
    }
    // O banco vai para o disco aqui mesmo; os arquivos começam a ir agora e são esperados todos
    // juntos no fim (SincronizaArquivos), sem parar a extração a cada um.
    if (!Sincroniza)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if ((Sincroniza && ::fsync(fd) != 0) || ::close(fd) != 0)
        Falha(QStringLiteral("%1: %2").arg(Destino, ErroSistema()));
    zip_stat_t st;
    // The archived modification time is applied after the last write, which would otherwise
    // replace it. An entry without one keeps the time of extraction.
    if (zip_stat_index(z, i, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
        const struct utimbuf tempos { st.mtime, st.mtime };
        ::utime(QFile::encodeName(Destino).constData(), &tempos);
    }
}

// Confere o banco restaurado: abre e passa na verificação de integridade.
void VerificaBanco(const QString& Arquivo) {
    const QString problema = Backup_ProblemaDoBanco(Arquivo, true);
    if (!problema.isEmpty())
        Falha(QStringLiteral("o banco de dados do backup não passou na verificação: ") + problema);
}

void SincronizaPasta(const QString& Pasta);

// Espera os arquivos restaurados chegarem ao disco, e as pastas que receberam os nomes novos.
void SincronizaArquivos(const std::vector<std::pair<QString, QString>>& Arquivos) {
    // A set, so a folder that received many files is synchronised once.
    QSet<QString> pastas;
    for (const auto& [preparado, destino] : Arquivos) {
        // Opened under the final name, because the prepared one no longer exists after the rename.
        const int fd = ::open(QFile::encodeName(destino).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        pastas.insert(QFileInfo(destino).absolutePath());
    }
    for (const QString& pasta : std::as_const(pastas))
        SincronizaPasta(pasta);
}

// Synchronising a file does not by itself guarantee that its name in the folder reaches the disk;
// the folder needs its own fsync for a rename to survive a power loss.
void SincronizaPasta(const QString& Pasta) {
    const int fd = ::open(QFile::encodeName(Pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRestauraBackup

TRestauraBackup::TRestauraBackup(QObject* parent) : QObject(parent) {
    // Sets defaults that can be replaced before Restaura runs. Without DM the database path stays
    // empty, and Restaura refuses to continue in that case.
    RaizArquivos = LocalizacaoArquivosAtual();
    if (DM)
        ArquivoBanco = DM->PathDB;
    FechaBanco = [] {
        if (DM)
            DM->FechaBancoParaRestauracao();
    };
    Reinicia = [] { KillApplication(true, true); };
}

// The fields are assigned only after every check has passed, so a refused folder leaves the
// previous selection valid. An empty path is refused without a message.
bool TRestauraBackup::SelecionaPasta(const QString& Pasta) {
    if (Pasta.isEmpty())
        return false;
    const QString pasta = QDir::cleanPath(QDir::fromNativeSeparators(Pasta));
    if (!pasta.contains(QStringLiteral("/BKPFULL_20"))) {
        Mensagem(
            QStringLiteral("A pasta selecionada não é válida! Você precisa selecionar um backup completo!"),
            QStringLiteral("Informação"), MB_ICONINFORMATION);
        return false;
    }
    const QString caminho = AddSlash(pasta);
    // O zip dos arquivos falta no backup de um armazenamento vazio: só o do banco é obrigatório.
    if (!QFileInfo(caminho + ZipBanco).isFile()) {
        Mensagem(QStringLiteral("O arquivo ") + ZipBanco +
                     QStringLiteral(" não foi encontrado no diretório escolhido! A pasta \"") + pasta +
                     QStringLiteral("\" não pode ser selecionada!"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return false;
    }
    // A non-empty path is what tells Restaura that a valid backup was selected. It ends in a slash
    // because the archive names are appended to it directly.
    FPathBackup = caminho;
    TamanhoBanco = QFileInfo(caminho + ZipBanco).size();
    TamanhoArquivos = QFileInfo(caminho + ZipArquivos).isFile() ? QFileInfo(caminho + ZipArquivos).size() : 0;
    return true;
}

// Runs to the end in the caller's thread and returns true only when the database was swapped too.
// A missing selection, a running backup, a declined confirmation and an error all return false.
bool TRestauraBackup::Restaura() {
    if (FPathBackup.isEmpty())
        return false;
    if (TBackup::EmAndamento()) {
        Mensagem(QStringLiteral("Há um backup em andamento. Aguarde o fim dele para restaurar."),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return false;
    }
    // The second button is the default, so pressing Enter by reflex does not start the
    // restoration.
    if (Mensagem(QStringLiteral("Confirma a restauração do backup? Essa operação não poderá ser desfeita!"),
                 QStringLiteral("Atenção!"), MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
        return false;
    PoeCursor(true);
    auto passo = [this](const QString& Texto) {
        Q_EMIT PB_SetaMax(100);
        Q_EMIT PB_Atualiza(0);
        Q_EMIT Feedback(Texto);
    };

    // 1. Tudo é extraído e conferido numa área de preparo antes de qualquer troca.
    passo(QStringLiteral("Descompactando pastas (1/2)..."));
    const QString raiz = AddSlash(QDir::fromNativeSeparators(RaizArquivos));
    // Declared outside the try block so that the cleanup can reach them after an exception.
    // Resetting the temporary folder object deletes the folder and whatever is left in it.
    std::unique_ptr<QTemporaryDir> preparo;
    std::vector<std::pair<QString, QString>> arquivos; // preparado -> destino final
    QString bancoPreparado;
    // The prepared database needs its own removal because it is created beside the real database,
    // not inside the temporary folder.
    auto limpa = [&] {
        preparo.reset();
        if (!bancoPreparado.isEmpty())
            QFile::remove(bancoPreparado);
    };
    // Holds the heading of the error message and is updated as the work moves on, so that the
    // single catch below can name the step that failed.
    QString etapa = QStringLiteral("Erro ao descompactar pastas!");
    try {
        if (ArquivoBanco.isEmpty())
            Falha(QStringLiteral("o arquivo do banco de dados não está definido"));
        // Without this archive the list of files stays empty, and the later loop that moves them
        // does nothing.
        if (QFileInfo(FPathBackup + ZipArquivos).isFile()) {
            if (raiz.isEmpty() || raiz == QLatin1String("/"))
                Falha(QStringLiteral("a pasta dos arquivos não está definida"));
            if (!QDir().mkpath(raiz))
                Falha(QStringLiteral("não foi possível criar a pasta %1").arg(raiz));
            // Placed inside the destination root so that the later renames stay within one file
            // system; rename does not work across two.
            preparo = std::make_unique<QTemporaryDir>(raiz + QStringLiteral(".restauracao-XXXXXX"));
            if (!preparo->isValid())
                Falha(QStringLiteral("%1: %2").arg(raiz, preparo->errorString()));
            Zip zip(FPathBackup + ZipArquivos);
            const zip_int64_t total = zip_get_num_entries(zip.z, 0);
            qint64 bytesTotal = 0;
            // A first pass looks at every entry before anything is extracted, so one invalid name
            // refuses the whole archive. It also adds up the uncompressed sizes for the progress
            // bar.
            for (zip_int64_t i = 0; i < total; ++i) {
                const QString nome =
                    QString::fromUtf8(zip_get_name(zip.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
                if (!NomeSeguro(nome) || EhLink(zip.z, zip_uint64_t(i)))
                    Falha(QStringLiteral("o arquivo %1 tem uma entrada inválida: %2").arg(ZipArquivos, nome));
                zip_stat_t st;
                if (zip_stat_index(zip.z, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                    bytesTotal += qint64(st.size);
            }
            qint64 lidos = 0;
            int ultimo = -1;
            auto progresso = [&](qint64 n) {
                lidos += n;
                // Both numbers count uncompressed bytes: 50 MB read out of 200 MB gives 25. When
                // the total is zero the result is 100, which avoids a division by zero.
                const int pos = bytesTotal > 0 ? int(lidos * 100 / bytesTotal) : 100;
                // Blocks arrive up to 1 MiB at a time, so a signal is sent only when the whole
                // percentage changes.
                if (pos != ultimo)
                    Q_EMIT PB_Atualiza(ultimo = pos);
            };
            for (zip_int64_t i = 0; i < total; ++i) {
                const QString nome =
                    QString::fromUtf8(zip_get_name(zip.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
                const QString preparado = preparo->path() + u'/' + nome;
                // Folder entries are created in the staging area but not listed for moving; the
                // final step creates just the folders that files need.
                if (nome.endsWith(u'/')) {
                    QDir().mkpath(preparado);
                    continue;
                }
                if (!QDir().mkpath(QFileInfo(preparado).absolutePath()))
                    Falha(QStringLiteral("não foi possível criar a pasta de %1").arg(preparado));
                // Duas entradas com o mesmo nome: a última vale.
                QFile::remove(preparado);
                ExtraiEntrada(zip.z, zip_uint64_t(i), preparado, progresso, false);
                arquivos.emplace_back(preparado, raiz + nome);
            }
        }
        etapa = QStringLiteral("Erro ao descompactar banco de dados!");
        {
            Zip zip(FPathBackup + ZipBanco);
            // The index is negative when the archive has no entry with this name.
            const zip_int64_t i = zip_name_locate(zip.z, "V2.db3", 0);
            if (i < 0)
                Falha(QStringLiteral("o arquivo %1 não contém V2.db3").arg(ZipBanco));
            // mkostemp replaces the X characters inside this buffer, so it must be writable. The
            // file sits beside the database so that the final rename stays in the same file
            // system.
            QByteArray modelo = QFile::encodeName(ArquivoBanco + QStringLiteral(".restauracao-XXXXXX"));
            const int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
            if (fd < 0)
                Falha(QStringLiteral("%1: %2").arg(ArquivoBanco, ErroSistema()));
            ::close(fd);
            // Recorded before the extraction, so that the cleanup can delete a partly written
            // file.
            bancoPreparado = QFile::decodeName(modelo);
            // The call above served to obtain an unused name; the empty file must go because
            // ExtraiEntrada insists on creating it.
            QFile::remove(bancoPreparado);
            ExtraiEntrada(zip.z, zip_uint64_t(i), bancoPreparado, {}, true);
            // Checked while the current database is still open and in place, so a damaged copy
            // costs nothing but the extraction.
            VerificaBanco(bancoPreparado);
        }

        // 2. Os arquivos vão para o lugar, cada um por troca de nome na mesma raiz.
        etapa = QStringLiteral("Erro ao descompactar pastas!");
        int feitos = 0;
        for (const auto& [preparado, destino] : arquivos) {
            if (!QDir().mkpath(QFileInfo(destino).absolutePath()))
                Falha(QStringLiteral("não foi possível criar a pasta de %1").arg(destino));
            // rename replaces an existing file of the same name in one step. Files in the root
            // that are not in the backup stay, and those already moved remain if a later one
            // fails.
            if (::rename(QFile::encodeName(preparado).constData(), QFile::encodeName(destino).constData()) !=
                0)
                Falha(QStringLiteral("%1: %2").arg(destino, ErroSistema()));
            // The 64-bit product keeps the multiplication by 100 from overflowing with very many
            // files; 3 of 8 gives 37.
            Q_EMIT PB_Atualiza(int(qint64(++feitos) * 100 / qint64(arquivos.size())));
        }
        SincronizaArquivos(arquivos);
    } catch (const std::exception& E) {
        // Staging is cleared before the message appears. The database has not been touched yet, so
        // the server goes on without restarting.
        limpa();
        PoeCursor(false);
        Loga(QStringLiteral("Restauração de ") + FPathBackup + QStringLiteral(" falhou: ") +
             QString::fromUtf8(E.what()));
        Q_EMIT Feedback(QStringLiteral("..."));
        Mensagem(etapa + CRLF + CRLF + QString::fromUtf8(E.what()), QStringLiteral("Erro"), MB_ICONERROR);
        return false;
    }
    preparo.reset();

    // 3. O banco: o serviço para, o banco fecha, o arquivo conferido entra no lugar por troca de
    // nome. Uma falha aqui deixa o banco anterior inteiro.
    passo(QStringLiteral("Descompactando banco de dados (2/2)..."));
    QString falhaBanco;
    try {
        // Comes first because the steps below remove and replace files that an open connection
        // would still be using.
        if (FechaBanco)
            FechaBanco();
        // These side files belong to the old database. If they stayed, SQLite could try to apply
        // the old log to the restored file, so they go after closing and before the swap.
        for (const char* sufixo : {"-wal", "-shm"}) {
            const QString resto = ArquivoBanco + QLatin1String(sufixo);
            if (QFileInfo::exists(resto) && !QFile::remove(resto))
                Falha(QStringLiteral("não foi possível remover %1").arg(resto));
        }
        if (::rename(QFile::encodeName(bancoPreparado).constData(),
                     QFile::encodeName(ArquivoBanco).constData()) != 0)
            Falha(QStringLiteral("%1: %2").arg(ArquivoBanco, ErroSistema()));
        SincronizaPasta(QFileInfo(ArquivoBanco).absolutePath());
        Q_EMIT PB_Atualiza(100);
    } catch (const std::exception& E) {
        falhaBanco = QString::fromUtf8(E.what());
        // The error is only noted here; the log entry and message come after the cursor is
        // restored, on the path shared with success.
        QFile::remove(bancoPreparado);
    }
    PoeCursor(false);
    if (!falhaBanco.isEmpty()) {
        Loga(QStringLiteral("Restauração do banco de ") + FPathBackup + QStringLiteral(" falhou: ") +
             falhaBanco);
        Mensagem(QStringLiteral("Erro ao descompactar banco de dados!") + CRLF + CRLF + falhaBanco + CRLF +
                     CRLF + QStringLiteral("O Servidor será reiniciado com o banco de dados anterior!"),
                 QStringLiteral("Erro"), MB_ICONERROR);
    } else {
        Loga(QStringLiteral("Backup restaurado: ") + FPathBackup);
        Mensagem(QStringLiteral("Restauração feita com sucesso! O Servidor será reiniciado!"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
    }
    // Runs after success and failure alike, because FechaBanco has already been called by then.
    if (Reinicia)
        Reinicia();
    return falhaBanco.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// TfrmBackup_Restaurar

TfrmBackup_Restaurar::TfrmBackup_Restaurar(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Restaurar Backup"));
    setModal(true);
    restauracao_ = new TRestauraBackup(this);
    // The order matters: montaButoes adds to the layout that montaCampos installs, and the
    // connections below need the label and the bar to exist.
    montaCampos();
    montaBotoes();
    // A restauração roda na thread da janela: cada texto aparece na hora.
    connect(restauracao_, &TRestauraBackup::Feedback, lbFeedback, [this](const QString& Texto) {
        lbFeedback->setText(Texto);
        // setText only schedules a redraw, and the event loop does not run while Restaura is
        // working, so the label is painted at once.
        lbFeedback->repaint();
    });
    connect(restauracao_, &TRestauraBackup::PB_SetaMax, pb, [this](int m) {
        pb->setMaximum(m);
        pb->setValue(0);
    });
    connect(restauracao_, &TRestauraBackup::PB_Atualiza, pb, &QProgressBar::setValue);
}

void TfrmBackup_Restaurar::montaCampos() {
    lbPastaBackup = new QLabel(QStringLiteral("(nenhum arquivo selecionado)"));
    lbBD_Tamanho = new QLabel(QStringLiteral("0 bytes"));
    lbArquivos_Tamanho = new QLabel(QStringLiteral("0 bytes"));
    lbFeedback = new QLabel(QStringLiteral("..."));
    pb = new QProgressBar;
    pb->setMaximum(100);
    pb->setValue(0);
    btnSelecionar = new QPushButton(QStringLiteral("Selecionar pasta de backup..."));
    auto* campos = new QGridLayout;
    campos->addWidget(btnSelecionar, 0, 0, 1, 2);
    campos->addWidget(new QLabel(QStringLiteral("Pasta Selecionada")), 1, 0);
    campos->addWidget(lbPastaBackup, 1, 1);
    campos->addWidget(new QLabel(QStringLiteral("Tamanho Banco de Dados")), 2, 0);
    campos->addWidget(lbBD_Tamanho, 2, 1);
    campos->addWidget(new QLabel(QStringLiteral("Tamanho Arquivo de E-mails")), 3, 0);
    campos->addWidget(lbArquivos_Tamanho, 3, 1);
    campos->addWidget(lbFeedback, 4, 0, 1, 2);
    campos->addWidget(pb, 5, 0, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    connect(btnSelecionar, &QPushButton::clicked, this, [this] { EscolhePasta(AbrePasta()); });
}

void TfrmBackup_Restaurar::montaBotoes() {
    btnOk = new QPushButton(QStringLiteral("&Ok"));
    // Stays disabled until EscolhePasta has accepted a folder.
    btnOk->setEnabled(false);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"));
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnOk);
    botoes->addWidget(btnCancelar);
    // The cast holds because montaCampos installed a QVBoxLayout; changing the layout type there
    // would break it.
    static_cast<QVBoxLayout*>(layout())->addLayout(botoes);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Both buttons are off while Restaura runs, so a second restoration or a change of folder
        // cannot start from here. They come back after any result, which lets the user try again.
        btnOk->setEnabled(false);
        btnSelecionar->setEnabled(false);
        restauracao_->Restaura();
        btnOk->setEnabled(true);
        btnSelecionar->setEnabled(true);
    });
}

// After a refusal the labels and the Ok button stay as they were, which matches the earlier
// selection still held by TRestauraBackup.
void TfrmBackup_Restaurar::EscolhePasta(const QString& Pasta) {
    if (!restauracao_->SelecionaPasta(Pasta))
        return;
    lbPastaBackup->setText(restauracao_->FPathBackup);
    lbBD_Tamanho->setText(FormataTamanhoArquivo(restauracao_->TamanhoBanco));
    lbArquivos_Tamanho->setText(FormataTamanhoArquivo(restauracao_->TamanhoArquivos));
    btnOk->setEnabled(true);
}
