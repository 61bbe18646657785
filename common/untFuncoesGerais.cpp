/*
 * Gathers the routines the programs share: locating folders, reading tsl.cfg, decoding and writing
 * text, copying and deleting files, starting other programs and logging. Process-wide settings sit
 * in one Configuracao behind its mutex, while the log clock is guarded by TravaGlobal(). File text
 * flows from leArquivo through LeTextoArquivo, which picks the encoding, to SeparaLinhas; writing
 * joins the lines again with CR LF. Loga takes TravaGlobal() first and then, through PathAppData
 * and NomePrograma, the settings mutex, so code that holds the settings mutex must not ask for
 * TravaGlobal(). Dialogs, the busy cursor and process termination are handed to ui::bridge().
 */
#include "common/untFuncoesGerais.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::runtime_error erro(const QString& mensagem) {
    // toStdString gives UTF-8, so what() carries the accented messages in UTF-8 whatever the
    // locale.
    return std::runtime_error(mensagem.toStdString());
}

QString mensagemSistema(int codigo) {
    return qt_error_string(codigo);
}

// Caminho do executável: o do Qt quando há aplicação; antes dela, o do kernel.
QString caminhoExecutavel() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // The kernel keeps this link to the running binary, so the path is known even before a
    // QCoreApplication exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Argumentos de início (argv[0] incluído).
QStringList argumentosPrograma() {
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QFile arquivo(QStringLiteral("/proc/self/cmdline"));
    QStringList argumentos;
    if (!arquivo.open(QIODevice::ReadOnly))
        return argumentos;
    const QByteArray bruto = arquivo.readAll();
    for (const QByteArray& parte : bruto.split('\0'))
        argumentos << QFile::decodeName(parte);
    // Each argument in cmdline ends with a NUL, so the split leaves one extra empty piece:
    // "prog\0-x\0" gives "prog", "-x" and "". Only that one is dropped, so a genuine empty last
    // argument survives.
    if (!argumentos.isEmpty() && argumentos.last().isEmpty())
        argumentos.removeLast();
    return argumentos;
}

// Settings shared by all threads; trava guards every other field. The mutex is not recursive, so
// copy a value out and release the lock before calling anything that may lock it again, as
// NomePrograma and LocalizacaoArquivosAtual do.
struct Configuracao {
    std::mutex trava;
    QString nomePrograma;
    QString pastaTslCfg;
    std::function<QString()> provedorLocalizacaoArquivos;
    QString pastaTemporariaBase;    // base para a qual a pasta abaixo vale
    QString pastaTemporariaReserva; // pasta aleatória usada quando tmpVCS-<uid> não é confiável
};

Configuracao& configuracao() {
    // A function-local static is built on first use, and C++ makes that construction thread-safe,
    // so the settings can be used even while other static objects are being initialised.
    static Configuracao instancia;
    return instancia;
}

// Protegido por TravaGlobal().
std::function<QDateTime()>& relogioLoga() {
    static std::function<QDateTime()> relogio;
    return relogio;
}

// Lê o arquivo inteiro. false quando não existe; lança quando existe e não pode ser lido.
bool leArquivo(const QString& caminho, QByteArray& conteudo) {
    QFile arquivo(caminho);
    if (!arquivo.exists())
        return false;
    if (!arquivo.open(QIODevice::ReadOnly))
        throw erro(
            QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, arquivo.errorString()));
    conteudo = arquivo.readAll();
    // readAll reports a failure halfway only through error(); without this check a partly read
    // file would pass for the whole content.
    if (arquivo.error() != QFileDevice::NoError)
        throw erro(
            QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, arquivo.errorString()));
    return true;
}

// Ends the last line with CR LF too, so a non-empty list always yields text that finishes in a
// line break, and an empty list yields "".
QString juntaLinhasCrLf(const QStringList& linhas) {
    QString texto;
    for (const QString& linha : linhas) {
        texto += linha;
        texto += QStringLiteral("\r\n");
    }
    return texto;
}

