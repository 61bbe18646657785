// A paused agent leaves the distribution of the running VDesk_Monitor process: the server starts
// the monitor, which polls a Dovecot account for a mailbox that hands tickets out in turn to the
// two agents of its group; a supervisor pauses the first agent from the e-mail flow board's logic,
// the next message delivered into Dovecot goes to the other agent, and after the resume the first
// agent receives mail again.
#include "cliente_teste.h"

#include "client/cases/logic/untFluxoEmailsLogica.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/mail/MailPeers.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using mailtest::Peers;

class PausaDistribuicao : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        dovecot = Peers::get().dovecot();
        ASSERT_NE(dovecot, nullptr);
        dovecot->clearMailbox(mailtest::kUser);
        monitor = s->poeMonitor();
        pastaMonitor = s->xdgDados + QStringLiteral("/Tressel Software/Vexor Desk/VDesk_Monitor");
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        // The server starts the monitor one second after itself.
        GravaArquivo(
            s->pastaPrograma + QStringLiteral("/tsl.cfg"),
            (TslEventos() + QStringLiteral("EsperaAbreMonitor=1\nLocalizacaoArquivos=%1\n").arg(arquivos))
                .toUtf8());
        GravaArquivo(pastaMonitor + QStringLiteral("/cfg_monitor.ini"),
                     QStringLiteral("[Configuracoes]\nServidor=127.0.0.1\nPorta=%1\nSenhaAdmin=%2\n")
                         .arg(s->porta)
                         .arg(kSenhaServicoTeste)
                         .toUtf8());
        runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", s->pastaExecucao.toUtf8());
    }
    void TearDown() override {
        ClienteTeste::TearDown();
        for (qint64 pid : ProcessosDoPrograma(monitor))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
    }

    QString LogMonitor() const {
        return QString::fromUtf8(LeArquivo(pastaMonitor + QStringLiteral("/Logs/Log.txt")));
    }
    QByteArray Mensagem(const QString& remetente, const QString& assunto) const {
        return QStringLiteral("From: Cliente <%1>\r\nTo: suporte@peer.test\r\nSubject: %2\r\n"
                              "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <%3@cliente.test>\r\n\r\n"
                              "Texto.\r\n")
            .arg(remetente, assunto, assunto.toLower().remove(u' '))
            .toUtf8();
    }
    // The agent of the item the monitor filed with that subject; 0 until it is there.
    qint64 AgenteDoItem(const QString& assunto) {
        auto itens = admin->select(TSQLTicketsItem::Def(), {QStringLiteral("ID_Atendente")},
                                   QStringLiteral("Assunto=?"), {assunto});
        if (!itens || itens->rowCount() != 1)
            return 0;
        return itens->value(0, 1).toLongLong();
    }
    // Delivers a message into Dovecot and waits until the monitor filed it; its agent.
    qint64 Entrega(const QString& remetente, const QString& assunto) {
        EXPECT_TRUE(dovecot->seed(mailtest::kUser, Mensagem(remetente, assunto)));
        qint64 agente = 0;
        EXPECT_TRUE(Espera([&] { return (agente = AgenteDoItem(assunto)) != 0; }, 90000))
            << LogMonitor().toStdString();
        return agente;
    }

    peers::DovecotPeer* dovecot = nullptr;
    QString monitor, pastaMonitor, arquivos;
    QByteArray runtimeAnterior;
};

} // namespace

TEST_F(PausaDistribuicao, APausedAgentIsPassedOverAndReceivesMailAgainAfterTheResume) {
    qint64 caixa = 0, ana = 0, beto = 0, supervisor = 0;
    {
        auto db = s->abreBanco();
        db->createMissingTables();
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Email = QStringLiteral("suporte@peer.test");
        c.TipoDistribuicao = tdFila;
        c.POP3_Ativo = true;
        c.POP3_Host = QStringLiteral("127.0.0.1");
        c.POP3_Porta = QString::number(dovecot->plainPort());
        c.POP3_Usuario = mailtest::kUser;
        c.POP3_Senha = mailtest::kPassword;
        caixa = db->add(c, true, false);
        TSQLGruposAcesso atendimento;
        atendimento.Nome = QStringLiteral("Atendimento");
        atendimento.RecebeCaixas = QStringLiteral(".%1.").arg(caixa);
        atendimento.AcessaCaixas = atendimento.RecebeCaixas;
        const qint64 g = db->add(atendimento, true, false);
        TSQLGruposAcesso supervisao;
        supervisao.Nome = QStringLiteral("Supervisão");
        supervisao.AcessaTelas = QStringLiteral("<10@1010>");
        const qint64 gs = db->add(supervisao, true, false);
        auto usuario = [&](const QString& nome, qint64 grupo) {
            TSQLUsuarios u;
            u.Login = nome.toUpper();
            u.Nome = nome;
            u.Senha = QStringLiteral("x");
            u.IDGrupo = int(grupo);
            return db->add(u, true, false);
        };
        ana = usuario(QStringLiteral("Ana"), g);
        beto = usuario(QStringLiteral("Beto"), g);
        supervisor = usuario(QStringLiteral("Sara"), gs);
    }
    ASSERT_LT(ana, beto); // the turn serves the lower ID first
    IniciaServidor();
    ASSERT_TRUE(Espera([&] { return LogMonitor().contains(QStringLiteral("painel criado")); }, 30000))
        << LogMonitor().toStdString();

    // The supervisor pauses ana from the board.
    auto sup = NovoAgenteComoUsuario(QStringLiteral("SUP"), supervisor);
    ASSERT_TRUE(sup->sessao.GrupoAcessoAtivo);
    TFluxoEmails quadro(sup->sessao);
    TResultado r;
    quadro.Pausa(ana, true, [&](const TResultado& x) { r = x; });
    ASSERT_TRUE(quadro.Trabalhos().Espera());
    ASSERT_TRUE(r.Ok()) << r.Erro().toStdString();

    // The first message would be ana's turn: it goes to beto.
    EXPECT_EQ(Entrega(QStringLiteral("joao@cliente.test"), QStringLiteral("Primeiro pedido")), beto);

    // Resumed, ana is back in the turn: the next message wraps around to her.
    quadro.Pausa(ana, false, [&](const TResultado& x) { r = x; });
    ASSERT_TRUE(quadro.Trabalhos().Espera());
    ASSERT_TRUE(r.Ok()) << r.Erro().toStdString();
    EXPECT_EQ(Entrega(QStringLiteral("maria@cliente.test"), QStringLiteral("Segundo pedido")), ana);
}
