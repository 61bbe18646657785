// The compose tab offscreen over the real server: the autosave timer saves once after the first
// keystroke in the body, Ctrl+V of a list into "Cc:" replaces the field, and in the e-mail view
// "Responder" opens one tab per item, "Fechar" answered Yes keeps the draft and No deletes it, a
// double Ctrl+Enter sends one item, and the most-used gallery inserts the chosen answer. The tab's
// server work runs as jobs: opening a reply or a forward, saving and sending make no request on the
// window's thread; with the server stopped a send or a save keeps the text and says why; a tab
// closed before its opening returns leaves nothing behind. After the spelling dialog opened from the
// ribbon, Ctrl+Enter in the text still sends.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "client/email/untNovoEmail.h"
#include "client/logic/untDicionarioCompleto.h"
#include "client/untOrtografia.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTickets.h"
#include "platform/rest/Client.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/FolderBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace ui;

namespace {

// Each test starts from the same small database: one mailbox, one customer with one address, one
// ticket, and one inbox item whose body is a file on disk. The literal counts in the tests, such
// as one customer or one item in tilEntrada, rest on that seed, so a row added here changes them.
class JanelaNovoEmailTeste : public ClienteTeste {
protected:
    // Rows are added parent first, because each later one stores the ID that add returned for the
    // earlier: mailbox and customer, then the address, the ticket and the item.
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        DefineProvedorLocalizacaoArquivos([this] { return arquivos; });
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        c.Email = QStringLiteral("suporte@vexor.test");
        c.SMTP_Ativo = true;
        // This text comes back as the subject of a new e-mail from the mailbox, and so also in its
        // tab caption once a recipient is set.
        c.AssuntoPadrao = QStringLiteral("Vexor Suporte");
        caixa = admin->add(c, true, false);
        TSQLClientes cl;
        cl.Nome = QStringLiteral("João da Silva");
        const qint64 cliente = admin->add(cl, true, false);
        TSQLClientesEmails e;
        e.ID_Cliente = int(cliente);
        e.Email = QStringLiteral("joao@cliente.test");
        admin->add(e, true, false);
        TSQLTickets t;
        t.Tipo = ttEmail;
        t.ID_Caixa = int(caixa);
        t.ID_Cliente = int(cliente);
        t.ID_Atendente = 1;
        t.Protocolo = QStringLiteral("{26A.1}");
        const qint64 ticket = admin->add(t, true, false);
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Caixa = int(caixa);
        i.ID_Atendente = 1;
        i.Localizacao = tilEntrada;
        // The bracketed code and the old "RE:" are there to be stripped: the reply's subject must
        // be "Re: Impressora parada", with a single prefix, and its tab caption starts with the
        // bare "Impressora parada".
        i.Assunto = QStringLiteral("{ABC-12345} RE: Impressora parada");
        i.Cliente = QStringLiteral("joao@cliente.test");
        // The forward test expects this day written out as "Em 16 de Dezembro de 2026"; the year
        // and month given to SetPath_Ano and SetPath_Mes below agree with it.
        i.Enviado_EM = orm::toDayCount(QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
        i.SetProtocolo(QStringLiteral("{26A.1}"));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        item = admin->add(i, true, false);
        // The stored ID goes into the record before MontaDestino builds the folder from it, so the
        // folder belongs to the item as it stands in the database.
        i.ID = item;
        StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), QStringLiteral("A impressora parou."));
        agente = NovoAgente(QStringLiteral("PC1"));
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        // The ID matches ID_Atendente of the seeded ticket and item, and IDUsuario of the usage
        // rows that the gallery test adds.
        agente->sessao.UsuarioAtivo->ID = 1;
        agente->sessao.UsuarioAtivo->Nome = QStringLiteral("Carla Dias");
        agente->sessao.UsuarioAtivo->Administrador = true;
        // Questions are answered by their exact text. One without an entry in respostas gets Yes,
        // which is how the send confirmation passes unattended; a test that needs No or Cancel
        // must set its entry before the action that asks.
        ponte->responde = [this](const QString& t) { return respostas.value(t, IDYES); };
    }
    // The provider's lambda holds this fixture's pointer, so it is replaced by an empty one before
    // the fixture is destroyed.
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        ClienteTeste::TearDown();
    }

    // Counts the items with this Localizacao through the test's own connection, not through the
    // window's state. A failed query gives -1, so it cannot pass for an expected 0.
    qint64 Conta(int localizacao) {
        return admin->count(TSQLTicketsItem::Def(), QStringLiteral("Localizacao=?"), {localizacao})
            .value_or(-1);
    }

    // The view with the mailbox's own folder on screen and its only row focused.
    std::unique_ptr<TfrmEmails> AbreTela() {
        auto janela = std::make_unique<TfrmEmails>(agente->sessao);
        janela->resize(1280, 720);
        janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        // Focus and key events go to the active window, so being exposed is not enough for the
        // tests that type or look at focusWidget().
        janela->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela.get()));
        // Two waits are needed: the first lets the folder tree load, so that the mailbox's link
        // index can be looked up, and the second lets the list of the clicked folder arrive before
        // its rows are counted.
        EXPECT_TRUE(janela->Visao().Trabalhos().Espera());
        Q_EMIT janela->NavBarPastas->linkClicked(janela->Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
        EXPECT_TRUE(janela->Visao().Trabalhos().Espera());
        EXPECT_EQ(janela->Grid->model()->rowCount(), 1);
        janela->FocaLinha(0);
        return janela;
    }
    // Gives null while the list's own page, tab 0, is the current one; callers check the pointer
    // before they use it.
    static TfrmNovoEmail* Aba(TfrmEmails& j) {
        return qobject_cast<TfrmNovoEmail*>(j.pcPrincipal->currentWidget());
    }
    // The list's own panel of the focused row (comments, read mark) has had its turn: what the
    // tabs do is measured alone.
    static bool Assenta(TfrmEmails& j) {
        // The timers are waited for first and the jobs after them, because a timer that fires can
        // still queue a job; the other way round, that job would be missed.
        return QTest::qWaitFor([&] { return !j.tmrMaisInfoItem.isActive() && !j.tmrLido.isActive(); },
                               5000) &&
               j.Visao().Trabalhos().Espera();
    }
    // The list's page counts as a tab, so n = 1 means that no compose tab is left. Closing and
    // sending finish later than the click, hence the wait instead of a direct check.
    static bool EsperaAbas(TfrmEmails& j, int n) {
        return QTest::qWaitFor([&] { return j.pcPrincipal->count() == n; }, 5000);
    }

    QString arquivos;
    qint64 caixa = 0, item = 0;
    std::unique_ptr<Agente> agente;
    QMap<QString, int> respostas;
};

} // namespace

