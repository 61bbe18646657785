// A small program that runs the client's own start-up pieces as a separate process, for the tests
// that need a real program folder, a real process end or a real restart:
//   cliente_sonda bnm        the connection report to the maker's library (ExecutaIntegracaoBNM)
//   cliente_sonda atualiza   the start-up's version check with "Sim" to the update question, run as
//                            the program runs it: off the main thread, the event loop turning
//   cliente_sonda versao     writes its version and arguments to $VD_SONDA_MARCA and ends
// Every message goes to standard output as "caption|text" and is answered with Yes/OK.
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untAtualizaPeloServidor.h"
#include "client/logic/untConexaoInicial.h"
#include "client/logic/untIntegracaoBNM.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/bridge.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

class PonteSaida : public ui::Bridge {
public:
    int message(const QString& text, const QString& caption, int flags) override {
        std::fputs(QStringLiteral("%1|%2\n").arg(caption, text).toUtf8().constData(), stdout);
        std::fflush(stdout);
        return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    void setBusyCursor(bool) override {}
    std::optional<QString> inputBox(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    DefineNomePrograma(QStringLiteral("VDesk_Cliente"));
    ui::setBridge(std::make_shared<PonteSaida>());
    const QString modo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (modo == QLatin1String("versao") || modo.isEmpty()) {
        QFile marca(qEnvironmentVariable("VD_SONDA_MARCA"));
        if (marca.open(QIODevice::Append))
            marca.write(QByteArray(VD_VERSAO_SONDA) + ' ' +
                        QCoreApplication::arguments().join(u' ').toUtf8() + '\n');
        return 0;
    }
    if (modo == QLatin1String("bnm")) {
        TIntegracaoBNM* t = ExecutaIntegracaoBNM(TFuncaoBNM::fnLogarConexao);
        QObject::connect(t, &QThread::finished, &app, &QCoreApplication::quit);
        app.exec();
        std::puts("FIM");
        return 0;
    }
    if (modo == QLatin1String("atualiza")) {
        Tdm dm;
        dm.Depurando = [] { return false; };
        dm.AtualizaPeloServidor = [&dm] {
            TOpcoesAtualizacao opcoes = OpcoesAtualizacaoPadrao();
            opcoes.VersaoAtual = QStringLiteral(VD_VERSAO_SONDA);
            return AtualizaPeloServidor(dm, opcoes);
        };
        TConexaoInicial conexao(dm);
        QObject::connect(&conexao, &TConexaoInicial::Terminada, &app, &QCoreApplication::quit);
        conexao.Inicia();
        app.exec();
        std::puts("SEGUIU");
        return 0;
    }
    return 2;
}
