// The spelling windows offscreen over the real server: the word manager (screen 16) registered and
// searching on its first show, Enter in the filter, the captions following the view, the selection
// menu; the editors named mmoCorpo/mmoTexto getting the underline on focus (others not) and the
// word added from the menu stored; the mailbox register's "Testar" buttons opening the test
// dialogs with the editors' values, a fresh log each time, and the POP3 chain shown in the log.
#include "platform/mail/MailPeers.h"

#include "client/cliente_teste.h"

#include "client/cases/untCaixas.h"
#include "client/cases/untTelasAdministracao.h"
#include "client/email/untGerenciadorDicionario.h"
#include "client/email/untTestaPOP3.h"
#include "client/email/untTestaSMTP.h"
#include "client/logic/untDicionarioCompleto.h"
#include "client/untOrtografia.h"
#include "model/dbPalavrasDicionario.h"
#include "platform/spell/EditorWatcher.h"
#include "platform/spell/SpellMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

namespace {

// Fixture for the tests below: SetUp leaves the server running and an administrator in agente,
// whose sessao the screens and checkers are built on. Words are put straight into storage through
// admin, so what a screen shows has travelled through the server. agente isn't released in
// TearDown; it goes with the fixture object, after the base TearDown has run.
class OrtografiaJanelasTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ConfirmaTudo();
        agente = NovoAdministrador();
    }
    void TearDown() override {
        // Some tests install an actor provider that outlives their own scope; an empty one is put
        // back so the next test doesn't start with "Ana" as the actor.
        DefineProvedorAtor({});
        ClienteTeste::TearDown();
    }
    // Stores one word as pending or released. It returns void because ASSERT_GT can only be used
    // in such a function; a failed insert ends this helper, not the calling test.
    void Palavra(const QString& p, bool liberada) {
        TSQLPalavrasDicionario w;
        w.Palavra = p;
        w.Liberada = liberada;
        ASSERT_GT(admin->add(w, true, false), 0);
    }
    std::unique_ptr<Agente> agente;
};

// Reads the texts the view shows, in row order. An empty model gives an empty list, so it can be
// polled while a search is still running; the view must already have a model.
QStringList Itens(QListView* lista) {
    QStringList l;
    for (int r = 0; r < lista->model()->rowCount(); ++r)
        l << lista->model()->index(r, 0).data().toString();
    return l;
}

} // namespace

