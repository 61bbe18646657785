// The task and canned-answer windows offscreen over the real server: the tasks screen (resources
// from the checked users, the actions by rights and selection, a click on a block), the task editor
// (the reminder time enabled by its check box, an end before the start keeping the editor open), the
// reminder pop-up (bottom right, "Adiar" with an empty minutes field) and "Respostas Prontas" in
// picking mode (Enter searches, Ctrl+Enter hands the answer back).
#include "client/cliente_teste.h"

#include "client/cases/untRespostasProntas.h"
#include "client/cases/untRespostasProntas_Edicao.h"
#include "client/cases/untTarefas.h"
#include "client/cases/untTarefas_Edita.h"
#include "client/cases/untTarefas_Lembrete.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTarefas.h"
#include "platform/widgets/Scheduler.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

#include <set>

namespace {

// The tests share two users, "chefe" and "ana", and a session opened as chefe. Tasks are written
// through admin before a window opens, and the windows then load them by their own jobs.
class JanelasTarefasTeste : public ClienteTeste {
protected:
    // The users come before the session, because the session is opened with chefe's id. The files'
    // root is put under the test's own folder.
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        idChefe = CriaUsuario(QStringLiteral("chefe"), QStringLiteral("x"), true);
        idAna = CriaUsuario(QStringLiteral("ana"), QStringLiteral("x"), false);
        agente = NovoAdministrador(QStringLiteral("PC1"), idChefe);
        agente->sessao.RaizArquivos = raiz.filePath(QStringLiteral("arquivos"));
    }

    // IDResponsavel decides whose task it is; IDUsuario is chefe in every case. The length is
    // given in minutes and turned into seconds for addSecs: a start at 10:00 with 90 minutes ends
    // at 11:30.
    qint64 CriaTarefa(qint64 responsavel, const QString& descricao, const QDateTime& inicio, int minutos) {
        TSQLTarefas t;
        t.Descricao = descricao;
        t.IDResponsavel = int(responsavel);
        t.IDUsuario = int(idChefe);
        t.DataInicio = orm::toDayCount(inicio);
        t.DataTermino = orm::toDayCount(inicio.addSecs(minutos * 60));
        t.Cor = 0x00FF00;
        return admin->add(t, true, false);
    }

    qint64 idChefe = 0, idAna = 0;
    std::unique_ptr<Agente> agente;
};

} // namespace

