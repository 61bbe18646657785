// The small windows offscreen: the first-run assistant walked on a fresh installation, the About box
// (the compiled build, the contact links, the lessons window, the maker's library), the developer
// screen's gate, the button edit and component styling of the base windows, and the start-up's wait
// window while the connection runs off the window's thread.
#include "client/cliente_teste.h"

#include "client/email/untAssinaturas.h"
#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untSobreLogica.h"
#include "client/untSobre.h"
#include "client/untSplash.h"
#include "client/untTestesMormot.h"
#include "client/untVideoAulas.h"
#include "client/untWizard.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "platform/widgets/ButtonEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

const QString kInicial = QStringLiteral("Senha Inicial ç");

class JanelasPequenasTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        GravaConfigCliente(QStringLiteral("SenhaAdminInicial"), kInicial);
        agente = NovoAgente(QStringLiteral("PC1"));
    }
    void TearDown() override {
        DefineCaminhoBibliotecaTarvo(QString());
        ClienteTeste::TearDown();
    }
    std::unique_ptr<Agente> agente;
};

// Runs `acao` on the next modal dialog that opens (within the wait); returns its object name.
QString NoProximoModal(const std::function<void(QWidget*)>& acao, QString* nome) {
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, acao, nome] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            t->stop();
            t->deleteLater();
            *nome = w->objectName();
            acao(w);
        }
    });
    t->start();
    return {};
}

// The assistant's question to the server, answered by its job.
bool PrecisaMostrar(TfrmWizard& w) {
    std::optional<bool> precisa;
    w.PrecisaMostrar([&](bool p) { precisa = p; });
    EXPECT_TRUE(w.Logica().Trabalhos().Espera());
    EXPECT_TRUE(precisa.has_value());
    return precisa.value_or(false);
}

} // namespace

