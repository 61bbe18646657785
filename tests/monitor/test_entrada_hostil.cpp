// Hostile and broken mail taken the way a mail server in production receives it: delivered into
// Dovecot and fetched by the VDesk_Monitor process that the VDesk_Servidor process starts. One bad
// message never stops a mailbox: every other message is stored and leaves the host, the bad one is
// reported once, its raw copy kept once, and later sessions ("Baixar Tudo" sent to the monitor)
// never fetch it again. Messages that can be stored are stored with clean values.
#include "server/servidor_teste.h"

#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "platform/mail/MailPeers.h"
#include "platform/mail/Pop3Session.h"
#include "platform/ui/window_channel.h"

#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

using mailtest::Peers;

const QString kMonitor = QStringLiteral("Monitor do Vexor HelpDesk");
constexpr int kBaixarTudo = 1026;

QByteArray Mensagem(const QByteArray& assunto, const QByteArray& corpo = "Texto.\r\n") {
    return "From: Cliente <cliente@cliente.test>\r\nTo: suporte@peer.test\r\nSubject: " + assunto +
           "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + assunto.toLower() +
           "@cliente.test>\r\n\r\n" + corpo;
}

// What the tests read of a stored item.
struct Item {
    qint64 ID = 0;
    qint64 ID_Ticket = 0;
    QString Assunto, Cliente, Anexos, UIDL;
    QString Pasta; // its folder in the file store
};

class EntradaHostilTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        inicioLogDovecot = dovecot->logText().size();

        s = std::make_unique<ServidorTeste>(raiz.path(), QStringLiteral("a"));
        monitor = s->poeMonitor();
        pastaMonitor = s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        const quint16 portaEventos = PortaUdpLivre();
        GravaArquivo(s->pastaPrograma + QStringLiteral("/tsl.cfg"),
                     QStringLiteral("ProfileGrupo=Grupo-%1\nPortaDescobertaEventos=%1\n"
                                    "EnderecoDescobertaEventos=127.0.0.1\nEsperaAbreMonitor=1\n"
                                    "LocalizacaoArquivos=%2\n")
                         .arg(portaEventos)
                         .arg(arquivos)
                         .toUtf8());
        s->gravaIniPadrao();
        GravaArquivo(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        // The window messages of the test reach the monitor through the programs' runtime folder.
        runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", s->pastaExecucao.toUtf8());
        DefineProvedorLocalizacaoArquivos([this] { return arquivos; });

        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@peer.test");
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(dovecot->plainPort());
        c.POP3_Usuario = mailtest::kUser;
        c.POP3_Senha = mailtest::kPassword;
        idCaixa = db->add(c, true, false);
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        s->mata();
        for (qint64 pid : ProcessosDoPrograma(monitor)) // started by our server
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
    }

    // Delivers the messages and returns the UIDLs Dovecot gives them.
    QStringList Entrega(const QList<QByteArray>& mensagens) {
        const QStringList antes = UIDLs();
        for (const QByteArray& m : mensagens)
            EXPECT_TRUE(dovecot->seed(mailtest::kUser, m));
        QStringList novas = UIDLs();
        for (const QString& u : antes)
            novas.removeAll(u);
        EXPECT_EQ(novas.size(), mensagens.size());
        return novas;
    }

    QStringList UIDLs() {
        mail::Pop3Session p;
        p.setServer(
            mailtest::settings(QStringLiteral("127.0.0.1"), dovecot->plainPort(), mail::TlsMode::None, {}));
        p.setCredentials(mailtest::kUser, mailtest::kPassword);
        auto passo = [&p](bool iniciou) { return iniciou ? p.waitForDone() : mail::Result::Aborted; };
        if (passo(p.connectToHost()) != mail::Result::Ok || passo(p.user()) != mail::Result::Ok ||
            passo(p.pass()) != mail::Result::Ok || passo(p.uidl()) != mail::Result::Ok) {
            ADD_FAILURE() << p.errorText().toStdString();
            return {};
        }
        const QStringList uidls = p.uniqueIds().values();
        passo(p.quit());
        return uidls;
    }

    // Starts the programs and waits until `itens` items are stored and `ficam` messages are left on
    // the host.
    void RodaAte(int itens, int ficam) {
        inicioLogDovecot = dovecot->logText().size();
        ASSERT_TRUE(s->inicia()) << s->log().toStdString();
        cliente = s->cliente();
        ASSERT_TRUE(cliente->connect());
        const bool chegou = QTest::qWaitFor(
            [&] { return Itens().size() == itens && dovecot->messageFiles(mailtest::kUser).size() == ficam; },
            120000);
        ASSERT_TRUE(chegou) << "items " << Itens().size() << ", on the host "
                            << dovecot->messageFiles(mailtest::kUser).size() << "\n"
                            << LogMonitor().toStdString() << LinhasDovecot().join('\n').toStdString();
    }

    QList<Item> Itens() {
        QList<Item> lista;
        auto ids = cliente->select(TSQLTicketsItem::Def(), {QStringLiteral("ID")},
                                   QStringLiteral("ID_Caixa=?"), {idCaixa});
        if (!ids)
            return lista;
        for (int i = 0; i < ids->rowCount(); ++i) {
            TSQLTicketsItem item;
            if (cliente->retrieve(item, ids->value(i, ids->columnIndex(u"ID")).toLongLong()))
                lista << Item{item.ID,     item.ID_Ticket, item.Assunto,      item.Cliente,
                              item.Anexos, item.UIDL,      MontaDestino(item)};
        }
        return lista;
    }

    Item ItemDeAssunto(const QString& assunto) {
        for (const Item& i : Itens())
            if (i.Assunto == assunto)
                return i;
        ADD_FAILURE() << "no item with the subject " << assunto.toStdString();
        return {};
    }

    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(pastaMonitor + QStringLiteral("/Logs/Log.txt")));
    }
    int LinhasDoLog(const QString& texto) const {
        return LogMonitor().split(QStringLiteral("\r\n")).filter(texto).size();
    }
    qint64 LinhasDeLogErro(const QString& texto) {
        auto linhas = cliente->select(TSQLLogs::Def(), {QStringLiteral("ID")}, QStringLiteral("Texto like ?"),
                                      {QLatin1Char('%') + texto + QLatin1Char('%')});
        return linhas ? linhas->rowCount() : -1;
    }
    QStringList LinhasDovecot() const {
        return dovecot->logText().mid(inicioLogDovecot).split(QLatin1Char('\n'));
    }
    // Dovecot's ids of the POP3 sessions that logged in since the mark.
    QSet<QString> SessoesIniciadas() const {
        static const QRegularExpression re(QStringLiteral("pop3-login: .*Login: user=.*session=<([^>]+)>"));
        QSet<QString> ids;
        for (const QString& linha : LinhasDovecot())
            if (const auto m = re.match(linha); m.hasMatch())
                ids.insert(m.captured(1));
        return ids;
    }
    // The end lines of those sessions, with what each fetched and deleted (a session that began
    // before the mark, such as the test's own delivery check, is not one of them).
    QStringList FinsDeSessao() const {
        static const QRegularExpression re(QStringLiteral("pop3\\(alice\\)<\\d+><([^>]+)>: .*Disconnected"));
        const QSet<QString> ids = SessoesIniciadas();
        QStringList fins;
        for (const QString& linha : LinhasDovecot())
            if (const auto m = re.match(linha); m.hasMatch() && ids.contains(m.captured(1)))
                fins << linha;
        return fins;
    }
    // The copies kept beside the program.
    QStringList Copias() const {
        return QDir(s->pastaPrograma + QStringLiteral("/Arquivo")).entryList(QDir::Files, QDir::Name);
    }

    // "Baixar Tudo" to the monitor, until a session that ends after the ones seen so far; every
    // later session fetches nothing.
    void OutraSessaoNaoBaixaNada() {
        // The sessions before are over (Dovecot logs each end a moment after the monitor's QUIT).
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return SessoesIniciadas().size() == FinsDeSessao().size(); }, 30000))
            << LinhasDovecot().join('\n').toStdString();
        const int antes = FinsDeSessao().size();
        ASSERT_TRUE(ui::WindowChannel::send(kMonitor, kBaixarTudo));
        ASSERT_TRUE(QTest::qWaitFor([&] { return FinsDeSessao().size() > antes; }, 60000))
            << LinhasDovecot().join('\n').toStdString();
        for (const QString& fim : FinsDeSessao().mid(antes))
            EXPECT_TRUE(fim.contains(QStringLiteral("top=0/0, retr=0/0"))) << fim.toStdString();
    }

    // Each bad message: one line of the program's log and one error row name it, and nothing
    // else of it was stored.
    void PostaDeLadoUmaVez(const QString& uidl, const QString& motivo) {
        const QString linha = QStringLiteral("Mensagem posta de lado (UIDL %1, ").arg(uidl);
        EXPECT_EQ(LinhasDoLog(linha), 1) << LogMonitor().toStdString();
        EXPECT_TRUE(LogMonitor().contains(QRegularExpression(QRegularExpression::escape(linha) +
                                                             QStringLiteral("\\d+ bytes\\): ") + motivo)))
            << LogMonitor().toStdString();
        EXPECT_EQ(LinhasDeLogErro(linha), 1);
        for (const Item& i : Itens())
            EXPECT_NE(i.UIDL, uidl);
    }

    QTemporaryDir raiz;
    std::unique_ptr<ServidorTeste> s;
    std::unique_ptr<rest::Client> cliente;
    peers::DovecotPeer* dovecot = nullptr;
    QString monitor, pastaMonitor, arquivos;
    qint64 idCaixa = 0;
    qsizetype inicioLogDovecot = 0;
    QByteArray runtimeAnterior;
};

} // namespace