// The compose window is used here without the e-mail view around it, so its jobs are waited for in
// its own Trabalhos(); tabs inside the view are waited for through TrabalhosAbas().
TEST_F(JanelaNovoEmailTeste, AutosaveFiresOnceAfterTheFirstKeystrokeInTheBodyOnly) {
    TfrmNovoEmail f(agente->sessao);
    f.Abre(0, caixa);
    // Abre only starts the opening; Aberta() becomes true when its job has returned.
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(f.Aberta());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // The real interval is checked before it is shortened below; afterwards the test would only
    // see the value it set itself.
    EXPECT_EQ(f.tmrRascunho.interval(), 15000);
    EXPECT_TRUE(f.lciDe->isVisible());
    EXPECT_EQ(f.edtAssunto->text(), QStringLiteral("Vexor Suporte"));
    f.tmrRascunho.setInterval(300); // the same timer, shortened for the test
    int automaticos = 0;
    // The signal's argument tells the saves apart: true for one made by the timer, false for one
    // the user asked for. The "Salvar Rascunho" test counts the false ones.
    QObject::connect(&f, &TfrmNovoEmail::RascunhoSalvo, [&](bool a) { automaticos += a ? 1 : 0; });

    // Typing in the other fields does not start it.
    QTest::keyClicks(f.edtCc, QStringLiteral("x"));
    EXPECT_FALSE(f.tmrRascunho.isActive());
    // Typing on in the body does not restart it either: one save for the whole run of keys.
    f.mmoCorpo->setFocus();
    QTest::keyClicks(f.mmoCorpo, QStringLiteral("abc"));
    ASSERT_TRUE(f.tmrRascunho.isActive());
    // A restarted timer would go back to about 300 ms, above the value noted here; one left alone
    // can only have the same or less remaining.
    const int restante = f.tmrRascunho.remainingTime();
    QTest::keyClicks(f.mmoCorpo, QStringLiteral("def"));
    EXPECT_LE(f.tmrRascunho.remainingTime(), restante);
    ASSERT_TRUE(QTest::qWaitFor([&] { return automaticos > 0; }, 5000));
    EXPECT_EQ(automaticos, 1);
    EXPECT_FALSE(f.tmrRascunho.isActive());
    const TSQLTicketsItem* r = f.Logica().Rascunho();
    ASSERT_NE(r, nullptr);
    // Both runs of keys are in the file although the timer started with the first one: the save
    // takes the text as it is when the timer fires.
    EXPECT_TRUE(
        FileToString(PastaDoItem(*r) + QStringLiteral("email.txt")).contains(QStringLiteral("abcdef")));
    // The autosave made no customer of the half-typed copy address.
    EXPECT_EQ(admin->count(TSQLClientes::Def(), QString(), {}).value_or(-1), 1);
    // Closing may leave work in the queue, so it is waited for before f, a local, is destroyed.
    f.Fecha(false);
    EXPECT_TRUE(f.Trabalhos().Espera());
}

