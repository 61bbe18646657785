// The query builder's files and tools: "&ParseSQL" reading the builder's own SQL back into the
// same query model (and saying what it cannot read), "Save Query"/"Open Query" through a .qry
// file, "&Active" showing the query's rows off the GUI thread, and the data-model editor saving
// "Modelo Padrao.dbs" with a join that the next builder offers.
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/orm/DateTime.h"
#include "reports/logic/untLeituraSQL.h"
#include "reports/untSqlBuilder_Query.h"
#include "support/banco_teste.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QStringList Protegidas{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup"),
                             QStringLiteral("Usuarios"), QStringLiteral("GruposAcesso")};

// Queries as the builder makes them (conditions created in the order they show).
TConsulta ContagemComGrupos() {
    TConsulta c;
    c.Campos.push_back({QStringLiteral("Tickets"),
                        QStringLiteral("ID_Atendente"),
                        TAgregado::Nenhum,
                        {},
                        TOrdem::Ascendente});
    c.Campos.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("ID"), TAgregado::Conta, QStringLiteral("Quantidade")});
    c.Campos.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("ID"), TAgregado::Maximo, {}, TOrdem::Descendente});
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Caixas"), QStringLiteral("Nome")))->Valor1 = {
        true, {}};
    const QString entre = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                         QStringLiteral("Criado_EM"), TOperador::Entre);
    c.Acha(entre)->Valor1 = {true, {}};
    c.Acha(entre)->Valor2 = {true, {}};
    const QString qualquer = c.NovoGrupo(QStringLiteral("0"), TLigacaoGrupo::Qualquer);
    c.Acha(c.NovaCondicao(qualquer, QStringLiteral("Tickets"), QStringLiteral("Assunto"), TOperador::Contem))
        ->Valor1 = {false, QStringLiteral("O'Brien")};
    c.Acha(
         c.NovaCondicao(qualquer, QStringLiteral("Tickets"), QStringLiteral("Assunto"), TOperador::ComecaCom))
        ->Valor1 = {false, QStringLiteral("Re")};
    c.Acha(
         c.NovaCondicao(qualquer, QStringLiteral("Tickets"), QStringLiteral("ID_Caixa"), TOperador::NaLista))
        ->Valor1 = {false, QStringLiteral("1, 2")};
    const QString nenhum = c.NovoGrupo(QStringLiteral("0"), TLigacaoGrupo::Nenhum);
    c.NovaCondicao(nenhum, QStringLiteral("Tickets"), QStringLiteral("Assunto"), TOperador::Vazio);
    c.Acha(
         c.NovaCondicao(nenhum, QStringLiteral("Tickets"), QStringLiteral("ID_Atendente"), TOperador::Maior))
        ->Valor1 = {false, QStringLiteral("7")};
    const QString nemTodos = c.NovoGrupo(QStringLiteral("0"), TLigacaoGrupo::NemTodos);
    c.Acha(c.NovaCondicao(nemTodos, QStringLiteral("Tickets"), QStringLiteral("ID"), TOperador::Diferente))
        ->Valor1 = {false, QStringLiteral("3")};
    c.Acha(c.NovaCondicao(nemTodos, QStringLiteral("Tickets"), QStringLiteral("Criado_EM")))->Valor1 = {
        false, QStringLiteral("2026-03-01")};
    return c;
}

TConsulta TodosOsCamposComNegacoes() {
    TConsulta c;
    c.TabelaPrincipal = QStringLiteral("Tickets");
    c.Raiz.Ligacao = TLigacaoGrupo::Qualquer;
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("ID_Caixa"),
                          TOperador::ForaDaLista))
        ->Valor1 = {false, QStringLiteral("3, 4")};
    const QString fora = c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("ID"),
                                        TOperador::NaoEntre);
    c.Acha(fora)->Valor1 = {false, QStringLiteral("1")};
    c.Acha(fora)->Valor2 = {false, QStringLiteral("9")};
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("Assunto"),
                          TOperador::NaoComecaCom))
        ->Valor1 = {false, QStringLiteral("Spam")};
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("ID_Atendente"),
                          TOperador::MenorIgual))
        ->Valor1 = {true, {}};
    return c;
}

