/*
 * Keeps a persisted backup schedule, decides which entry is due, and runs a backup that zips the
 * item files and a verified copy of the database, optionally uploads both zips and then records
 * the run. The schedule functions share one column table, so reading, defaults, conversion and
 * writing agree on order and types. TBackup::Execute drives the steps in a fixed order, because
 * the first creates the folder that the later ones write to and read from. A step reports failure
 * by throwing, and Execute turns that into a log entry, signals and a false result. A process-wide
 * flag allows one backup at a time, while an atomic cancel flag is polled inside the long loops
 * and callbacks.
 */
#include "server/untBackup.h"

#include "common/untFuncoesGerais.h"
#include "model/dbBackup.h"
#include "platform/crypto/SecretBox.h"
#include "platform/ftp/FtpClient.h"
#include "platform/orm/Fold.h"
#include "server/dmDados_Servidor.h"
#include "server/untFuncoesServidor.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QThread>

#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// Shared by the TBackup objects of the process. Execute claims it with a compare-and-exchange, so
// two threads starting together cannot both get in.
std::atomic<bool> backupEmAndamento{false};

// Cabeçalho do pacote binário da agenda.
constexpr quint32 AssinaturaPacote = 0x56444250; // "VDBP"
// Backup_PegaDados accepts exactly this version, so raising it makes files already on disk load as
// an empty schedule. Adding a column does not require it, since fields are matched by name.
constexpr quint16 VersaoPacote = 1;

// Describes one schedule column. tamanho is the maximum number of characters kept for text and is
// 0 for the other types, where Converte does not use it.
struct ColunaAgenda {
    const char* nome;
    orm::FieldKind tipo;
    orm::DataSetType tipoDados;
    int tamanho;
};

// Indexed directly by TColunaAgenda, so the order here must match that enum. Moving a row in one
// place alone would put values under the wrong column. The names are also the keys stored in the
// schedule file, so renaming one drops its values from existing files.
const ColunaAgenda ColunasAgenda[] = {
    {"ID", orm::FieldKind::Integer, orm::DataSetType::Integer, 0},
    {"Completo", orm::FieldKind::Boolean, orm::DataSetType::Boolean, 0},
    {"Dias", orm::FieldKind::Text, orm::DataSetType::String, 50},
    {"Hora", orm::FieldKind::DateTime, orm::DataSetType::Time, 0},
    {"Pasta", orm::FieldKind::Text, orm::DataSetType::String, 1024},
    {"FTP_Endereco", orm::FieldKind::Text, orm::DataSetType::String, 250},
    {"FTP_Porta", orm::FieldKind::Integer, orm::DataSetType::Integer, 0},
    {"FTP_Usuario", orm::FieldKind::Text, orm::DataSetType::String, 250},
    {"FTP_Senha", orm::FieldKind::Text, orm::DataSetType::String, 250},
    {"FTP_Pasta", orm::FieldKind::Text, orm::DataSetType::String, 250},
    {"FTP_TLS", orm::FieldKind::Boolean, orm::DataSetType::Boolean, 0},
};

// Gives the value a column has when the file lacks it. Booleans start false except FTP_TLS, so a
// file without that field loads with TLS on.
QVariant ValorPadrao(int Coluna) {
    switch (ColunasAgenda[Coluna].tipo) {
    case orm::FieldKind::Integer:
        return 0;
    case orm::FieldKind::Boolean:
        return Coluna == caFTP_TLS;
    case orm::FieldKind::DateTime:
        return QTime(0, 0);
    default:
        return QString();
    }
}

// Forces a value read from the file into the type of its column. A time loses its seconds, so
// 22:30:45 becomes 22:30, and an invalid time becomes midnight. Text is cut to the column size,
// for example 50 characters for Dias.
QVariant Converte(int Coluna, const QVariant& Valor) {
    switch (ColunasAgenda[Coluna].tipo) {
    case orm::FieldKind::Integer:
        return Valor.toInt();
    case orm::FieldKind::Boolean:
        return Valor.toBool();
    case orm::FieldKind::DateTime: {
        const QTime hora = Valor.toTime();
        return hora.isValid() ? QTime(hora.hour(), hora.minute()) : QTime(0, 0);
    }
    default:
        return Valor.toString().left(ColunasAgenda[Coluna].tamanho);
    }
}