// The steps build on each other: the first load, a second user checked, the change to the week
// view, a click on a block, and last the status filter, which has to undo the selection made by
// the click.
TEST_F(JanelasTarefasTeste, TasksScreenShowsCheckedUsersAsResourcesAndEnablesActionsOnSelection) {
    // Both tasks are today's, because the screen opens on the day view and would not show those of
    // another day.
    const QDateTime hoje10(QDate::currentDate(), QTime(10, 0));
    const qint64 t1 = CriaTarefa(idChefe, QStringLiteral("Reunião"), hoje10, 60);
    CriaTarefa(idAna, QStringLiteral("Visita"), hoje10, 90);
    TfrmTarefas janela(agente->sessao);
    janela.resize(1100, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // The window is on screen before its data is; users and tasks are there only after its jobs
    // have ended.
    ASSERT_TRUE(janela.Trabalhos().Espera());
    EXPECT_TRUE(janela.lciLista->isVisible());
    EXPECT_EQ(janela.cbbStatusTarefas->text(), QStringLiteral("(todas as tarefas)"));
    // Only the logged-in user is checked at first: one resource, one task.
    ASSERT_EQ(janela.Scheduler->resources().size(), 1u);
    ASSERT_EQ(janela.Scheduler->events().size(), 1u);
    EXPECT_TRUE(janela.btnDay->isChecked());
    EXPECT_FALSE(janela.EditarTarefa->isEnabled());

    // Checking Ana adds her column and her task.
    for (int i = 0; i < janela.lstUsuarios->count(); ++i)
        if (janela.lstUsuarios->item(i)->data(Qt::UserRole).toLongLong() == idAna)
            janela.lstUsuarios->item(i)->setCheckState(Qt::Checked);
    ASSERT_TRUE(janela.Trabalhos().Espera());
    EXPECT_EQ(janela.Scheduler->resources().size(), 2u);
    EXPECT_EQ(janela.Scheduler->events().size(), 2u);

    // "Semana": a click on the first block selects its task and enables edit and delete.
    QTest::mouseClick(janela.btnWeek, Qt::LeftButton);
    EXPECT_EQ(janela.Scheduler->view(), widgets::Scheduler::View::Week);
    EXPECT_TRUE(janela.btnWeek->isChecked());
    // The blocks are taken after the change of view, since their positions belong to the view on
    // screen.
    const auto blocos = janela.Scheduler->eventRects();
    ASSERT_EQ(blocos.size(), 2u);
    // A block knows its task by position in events(), not by id, so the id is looked up there
    // before comparing. The click goes to the middle of the block; the rectangle has fractional
    // coordinates and is rounded to a point.
    for (const auto& b : blocos)
        if (janela.Scheduler->events()[size_t(b.event)].id == t1)
            QTest::mouseClick(janela.Scheduler, Qt::LeftButton, {}, b.rect.center().toPoint());
    EXPECT_EQ(janela.IDTarefaSelecionada(), t1);
    EXPECT_TRUE(janela.EditarTarefa->isEnabled());
    EXPECT_TRUE(janela.ApagarTarefa->isEnabled());

    // The status filter: only "Cumprido" leaves nothing and clears the selection.
    janela.mnuStatus->actions().at(1)->setChecked(true);
    ASSERT_TRUE(janela.Trabalhos().Espera());
    EXPECT_EQ(janela.cbbStatusTarefas->text(), QStringLiteral("Cumprido"));
    EXPECT_TRUE(janela.Scheduler->events().empty());
    // The selected task is no longer listed, so editing it must not stay possible.
    EXPECT_FALSE(janela.EditarTarefa->isEnabled());
}

// Three tasks of one user are used: one done today, one open today and one two weeks ahead. The
// page must show all three and mark only the first.
TEST_F(JanelasTarefasTeste, WeekShowsSeveralWeeksADoneTaskIsMarkedAndNamesShowWhole) {
    const QDateTime hoje10(QDate::currentDate(), QTime(10, 0));
    const qint64 feita = CriaTarefa(idChefe, QStringLiteral("Feita"), hoje10, 60);
    // 7200 seconds put this one at 12:00, after the first has ended at 11:00, so the two don't
    // overlap.
    const qint64 aberta = CriaTarefa(idChefe, QStringLiteral("Aberta"), hoje10.addSecs(7200), 60);
    // Two weeks later: on the same page of "Semana".
    const qint64 depois = CriaTarefa(idChefe, QStringLiteral("Depois"), hoje10.addDays(14), 60);
    // The status is changed before the window is built, so its first load already brings the task
    // as done.
    auto t = TSQLTarefas::CriaEPopula(feita);
    t->Status = 1; // "Cumprido"
    ASSERT_TRUE(admin->update(*t));
    // A long name, as agents' names are.
    CriaUsuario(QStringLiteral("longo"), QStringLiteral("x"), false);
    TfrmTarefas janela(agente->sessao);
    janela.resize(1100, 700);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));

    QTest::mouseClick(janela.btnWeek, Qt::LeftButton);
    ASSERT_TRUE(janela.Trabalhos().Espera());
    // Several weeks on one page.
    const int semanas = janela.Scheduler->weekCount();
    EXPECT_GE(semanas, 3);
    const QDate inicio = janela.Scheduler->firstDayOfWeekPage();
    // The last day shown is included in the period: with 4 weeks the text ends 27 days after the
    // first day, since 7 * 4 - 1 = 27.
    EXPECT_EQ(janela.Scheduler->periodText(),
              inicio.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ") +
                  inicio.addDays(7 * semanas - 1).toString(QStringLiteral("dd/MM/yyyy")));
    // Gathered in a set, so a task drawn as more than one block would still count once.
    std::set<qint64> naPagina;
    for (const auto& b : janela.Scheduler->eventRects())
        naPagina.insert(janela.Scheduler->events()[size_t(b.event)].id);
    EXPECT_EQ(naPagina, (std::set<qint64>{feita, aberta, depois}));

    ASSERT_EQ(janela.Scheduler->events().size(), 3u);
    // The flag must be true for the done task and false for the other two; the ids are printed
    // only if the check fails.
    for (const auto& e : janela.Scheduler->events())
        EXPECT_EQ(e.done, e.id == feita) << e.id << " " << aberta;

    // Every name shows whole: it fits its cell, and the tooltip carries it anyway.
    for (int i = 0; i < janela.lstUsuarios->count(); ++i) {
        QListWidgetItem* item = janela.lstUsuarios->item(i);
        EXPECT_EQ(item->toolTip(), item->text());
        // One cell width serves the whole list, so every name is measured against it and the
        // longest decides.
        EXPECT_GE(janela.lstUsuarios->gridSize().width(),
                  janela.lstUsuarios->fontMetrics().horizontalAdvance(item->text()))
            << item->text().toStdString();
    }
}