// Only the mailbox's name in the result, but the tickets as the main table.
TConsulta PrincipalDiferenteDoCampo() {
    TConsulta c;
    c.TabelaPrincipal = QStringLiteral("Tickets");
    c.Campos.push_back(
        {QStringLiteral("Caixas"), QStringLiteral("Nome"), TAgregado::Nenhum, QStringLiteral("Caixa")});
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("ID_Atendente"),
                          TOperador::MaiorIgual))
        ->Valor1 = {false, QStringLiteral("-2")};
    return c;
}

struct CasoLeitura {
    const char* nome;
    std::function<TConsulta()> consulta;
};

void PrintTo(const CasoLeitura& c, std::ostream* os) {
    *os << c.nome;
}

// The model without the parameter block (which the builder rebuilds from the conditions).
QByteArray SemBloco(TConsulta c) {
    c.Parametros.clear();
    return c.Grava();
}

// A parameter block as the person sees it: "Modificado" tells whether it was edited since it was
// read (a reopened query starts unmodified), and the memo shows LF line breaks.
QString Escolhas(QString bloco) {
    bloco.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList linhas = bloco.split(u'\n');
    linhas.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Modificado=")); });
    return linhas.join(u'\n');
}

class LeituraSQL : public BancoTeste, public ::testing::WithParamInterface<CasoLeitura> {};

TEST_P(LeituraSQL, OSqlDoGeradorVoltaAoMesmoModelo) {
    const TModeloDados m = TModeloDados::DoBanco(*modelo, Protegidas);
    const TConsulta original = GetParam().consulta();
    const QString sql = original.GeraSQL(m);
    QStringList avisos;
    const TConsulta lida = LeConsultaSQL(sql, m, &avisos);
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(u'\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(SemBloco(lida)), QString::fromUtf8(SemBloco(original))) << sql.toStdString();
    EXPECT_EQ(lida.GeraSQL(m), sql);
}

INSTANTIATE_TEST_SUITE_P(
    Consultas, LeituraSQL,
    ::testing::Values(CasoLeitura{"ContagemComGrupos", ContagemComGrupos},
                      CasoLeitura{"TodosOsCamposComNegacoes", TodosOsCamposComNegacoes},
                      CasoLeitura{"PrincipalDiferenteDoCampo", PrincipalDiferenteDoCampo}),
    [](const ::testing::TestParamInfo<CasoLeitura>& i) { return std::string(i.param.nome); });

class GeradorArquivos : public BancoTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        completo = TModeloDados::DoBanco(*modelo, Protegidas);
    }
    TModeloDados completo;
};