TEST_F(JanelaNovoEmailTeste, CtrlVOfAListIntoCcReplacesTheFieldAndEmptiesTheClipboard) {
    TfrmNovoEmail f(agente->sessao);
    f.Abre(0, caixa);
    ASSERT_TRUE(f.Trabalhos().Espera());
    ASSERT_TRUE(f.Aberta());
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // An old address is in the field so that replacing can be told from appending.
    f.edtCc->setText(QStringLiteral("antigo@x.test"));
    // The text has leading spaces, a comma with a space as separator and a line break at the end.
    // The field must show the two addresses trimmed and joined by a semicolon.
    QApplication::clipboard()->setText(QStringLiteral("  ana@x.test, bia@y.test\r\n"));
    f.edtCc->setFocus();
    QTest::keyClick(f.edtCc, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edtCc->text(), QStringLiteral("ana@x.test;bia@y.test"));
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    // Nothing on the clipboard: the field stays, and nothing else is pasted.
    QTest::keyClick(f.edtCc, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edtCc->text(), QStringLiteral("ana@x.test;bia@y.test"));
    f.Fecha(false);
    EXPECT_TRUE(f.Trabalhos().Espera());
}

TEST_F(JanelaNovoEmailTeste, ReplyOpensOneTabPerItemAndFecharYesKeepsNoDeletesTheDraft) {
    auto janela = AbreTela();
    QAction* responder = janela->Acao(QStringLiteral("btnResponder"));
    ASSERT_TRUE(responder->isEnabled());
    responder->trigger();
    // The tab is added during the trigger itself, before the opening job returns, so its caption
    // can be checked without a wait. It is the cleaned subject followed by the customer's address
    // in parentheses.
    ASSERT_EQ(janela->pcPrincipal->count(), 2);
    EXPECT_EQ(janela->pcPrincipal->tabText(1), QStringLiteral("Impressora parada (joao@cliente.test)"));
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    // A reply offers no choice of sender, while the same layout item is visible for a new e-mail.
    EXPECT_FALSE(f->lciDe->isVisible());
    EXPECT_EQ(f->edtAssunto->text(), QStringLiteral("Re: Impressora parada"));
    EXPECT_TRUE(f->mmoCorpo->toPlainText().contains(QStringLiteral("> A impressora parou.")));
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnEnviarEmail"))->isEnabled());
    // This test creates no spelling checker. The test that calls CriaVerificadorOrtografico before
    // it opens the view finds the button visible.
    EXPECT_FALSE(janela->Acao(QStringLiteral("btnOrtografia"))->isVisible());
    // Opening the reply already wrote a draft row, before anything was typed. That row is what the
    // answer No has to delete further down.
    EXPECT_EQ(Conta(tilRascunho), 1);

    // "Responder" again on the same row: the open tab comes back, no second one.
    janela->pcPrincipal->setCurrentIndex(0);
    EXPECT_FALSE(janela->Acao(QStringLiteral("btnEnviarEmail"))->isEnabled());
    janela->FocaLinha(0);
    responder->trigger();
    EXPECT_EQ(janela->pcPrincipal->count(), 2);
    EXPECT_EQ(janela->pcPrincipal->currentIndex(), 1);

    // "Fechar" answered Cancel keeps the tab; No deletes the draft this tab made.
    TfrmEmails* c = janela.get();
    ASSERT_NE(c, nullptr);
    // The text is the key into respostas and must match the question letter for letter; otherwise
    // the default Yes would answer and the Cancel and No cases would test something else.
    const QString pergunta = QStringLiteral("Deseja SALVAR o rascunho deste email?");
    respostas[pergunta] = IDCANCEL;
    janela->Acao(QStringLiteral("btnFechar"))->trigger();
    // "Fechar" runs through the delayed-action timer. After Cancel the tab count stays the same
    // and gives nothing to wait for, so the test waits for the timer itself to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->tmrAcaoDelayed.isActive(); }, 3000));
    EXPECT_EQ(janela->pcPrincipal->count(), 2);
    respostas[pergunta] = IDNO;
    janela->Acao(QStringLiteral("btnFechar"))->trigger();
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    EXPECT_EQ(Conta(tilRascunho), 0);
    EXPECT_EQ(Conta(tilEntrada), 1);

    // Yes keeps it, with what was typed.
    janela->FocaLinha(0);
    responder->trigger();
    ASSERT_EQ(janela->pcPrincipal->count(), 2);
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    Aba(*janela)->IncluiTexto(QStringLiteral("Vamos verificar."));
    respostas[pergunta] = IDYES;
    janela->Acao(QStringLiteral("btnFechar"))->trigger();
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    ASSERT_EQ(Conta(tilRascunho), 1);
    auto rascunho = TSQLTicketsItem::CriaEPopula(QStringLiteral("Localizacao=?"), {int(tilRascunho)});
    ASSERT_TRUE(rascunho->fillOne());
    EXPECT_TRUE(FileToString(PastaDoItem(*rascunho) + QStringLiteral("email.txt"))
                    .contains(QStringLiteral("Vamos verificar.")));
    // The folder captions are refreshed after the tab has gone, so the remaining jobs are waited
    // for before the count in "Rascunhos (1)" is read.
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    const int rascunhos = janela->Visao().Arvore().RascunhoIndex;
    EXPECT_EQ(janela->NavBarPastas->linkCaption(rascunhos), QStringLiteral("Rascunhos (1)"));
}