// Windows-1252: 0x80..0x9F; o restante coincide com Latin-1. As cinco posições sem caractere
// ficam com o controle C1 de mesmo número, como faz o Windows.
constexpr char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Every byte becomes exactly one UTF-16 unit, which is why the string can be sized up front and
// filled in place. Byte 0x80 takes table entry 0 and becomes U+20AC; byte 0xE9 is outside the
// table range and stays U+00E9.
QString deWindows1252(const QByteArray& bytes) {
    QString texto(bytes.size(), Qt::Uninitialized);
    QChar* destino = texto.data();
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        *destino++ = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252[b - 0x80]) : QChar(b);
    }
    return texto;
}

// "*" e "?" como no Windows; um ".*" no fim também casa com nomes sem extensão.
QRegularExpression expressaoCuringa(const QString& mascara) {
    QString base = mascara;
    bool extensaoOpcional = false;
    // The ".*" is cut off here and comes back below as an optional group: "nota.*" becomes
    // "nota(\..*)?", which matches both "nota" and "nota.txt". Likewise "*.*" matches every name.
    if (base.endsWith(QStringLiteral(".*"))) {
        base.chop(2);
        extensaoOpcional = true;
    }
    QString padrao;
    for (const QChar c : base) {
        if (c == u'*')
            padrao += QStringLiteral(".*");
        else if (c == u'?')
            padrao += u'.';
        else
            padrao += QRegularExpression::escape(QString(c));
    }
    if (extensaoOpcional)
        padrao += QStringLiteral("(\\..*)?");
    // Anchoring makes the mask cover the whole name instead of a part of it. The dot option lets
    // "*" and "?" match a line break, which Linux allows in file names. Matching is
    // case-sensitive.
    return QRegularExpression(QRegularExpression::anchoredPattern(padrao),
                              QRegularExpression::DotMatchesEverythingOption);
}

// Brings a path to one textual form for comparison: absolute, without "." or "..", and with one
// final "/". "/dados/x/../arq" and "/dados/arq/" both give "/dados/arq/". Symbolic links are not
// resolved.
QString normalizaPasta(const QString& pasta) {
    return AddSlash(QDir::cleanPath(QFileInfo(pasta).absoluteFilePath()));
}

