// Writes the benchmarks' large data set into a SQLite file (see gerador_dados.h), for a server to
// be started over it by hand:
//   gera_base_grande <file.db3> [scale]
// scale divides every volume (10 gives 50,000 customers and 100,000 tickets).
#include "gerador_dados.h"

#include <QCoreApplication>
#include <QElapsedTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gera_base_grande <file.db3> [scale]\n");
        return 2;
    }
    const int escala = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const bench::TVolumes v = bench::VolumesEmEscala(escala);
    QElapsedTimer t;
    t.start();
    try {
        bench::GeraBaseGrande(QString::fromLocal8Bit(argv[1]), v);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::printf("written in %.1f s\n", t.elapsed() / 1000.0);
    return 0;
}