// A header-less digest and a message that opens with a continuation line cannot be read: both
// are set aside and the messages behind them are fetched.
TEST_F(EntradaHostilTest, UnreadableMessagesAreSetAsideOnceAndTheOthersAreFetched) {
    const QStringList ruins =
        Entrega({"Resumo diario sem cabecalho\r\n\r\nFrom: a@cliente.test\r\nSubject: x\r\n\r\ncorpo\r\n",
                 " continuacao sem cabecalho\r\nFrom: b@cliente.test\r\n\r\ncorpo\r\n"});
    ASSERT_EQ(ruins.size(), 2);
    Entrega({Mensagem("Primeira"), Mensagem("Segunda")});
    ASSERT_NO_FATAL_FAILURE(RodaAte(2, 2));
    for (const QString& uidl : ruins)
        PostaDeLadoUmaVez(uidl, QStringLiteral("a mensagem não pôde ser lida"));
    EXPECT_EQ(Copias().size(), 2) << Copias().join(' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(OutraSessaoNaoBaixaNada());
    for (const QString& uidl : ruins)
        EXPECT_EQ(LinhasDoLog(uidl), 1);
    EXPECT_EQ(Copias().size(), 2);
    EXPECT_EQ(dovecot->messageFiles(mailtest::kUser).size(), 2);
}

// A header line over the session's line limit: the message is set aside, and the session still
// ends with QUIT, so the messages stored before and after it leave the host.
TEST_F(EntradaHostilTest, AMessageWithAnOverLongLineIsSetAsideAndTheSessionEndsWithQuit) {
    Entrega({Mensagem("Antes")});
    const QByteArray linha = "X-Enorme: " + QByteArray(mail::MailSession::kMaxLineBytes + 1024 * 1024, 'x');
    const QStringList ruins =
        Entrega({"From: a@cliente.test\r\nSubject: Enorme\r\n" + linha + "\r\n\r\nc\r\n"});
    ASSERT_EQ(ruins.size(), 1);
    Entrega({Mensagem("Depois")});
    ASSERT_NO_FATAL_FAILURE(RodaAte(2, 1));
    PostaDeLadoUmaVez(ruins[0],
                      QStringLiteral("uma linha passa de %1 bytes").arg(mail::MailSession::kMaxLineBytes));
    // Dovecot logs the session's end a moment after the monitor has stored and set aside.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FinsDeSessao().isEmpty(); }, 30000))
        << LinhasDovecot().join('\n').toStdString();
    const QStringList fins = FinsDeSessao();
    EXPECT_TRUE(fins.first().contains(QStringLiteral("Logged out"))) << fins.first().toStdString();
    EXPECT_TRUE(fins.first().contains(QStringLiteral("del=2/3"))) << fins.first().toStdString();
    const QStringList copias = Copias();
    ASSERT_EQ(copias.size(), 1);
    EXPECT_LT(QFileInfo(s->pastaPrograma + QStringLiteral("/Arquivo/") + copias[0]).size(), 1024);
    ASSERT_NO_FATAL_FAILURE(OutraSessaoNaoBaixaNada());
    EXPECT_EQ(LinhasDoLog(ruins[0]), 1);
}

// Messages without a usable sender, all in one minute: each keeps its own copies and one log
// line names them; a From with a display name only never takes the next header as the address.
TEST_F(EntradaHostilTest, SenderlessMessagesKeepTheirOwnCopiesAndNeverTakeTheNextHeaderAsSender) {
    const QStringList semRemetente = Entrega({
        "To: suporte@peer.test\r\nSubject: Sem From\r\n\r\nNinguem assina.\r\n",
        "From: Fulano de Tal\r\nReply-To: outro@cliente.test\r\nSubject: So o nome\r\n\r\nSo o nome.\r\n",
        "From: <<<@@@>>>\r\nSubject: From ilegivel\r\n\r\nIlegivel.\r\n",
        "",
    });
    ASSERT_EQ(semRemetente.size(), 4);
    Entrega({Mensagem("Normal")});
    ASSERT_NO_FATAL_FAILURE(RodaAte(5, 0));

    for (const QString& uidl : semRemetente)
        EXPECT_EQ(LinhasDoLog(QStringLiteral("mensagem sem remetente (UIDL %1, ").arg(uidl)), 1)
            << LogMonitor().toStdString();
    QStringList copias = Copias();
    EXPECT_EQ(copias.filter(QStringLiteral(".eml")).size(), 4) << copias.join(' ').toStdString();
    EXPECT_EQ(copias.filter(QStringLiteral(".txt")).size(), 4) << copias.join(' ').toStdString();
    for (const QString& c : copias.filter(QStringLiteral(".txt")))
        EXPECT_EQ(LinhasDoLog(QLatin1Char('/') + c.chopped(4) + QStringLiteral(".eml")), 1)
            << c.toStdString();

    const Item soNome = ItemDeAssunto(QStringLiteral("So o nome"));
    EXPECT_FALSE(soNome.Cliente.contains(QStringLiteral("outro"))) << soNome.Cliente.toStdString();
    EXPECT_FALSE(soNome.Cliente.contains(QStringLiteral("Reply-To"))) << soNome.Cliente.toStdString();
    EXPECT_EQ(ItemDeAssunto(QStringLiteral("Normal")).Cliente,
              QStringLiteral("Cliente<cliente@cliente.test>"));
}

// Encoded words that decode to CR, LF and TAB in the sender's name and the subject.
TEST_F(EntradaHostilTest, ControlCharactersOfDecodedHeadersBecomeBlanks) {
    Entrega({"From: =?utf-8?q?Nome=0D=0ALinha?= <nome@cliente.test>\r\nTo: suporte@peer.test\r\n"
             "Subject: =?utf-8?q?linha1=0D=0Alinha2=09fim?=\r\n\r\nCorpo.\r\n"});
    ASSERT_NO_FATAL_FAILURE(RodaAte(1, 0));
    const QList<Item> itens = Itens();
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens[0].Assunto, QStringLiteral("linha1  linha2 fim"));
    EXPECT_EQ(itens[0].Cliente, QStringLiteral("Nome  Linha<nome@cliente.test>"));
    TSQLTickets ticket;
    ASSERT_TRUE(cliente->retrieve(ticket, itens[0].ID_Ticket));
    EXPECT_EQ(ticket.Assunto, QStringLiteral("linha1  linha2 fim"));
}

