// The client's reports screen.
//  1. 2,000 reports (the service's list lines, in 2-3 level folders) into the tree, against the
//     plain read of the same rows (the lines read into report rows and the dictionary). Goal: the
//     tree at least 0.2 of the plain read's speed.
//  2. A 10,000-row report over the real server process: the first page on screen (the screen's
//     job from the click to the first page drawn on the GUI thread, its session kept from the
//     report before) against the service's own time to its first part (the request on a client
//     already logged on, read straight). Goal: at most 1.5x.
//   bench_relatorios_cliente [rounds=5]
#include "bench/mede_bench.h"
#include "client/cases/logic/untRelatoriosClienteLogica.h"
#include "model/dbClientes.h"
#include "model/dbRelatorios.h"
#include "platform/report/Devices.h"
#include "reports/untClienteRelatorios.h"
#include "server/servidor_teste.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int BenchArvore(int rodadas) {
    QStringList linhas, diretorio;
    for (int i = 1; i <= 2000; ++i) {
        const QString pasta = QStringLiteral("Area %1@Grupo %2@").arg(i % 12).arg(i % 37) +
                              (i % 3 ? QStringLiteral("Sub %1@").arg(i % 5) : QString());
        linhas << QStringLiteral("%1=Relatório %2|%3|Descrição do relatório %1|29/03/2026|ORDEM")
                      .arg(i)
                      .arg(2001 - i)
                      .arg(pasta);
        diretorio << QString::number(i);
    }
    std::map<QString, TDadosRelatorio> dicionario;
    const double leitura = bench::MedeMs(rodadas * 20, [&] {
        dicionario.clear();
        for (const TDadosRelatorio& r : MontaRelatorios(linhas, diretorio))
            dicionario[r.Grupo + u' ' + r.Nome] = r;
    });
    TModeloArvoreRelatorios arvore;
    int n = 0;
    const double monta = bench::MedeMs(rodadas * 20, [&] { n = arvore.Monta(dicionario, true, QString()); });
    const double razao = leitura / monta;
    std::printf("tree: %d reports, plain read %.3f ms, tree %.3f ms, speed ratio %.2f (goal >= 0.2): %s\n", n,
                leitura, monta, razao, razao >= 0.2 ? "OK" : "FAIL");
    return razao >= 0.2 ? 0 : 1;
}

int BenchPrimeiraPagina(int rodadas) {
    QTemporaryDir raiz;
    ServidorTeste s(raiz.path(), QStringLiteral("srv"));
    const quint16 porta = PortaLivre();
    const QString origem = QStringLiteral(VD_BINARY_DIR "/server/Templates");
    QDir().mkpath(s.pastaPrograma + QStringLiteral("/Templates"));
    for (const QString& f : QDir(origem).entryList({QStringLiteral("*.rtm")}, QDir::Files))
        QFile::copy(origem + u'/' + f, s.pastaPrograma + QStringLiteral("/Templates/") + f);
    s.gravaIniPadrao(QStringLiteral("SenhaAdminInicial=x\nPortaRelatorios=%1\n").arg(porta));
    qint64 id = 0;
    {
        auto db = s.abreBanco();
        db->createMissingTables();
        db->transactionBegin();
        for (int i = 0; i < 10000; ++i) {
            TSQLClientes c;
            c.Nome = QStringLiteral("Cliente %1").arg(i, 5, 10, QLatin1Char('0'));
            db->add(c, true, false);
        }
        db->commit();
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Todos");
        id = db->add(r, true, false);
        TSQLConsultas q;
        q.ID_Relatorio = int(id);
        q.Nome = QStringLiteral("Todos");
        q.SQL_Texto = QStringLiteral("select ID, Nome from Clientes order by ID");
        db->add(q, true, false);
    }
    if (!s.inicia()) {
        std::printf("the server did not start\n");
        return 1;
    }
    QThread::msleep(1000); // a lista do serviço

    // As leituras de registro da tela (as condições) pela conexão principal.
    std::unique_ptr<rest::Client> conexao = s.cliente();
    conexao->connect();
    TModuloDadosEmProcesso modulo(*conexao);
    DefineModuloDados(&modulo);
    TSessaoCliente sessao;
    sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
    sessao.UsuarioAtivo->ID = 1;
    sessao.UsuarioAtivo->Administrador = true;
    TdmRel dm(sessao);
    dm.Conta.Servidor = QStringLiteral("127.0.0.1");
    dm.Conta.Porta = porta;
    dm.Conta.Senha = kSenhaServicoTeste;
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    v.sTitulo = QStringLiteral("Todos");

    std::vector<double> servico, tela, chegadas;
    int paginas = 0;
    for (int k = 0; k < rodadas + 1; ++k) {
        // O serviço lido direto: da entrada à primeira parte.
        {
            TClienteRelatorios c(*dm.Modelo(), dm.Conta.Servidor, porta);
            c.DefineConta(dm.Conta.Usuario, dm.Conta.Senha);
            // A entrada fica de fora: a tela reaproveita a sua sessão entre relatórios.
            c.Conecta();
            QElapsedTimer t;
            t.start();
            double primeira = -1;
            const auto p = c.GeraRelatorio(v, [&](const report::PageList&) {
                if (primeira < 0)
                    primeira = t.nsecsElapsed() / 1e6;
                return true;
            });
            if (!p || primeira < 0) {
                std::printf("the service failed: %s\n", qPrintable(c.UltimoErro()));
                return 1;
            }
            paginas = p->pageCount();
            if (k > 0)
                servico.push_back(primeira);
        }
        // A tela: do clique à primeira página desenhada na thread da janela.
        {
            TRelatoriosCliente logica(sessao, dm);
            dm.BuscaRelatoriosServidor(false);
            dm.EsperaBusca();
            logica.EscolheRelatorio(QString::number(id));
            logica.EsperaCondicoes();
            QElapsedTimer t;
            double primeira = -1, chegada = -1;
            QObject::connect(&logica, &TRelatoriosCliente::PaginasChegaram, &logica, [&] {
                if (primeira >= 0)
                    return;
                chegada = t.nsecsElapsed() / 1e6;
                const QImage img = report::pageImage(logica.Paginas(), 0, 96);
                if (!img.isNull())
                    primeira = t.nsecsElapsed() / 1e6;
            });
            t.start();
            logica.Gera(TDestino::Video, QString());
            logica.EsperaRelatorio(600000);
            if (primeira < 0) {
                std::printf("the screen showed no page\n");
                return 1;
            }
            if (k > 0) {
                tela.push_back(primeira);
                chegadas.push_back(chegada);
            }
        }
    }
    const double ms = Mediana(servico), mt = Mediana(tela), mc = Mediana(chegadas);
    // A parte do caminho que é da tela (o trabalho, a sessão, a passagem à thread da janela) e o
    // desenho da página pelo motor.
    std::printf("first page: %d pages, service first part %.1f ms, pages at the GUI thread %.1f ms (%.2fx), "
                "first page drawn %.1f ms, ratio %.2f (goal <= 1.5): %s\n",
                paginas, ms, mc, mc / ms, mt, mt / ms, mt <= 1.5 * ms ? "OK" : "FAIL");
    return mt <= 1.5 * ms ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    int falhas = BenchArvore(rodadas);
    falhas += BenchPrimeiraPagina(rodadas);
    return falhas;
}