// Every step that reaches the server goes as the window's job: the counter of requests made on the
// GUI thread never moves while the window asks, saves the password and the mailbox.
TEST_F(JanelasPequenasTeste, TheAssistantWalksAFreshInstallationAndThenStaysAway) {
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    TfrmWizard w(agente->sessao);
    ASSERT_TRUE(PrecisaMostrar(w));
    EXPECT_FALSE(w.lbSenhaPadrao->font().strikeOut());
    EXPECT_FALSE(w.lbUmaCaixa->font().strikeOut());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.lbTitulo->text(), QStringLiteral("Bem-vindo (1/4)"));
    EXPECT_EQ(w.btnAvancar->text(), QStringLiteral("&Avançar >>"));

    w.btnAvancar->click();
    EXPECT_EQ(w.passos->currentIndex(), 1);
    EXPECT_EQ(w.lbTitulo->text(), QStringLiteral("Troque a senha padrão (2/4)"));
    // Different confirmation: the warning shows when the field is left, and goes on typing.
    w.edtU_NovaSenha->setFocus();
    QTest::keyClicks(w.edtU_NovaSenha, QStringLiteral("Nova 1"));
    w.edtU_ConfirmaSenha->setFocus();
    QTest::keyClicks(w.edtU_ConfirmaSenha, QStringLiteral("Nova 2"));
    w.edtU_NovaSenha->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(w.lciSenhaIncorreta->isVisibleTo(&w));
    QTest::keyClick(w.edtU_ConfirmaSenha, Qt::Key_Backspace);
    EXPECT_FALSE(w.lciSenhaIncorreta->isVisibleTo(&w));
    QTest::keyClick(w.edtU_ConfirmaSenha, Qt::Key_1);
    w.edtU_SenhaPadrao->setText(kInicial); // typed keys cannot carry "ç"
    w.btnAvancar->click();
    // While the step saves the window shows it waits, and a second click does not save again.
    EXPECT_TRUE(w.Logica().Gravando());
    EXPECT_FALSE(w.btnAvancar->isEnabled());
    w.btnAvancarClick();
    EXPECT_EQ(w.Logica().Trabalhos().Pendentes(), 1);
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    ASSERT_EQ(w.passos->currentIndex(), 2) << ponte->messages().size();
    EXPECT_TRUE(w.btnAvancar->isEnabled());

    // Tab walks the fields in reading order: each server with its port and secure connection.
    w.edtC_Email->setFocus();
    QStringList caminho{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        caminho << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(caminho, QStringList({"edtC_Email", "edtC_Pop3", "edtC_Pop3Porta", "cbbC_Pop3SSL", "edtC_SMTP",
                                    "edtC_SMTPPorta", "cbbC_SMTPSSL", "edtC_Usuario", "edtC_Senha"}));
    w.edtC_Email->setFocus();

    // A missing field stops at its message, with the focus on it.
    ponte->answerMessage(ui::IDOK);
    QTest::keyClicks(w.edtC_Email, QStringLiteral("suporte@empresa.com.br"));
    w.btnAvancar->click();
    EXPECT_EQ(w.passos->currentIndex(), 2);
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("Você deve preencher o campo Endereço Pop3!"));
    EXPECT_EQ(QApplication::focusWidget(), w.edtC_Pop3);
    QTest::keyClicks(w.edtC_Pop3, QStringLiteral("pop.empresa.com.br"));
    QTest::keyClicks(w.edtC_SMTP, QStringLiteral("smtp.empresa.com.br"));
    QTest::keyClicks(w.edtC_Usuario, QStringLiteral("suporte"));
    QTest::keyClicks(w.edtC_Senha, QStringLiteral("segredo"));
    // A provider on 995/465: the ports and "Conexão Segura" are set here, as in the mailbox register.
    EXPECT_EQ(w.edtC_Pop3Porta->text(), QStringLiteral("110"));
    EXPECT_EQ(w.edtC_SMTPPorta->text(), QStringLiteral("587"));
    EXPECT_EQ(w.cbbC_Pop3SSL->currentText(), QStringLiteral("Nenhuma"));
    w.edtC_Pop3Porta->selectAll();
    QTest::keyClicks(w.edtC_Pop3Porta, QStringLiteral("995"));
    w.edtC_SMTPPorta->selectAll();
    QTest::keyClicks(w.edtC_SMTPPorta, QStringLiteral("465"));
    w.cbbC_Pop3SSL->setFocus();
    QTest::keyClick(w.cbbC_Pop3SSL, Qt::Key_Down);
    w.cbbC_SMTPSSL->setFocus();
    QTest::keyClick(w.cbbC_SMTPSSL, Qt::Key_Down);
    QTest::keyClick(w.cbbC_SMTPSSL, Qt::Key_Down);
    EXPECT_EQ(w.cbbC_Pop3SSL->currentText(), QStringLiteral("SSL Implícita"));
    EXPECT_EQ(w.cbbC_SMTPSSL->currentText(), QStringLiteral("SSL Explícita"));
    w.btnAvancar->click();
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    ASSERT_EQ(w.passos->currentIndex(), 3);
    EXPECT_EQ(w.btnAvancar->text(), QStringLiteral("Fin&alizar"));
    EXPECT_EQ(w.lbTitulo->text(), QStringLiteral("Quando você tiver dúvidas (4/4)"));

    // A contact account opens the call handler.
    QList<QUrl> abertos;
    w.AbreEndereco = [&](const QUrl& u) { abertos << u; };
    QList<QLabel*> links;
    for (QLabel* l : w.passos->widget(3)->findChildren<QLabel*>())
        if (l->text().startsWith(QLatin1String("<a href=\"skype:")))
            links << l;
    ASSERT_EQ(links.size(), 4);
    Q_EMIT links[0]->linkActivated(EnderecoChamada(ContatosFabricante().ContasChamada[0]).toString());
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_EQ(abertos[0].scheme(), QStringLiteral("skype"));

    // Finished with the lessons box cleared: Cancel.
    w.btnAvancar->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);

    // The new password is stored, a mailbox exists with its group: the assistant stays away.
    TfrmWizard outra(agente->sessao);
    EXPECT_FALSE(PrecisaMostrar(outra));
    EXPECT_TRUE(outra.lbSenhaPadrao->font().strikeOut());
    EXPECT_TRUE(outra.lbUmaCaixa->font().strikeOut());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela) << "the window never waits on the server";
    auto adminRow = admin->select(TSQLUsuarios::Def(), {QStringLiteral("Senha")}, QStringLiteral("Login=?"),
                                  {QStringLiteral("ADMIN")});
    ASSERT_TRUE(adminRow && adminRow->rowCount() == 1);
    EXPECT_TRUE(ConfereSenha(QStringLiteral("Nova 1"),
                             adminRow->value(0, adminRow->columnIndex(u"Senha")).toString()));
    auto caixas =
        admin->select(TSQLCaixas::Def(),
                      {QStringLiteral("Grupo"), QStringLiteral("POP3_Porta"), QStringLiteral("POP3_SSLTipo"),
                       QStringLiteral("SMTP_Porta"), QStringLiteral("SMTP_SSLTipo")},
                      QString(), {});
    ASSERT_TRUE(caixas && caixas->rowCount() == 1);
    EXPECT_EQ(caixas->value(0, caixas->columnIndex(u"Grupo")).toString(), QStringLiteral("empresa"));
    EXPECT_EQ(caixas->value(0, caixas->columnIndex(u"POP3_Porta")).toString(), QStringLiteral("995"));
    EXPECT_EQ(caixas->value(0, caixas->columnIndex(u"POP3_SSLTipo")).toInt(), 1);
    EXPECT_EQ(caixas->value(0, caixas->columnIndex(u"SMTP_Porta")).toString(), QStringLiteral("465"));
    EXPECT_EQ(caixas->value(0, caixas->columnIndex(u"SMTP_SSLTipo")).toInt(), 2);
}

