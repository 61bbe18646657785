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
#include "server/untRelatorios_Pacote.h"
#include "server/untRelatorios_Servidor.h"
#include "support/banco_teste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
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
        r.Descricao = QStringLiteral("Chamados abertos no período");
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
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Vexor - [1 relatório disponível]"));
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
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Vexor - [1 relatório disponível]"));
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
    ASSERT_TRUE(frm->Espera());
    EXPECT_TRUE(perguntou);
    for (const auto& m : ui->messages())
        ADD_FAILURE() << m.text.toStdString();
    // Os dois chamados de março, não o de maio (a coluna estreita corta o assunto).
    EXPECT_EQ(texto.count(QStringLiteral("Assunto 2026")), 2) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Chamados do período")));
    // The header carries the report's description, not the layout's placeholder.
    EXPECT_TRUE(texto.contains(QStringLiteral("Chamados abertos no período"))) << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("Descrição detalhada do relatório")));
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

// The dialog widens when its longest row and an "OU" do not fit: to them + 30; short rows keep
// its width.
TEST_F(JanelaRelatorios, ParametrosAlargamPelaLinhaMaisLongaEOU) {
    TLinhaParametro curta;
    curta.NomeAmigavel = QStringLiteral("A");
    curta.Tipo = QStringLiteral("TEXTO");
    curta.Operador = QStringLiteral("é igual a");
    curta.Nome1 = QStringLiteral("Param1");
    TLinhaParametro longa = curta;
    longa.NomeAmigavel = QStringLiteral("Data de criação do chamado no atendimento de segunda linha");
    longa.Tipo = QStringLiteral("DATA");
    longa.Operador = QStringLiteral("está entre");
    longa.Entre = true;
    longa.Nome2 = QStringLiteral("Param2");

    TfrmRelatorios_Parametros d;
    const int inicial = d.width();
    const int ou = d.fontMetrics().horizontalAdvance(QStringLiteral("OU"));
    d.CriaPaineis({curta});
    d.show();
    EXPECT_EQ(d.width(), inicial);
    EXPECT_LE(d.PosOrAnd() + ou, d.width());

    d.CriaPaineis({curta, longa});
    QCoreApplication::processEvents();
    EXPECT_GT(d.width(), inicial);
    EXPECT_EQ(d.width(), d.PosOrAnd() + ou + 30);
    // The second date of the long row is what sets the edge.
    QWidget* ate = d.AchaCON(1, 2);
    ASSERT_TRUE(ate);
    EXPECT_EQ(ate->mapTo(&d, QPoint(ate->width(), 0)).x() + 2, d.PosOrAnd());
}

// "Exportar p/ o INSTALADOR" shows only beside tressel.vex and exports every report to the
// installer's folder; without that folder set, the export says the destination is missing.
TEST_F(JanelaRelatorios, ExportarParaOInstaladorLevaTodosParaAPastaDoInstalador) {
    TSQLRelatorios outro;
    outro.Nome = QStringLiteral("Outro");
    outro.Pasta = QStringLiteral("Geral@");
    ASSERT_GT(db->add(outro, true, false), 0);
    QTemporaryDir programa, instalador;
    {
        TfrmRelatorios_Exportacao sem(*db, programa.path(), instalador.path());
        EXPECT_TRUE(sem.btn2->isHidden());
    }
    QFile marca(programa.filePath(QStringLiteral("tressel.vex")));
    ASSERT_TRUE(marca.open(QIODevice::WriteOnly));
    marca.close();

    TfrmRelatorios_Exportacao semPasta(*db, programa.path(), QString());
    EXPECT_FALSE(semPasta.btn2->isHidden());
    ui->answerMessage(ui::IDOK);
    EXPECT_FALSE(semPasta.btn2Click());
    ASSERT_FALSE(ui->messages().empty());
    EXPECT_EQ(ui->messages().back().text,
              QStringLiteral("É preciso definir o destino do arquivo de exportação !!"));

    TfrmRelatorios_Exportacao d(*db, programa.path(), instalador.path());
    ASSERT_EQ(d.lstRelatorios->count(), 2);
    ui->answerMessage(ui::IDOK);
    ASSERT_TRUE(d.btn2Click());
    EXPECT_EQ(d.edtDestino->text(), instalador.path());
    const auto pacote = pacote_relatorios::LePacote(instalador.filePath(pacote_relatorios::NomeArquivo));
    QStringList nomes;
    for (const auto& r : pacote)
        nomes << r.Nome;
    nomes.sort();
    EXPECT_EQ(nomes, (QStringList{QStringLiteral("Chamados do período"), QStringLiteral("Outro")}));
    EXPECT_EQ(pacote.size() == 2 ? pacote[0].Consultas.size() + pacote[1].Consultas.size() : 0u, 2u);
}