// Uma pasta que só o usuário do processo controla: pasta real (não link), dele, sem acesso de
// grupo e outros. Uma pasta dele só com leitura para outros é fechada; com escrita de outros,
// recusada (alguém pode ter deixado algo lá dentro).
bool pastaPrivadaConfiavel(const QByteArray& caminho) {
    struct stat st {};
    if (::lstat(caminho.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Worked modes: 0700 & 077 is 0, accepted as it is; 0755 & 077 is 055 but 0755 & 022 is 0, so
    // chmod closes it; 0775 & 022 is 020, so it is refused.
    if ((st.st_mode & 077) == 0)
        return true;
    if ((st.st_mode & 022) != 0)
        return false;
    return ::chmod(caminho.constData(), 0700) == 0;
}

// Tries the fixed per-user folder first and falls back to a random one, remembered in Configuracao
// so that later calls in this process get the same folder while it still passes the check.
QString pastaTemporariaDoUsuario() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString uid = QString::number(::geteuid());
    const QString fixa = base + QStringLiteral("/tmpVCS-") + uid;
    const QByteArray fixaLocal = QFile::encodeName(fixa);
    // errno has meaning only after a failed mkdir, so it is tested second. EEXIST is the normal
    // case from the second run on, and the folder found there still has to pass
    // pastaPrivadaConfiavel.
    if (::mkdir(fixaLocal.constData(), 0700) == 0 || errno == EEXIST) {
        if (pastaPrivadaConfiavel(fixaLocal))
            return fixa;
    }
    Configuracao& cfg = configuracao();
    std::lock_guard trava(cfg.trava);
    // The reserve is made again when the temporary base has changed, when there is none yet, or
    // when the remembered folder was removed or no longer passes the check.
    if (cfg.pastaTemporariaBase != base || cfg.pastaTemporariaReserva.isEmpty() ||
        !pastaPrivadaConfiavel(QFile::encodeName(cfg.pastaTemporariaReserva))) {
        QByteArray modelo = QFile::encodeName(fixa + QStringLiteral("-XXXXXX"));
        // mkdtemp replaces the six X characters inside the buffer and creates the folder with mode
        // 0700, so modelo holds the real name only after this call.
        if (!::mkdtemp(modelo.data()))
            throw erro(QStringLiteral("Não foi possível criar a pasta temporária em %1: %2")
                           .arg(base, mensagemSistema(errno)));
        cfg.pastaTemporariaBase = base;
        cfg.pastaTemporariaReserva = QFile::decodeName(modelo);
    }
    return cfg.pastaTemporariaReserva;
}

// Espera o processo, atendendo os eventos quando na thread da interface.
int aguardaProcesso(pid_t pid) {
    // Decided once, since the waiting thread does not change. On the interface thread the loop
    // below runs event handlers, so callers must expect their own code to be re-entered during the
    // wait.
    const bool naInterface = NaThreadDaInterface();
    for (;;) {
        int estado = 0;
        // WNOHANG makes waitpid return 0 at once while the child is still running; that case falls
        // through to the event handling and the 50 ms pause instead of blocking.
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid)
            return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        // Gives up the wait when the application is shutting down; the child is neither stopped
        // nor collected here.
        if (QCoreApplication::closingDown())
            return 259;
        if (naInterface)
            QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

// Starts the executable with posix_spawn and waits in aguardaProcesso. The path run is executavel,
// but argv[0] is programa as the caller wrote it. A failed start gives -1, the same value as a
// child ended by a signal.
int iniciaEAguarda(const QString& executavel, const QString& programa, const QStringList& argumentos,
                   bool oculto) {
    QList<QByteArray> locais;
    locais << QFile::encodeName(programa);
    for (const QString& argumento : argumentos)
        locais << argumento.toLocal8Bit();
    // argv only points into the buffers of locais, so it is filled after the list is complete, and
    // the list must stay alive and unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (QByteArray& local : locais)
        argv.push_back(local.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    // The child carries out these actions in the order they are added: input from /dev/null, then
    // output, then errors as a copy of descriptor 1, so 1 must already be redirected when adddup2
    // runs.
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    if (oculto) {
        posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    }
    // Closes every descriptor from 3 up in the child, so it does not inherit files or sockets this
    // process has open. It comes last to leave 0, 1 and 2 as prepared above.
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
    pid_t pid = 0;
    const QByteArray caminho = QFile::encodeName(executavel);
    // posix_spawn returns the error number itself, so zero means success and errno is not
    // consulted.
    const int falha = ::posix_spawn(&pid, caminho.constData(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (falha != 0)
        return -1;
    return aguardaProcesso(pid);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Programa, máquina e pastas

void DefineNomePrograma(const QString& nome) {
    Configuracao& cfg = configuracao();
    std::lock_guard trava(cfg.trava);
    cfg.nomePrograma = nome;
}

QString NomePrograma() {
    {
        Configuracao& cfg = configuracao();
        std::lock_guard trava(cfg.trava);
        // The block ends the lock before the executable path is looked up. With completeBaseName
        // only the last extension goes: "app.v2.bin" gives "app.v2".
        if (!cfg.nomePrograma.isEmpty())
            return cfg.nomePrograma;
    }
    return QFileInfo(caminhoExecutavel()).completeBaseName();
}

QString PathExe() {
    if (QCoreApplication::instance())
        return AddSlash(QCoreApplication::applicationDirPath());
    return AddSlash(QFileInfo(caminhoExecutavel()).absolutePath());
}

// The program name is part of the path, so DefineNomePrograma has to run before the first use; a
// Loga call made earlier writes under the executable's name instead.
QString PathAppData() {
    return AddSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
           QStringLiteral("Tressel Software/Vexor Desk/") + NomePrograma() + u'/';
}

QString GetVersaoWindows() {
    return QStringLiteral("wNT");
}

QString WindowsSystemDir() {
    return QStringLiteral("/usr/lib");
}

bool UACAtivo() {
    return false;
}

QString PegaNomeComputador() {
    // An empty default lets one test cover a missing file, a missing key and an empty value.
    // tsl.cfg is read anew on each call, and a file that cannot be read throws from here.
    const QString configurado = TslCFG(QStringLiteral("NomeComputador"), QString());
    if (!configurado.isEmpty())
        return configurado;
    return QSysInfo::machineHostName();
}

bool TemParametro(const QString& nome) {
    const QStringList argumentos = argumentosPrograma();
    // Starts at 1 to skip the program's own name.
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& argumento = argumentos[i];
        // Requires something after the mark, so a lone "-" or "/" is never an option. Only one
        // mark is removed: "-Debug" matches "debug", while "--debug" leaves "-debug" and does not.
        if (argumento.size() > 1 && (argumento[0] == u'-' || argumento[0] == u'/') &&
            QString::compare(argumento.mid(1), nome, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TempDir() {
    // The subfolder is named after the executable, not after NomePrograma(), so DefineNomePrograma
    // does not move the temporary files.
    const QString pasta =
        pastaTemporariaDoUsuario() + u'/' + QFileInfo(caminhoExecutavel()).completeBaseName();
    // Dentro de uma pasta privada ninguém mais cria nada: basta criar.
    if (::mkdir(QFile::encodeName(pasta).constData(), 0700) != 0 && errno != EEXIST)
        throw erro(QStringLiteral("Não foi possível criar a pasta temporária %1: %2")
                       .arg(pasta, mensagemSistema(errno)));
    return AddSlash(pasta);
}

QString TempFile(int unico, const QString& extensao) {
    QString sufixo = extensao;
    // Example: ".pdf?id=7" is cut to ".pdf". Slashes must go because they would point into another
    // folder, and a NUL would end the name early in the system calls below.
    const qsizetype interrogacao = sufixo.indexOf(u'?');
    if (interrogacao >= 0)
        sufixo.truncate(interrogacao);
    sufixo.replace(u'/', u'_');
    sufixo.remove(QChar(u'\0'));

    const QString pasta = TempDir();
    // The cast to unsigned gives negative numbers a fixed form: 255 becomes "ist_FF" and -1
    // becomes "ist_FFFFFFFF". The same number and extension always give the same path.
    if (unico != 0)
        return pasta + QStringLiteral("ist_") + QString::number(static_cast<uint>(unico), 16).toUpper() +
               sufixo;

    const QByteArray sufixoLocal = QFile::encodeName(sufixo);
    QByteArray modelo = QFile::encodeName(pasta + QStringLiteral("ist_XXXXXX")) + sufixoLocal;
    // mkostemps needs the suffix length in bytes of the encoded name, not in characters, to find
    // the X characters before it. It creates and opens the file in one step, so two callers cannot
    // get the same name; O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::mkostemps(modelo.data(), static_cast<int>(sufixoLocal.size()), O_CLOEXEC);
    if (fd < 0)
        throw erro(QStringLiteral("Não foi possível criar um arquivo temporário em %1: %2")
                       .arg(pasta, mensagemSistema(errno)));
    ::close(fd);
    return QFile::decodeName(modelo);
}

void LiberaMemoria() {
    ::malloc_trim(0);
}

void AdiaDevolucaoMemoria() {
    // Fixar um dos limites desliga o ajuste automático do outro: os dois vão juntos.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

int ExecutaPrograma(QWidget*, const QString& programa, const QString& parametros, int flags) {
    // splitCommand groups by double quotes and starts no shell: "a b" c gives two arguments, and
    // characters such as "*" or "$" stay literal.
    const QStringList argumentos = parametros.isEmpty() ? QStringList() : QProcess::splitCommand(parametros);
    const QFileInfo info(programa);
    QString executavel;
    // An executable file at the given path wins, relative to the current folder if need be. Only a
    // name without "/" is then searched in PATH, so a wrong path never runs a namesake from
    // elsewhere.
    if (info.isFile() && info.isExecutable())
        executavel = info.absoluteFilePath();
    else if (!programa.contains(u'/'))
        executavel = QStandardPaths::findExecutable(programa);

    if (executavel.isEmpty()) {
        // Um documento: abre com o programa associado (não há o que esperar).
        if (info.isFile() && !(flags & epAguarda))
            return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? 0 : -1;
        return -1;
    }

    // The waiting route needs the child's pid for waitpid; the route below detaches the program,
    // which then goes on independently of this process, and only reports whether it started.
    if (flags & epAguarda)
        return iniciaEAguarda(executavel, programa, argumentos, flags & epOculto);

    QProcess processo;
    processo.setProgram(executavel);
    processo.setArguments(argumentos);
    processo.setStandardInputFile(QProcess::nullDevice());
    if (flags & epOculto) {
        processo.setStandardOutputFile(QProcess::nullDevice());
        processo.setStandardErrorFile(QProcess::nullDevice());
    }
    return processo.startDetached() ? 0 : -1;
}

bool AbreArquivo(const QString& arquivoOuEndereco) {
    // An existing local path has priority; only otherwise is the text read as an address, where
    // fromUserInput supplies a missing scheme.
    const QFileInfo info(arquivoOuEndereco);
    const QUrl endereco =
        info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath()) : QUrl::fromUserInput(arquivoOuEndereco);
    QDesktopServices::openUrl(endereco);
    return true;
}

QString PegaVersaoArquivo(const QString&, bool) {
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Texto de arquivos

QString LeTextoArquivo(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return utf16(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return utf16(bytes.mid(2));
    }
    // UTF-8 is tried strictly before Windows-1252 because the latter accepts every byte and would
    // never report an error. A byte 0xE9 followed by a space is invalid UTF-8, so the whole
    // content is decoded again as Windows-1252, giving "é". Pure ASCII is the same either way.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString texto = utf8(bytes);
    if (!utf8.hasError())
        return texto;
    return deWindows1252(bytes);
}

QString DeWindows1252(const QByteArray& bytes) {
    return deWindows1252(bytes);
}

QByteArray ParaWindows1252(const QString& texto) {
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = static_cast<char>(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kWindows1252[i] == u) {
                    b = static_cast<char>(0x80 + i);
                    break;
                }
        }
        bytes.append(b);
    }
    return bytes;
}

// Example: "a\r\nb\n\nc" gives "a", "b", "" and "c". Empty lines in the middle are kept, "" gives
// no line at all, and "\n" gives one empty line.
QStringList SeparaLinhas(const QString& texto) {
    QStringList linhas;
    qsizetype inicio = 0;
    const qsizetype tamanho = texto.size();
    for (qsizetype i = 0; i < tamanho; ++i) {
        const QChar c = texto[i];
        if (c != u'\r' && c != u'\n')
            continue;
        linhas << texto.mid(inicio, i - inicio);
        // Skips the LF of a CR LF pair; without this each Windows line break would also produce an
        // empty line.
        if (c == u'\r' && i + 1 < tamanho && texto[i + 1] == u'\n')
            ++i;
        inicio = i + 1;
    }
    if (inicio < tamanho)
        linhas << texto.mid(inicio);
    return linhas;
}

// ---------------------------------------------------------------------------------------------
// Arquivos e pastas

QString AddSlash(const QString& caminho) {
    return caminho.endsWith(u'/') ? caminho : caminho + u'/';
}

QStringList FileToStringList(const QString& arquivo) {
    QByteArray conteudo;
    if (!leArquivo(arquivo, conteudo))
        return {};
    return SeparaLinhas(LeTextoArquivo(conteudo));
}

QString FileToString(const QString& arquivo) {
    // Line breaks come out uniform whatever the file uses: a file holding "a\nb" returns
    // "a\r\nb\r\n".
    return juntaLinhasCrLf(FileToStringList(arquivo));
}

void StringToFile(const QString& arquivo, const QString& texto) {
    const QFileInfo info(arquivo);
    if (!QDir().mkpath(info.absolutePath()))
        throw erro(QStringLiteral("Não foi possível criar a pasta %1").arg(info.absolutePath()));
    // QSaveFile writes to a temporary file and only commit puts it in place, so an exception
    // before that leaves the old content untouched. A failed write is remembered and makes commit
    // return false, which is why the check is made there.
    QSaveFile saida(arquivo);
    if (!saida.open(QIODevice::WriteOnly))
        throw erro(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(arquivo, saida.errorString()));
    saida.write(juntaLinhasCrLf(SeparaLinhas(texto)).toUtf8());
    if (!saida.commit())
        throw erro(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(arquivo, saida.errorString()));
}

qint64 TamanhoArquivo(const QString& arquivo) {
    const QFileInfo info(arquivo);
    const QString mascara = info.fileName();
    // Without wildcards the folder is not listed. Only the last path component is treated as a
    // mask; "*" or "?" in a folder name is taken literally.
    if (!mascara.contains(u'*') && !mascara.contains(u'?'))
        return info.isFile() ? info.size() : -1;
    const QRegularExpression expressao = expressaoCuringa(mascara);
    const QDir pasta(info.path());
    const QFileInfoList entradas = pasta.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entrada : entradas) {
        if (entrada.isFile() && expressao.match(entrada.fileName()).hasMatch())
            return entrada.size();
    }
    return -1;
}

double TamanhoArquivoEmKB(const QString& arquivo) {
    // The "not found" result passes through the division: -1 / 1024 is about -0.00098, so absence
    // shows as a value below zero.
    return static_cast<double>(TamanhoArquivo(arquivo)) / 1024.0;
}

qint64 PegaTamanhoArquivo(const QString& arquivo) {
    const QFileInfo info(arquivo);
    if (!info.exists())
        return -1;
    return info.isDir() ? 0 : info.size();
}

bool EnviaParaLixeira(const QString& arquivo) {
    const QFileInfo info(arquivo);
    // exists() follows links and is false for a broken one, so isSymLink is asked as well;
    // otherwise a broken link could not be removed.
    if (!info.exists() && !info.isSymLink())
        return false;
    // A lixeira do usuário fica na pasta de dados; sem essa pasta o Qt "acha" a lixeira na pasta
    // atual do processo e põe lá files/ e info/. A pasta é criada antes.
    const QString pastaDados = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const bool temPastaDados = !pastaDados.isEmpty() && QDir::isAbsolutePath(pastaDados) &&
                               (QFileInfo(pastaDados).isDir() || QDir().mkpath(pastaDados));
    if (info.exists() && temPastaDados && QFile::moveToTrash(info.absoluteFilePath()))
        return true;
    // A real folder that could not be trashed stays where it is and the answer is false; only
    // files and links go on to the permanent removal below. A link to a folder counts as a link.
    if (info.isDir() && !info.isSymLink())
        return false;
    // Sem lixeira utilizável (outro volume, link quebrado...): apaga de vez. unlink nunca segue
    // o link.
    return ::unlink(QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
}

void ApagaArquivo(const QString& arquivo) {
    try {
        const QFileInfo info(arquivo);
        if (info.exists() || info.isSymLink())
            EnviaParaLixeira(arquivo);
    } catch (...) {
    }
}

void CopiaArquivo(const QString& origem, const QString& destino, bool sobrescrever) {
    const QFileInfo infoDestino(destino);
    // QFile::copy refuses an existing destination, so the old entry must go first. A broken link
    // counts as existing too, and remove takes away the link, not its target.
    if (infoDestino.exists() || infoDestino.isSymLink()) {
        if (!sobrescrever)
            return;
        QFile antigo(destino);
        if (!antigo.remove())
            throw erro(QStringLiteral("Não foi possível apagar o arquivo %1: %2")
                           .arg(destino, antigo.errorString()));
    }
    QFile arquivo(origem);
    if (!arquivo.copy(destino))
        throw erro(QStringLiteral("Não foi possível copiar %1 para %2: %3")
                       .arg(origem, destino, arquivo.errorString()));
}

void DefineProvedorLocalizacaoArquivos(std::function<QString()> provedor) {
    Configuracao& cfg = configuracao();
    std::lock_guard trava(cfg.trava);
    cfg.provedorLocalizacaoArquivos = std::move(provedor);
}

QString LocalizacaoArquivosAtual() {
    std::function<QString()> provedor;
    {
        Configuracao& cfg = configuracao();
        std::lock_guard trava(cfg.trava);
        // Copies the provider and calls it after the lock is released, so it may itself use
        // functions that take the settings lock, such as NomePrograma or TslCFG, without blocking
        // on itself.
        provedor = cfg.provedorLocalizacaoArquivos;
    }
    return provedor ? provedor() : QString();
}

void ApagaPasta(const QString& pasta) {
    if (pasta.isEmpty())
        return;
    const QString raiz = LocalizacaoArquivosAtual();
    // The recursion repeats this test in each subfolder, so deleting a parent of the root stops on
    // reaching the root; entries handled before that point have already left their place.
    if (!raiz.isEmpty() && normalizaPasta(pasta) == normalizaPasta(raiz))
        throw erro(QStringLiteral("Não é possível apagar esta pasta: ") + raiz);

    const QFileInfo info(pasta);
    // Must come before the isDir test, which follows links: a link to a folder would otherwise
    // have the contents of its target deleted.
    if (info.isSymLink()) {
        EnviaParaLixeira(pasta);
        return;
    }
    if (!info.isDir())
        return;
    const QDir dir(pasta);
    const QFileInfoList entradas =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entrada : entradas) {
        if (entrada.isDir() && !entrada.isSymLink())
            ApagaPasta(entrada.absoluteFilePath());
        else
            EnviaParaLixeira(entrada.absoluteFilePath());
    }
    // rmdir removes only an empty folder, so if an entry could not be removed the folder stays
    // along with it.
    QDir().rmdir(info.absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// tsl.cfg e log

QString TslCFG(const QString& chave, const QString& padrao) {
    QString pasta;
    {
        Configuracao& cfg = configuracao();
        std::lock_guard trava(cfg.trava);
        pasta = cfg.pastaTslCfg;
    }
    // The fallback is worked out on each call and not stored, so an empty setting always means the
    // folder of the executable.
    if (pasta.isEmpty())
        pasta = PathExe();
    QByteArray conteudo;
    if (!leArquivo(AddSlash(pasta) + QStringLiteral("tsl.cfg"), conteudo))
        return padrao;
    for (const QString& linha : SeparaLinhas(LeTextoArquivo(conteudo))) {
        const qsizetype igual = linha.indexOf(u'=');
        if (igual < 0)
            continue;
        // The first line with the key decides: if its value is empty the default is returned and
        // later lines with the same key are not looked at. "Porta=80=x" gives "80=x", and "Porta
        // =80" does not match "Porta" because of the blank.
        if (QString::compare(linha.left(igual), chave, Qt::CaseInsensitive) == 0) {
            const QString valor = linha.mid(igual + 1);
            return valor.isEmpty() ? padrao : valor;
        }
    }
    return padrao;
}

QRecursiveMutex& TravaGlobal() {
    static QRecursiveMutex trava;
    return trava;
}

void Loga(const QString& texto, const QString& arquivo) {
    try {
        // Held until the end, so lines from different threads do not mix and the clock cannot be
        // replaced between the test and the call below. Being recursive, the lock also admits a
        // caller that already holds TravaGlobal().
        QMutexLocker trava(&TravaGlobal());
        const QDateTime agora = relogioLoga() ? relogioLoga()() : QDateTime::currentDateTime();
        const QString pasta = PathAppData() + QStringLiteral("Logs/");
        const QString caminho = pasta + (arquivo.isEmpty() ? QStringLiteral("Log.txt") : arquivo);
        // Uses the folder of the full path rather than pasta, so a file name that includes a
        // subfolder has that created as well.
        if (!QDir().mkpath(QFileInfo(caminho).absolutePath())) {
            qWarning().noquote() << "Loga: não foi possível criar a pasta" << pasta;
            return;
        }
        const QString linha = u'[' + agora.toString(QStringLiteral("dd-MM hh:mm")) + QStringLiteral("] ") +
                              texto + QStringLiteral("\r\n");

        // Um arquivo que já começa com BOM UTF-16 continua em UTF-16; os demais recebem UTF-8.
        QByteArray inicio;
        {
            QFile existente(caminho);
            // A missing or empty file leaves inicio empty, so a new log is written in UTF-8
            // without a BOM.
            if (existente.open(QIODevice::ReadOnly))
                inicio = existente.read(2);
        }
        QByteArray bytes;
        if (inicio == QByteArray("\xFF\xFE", 2))
            bytes = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(linha);
        else if (inicio == QByteArray("\xFE\xFF", 2))
            bytes = QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(linha);
        else
            bytes = linha.toUtf8();

        // Acréscimo com uma única escrita: o arquivo nunca é reescrito.
        QFile saida(caminho);
        // Append places each write at the current end of the file, and Unbuffered sends the line
        // straight to the system, so write() reports the real result instead of a later flush.
        if (!saida.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qWarning().noquote() << "Loga: não foi possível abrir" << caminho << ":" << saida.errorString();
            return;
        }
        if (saida.write(bytes) != bytes.size())
            qWarning().noquote() << "Loga: não foi possível gravar em" << caminho << ":"
                                 << saida.errorString();
    } catch (const std::exception& e) {
        qWarning("Loga: %s", e.what());
    } catch (...) {
        qWarning("Loga: falha inesperada");
    }
}

// ---------------------------------------------------------------------------------------------
// Interface

int Mensagem(const QString& texto, const QString& titulo, int flags) {
    // The bridge supplies the actual dialog, so this code needs no widgets; its answer is returned
    // unchanged.
    return ui::bridge()->message(texto, titulo, flags);
}

bool NaThreadDaInterface() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PoeCursor(bool ligado) {
    ui::bridge()->setBusyCursor(ligado);
}

std::optional<QString> PedeTexto(const QString& titulo, const QString& pergunta, const QString& padrao,
                                 bool senha) {
    return ui::bridge()->inputBox(titulo, pergunta, padrao, senha);
}

void KillApplication(bool reinicia, bool somenteCaminhoPrograma) {
    ui::bridge()->terminate(reinicia, somenteCaminhoPrograma);
    // Uma ponte que volte daqui não impede o fim.
    ::_exit(1);
}

// ---------------------------------------------------------------------------------------------

namespace AjustesTeste {

void DefinePastaTslCfg(const QString& pasta) {
    Configuracao& cfg = configuracao();
    std::lock_guard trava(cfg.trava);
    cfg.pastaTslCfg = pasta;
}

void DefineRelogio(std::function<QDateTime()> relogio) {
    // Uses the lock Loga holds while it writes, so the clock changes only between two log lines,
    // never during one.
    QMutexLocker trava(&TravaGlobal());
    relogioLoga() = std::move(relogio);
}

} // namespace AjustesTeste