// The server stopped while a step saves: the reconnect question, and the step stays with what was
// typed; the window can save again.
TEST_F(JanelasPequenasTeste, AStepTheServerDoesNotTakeStaysWithItsValues) {
    TfrmWizard w(agente->sessao);
    ASSERT_TRUE(PrecisaMostrar(w));
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.btnAvancar->click();
    ASSERT_EQ(w.passos->currentIndex(), 1);
    // A wrong initial password is refused by the job's answer: the message, the focus on it.
    w.edtU_SenhaPadrao->setText(QStringLiteral("errada"));
    w.edtU_NovaSenha->setText(QStringLiteral("Nova 1"));
    w.edtU_ConfirmaSenha->setText(QStringLiteral("Nova 1"));
    ponte->answerMessage(ui::IDOK);
    w.btnAvancar->click();
    ASSERT_TRUE(w.Logica().Trabalhos().Espera());
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("A senha padrão não está correta!"));
    EXPECT_EQ(QApplication::focusWidget(), w.edtU_SenhaPadrao);
    EXPECT_EQ(w.passos->currentIndex(), 1);

    // The server stopped.
    w.edtU_SenhaPadrao->setText(kInicial);
    w.edtU_NovaSenha->setText(QStringLiteral("Nova 1"));
    w.edtU_ConfirmaSenha->setText(QStringLiteral("Nova 1"));
    s->mata();
    QStringList perguntas;
    ponte->responde = [&](const QString& Texto) {
        perguntas << Texto;
        // While the question is open the step is still on screen, not saving.
        EXPECT_EQ(w.passos->currentIndex(), 1);
        return IDYES;
    };
    const quint64 naJanela = rest::Client::requestsOnMainThread();
    w.btnAvancar->click();
    ASSERT_TRUE(w.Logica().Trabalhos().Espera(60000));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), naJanela);
    ASSERT_EQ(perguntas.size(), 1) << perguntas.join(u'|').toStdString();
    EXPECT_TRUE(perguntas[0].contains(QStringLiteral("Deseja tentar novamente?")));
    EXPECT_EQ(w.passos->currentIndex(), 1);
    EXPECT_EQ(w.lbTitulo->text(), QStringLiteral("Troque a senha padrão (2/4)"));
    EXPECT_EQ(w.edtU_SenhaPadrao->text(), kInicial);
    EXPECT_EQ(w.edtU_NovaSenha->text(), QStringLiteral("Nova 1"));
    EXPECT_EQ(w.edtU_ConfirmaSenha->text(), QStringLiteral("Nova 1"));
    EXPECT_TRUE(w.btnAvancar->isEnabled());
    EXPECT_FALSE(w.Logica().Gravando());
    ponte->responde = nullptr;
}

TEST_F(JanelasPequenasTeste, TheAssistantEndsWithOkOnlyWithTheLessonsTickedAndEscCancels) {
    TfrmWizard w(agente->sessao);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.MostraPosicao(TPosicaoWizard::pwFinal);
    w.cboxVideoAulas->setChecked(true);
    w.btnAvancar->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);

    TfrmWizard esc(agente->sessao);
    esc.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&esc));
    QTest::keyClick(&esc, Qt::Key_Escape);
    EXPECT_EQ(esc.result(), QDialog::Rejected);
    EXPECT_FALSE(esc.isVisible());
}

