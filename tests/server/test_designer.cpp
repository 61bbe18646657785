// The report designer opened by the server's "Relatórios" window ("&Gerar") over a temporary
// database: the data tree with the query pipelines and the dragged field, the script editor whose
// script changes a component per row in the preview, undo and redo, the save question before the
// window closes, the layout saved into Relatorios.Template and loaded back equal, the preview off
// the GUI thread with the script watchdog, and the live queries on the read-only route's budget.
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "platform/report/Devices.h"
#include "reports/designer/untDesigner.h"
#include "reports/designer/untDesignerCanvas.h"
#include "reports/designer/untDesignerPaleta.h"
#include "reports/untClienteRelatorios.h"
#include "server/servidor_teste.h"
#include "server/untRelatorios.h"
#include "support/banco_teste.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

constexpr int kEspera = 60000; // bound of every wait (never reached when things work)

// Prepares two tickets, a report with two queries and the reports window with that report
// selected. Tests go through Gera, which clicks the button and hands them the designer; what they
// leave behind is then checked in the database, in the bridge's messages and in mudancas.
class Designer : public BancoTeste {
protected:
    void SetUp() override {
        // An ASSERT inside the base SetUp only returns from that function. Without this wrapper
        // the code below would go on with a database that may not be open.
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        // The subject carries the date, as in "Assunto 2026-03-10", so a script can tell the two
        // rows apart by their text.
        for (const char* criado : {"2026-03-01T09:00:00", "2026-03-10T09:00:00"}) {
            TSQLTickets k;
            k.Assunto = QStringLiteral("Assunto ") + QString::fromLatin1(criado).left(10);
            k.Criado_EM = orm::isoToDayCount(QString::fromLatin1(criado));
            ASSERT_GT(db->add(k, true, false), 0);
        }
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Chamados");
        r.Pasta = QStringLiteral("Atendimento@");
        idRel = db->add(r, true, false);
        ASSERT_GT(idRel, 0);
        // Duas consultas, a primeira com um branco no nome: os pipelines "dbOs_Chamados" e "dbItens".
        TSQLConsultas q;
        q.ID_Relatorio = int(idRel);
        q.Nome = QStringLiteral("Os Chamados");
        q.SQL_Texto = QStringLiteral("select ID, Assunto from Tickets order by ID");
        ASSERT_GT(db->add(q, true, false), 0);
        TSQLConsultas q2;
        q2.ID_Relatorio = int(idRel);
        q2.Nome = QStringLiteral("Itens");
        q2.SQL_Texto = QStringLiteral("select ID, ID_Ticket from TicketsItem");
        ASSERT_GT(db->add(q2, true, false), 0);
        frm = NovaJanela(*db);
    }

    // Takes the database as a parameter so that a test can open the window over one with other
    // options. The parameters dialog is replaced by an immediate acceptance, and the report is
    // selected because the button works on the current item. The change callback captures the
    // fixture, so the window must not outlive it.
    std::unique_ptr<TfrmRelatorios> NovaJanela(orm::Database& banco) {
        auto f = std::make_unique<TfrmRelatorios>(
            banco, [this] { ++mudancas; }, QStringLiteral(VD_BINARY_DIR "/server/Templates"));
        f->MostraParametros = [](TfrmRelatorios_Parametros&) { return true; };
        const auto achados =
            f->tvRelatorios->findItems(QStringLiteral("Chamados"), Qt::MatchExactly | Qt::MatchRecursive);
        if (!achados.isEmpty())
            f->tvRelatorios->setCurrentItem(achados.first());
        return f;
    }

    // "&Gerar" com o designer nas mãos de Acao; false quando o designer não abriu.
    bool Gera(TfrmRelatorios& f, const std::function<void(TfrmDesigner&)>& Acao) {
        // The click only starts the work; the designer hook is called while Espera runs, so abriu
        // is not valid before that. The hook refers to locals of this call and is good only until
        // Gera returns; each call installs a new one before clicking.
        bool abriu = false;
        f.MostraDesigner = [&](TfrmDesigner& d) {
            abriu = true;
            Acao(d);
        };
        f.btnGerarClick();
        EXPECT_TRUE(f.Espera(kEspera));
        return abriu;
    }

    static int Evento(TfrmDesigner& d, const QString& texto) {
        // Brings the script tab forward before the list of events is read. The result is an index
        // into Eventos(), or -1 when no event has that text, which callers must check before
        // passing it to EscolheEvento.
        d.tabs->setCurrentIndex(1);
        for (size_t i = 0; i < d.Eventos().size(); ++i)
            if (d.Eventos()[i].Texto() == texto)
                return int(i);
        return -1;
    }

