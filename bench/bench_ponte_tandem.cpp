// Entrada de mensagens da caixa ligada ao sistema Tandem: N mensagens no Dovecot gravadas como
// tickets por uma caixa comum e depois pela caixa do desvio (cada item também vai para o banco
// Firebird do Tandem, num servidor Firebird próprio, e para a pasta compartilhada). Imprime
// mensagens por segundo das duas e a razão (meta: ao menos 0,5).
//
//   build/bench/bench_ponte_tandem [N=500]
#include "base_bench.h"
#include "common/untFuncoesGerais.h"
#include "mensagens_bench.h"
#include "model/dbCaixas.h"
#include "model/dbConfigGlobal.h"
#include "model/dbModeloRemoto.h"
#include "model/dbTickets.h"
#include "monitor/esquema_tandem.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"
#include "monitor/untPonteTandem.h"
#include "peers/DovecotPeer.h"
#include "peers/FirebirdPeer.h"
#include "platform/rest/Server.h"
#include "server/untEntradaEmail_Servidor.h"
#include "servico_rest_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Uma sessão POP3 da caixa sobre as N mensagens; mensagens por segundo.
double Entrada(peers::DovecotPeer& dovecot, orm::Database& db, const QString& raiz, qint64 idCaixa,
               TArmazenaEmail& armazem, int N) {
    // Messages are placed in the mailbox before the clock starts. If that fails the rate is 0, and
    // main prints it as such.
    if (!Semeia(dovecot, N))
        return 0;
    // Declared before sessao, which receives its address, so it is destroyed after the session.
    TSQLConfigGlobal config;
    config.LocalizacaoArquivos = raiz;
    TSessaoPOP3 sessao;
    sessao.SetIDCaixa(idCaixa);
    sessao.DefineConfigGlobal(&config);
    sessao.DefineArmazem(&armazem);
    QEventLoop laco;
    QObject::connect(&sessao, &TSessaoPOP3::SessaoTerminada, &laco, &QEventLoop::quit);
    QElapsedTimer t;
    // The clock covers the whole session, from connecting until SessaoTerminada ends the loop,
    // plus the count query below.
    t.start();
    sessao.Conecta();
    laco.exec();
    // The rate rests on the items actually stored, not on N: 500 items in 2.5 s give 200 per
    // second. Filtering by mailbox keeps the first run's items out of the second's count, and a
    // failed count gives 0.
    const qint64 itens =
        db.count(TSQLTicketsItem::Def(), QStringLiteral("ID_Caixa=?"), {idCaixa}).value_or(0);
    return itens / (t.nsecsElapsed() / 1e9);
}

// Both mailboxes use the same server, account and password and differ only in name and ID, so the
// gap between their rates comes from the detour. The returned ID selects the items to count and,
// for the second one, goes into tsl.cfg.
qint64 Caixa(const QString& nome, quint16 porta) {
    TSQLCaixas caixa;
    caixa.Nome = nome;
    caixa.Email = QStringLiteral("suporte@bench.test");
    caixa.POP3_Ativo = true;
    caixa.POP3_Host = QStringLiteral("127.0.0.1");
    caixa.POP3_Porta = QString::number(porta);
    caixa.POP3_Usuario = kUsuario;
    caixa.POP3_Senha = kSenha;
    caixa.LimiteEspera = 1;
    return caixa.Insere(true, false);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int N = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    // Declared ahead of the servers and the database, so the folder is removed only after they
    // have been destroyed.
    QTemporaryDir tmp;
    // Group and others get execute permission alone: a process under another account can reach a
    // path it knows below this folder, but cannot list it.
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
    peers::FirebirdPeer firebird;
    const QString senhaTandem = QStringLiteral("Bench-fb1");
    // The database is created only if the server started; either failure leaves its text in erro.
    if (!firebird.start(senhaTandem, &erro) ||
        !firebird.createDatabase(QStringLiteral("tandem"), QString::fromLatin1(kEsquema), &erro)) {
        std::fprintf(stderr, "Firebird: %s\n", qPrintable(erro));
        return 1;
    }

    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::SemIndices);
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
    // raiz is captured by value, so the provider does not depend on the local variable.
    DefineProvedorLocalizacaoArquivos([raiz] { return raiz; });
    AjustesTeste::DefinePastaTslCfg(tmp.path());

    TArmazenaEmail armazem;
    // The mailbox is inserted while the arguments are evaluated, so its creation is not timed.
    // DesviaParaTandem is still unset in this run.
    const double comum =
        Entrada(dovecot, db, raiz, Caixa(QStringLiteral("Comum"), dovecot.plainPort()), armazem, N);

    const qint64 idPonte = Caixa(QStringLiteral("Ponte"), dovecot.plainPort());
    QFile cfg(tmp.filePath(QStringLiteral("tsl.cfg")));
    if (!cfg.open(QIODevice::WriteOnly) ||
        cfg.write("DetourTandem_IDCaixa=" + QByteArray::number(idPonte) + "\n") < 0)
        return 1;
    // Closing flushes the line to disk, for example DetourTandem_IDCaixa=2, before the second run
    // begins.
    cfg.close();
    TConfigTandem config;
    config.Banco.server = firebird.server();
    config.Banco.database = firebird.databasePath(QStringLiteral("tandem"));
    config.Banco.user = QStringLiteral("SYSDBA");
    config.Banco.password = senhaTandem;
    config.Banco.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
    config.Pasta = AddSlash(tmp.filePath(QStringLiteral("Tandem")));
    config.Destinatario = QStringLiteral("entrada@tandem.example");
    TPonteTandem ponte(config);
    int falhas = 0;
    // Called with a group of items, which desvios refers to by pointer without copying. ponte and
    // falhas are held by reference, so the hook must not run after they are gone. An empty string
    // in the returned list means no error, and only the others raise falhas.
    armazem.DesviaParaTandem = [&](const QList<const TSQLTicketsItem*>& Itens) {
        QList<TItemDesvio> desvios;
        for (const TSQLTicketsItem* item : Itens)
            desvios.push_back({item, MontaDestino(*item)});
        const QStringList erros = ponte.DesviaGrupo(desvios);
        for (const QString& e : erros)
            if (!e.isEmpty())
                ++falhas;
        return erros;
    };
    const double desviada = Entrada(dovecot, db, raiz, idPonte, armazem, N);

    std::printf("Mensagens: %d (texto, HTML, alternativa, mista com 2 anexos)\n", N);
    std::printf("Caixa comum:        %8.1f msg/s\n", comum);
    std::printf("Caixa com o desvio: %8.1f msg/s (%d falhas do desvio)\n", desviada, falhas);
    // Rates of 200 and 130 print 0.650; the test avoids dividing by zero when the first run stored
    // nothing.
    std::printf("Razão: %.3f (meta: >= 0.5)\n", comum > 0 ? desviada / comum : 0.0);
    AjustesTeste::DefinePastaTslCfg({});
    DefineProvedorLocalizacaoArquivos({});
    // The global pointer is cleared while dm still exists, so nothing can reach it through the
    // global once main's locals are destroyed.
    DefineModuloDados(nullptr);
    // 2 marks detour failures, apart from 1 for a failed setup. The ratio does not affect the exit
    // code.
    return falhas == 0 ? 0 : 2;
}