TEST_F(JanelasPequenasTeste, TheAboutBoxShowsTheCompiledBuildAndItsLinksAndButtonsWork) {
    TfrmSobre sobre;
    QList<QUrl> abertos;
    sobre.AbreEndereco = [&](const QUrl& u) { abertos << u; };
    sobre.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sobre));
    EXPECT_EQ(sobre.windowTitle(), QStringLiteral("Sobre o Vexor Desk v") + VersaoInstalacao());
    EXPECT_EQ(sobre.lbVersao->text(),
              QStringLiteral("Versão ") + VersaoInstalacao() + QStringLiteral(", Build ") + BuildPrograma());
    EXPECT_EQ(sobre.btn2->text(), QStringLiteral("Novidades do Vexor"));
    EXPECT_EQ(sobre.btn1->text(), QStringLiteral("Videoaulas"));
    ASSERT_EQ(sobre.lbContas.size(), 4);
    Q_EMIT sobre.lbContas[2]->linkActivated(
        EnderecoChamada(ContatosFabricante().ContasChamada[2]).toString());
    Q_EMIT sobre.lbEmail->linkActivated(EnderecoEmail(ContatosFabricante().EmailVendas).toString());
    ASSERT_EQ(abertos.size(), 2);
    EXPECT_EQ(abertos[0].toString(),
              QStringLiteral("skype:") + ContatosFabricante().ContasChamada[2] + QStringLiteral("?call"));
    EXPECT_EQ(abertos[1].toString(), QStringLiteral("mailto:") + ContatosFabricante().EmailVendas);
    // Everything fits: no label is cut.
    for (QLabel* l : sobre.findChildren<QLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width() - 1) << l->text().toStdString();

    // "Videoaulas" opens the lessons window; its link opens the lessons site, "Fechar" closes it.
    QString visto;
    QList<QUrl> aulas;
    NoProximoModal(
        [&](QWidget* w) {
            auto* v = qobject_cast<TfrmVideoAulas*>(w);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->windowTitle(), QStringLiteral("Videoaulas"));
            EXPECT_EQ(v->btnVideos.size(), 6);
            v->AbreEndereco = [&](const QUrl& u) { aulas << u; };
            Q_EMIT v->lbURL->linkActivated(ContatosFabricante().EnderecoVideoAulas);
            v->btnFechar->click();
        },
        &visto);
    sobre.btn1->click();
    EXPECT_EQ(visto, QStringLiteral("frmVideoAulas"));
    ASSERT_EQ(aulas.size(), 1);
    EXPECT_EQ(aulas[0].toString(), ContatosFabricante().EnderecoVideoAulas);

    // "Fechar" closes with OK.
    sobre.btnFechar->click();
    EXPECT_EQ(sobre.result(), QDialog::Accepted);
}

#ifdef VD_TARVO_SO
TEST_F(JanelasPequenasTeste, TheNewsButtonCallsTheMakersLibraryAndSaysWhenThereIsNothingToShow) {
    // The library's service address points at a closed local port: nothing stored, nothing shown.
    const QString pasta = PastaBNM();
    GravaArquivo(pasta + QStringLiteral("tarvo.cfg"),
                 QStringLiteral("EnderecoProducao=https://127.0.0.1:%1/\r\n").arg(PortaUdpLivre()).toUtf8());
    DefineCaminhoBibliotecaTarvo(QStringLiteral(VD_TARVO_SO));
    TfrmSobre sobre;
    sobre.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sobre));
    ponte->answerMessage(ui::IDOK);
    sobre.btn2->click();
    // The call runs off the GUI thread; the message comes back through the bridge.
    ASSERT_TRUE(QTest::qWaitFor([] { return IntegracoesEmAndamento() == 0; }, 30000));
    ASSERT_FALSE(ponte->messages().empty());
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("Nenhuma mensagem para visualizar!"));
    EXPECT_EQ(ponte->messages().back().caption, QStringLiteral("Informação"));
    // The parameter file does not stay behind.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QDir(pasta).entryList({QStringLiteral("arquivo*.tsl")}, QDir::Files).isEmpty(); },
        10000));
}
#endif

TEST_F(JanelasPequenasTeste, AMissingLibraryEndsTheClientWithItsMessage) {
    DefineCaminhoBibliotecaTarvo(raiz.filePath(QStringLiteral("nao-existe/libtarvo.so")));
    ponte->answerMessage(ui::IDOK);
    EXPECT_THROW(ExecutaIntegracaoBNM(TFuncaoBNM::fnAbrirUltima), ui::TerminateRequested);
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_TRUE(
        ponte->messages()[0].text.startsWith(QStringLiteral("($EXDLL-116) DLL tarvo.dll não encontrada!")));
}

