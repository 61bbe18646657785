// The delay proxy as a program of its own, for scripts that put a LAN or VPN between the client
// and the server (scripts/person-check.sh): it listens on a free port of 127.0.0.1, prints that
// port on one line, and passes everything on to the server's port with the delay in each direction
// until it gets SIGTERM or SIGINT.
//   proxy_atraso <server port> [delay ms each way, 25]
#include "bench/proxy_atraso.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 65535) {
        std::fprintf(stderr, "usage: proxy_atraso <server port> [delay ms each way]\n");
        return 2;
    }
    const int atrasoMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 25;
    // The signals that end it are taken by sigwait, not by their default action.
    sigset_t fim;
    sigemptyset(&fim);
    sigaddset(&fim, SIGTERM);
    sigaddset(&fim, SIGINT);
    pthread_sigmask(SIG_BLOCK, &fim, nullptr);
    bench::ProxyAtraso proxy(quint16(std::atoi(argv[1])), atrasoMs);
    if (proxy.port() == 0) {
        std::fprintf(stderr, "proxy_atraso: cannot listen\n");
        return 1;
    }
    std::printf("%u\n", unsigned(proxy.port()));
    std::fflush(stdout);
    int sinal = 0;
    sigwait(&fim, &sinal);
    return 0;
}