TEST_F(JanelaNovoEmailTeste, DoubleCtrlEnterSendsOneItem) {
    auto janela = AbreTela();
    janela->Acao(QStringLiteral("btnNovoEmail"))->trigger();
    ASSERT_EQ(janela->pcPrincipal->count(), 2);
    EXPECT_EQ(janela->pcPrincipal->tabText(1), QStringLiteral("Novo Email"));
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->lciDe->isVisible());
    // Each entry carries its mailbox's ID as data, so the sender is picked by ID and not by
    // position.
    f->cbbDe->setCurrentIndex(f->cbbDe->findData(caixa));
    f->SetaPara(QStringLiteral("joao@cliente.test"));
    // The caption follows subject and recipient of a new e-mail.
    EXPECT_EQ(janela->pcPrincipal->tabText(1), QStringLiteral("Vexor Suporte (joao@cliente.test)"));
    f->mmoCorpo->setFocus();
    QTest::keyClicks(f->mmoCorpo, QStringLiteral("Segue."));
    QTest::keyClick(f->mmoCorpo, Qt::Key_Return, Qt::ControlModifier);
    // Sent with no wait after the first, so the first send has not been waited out. The second
    // press must neither ask again nor write a second item, which the single question and the
    // single tilSaida row below confirm.
    QTest::keyClick(f->mmoCorpo, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    EXPECT_EQ(Conta(tilSaida), 1);
    EXPECT_EQ(Conta(tilRascunho), 0);
    EXPECT_EQ(ponte->textos.count(QStringLiteral("Confirma o envio deste email ?")), 1);
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    const int saida = janela->Visao().Arvore().SaidaIndex;
    EXPECT_EQ(janela->NavBarPastas->linkCaption(saida), QStringLiteral("Caixa de Saída (0/1)"));
}

// "Ortografia" clicked on the ribbon, its dialog closed: Ctrl+Enter in the text sends, as the
// "Enviar" button does.
TEST_F(JanelaNovoEmailTeste, CtrlEnterSendsAfterTheSpellingDialogOfTheRibbon) {
    TDicionarioCompleto& dicionario = TCarregarDicionario::Inicia();
    // The dictionary loads in the background. The checker is created only once the status is
    // dcsPronto, so that it has a dictionary from the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dicionario.Status() == dcsPronto; }, 60000));
    // Locals are destroyed in reverse order, so declaring this owner ahead of janela is what keeps
    // the checker alive until the window is gone.
    QObject dono; // the checker lives beyond the window
    TVerificadorOrtografico* verificador = CriaVerificadorOrtografico(agente->sessao, &dono);
    ASSERT_TRUE(verificador->Logica().Verificador().hasDictionary());
    auto janela = AbreTela();
    janela->Acao(QStringLiteral("btnNovoEmail"))->trigger();
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    f->cbbDe->setCurrentIndex(f->cbbDe->findData(caixa));
    f->SetaPara(QStringLiteral("joao@cliente.test"));
    f->mmoCorpo->setFocus();
    // "impresora" is misspelled on purpose, to give the checker a word to stop at and so a dialog
    // to open.
    QTest::keyClicks(f->mmoCorpo, QStringLiteral("A impresora parou."));
    // The button on the ribbon is clicked with the mouse, instead of triggering its action as
    // elsewhere, because this case is about where the focus ends up after such a click.
    QToolButton* ortografia = janela->BotaoFaixa(QStringLiteral("btnOrtografia"));
    ASSERT_NE(ortografia, nullptr);
    ASSERT_TRUE(ortografia->isVisible());

    bool abriu = false;
    QTimer fecha;
    // The modal dialog runs its own event loop inside the mouseClick below, which does not return
    // until the dialog closes. The timer fires within that loop, presses Esc and records that a
    // dialog did open.
    QObject::connect(&fecha, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            abriu = true;
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    fecha.start(50);
    QTest::mouseClick(ortografia, Qt::LeftButton);
    fecha.stop();
    EXPECT_TRUE(abriu);
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), f->mmoCorpo);
    // The key goes to whatever widget has the focus, not straight to mmoCorpo, so it takes the
    // same path as a user's key press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    EXPECT_EQ(Conta(tilSaida), 1);
    EXPECT_EQ(ponte->textos.count(QStringLiteral("Confirma o envio deste email ?")), 1);
}