    // A prévia pedida pela janela, esperada até acabar: os textos das páginas ou o erro.
    static QString Previa(TfrmDesigner& d, QStringList* Textos) {
        // An empty result means success, so callers compare it with QString(). Texts are appended
        // to Textos without clearing it, and a null pointer skips them.
        std::shared_ptr<const report::PageList> paginas;
        QString erro;
        bool fim = false;
        // Both outcomes are connected before the action is triggered, so a quick answer cannot be
        // missed.
        auto c1 = QObject::connect(&d.Logica(), &TDesignerLogica::PreviaPronta,
                                   [&](std::shared_ptr<const report::PageList> p) {
                                       paginas = std::move(p);
                                       fim = true;
                                   });
        auto c2 = QObject::connect(&d.Logica(), &TDesignerLogica::PreviaFalhou, [&](const QString& e) {
            erro = e;
            fim = true;
        });
        d.actPrevia->trigger();
        // Waiting this way keeps the event loop running, which is what lets the result of the
        // preview thread arrive.
        const bool acabou = QTest::qWaitFor([&] { return fim; }, kEspera);
        // The lambdas write to locals of this function. A preview that finished after the time
        // limit would otherwise write to variables that no longer exist.
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        if (!acabou)
            return QStringLiteral("a prévia não acabou");
        if (paginas && Textos)
            for (int i = 0; i < paginas->pageCount(); ++i)
                *Textos << paginas->pageTexts(i);
        return erro;
    }

    // Reads from the database and not from the window, so it shows what was really stored. The
    // marker text keeps a missing report from passing for one with an empty Template.
    QString TemplateGuardado() {
        TSQLRelatorios r;
        return db->retrieve(r, idRel) ? r.Template : QStringLiteral("(sem relatório)");
    }

    qint64 idRel = 0;
    // Number of times the window reported a change: one successful save gives 1, a refused or
    // declined one leaves 0.
    int mudancas = 0;
    std::unique_ptr<TfrmRelatorios> frm;
};

// Runs once for each printed row. "Assunto 2026-03-10" contains "03-10" and becomes "Décimo";
// "Assunto 2026-03-01" does not and becomes "Primeiro". The pipeline name is the one derived from
// the query "Os Chamados".
const QString kScriptPorLinha =
    QStringLiteral("this.text = dbOs_Chamados.Assunto.indexOf('03-10') >= 0 ? 'Décimo' : 'Primeiro';");

TEST_F(Designer, ArvoreDeDadosComOsPipelinesEOCampoArrastado) {
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        TArvoreDados* a = d.Logica().ArvoreDados();
        // One top-level row for each query, in the order they were added, and below it one row for
        // each selected column: ID at 0 and Assunto at 1.
        ASSERT_EQ(a->rowCount(), 2);
        EXPECT_EQ(a->index(0, 0).data().toString(), QStringLiteral("dbOs_Chamados"));
        EXPECT_EQ(a->index(1, 0).data().toString(), QStringLiteral("dbItens"));
        const QModelIndex pipeline = a->index(0, 0);
        ASSERT_EQ(a->rowCount(pipeline), 2);
        const QModelIndex assunto = a->index(1, 0, pipeline);
        EXPECT_EQ(assunto.data().toString(), QStringLiteral("Assunto"));
        EXPECT_EQ(a->parent(assunto), pipeline);
        // Só os campos se arrastam, com o tipo e o texto que a área do desenho aceita.
        EXPECT_TRUE(a->flags(assunto) & Qt::ItemIsDragEnabled);
        EXPECT_FALSE(a->flags(pipeline) & Qt::ItemIsDragEnabled);
        EXPECT_EQ(a->mimeData({pipeline}), nullptr);
        // The caller owns what mimeData returns, hence the unique_ptr. The payload is the pipeline
        // and the field joined by a dot.
        std::unique_ptr<QMimeData> m(a->mimeData({assunto}));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data(QString::fromLatin1(kMimeCampo)), QByteArray("dbOs_Chamados.Assunto"));
        EXPECT_EQ(d.tvDados->model(), a);
        EXPECT_TRUE(d.tvDados->dragEnabled());
    }));
    // No message was expected, so any box that appeared is reported with its text, which usually
    // explains the failure above.
    for (const auto& m : ui->messages())
        ADD_FAILURE() << m.text.toStdString();
}

// Mouse events on the canvas as a person makes them, and a drop of what a drag carries.
static void Mouse(TDesignerCanvas* c, QEvent::Type Tipo, QPoint P, Qt::MouseButtons Botoes) {
    // Follows Qt's convention: a move names no button of its own and reports the held ones in
    // Botoes, while a release passes an empty Botoes because the button is already up. The event
    // goes to the viewport, which is where a scroll area receives the mouse.
    QMouseEvent e(Tipo, QPointF(P), c->viewport()->mapToGlobal(QPointF(P)),
                  Tipo == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Botoes, {});
    QApplication::sendEvent(c->viewport(), &e);
}

