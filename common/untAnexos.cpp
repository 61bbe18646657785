/*
 * Turns the text of an attachments field into items tied to files of one folder, and opens or
 * saves copies of those files. ListaAnexos passes each line to AnexoDaPasta, and the path it
 * returns is what the other steps rely on: an empty one makes them stop with an error text.
 * AbreAnexo runs the refusal check, then makes a private copy, then hands that copy to the
 * desktop. Private copies and saved copies both go through Copia, which replaces the permissions,
 * so the source's execute bit is not carried along.
 */
#include "common/untAnexos.h"
#include "common/untFuncoesGerais.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// No execute bit and nothing for group or others. Copia sets these explicitly because QFile::copy
// can carry over the source's permissions.
constexpr QFileDevice::Permissions kParticular = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Equivalent to mode 0644: a saved copy is readable by other users but not executable.
constexpr QFileDevice::Permissions kCopiaSalva =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Tipos que executam código ao serem "abertos" pelo programa associado.
const QStringList& TiposExecutaveis() {
    static const QStringList tipos = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-ms-ne-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-bat"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-python-bytecode"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/x-executable-script"),
    };
    return tipos;
}

// Extensões que executam código mesmo quando o conteúdo não se parece com um programa.
const QStringList& ExtensoesExecutaveis() {
    // Entries are lower case and without the dot, because RecusaAbrirAnexo compares them with the
    // lowercased suffix(), the part after the last dot: "nota.pdf.SH" is looked up as "sh".
    static const QStringList extensoes = {
        QStringLiteral("sh"),         QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"),        QStringLiteral("ksh"),  QStringLiteral("desktop"),
        QStringLiteral("exe"),        QStringLiteral("com"),  QStringLiteral("bat"),
        QStringLiteral("cmd"),        QStringLiteral("msi"),  QStringLiteral("scr"),
        QStringLiteral("pif"),        QStringLiteral("vbs"),  QStringLiteral("vbe"),
        QStringLiteral("wsf"),        QStringLiteral("ps1"),  QStringLiteral("lnk"),
        QStringLiteral("jar"),        QStringLiteral("jnlp"), QStringLiteral("py"),
        QStringLiteral("pyc"),        QStringLiteral("pl"),   QStringLiteral("rb"),
        QStringLiteral("php"),        QStringLiteral("run"),  QStringLiteral("bin"),
        QStringLiteral("appimage"),   QStringLiteral("deb"),  QStringLiteral("rpm"),
        QStringLiteral("so"),         QStringLiteral("elf"),  QStringLiteral("out"),
        QStringLiteral("flatpakref"), QStringLiteral("hta"),  QStringLiteral("reg"),
    };
    return extensoes;
}

// inherits() follows the parent types in the MIME database, so a type that is not in the list is
// still caught when one of its ancestors is.
bool TipoExecutavel(const QMimeType& tipo) {
    if (!tipo.isValid())
        return false;
    for (const QString& t : TiposExecutaveis())
        if (tipo.inherits(t))
            return true;
    return false;
}

bool ComecaComShebang(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(2) == "#!";
}

// O nome livre em Pasta: Nome, ou "base (2).ext", "base (3).ext"...
QString NomeLivre(const QString& pasta, const QString& nome) {
    QString caminho = AddSlash(pasta) + nome;
    // exists() follows links and answers false for a dangling one, so isSymLink() is also needed
    // to treat that name as taken.
    if (!QFileInfo::exists(caminho) && !QFileInfo(caminho).isSymLink())
        return caminho;
    const QFileInfo info(nome);
    // completeBaseName() keeps everything before the last dot, so a taken "dados.tar.gz" becomes
    // "dados.tar (2).gz".
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        caminho = AddSlash(pasta) + QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        if (!QFileInfo::exists(caminho) && !QFileInfo(caminho).isSymLink())
            return caminho;
    }
}