// A service answers when a plain HTTP request gets an HTTP status line back (without a session
// it is a refusal, which is still an answer).
bool Responde(quint16 porta) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), porta);
    if (!s.waitForConnected(10000))
        return false;
    s.write("GET /root/Diretorio HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray resposta;
    while (s.waitForReadyRead(10000))
        resposta += s.readAll();
    return resposta.startsWith("HTTP/1.");
}

// A double click on the "Filtro" label restarts the report service through the restart the
// program installs (the one the ResetaServidorRelatorios service runs); the service answers again
// on its port afterwards. Without a service the double click does nothing.
TEST_F(JanelaRelatorios, DuploCliqueEmFiltroReiniciaOServico) {
    ASSERT_TRUE(frm->lbFiltro);
    EXPECT_EQ(frm->lbFiltro->text(), QStringLiteral("Filtro"));
    ASSERT_TRUE(frm->edtFiltro);
    QTest::mouseDClick(frm->lbFiltro, Qt::LeftButton); // no service: nothing happens

    TRelatorios_Servidor::Opcoes o;
    o.Porta = 0;
    o.Endereco = QStringLiteral("127.0.0.1");
    o.PastaPrograma = tmp.path();
    TRelatorios_Servidor servico(*db, o);
    ASSERT_TRUE(servico.Inicia());
    const quint16 porta = servico.Porta();
    ASSERT_TRUE(Responde(porta));
    int reinicios = 0;
    frm->ReiniciaServico = [&] {
        ++reinicios;
        ASSERT_TRUE(servico.Reinicia());
    };
    frm->show();
    QTest::mouseDClick(frm->lbFiltro, Qt::LeftButton);
    ASSERT_TRUE(frm->Espera());
    EXPECT_EQ(reinicios, 1);
    EXPECT_TRUE(frm->isEnabled());
    EXPECT_EQ(servico.Porta(), porta);
    EXPECT_TRUE(Responde(porta));
    // A double click on the filter edit is not the label's.
    QTest::mouseDClick(frm->edtFiltro, Qt::LeftButton);
    EXPECT_EQ(reinicios, 1);
}

// After an export the window asks whether to open the destination folder; "Sim" opens it, "Não"
// does not.
TEST_F(JanelaRelatorios, ExportarPerguntaSeAbreAPastaDeDestino) {
    QTemporaryDir programa, destino;
    for (const int resposta : {ui::IDNO, ui::IDYES}) {
        SCOPED_TRACE(resposta);
        TfrmRelatorios_Exportacao d(*db, programa.path(), QString());
        QStringList abertas;
        d.AbrePasta = [&](const QString& p) { abertas << p; };
        d.edtDestino->setText(destino.path());
        d.MarcaTodos(true);
        ui->answerMessage(resposta);
        ASSERT_TRUE(d.btnExportaClick());
        ASSERT_FALSE(ui->messages().empty());
        const auto m = ui->messages().back();
        EXPECT_EQ(m.text, QStringLiteral("Arquivo \"%1\" criado com sucesso em %2\nDeseja abrir a pasta de "
                                         "destino agora?")
                              .arg(pacote_relatorios::NomeArquivo, destino.path()));
        EXPECT_EQ(m.caption, QStringLiteral("Aviso"));
        EXPECT_EQ(m.flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
        EXPECT_EQ(abertas,
                  resposta == ui::IDYES ? QStringList{QDir(destino.path()).absolutePath()} : QStringList{});
    }
}

} // namespace