static bool Solta(TDesignerCanvas* c, QPoint P, const QMimeData& m) {
    // Plays the sequence of a real drag: enter, move, drop. When the move is refused no drop is
    // sent, as Qt itself would behave, so false covers both a refusal on the way and a drop that
    // was not accepted.
    QDragEnterEvent entra(P, Qt::CopyAction, &m, Qt::LeftButton, {});
    QApplication::sendEvent(c->viewport(), &entra);
    QDragMoveEvent move(P, Qt::CopyAction, &m, Qt::LeftButton, {});
    QApplication::sendEvent(c->viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent solta(QPointF(P), Qt::CopyAction, &m, Qt::LeftButton, {});
    QApplication::sendEvent(c->viewport(), &solta);
    return solta.isAccepted();
}

TEST_F(Designer, CampoDaArvoreSoltoNoDetalheVaiParaOTemplateEDesfazerVoltaOMovimento) {
    using report::BandType;
    // Kept outside the lambda because the position is compared again with the stored Template,
    // after the designer has closed.
    QRectF onde;
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        d.show();
        // The canvas has to be on screen before its visibility is checked and mouse positions are
        // worked out from it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        TDesignerCanvas* c = d.cnvDesenho;
        ASSERT_TRUE(c);
        report::LayoutModel* m = d.Logica().Modelo();
        EXPECT_EQ(c->model(), m);
        EXPECT_EQ(c->pilha(), d.Pilha());
        ASSERT_TRUE(d.palComponentes && d.prpPropriedades);
        EXPECT_TRUE(c->isVisible());
        ASSERT_TRUE(d.btnAlinhar && d.btnAlinhar->menu());
        EXPECT_EQ(d.btnAlinhar->menu()->actions(), c->acoesDeAlinhamento());
        EXPECT_TRUE(d.tbrPrincipal->actions().contains(c->acaoApagar()));
        // A sub-report has a detail band of its own; the negative subReportComponent selects the
        // one of the main report. The -1 stays when none is found, and the assertion below stops
        // the test.
        int detalhe = -1;
        for (const report::BandInfo& b : m->bands())
            if (b.type == BandType::Detail && b.subReportComponent < 0)
                detalhe = b.id;
        ASSERT_GT(detalhe, 0);

        // O campo ID_Ticket de dbItens, arrastado da árvore de dados para a banda de detalhe.
        TArvoreDados* a = d.Logica().ArvoreDados();
        const QModelIndex itens = a->index(1, 0);
        // The field is searched by its caption, so the test does not depend on the order of the
        // columns.
        QModelIndex campo;
        for (int i = 0; i < a->rowCount(itens); ++i)
            if (a->index(i, 0, itens).data().toString() == QStringLiteral("ID_Ticket"))
                campo = a->index(i, 0, itens);
        ASSERT_TRUE(campo.isValid());
        std::unique_ptr<QMimeData> mime(a->mimeData({campo}));
        ASSERT_TRUE(mime);
        const size_t antes = m->componentsOf(detalhe).size();
        // pontoNaTela turns a position inside the band, in millimetres, into a point of the
        // viewport. The drop at (60, 1) must give a component whose top left corner is exactly
        // there, bound to the pipeline and field carried by the drag.
        ASSERT_TRUE(Solta(c, c->pontoNaTela(detalhe, {60, 1}), *mime));
        ASSERT_EQ(m->componentsOf(detalhe).size(), antes + 1);
        // A new component goes to the end of its band, so the last one is the one just dropped.
        const int id = m->componentsOf(detalhe).back();
        EXPECT_EQ(m->component(id).type, report::ComponentType::DataText);
        EXPECT_EQ(m->component(id).pipeline, QStringLiteral("dbItens"));
        EXPECT_EQ(m->component(id).field, QStringLiteral("ID_Ticket"));
        onde = m->geometry(id);
        EXPECT_EQ(onde.topLeft(), QPointF(60, 1));

        // Movido 10 mm para a direita com o mouse; desfazer na janela o põe de volta.
        const QPoint de = c->pontoNaTela(detalhe, onde.center());
        const QPoint para = c->pontoNaTela(detalhe, onde.center() + QPointF(10, 0));
        // Press at the centre, five moves of one fifth of the way each, then release. The whole
        // gesture has to count as a single undo step: one trigger of actDesfazer below returns the
        // component to the exact starting geometry, not to an intermediate point.
        Mouse(c, QEvent::MouseButtonPress, de, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            Mouse(c, QEvent::MouseMove, de + (para - de) * i / 5, Qt::LeftButton);
        Mouse(c, QEvent::MouseButtonRelease, para, Qt::NoButton);
        EXPECT_NEAR(m->geometry(id).left(), onde.left() + 10, 0.01);
        d.actDesfazer->trigger();
        EXPECT_EQ(m->geometry(id), onde);
        EXPECT_TRUE(m->isAttached(id)); // só o movimento foi desfeito
        // Saving also marks the undo stack as clean, so the designer closes without the save
        // question.
        ASSERT_TRUE(d.Salvar());
        EXPECT_TRUE(d.Pilha()->isClean());
    }));
    for (const auto& m : ui->messages())
        ADD_FAILURE() << m.text.toStdString();

    // O Template guardado tem o novo texto de dados onde ele foi solto.
    const report::Layout salvo = report::Layout::fromJson(TemplateGuardado().toUtf8());
    // Read from the JSON in the database: the component must survive serialisation with its type,
    // binding and position, not just exist in the editor's model.
    ASSERT_TRUE(salvo.report.detail);
    const report::Component* novo = nullptr;
    for (const report::Component& k : salvo.report.detail->components)
        if (k.pipeline == QStringLiteral("dbItens") && k.field == QStringLiteral("ID_Ticket"))
            novo = &k;
    ASSERT_TRUE(novo);
    EXPECT_EQ(novo->type, report::ComponentType::DataText);
    EXPECT_DOUBLE_EQ(novo->left, onde.left());
    EXPECT_DOUBLE_EQ(novo->top, onde.top());
    EXPECT_EQ(mudancas, 1);
}

