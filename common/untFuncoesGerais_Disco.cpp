/*
 * Flushes files and folders to disk and returns the path of one that failed, or an empty string if
 * none did. Targets are opened first and file writeback is started, then several threads take
 * targets from a shared counter and wait for each flush.
 */
#include "common/untFuncoesGerais.h"

#include <QFile>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Confirmações de disco feitas ao mesmo tempo.
constexpr size_t kMaxSincronizacoesSimultaneas = 32;

} // namespace

QString SincronizaNoDisco(const QStringList& Arquivos, const QStringList& Pastas) {
    struct TAlvo {
        QString Caminho;
        bool Pasta = false;
        int Fd = -1;
    };
    std::vector<TAlvo> alvos;
    for (const QString& arquivo : Arquivos)
        alvos.push_back({arquivo, false, -1});
    for (const QString& pasta : Pastas)
        alvos.push_back({pasta, true, -1});
    auto fecha = [&alvos] {
        for (TAlvo& a : alvos)
            if (a.Fd >= 0) {
                ::close(a.Fd);
                a.Fd = -1;
            }
    };
    for (TAlvo& a : alvos) {
        a.Fd = ::open(QFile::encodeName(a.Caminho).constData(),
                      O_RDONLY | O_CLOEXEC | (a.Pasta ? O_DIRECTORY : 0));
        // One target that cannot be opened ends the call before any wait; fecha closes the
        // descriptors opened so far.
        if (a.Fd < 0) {
            fecha();
            return a.Caminho;
        }
        // A escrita de todos começa já; as esperas abaixo se sobrepõem.
        if (!a.Pasta)
            ::sync_file_range(a.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    std::atomic<size_t> proximo{0};
    std::atomic<qsizetype> falhou{-1};
    auto trabalha = [&] {
        for (size_t i = proximo++; i < alvos.size(); i = proximo++) {
            // A folder needs fsync so that new or renamed entries reach the disk; for a file,
            // fdatasync skips metadata not needed to read the data back.
            const int r = alvos[i].Pasta ? ::fsync(alvos[i].Fd) : ::fdatasync(alvos[i].Fd);
            if (r != 0)
                falhou = qsizetype(i);
        }
    };
    const size_t nThreads = std::min<size_t>(alvos.size(), kMaxSincronizacoesSimultaneas);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too: 5 targets give 4 extra threads.
    for (size_t t = 1; t < nThreads; ++t)
        threads.emplace_back(trabalha);
    trabalha();
    for (std::thread& t : threads)
        t.join();
    fecha();
    return falhou >= 0 ? alvos[size_t(falhou.load())].Caminho : QString();
}