// Copia Origem para Destino (que não existe) e acerta as permissões.
QString Copia(const QString& origem, const QString& destino, QFileDevice::Permissions permissoes) {
    QFile entrada(origem);
    // QFile::copy does not overwrite, so callers must make the destination free first: SalvaAnexo
    // removes the old file, SalvaTodosAnexos asks NomeLivre, and CopiaParticularAnexo uses a new
    // folder.
    if (!entrada.copy(destino))
        return QStringLiteral("Não foi possível copiar \"%1\" para \"%2\": %3")
            .arg(QFileInfo(origem).fileName(), destino, entrada.errorString());
    if (!QFile::setPermissions(destino, permissoes)) {
        // A copy left with the wrong permissions must not stay behind, so it is deleted before the
        // error is returned.
        QFile::remove(destino);
        return QStringLiteral("Não foi possível ajustar as permissões de \"%1\".").arg(destino);
    }
    return {};
}

// Age is taken from the subfolder's modification time, and a failed removal is ignored, so it does
// not stop the attachment from being opened.
void ApagaCopiasAntigas(const QString& pasta) {
    const QDateTime limite = QDateTime::currentDateTime().addDays(-1);
    // Only real subfolders are candidates, since each private copy lives in its own. Links are
    // filtered out.
    const QFileInfoList subpastas =
        QDir(pasta).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subpastas)
        if (sub.lastModified() < limite)
            QDir(sub.absoluteFilePath()).removeRecursively();
}

} // namespace

// The name is first checked as text, before touching the disk, and then the file itself is
// checked.
QString AnexoDaPasta(const QString& Pasta, const QString& Nome) {
    if (Pasta.isEmpty() || Nome.isEmpty() || Nome == QLatin1String(".") || Nome == QLatin1String("..") ||
        Nome.contains(QLatin1Char('/')) || Nome.contains(QLatin1Char('\\')) || Nome.contains(QChar(0)) ||
        QDir::isAbsolutePath(Nome))
        return {};
    const QString caminho = AddSlash(Pasta) + Nome;
    const QFileInfo info(caminho);
    // isFile() follows links, so a link to a regular file would pass it; isSymLink() has to be
    // tested as well.
    if (info.isSymLink() || !info.isFile())
        return {};
    // A pasta em si pode ter links no caminho (a raiz do armazenamento); o arquivo tem que estar nela.
    if (QFileInfo(info.canonicalPath()).canonicalFilePath() != QFileInfo(Pasta).canonicalFilePath())
        return {};
    return caminho;
}

QList<TAnexoItem> ListaAnexos(const QString& Pasta, const QString& Anexos) {
    QList<TAnexoItem> lista;
    QString texto = Anexos;
    // With all line ends reduced to "\n", a text such as "a\r\nb\rc" splits into three entries.
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& linha : texto.split(QLatin1Char('\n'))) {
        if (linha.trimmed().isEmpty())
            continue;
        TAnexoItem a;
        // Trimming serves only to detect blank lines. The name is kept exactly as recorded,
        // because it must match the file name, spaces included.
        a.Nome = linha;
        a.Caminho = AnexoDaPasta(Pasta, linha);
        if (a.Disponivel())
            a.Tamanho = QFileInfo(a.Caminho).size();
        lista << a;
    }
    return lista;
}

QString RecusaAbrirAnexo(const QString& Caminho) {
    const QFileInfo info(Caminho);
    const QString recusa =
        QStringLiteral("O anexo \"%1\" não pode ser aberto pelo sistema: arquivos que executam programas "
                       "(executáveis, scripts, atalhos, instaladores) não são abertos. Use \"Salvar\" para "
                       "guardar uma cópia.")
            .arg(info.fileName());
    // The extension is tested first, as it needs no reading of the file.
    if (ExtensoesExecutaveis().contains(info.suffix().toLower()))
        return recusa;
    static const QMimeDatabase banco;
    // The type by name and the type by content are tested separately, and either one is enough to
    // refuse. A shell script named "foto.png" looks like an image by its extension but is still
    // refused for its content or its "#!".
    if (TipoExecutavel(banco.mimeTypeForFile(Caminho, QMimeDatabase::MatchExtension)) ||
        TipoExecutavel(banco.mimeTypeForFile(Caminho, QMimeDatabase::MatchContent)) ||
        ComecaComShebang(Caminho))
        return recusa;
    return {};
}