TEST_F(Designer, DesenhoQueNaoCarregariaNaoESalvoNemVaiParaAPrevia) {
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        TDesignerCanvas* c = d.cnvDesenho;
        report::LayoutModel* m = d.Logica().Modelo();
        int detalhe = -1;
        for (const report::BandInfo& b : m->bands())
            if (b.type == report::BandType::Detail && b.subReportComponent < 0)
                detalhe = b.id;
        ASSERT_GT(detalhe, 0);
        // Um texto de dados da paleta, posto no detalhe com um clique, ainda sem campo.
        d.palComponentes->botao(report::ComponentType::DataText)->click();
        const size_t antes = m->componentsOf(detalhe).size();
        const QPoint p = c->pontoNaTela(detalhe, {150, 1});
        Mouse(c, QEvent::MouseButtonPress, p, Qt::LeftButton);
        Mouse(c, QEvent::MouseButtonRelease, p, Qt::NoButton);
        ASSERT_EQ(m->componentsOf(detalhe).size(), antes + 1);
        ASSERT_FALSE(m->check().isEmpty());
        // For the error box that Salvar shows. The preview below reports its error through the
        // signal instead, which is why a single message is expected at the end.
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
        EXPECT_FALSE(d.Salvar());
        EXPECT_FALSE(d.Pilha()->isClean());
        const QString erro = Previa(d, nullptr);
        EXPECT_TRUE(erro.startsWith(QStringLiteral("O desenho tem um erro: "))) << erro.toStdString();
        // A failed preview must give the button back, or the user could not try again after
        // correcting the layout.
        EXPECT_TRUE(d.actPrevia->isEnabled());
        d.Pilha()->setClean(); // fecha sem perguntar
    }));
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_TRUE(ui->messages()[0].text.startsWith(QStringLiteral("O desenho tem um erro e não foi salvo: ")))
        << ui->messages()[0].text.toStdString();
    EXPECT_EQ(ui->messages()[0].flags, ui::MB_ICONERROR);
    // The refused save left the Template empty and did not notify the window.
    EXPECT_EQ(TemplateGuardado(), QString());
    EXPECT_EQ(mudancas, 0);
}

TEST_F(Designer, AsDezesseisDeclaracoesEAChamadaInserida) {
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        // The tests address functions by position, so adding or reordering declarations also
        // changes the indexes used here, such as the 7 below.
        ASSERT_EQ(d.lstFuncoes->count(), 16);
        EXPECT_EQ(d.lstFuncoes->item(0)->text(),
                  QStringLiteral("function Extenso(const S: string): string;"));
        EXPECT_EQ(d.lstFuncoes->item(15)->text(),
                  QStringLiteral("function FileExists( sPath : string ): string;"));
        const int e = Evento(d, QStringLiteral("ppDetailBand.beforePrint"));
        ASSERT_GE(e, 0);
        d.EscolheEvento(e);
        d.InsereFuncao(7); // PoeTrail
        // The inserted call carries the parameter names as placeholders, without types.
        EXPECT_EQ(d.edtScript->toPlainText(),
                  QStringLiteral("PoeTrail(sTexto, FontSize, LabelWidth, sNomeFonte)"));
        d.Pilha()->setClean(); // fecha sem perguntar
    }));
    struct Caso {
        const char* declaracao;
        const char* chamada;
    };
    // Keeps the function name and the parameter names; const, the types and the return type are
    // dropped. Semicolons between groups become commas, so "mCad : string; mMax : integer" gives
    // "mCad, mMax", and a declaration without parameters still gets its parentheses.
    for (const Caso& c :
         {Caso{"function PegaTitulo: string;", "PegaTitulo()"},
          Caso{"function Extenso(const S: string): string;", "Extenso(S)"},
          Caso{"function SetTempVar( VarName, Value : string ): string;", "SetTempVar(VarName, Value)"},
          Caso{"function JustPPMemo( mCad : string; mMax : integer ): string;", "JustPPMemo(mCad, mMax)"}})
        EXPECT_EQ(ChamadaDaDeclaracao(QString::fromLatin1(c.declaracao)), QString::fromLatin1(c.chamada))
            << c.declaracao;
}

TEST_F(Designer, DigitarSeguidoNumEventoSeDesfazDeUmaVez) {
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        const int e = Evento(d, QStringLiteral("ppDetailBand.beforePrint"));
        ASSERT_GE(e, 0);
        d.EscolheEvento(e);
        // Typing a character and erasing it brings the text back to where it was, so the command
        // has to leave the stack; otherwise the designer would ask to save a report that did not
        // change.
        QTest::keyClicks(d.edtScript, QStringLiteral("x"));
        QTest::keyClick(d.edtScript, Qt::Key_Backspace);
        EXPECT_EQ(d.Pilha()->count(), 0); // voltou ao que era: nada a desfazer
        EXPECT_TRUE(d.Pilha()->isClean());
        // Six keystrokes merge into one command, so a single undo below empties the editor.
        QTest::keyClicks(d.edtScript, QStringLiteral("var a;"));
        EXPECT_EQ(d.Pilha()->count(), 1);
        EXPECT_TRUE(d.actDesfazer->isEnabled());
        EXPECT_EQ(d.actDesfazer->text(), QStringLiteral("&Desfazer"));
        d.actDesfazer->trigger();
        EXPECT_EQ(d.edtScript->toPlainText(), QString());
        EXPECT_TRUE(d.Pilha()->isClean());
        EXPECT_TRUE(d.actRefazer->isEnabled());
    }));
}