TEST_F(JanelasPequenasTeste, TheDeveloperScreenOpensOnlyUnderADebugger) {
    AbreTelaTestes(agente->sessao, nullptr, false);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QString visto;
    NoProximoModal(
        [](QWidget* w) {
            auto* t = qobject_cast<TfrmTestesMormot*>(w);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->edtInclui->text(), QStringLiteral("10"));
            EXPECT_EQ(t->btnInclui->text(), QStringLiteral("Batch ADD"));
            EXPECT_EQ(t->btnParallel->text(), QStringLiteral("Parallel Delete"));
            t->reject();
        },
        &visto);
    AbreTelaTestes(agente->sessao, nullptr, true);
    EXPECT_EQ(visto, QStringLiteral("frmTestesMormot"));
}

TEST_F(JanelasPequenasTeste, TheRegisterEditorsAreButtonEditsStyledByTheBase) {
    TfrmAssinaturas janela(agente->sessao);
    int pesquisas = 0;
    janela.PesquisaDescricao = [&] {
        ++pesquisas;
        return QString();
    };
    janela.resize(900, 600);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // The record-ID editor: read-only, out of the tab order, with its hint and its button.
    EXPECT_TRUE(janela.edtID->isReadOnly());
    EXPECT_EQ(janela.edtID->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(janela.edtID->toolTip(), QStringLiteral("Identificação única do registro"));
    EXPECT_EQ(janela.edtID->buttonCount(), 1);
    // The lookup editor: Alt+Down clicks its button.
    EXPECT_FALSE(janela.edtDescricao->isReadOnly());
    janela.edtDescricao->setFocus();
    QTest::keyClick(janela.edtDescricao, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(pesquisas, 1);
    janela.edtDescricao->button(0)->trigger();
    EXPECT_EQ(pesquisas, 2);

    // Only the exact classes change: a button edit without NavegaClick stays editable.
    widgets::ButtonEdit solto;
    solto.addButton(QIcon());
    FormataComponente(&solto, &janela);
    EXPECT_FALSE(solto.isReadOnly());
    EXPECT_EQ(solto.clickKey(), QKeySequence(Qt::ALT | Qt::Key_Down));
}

TEST_F(JanelasPequenasTeste, TheStartUpWaitWindowShowsWhileTheConnectionRunsAndItsQuestionComesOnTop) {
    // The server reports another build: the question opens over the wait window, which is shown
    // (and keeps being painted) while the connection's thread waits for the answer.
    GravaTslCliente(QStringLiteral("ForcaUpg=1\n"));
    auto a = std::make_unique<Agente>();
    DefineModuloDados(a->dm.get());
    bool esperaVisivel = false;
    QString titulo;
    ponte->responde = [&](const QString&) {
        // The scripted bridge answers on the asking thread: look at the window through the loop.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QStringLiteral("frmEsperaConexao") && w->isVisible()) {
                        esperaVisivel = true;
                        titulo = w->findChild<QLabel*>(QStringLiteral("lbTexto"))->text();
                    }
            },
            Qt::BlockingQueuedConnection);
        return IDYES;
    };
    a->dm->AtualizaPeloServidor = [] { return true; };
    EXPECT_TRUE(ConectaComEspera(*a->dm));
    EXPECT_TRUE(esperaVisivel);
    EXPECT_EQ(titulo, QStringLiteral("Conectando ao servidor do Vexor Desk..."));
    ASSERT_EQ(ponte->textos.size(), 1);
    // Gone once the connection is made.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == QStringLiteral("frmEsperaConexao") && w->isVisible());
}

// The Enter that confirmed the connection window (or its repeat) reaches the login window before
// anything was typed: it asks nothing; a typed wrong password still says so.
TEST_F(JanelasPequenasTeste, TheLoginWindowIgnoresEnterBeforeAUserIsTyped) {
    ponte->responde = [](const QString&) { return IDOK; };
    TSessaoCliente sessao;
    sessao.dm = agente->dm.get();
    TfrmSplash login(sessao, TAutoLogon{});
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    QKeyEvent repetido(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(login.edtLogin, &repetido);
    QTest::keyClick(login.edtLogin, Qt::Key_Return);
    QTest::keyClick(login.edtSenha, Qt::Key_Enter);
    EXPECT_TRUE(ponte->textos.isEmpty()) << ponte->textos.join(u'|').toStdString();
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.result(), QDialog::Rejected);

    QTest::keyClicks(login.edtLogin, QStringLiteral("ADMIN"));
    QTest::keyClicks(login.edtSenha, QStringLiteral("errada"));
    QTest::keyClick(login.edtSenha, Qt::Key_Return);
    EXPECT_EQ(ponte->textos, QStringList{QStringLiteral("Usuário não encontrado ou senha incorreta!")});
    EXPECT_TRUE(login.isVisible());
}