// SQL the model cannot hold is refused with what could not be read; typed variations of the
// builder's own form are read.
TEST_F(GeradorArquivos, ParseSQLDizOQueNaoPodeLer) {
    const struct {
        const char* sql;
        const char* motivo;
    } recusas[] = {
        {"SELECT t.ID FROM Tickets t", "apelidos de tabela"},
        {"SELECT ID FROM Tickets UNION SELECT ID FROM Caixas", "UNION"},
        {"SELECT Assunto FROM Tickets WHERE Assunto LIKE 'a%b'", "LIKE 'a%b'"},
        {"SELECT Nome FROM Nada", "a tabela Nada não existe"},
        {"SELECT upper(Assunto) FROM Tickets", "a função upper"},
        {"SELECT ID FROM Tickets WHERE ID IN (SELECT ID FROM Caixas)", "subconsultas"},
        {"SELECT ID FROM Tickets LIMIT 3", "LIMIT"},
        {"SELECT ID FROM Tickets ORDER BY Assunto", "a ordem por Tickets.Assunto"},
        {"SELECT ID FROM Tickets, Caixas", "vírgula"},
        {"DELETE FROM Tickets", "SELECT"},
    };
    for (const auto& r : recusas) {
        SCOPED_TRACE(r.sql);
        try {
            LeConsultaSQL(QString::fromUtf8(r.sql), completo);
            ADD_FAILURE() << "lida";
        } catch (const TErroConsulta& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(r.motivo))) << e.what();
        }
    }
    // Bare names, any case, "!=" and a join written by hand read as the builder's own.
    const TConsulta c = LeConsultaSQL(
        QStringLiteral(
            "select Nome, count(tickets.ID) from tickets join caixas on tickets.id_caixa = caixas.id "
            "where tickets.Assunto != 'x' group by Nome;"),
        completo);
    ASSERT_EQ(c.Campos.size(), 2u);
    EXPECT_EQ(c.Campos[0].Tabela, QStringLiteral("Caixas"));
    EXPECT_EQ(c.Campos[1].Agregado, TAgregado::Conta);
    ASSERT_EQ(c.Raiz.Itens.size(), 1u);
    EXPECT_EQ(c.Raiz.Itens[0].Operador, TOperador::Diferente);
    EXPECT_EQ(c.Raiz.Itens[0].Campo, QStringLiteral("Assunto"));
    EXPECT_TRUE(c.Juncoes.empty()); // the model's own join
    // A LIKE with a parameter is read, with a word about the choice made.
    QStringList avisos;
    LeConsultaSQL(QStringLiteral("SELECT ID FROM Tickets WHERE Assunto LIKE :Param1"), completo, &avisos);
    EXPECT_EQ(avisos.size(), 1);
}

// "Save Query" writes the .qry file and "Open Query" in another builder gives the same query,
// parameter block included; ParseSQL through the window reads a .sql file and a refusal leaves
// the query as it was.
TEST_F(GeradorArquivos, QrySalvoEAbertoEParseSQLPelaJanela) {
    TfrmSQLBuilder_Query janela(completo);
    EXPECT_EQ(janela.sbOpenFilter->text(), QStringLiteral("Open Query"));
    EXPECT_EQ(janela.sbSaveFilter->text(), QStringLiteral("Save Query"));
    QStringList menu;
    for (QAction* a : {janela.miOpenQuery, janela.miSaveQuery, janela.miParseSQL, janela.miBuildQuery,
                       janela.miActive, janela.miEditStructure})
        menu << a->text();
    EXPECT_EQ(menu, (QStringList{QStringLiteral("&Open Query"), QStringLiteral("&Save Query"),
                                 QStringLiteral("&ParseSQL"), QStringLiteral("&Build Query"),
                                 QStringLiteral("&Active"), QStringLiteral("Open Data Model Editor")}));
    janela.Logica().Consulta() = ContagemComGrupos();
    janela.Logica().AtualizaParametros();
    const QString bloco = janela.Logica().Parametros();
    ASSERT_FALSE(bloco.isEmpty());

    const QString qry = tmp.filePath(QStringLiteral("contagem"));
    QStringList filtros;
    janela.PedeArquivo = [&](bool salvar, const QString& filtro) {
        EXPECT_TRUE(salvar);
        filtros << filtro;
        return qry;
    };
    janela.sbSaveFilterClick();
    ASSERT_TRUE(QFile::exists(qry + QStringLiteral(".qry")));

    TfrmSQLBuilder_Query outra(completo);
    outra.PedeArquivo = [&](bool salvar, const QString& filtro) {
        EXPECT_FALSE(salvar);
        filtros << filtro;
        return qry + QStringLiteral(".qry");
    };
    outra.sbOpenFilterClick();
    EXPECT_EQ(filtros, QStringList(2, QStringLiteral("Query files (*.qry)")));
    EXPECT_EQ(SemBloco(outra.Logica().Consulta()), SemBloco(janela.Logica().Consulta()));
    EXPECT_EQ(Escolhas(outra.Logica().Parametros()), Escolhas(bloco));
    EXPECT_EQ(Escolhas(outra.mmo1->toPlainText()), Escolhas(bloco));
    EXPECT_EQ(outra.trvCondicoes->topLevelItemCount(), 5);
    EXPECT_EQ(outra.memSQL->toPlainText(), janela.Logica().TestaConsulta());

    // ParseSQL of the builder's own SQL, from a file.
    const QString sql = tmp.filePath(QStringLiteral("consulta.sql"));
    QFile f(sql);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(PrincipalDiferenteDoCampo().GeraSQL(completo).toUtf8());
    f.close();
    outra.PedeArquivo = [&](bool, const QString& filtro) {
        EXPECT_EQ(filtro, QStringLiteral("SQL script files (*.sql *.txt)"));
        return sql;
    };
    outra.miParseSQLClick();
    EXPECT_EQ(SemBloco(outra.Logica().Consulta()), SemBloco(PrincipalDiferenteDoCampo()));
    EXPECT_EQ(outra.tblCampos->rowCount(), 1);
    EXPECT_EQ(outra.cbbTabelaPrincipal->currentText(), QStringLiteral("Tickets"));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("SELECT t.ID FROM Tickets t");
    f.close();
    ui->answerMessage(ui::IDOK);
    outra.miParseSQLClick();
    ASSERT_FALSE(ui->messages().empty());
    EXPECT_TRUE(ui->messages().back().text.contains(QStringLiteral("apelidos de tabela")));
    EXPECT_EQ(SemBloco(outra.Logica().Consulta()), SemBloco(PrincipalDiferenteDoCampo()));
}