TEST(EventosScript, TodasAsBandasGruposFilhasESubRelatorios) {
    using namespace report;
    Layout l;
    // Builds a band holding at most one component. Empty names are allowed, and the group footer
    // uses that.
    auto banda = [](BandType t, const QString& nome, const QString& componente) {
        Band b;
        b.type = t;
        b.name = nome;
        if (!componente.isEmpty()) {
            Component c;
            c.name = componente;
            b.components.push_back(c);
        }
        return b;
    };
    l.report.title = banda(BandType::Title, QStringLiteral("Titulo"), {});
    Group g;
    l.report.pipeline = QStringLiteral("dbClientes");
    g.name = QStringLiteral("PorCliente");
    g.field = QStringLiteral("Cliente");
    g.header = banda(BandType::GroupHeader, QStringLiteral("CabGrupo"), QStringLiteral("lbGrupo"));
    // A band without a name is listed under a name taken from its type: this one appears below as
    // "groupFooter".
    g.footer = banda(BandType::GroupFooter, QString(), {});
    l.report.groups.push_back(g);
    Band detalhe = banda(BandType::Detail, QStringLiteral("Detalhe"), QStringLiteral("dbNome"));
    detalhe.children.push_back(banda(BandType::Child, QStringLiteral("Filha"), {}));
    Component sub;
    sub.type = ComponentType::SubReport;
    sub.name = QStringLiteral("srItens");
    // Nests a second report inside the detail band, to check that the listing goes down into
    // sub-reports.
    sub.subReport = std::make_shared<ReportDef>();
    sub.subReport->pipeline = QStringLiteral("dbItens");
    sub.subReport->detail = banda(BandType::Detail, QStringLiteral("DetalheItens"), QStringLiteral("dbItem"));
    detalhe.components.push_back(sub);
    l.report.detail = detalhe;

    QStringList textos;
    for (const TEventoScript& e : EventosScript(l))
        textos << e.Texto();
    // The order is that of the layout: report declarations, title, group header, detail, group
    // footer. A band gives beforePrint, followed by its components with beforePrint and onPrint
    // each. The sub-report component has no events of its own; the bands of its report take its
    // place. Child bands come after the components of their parent, so "Filha" follows "dbItem".
    EXPECT_EQ(textos,
              (QStringList{QStringLiteral("Relatório (declarações)"), QStringLiteral("Titulo.beforePrint"),
                           QStringLiteral("CabGrupo.beforePrint"), QStringLiteral("lbGrupo.beforePrint"),
                           QStringLiteral("lbGrupo.onPrint"), QStringLiteral("Detalhe.beforePrint"),
                           QStringLiteral("dbNome.beforePrint"), QStringLiteral("dbNome.onPrint"),
                           QStringLiteral("DetalheItens.beforePrint"), QStringLiteral("dbItem.beforePrint"),
                           QStringLiteral("dbItem.onPrint"), QStringLiteral("Filha.beforePrint"),
                           QStringLiteral("groupFooter.beforePrint")}))
        << textos.join(u'|').toStdString();

    // Each event writes its own place; a target that is gone is refused.
    for (const TEventoScript& e : EventosScript(l))
        ASSERT_TRUE(GravaScript(l, e, e.Texto())) << e.Texto().toStdString();
    // Each event was given its own caption as script, so a text written to the wrong place would
    // show up in one of these comparisons.
    EXPECT_EQ(l.script, QStringLiteral("Relatório (declarações)"));
    EXPECT_EQ(l.report.groups[0].footer->beforePrint, QStringLiteral("groupFooter.beforePrint"));
    // Component 1 of the detail band is the sub-report, added after dbNome.
    EXPECT_EQ(l.report.detail->components[1].subReport->detail->components[0].onPrint,
              QStringLiteral("dbItem.onPrint"));
    EXPECT_EQ(l.report.detail->children[0].beforePrint, QStringLiteral("Filha.beforePrint"));
    // Names a component that the layout does not have, as happens when an event refers to
    // something already deleted. Writing returns false and reading gives an empty text.
    const TEventoScript sumiu{TEventoScript::TAlvo::Componente, QStringLiteral("lbNada"),
                              QStringLiteral("onPrint")};
    EXPECT_FALSE(GravaScript(l, sumiu, QStringLiteral("x")));
    EXPECT_EQ(LeScript(l, sumiu), QString());
    const Layout relida = Layout::fromJson(l.toJson());
    // Index 9 is "dbItem.beforePrint" in the list above. The event comes from the original layout
    // and is looked up in the one read back from JSON, so it has to find its target by name and
    // not by address.
    EXPECT_EQ(LeScript(relida, EventosScript(l)[9]), QStringLiteral("dbItem.beforePrint"));
}

