/*
 * Lets one process at a time hold a named file lock and ends the program that fails to get it. The
 * setting is read first, then TomaTrava tries the lock, and the message and shutdown come after
 * the try block, so its catch does not swallow exceptions from them.
 */
#include "common/untChecaInstanciaUnica.h"

#include "common/untFuncoesGerais.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Descritores das travas tomadas; ficam abertos até o fim do processo.
std::mutex travaDescritores;
std::vector<int> descritores;

// true quando a trava ficou com este processo.
bool TomaTrava(const QString& NomeInstancia, const QString& PastaTrava) {
    const QString pasta =
        PastaTrava.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : PastaTrava;
    if (pasta.isEmpty() || !QDir().mkpath(pasta))
        return false;
    QString nome = NomeInstancia;
    // A slash would turn the name into a path with a subfolder.
    nome.replace(u'/', u'_');
    const QByteArray arquivo = QFile::encodeName(AddSlash(pasta) + nome + QStringLiteral(".lock"));
    // O_CLOEXEC: programas iniciados por este (o monitor, uma cópia nova) não herdam a trava.
    const int fd = ::open(arquivo.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A signal can interrupt flock, so EINTR is retried. LOCK_NB makes a lock held elsewhere fail
    // at once instead of waiting.
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    std::lock_guard trava(travaDescritores);
    // Closing the descriptor would release the lock, so it is stored and left open.
    descritores.push_back(fd);
    return true;
}

} // namespace

void VerificaInstanciaUnica(const QString& NomeInstancia, const QString& Titulo, const QString& PastaTrava) {
    bool emExecucao = false;
    try {
        if (TslCFG(QStringLiteral("pmi_") + NomeInstancia, QString()) == QLatin1String("1"))
            return;
        emExecucao = !TomaTrava(NomeInstancia, PastaTrava);
    } catch (...) {
        return;
    }
    if (!emExecucao)
        return;
    Mensagem(QStringLiteral("O ") + Titulo + QStringLiteral(" já se encontra em execução !!"), Titulo, MB_OK);
    KillApplication(false);
}