// "&Active" runs the query off the GUI thread and shows its rows in the builder; switching it off
// clears them; a query that cannot be built leaves it off with the reason.
TEST_F(GeradorArquivos, ActiveMostraAsLinhas) {
    for (const char* assunto : {"Impressora", "Rede", "Senha"}) {
        TSQLTickets t;
        t.Assunto = QString::fromUtf8(assunto);
        t.ID_Atendente = 7;
        ASSERT_GT(db->add(t, true, false), 0);
    }
    TfrmSQLBuilder_Query janela(completo);
    EXPECT_FALSE(janela.miActive->isEnabled()); // nothing to run it with
    QStringList rodados;
    orm::Database* dados = db.get();
    janela.DefineExecucao([dados, &rodados](const QString& sql, const QVariantList& parametros,
                                            QString* erro) -> std::shared_ptr<orm::ResultTable> {
        rodados << sql;
        std::shared_ptr<orm::ResultTable> t = dados->readOnlyQuery(sql, parametros);
        if (!t)
            *erro = dados->lastErrorText();
        return t;
    });
    ASSERT_TRUE(janela.miActive->isEnabled());

    // Nothing to build yet: the reason shows and the item stays off.
    ui->answerMessage(ui::IDOK);
    janela.miActive->trigger();
    EXPECT_FALSE(janela.miActive->isChecked());
    EXPECT_EQ(ui->messages().size(), 1u);

    TConsulta c;
    c.Campos.push_back(
        {QStringLiteral("Tickets"), QStringLiteral("Assunto"), TAgregado::Nenhum, {}, TOrdem::Ascendente});
    c.Acha(c.NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"), QStringLiteral("Assunto"),
                          TOperador::Diferente))
        ->Valor1 = {false, QStringLiteral("Rede")};
    janela.Logica().Consulta() = c;
    janela.miActive->trigger();
    EXPECT_TRUE(janela.miActive->isChecked());
    janela.Ativa()->Espera();
    ASSERT_EQ(rodados.size(), 1);
    QAbstractItemModel* linhas = janela.grdDados->model();
    ASSERT_TRUE(linhas);
    ASSERT_EQ(linhas->rowCount(), 2);
    EXPECT_EQ(linhas->index(0, 0).data().toString(), QStringLiteral("Impressora"));
    EXPECT_EQ(linhas->index(1, 0).data().toString(), QStringLiteral("Senha"));
    EXPECT_EQ(janela.lbDados->text(), QStringLiteral("2 reg."));

    janela.miActive->trigger();
    EXPECT_EQ(linhas->rowCount(), 0);

    // A query with parameters runs with them empty (null): no rows, and no error.
    janela.Logica()
        .Consulta()
        .Acha(janela.Logica().Consulta().NovaCondicao(QStringLiteral("0"), QStringLiteral("Tickets"),
                                                      QStringLiteral("ID_Caixa")))
        ->Valor1 = {true, {}};
    janela.miActive->trigger();
    janela.Ativa()->Espera();
    EXPECT_TRUE(janela.miActive->isChecked());
    EXPECT_EQ(janela.lbDados->text(), QStringLiteral("0 reg."));
    EXPECT_EQ(ui->messages().size(), 1u);
}