TEST_F(Designer, ScriptDoEditorMudaUmComponentePorLinhaEVaiParaOTemplate) {
    // Nenhum arquivo temporário: a pasta temporária do teste fica vazia.
    QTemporaryDir temporaria;
    // The folder is created before TMPDIR changes, so it lies in the usual place. The old value is
    // put back right after the designer closes, so that later tests do not inherit a folder that
    // is about to be deleted.
    const QByteArray tmpAntes = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporaria.path().toUtf8());
    QByteArray salvo;
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        d.show();
        const int e = Evento(d, QStringLiteral("dbCampo2.onPrint"));
        ASSERT_GE(e, 0) << "o campo Assunto do desenho padrão";
        d.EscolheEvento(e);
        // Setting the text in the editor must go through the undo stack like typing does; the
        // stack being no longer clean confirms it.
        d.edtScript->setPlainText(kScriptPorLinha);
        EXPECT_FALSE(d.Pilha()->isClean());
        QStringList textos;
        // The preview works on the layout in the editor, which is not saved yet. With two tickets,
        // each of the two words appears once, and the absence of an original subject shows that
        // the script replaced the text instead of adding to it.
        ASSERT_EQ(Previa(d, &textos), QString());
        EXPECT_EQ(textos.count(QStringLiteral("Primeiro")), 1) << textos.join(u'|').toStdString();
        EXPECT_EQ(textos.count(QStringLiteral("Décimo")), 1);
        EXPECT_FALSE(textos.contains(QStringLiteral("Assunto 2026-03-01")));
        EXPECT_EQ(d.lbPagina->text(), QStringLiteral("Página 1 de 1"));

        // Desfazer tira o script do desenho e do editor; refazer devolve.
        d.actDesfazer->trigger();
        EXPECT_EQ(d.edtScript->toPlainText(), QString());
        // The editor and the layout are checked separately, because an undo that refreshed just
        // one of them would leave the user looking at a script that is not the one that runs.
        EXPECT_EQ(LeScript(d.Logica().Layout(), d.Eventos()[size_t(e)]), QString());
        d.actRefazer->trigger();
        EXPECT_EQ(d.edtScript->toPlainText(), kScriptPorLinha);

        // Fechar pergunta antes (a janela ainda aberta) e salva com "Sim".
        ui->answerMessage(ui::IDYES);
        d.reject();
        EXPECT_FALSE(d.isVisible());
        // Taken after the save, to be compared byte for byte with the stored Template.
        salvo = d.Logica().Layout().toJson();
    }));
    qputenv("TMPDIR", tmpAntes);
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].text, QStringLiteral("Deseja salvar as alterações neste relatório?"));
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Aviso"));
    EXPECT_EQ(ui->messages()[0].flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_TRUE(QDir(temporaria.path()).isEmpty());
    // The designer does write its settings file, but outside the temporary folder, which was just
    // found empty.
    EXPECT_TRUE(QFileInfo::exists(TDesignerLogica::ArquivoConfiguracoes()));

    const QString guardado = TemplateGuardado();
    ASSERT_FALSE(guardado.isEmpty());
    EXPECT_EQ(guardado.toUtf8(), salvo);
    EXPECT_EQ(mudancas, 1); // a lista do serviço é remontada
    TSQLRelatorios r;
    ASSERT_TRUE(db->retrieve(r, idRel));
    // Dates are stored as day counts. This only shows that the save stamped the report, and it
    // relies on a machine clock later than the start of 2026.
    EXPECT_GT(r.AlteradoEm, orm::toDayCount(QDate(2026, 1, 1)));

    // Aberto de novo, o desenho é o guardado (com o script) e o relatório o renderiza.
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        EXPECT_EQ(d.Logica().Layout().toJson(), salvo);
        const int e = Evento(d, QStringLiteral("dbCampo2.onPrint"));
        ASSERT_GE(e, 0);
        d.EscolheEvento(e);
        EXPECT_EQ(d.edtScript->toPlainText(), kScriptPorLinha);
        EXPECT_TRUE(d.Pilha()->isClean());
    }));
    TValoresRelatorio v;
    v.sIdRel = QString::number(idRel);
    // Renders straight from the database, without the designer, so the script is proven to work
    // from the stored Template alone.
    const report::PageList p =
        TdmRel(*db, QStringLiteral(VD_BINARY_DIR "/server/Templates")).GeraRelatorio(v);
    EXPECT_TRUE(p.pageTexts(0).contains(QStringLiteral("Décimo")));
    EXPECT_EQ(ui->messages().size(), 1u); // sem mudanças, fechar não pergunta
}

TEST_F(Designer, SalvarQueFalhaDeixaAJanelaAbertaENaoSalvarNaoGrava) {
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        d.show();
        // Replaces the storing step with one that fails: the text returned is the error shown to
        // the user.
        d.Logica().Salvar = [](const QByteArray&) { return QStringLiteral("O relatório não existe mais."); };
        const int e = Evento(d, QStringLiteral("Relatório (declarações)"));
        // The declarations of the report come first in the list of events, so the index is known.
        ASSERT_EQ(e, 0);
        d.EscolheEvento(e);
        d.edtScript->setPlainText(QStringLiteral("var total = 0;"));
        // Two answers for the first reject: Yes to the save question, then the dismissal of the
        // error box. The second reject asks again and takes the IDNO queued below, which makes
        // three messages in total.
        ui->answerMessage(ui::IDYES);
        ui->answerMessage(ui::ScriptedBridge::DefaultButton);
        d.reject();
        EXPECT_TRUE(d.isVisible()); // o desenho não se perde
        ui->answerMessage(ui::IDNO);
        d.reject();
        EXPECT_FALSE(d.isVisible());
    }));
    const auto m = ui->messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].text, QStringLiteral("O relatório não existe mais."));
    EXPECT_EQ(m[1].flags, ui::MB_ICONERROR);
    EXPECT_EQ(m[2].caption, QStringLiteral("Aviso"));
    // Neither the failed save nor the declined one reached the database or notified the window.
    EXPECT_EQ(TemplateGuardado(), QString());
    EXPECT_EQ(mudancas, 0);
}

