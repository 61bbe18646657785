// The e-mail view live: the server and the monitor as real processes, a mailbox read from the
// Dovecot peer; a message delivered there is taken by the monitor and its NOVO_EMAIL, received
// through the relay, puts the row into the open folder once, with the folder's counter.
#include "client/cliente_teste.h"
#include "common/untSenhas.h"

#include "client/email/logic/untEmailsLogica.h"
#include "model/dbCaixas.h"
#include "model/dbUsuarios.h"
#include "monitor/pares_monitor_teste.h"
#include "platform/mail/MailPeers.h"

#include <csignal>

namespace {

class EmailsVivoTeste : public ClienteTeste {
protected:
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        ClienteTeste::TearDown();
        for (qint64 pid : ProcessosDoPrograma(monitor))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    QString monitor;
};

} // namespace

TEST_F(EmailsVivoTeste, AMessageDeliveredIntoDovecotAppearsOnceInTheOpenFolder) {
    peers::DovecotPeer* dovecot = mailtest::Peers::get().dovecot();
    ASSERT_NE(dovecot, nullptr);
    dovecot->clearMailbox(mailtest::kUser);

    // The server starts the monitor; both keep the item files in a folder of the test.
    const QString arquivos = raiz.filePath(QStringLiteral("Arquivos"));
    QDir().mkpath(arquivos);
    GravaArquivo(
        s->pastaPrograma + QStringLiteral("/tsl.cfg"),
        (TslEventos() + QStringLiteral("EsperaAbreMonitor=1\nLocalizacaoArquivos=%1\n").arg(arquivos))
            .toUtf8());
    monitor = s->poeMonitor();
    GravaArquivo(s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor/cfg_monitor.ini"),
                 QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                     .arg(s->porta)
                     .arg(kSenhaServicoTeste)
                     .toUtf8());
    qint64 idCaixa = 0, idUsuario = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        c.Email = QStringLiteral("suporte@peer.test");
        RecebePeloDovecot(c, *dovecot);
        idCaixa = db->add(c, true, false);
        TSQLUsuarios u;
        u.Login = QStringLiteral("ANA");
        u.Nome = QStringLiteral("Ana");
        u.Administrador = true;
        u.Senha = GeraHashSenha(QStringLiteral("x"));
        idUsuario = db->add(u, true, false);
    }
    IniciaServidor();

    auto a = NovoAgente(QStringLiteral("ATEND1"), QStringLiteral("ANA"), QStringLiteral("x"));
    ASSERT_TRUE(a->sessao.UsuarioAtivo);
    ASSERT_EQ(a->sessao.UsuarioAtivo->ID, idUsuario);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    const int inteira = v.Arvore().PegaIndexPeloIDCaixa(int(idCaixa) + DeslocamentoEntrada);
    ASSERT_GE(inteira, 0);
    ASSERT_TRUE(v.MostraPasta(inteira));
    EXPECT_FALSE(v.Arvore().Pasta(inteira).Visivel());
    LigaEventos(*a);
    QStringList tipos;
    a->eventos->TrataMensagem = [&](const QString& t) {
        TEscopoSessao escopo(a->sessao);
        TMensagem m;
        m.FromString(t);
        tipos << m.Tipo;
        v.TrataMensagemInterna(t);
    };
    ASSERT_TRUE(Espera([&] { return a->eventos->isConnected(); }));
    // The monitor announces new mail through its own link: the message is delivered once it has one.
    const QString logMonitor =
        s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor/Logs/Log.txt");
    ASSERT_TRUE(Espera(
        [&] {
            return QString::fromUtf8(LeArquivo(logMonitor))
                .contains(QStringLiteral("Comunicador Interno: pareado"));
        },
        30000));

    ASSERT_TRUE(dovecot->seed(mailtest::kUser,
                              "From: Maria Souza <maria@cliente.test>\r\nTo: suporte@peer.test\r\n"
                              "Subject: Impressora parada\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\n"
                              "Message-ID: <impressora@cliente.test>\r\n\r\nA impressora parou.\r\n"));
    ASSERT_TRUE(Espera([&] { return v.Modelo().rowCount() > 0; }, 120000)) << tipos.join(u',').toStdString();
    ASSERT_TRUE(Espera([&] { return dovecot->messageFiles(mailtest::kUser).isEmpty(); }, 30000));
    // Once, with its counter; the same announcement again changes nothing.
    ASSERT_EQ(v.Modelo().rowCount(), 1);
    const TLinhaEmail& linha = v.Modelo().Linha(0);
    EXPECT_EQ(linha.Assunto, QStringLiteral("Impressora parada"));
    EXPECT_EQ(linha.De(), QStringLiteral("Maria Souza"));
    EXPECT_EQ(v.Arvore().Pasta(inteira).Caption(), QStringLiteral("Atendimento - Suporte (1/1)"));
    v.TrataMensagemInterna(TMensagem{QStringLiteral("NOVO_EMAIL"), QString::number(linha.ID),
                                     QString::number(idCaixa), QStringLiteral("0"), QStringLiteral("0"),
                                     QStringLiteral("16/12/2026 10:00:00")}
                               .ToString());
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 1);
    EXPECT_EQ(v.Arvore().Pasta(inteira).Caption(), QStringLiteral("Atendimento - Suporte (1/1)"));
    // The body the monitor stored is the one the pane reads (the same store root).
    DefineProvedorLocalizacaoArquivos([arquivos] { return arquivos; });
    EXPECT_TRUE(
        CarregaConteudo(a->sessao, linha, false).Corpo.contains(QStringLiteral("A impressora parou.")));
}
