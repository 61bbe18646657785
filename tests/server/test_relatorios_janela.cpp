// The server's "Relatórios" window over a temporary database: the tree and its caption, folders
// and reports renamed and deleted through the window, "&Gerar" asking the parameters and opening
// the designer over the live data (its preview renders the report), "&Ligações" storing the links.
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "platform/report/Devices.h"
#include "platform/report/PageList.h"
#include "reports/designer/untDesigner.h"
#include "reports/untParametrosRelatorio.h"
#include "server/untRelatorios.h"
#include "support/banco_teste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class JanelaRelatorios : public BancoTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        modeloDados = TModeloDados::DoBanco(*modelo, orm::Database::protectedTables());
        for (const char* criado : {"2026-03-01T09:00:00", "2026-03-10T09:00:00", "2026-05-01T09:00:00"}) {
            TSQLTickets k;
            k.ID_Atendente = 7;
            k.Assunto = QStringLiteral("Assunto ") + QString::fromLatin1(criado);
            k.Criado_EM = orm::isoToDayCount(QString::fromLatin1(criado));
            ASSERT_GT(db->add(k, true, false), 0);
        }
        TSQLRelatorios r;
        r.Nome = QStringLiteral("Chamados do período");
        r.Pasta = QStringLiteral("Atendimento@Mensais@");
        idRel = db->add(r, true, false);
        ASSERT_GT(idRel, 0);
        // A consulta feita com o gerador: chamados criados entre dois parâmetros.
        TConsulta c;
        c.TabelaPrincipal = QStringLiteral("Tickets");
        c.Campos.push_back({QStringLiteral("Tickets"), QStringLiteral("Assunto")});
        const QString entre = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                             QStringLiteral("Criado_EM"), TOperador::Entre);
        c.Acha(entre)->Valor1 = {true, {}};
        c.Acha(entre)->Valor2 = {true, {}};
        TCondicaoAux bloco = LeBloco(PegaRowByID(entre, c.BlocosParametros(modeloDados, QString())));
        bloco.NomeAmigavel = QStringLiteral("Criado em");
        bloco.Param1_TipoCampo = tcData;
        TSQLConsultas q;
        q.ID_Relatorio = int(idRel);
        q.Nome = QStringLiteral("Chamados");
        q.Parametros = EscreveBloco(bloco);
        q.SQL_Texto = c.GeraSQL(modeloDados);
        q.Query_Texto = QString::fromUtf8(c.Grava());
        ASSERT_GT(db->add(q, true, false), 0);
        TSQLConsultas q2;
        q2.ID_Relatorio = int(idRel);
        q2.Nome = QStringLiteral("Itens");
        q2.SQL_Texto = QStringLiteral("select ID, ID_Ticket from TicketsItem");
        ASSERT_GT(db->add(q2, true, false), 0);
        frm = std::make_unique<TfrmRelatorios>(
            *db, [this] { ++mudancas; }, QStringLiteral(VD_BINARY_DIR "/server/Templates"));
    }
    QTreeWidgetItem* Item(const QString& texto) {
        const auto achados = frm->tvRelatorios->findItems(texto, Qt::MatchExactly | Qt::MatchRecursive);
        return achados.isEmpty() ? nullptr : achados.first();
    }
    TModeloDados modeloDados;
    qint64 idRel = 0;
    int mudancas = 0;
    std::unique_ptr<TfrmRelatorios> frm;
};

TEST_F(JanelaRelatorios, ArvoreLegendaEBotoes) {
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Vexor - [1 relatórios disponíveis]"));
    QTreeWidgetItem* mensais = Item(QStringLiteral("Mensais"));
    ASSERT_TRUE(mensais);
    EXPECT_EQ(mensais->parent()->text(0), QStringLiteral("Atendimento"));
    frm->tvRelatorios->setCurrentItem(mensais);
    EXPECT_EQ(frm->btnNovaPasta->text(), QStringLiteral("Nova Sub-Pasta"));
    EXPECT_TRUE(frm->btnRenomeiaPasta->isEnabled());
    EXPECT_FALSE(frm->btnGerar->isEnabled());
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Chamados do período")));
    EXPECT_TRUE(frm->btnGerar->isEnabled());
    EXPECT_FALSE(frm->btnRenomeiaPasta->isEnabled());
    EXPECT_EQ(frm->treeConsultas->count(), 2);
    EXPECT_EQ(TfrmRelatorios::MontaNomePasta(frm->tvRelatorios->currentItem()),
              QStringLiteral("Atendimento@Mensais@"));
}