// A function that scripts call to tell which thread runs them.
QThread* linhaDoScript = nullptr;

TEST_F(Designer, PreviaForaDaLinhaDaTelaEScriptSemFimParadoPeloVigia) {
    // The registry is shared by the whole process, so the function has to be removed at the end of
    // the test; otherwise it would remain visible to the tests that run after this one.
    report::FunctionRegistry::add({QStringLiteral("MarcaLinha"),
                                   QStringLiteral("function MarcaLinha: string;"),
                                   [](const QVariantList&, report::ScriptContext*) {
                                       // Written on the thread that runs the script and read by
                                       // the test after Previa has returned, when the script is
                                       // over.
                                       linhaDoScript = QThread::currentThread();
                                       return QVariant(QString());
                                   }});
    ASSERT_TRUE(Gera(*frm, [&](TfrmDesigner& d) {
        // The scripts are pushed as commands straight onto the undo stack, with no need to choose
        // an event in the editor. The target names the report itself, whose script runs in any
        // preview.
        d.Pilha()->push(
            d.Logica().ComandoScript({TEventoScript::TAlvo::Relatorio, {}, QStringLiteral("script")},
                                     QStringLiteral("MarcaLinha();")));
        ASSERT_EQ(Previa(d, nullptr), QString());
        EXPECT_TRUE(linhaDoScript);
        EXPECT_NE(linhaDoScript, QThread::currentThread());

        // Um script sem fim: o vigia do motor o para, e a tela segue viva enquanto isso.
        d.Logica().TempoScriptMs = 300;
        d.Pilha()->push(d.Logica().ComandoScript(
            {TEventoScript::TAlvo::Banda, QStringLiteral("ppDetailBand"), QStringLiteral("beforePrint")},
            QStringLiteral("while (true) {}")));
        // The timer fires every 10 ms, but only while the event loop of the GUI thread is running.
        // Any tick counted during the preview shows that the endless script did not block the
        // window.
        int batidas = 0;
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
        relogio.start(10);
        const QString erro = Previa(d, nullptr);
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro na prévia:"))) << erro.toStdString();
        EXPECT_GT(batidas, 0);
        // The user sees the same error that the signal carries, and the preview can be requested
        // again.
        EXPECT_EQ(d.lbPagina->text(), erro);
        EXPECT_TRUE(d.actPrevia->isEnabled());
        // The scripts were pushed without being saved; marking the stack clean avoids the question
        // on closing.
        d.Pilha()->setClean();
    }));
    report::FunctionRegistry::remove(QStringLiteral("MarcaLinha"));
}

TEST_F(Designer, ConsultaSemFimParaNoTempoDaRotaSoDeLeitura) {
    TSQLConsultas q;
    q.ID_Relatorio = int(idRel);
    q.Nome = QStringLiteral("Sem fim");
    // The recursion never ends and count(*) gives its single row only after reading everything, so
    // a limit on rows could not stop this query. Only the time budget can.
    q.SQL_Texto = QStringLiteral(
        "with recursive r(x) as (select 1 union all select x + 1 from r) select count(*) as n from r");
    ASSERT_GT(db->add(q, true, false), 0);
    orm::Database::Options o;
    o.outsideSqlBudgetMs = 300;
    // A second connection to the same file, with its own 300 ms budget, leaves the fixture's
    // database untouched. It is declared before the window that uses it, so it is destroyed after
    // that window.
    orm::Database curto(db->path(), *modelo, o);
    curto.open();
    auto f = NovaJanela(curto);
    int batidas = 0;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
    relogio.start(10);
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    // False means that the designer was never shown: the query failed while the data was being
    // loaded, and Gera still saw the work finish within its wait.
    EXPECT_FALSE(Gera(*f, [](TfrmDesigner&) {}));
    EXPECT_GT(batidas, 0); // a tela não parou esperando a consulta
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_EQ(ui->messages()[0].caption, QStringLiteral("Erro"));
    EXPECT_TRUE(ui->messages()[0].text.contains(QStringLiteral("tempo limite")))
        << ui->messages()[0].text.toStdString();
    // The window has to be usable again after the error.
    EXPECT_TRUE(f->isEnabled());
}

