// The drop folder: files put there by another program become ticket items in background tasks over
// connections of their own to a real REST service on 127.0.0.1 (temporary database); the work
// folder, the files that keep failing, names that do not parse, files still being written, and
// the main window bringing the window back.
#include "servico_monitor_teste.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "monitor/untDistribuicao.h"
#include "monitor/untFuncoesEmail.h"
#include "monitor/untPrincipal_Monitor.h"
#include "monitor/untTrataEmailsNovos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The extra headers go in front of "From:" and no line break is added after them, so each one
// passed in must bring its own "\r\n". The "To:" address is the same in every message: what picks
// the mailbox in these tests is the number in the file name.
QByteArray Mensagem(const QString& de, const QString& assunto, const QByteArray& cabecalhos = {},
                    const QByteArray& corpo = "Corpo.\r\n") {
    return cabecalhos + "From: " + de.toUtf8() + "\r\nTo: suporte@peer.test\r\nSubject: " + assunto.toUtf8() +
           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\n" + corpo;
}

// Hidden files are listed too, so a leftover whose name starts with a dot also breaks the "folder
// is empty" checks. Subfolders are left out, and sorting by name lets the result be compared with
// a literal list. A folder that does not exist gives an empty list as well.
QStringList Nomes(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Fixture with one drop-folder window over the REST service. Tests put files in with Solta, run a
// turn with Ciclo (or its steps one by one when they need to look in between), and then read the
// folders, the rows and the collected log.
class TrataEmailsNovosTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        // Set before the base SetUp and the window, so that runtime files looked up through this
        // variable fall in the test's own directory and not in the user's session.
        qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
        DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
        // A fatal failure inside the base SetUp returns from that function alone; the wrapper
        // stops here too, before a window is built over a service that did not start.
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        config.Pasta = tmp.filePath(QStringLiteral("programa"));
        // The lambda keeps a pointer to the fixture, so the fixture must outlive the tasks;
        // TearDown waits for them for this reason.
        config.CriaConexao = [this] { return NovaConexao(); };
        janela = std::make_unique<TfrmTrataEmailsNovos>(nullptr, config);
        // The tests drive the scan and the check themselves, except where the timers are the point.
        janela->tmrVerificaNovosEmails.stop();
        janela->tmrConfere.stop();
        QObject::connect(janela.get(), &TfrmTrataEmailsNovos::LinhaLog,
                         [this](const QString& l) { log << l; });
        // Stands in for the automatic reply: it counts the call and reports success without
        // sending anything.
        janela->EnviaAutoResposta = [this](const TEmailRecebido&, const TSQLTickets&,
                                           const TSQLTicketsItem&) {
            ++autoRespostas;
            return true;
        };
    }
    // The order matters. The window goes first, so no further scan can start a task; then the
    // tasks already running are awaited through a static call that needs no window. They may still
    // use the fixture's connection factory and reply counter, and the service, which the base
    // TearDown takes down last. The shared folder configuration is cleared in between so that it
    // does not leak into the next test.
    void TearDown() override {
        janela.reset();
        EXPECT_TRUE(TfrmTrataEmailsNovos::AguardaTarefas(60000));
        DefineConfigPastaEntrada({});
        ServicoMonitorTeste::TearDown();
    }

    std::unique_ptr<TSQLCaixas> NovaCaixa(qint64 id, TTipoDistribuicao modo = tdNenhuma) {
        auto caixa = std::make_unique<TSQLCaixas>();
        caixa->ID = id;
        caixa->Nome = QStringLiteral("Suporte %1").arg(id);
        caixa->Email = QStringLiteral("suporte@peer.test");
        caixa->TipoDistribuicao = modo;
        caixa->AutoResposta_Envia = true;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(caixa->Insere(true, true), id);
        return caixa;
    }

    // The mailbox list is written with a dot on both sides of the ID, as in ".7.". The group is
    // inserted first because the user row needs its ID, and each call makes a new group, so two
    // agents of one mailbox belong to different groups.
    qint64 NovoAtendente(const QString& recebe) {
        TSQLGruposAcesso grupo;
        grupo.Nome = QStringLiteral("Grupo");
        grupo.RecebeCaixas = recebe;
        TSQLUsuarios u;
        u.Nome = QStringLiteral("Atendente");
        u.IDGrupo = static_cast<int>(grupo.Insere(true, false));
        return u.Insere(true, false);
    }

    // Written under another name and renamed into the drop folder, as the other program does.
    void Solta(const QString& nome, const QByteArray& conteudo) {
        // The ".part" ending keeps a scan from taking the file half written; the rename inside the
        // same folder then makes it appear complete in one step.
        const QString temporario = janela->PastaNovos() + nome + QStringLiteral(".part");
        QFile f(temporario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
        f.close();
        // QFile::rename does not overwrite, so this fails if the name is still waiting in the drop
        // folder. The same name can be dropped again once a scan has moved the first file on.
        ASSERT_TRUE(QFile::rename(temporario, janela->PastaNovos() + nome));
    }

    // One scan, its tasks to the end, their log lines, one check.
    void Ciclo() {
        janela->VerificaNovosEmails();
        // A timeout here leaves Ciclo but not the calling test, which goes on to its own checks.
        ASSERT_TRUE(TfrmTrataEmailsNovos::AguardaTarefas(60000));
        // Log lines coming from the tasks are delivered through the event loop, so it has to turn
        // before a test reads them.
        QCoreApplication::processEvents();
        // Last, because while a task is still running the check leaves its file in the work
        // folder; with the tasks ended it can settle the outcome.
        janela->Confere();
    }

    std::unique_ptr<TSQLTicketsItem> ItemDoUIDL(qint64 caixa, const QString& uidl) {
        auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Caixa=? and UIDL=?"), {caixa, uidl});
        return item->fillOne() ? std::move(item) : nullptr;
    }

    // A log that cannot be opened reads as empty text, so a test looking for a line fails on its
    // own check.
    QString LogDoPrograma() const {
        QFile f(PathAppData() + QStringLiteral("Logs/Log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TConfigPastaEntrada config;
    std::unique_ptr<TfrmTrataEmailsNovos> janela;
    QStringList log;
    // Atomic because the hook that increments it can be called from the tasks' threads while the
    // test's thread reads it.
    std::atomic<int> autoRespostas{0};
};

} // namespace

TEST_F(TrataEmailsNovosTeste, FileLandsInItsMailboxAndIsDeleted) {
    EXPECT_TRUE(QFileInfo(config.Pasta + QStringLiteral("/NovosEmails/Temp")).isDir());
    auto caixa = NovaCaixa(7);
    // With a second mailbox present, landing in 7 has to come from the file name and not from
    // there being a single choice.
    NovaCaixa(8);
    // The timers do the work here.
    janela->tmrVerificaNovosEmails.start();
    janela->tmrConfere.start();
    Solta(QStringLiteral("x@7.eml"),
          Mensagem(QStringLiteral("Ana Souza <ana@cliente.test>"), QStringLiteral("Ajuda")));
    // qWaitFor turns the event loop, which lets the two timers fire. Both folders are tested
    // because the file passes from one to the other: an empty drop folder alone would also be true
    // while the task is still working.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Nomes(janela->PastaNovos()).isEmpty() && Nomes(janela->PastaTemp()).isEmpty(); }, 30000))
        << log.join('\n').toStdString();

    auto item = ItemDoUIDL(7, QStringLiteral("x"));
    ASSERT_TRUE(item) << log.join('\n').toStdString();
    // The message is not empty; this path leaves the size of the item at zero.
    EXPECT_EQ(item->Tamanho, 0);
    EXPECT_EQ(item->Definicao, tidNormal);
    // Name and address are joined without the space the header had between them.
    EXPECT_EQ(item->Cliente, QStringLiteral("Ana Souza<ana@cliente.test>"));
    auto ticket = TSQLTickets::CriaEPopula(item->ID_Ticket);
    EXPECT_EQ(ticket->ID_Caixa, 7);
    EXPECT_EQ(ticket->Assunto, QStringLiteral("Ajuda"));
    EXPECT_EQ(TSQLClientes::CriaEPopula(ticket->ID_Cliente)->Nome, QStringLiteral("Ana Souza"));
    QFile corpo(MontaDestino(*item) + QStringLiteral("email.txt"));
    ASSERT_TRUE(corpo.open(QIODevice::ReadOnly));
    // The body is compared as bytes, so the line ending must survive as "\r\n".
    EXPECT_EQ(corpo.readAll(), QByteArray("Corpo.\r\n"));
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 1);
    EXPECT_EQ(autoRespostas, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Carregou Email:x@7.eml"))) << log.join('\n').toStdString();
    // The event list is shared with the service side, so it is read under its lock, held here to
    // the end of the test.
    QMutexLocker trava(&travaEventos);
    EXPECT_TRUE(eventos.isEmpty()) << eventos.join('\n').toStdString(); // no "NOVO_EMAIL" from this path
    // Storing the message must not leave a transaction open on the program's own connection.
    EXPECT_FALSE(cliente->inTransaction());
    EXPECT_EQ(caixa->ID, 7);
}

TEST_F(TrataEmailsNovosTeste, RulesOfThisPath) {
    // Mailbox 7 distributes by queue and has one agent; mailbox 8 distributes to nobody. This lets
    // the test tell an agent given by the queue from one kept from an existing ticket.
    auto caixa = NovaCaixa(7, tdFila);
    auto outra = NovaCaixa(8);
    const qint64 agente = NovoAtendente(QStringLiteral(".7."));
    // A ticket of the other mailbox whose agent left.
    TSQLTickets antigo;
    antigo.ID_Caixa = 8;
    antigo.ID_Atendente = 999;
    antigo.Status = tsAberto;
    // Inserted first to get its ID, since the protocol is derived from it; the Salva below then
    // stores the protocol.
    antigo.ID = antigo.Insere();
    antigo.Protocolo = GeraProtocolo(antigo.ID);
    ASSERT_TRUE(antigo.Salva());
    // A chat mailbox still makes e-mail tickets here.
    auto chat = NovaCaixa(9);
    chat->EhRetornoDeChat = true;
    ASSERT_TRUE(chat->Salva());

    // The protocol in the subject is what ties this message to the old ticket, even though the
    // file is addressed to mailbox 7 and the ticket belongs to 8.
    Solta(QStringLiteral("resposta@7.eml"),
          Mensagem(QStringLiteral("Ana <ana@cliente.test>"), QStringLiteral("RE: ") + antigo.Protocolo));
    // The return path is not the sender here.
    Solta(QStringLiteral("novo@7.eml"),
          Mensagem(QStringLiteral("Bia <bia@cliente.test>"), QStringLiteral("Novo"),
                   "Return-Path: <volta@outro.test>\r\n"));
    // The body names another address on an "Email:" line; the customer must still come from the
    // "From:" header, as checked at the end of the test.
    Solta(QStringLiteral("chat@9.eml"),
          Mensagem(QStringLiteral("Caio <caio@cliente.test>"), QStringLiteral("Chat"), {},
                   "Email: outro@cliente.test\r\n"));
    Ciclo();
    EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty()) << log.join('\n').toStdString();

    // The item stays under mailbox 7, the one in the file name, although its ticket is in mailbox
    // 8.
    auto resposta = ItemDoUIDL(7, QStringLiteral("resposta"));
    ASSERT_TRUE(resposta) << log.join('\n').toStdString();
    EXPECT_EQ(resposta->ID_Ticket, antigo.ID);                         // joined the other mailbox's ticket
    EXPECT_EQ(TSQLTickets::CriaEPopula(antigo.ID)->ID_Atendente, 999); // kept its agent
    EXPECT_EQ(resposta->ID_Atendente, 999);

    auto novo = ItemDoUIDL(7, QStringLiteral("novo"));
    ASSERT_TRUE(novo);
    // No ticket to join here, so the queue of mailbox 7 chooses, and its one agent is the only
    // possible answer.
    EXPECT_EQ(novo->ID_Atendente, agente);
    EXPECT_EQ(
        Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=?"), {QStringLiteral("bia@cliente.test")}),
        1);
    EXPECT_EQ(
        Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=?"), {QStringLiteral("volta@outro.test")}),
        0);
    // The distribution turn moved on, without day keys.
    const QStringList estado = FileToStringList(ArquivoDistribuicao(7));
    // The queue's state file remembers the last agent served; the next distribution continues from
    // there.
    EXPECT_TRUE(estado.contains(QStringLiteral("UltimoAtendente=%1").arg(agente)))
        << estado.join('|').toStdString();
    // A day key would contain today's date followed by an underscore, such as "15-12-2026_"; no
    // line of the state may have one.
    EXPECT_TRUE(estado.filter(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy_"))).isEmpty())
        << estado.join('|').toStdString();

    auto doChat = ItemDoUIDL(9, QStringLiteral("chat"));
    ASSERT_TRUE(doChat);
    auto ticketChat = TSQLTickets::CriaEPopula(doChat->ID_Ticket);
    EXPECT_EQ(ticketChat->Tipo, ttEmail);
    EXPECT_EQ(TSQLClientes::CriaEPopula(ticketChat->ID_Cliente)->Nome, QStringLiteral("Caio"));
    EXPECT_EQ(
        Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=?"), {QStringLiteral("caio@cliente.test")}),
        1);
    EXPECT_EQ(outra->ID, 8);
    EXPECT_EQ(caixa->ID, 7);
}

// Two tasks started by one scan compete for the queue's turn and for the creation of the same
// customer. Each must get its own agent, and the customer must still be created once.
TEST_F(TrataEmailsNovosTeste, TwoFilesAtOnceGetDifferentAgents) {
    NovaCaixa(7, tdFila);
    const qint64 a1 = NovoAtendente(QStringLiteral(".7."));
    const qint64 a2 = NovoAtendente(QStringLiteral(".7."));
    Solta(QStringLiteral("um@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Um")));
    Solta(QStringLiteral("dois@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Dois")));
    janela->VerificaNovosEmails();
    // Checked before waiting, so it shows that the scan itself moves the files out and does not
    // leave that to the tasks.
    EXPECT_TRUE(Nomes(janela->PastaNovos()).isEmpty()); // both taken by the one scan
    ASSERT_TRUE(TfrmTrataEmailsNovos::AguardaTarefas(60000));
    QCoreApplication::processEvents();
    janela->Confere();
    auto um = ItemDoUIDL(7, QStringLiteral("um"));
    auto dois = ItemDoUIDL(7, QStringLiteral("dois"));
    ASSERT_TRUE(um && dois) << log.join('\n').toStdString();
    EXPECT_NE(um->ID_Ticket, dois->ID_Ticket);
    // Compared as sets because the tasks may finish in either order, so which message gets which
    // agent is not fixed.
    EXPECT_EQ(QSet<qint64>({um->ID_Atendente, dois->ID_Atendente}), QSet<qint64>({a1, a2}));
    EXPECT_EQ(Linhas(TSQLClientes::Def()), 1); // one customer for the one address
    EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty());
}