// An attachment named with a right-to-left override shows its real extension.
TEST_F(EntradaHostilTest, AttachmentNamesLoseDirectionControls) {
    Entrega({"From: Cliente <cliente@cliente.test>\r\nTo: suporte@peer.test\r\nSubject: Fatura\r\n"
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
             "--b\r\nContent-Type: text/plain\r\n\r\nSegue a fatura.\r\n"
             "--b\r\nContent-Type: application/octet-stream\r\n"
             "Content-Disposition: attachment; filename*=utf-8''fatura%E2%80%AEfdp.exe\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nTVo=\r\n--b--\r\n"});
    ASSERT_NO_FATAL_FAILURE(RodaAte(1, 0));
    const QList<Item> itens = Itens();
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens[0].Anexos, QStringLiteral("faturafdp.exe"));
    EXPECT_EQ(LeArquivo(itens[0].Pasta + QStringLiteral("faturafdp.exe")), QByteArray("MZ"));
}

// Several text/plain parts: the text holds every one of them, in order.
TEST_F(EntradaHostilTest, EveryTextPartGoesIntoTheTextInOrder) {
    Entrega({"From: Cliente <cliente@cliente.test>\r\nTo: suporte@peer.test\r\nSubject: Partes\r\n"
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
             "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPrimeira parte.\r\n"
             "--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n"
             "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSegunda parte.\r\n--b--\r\n"});
    ASSERT_NO_FATAL_FAILURE(RodaAte(1, 0));
    const QList<Item> itens = Itens();
    ASSERT_EQ(itens.size(), 1);
    const QString texto = QString::fromUtf8(LeArquivo(itens[0].Pasta + QStringLiteral("email.txt")));
    EXPECT_TRUE(
        texto.contains(QRegularExpression(QStringLiteral("^Primeira parte\\.\\r\\n+Segunda parte\\."))))
        << texto.toStdString();
    EXPECT_EQ(itens[0].Anexos, QStringLiteral("a.pdf"));
}