TEST_F(Designer, ConsultasAlemDoLimiteDeLinhasNaoAbremODesigner) {
    // The limit applies to the sum of the rows loaded, not to each query: 1 report, 2 queries and
    // 2 tickets make 5, above 3.
    frm->LimiteLinhas = 3; // o relatório, as suas consultas e os 2 chamados passam disso
    ui->answerMessage(ui::ScriptedBridge::DefaultButton);
    EXPECT_FALSE(Gera(*frm, [](TfrmDesigner&) {}));
    ASSERT_EQ(ui->messages().size(), 1u);
    EXPECT_TRUE(ui->messages()[0].text.contains(QStringLiteral("O relatório passa do limite de 3 linhas")))
        << ui->messages()[0].text.toStdString();
    // The same window is used again with a higher limit, which shows that the refused load left
    // nothing behind that prevents another attempt.
    frm->LimiteLinhas = 100;
    EXPECT_TRUE(Gera(*frm, [](TfrmDesigner& d) { EXPECT_EQ(d.Logica().ArvoreDados()->rowCount(), 2); }));
}

// The layout saved by the designer is what the real server's report service renders: the script
// typed in the editor changes the subject of each row in the pages the service sends.
TEST(DesignerNoServidor, OTemplateSalvoPeloDesignerRodaNoServicoDeRelatorios) {
    QTemporaryDir raiz;
    ServidorTeste servidor(raiz.path(), QStringLiteral("srv"));
    // Written to the ini now and used by the client at the end, so both sides agree on the port of
    // the report service.
    const quint16 portaRelatorios = PortaLivre();
    servidor.gravaIniPadrao(QStringLiteral("SenhaAdminInicial=x\nPortaRelatorios=%1\n").arg(portaRelatorios));
    auto ui = std::make_shared<ui::ScriptedBridge>();
    ui::setBridge(ui);
    qint64 id = 0;
    {
        // Opened inside a block so that the window and then the database are closed before the
        // server starts on the same file.
        auto db = servidor.abreBanco();
        // The server has not run yet, so the tables have to be created here.
        db->createMissingTables();
        for (const char* assunto : {"Assunto 2026-03-01", "Assunto 2026-03-10"}) {
            TSQLTickets k;
            // The subject is written by hand with the date the script looks for; no creation date
            // is needed because the query selects just ID and Assunto.
            k.Assunto = QString::fromLatin1(assunto);
            ASSERT_GT(db->add(k, true, false), 0);
        }
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Chamados");
        r.Pasta = QStringLiteral("Atendimento@");
        id = db->add(r, true, false);
        TSQLConsultas q;
        q.ID_Relatorio = int(id);
        q.Nome = QStringLiteral("Os Chamados");
        q.SQL_Texto = QStringLiteral("select ID, Assunto from Tickets order by ID");
        ASSERT_GT(db->add(q, true, false), 0);

        TfrmRelatorios frm(*db, {}, QStringLiteral(VD_BINARY_DIR "/server/Templates"));
        frm.MostraParametros = [](TfrmRelatorios_Parametros&) { return true; };
        frm.tvRelatorios->setCurrentItem(
            frm.tvRelatorios->findItems(QStringLiteral("Chamados"), Qt::MatchExactly | Qt::MatchRecursive)
                .value(0));
        bool salvou = false;
        frm.MostraDesigner = [&](TfrmDesigner& d) {
            d.tabs->setCurrentIndex(1);
            // Selects the event by its caption; the script is then set in the editor and saved in
            // the same call of the hook, so the designer closes without a question.
            for (size_t i = 0; i < d.Eventos().size(); ++i)
                if (d.Eventos()[i].Texto() == QStringLiteral("dbCampo2.onPrint"))
                    d.EscolheEvento(int(i));
            d.edtScript->setPlainText(kScriptPorLinha);
            salvou = d.Salvar();
        };
        frm.btnGerarClick();
        ASSERT_TRUE(frm.Espera(kEspera));
        // Without a stored Template the server would have no script to run, and the checks on the
        // pages would fail for a reason that is harder to see.
        ASSERT_TRUE(salvou);
    }
    // The dialogs are over; from here on the test talks to the server through its files and its
    // port.
    ui::setBridge(nullptr);

    ASSERT_TRUE(servidor.inicia()) << servidor.log().toStdString();
    const QString lista = servidor.pastaPrograma + QStringLiteral("/ListaRelatorios.txt");
    // The appearance of this list is the first sign that the server has progressed through its
    // start-up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lista); }, kEspera));
    TClienteRelatorios c(*servidor.modelo, QStringLiteral("127.0.0.1"), portaRelatorios);
    c.DefineConta(QStringLiteral("Admin"), kSenhaServicoTeste);
    c.DefineTempos(2000, 60000);
    // The lists are written before the report service listens: it may take a moment more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.Conecta(); }, kEspera)) << c.UltimoErro().toStdString();
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    const auto p = c.GeraRelatorio(v);
    ASSERT_TRUE(p) << c.UltimoErro().toStdString();
    // The texts of all pages are gathered before counting, so the result does not depend on where
    // a page ends.
    QStringList textos;
    for (int i = 0; i < p->pageCount(); ++i)
        textos << p->pageTexts(i);
    // The same counts as in the designer's preview: the service applied the script to each of the
    // two rows.
    EXPECT_EQ(textos.count(QStringLiteral("Primeiro")), 1) << textos.join(u'|').toStdString();
    EXPECT_EQ(textos.count(QStringLiteral("Décimo")), 1);
}

} // namespace