// The data-model editor offers tables and joins and saves "Modelo Padrao.dbs"; the next builder
// reads it and offers the saved join (and only the offered tables); through the builder's "Data
// Model" the new model counts at once.
TEST_F(GeradorArquivos, EditorDoModeloSalvaJuncaoQueOProximoGeradorOferece) {
    const QString arquivo = tmp.filePath(QStringLiteral("Modelo Padrao.dbs"));
    const QString juncao = QStringLiteral("Tickets.Assunto = Caixas.Nome");
    {
        TfrmEditorModelo editor(completo, completo, arquivo);
        const auto itens = editor.lstTabelas->findItems(QStringLiteral("TicketsItem"), Qt::MatchExactly);
        ASSERT_EQ(itens.size(), 1);
        EXPECT_EQ(itens[0]->checkState(), Qt::Checked);
        itens[0]->setCheckState(Qt::Unchecked);
        EXPECT_EQ(editor.cbbDe->findText(QStringLiteral("TicketsItem.Assunto")), -1);
        editor.cbbDe->setCurrentText(QStringLiteral("Tickets.Assunto"));
        editor.cbbPara->setCurrentText(QStringLiteral("Caixas.Nome"));
        editor.btnAdicionaJuncao->click();
        ASSERT_FALSE(editor.lstJuncoes->findItems(juncao, Qt::MatchExactly).isEmpty());
        // The same join again is refused.
        ui->answerMessage(ui::IDOK);
        editor.btnAdicionaJuncao->click();
        EXPECT_EQ(ui->messages().back().text, QStringLiteral("Esta junção já existe."));
        editor.btnSalvar->click();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(QFile::exists(arquivo));

    TfrmSQLBuilder_Query proximo(TModeloDados::Padrao(arquivo, *modelo, Protegidas));
    EXPECT_FALSE(proximo.lstJuncoes->findItems(juncao, Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(proximo.trvCampos->findItems(QStringLiteral("TicketsItem"), Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(proximo.trvCampos->findItems(QStringLiteral("Tickets"), Qt::MatchExactly).isEmpty());

    // Through "Data Model": the editor over the whole database offers TicketsItem again, and the
    // builder shows it when the editor saves.
    proximo.DefineModeloCompleto(completo, arquivo);
    bool mostrado = false;
    proximo.MostraEditorModelo = [&](TfrmEditorModelo& e) {
        mostrado = true;
        const auto itens = e.lstTabelas->findItems(QStringLiteral("TicketsItem"), Qt::MatchExactly);
        EXPECT_EQ(itens.size(), 1);
        if (itens.size() == 1) {
            EXPECT_EQ(itens[0]->checkState(), Qt::Unchecked);
            itens[0]->setCheckState(Qt::Checked);
        }
        e.btnSalvarClick();
        return e.result() == QDialog::Accepted;
    };
    proximo.sbEditStructure->click();
    EXPECT_TRUE(mostrado);
    EXPECT_FALSE(proximo.trvCampos->findItems(QStringLiteral("TicketsItem"), Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(proximo.lstJuncoes->findItems(juncao, Qt::MatchExactly).isEmpty());
}

} // namespace
