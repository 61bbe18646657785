// A request run beside a job (TTrabalhos::AoLado): its value is read once, whether a worker thread
// ran it or the caller claimed it, and letting it go afterwards (or without reading it) waits for
// it and never throws.
#include "common/untTrabalhos.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace {

TEST(TrabalhosAoLado, TheValueIsReadOnceAndReleasingItAfterwardsNeverThrows) {
    struct Caso {
        const char* nome;
        int esperaMs; // how long the request takes (a worker thread may start it meanwhile)
        bool le;      // the caller reads the value
    };
    const Caso casos[] = {
        {"quick, read", 0, true},
        {"slow, read", 50, true},
        {"quick, not read", 0, false},
        {"slow, not read", 50, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (int i = 0; i < 20; ++i) {
            std::atomic<int> rodou{0};
            EXPECT_NO_THROW({
                auto lado = TTrabalhos::AoLado([&rodou, ms = c.esperaMs] {
                    if (ms > 0)
                        QThread::msleep(ms);
                    ++rodou;
                    return 42;
                });
                if (i % 2 == 1)
                    QThread::msleep(5); // let a worker thread take it first
                if (c.le)
                    EXPECT_EQ(lado.Valor(), 42);
            });
            // Run exactly once, and finished before the holder went away.
            EXPECT_EQ(rodou.load(), 1);
        }
    }
}

} // namespace