TEST_F(OrtografiaJanelasTeste, TheWordManagerSearchesOnItsFirstShowAndFollowsTheView) {
    Palavra(QStringLiteral("pendente"), false);
    Palavra(QStringLiteral("liberada"), true);
    Palavra(QStringLiteral("liberal"), true);
    TRegistroTelas registro;
    RegistraTelaDicionario(registro, agente->sessao);
    for (const TDefBloco& b : BlocosPrincipal()) {
        if (b.ID == IDTelaDicionario)
            EXPECT_TRUE(BlocoVisivel(agente->sessao, registro, b));
    }
    // The unique_ptr owns the window; janela below is only a typed view of it, null if the
    // registry made another class.
    std::unique_ptr<QObject> tela(registro.PegaFormTela(IDTelaDicionario));
    auto* janela = qobject_cast<TfrmGerenciadorDicionario*>(tela.get());
    ASSERT_TRUE(janela);
    janela->resize(900, 600);
    janela->show();
    // Nothing was clicked or typed, so this list can only come from the search made on show. Of
    // the three stored words only "pendente" isn't released, which also proves the initial filter.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Itens(janela->lstPalavras) == QStringList{QStringLiteral("pendente")}; }));
    EXPECT_TRUE(janela->rbPendentes->isChecked());
    EXPECT_EQ(janela->btnAdd->text(), QStringLiteral("Adicionar"));
    EXPECT_EQ(janela->btnQuemCadastrou->text(), QStringLiteral("Quem cadastrou essa palavra?"));
    EXPECT_EQ(janela->lciPalavras->text(), QStringLiteral("Palavras aguardando liberação"));

    janela->rbLiberadas->setChecked(true);
    janela->edtPalavra->setText(QStringLiteral("libera"));
    janela->edtPalavra->setFocus();
    QTest::keyClick(janela->edtPalavra, Qt::Key_Return);
    // The list held one row before, so two rows mean the new result has arrived. "libera" begins
    // both "liberada" and "liberal"; their order is checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Itens(janela->lstPalavras).size() == 2; }));
    EXPECT_EQ(Itens(janela->lstPalavras),
              (QStringList{QStringLiteral("liberada"), QStringLiteral("liberal")}));
    EXPECT_EQ(janela->btnAdd->text(), QStringLiteral("Nova"));
    EXPECT_EQ(janela->btnQuemCadastrou->text(), QStringLiteral("Quem liberou essa palavra?"));
    EXPECT_EQ(janela->lciPalavras->text(), QStringLiteral("Palavras liberadas"));

    QStringList menu;
    for (QAction* a : janela->btnSelecao->menu()->actions())
        menu << a->text();
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Marcar tudo"), QStringLiteral("Desmarcar tudo"),
                                 QStringLiteral("Inverter seleção")}));
    // Action 0 is "Marcar tudo", as the caption list above has just pinned down; with two rows
    // listed, two marks are expected.
    janela->btnSelecao->menu()->actions().at(0)->trigger();
    EXPECT_EQ(janela->Logica().Modelo().Marcadas().size(), 2);

    // Who: the label shows it, then empties itself.
    janela->lstPalavras->setCurrentIndex(janela->lstPalavras->model()->index(0, 0));
    janela->btnQuemCadastrou->click();
    // The answer doesn't come within the click, so the label is polled until it has text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->lbQuem->text().isEmpty(); }));
    EXPECT_EQ(janela->lbQuem->text(), QStringLiteral("Adicionado por: (Sistema) / Liberado por: (Sistema)"));
    // Called directly, so the check doesn't depend on how long the label keeps its text.
    janela->Logica().ZeraQuem();
    EXPECT_TRUE(janela->lbQuem->text().isEmpty());
}

TEST_F(OrtografiaJanelasTeste, OnlyTheNamedEditorsGetSpellingAndAnAddedWordIsStored) {
    DefineProvedorAtor([] { return std::optional<TAtor>(TAtor{1, QStringLiteral("Ana"), true, {}}); });
    TDicionarioCompleto dicionario;
    // The dictionary is published before the checker is built over it. The local dicionario is
    // also declared first, so it outlives the checker that holds its address.
    dicionario.Publica(
        std::shared_ptr<const spell::Dictionary>(spell::Dictionary::open(ArquivoDicionarioCompleto())));
    TVerificadorOrtografico verificador(agente->sessao, &dicionario);
    // A filter on the application object sees the events of every widget in this thread, so the
    // editors created below need no registration of their own. It goes in before they exist.
    qApp->installEventFilter(&verificador.Observador());
    QCoreApplication::processEvents();
    // Without a dictionary nothing would be underlined and the checks below would say nothing
    // about the editors, so the test stops here.
    ASSERT_TRUE(verificador.Logica().Verificador().hasDictionary());

    QWidget janela;
    auto* corpo = new QPlainTextEdit(&janela);
    corpo->setObjectName(QStringLiteral("mmoCorpo"));
    auto* outro = new QPlainTextEdit(&janela);
    // Same class and same parent as corpo; only the object name differs, so the name alone decides
    // which one is attached.
    outro->setObjectName(QStringLiteral("mmoObservacao"));
    outro->move(0, 200);
    janela.resize(500, 400);
    corpo->resize(480, 180);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_TRUE(spell::EditorWatcher::isAttached(corpo));
    EXPECT_FALSE(spell::EditorWatcher::isAttached(outro));

    corpo->setFocus();
    // Offsets used below: "A" is at 0, "impresora" covers 2 to 10 (start 2, length 9), "do" is at
    // 12 and "Vexorr" covers 15 to 20.
    QTest::keyClicks(corpo, QStringLiteral("A impresora do Vexorr"));
    QCoreApplication::processEvents();
    bool sublinhada = false;
    // The underline is looked for in the block layout's extra formats, not in the document's
    // character formats: it is drawn over the text without becoming part of it.
    for (const QTextLayout::FormatRange& r : corpo->document()->firstBlock().layout()->formats())
        sublinhada = sublinhada || (r.start == 2 && r.length == 9 &&
                                    r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline);
    EXPECT_TRUE(sublinhada);

    // "Adicionar" on "Vexorr": known at once, and stored for everybody.
    QTextCursor c = corpo->textCursor();
    // Position 18 falls inside "Vexorr" (15 to 20), so the point taken from the cursor rectangle
    // lies on that word.
    c.setPosition(18);
    const QPoint ponto = corpo->cursorRect(c).center();
    std::unique_ptr<QMenu> menu(spell::createSpellMenu(corpo, ponto, verificador.Logica().Verificador(),
                                                       verificador.Observador().addWord));
    // Found by object name, so the check doesn't depend on the caption or on the action's place in
    // the menu.
    QAction* adicionar = menu->findChild<QAction*>(QStringLiteral("spellAddWord"));
    ASSERT_TRUE(adicionar);
    adicionar->trigger();
    EXPECT_TRUE(verificador.Logica().Verificador().isCorrect(QStringLiteral("Vexorr")));
    // The checker knows the word at once, but the row reaches the server later, hence the wait.
    // The query uses "vexorr": the word is stored in lower case though typed with a capital. r is
    // tested before use because a select may give no result.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto r = admin->select(TSQLPalavrasDicionario::Def(), {}, QStringLiteral("Palavra=?"),
                               {QStringLiteral("vexorr")});
        return r && r->rowCount() == 1;
    }));
    // Taken off before the locals go away, so their destruction no longer passes through the
    // observer.
    qApp->removeEventFilter(&verificador.Observador());
}