// Nome da entrada do zip para o arquivo: o caminho relativo à raiz, com "/".
QString NomeEntrada(const QDir& Raiz, const QString& Arquivo) {
    return QDir::fromNativeSeparators(Raiz.relativeFilePath(Arquivo));
}

// Se vale compactar o arquivo: o começo dele comprimido rapidamente precisa ficar menor que 90%.
bool Compactavel(const QString& Arquivo) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    // A sample of up to 64 KB stands for the whole file, which keeps the test cheap on large
    // attachments. Samples under 512 bytes say too little, so those files are compressed, as are
    // files where the test itself cannot be done.
    const QByteArray inicio = f.read(64 * 1024);
    if (inicio.size() < 512)
        return true;
    uLongf tamanho = compressBound(uLong(inicio.size()));
    QByteArray saida(qsizetype(tamanho), '\0');
    if (compress2(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
                  reinterpret_cast<const Bytef*>(inicio.constData()), uLong(inicio.size()), 1) != Z_OK)
        return true;
    // For a full sample of 65536 bytes the result must be under 58982.4 bytes; a sample that
    // shrinks to 60000 means the file is stored as it is.
    return double(tamanho) < 0.9 * double(inicio.size());
}

// State handed to the libzip callbacks through a void pointer. It lives on the stack of
// ZipaArquivos, which works because the callbacks run inside zip_close, before that function
// returns.
struct EstadoZip {
    TBackup* backup;
    const std::atomic<bool>* cancelado;
    // Starts at -1 so that position 0 counts as a change and is emitted.
    int ultimo = -1;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Agenda

QString Backup_CaminhoArquivo() {
    return PathAppData() + QStringLiteral("Backup_DadosAgendamento.data");
}

// Builds the columns from ColunasAgenda, so the result can be indexed with the TColunaAgenda
// constants.
std::unique_ptr<orm::ResultTable> Backup_TabelaVazia() {
    auto tabela = std::make_unique<orm::ResultTable>();
    for (const ColunaAgenda& c : ColunasAgenda) {
        orm::Column coluna;
        coluna.name = QString::fromLatin1(c.nome);
        coluna.kind = c.tipo;
        coluna.dataSetType = c.tipoDados;
        coluna.size = c.tamanho;
        tabela->addColumn(coluna);
    }
    return tabela;
}

// Reads the whole file into a temporary list before filling the table, so a truncated or damaged
// file gives an empty schedule and not a partial one.
std::unique_ptr<orm::ResultTable> Backup_PegaDados(const QString& Arquivo) {
    auto agenda = Backup_TabelaVazia();
    QFile arquivo(Arquivo);
    if (!arquivo.exists())
        return agenda;
    if (!arquivo.open(QIODevice::ReadOnly)) {
        Loga(QStringLiteral("Agenda de backups ilegível: ") + arquivo.errorString());
        return agenda;
    }
    QDataStream in(&arquivo);
    // Must be the same stream version that Backup_GravaDados sets, because the encoding of
    // QVariant and QString depends on it.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 assinatura = 0;
    quint16 versao = 0;
    qint32 colunas = 0;
    in >> assinatura >> versao >> colunas;
    // The column count is bounded before the loops below use it, so a damaged header cannot cause
    // a huge run of reads.
    if (assinatura != AssinaturaPacote || versao != VersaoPacote || colunas < 0 || colunas > 1000) {
        Loga(QStringLiteral("Agenda de backups em formato desconhecido: ") + Arquivo);
        return agenda;
    }
    // Campo do arquivo -> coluna da agenda (por nome; campos desconhecidos são ignorados).
    std::vector<int> destino;
    for (qint32 i = 0; i < colunas; ++i) {
        QString nome;
        in >> nome;
        destino.push_back(agenda->columnIndex(nome));
    }
    qint32 linhas = 0;
    in >> linhas;
    std::vector<orm::ResultTable::Row> lidas;
    for (qint32 l = 0; l < linhas && in.status() == QDataStream::Ok; ++l) {
        orm::ResultTable::Row linha;
        // Starts the row from the defaults, so columns absent from the file still hold a value of
        // the right type.
        for (int c = 0; c < int(std::size(ColunasAgenda)); ++c)
            linha.push_back(ValorPadrao(c));
        for (qint32 i = 0; i < colunas; ++i) {
            // The value is read even when its column is ignored, because the stream is sequential
            // and skipping the read would shift the fields that follow.
            QVariant valor;
            in >> valor;
            const int c = destino[size_t(i)];
            // caID is 0, so this test skips both the stored ID and negative indexes. The ID is
            // assigned later from the row position.
            if (c > caID)
                linha[size_t(c)] = Converte(c, valor);
        }
        lidas.push_back(std::move(linha));
    }
    if (in.status() != QDataStream::Ok) {
        Loga(QStringLiteral("Agenda de backups danificada: ") + Arquivo);
        return agenda;
    }
    for (auto& linha : lidas) {
        // IDs are renumbered from 1 on each load, so they identify a position and not a lasting
        // entry: after the first of three rows is removed and saved, the old 2 and 3 load as 1 and
        // 2.
        linha[caID] = agenda->rowCount() + 1;
        agenda->appendRow() = std::move(linha);
    }
    return agenda;
}

bool Backup_GravaDados(const orm::ResultTable& Agenda, const QString& Arquivo, QString* Erro) {
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failure midway
    // leaves the previous schedule intact.
    QSaveFile arquivo(Arquivo);
    if (!arquivo.open(QIODevice::WriteOnly)) {
        if (Erro)
            *Erro = arquivo.errorString();
        return false;
    }
    // Permissions are narrowed before the rows are written, since one of the columns holds the FTP
    // password.
    arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&arquivo);
    out.setVersion(QDataStream::Qt_6_0);
    // The order is signature, version, column count, column names, row count and then the values
    // row by row. Backup_PegaDados reads in this same order, so both must change together.
    out << AssinaturaPacote << VersaoPacote << qint32(Agenda.columns().size());
    for (const orm::Column& c : Agenda.columns())
        out << c.name;
    out << qint32(Agenda.rowCount());
    for (int l = 0; l < Agenda.rowCount(); ++l)
        for (size_t c = 0; c < Agenda.columns().size(); ++c)
            out << Agenda.value(l, int(c));
    if (!arquivo.commit()) {
        if (Erro)
            *Erro = arquivo.errorString();
        return false;
    }
    return true;
}