TEST_F(JanelaNovoEmailTeste, MostUsedGalleryInsertsTheChosenAnswerWithItsFilesAndCountsTheUse) {
    QList<qint64> ids;
    // The less used answer is added first, so the gallery's order can only come out right if it is
    // sorted by use. ids[0] is "Boas-vindas" with 2 uses and ids[1] is "Boleto" with 5.
    for (const auto& [nome, qtde] : {std::pair{"Boas-vindas", 2}, std::pair{"Boleto", 5}}) {
        TSQLRespostasProntas r;
        r.Descricao = QString::fromUtf8(nome);
        r.Texto = QStringLiteral("Texto de ") + r.Descricao;
        ids << admin->add(r, true, false);
        TSQLRespostasMaisUsadas u;
        u.IDResposta = int(ids.last());
        u.IDUsuario = 1;
        u.Quantidade = qtde;
        admin->add(u, true, false);
    }
    // The folder name is the answer's ID padded with zeros to six digits: ID 2 gives "000002". A
    // file placed there must become an attachment when the answer is inserted.
    const QString pasta =
        QStringLiteral("%1/_RespostasProntas/%2/").arg(arquivos).arg(ids[1], 6, 10, QChar(u'0'));
    QDir().mkpath(pasta);
    StringToFile(pasta + QStringLiteral("boleto.pdf"), QStringLiteral("pdf"));

    auto janela = AbreTela();
    TfrmEmails* c = janela.get();
    ASSERT_NE(c, nullptr);
    // The gallery is read by job.
    ASSERT_TRUE(c->TrabalhosMaisUsadas().Espera());
    ASSERT_EQ(c->GalleryItem->count(), 2);
    EXPECT_EQ(c->GalleryItem->item(0)->text(), QStringLiteral("Boleto")); // most used first
    EXPECT_EQ(c->GalleryItem->item(1)->text(), QStringLiteral("Boas-vindas"));

    janela->Acao(QStringLiteral("btnNovoEmail"))->trigger();
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    const QString antes = f->mmoCorpo->toPlainText();
    QAction* inserir = janela->Acao(QStringLiteral("btnInserirMaisUsada"));
    // Nothing chosen: nothing happens.
    inserir->trigger();
    EXPECT_EQ(f->mmoCorpo->toPlainText(), antes);

    // Row 0 is "Boleto", the answer that has a file in its folder.
    c->GalleryItem->setCurrentRow(0);
    inserir->trigger();
    EXPECT_TRUE(f->mmoCorpo->toPlainText().contains(QStringLiteral("Texto de Boleto")));
    ASSERT_EQ(f->treeAnexos->topLevelItemCount(), 1);
    EXPECT_EQ(f->treeAnexos->topLevelItem(0)->text(0), QStringLiteral("boleto.pdf"));
    ASSERT_TRUE(c->TrabalhosMaisUsadas().Espera());
    // Read from the server after the gallery's jobs have finished: the existing usage row must go
    // from 5 to 6, with no second row for the same answer.
    auto uso = admin->select(TSQLRespostasMaisUsadas::Def(), {}, QStringLiteral("IDResposta=?"), {ids[1]});
    ASSERT_TRUE(uso && uso->rowCount() == 1);
    TSQLRespostasMaisUsadas u;
    u.setFillTable(std::move(uso));
    ASSERT_TRUE(u.fillOne());
    EXPECT_EQ(u.Quantidade, 6);
    // The chosen answer stays chosen after the gallery was rebuilt.
    EXPECT_EQ(c->GalleryItem->currentRow(), 0);
    janela->Acao(QStringLiteral("btnFechar"))->trigger();
    ASSERT_TRUE(EsperaAbas(*janela, 1));
}

