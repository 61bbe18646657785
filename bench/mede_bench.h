// A medida dos benchmarks: uma rodada de aquecimento e depois a média das rodadas, em milissegundos.
#pragma once

#include <QElapsedTimer>

namespace bench {

template <class F> double MedeMs(int rodadas, F&& f) {
    f(); // aquecimento
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rodadas; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / rodadas;
}

} // namespace bench