// A delivery report has an empty return path and is marked as an automatic reply; neither keeps it
// from becoming an item.
TEST_F(TrataEmailsNovosTeste, BounceIsStored) {
    NovaCaixa(7);
    const QByteArray bounce =
        "Return-Path: <>\r\n"
        "From: Mail Delivery System <MAILER-DAEMON@mx.peer.test>\r\n"
        "To: suporte@peer.test\r\n"
        "Subject: Undelivered Mail Returned to Sender\r\n"
        "Auto-Submitted: auto-replied\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n"
        "\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nThe mail system could not deliver.\r\n"
        "--b\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.1.1\r\n"
        "--b--\r\n";
    Solta(QStringLiteral("bounce-1@7.eml"), bounce);
    Ciclo();
    auto item = ItemDoUIDL(7, QStringLiteral("bounce-1"));
    ASSERT_TRUE(item) << log.join('\n').toStdString();
    // The customer's address is taken from "From:", as the return path holds none.
    EXPECT_EQ(Linhas(TSQLClientesEmails::Def(), QStringLiteral("Email=?"),
                     {QStringLiteral("MAILER-DAEMON@mx.peer.test")}),
              1);
    EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty());
    EXPECT_TRUE(Nomes(janela->PastaNovos()).isEmpty());
}