// The request counter is read again before each step, because the test's own admin calls between
// the steps run on this same thread; a reading must not span them.
TEST_F(JanelaNovoEmailTeste, ReplyForwardDraftAndSendMakeNoRequestOnTheWindowThread) {
    auto janela = AbreTela();
    ASSERT_TRUE(janela->TrabalhosMaisUsadas().Espera());
    ASSERT_TRUE(Assenta(*janela));
    quint64 antes = rest::Client::requestsOnMainThread();

    // The reply's tab shows up at once, busy, and fills when its job returns.
    janela->Acao(QStringLiteral("btnResponder"))->trigger();
    ASSERT_EQ(janela->pcPrincipal->count(), 2);
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    // These two checks hold only because nothing has been waited for since the trigger: once the
    // queue is waited for, the job returns and the tab becomes usable.
    EXPECT_FALSE(f->Aberta());
    EXPECT_FALSE(f->mmoCorpo->isEnabled());
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    EXPECT_TRUE(f->Aberta());
    EXPECT_TRUE(f->mmoCorpo->isEnabled());
    EXPECT_EQ(f->edtAssunto->text(), QStringLiteral("Re: Impressora parada"));
    EXPECT_EQ(f->edtPara->text(), QStringLiteral("joao@cliente.test"));
    EXPECT_TRUE(f->mmoCorpo->toPlainText().contains(QStringLiteral("> A impressora parou.")));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);

    // A forward of the same row: the quoted body arrives after the opening, in the same queue.
    janela->pcPrincipal->setCurrentIndex(0);
    janela->FocaLinha(0);
    ASSERT_TRUE(Assenta(*janela));
    antes = rest::Client::requestsOnMainThread();
    janela->Acao(QStringLiteral("btnEncaminhar"))->trigger();
    ASSERT_EQ(janela->pcPrincipal->count(), 3);
    TfrmNovoEmail* g = Aba(*janela);
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    EXPECT_TRUE(g->mmoCorpo->toPlainText().endsWith(
        QStringLiteral("\n\n-------- Encaminhamento do e-mail --------\n"
                       "Em 16 de Dezembro de 2026 escreveu:\n\nA impressora parou.")));
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);
    // One draft is the reply's and the other the forward's; each opening writes its own.
    EXPECT_EQ(Conta(tilRascunho), 2);

    // "Salvar Rascunho" on the reply.
    janela->pcPrincipal->setCurrentWidget(f);
    f->IncluiTexto(QStringLiteral("Vamos verificar."));
    // The ID is noted while the tab still exists. Sending turns this same row into the outbox
    // item, and by then the tab and its Logica() are gone.
    const qint64 rascunho = f->Logica().Rascunho()->ID;
    int salvos = 0;
    QObject::connect(f, &TfrmNovoEmail::RascunhoSalvo, [&](bool a) { salvos += a ? 0 : 1; });
    antes = rest::Client::requestsOnMainThread();
    janela->Acao(QStringLiteral("btnSalvarRascunho"))->trigger();
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);
    EXPECT_EQ(salvos, 1);
    TSQLTicketsItem d;
    ASSERT_TRUE(admin->retrieve(d, rascunho));
    EXPECT_EQ(d.Localizacao, tilRascunho);
    EXPECT_EQ(d.Para, QStringLiteral("joao@cliente.test"));
    EXPECT_EQ(d.Assunto, QStringLiteral("Re: Impressora parada"));
    EXPECT_TRUE(FileToString(PastaDoItem(d) + QStringLiteral("email.txt"))
                    .contains(QStringLiteral("Vamos verificar.")));

    // "Enviar" (closing the case): the tab goes when the send is written.
    antes = rest::Client::requestsOnMainThread();
    janela->Acao(QStringLiteral("btnEnviarEmail"))->trigger();
    // Two pages are left, the list and the forward, and the forward becomes the current one.
    ASSERT_TRUE(EsperaAbas(*janela, 2));
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);
    EXPECT_EQ(Aba(*janela), g);
    ASSERT_TRUE(admin->retrieve(d, rascunho));
    EXPECT_EQ(d.Localizacao, tilSaida);
    EXPECT_EQ(d.Definicao, tidNormal);
    // The sent reply points back to the item it answers. That item moves to tilArquivo, which is
    // why its row is missing from the list at the end.
    EXPECT_EQ(d.TicketItem_Pai, item);
    TSQLTicketsItem respondido;
    ASSERT_TRUE(admin->retrieve(respondido, item));
    EXPECT_EQ(respondido.Localizacao, tilArquivo);
    // Exactly one history row for closing with an answer, one link from the ticket to its history,
    // and one link from the ticket to the sent item. A count of 2 would mean that part of the send
    // was written twice.
    EXPECT_EQ(admin
                  ->count(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=? and Tipo=?"),
                          {d.ID_Ticket, int(thtFechouComResposta)})
                  .value_or(-1),
              1);
    EXPECT_EQ(admin->count(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {d.ID_Ticket})
                  .value_or(-1),
              1);
    EXPECT_EQ(admin
                  ->count(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"),
                          {d.ID_Ticket, rascunho})
                  .value_or(-1),
              1);
    // The answered row left the list.
    EXPECT_EQ(janela->Grid->model()->rowCount(), 0);
}