// An empty password stays empty without being sealed, so a schedule with no FTP password does not
// depend on the machine key.
std::optional<QString> Backup_SelaSenha(const QString& Senha, QString* Erro) {
    if (Senha.isEmpty())
        return QString();
    return crypto::SecretBox(crypto::KeyScope::Machine).seal(Senha, Erro);
}

// Uses the same key scope as Backup_SelaSenha; with a different scope the sealed values could not
// be opened.
std::optional<QString> Backup_AbreSenha(const QString& Guardada, QString* Erro) {
    return crypto::SecretBox(crypto::KeyScope::Machine).openOrPlain(Guardada, Erro);
}

// A failure to read the setting is logged and treated as an empty path, so the exception does not
// reach the caller.
QString Backup_ArquivoCAFTP() {
    try {
        return TslCFG(QStringLiteral("ArquivoCAFTP"), QString());
    } catch (const std::exception& E) {
        Loga(QStringLiteral("tsl.cfg: ") + QString::fromLocal8Bit(E.what()));
        return QString();
    }
}

// Returns the first line reported by SQLite unless it is "ok". Failures to open, prepare or step
// are returned as problems too, so an empty result means that the check ran and passed.
QString Backup_ProblemaDoBanco(const QString& Arquivo, bool Completa) {
    sqlite3* db = nullptr;
    QString problema;
    if (sqlite3_open_v2(QFile::encodeName(Arquivo).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        problema = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        // Os índices sobre fold(coluna) pedem a função para serem conferidos.
        orm::registerFold(db);
        sqlite3_stmt* s = nullptr;
        const char* verificacao = Completa ? "PRAGMA integrity_check" : "PRAGMA quick_check";
        if (sqlite3_prepare_v2(db, verificacao, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            const QString r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            if (r != QLatin1String("ok"))
                problema = r;
        } else {
            problema = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(s);
    }
    // Runs after a failed open as well, because SQLite usually hands back a handle in that case
    // and it still has to be released.
    sqlite3_close_v2(db);
    return problema;
}

// Qt numbers Monday 1 to Sunday 7. Sunday gives 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2 and Saturday 6
// % 7 + 1 = 7.
int Backup_DiaSemana(const QDate& Data) {
    return Data.dayOfWeek() % 7 + 1;
}

// Dias holds day numbers between dots, such as ".2.6." for Monday and Friday. With Hora 23:00, a
// check over Monday 22:59:30 to 23:00:30 is due; the next one, starting at 23:00:30, is not, so
// the entry fires once. Invalid times or an empty interval give false.
bool Backup_ItemVence(const QString& Dias, const QTime& Hora, const QDateTime& Desde, const QDateTime& Ate) {
    if (!Hora.isValid() || !Desde.isValid() || !Ate.isValid() || Ate <= Desde)
        return false;
    const QTime minuto(Hora.hour(), Hora.minute());
    // Um dia por vez, do dia de Desde ao de Ate (no máximo uma semana basta para achar um dia).
    QDate dia = Desde.date();
    // Eight days are needed, not seven. If Desde is Monday 10:00 and the entry is for Mondays at
    // 09:00, the first match is the following Monday, at i = 7.
    for (int i = 0; i < 8 && dia <= Ate.date(); ++i, dia = dia.addDays(1)) {
        const QDateTime momento(dia, minuto);
        if (momento > Desde && momento <= Ate &&
            Dias.contains(u'.' + QString::number(Backup_DiaSemana(dia)) + u'.'))
            return true;
    }
    return false;
}

// When several rows fall due in the same interval, the one with the lowest index is returned and
// the others are not reported.
int Backup_PrimeiroVencido(const orm::ResultTable& Agenda, const QDateTime& Desde, const QDateTime& Ate) {
    for (int l = 0; l < Agenda.rowCount(); ++l)
        if (Backup_ItemVence(Agenda.value(l, caDias).toString(), Agenda.value(l, caHora).toTime(), Desde,
                             Ate))
            return l;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TBackup

TBackup::TBackup(QObject* parent) : QObject(parent) {
    // The copy and the clock are replaceable functions, so a caller can supply its own before
    // Execute. DM is tested when the copy runs and not here, so a TBackup may be built before the
    // data module is open.
    CopiaBanco = [](const QString& Destino, const std::function<bool(int, int)>& Progresso, QString* Erro) {
        if (!DM) {
            if (Erro)
                *Erro = QStringLiteral("o módulo de dados não está aberto");
            return false;
        }
        return DM->CopiaBancoOnline(Destino, Progresso, Erro);
    };
    Agora = [] { return QDateTime::currentDateTime(); };
}

TBackup::~TBackup() = default;

bool TBackup::EmAndamento() {
    return backupEmAndamento;
}

// The object must be on the heap and must not be used by the caller after its thread finishes,
// because it deletes itself then.
void TBackup::Inicia() {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("TBackup"));
    // Qt refuses to move an object that has a parent to another thread, so the parent is removed
    // first.
    setParent(nullptr);
    moveToThread(thread);
    // Passing this as the context makes the lambda run in the new thread, where the object now
    // lives. The thread's event loop does not end by itself, hence the quit after Execute.
    connect(thread, &QThread::started, this, [this, thread] {
        Execute();
        thread->quit();
    });
    // O objeto vive na thread do backup e sai com ela.
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Meant for one run per object: PrepararDiretorios changes PathDestino into the new folder, so a
// second run would create its folder inside the first.
bool TBackup::Execute() {
    bool esperado = false;
    // The losing call returns without clearing the flag, which belongs to the backup already
    // running.
    if (!backupEmAndamento.compare_exchange_strong(esperado, true)) {
        erro_ = QStringLiteral("Outro backup está em andamento.");
        Loga(QStringLiteral("Backup não iniciado: ") + erro_);
        Q_EMIT Terminou(false, erro_);
        return false;
    }
    bool sucesso = false;
    // Taken before the files are collected, because this moment names the folder and later becomes
    // the cutoff of the next incremental backup. Files changed while this backup runs are then
    // newer than the cutoff.
    inicio_ = Agora();
    try {
        PrepararDiretorios();
        CompactarArquivos();
        CompactarBancoDados();
        EnviarParaFTP();
        AtualizaUltimoBackup();
        sucesso = true;
    } catch (const std::exception& E) {
        erro_ = QString::fromUtf8(E.what());
    } catch (...) {
        erro_ = QStringLiteral("erro desconhecido");
    }
    if (!sucesso) {
        Loga(QStringLiteral("Falha no backup ") + PathDestino + QStringLiteral(": ") + erro_);
        // Uma pasta sem a cópia do banco não é um backup: sai. Depois dela (falha no FTP ou no
        // registro) a pasta fica, pois guarda um backup completo.
        if (criouPasta_ && !bancoCompactado_)
            QDir(PathDestino).removeRecursively();
        Q_EMIT Coleta(QString());
        Q_EMIT Feedback(QStringLiteral("Falha no backup: ") + erro_);
    } else {
        Loga(QStringLiteral("Backup feito em ") + PathDestino);
        Q_EMIT Feedback(QStringLiteral("Nenhum backup em andamento"));
    }
    Q_EMIT PB_SetaMax(100);
    // Released before Terminou, so a slot that reacts to the signal can start another backup at
    // once.
    backupEmAndamento = false;
    Q_EMIT Terminou(sucesso, erro_);
    return sucesso;
}

// Normalizes both paths to end in a slash, which the later steps rely on when they append names. A
// full backup started on 5 March 2024 at 14:07 goes to BKPFULL_2024_03_05_1407, and a second one
// in that minute to BKPFULL_2024_03_05_1407_2.
void TBackup::PrepararDiretorios() {
    Q_EMIT Feedback(QStringLiteral("Preparando diretórios (1/7)..."));
    if (PathDestino.trimmed().isEmpty())
        throw std::runtime_error("a pasta de destino não foi informada");
    PathArquivos = AddSlash(QDir::fromNativeSeparators(PathArquivos));
    PathDestino = AddSlash(QDir::fromNativeSeparators(PathDestino));
    const QString base = QStringLiteral("BKP") + (Completo ? QStringLiteral("FULL") : QString()) + u'_' +
                         inicio_.toString(QStringLiteral("yyyy_MM_dd_hhmm"));
    // Um segundo backup no mesmo minuto ganha uma pasta própria.
    Pasta = base;
    for (int n = 2; QFileInfo::exists(PathDestino + Pasta); ++n)
        Pasta = base + u'_' + QString::number(n);
    if (!QDir().mkpath(PathDestino + Pasta))
        throw std::runtime_error(
            QStringLiteral("não foi possível criar a pasta %1").arg(PathDestino + Pasta).toStdString());
    criouPasta_ = true;
    PathDestino = PathDestino + Pasta + u'/';
}

// Returns the files modified after Corte, or all the regular files found when Corte is invalid. A
// missing root gives an empty list and not an error, so the backup can go on with the database
// alone.
QStringList TBackup::ColetaArquivos(const QDateTime& Corte) {
    QStringList arquivos;
    const QString raiz = PathArquivos;
    if (!QFileInfo(raiz).isDir())
        return arquivos;
    const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    // Links não são seguidos: só o que está de fato no armazenamento vai para o backup.
    QDirIterator it(raiz, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancelado_)
            throw std::runtime_error("backup cancelado");
        it.next();
        const QFileInfo info = it.fileInfo();
        // Counts folders and skipped entries too, which is why the progress text shows an
        // approximate number.
        ++entradasVistas_;
        if (entradasVistas_ % 100 == 0)
            Q_EMIT Coleta(QStringLiteral("~") + ptBR.toString(entradasVistas_) +
                          QStringLiteral(" arquivos processados"));
        if (info.isSymLink() || !info.isFile())
            continue;
        if (!Corte.isValid() || info.lastModified() > Corte)
            arquivos << info.filePath();
    }
    return arquivos;
}

// Adding a file only registers it as a source; the contents are read and compressed in zip_close.
// That is why progress and cancellation are attached just before that call, and why a file that
// vanished can make it fail.
void TBackup::ZipaArquivos(const QStringList& Arquivos, const QString& Destino) {
    const QDir raiz(PathArquivos);
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, erro);
        const QString texto = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw std::runtime_error(QStringLiteral("%1: %2").arg(Destino, texto).toStdString());
    }
    // Discards the archive without writing it and throws. The callers build the message first,
    // since zip_strerror needs the archive still open.
    auto falha = [&](const QString& texto) {
        zip_discard(zip);
        throw std::runtime_error(texto.toStdString());
    };
    int n = 0;
    for (const QString& arquivo : Arquivos) {
        zip_source_t* fonte = zip_source_file(zip, QFile::encodeName(arquivo).constData(), 0, 0);
        if (!fonte)
            falha(QStringLiteral("%1: %2").arg(arquivo, QString::fromUtf8(zip_strerror(zip))));
        const QByteArray nome = NomeEntrada(raiz, arquivo).toUtf8();
        const zip_int64_t indice =
            zip_file_add(zip, nome.constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // On success the archive owns the source, so it is freed here only when the add failed.
        if (indice < 0) {
            zip_source_free(fonte);
            falha(QStringLiteral("%1: %2").arg(arquivo, QString::fromUtf8(zip_strerror(zip))));
        }
        // Anexos já compactados (imagens, PDFs, zips) vão guardados; o resto com o nível usual.
        zip_set_file_compression(zip, zip_uint64_t(indice),
                                 Compactavel(arquivo) ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 Compactavel(arquivo) ? 6 : 0);
        Q_EMIT PB_Atualiza(++n);
    }
    Q_EMIT Feedback(QStringLiteral("Compactando Arquivos (3/7)..."));
    Q_EMIT PB_SetaMax(100);
    EstadoZip estado{this, &cancelado_};
    zip_register_progress_callback_with_state(
        zip, 0.01,
        [](zip_t*, double feito, void* e) {
            auto* estado = static_cast<EstadoZip*>(e);
            // The fraction from libzip becomes a whole percentage, and repeated values are dropped
            // so the interface is not flooded with signals.
            const int posicao = int(feito * 100);
            if (posicao != estado->ultimo) {
                estado->ultimo = posicao;
                Q_EMIT estado->backup->PB_Atualiza(posicao);
            }
        },
        nullptr, &estado);
    zip_register_cancel_callback_with_state(
        zip, [](zip_t*, void* e) { return static_cast<EstadoZip*>(e)->cancelado->load() ? 1 : 0; }, nullptr,
        &estado);
    // libzip grava num arquivo temporário da mesma pasta e só troca pelo nome final no fim.
    if (zip_close(zip) != 0)
        falha(QStringLiteral("%1: %2").arg(Destino, QString::fromUtf8(zip_strerror(zip))));
}

void TBackup::CompactarArquivos() {
    Q_EMIT Feedback(QStringLiteral("Coletando Arquivos para o Backup (2/7)..."));
    QDateTime corte;
    if (!Completo) {
        // The latest recorded backup sets the cutoff, whether it was full or incremental. With no
        // record, or a zero date, the cutoff stays invalid and an incremental backup takes all the
        // files.
        auto ultimo = TSQLBackup::CriaEPopula(QStringLiteral("order by dataultimo desc limit 1"));
        if (ultimo->fillOne() && !ultimo->DataUltimo.isZero())
            corte = orm::fromDayCount(ultimo->DataUltimo);
    }
    entradasVistas_ = 0;
    Q_EMIT Coleta(QStringLiteral("~0 arquivos processados"));
    QStringList arquivos = ColetaArquivos(corte);
    Q_EMIT Coleta(QString());
    Q_EMIT PB_SetaMax(int(std::min<qsizetype>(arquivos.size(), INT_MAX)));
    if (arquivos.isEmpty()) {
        Q_EMIT Feedback(QStringLiteral("Compactando Arquivos (3/7)..."));
        return;
    }
    const QString destino = PathDestino + QStringLiteral("ArquivosDeEmails.zip");
    // Um arquivo apagado entre a coleta e a compactação (um item excluído no meio tempo) faz o
    // zip falhar: tenta de novo sem os que sumiram.
    for (int tentativa = 0;; ++tentativa) {
        try {
            ZipaArquivos(arquivos, destino);
            return;
        } catch (const std::exception&) {
            // Checked first because a cancelled zip_close also arrives here as an exception, and
            // it must not be retried.
            if (cancelado_)
                throw std::runtime_error("backup cancelado");
            QStringList existentes;
            for (const QString& a : std::as_const(arquivos))
                if (QFileInfo(a).isFile())
                    existentes << a;
            // Allows three attempts in total. If no file has vanished the cause lies elsewhere and
            // repeating would not help, so the original exception goes on.
            if (tentativa >= 2 || existentes.size() == arquivos.size())
                throw;
            // When nothing is left, the step ends without a zip, a case that EnviarParaFTP handles
            // by testing for the file.
            arquivos = existentes;
            if (arquivos.isEmpty())
                return;
        }
    }
}

// Leaves only BancoDeDados.zip in the folder: the plain copy is removed on success and on each
// failure handled here.
void TBackup::CompactarBancoDados() {
    Q_EMIT Feedback(QStringLiteral("Compactar Banco de Dados (4/7)..."));
    const QString copia = PathDestino + QStringLiteral("V2.db3");
    Q_EMIT PB_SetaMax(100);
    QString erro;
    const bool copiou = CopiaBanco(
        copia,
        [this](int feito, int total) {
            // The product is computed in 64 bits because feito * 100 passes the int limit once
            // feito exceeds about 21 million.
            if (total > 0)
                Q_EMIT PB_Atualiza(int(qint64(feito) * 100 / total));
            return !cancelado_.load();
        },
        &erro);
    if (!copiou) {
        QFile::remove(copia);
        throw std::runtime_error(QStringLiteral("cópia do banco de dados: %1").arg(erro).toStdString());
    }
    // A cópia é conferida antes de ir para o zip.
    {
        const QString problema = Backup_ProblemaDoBanco(copia, false);
        if (!problema.isEmpty()) {
            QFile::remove(copia);
            throw std::runtime_error(QStringLiteral("a cópia do banco de dados não passou na verificação: %1")
                                         .arg(problema)
                                         .toStdString());
        }
    }
    try {
        ::CompactarArquivos({copia}, PathDestino + QStringLiteral("BancoDeDados.zip"));
    } catch (...) {
        QFile::remove(copia);
        throw;
    }
    QFile::remove(copia);
    // Set last, because from here on Execute keeps the folder even if a later step fails.
    bancoCompactado_ = true;
}

// A blank FTP_Pasta means no upload, and the step succeeds without connecting. A failed upload
// throws, so AtualizaUltimoBackup does not run and the next incremental backup still starts from
// the earlier cutoff.
void TBackup::EnviarParaFTP() {
    Q_EMIT Feedback(QStringLiteral("Conectando em FTP (5/7)..."));
    if (FTP_Pasta.trimmed().isEmpty())
        return;
    ftp::Options opcoes;
    opcoes.host = FTP_Endereco.trimmed();
    opcoes.port = quint16(FTP_Porta);
    opcoes.user = FTP_Usuario;
    opcoes.password = FTP_Senha;
    opcoes.tls = FTP_TLS;
    opcoes.caFile = FTP_ArquivoCA;
    ftp::Client cliente(opcoes);
    // The remote folder repeats the local name, so backups stay separate on the server: with
    // FTP_Pasta "copias" the files go to copias/BKPFULL_2024_03_05_1407/.
    const QString remota = FTP_Pasta.trimmed() + u'/' + Pasta + u'/';
    auto progresso = [this](qint64 feito, qint64 total) {
        if (total > 0)
            Q_EMIT PB_Atualiza(int(feito * 100 / total));
        return !cancelado_.load();
    };
    auto envia = [&](const QString& Nome) {
        Q_EMIT PB_SetaMax(100);
        QString erro;
        if (!cliente.upload(PathDestino + Nome, remota, Nome, progresso, &erro))
            throw std::runtime_error(QStringLiteral("FTP %1:%2, %3: %4")
                                         .arg(opcoes.host)
                                         .arg(opcoes.port)
                                         .arg(Nome, erro)
                                         .toStdString());
    };
    Q_EMIT Feedback(QStringLiteral("Enviando pastas compactadas para FTP (6/7)..."));
    // Um backup sem arquivos (armazenamento vazio) não tem o zip dos arquivos: só o banco vai.
    if (QFileInfo::exists(PathDestino + QStringLiteral("ArquivosDeEmails.zip")))
        envia(QStringLiteral("ArquivosDeEmails.zip"));
    Q_EMIT Feedback(QStringLiteral("Enviando Banco de Dados compactado para FTP (7/7)..."));
    envia(QStringLiteral("BancoDeDados.zip"));
}

// Runs last, so a recorded date stands for a backup whose earlier steps succeeded. It stores the
// start and not the end, as CompactarArquivos uses this value as its cutoff.
void TBackup::AtualizaUltimoBackup() {
    TSQLBackup registro;
    registro.DataUltimo = orm::toDayCount(inicio_);
    if (registro.Insere(true, false) <= 0)
        throw std::runtime_error("não foi possível registrar o backup");
}
