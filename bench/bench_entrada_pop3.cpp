// Entrada de mensagens do monitor: N mensagens de formas variadas (alguns KB, parte com anexos) no
// Dovecot, uma sessão POP3 do monitor que as grava como tickets pelo serviço REST em 127.0.0.1, e,
// na mesma rodada, dois clientes simples: um que só faz RETR das mesmas mensagens para o disco e um
// cuidadoso (RETR, arquivo novo, fsync, rename, fsync da pasta e só então DELE), a referência da
// entrada. Imprime mensagens por segundo de cada um e as razões (meta: ao menos 1,0 do cuidadoso).
//
//   build/bench/bench_entrada_pop3 [N=2000]
#include "base_bench.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "mensagens_bench.h"
#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbModeloRemoto.h"
#include "model/dbTickets.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"
#include "peers/DovecotPeer.h"
#include "platform/rest/Server.h"
#include "server/untEntradaEmail_Servidor.h"
#include "servico_rest_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Grava Dados em Pasta/Nome como um buscador cuidadoso: arquivo temporário novo, fsync, rename e
// fsync da pasta; só depois disso a mensagem pode sair do servidor.
bool GravaDuravel(const QString& Pasta, const QString& Nome, const QByteArray& Dados) {
    const QByteArray tmp = QFile::encodeName(Pasta + QStringLiteral("/.") + Nome + QStringLiteral(".tmp"));
    const QByteArray fim = QFile::encodeName(Pasta + QLatin1Char('/') + Nome);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 feito = 0;
    while (feito < Dados.size()) {
        const ssize_t n = ::write(fd, Dados.constData() + feito, size_t(Dados.size() - feito));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        feito += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.constData(), fim.constData()) != 0)
        return false;
    const int dir = ::open(QFile::encodeName(Pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// RETR de todas as mensagens para arquivos; mensagens por segundo. Cuidadoso: cada mensagem
// gravada de forma durável (GravaDuravel) e então apagada do servidor (DELE); senão nada é apagado.
double SoRetr(quint16 porta, const QString& pasta, int N, bool Cuidadoso = false) {
    mail::Pop3Session s;
    mail::ServerSettings cfg;
    cfg.host = QStringLiteral("127.0.0.1");
    cfg.port = porta;
    cfg.timeoutMs = 30000;
    s.setServer(cfg);
    s.setCredentials(kUsuario, kSenha);
    QElapsedTimer t;
    t.start();
    s.connectToHost();
    s.waitForDone();
    s.user();
    s.waitForDone();
    s.pass();
    if (s.waitForDone() != mail::Result::Ok) {
        std::fprintf(stderr, "POP3: %s\n",
                     qPrintable(s.lastResponse() + QStringLiteral(" ") + s.errorText()));
        return 0;
    }
    s.stat();
    s.waitForDone();
    for (int i = 1; i <= s.messageCount(); ++i) {
        s.retr(i);
        if (s.waitForDone() != mail::Result::Ok)
            return 0;
        if (Cuidadoso) {
            if (!GravaDuravel(pasta, QStringLiteral("%1.eml").arg(i), s.messageText()))
                return 0;
            s.dele(i);
            if (s.waitForDone() != mail::Result::Ok)
                return 0;
            continue;
        }
        QFile f(pasta + QStringLiteral("/%1.eml").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(s.messageText()) != s.messageText().size())
            return 0;
    }
    s.quit();
    s.waitForDone();
    return N / (t.nsecsElapsed() / 1e9);
}

// O tempo que a sessão passa no armazém (na sua thread: o preparo de um grupo, a espera por ele e a
// conclusão; a gravação ao lado corre enquanto a sessão baixa as próximas).
struct TArmazemCronometrado : IArmazenaEmail {
    TArmazenaEmail& a;
    double segundos = 0;
    double preparo = 0; // dentro de segundos: o início dos grupos
    explicit TArmazemCronometrado(TArmazenaEmail& A) : a(A) {}
    template <class F> auto Mede(F f, double* Tambem = nullptr) {
        QElapsedTimer t;
        t.start();
        auto r = f();
        segundos += t.nsecsElapsed() / 1e9;
        if (Tambem)
            *Tambem += t.nsecsElapsed() / 1e9;
        return r;
    }
    bool GravaEmail(const TEmailRecebido& E, TGravacaoEmail& R) override {
        return Mede([&] { return a.GravaEmail(E, R); });
    }
    bool GravaEmails(const QList<TEmailRecebido>& E, QList<TGravacaoEmail>& R) override {
        return Mede([&] { return a.GravaEmails(E, R); });
    }
    int TamanhoGrupo() const override { return a.TamanhoGrupo(); }

    struct TGrupo : IGravacaoGrupo {
        TArmazemCronometrado& dono;
        std::unique_ptr<IGravacaoGrupo> g;
        TGrupo(TArmazemCronometrado& D, std::unique_ptr<IGravacaoGrupo> G) : dono(D), g(std::move(G)) {}
        bool Pronta() const override { return g->Pronta(); }
        bool Conclui(QList<TGravacaoEmail>& R) override {
            return dono.Mede([&] { return g->Conclui(R); });
        }
    };
    std::unique_ptr<IGravacaoGrupo> IniciaGrupo(const QList<TEmailRecebido>& E) override {
        std::unique_ptr<IGravacaoGrupo> g = Mede([&] { return a.IniciaGrupo(E); }, &preparo);
        if (!g)
            return g;
        return std::make_unique<TGrupo>(*this, std::move(g));
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int N = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir tmp;
    // Os processos sem privilégio do Dovecot passam pela pasta.
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ExeGroup | QFile::ExeOther);
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("dados")).toUtf8());

    peers::TestPki pki;
    QString erro;
    if (!pki.make(tmp.filePath(QStringLiteral("pki")), &erro)) {
        std::fprintf(stderr, "PKI: %s\n", qPrintable(erro));
        return 1;
    }
    peers::DovecotPeer dovecot;
    if (!dovecot.start(tmp.filePath(QStringLiteral("dovecot")), pki.serverCert, pki.serverKey,
                       {{kUsuario, kSenha}}, &erro)) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(erro));
        return 1;
    }

    // A base com os índices que o servidor cria na partida (a sessão procura cada UIDL nos itens).
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::ComIndices);
    orm::Database& db = base.Banco;
    bench::TServicoRest servico(db, *base.Modelo);
    if (!servico.Conecta())
        return 1;
    // O serviço com que o monitor grava as mensagens recebidas.
    RegistraEntradaEmail(servico.Servidor(), db);
    rest::Client& cliente = servico.Cliente();
    TModuloDadosRemoto dm(cliente);
    DefineModuloDados(&dm);
    const QString raiz = tmp.filePath(QStringLiteral("Arquivos"));
    DefineProvedorLocalizacaoArquivos([raiz] { return raiz; });

    // Só RETR.
    if (!Semeia(dovecot, N)) {
        std::fprintf(stderr, "Não foi possível semear o Maildir\n");
        return 1;
    }
    const QString pastaRetr = tmp.filePath(QStringLiteral("retr"));
    QDir().mkpath(pastaRetr);
    const double retr = SoRetr(dovecot.plainPort(), pastaRetr, N);

    // O buscador cuidadoso: a referência.
    if (!Semeia(dovecot, N))
        return 1;
    const QString pastaCuidadoso = tmp.filePath(QStringLiteral("cuidadoso"));
    QDir().mkpath(pastaCuidadoso);
    const double cuidadoso = SoRetr(dovecot.plainPort(), pastaCuidadoso, N, true);
    if (dovecot.messageFiles(kUsuario).size() != 0) {
        std::fprintf(stderr, "o buscador cuidadoso deixou mensagens no servidor\n");
        return 1;
    }

    // A sessão do monitor: RETR, gravação e DELE de cada mensagem.
    if (!Semeia(dovecot, N))
        return 1;
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Bench");
    caixa.Email = QStringLiteral("suporte@bench.test");
    caixa.POP3_Ativo = true;
    caixa.POP3_Host = QStringLiteral("127.0.0.1");
    caixa.POP3_Porta = QString::number(dovecot.plainPort());
    caixa.POP3_Usuario = kUsuario;
    caixa.POP3_Senha = kSenha;
    caixa.POP3_SalvaEML = true;
    caixa.LimiteEspera = 1;
    const qint64 idCaixa = caixa.Insere(true, false);
    TSQLConfigGlobal config;
    config.LocalizacaoArquivos = raiz;
    TArmazenaEmail armazem;
    // Os grupos são gravados ao lado da sessão, numa sessão do serviço só deles (como no monitor).
    rest::Client clienteGrupos(*base.Modelo, QStringLiteral("127.0.0.1"), servico.Servidor().port());
    clienteGrupos.setCredentials(QStringLiteral("Admin"), QStringLiteral("bench"));
    if (!clienteGrupos.connect())
        return 1;
    TModuloDadosRemoto dmGrupos(clienteGrupos);
    armazem.ModuloGrupos = &dmGrupos;
    TSessaoPOP3 sessao;
    sessao.SetIDCaixa(idCaixa);
    sessao.DefineConfigGlobal(&config);
    TArmazemCronometrado cronometro(armazem);
    sessao.DefineArmazem(&cronometro);
    QEventLoop laco;
    QObject::connect(&sessao, &TSessaoPOP3::SessaoTerminada, &laco, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    sessao.Conecta();
    laco.exec();
    const double segundos = t.nsecsElapsed() / 1e9;
    const qint64 itens = db.count(TSQLTicketsItem::Def(), QString(), {}).value_or(0);
    const double monitor = itens / segundos;

    std::printf("Mensagens: %d (texto, HTML, alternativa, mista com 2 anexos)\n", N);
    std::printf("Só RETR para o disco:       %8.1f msg/s\n", retr);
    std::printf("Sessão do monitor (tickets): %8.1f msg/s (%lld itens, %lld no servidor depois)\n", monitor,
                static_cast<long long>(itens), static_cast<long long>(dovecot.messageFiles(kUsuario).size()));
    std::printf("Gravação na thread da sessão (preparo, espera e conclusão dos grupos): %.2f s de %.2f s "
                "(preparo %.2f s)\n",
                cronometro.segundos, segundos, cronometro.preparo);
    std::printf("Buscador cuidadoso (RETR, arquivo, fsync, rename, fsync da pasta, DELE): %8.1f msg/s\n",
                cuidadoso);
    std::printf("Razão ao só RETR: %.3f\n", retr > 0 ? monitor / retr : 0.0);
    std::printf("Razão ao buscador cuidadoso: %.3f (meta: >= 1.0)\n",
                cuidadoso > 0 ? monitor / cuidadoso : 0.0);
    DefineProvedorLocalizacaoArquivos({});
    DefineModuloDados(nullptr);
    return itens == N ? 0 : 2;
}