TEST_F(TrataEmailsNovosTeste, FileThatAlwaysFailsEndsInFalhasWithNothingStored) {
    NovaCaixa(7, tdFila);
    NovoAtendente(QStringLiteral(".7."));
    // The folder of the first item has "email.txt" taken by a folder: every attempt fails after the
    // ticket, customer and item rows were written, and is rolled back (so the next one gets the
    // same IDs and fails the same way).
    TSQLTicketsItem futuro;
    // This record is never inserted: it serves to compute the folder the first real item will get.
    // In the empty database the first ticket and item both receive ID 1, and protocol, year and
    // month complete the path. If any of these differed, the obstacle would be in another folder
    // and the message would be stored normally.
    futuro.ID = 1;
    futuro.Criado_Por = tioExterno;
    futuro.SetProtocolo(GeraProtocolo(1));
    futuro.SetPath_Ano(QDate::currentDate().toString(QStringLiteral("yyyy")));
    futuro.SetPath_Mes(NomeMes(QDate::currentDate()));
    // mkpath makes "email.txt" itself a directory, so opening that path for writing fails.
    ASSERT_TRUE(QDir().mkpath(MontaDestino(futuro) + QStringLiteral("email.txt")));

    Solta(QStringLiteral("ruim@7.eml"),
          Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Ajuda")));
    // Before the last attempt the file must be back in the drop folder under its own name, ready
    // for the next scan; on attempt number MaxFalhas it goes to the failures folder instead. The
    // work folder must be empty after each turn.
    for (int tentativa = 1; tentativa <= TfrmTrataEmailsNovos::MaxFalhas; ++tentativa) {
        Ciclo();
        EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty()) << tentativa;
        const bool ultima = tentativa == TfrmTrataEmailsNovos::MaxFalhas;
        EXPECT_EQ(Nomes(janela->PastaNovos()),
                  ultima ? QStringList() : QStringList{QStringLiteral("ruim@7.eml")})
            << tentativa;
        EXPECT_EQ(Nomes(janela->PastaFalhas()),
                  ultima ? QStringList{QStringLiteral("ruim@7.eml")} : QStringList())
            << tentativa;
    }
    // One error line per attempt, so a file retried twice in one turn, or given up early, would
    // show here.
    EXPECT_EQ(log.filter(QStringLiteral("ERR1:")).size(), TfrmTrataEmailsNovos::MaxFalhas)
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().contains(QStringLiteral("enviado para Falhas"))) << log.join('\n').toStdString();
    EXPECT_TRUE(LogDoPrograma().contains(QStringLiteral("ruim@7.eml enviado para Falhas")));
    // Tickets, items, customers, addresses and history must all be empty: a single row left would
    // mean that an attempt was rolled back only in part.
    for (const orm::TableDef* t : {&TSQLTickets::Def(), &TSQLTicketsItem::Def(), &TSQLClientes::Def(),
                                   &TSQLClientesEmails::Def(), &TSQLTicketsHistorico::Def()})
        EXPECT_EQ(Linhas(*t), 0) << t->tableName.toStdString();
    // Nothing more happens to it.
    Ciclo();
    EXPECT_EQ(Nomes(janela->PastaFalhas()), QStringList{QStringLiteral("ruim@7.eml")});
}