TEST_F(JanelaNovoEmailTeste, SendAndSaveWithTheServerStoppedKeepTheTextAndSayWhy) {
    auto janela = AbreTela();
    janela->Acao(QStringLiteral("btnResponder"))->trigger();
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    const qint64 rascunho = f->Logica().Rascunho()->ID;
    f->IncluiTexto(QStringLiteral("Um texto que não pode se perder."));
    const QString texto = f->mmoCorpo->toPlainText();
    ASSERT_TRUE(Assenta(*janela));
    // "Deseja tentar novamente?" has no entry in respostas, so it is answered Yes; the action must
    // still come to an end while the server stays down.
    const QString semServidor =
        QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo esta "
                       "online. Deseja tentar novamente?");

    s->mata();
    struct Caso {
        const char* nome;
        const char* acao;
    } casos[] = {{"send", "btnEnviarEmail"}, {"close keeping the draft", "btnFechar"}};
    // Both cases run on the same tab, one after the other, so the failed send must leave it usable
    // for the close that follows.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Cleared for each case, so that the message found below belongs to this action and not to
        // the one before.
        ponte->textos.clear();
        janela->Acao(QString::fromLatin1(c.acao))->trigger();
        // Closing goes through this timer, and its job is queued only when the timer has fired, so
        // waiting for the queue alone could come too early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->tmrAcaoDelayed.isActive(); }, 3000));
        ASSERT_TRUE(janela->TrabalhosAbas().Espera());
        ASSERT_EQ(janela->pcPrincipal->count(), 2);
        EXPECT_EQ(Aba(*janela), f);
        EXPECT_FALSE(f->Ocupado());
        EXPECT_TRUE(f->mmoCorpo->isEnabled());
        EXPECT_EQ(f->mmoCorpo->toPlainText(), texto);
        EXPECT_TRUE(ponte->textos.contains(semServidor)) << ponte->textos.join(u'|').toStdString();
    }

    // The server back: nothing of the send was written, and the same tab sends.
    ASSERT_TRUE(s->inicia()) << s->log().toStdString();
    // The test's own connection is made anew after the restart. The window's session gets no such
    // help here and has to reach the server again by itself when it sends.
    admin = s->cliente();
    ASSERT_TRUE(admin->connect());
    TSQLTicketsItem d;
    ASSERT_TRUE(admin->retrieve(d, rascunho));
    // The row is still a draft and the answered item is still in the inbox: the failed attempt
    // changed neither.
    EXPECT_EQ(d.Localizacao, tilRascunho);
    EXPECT_EQ(Conta(tilEntrada), 1);
    janela->Acao(QStringLiteral("btnEnviarEmail"))->trigger();
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    ASSERT_TRUE(admin->retrieve(d, rascunho));
    EXPECT_EQ(d.Localizacao, tilSaida);
    EXPECT_TRUE(FileToString(PastaDoItem(d) + QStringLiteral("email.txt"))
                    .contains(QStringLiteral("Um texto que não pode se perder.")));
}