// The session opened as chefe is turned into Ana's, without administrator rights and with an
// access group of its own. Only the session in memory changes; the stored users stay as they are.
TEST_F(JanelasTarefasTeste, AgentWithoutRightsSeesNoUserListAndNoActions) {
    agente->sessao.UsuarioAtivo->ID = idAna;
    agente->sessao.UsuarioAtivo->Administrador = false;
    // The group is put in place before the window is built and shown, so the window meets these
    // rights from the start.
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    agente->sessao.GrupoAcessoAtivo->AcessaTelas = QStringLiteral("<9@1000>");
    TfrmTarefas janela(agente->sessao);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // Without the rights the list and the buttons must be absent from the screen, not just
    // disabled.
    EXPECT_FALSE(janela.lciLista->isVisible());
    EXPECT_FALSE(janela.btnNovaTarefa->isVisible());
    EXPECT_FALSE(janela.btnEditarTarefa->isVisible());
    EXPECT_FALSE(janela.btnApagarTarefa->isVisible());
}

// The same editor goes through a refused save and then a good one, so what was filled in before
// the refusal has to survive it.
TEST_F(JanelasTarefasTeste, EditorEnablesTheReminderTimeAndKeepsOpenOnAnEndBeforeTheStart) {
    TfrmTarefas_Edita editor(agente->sessao);
    // Given before the window is shown and its lists are loaded; the box must still have this user
    // selected once the users have arrived.
    editor.SetaIDResponsavel(idChefe);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(editor.Trabalhos().Espera()); // the groups and users come by a job
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Nova Tarefa"));
    EXPECT_FALSE(editor.edtAvisarEm->isEnabled());
    editor.cboxAvisar->click();
    EXPECT_TRUE(editor.edtAvisarEm->isEnabled());
    EXPECT_TRUE(editor.cbbResponsavel->isVisible());
    // The selection is compared by the id behind the entry, not by the name on screen.
    EXPECT_EQ(editor.cbbResponsavel->currentData().toLongLong(), idChefe);

    editor.edtDescricao->setText(QStringLiteral("Retornar"));
    // The end is set one hour before the start, whatever start the editor proposed.
    editor.edtTermino->setDateTime(editor.edtInicio->dateTime().addSecs(-3600));
    // The answer is prepared before the click, because the message comes up while the click is
    // being handled.
    ponte->answerMessage(IDOK);
    QTest::mouseClick(editor.btnOk, Qt::LeftButton);
    EXPECT_TRUE(editor.isVisible());
    ASSERT_FALSE(ponte->messages().empty());
    EXPECT_EQ(ponte->messages().back().text,
              QStringLiteral("A data de início não pode ser maior que a data de término do compromisso!"));
    EXPECT_EQ(ponte->messages().back().caption, QStringLiteral("Erro"));
    // Nothing may have been written by the refused save. A failed count gives -1 and so can't be
    // taken for an empty table.
    EXPECT_EQ(admin->count(TSQLTarefas::Def(), QString(), {}).value_or(-1), 0);

    editor.edtTermino->setDateTime(editor.edtInicio->dateTime().addSecs(3600));
    // findData gives -1 when the user isn't in the list, which would clear the selection; the
    // check of IDResponsavel below would then fail.
    editor.cbbResponsavel->setCurrentIndex(editor.cbbResponsavel->findData(idAna));
    QTest::mouseClick(editor.btnOk, Qt::LeftButton);
    // Saving is a job as well, so the result and the new id are read only after it has ended.
    ASSERT_TRUE(editor.Trabalhos().Espera());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    TSQLTarefas t;
    ASSERT_TRUE(admin->retrieve(t, editor.IDTarefa()));
    EXPECT_EQ(t.IDResponsavel, idAna);
    // The check box was clicked before the refused save and not touched again, so this also shows
    // that the editor kept its state.
    EXPECT_TRUE(t.Avisar);
}