TEST_F(TrataEmailsNovosTeste, FileNames) {
    // Names are "<uidl>@<mailbox>.eml". The extension is accepted in either case, the mailbox must
    // be a positive whole number with nothing after it, and the part before the "@" may not be
    // empty or hold a backslash. 99999999999 is refused although it would fit the 64-bit field: it
    // is beyond the 32-bit range.
    struct Caso {
        const char* nome;
        const char* uidl; // nullptr: refused
        qint64 caixa;
    } casos[] = {
        {"x@7.eml", "x", 7},
        {"a.b-c_d@12.EML", "a.b-c_d", 12},
        {"x@y@7.eml", nullptr, 0}, // the mailbox part is "y@7"
        {"semarroba.eml", nullptr, 0},
        {"@7.eml", nullptr, 0},
        {"x@.eml", nullptr, 0},
        {"x@7a.eml", nullptr, 0},
        {"x@-7.eml", nullptr, 0},
        {"x@0.eml", nullptr, 0},
        {"x@99999999999.eml", nullptr, 0},
        {"x\\..\\y@7.eml", nullptr, 0},
        {"x@7.eml.tmp", nullptr, 0},
    };
    for (const Caso& c : casos) {
        TNomeEmailNovo n;
        const bool ok = InterpretaNomeEmailNovo(QString::fromUtf8(c.nome), &n);
        EXPECT_EQ(ok, c.uidl != nullptr) << c.nome;
        // The output is looked at only after success; what it holds for a refused name is not part
        // of the contract tested here.
        if (ok) {
            EXPECT_EQ(n.UIDL, QString::fromUtf8(c.uidl)) << c.nome;
            EXPECT_EQ(n.IDCaixa, c.caixa) << c.nome;
        }
    }

    // In the folder: names that do not parse go to "Falhas" at once; other names are not taken.
    NovaCaixa(7);
    // A backslash is an ordinary character in a Linux file name, so such a file can really exist
    // in the folder. Unlike a message that fails to store, a bad name gets no further attempts:
    // one turn is enough.
    for (const char* nome : {"x@7a.eml", "semarroba.eml", "x\\y@7.eml"})
        Solta(QString::fromUtf8(nome), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("A")));
    // Written directly, since Solta would add and then remove a ".part" of its own. Names without
    // the ".eml" ending are left where they are, which is what protects a file still being written
    // by the other program.
    for (const char* nome : {"y@7.eml.part", "y@7.txt"}) {
        QFile f(janela->PastaNovos() + QString::fromUtf8(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("B")));
    }
    Ciclo();
    // The order follows the sort by name: "s" comes before "x", and after "x" the "@" sorts before
    // the backslash.
    EXPECT_EQ(Nomes(janela->PastaFalhas()),
              (QStringList{QStringLiteral("semarroba.eml"), QStringLiteral("x@7a.eml"),
                           QStringLiteral("x\\y@7.eml")}));
    EXPECT_EQ(Nomes(janela->PastaNovos()),
              (QStringList{QStringLiteral("y@7.eml.part"), QStringLiteral("y@7.txt")}));
    EXPECT_EQ(log.filter(QStringLiteral("enviado para Falhas")).size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 0);
}