QString PastaCopiasAnexos() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache/VDesk");
    return AddSlash(base) + QStringLiteral("anexos/");
}

QString CopiaParticularAnexo(const TAnexoItem& Anexo, QString* Erro) {
    auto falha = [&](const QString& texto) {
        if (Erro)
            *Erro = texto;
        return QString();
    };
    if (!Anexo.Disponivel())
        return falha(QStringLiteral("O anexo \"%1\" não está disponível.").arg(Anexo.Nome));
    const QString pasta = PastaCopiasAnexos();
    // Applied on every call, because mkpath also succeeds for a folder that already exists with
    // wider permissions. The owner's execute bit is what allows entering the folder.
    if (!QDir().mkpath(pasta) ||
        !QFile::setPermissions(pasta,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return falha(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta));
    ApagaCopiasAntigas(pasta);
    // mkdtemp cria a pasta só com permissões do usuário.
    QByteArray modelo = QFile::encodeName(pasta + QStringLiteral("XXXXXX"));
    // mkdtemp overwrites the six X characters inside modelo with the name it created, so the
    // destination below is built from the changed buffer. A new folder per opening lets the copy
    // keep its original file name without clashing with earlier ones.
    if (!::mkdtemp(modelo.data()))
        return falha(QStringLiteral("Não foi possível criar uma pasta em %1.").arg(pasta));
    const QString destino = AddSlash(QFile::decodeName(modelo)) + QFileInfo(Anexo.Caminho).fileName();
    const QString erro = Copia(Anexo.Caminho, destino, kParticular);
    if (!erro.isEmpty())
        return falha(erro);
    return destino;
}

QString AbreAnexo(const TAnexoItem& Anexo) {
    if (!Anexo.Disponivel())
        return QStringLiteral("O anexo \"%1\" não está disponível.").arg(Anexo.Nome);
    // The refusal comes before the copy, so a refused file leaves nothing in the private folder.
    const QString recusa = RecusaAbrirAnexo(Anexo.Caminho);
    if (!recusa.isEmpty())
        return recusa;
    QString erro;
    const QString copia = CopiaParticularAnexo(Anexo, &erro);
    if (copia.isEmpty())
        return erro;
    // The copy is not deleted after opening, since the program may still be reading it.
    // ApagaCopiasAntigas removes it in a later opening, once it is over a day old.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(copia)))
        return QStringLiteral("Nenhum programa abriu o anexo \"%1\".").arg(QFileInfo(copia).fileName());
    return {};
}

QString SalvaAnexo(const TAnexoItem& Anexo, const QString& Destino) {
    if (!Anexo.Disponivel())
        return QStringLiteral("O anexo \"%1\" não está disponível.").arg(Anexo.Nome);
    const QFileInfo destino(Destino);
    // isSymLink() also covers a dangling link, for which exists() is false. Folders and devices
    // are refused too.
    if (destino.isSymLink() || (destino.exists() && !destino.isFile()))
        return QStringLiteral("\"%1\" não é um arquivo comum.").arg(Destino);
    if (destino.exists() && !QFile::remove(Destino))
        return QStringLiteral("Não foi possível substituir \"%1\".").arg(Destino);
    return Copia(Anexo.Caminho, Destino, kCopiaSalva);
}

// One failure does not stop the others. Erros may be null, and then failures show only as a count
// lower than the number of items.
int SalvaTodosAnexos(const QList<TAnexoItem>& Anexos, const QString& Pasta, QStringList* Erros) {
    int copiados = 0;
    for (const TAnexoItem& a : Anexos) {
        if (!a.Disponivel()) {
            if (Erros)
                *Erros << QStringLiteral("O anexo \"%1\" não está disponível.").arg(a.Nome);
            continue;
        }
        // The free name is chosen right before each copy, so it takes into account the files
        // copied earlier in this loop: two entries "a.pdf" end up as "a.pdf" and "a (2).pdf".
        const QString erro = Copia(a.Caminho, NomeLivre(Pasta, QFileInfo(a.Caminho).fileName()), kCopiaSalva);
        if (erro.isEmpty())
            ++copiados;
        else if (Erros)
            *Erros << erro;
    }
    return copiados;
}