// The reminder is followed from loading to closing, and the postponed time is then read from the
// stored task.
TEST_F(JanelasTarefasTeste, ReminderSitsBottomRightAndAdiarWithEmptyMinutesPostponesFive) {
    const qint64 id = CriaTarefa(idChefe, QStringLiteral("Ligar ao fornecedor"),
                                 QDateTime(QDate::currentDate(), QTime(14, 0)), 30);
    // The reminder destroys itself when it is done. This pointer turns null at that moment, so the
    // test can wait for it and doesn't delete the window itself.
    QPointer<TfrmTarefas_Lembrete> lembrete = new TfrmTarefas_Lembrete(agente->sessao);
    // The task is read by job; the reminder shows itself when it arrives.
    lembrete->AbreTarefa(id);
    // The pointer is tested first, so the condition holds up even if the reminder is gone.
    ASSERT_TRUE(Espera([&] { return lembrete && lembrete->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lembrete));
    EXPECT_EQ(lembrete->lbDescricao->text(), QStringLiteral("Ligar ao fornecedor"));
    // A start at 14:00 with 30 minutes gives "14:00 até 14:30".
    EXPECT_EQ(lembrete->lbHorario->text(), QStringLiteral("14:00 até 14:30"));
    const QRect area = lembrete->screen()->availableGeometry();
    // The window's frame is compared, not just its contents, with the part of the screen left free
    // by task bars, so the frame's corner must meet the corner of that area.
    EXPECT_EQ(lembrete->frameGeometry().bottomRight(), area.bottomRight());

    QTest::mouseClick(lembrete->btnLembrar, Qt::LeftButton);
    // "Adiar" doesn't close the reminder; it turns to the second page, where the minutes are
    // asked.
    EXPECT_EQ(lembrete->paginas->currentIndex(), 1);
    lembrete->edtMinutos->clear();
    // Taken before Enter is pressed, so the postponed time can't come out earlier than five
    // minutes from here except by rounding.
    const QDateTime antes = QDateTime::currentDateTime();
    QTest::keyClick(lembrete->edtMinutos, Qt::Key_Return);
    // The record is read only after the reminder has gone, which is the sign that it has finished.
    ASSERT_TRUE(Espera([&] { return lembrete.isNull(); }));
    TSQLTarefas t;
    ASSERT_TRUE(admin->retrieve(t, id));
    EXPECT_EQ(t.Status, 2);
    const qint64 segundos = antes.secsTo(orm::fromDayCount(t.AvisarEm));
    // The accepted range is 299 to 360 seconds: one second less for the rounding of a time stored
    // as a day count, one minute more for a slow run.
    EXPECT_GE(segundos, 5 * 60 - 1);
    EXPECT_LE(segundos, 5 * 60 + 60);
}

// Both stored answers begin with "Boas" and belong to the same group; only BaseConhecimento sets
// them apart. One result, before and after the search, shows that the flag keeps the second out.
TEST_F(JanelasTarefasTeste, CannedAnswersPickingModeSearchesOnEnterAndHandsTheAnswerBack) {
    TSQLRespostasProntas r;
    r.Descricao = QStringLiteral("Boas-vindas");
    r.Grupo = QStringLiteral("Geral");
    r.Texto = QStringLiteral("Seja bem-vindo!");
    const qint64 id = admin->add(r, true, false);
    TSQLRespostasProntas base;
    base.Descricao = QStringLiteral("Boas práticas");
    base.Grupo = QStringLiteral("Geral");
    base.Texto = QStringLiteral("Manual interno");
    base.BaseConhecimento = true;
    admin->add(base, true, false);

    TfrmRespostasProntas tela(agente->sessao);
    // The mode is chosen before the window is shown; the "Cancelar" caption and the visible OK
    // button checked below depend on it.
    tela.SetaComRetorno(true);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    ASSERT_TRUE(tela.Lista().Trabalhos().Espera());
    EXPECT_TRUE(tela.edtPesquisa->hasFocus());
    EXPECT_EQ(tela.btnFechar->text(), QStringLiteral("Cancelar"));
    EXPECT_TRUE(tela.btnOk->isVisible());
    EXPECT_TRUE(tela.Grid->isColumnHidden(TListaRespostas::colBaseConhecimento));
    // The answers are listed at once, before any Enter (the knowledge base never in picking mode).
    EXPECT_EQ(tela.lciGrid->title(), QStringLiteral("1 registro(s) encontrado(s)"));
    EXPECT_EQ(tela.mmoResposta->toPlainText(), QStringLiteral("Seja bem-vindo!"));
    // "Boas" fits "Boas-vindas" and also "Boas práticas", so a search that let the knowledge base
    // in would find 2.
    QTest::keyClicks(tela.edtPesquisa, QStringLiteral("Boas"));
    QTest::keyClick(tela.edtPesquisa, Qt::Key_Return);
    ASSERT_TRUE(tela.Lista().Trabalhos().Espera());
    EXPECT_EQ(tela.lciGrid->title(), QStringLiteral("1 registro(s) encontrado(s)"));
    EXPECT_EQ(tela.mmoResposta->toPlainText(), QStringLiteral("Seja bem-vindo!"));
    EXPECT_TRUE(tela.btnOk->isEnabled());
    // The same key in the same field: alone it searches, with Ctrl it accepts the focused answer
    // and closes the window.
    QTest::keyClick(tela.edtPesquisa, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(tela.Lista().Trabalhos().Espera());
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    // Checked before it is used, since there is nothing to look into when no answer was chosen.
    ASSERT_TRUE(tela.Escolhida());
    EXPECT_EQ(tela.Escolhida()->ID, id);
    EXPECT_EQ(tela.Escolhida()->Texto, QStringLiteral("Seja bem-vindo!"));

    // The editor's size label follows the listed files.
    TfrmRespostasProntas_Edicao editor(agente->sessao);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Nova Resposta Padrão"));
    ASSERT_TRUE(editor.Editor().Trabalhos().Espera()); // the mailboxes and groups come by job
    const QString arquivo = raiz.filePath(QStringLiteral("anexo.bin"));
    // 1536 * 1024 bytes are one and a half times 1024 * 1024, shown with two decimals and a comma
    // as "1,50 MB".
    GravaArquivo(arquivo, QByteArray(1536 * 1024, 'x'));
    // Replaces the choice of a file, so the click below adds this path without a file dialog
    // opening.
    editor.EscolheArquivo = [&] { return arquivo; };
    editor.btnIncluiAnexo->click();
    EXPECT_EQ(editor.lbTotalAnexos->text(), QStringLiteral("Tamanho dos anexos: ~1,50 MB"));
}

// The three answers lie in two groups, so a change of order has to show both among the groups and
// among the answers inside one.
TEST_F(JanelasTarefasTeste, CannedAnswersHeaderClickResortsAndFocusesTheFirstRow) {
    for (const auto& [grupo, titulo] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("Geral"), QStringLiteral("Agradecimento")},
                                                  {QStringLiteral("Geral"), QStringLiteral("Boas-vindas")},
                                                  {QStringLiteral("Vendas"), QStringLiteral("Cotação")}}) {
        TSQLRespostasProntas r;
        r.Descricao = titulo;
        r.Grupo = grupo;
        r.Texto = QStringLiteral("Texto de ") + titulo;
        admin->add(r, true, false);
    }
    // Picking mode isn't set here, so this is the screen as opened for keeping the answers.
    TfrmRespostasProntas tela(agente->sessao);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    // Enter on the empty search field lists all three answers.
    QTest::keyClick(tela.edtPesquisa, Qt::Key_Return);
    ASSERT_TRUE(tela.Lista().Trabalhos().Espera());
    // Writes the tree as a flat list: each group in a line of its own, followed by its answers
    // indented by two spaces. One comparison thus checks the order of the groups, of the answers,
    // and which answer is in which group.
    auto ordem = [&] {
        QStringList linhas;
        const QAbstractItemModel* m = tela.Grid->model();
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex grupo = m->index(g, 0);
            linhas << grupo.data().toString();
            for (int i = 0; i < m->rowCount(grupo); ++i)
                linhas << QStringLiteral("  ") + m->index(i, 0, grupo).data().toString();
        }
        return linhas;
    };
    EXPECT_EQ(ordem(), (QStringList{"Geral", "  Agradecimento", "  Boas-vindas", "Vendas", "  Cotação"}));
    // A click on the title column's header: descending, then ascending again; the first row gets
    // the focus each time.
    QHeaderView* cabecalho = tela.Grid->header();
    // The point is given in the coordinates of the header's viewport, where the clicks are sent,
    // and lies 10 pixels inside the section, away from the border that would resize the column.
    const QPoint ponto(cabecalho->sectionViewportPosition(TListaRespostas::colDescricao) + 10,
                       cabecalho->height() / 2);
    QTest::mouseClick(cabecalho->viewport(), Qt::LeftButton, {}, ponto);
    // The first click may leave the column ascending or descending, depending on how it was sorted
    // before. A second click is made only in the first case, so the order is descending from here
    // on.
    if (cabecalho->sortIndicatorOrder() == Qt::AscendingOrder)
        QTest::mouseClick(cabecalho->viewport(), Qt::LeftButton, {}, ponto);
    // The groups turn round together with their answers: "Vendas" now comes before "Geral".
    EXPECT_EQ(ordem(), (QStringList{"Vendas", "  Cotação", "Geral", "  Boas-vindas", "  Agradecimento"}));
    EXPECT_EQ(tela.Grid->currentIndex().row(), 0);
    // Row 0 alone isn't enough, because the first answer inside a group is row 0 too. Without a
    // parent it must be the group's own line, here "Vendas".
    EXPECT_FALSE(tela.Grid->currentIndex().parent().isValid());
    EXPECT_TRUE(tela.Grid->hasFocus());
    // The column is descending at this point, so a single click brings it back to ascending.
    QTest::mouseClick(cabecalho->viewport(), Qt::LeftButton, {}, ponto);
    EXPECT_EQ(ordem(), (QStringList{"Geral", "  Agradecimento", "  Boas-vindas", "Vendas", "  Cotação"}));
    // Comparing whole indexes covers the row, the column and the missing parent at once; the focus
    // has moved to "Geral", the new first line.
    EXPECT_EQ(tela.Grid->currentIndex(), tela.Grid->model()->index(0, 0));
}