TEST_F(OrtografiaJanelasTeste, TestarOpensTheDialogsWithTheEditorsValues) {
    // The peer belongs to the shared Peers object; without a running one there is nothing to
    // connect to and the test stops.
    peers::DovecotPeer* peer = mailtest::Peers::get().dovecot();
    ASSERT_NE(peer, nullptr);
    // The client's TLS settings get the test authority's certificate before any dialog opens, so
    // that the peer's certificate can be verified.
    GravaTslCliente(QStringLiteral("ArquivoCAEmail=%1\n").arg(mailtest::Peers::get().pki().caCert));
    TRegistroTelas registro;
    RegistraTelasAdministracao(registro, agente->sessao, [] {});
    std::unique_ptr<QObject> tela(registro.PegaFormTela(IDTelaCaixas));
    auto* caixas = qobject_cast<TfrmCaixas*>(tela.get());
    ASSERT_TRUE(caixas);
    caixas->resize(1100, 760);
    caixas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(caixas));
    ASSERT_TRUE(caixas->Logica().Trabalhos().Espera()); // the row comes by job
    // isHidden is asked instead of isVisible: a widget on an unselected tab isn't visible, but it
    // counts as hidden only when hidden explicitly.
    EXPECT_FALSE(caixas->btnTestarPOP3->isHidden());
    EXPECT_FALSE(caixas->btnTestaSMTP->isHidden()); // on the tab not shown
    // Filled in only after the row's job has ended, so a late row can't replace these values.
    caixas->edtPOP3_Host->setText(QStringLiteral("localhost"));
    caixas->edtPOP3_Porta->setText(QString::number(peer->plainPort()));
    caixas->edtPOP3_Usuario->setText(mailtest::kUser);
    caixas->edtPOP3_Senha->setText(mailtest::kPassword);
    caixas->cbbPOP3_SSL->setCurrentIndex(2);

    // The second round proves that the log starts empty again after a first round has filled it.
    for (int vez = 0; vez < 2; ++vez) {
        QStringList log;
        QString rotulo;
        // Queued before the click, because the click doesn't return while the modal dialog is
        // open; the lambda runs inside the dialog's event loop. The captured locals stay valid,
        // since the click ends only after reject.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TfrmTestaPOP3*>(QApplication::activeModalWidget());
            if (!d)
                return;
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Testar POP3"));
            EXPECT_EQ(d->btnConnect->text(), QStringLiteral("Conectar"));
            EXPECT_TRUE(d->DisplayMemo->toPlainText().isEmpty()); // a fresh log every time
            EXPECT_EQ(d->Logica().TipoSSL, 2);
            d->btnConnect->click();
            EXPECT_TRUE(QTest::qWaitFor([d] { return d->Logica().Terminado(); }, 30000));
            // Log and label are copied out before the dialog closes, to be checked after the click
            // returns. If no dialog came up they stay empty and those checks fail.
            log = d->DisplayMemo->toPlainText().split(u'\n');
            rotulo = d->InfoLabel->text();
            d->reject();
        });
        caixas->btnTestarPOP3->click();
        EXPECT_EQ(rotulo, QStringLiteral("Teste concluído: o servidor aceitou o usuário e a senha."));
        EXPECT_TRUE(log.contains(QStringLiteral("! Post connection check ok")))
            << log.join(u'\n').toStdString();
        // value gives an empty string for an index out of range, so an empty log (index -1) fails
        // the comparison instead of crashing.
        EXPECT_EQ(log.value(log.size() - 1), QStringLiteral("Senha: OK!!"));
        EXPECT_FALSE(log.join(u'\n').contains(mailtest::kPassword));
    }

    // The checks in the lambda are skipped when no dialog appears; this flag turns that case into
    // a failure.
    bool abriu = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TfrmTestaSMTP*>(QApplication::activeModalWidget());
        if (!d)
            return;
        abriu = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Testar SMTP"));
        EXPECT_EQ(d->ConnectButton->text(), QStringLiteral("Conectar"));
        // At this limit QPlainTextEdit drops its oldest blocks, so a long session can't grow the
        // log without end.
        EXPECT_EQ(d->DisplayMemo->maximumBlockCount(), 201);
        d->reject();
    });
    caixas->btnTestaSMTP->click();
    EXPECT_TRUE(abriu);
}