TEST_F(JanelaRelatorios, PastasERelatoriosPelaJanela) {
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Atendimento")));
    ui->answerInput(QStringLiteral("Geral"));
    frm->btnRenomeiaPastaClick();
    EXPECT_TRUE(Item(QStringLiteral("Geral")));
    TSQLRelatorios r;
    ASSERT_TRUE(db->retrieve(r, idRel));
    EXPECT_EQ(r.Pasta, QStringLiteral("Geral@Mensais@")); // a sub-pasta acompanha

    // Novo relatório com um relatório de Geral@Mensais@ escolhido: vai para a mesma pasta.
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Chamados do período")));
    ui->answerInput(QStringLiteral("Outro"));
    frm->btnNovoRelatorioClick();
    ASSERT_EQ(frm->RelatorioAtual() > 0, true);
    TSQLRelatorios novo;
    ASSERT_TRUE(db->retrieve(novo, frm->RelatorioAtual()));
    EXPECT_EQ(novo.Pasta, QStringLiteral("Geral@Mensais@"));

    // Fechar a pergunta de apagar a consulta guarda a consulta.
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Chamados do período")));
    frm->treeConsultas->setCurrentRow(0);
    ui->answerMessage(ui::IDCANCEL);
    frm->btnApagaConsultaClick();
    EXPECT_EQ(Linhas(TSQLConsultas::Def(), QStringLiteral("ID_Relatorio=?"), {idRel}), 2);

    ui->answerMessage(ui::IDYES);
    frm->btnApagaRelatorioClick();
    EXPECT_EQ(Linhas(TSQLRelatorios::Def(), QStringLiteral("ID=?"), {idRel}), 0);
    EXPECT_EQ(Linhas(TSQLConsultas::Def(), QStringLiteral("ID_Relatorio=?"), {idRel}), 0);
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Vexor - [1 relatórios disponíveis]"));
    EXPECT_EQ(mudancas, 3);
}

TEST_F(JanelaRelatorios, GerarPedeOsParametrosERenderiza) {
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Chamados do período")));
    bool perguntou = false;
    frm->MostraParametros = [&](TfrmRelatorios_Parametros& d) {
        perguntou = true;
        auto* de = qobject_cast<QDateEdit*>(d.AchaCON(0, 1));
        auto* ate = qobject_cast<QDateEdit*>(d.AchaCON(0, 2));
        EXPECT_TRUE(de && ate);
        if (!de || !ate)
            return false;
        EXPECT_EQ(de->date(), QDate::currentDate());
        EXPECT_EQ(de->toolTip(), QStringLiteral("Param1"));
        EXPECT_EQ(ate->toolTip(), QStringLiteral("Param2"));
        de->setDate(QDate(2026, 3, 1));
        ate->setDate(QDate(2026, 3, 31));
        return true;
    };
    // O designer abre com os dados vivos; a prévia dele renderiza o desenho padrão.
    QString texto;
    frm->MostraDesigner = [&](TfrmDesigner& d) {
        bool pronta = false;
        QObject::connect(&d.Logica(), &TDesignerLogica::PreviaPronta,
                         [&](std::shared_ptr<const report::PageList> p) {
                             texto = report::toText(*p);
                             pronta = true;
                         });
        d.Previa();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pronta; }, 60000));
    };
    frm->btnGerarClick();
    EXPECT_TRUE(perguntou);
    for (const auto& m : ui->messages())
        ADD_FAILURE() << m.text.toStdString();
    // Os dois chamados de março, não o de maio (a coluna estreita corta o assunto).
    EXPECT_EQ(texto.count(QStringLiteral("Assunto 2026")), 2) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Chamados do período")));
}

TEST_F(JanelaRelatorios, LigacoesSaoGuardadasNoRelatorio) {
    frm->tvRelatorios->setCurrentItem(Item(QStringLiteral("Chamados do período")));
    frm->MostraLigacoes = [&](TfrmLigacoesSQL& e) {
        EXPECT_EQ(e.cbbSqlUm->count(), 2);
        e.cbbSqlUm->setCurrentText(QStringLiteral("Chamados"));
        e.cbbSqlDois->setCurrentText(QStringLiteral("Itens"));
        EXPECT_GT(e.cbbCampoDois->findText(QStringLiteral("ID_Ticket")), -1);
        e.cbbCampoUm->setCurrentText(QStringLiteral("Assunto"));
        e.cbbCampoDois->setCurrentText(QStringLiteral("ID_Ticket"));
        e.btnAdicionaClick();
        ui->answerMessage(ui::IDOK);
        e.btnAdicionaClick(); // a mesma: "Esta ligação já existe !!"
        return true;
    };
    frm->btnLigacoesClick();
    TSQLRelatorios r;
    ASSERT_TRUE(db->retrieve(r, idRel));
    EXPECT_EQ(r.Ligacoes, QStringLiteral("Chamados.Assunto=Itens.ID_Ticket;T"));
    ASSERT_FALSE(ui->messages().empty());
    EXPECT_EQ(ui->messages().back().text, QStringLiteral("Esta ligação já existe !!"));
}

} // namespace