// A tab closed before its opening came back: no tab, no message, and what the opening created
// (the draft, and the ticket of a new e-mail) is undone.
TEST_F(JanelaNovoEmailTeste, ATabClosedBeforeItsOpeningReturnsLeavesNothing) {
    auto janela = AbreTela();
    ASSERT_TRUE(janela->TrabalhosMaisUsadas().Espera());
    // Opening a new e-mail creates a ticket besides the draft, so the number of tickets is
    // compared as well as the drafts.
    const qint64 tickets = admin->count(TSQLTickets::Def(), QString(), {}).value_or(-1);
    for (const char* acao : {"btnResponder", "btnNovoEmail"}) {
        SCOPED_TRACE(acao);
        janela->FocaLinha(0);
        ASSERT_TRUE(Assenta(*janela));
        ponte->textos.clear();
        const quint64 antes = rest::Client::requestsOnMainThread();
        janela->Acao(QString::fromLatin1(acao))->trigger();
        ASSERT_EQ(janela->pcPrincipal->count(), 2);
        ASSERT_FALSE(Aba(*janela)->Aberta());
        // "Fechar" on a tab still opening closes it without asking.
        janela->AgendaAcao(TAcaoAdiada::Fechar);
        // The timer's slot is called directly, without returning to the event loop, so the opening
        // job cannot be delivered before the tab is closed.
        janela->tmrAcaoDelayedTimer();
        EXPECT_EQ(janela->pcPrincipal->count(), 1);
        // Only now does the opening come back, for a tab that no longer exists; the checks below
        // look at what is left once it has been undone.
        ASSERT_TRUE(janela->TrabalhosAbas().Espera());
        EXPECT_EQ(rest::Client::requestsOnMainThread(), antes);
        EXPECT_EQ(janela->pcPrincipal->count(), 1);
        EXPECT_TRUE(ponte->textos.isEmpty()) << ponte->textos.join(u'|').toStdString();
        EXPECT_EQ(Conta(tilRascunho), 0);
        EXPECT_EQ(Conta(tilEntrada), 1);
        EXPECT_EQ(admin->count(TSQLTickets::Def(), QString(), {}).value_or(-1), tickets);
    }
}

TEST_F(JanelaNovoEmailTeste, AfterASentReplyTheRowThatTookTheFocusIsSelectedShownAndItsButtonsAgree) {
    // A second message in the same folder, after the first.
    TSQLTicketsItem i;
    ASSERT_TRUE(admin->retrieve(i, item));
    // With the ID cleared, add stores a new row. The rest is copied from the first item, so the
    // new one lands in the same mailbox and folder.
    i.ID = 0;
    i.Assunto = QStringLiteral("Outro pedido");
    const qint64 segundo = admin->add(i, true, false);
    i.ID = segundo;
    StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), QStringLiteral("Segundo corpo."));
    // The view is opened by hand because AbreTela expects exactly one row in the folder, and here
    // there are two.
    auto janela = std::make_unique<TfrmEmails>(agente->sessao);
    janela->resize(1280, 720);
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->Visao().Trabalhos().Espera());
    Q_EMIT janela->NavBarPastas->linkClicked(janela->Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    ASSERT_TRUE(janela->Visao().Trabalhos().Espera());
    ASSERT_EQ(janela->Grid->model()->rowCount(), 2);
    // The row is looked up by ID, since both messages have the same date and the test does not
    // rely on which is listed first.
    janela->FocaLinha(janela->Visao().Modelo().LinhaDoID(item));
    ASSERT_TRUE(Assenta(*janela));

    janela->Acao(QStringLiteral("btnResponder"))->trigger();
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());
    TfrmNovoEmail* f = Aba(*janela);
    ASSERT_NE(f, nullptr);
    f->mmoCorpo->setFocus();
    QTest::keyClicks(f->mmoCorpo, QStringLiteral("Resolvido."));
    janela->Acao(QStringLiteral("btnEnviarEmail"))->trigger();
    ASSERT_TRUE(EsperaAbas(*janela, 1));
    ASSERT_TRUE(janela->TrabalhosAbas().Espera());

    // The replied row left the list; the row that took the focus is selected and shown, and the
    // buttons follow that selection.
    const TModeloEmails& m = janela->Visao().Modelo();
    // LinhaDoID gives -1 for an ID that is not in the list.
    EXPECT_EQ(m.LinhaDoID(item), -1);
    const int l = janela->LinhaFocada();
    ASSERT_GE(l, 0);
    EXPECT_EQ(m.Linha(l).ID, segundo);
    // Focus and selection are checked separately: the row that moved into focus must also be the
    // only selected one, as the panel and the buttons checked below depend on it.
    EXPECT_EQ(janela->LinhasSelecionadas(), QList<int>{l});
    EXPECT_EQ(janela->pnl2->lbAssunto->text(), QStringLiteral("Outro pedido"));
    EXPECT_TRUE(janela->pnl2->mmoEmail->toPlainText().contains(QStringLiteral("Segundo corpo.")));
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnResponder"))->isEnabled());
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnApagar"))->isEnabled());
    // Lets the panel's timers and jobs for the newly focused row finish before the window is
    // destroyed.
    ASSERT_TRUE(Assenta(*janela));
}