// A fresh installation has no mailbox: what the administrator types into the empty register (and
// the marks he ticks) starts a new mailbox instead of vanishing, and "Testar" gets it as typed.
TEST_F(OrtografiaJanelasTeste, TypingIntoTheEmptyMailboxRegisterStartsAMailboxAndTestarGetsIt) {
    TRegistroTelas registro;
    RegistraTelasAdministracao(registro, agente->sessao, [] {});
    std::unique_ptr<QObject> tela(registro.PegaFormTela(IDTelaCaixas));
    auto* caixas = qobject_cast<TfrmCaixas*>(tela.get());
    ASSERT_TRUE(caixas);
    caixas->resize(1100, 760);
    caixas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(caixas));
    ASSERT_TRUE(caixas->Logica().Trabalhos().Espera());
    ASSERT_FALSE(caixas->Cadastro().TemLinha()) << "no mailbox yet";
    // The SMTP fields must be on the current tab, because digita clicks on them with the mouse.
    caixas->tabs->setCurrentIndex(1);
    // Types as a user does, with click and keys. setText would not do: QLineEdit emits textEdited
    // only for the user's own edits.
    auto digita = [](QLineEdit* e, const QString& texto) {
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClicks(e, texto);
    };
    digita(caixas->edtSMTP_Host, QStringLiteral("smtp.empresa.com.br"));
    // Already in editing after the first field, so the fields that follow go into the same new
    // mailbox.
    EXPECT_TRUE(caixas->Cadastro().EmEdicao());
    digita(caixas->edtSMTP_Porta, QStringLiteral("465"));
    digita(caixas->edtSMTP_Usuario, QStringLiteral("suporte"));
    digita(caixas->edtSMTP_Senha, QStringLiteral("segredo"));
    for (const char* marca : {"cboxSMTP_RequerAuth", "cboxSMTP_LogonSeguro"}) {
        auto* c = caixas->findChild<QCheckBox*>(QString::fromLatin1(marca));
        ASSERT_NE(c, nullptr) << marca;
        c->click();
    }
    // Read again after the other fields and the marks, to show that starting the record and going
    // on typing didn't clear the first value.
    EXPECT_EQ(caixas->edtSMTP_Host->text(), QStringLiteral("smtp.empresa.com.br"));

    // Carry the dialog's values out of the lambda; they stay empty, and the comparisons fail, if
    // the dialog never opened.
    QString host, porta, usuario, senha;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TfrmTestaSMTP*>(QApplication::activeModalWidget());
        if (!d)
            return;
        host = d->Logica().Host;
        porta = d->Logica().Porta;
        usuario = d->Logica().Usuario;
        senha = d->Logica().Senha;
        d->reject();
    });
    caixas->btnTestaSMTP->click();
    EXPECT_EQ(host, QStringLiteral("smtp.empresa.com.br"));
    EXPECT_EQ(porta, QStringLiteral("465"));
    EXPECT_EQ(usuario, QStringLiteral("suporte"));
    EXPECT_EQ(senha, QStringLiteral("segredo"));
    // Marcado takes the name without the "cbox" prefix: the box cboxSMTP_RequerAuth is asked for
    // as SMTP_RequerAuth.
    EXPECT_TRUE(caixas->Marcado(QStringLiteral("SMTP_RequerAuth")));
    EXPECT_TRUE(caixas->Marcado(QStringLiteral("SMTP_LogonSeguro")));
}