// A file that somebody holds open stays in the drop folder and is taken normally by the first scan
// after it is released.
TEST_F(TrataEmailsNovosTeste, FileStillOpenIsNotTaken) {
    NovaCaixa(7);
    Solta(QStringLiteral("aberto@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("A")));
    Solta(QStringLiteral("meu@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("B")));
    const QString aberto = janela->PastaNovos() + QStringLiteral("aberto@7.eml");
    const QString meu = janela->PastaNovos() + QStringLiteral("meu@7.eml");
    // Another process holds one open (as its standard input); this process holds the other.
    QProcess escritor;
    // sleep does not read its input, it merely keeps the file open; its 120 seconds are longer
    // than the test needs, and the kill below ends it early.
    escritor.setStandardInputFile(aberto);
    escritor.start(QStringLiteral("sleep"), {QStringLiteral("120")});
    ASSERT_TRUE(escritor.waitForStarted());
    auto aindaAberto = std::make_unique<QFile>(meu);
    // Append mode opens the file for writing without cutting its content, so the message is still
    // whole when it is finally taken.
    ASSERT_TRUE(aindaAberto->open(QIODevice::Append));
    // Both cases are checked because a file can be held by another process or by this one, and the
    // test for use must see either.
    EXPECT_TRUE(ArquivoEmUso(aberto));
    EXPECT_TRUE(ArquivoEmUso(meu));

    Ciclo();
    EXPECT_EQ(Nomes(janela->PastaNovos()),
              (QStringList{QStringLiteral("aberto@7.eml"), QStringLiteral("meu@7.eml")}));
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 0);

    escritor.kill();
    // kill only sends the signal; the file is released when the process has really ended, so the
    // next check must wait for that.
    escritor.waitForFinished();
    aindaAberto.reset();
    EXPECT_FALSE(ArquivoEmUso(aberto));
    Ciclo();
    EXPECT_TRUE(Nomes(janela->PastaNovos()).isEmpty());
    EXPECT_TRUE(ItemDoUIDL(7, QStringLiteral("aberto")));
    EXPECT_TRUE(ItemDoUIDL(7, QStringLiteral("meu")));
}

// The blocked database keeps the task running for as long as the test wants, so the state in
// between can be examined without depending on timing.
TEST_F(TrataEmailsNovosTeste, FileWithARunningTaskIsNotTakenAgain) {
    NovaCaixa(7);
    // The test holds the database's write transaction: the task waits on the server.
    ASSERT_TRUE(db->transactionBegin());
    Solta(QStringLiteral("x@7.eml"),
          Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Primeira")));
    // The steps of Ciclo are called one by one here, because waiting for the tasks would time out
    // while the test holds the transaction.
    janela->VerificaNovosEmails();
    ASSERT_EQ(Nomes(janela->PastaTemp()), QStringList{QStringLiteral("x@7.eml")});
    ASSERT_EQ(TfrmTrataEmailsNovos::TarefasEmAndamento(), 1);

    // The same name dropped again, another scan and a check while the task runs.
    Solta(QStringLiteral("x@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Segunda")));
    // The scan must leave the second file alone while the work folder holds one of the same name;
    // moving it there would collide with the message being stored. The check, in turn, must not
    // take the waiting file for one left behind.
    janela->VerificaNovosEmails();
    janela->Confere();
    EXPECT_EQ(Nomes(janela->PastaNovos()), QStringList{QStringLiteral("x@7.eml")});
    EXPECT_EQ(Nomes(janela->PastaTemp()), QStringList{QStringLiteral("x@7.eml")});
    EXPECT_EQ(TfrmTrataEmailsNovos::TarefasEmAndamento(), 1);

    // Ending the transaction frees the database, and the waiting task can now write.
    ASSERT_TRUE(db->commit());
    ASSERT_TRUE(TfrmTrataEmailsNovos::AguardaTarefas(60000));
    QCoreApplication::processEvents();
    // No new scan from here on: it would take the second file, and the row count below would no
    // longer be one.
    janela->Confere();
    EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty()) << log.join('\n').toStdString();
    auto item = ItemDoUIDL(7, QStringLiteral("x"));
    ASSERT_TRUE(item) << log.join('\n').toStdString();
    // The subject tells the two files apart: the first content was stored, not that of the second
    // drop with the same name.
    EXPECT_EQ(item->Assunto, QStringLiteral("Primeira"));
    EXPECT_EQ(Linhas(TSQLTicketsItem::Def()), 1);
    QFile::remove(janela->PastaNovos() + QStringLiteral("x@7.eml"));
}

TEST_F(TrataEmailsNovosTeste, StoreLeavesTheProgramsTransactionAlone) {
    NovaCaixa(7);
    // A store of the program's own connection is in progress (as a POP3 store would be).
    ASSERT_TRUE(cliente->transactionBegin());
    // This row is written on the program's connection, inside its open transaction, as a marker of
    // what the rollback must undo.
    TSQLCategorias categoria;
    categoria.Descricao = QStringLiteral("Da transação do programa");
    ASSERT_GT(categoria.Insere(true, false), 0);

    Solta(QStringLiteral("x@7.eml"), Mensagem(QStringLiteral("ana@cliente.test"), QStringLiteral("Ajuda")));
    janela->VerificaNovosEmails();
    // This line is logged when the file is loaded, before the rows are written, so it can be
    // awaited even though the task cannot finish yet.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.contains(QStringLiteral("Carregou Email:x@7.eml")); }, 10000));
    QTest::qWait(300); // let the task reach the server, where it waits for that transaction
    // Still running means the task is waiting for the other transaction. Had it written through
    // the program's connection it would have joined that transaction, and the rollback below would
    // have taken the item with it.
    EXPECT_EQ(TfrmTrataEmailsNovos::TarefasEmAndamento(), 1);
    ASSERT_TRUE(cliente->rollback());

    ASSERT_TRUE(TfrmTrataEmailsNovos::AguardaTarefas(60000));
    QCoreApplication::processEvents();
    janela->Confere();
    EXPECT_TRUE(ItemDoUIDL(7, QStringLiteral("x"))) << log.join('\n').toStdString();
    EXPECT_EQ(Linhas(TSQLCategorias::Def()), 0); // the program's rollback undid its own row only
    EXPECT_TRUE(Nomes(janela->PastaTemp()).isEmpty());
}

TEST_F(TrataEmailsNovosTeste, MainWindowBringsTheWindowBack) {
    // Set before the main window is built, because its constructor takes no configuration and
    // already creates the drop-folder window. The fixture's own window on the same folder has its
    // timers stopped, so the two do not compete.
    DefineConfigPastaEntrada(config);
    TfrmPrincipal_Monitor principal;
    // A QPointer turns null when the window is destroyed, which is how the test notices the
    // closing without touching a dead object.
    QPointer<TfrmTrataEmailsNovos> primeira = principal.frmTrataEmailsNovos;
    ASSERT_TRUE(primeira);
    EXPECT_EQ(primeira->PastaNovos(), janela->PastaNovos());
    EXPECT_TRUE(primeira->tmrVerificaNovosEmails.isActive());
    EXPECT_EQ(primeira->tmrConfere.interval(), 1000);
    EXPECT_EQ(principal.tmrVerificaJanela->interval(), 5000);
    primeira->Fecha();
    // The event loop is turned while waiting, so a deletion left for later by the closing can take
    // place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return primeira.isNull(); }, 5000));
    // The main window looks every 5000 ms, so 15 seconds leave room for about three turns of its
    // timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !principal.frmTrataEmailsNovos.isNull(); }, 15000));
    // The replacement belongs to the main window like any Qt child, so it is destroyed along with
    // it.
    EXPECT_EQ(principal.frmTrataEmailsNovos->parent(), &principal);
}