// After the "Ortografia" dialog the checked text has the focus again, so the screen's Ctrl+Enter
// ("Enviar") works as the button does. The process's dictionary is loaded as the program loads it,
// and is ready before the checker starts.
TEST_F(OrtografiaJanelasTeste, CtrlEnterStillSendsAfterTheSpellingDialog) {
    DefineProvedorAtor([] { return std::optional<TAtor>(TAtor{1, QStringLiteral("Ana"), true, {}}); });
    TDicionarioCompleto& dicionario = TCarregarDicionario::Inicia();
    // Loading goes on after Inicia returns, so its end is awaited for up to 60 seconds. Being
    // ready is checked apart from having a dictionary, and a missing one prints the path it was
    // sought at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dicionario.Status() == dcsPronto; }, 60000));
    ASSERT_TRUE(dicionario.Dicionario()) << ArquivoDicionarioCompleto().toStdString();
    QObject dono;
    TVerificadorOrtografico* verificador = CriaVerificadorOrtografico(agente->sessao, &dono);
    // VerificaOrtografia below receives only the editor, so the checker just created must be the
    // one the global accessor returns.
    ASSERT_EQ(VerificadorOrtografico(), verificador);
    ASSERT_TRUE(verificador->Logica().Verificador().hasDictionary());

    QWidget janela;
    auto* corpo = new QPlainTextEdit(&janela);
    corpo->setObjectName(QStringLiteral("mmoCorpo"));
    auto* enviar = new QAction(QStringLiteral("Enviar [Ctrl + Enter]"), &janela);
    // Qt::Key_Return is the main key and Qt::Key_Enter the one on the numeric keypad; both must
    // send.
    enviar->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // With this context the shortcut fires only while janela or one of its children has the focus,
    // which is why losing the focus after the dialog would stop Ctrl+Enter.
    enviar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    janela.addAction(enviar);
    int enviou = 0;
    QObject::connect(enviar, &QAction::triggered, [&] { ++enviou; });
    janela.resize(500, 300);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    corpo->setFocus();
    QTest::keyClicks(corpo, QStringLiteral("A impresora"));

    bool abriu = false;
    QTimer fecha;
    // VerificaOrtografia blocks while its dialog is open, so a repeating timer looks for it every
    // 50 ms and closes it; a single shot could fire before the dialog is up.
    QObject::connect(&fecha, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            abriu = true;
            modal->close();
        }
    });
    fecha.start(50);
    VerificaOrtografia(corpo);
    // Stopped at once, so that it can't close a modal window opened later.
    fecha.stop();
    EXPECT_TRUE(abriu);
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), corpo);
    // Sent to whichever widget really has the focus, as a keyboard would. Exactly one trigger is
    // expected, though two shortcuts are set on the action.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(enviou, 1);
}
