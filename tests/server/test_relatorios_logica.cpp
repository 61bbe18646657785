// The report manager's logic over a temporary database: the folder tree from Pasta, folders and
// reports renamed and deleted, and the report service told after every change.
#include "model/dbGruposAcesso.h"
#include "model/dbRelatorios.h"
#include "server/untRelatorios_Logica.h"
#include "support/banco_teste.h"

#include <gtest/gtest.h>

namespace {

// Checks the report manager's rules against real rows in a temporary database. Rel inserts reports
// directly, without going through the logic, so preparing data does not raise mudancas; only the
// callback given to TRelatoriosLogica does. The tests then call the logic and read the rows back
// to see what was stored. A folder has no row of its own: it exists through the Pasta path of its
// reports, with "@" between the levels.
class RelatoriosLogica : public BancoTeste {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. The macro stops here
        // too, before db is dereferenced.
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        logica = std::make_unique<TRelatoriosLogica>(*db, [this] { ++mudancas; });
    }
    // Adds a report with the given number of queries, named q0, q1 and so on, and returns its ID.
    qint64 Rel(const QString& nome, const QString& pasta, int consultas = 0) {
        TSQLRelatorios r;
        r.Nome = nome;
        r.Pasta = pasta;
        const qint64 id = db->add(r, true, false);
        EXPECT_GT(id, 0);
        for (int i = 0; i < consultas; ++i) {
            TSQLConsultas q;
            q.ID_Relatorio = int(id);
            q.Nome = QStringLiteral("q%1").arg(i);
            EXPECT_GT(db->add(q, true, false), 0);
        }
        return id;
    }
    // Reads the path from the database, so the tests see what was stored and not what the logic
    // may hold in memory.
    QString Pasta(qint64 id) {
        TSQLRelatorios r;
        EXPECT_TRUE(db->retrieve(r, id));
        return r.Pasta;
    }
    // A árvore como texto: "A[B[r2] r1]" (pastas com os filhos entre colchetes).
    static QString Texto(const std::vector<TNoRelatorio>& nos) {
        QStringList partes;
        // Recurses into folders and keeps the order of the nodes, so one string comparison covers
        // nesting and order together.
        for (const TNoRelatorio& n : nos)
            partes << (n.Pasta() ? n.Texto + u'[' + Texto(n.Filhos) + u']' : n.Texto);
        return partes.join(u' ');
    }
    std::unique_ptr<TRelatoriosLogica> logica;
    int mudancas = 0;
};

TEST_F(RelatoriosLogica, ArvoreDasPastas) {
    Rel(QStringLiteral("r1"), QStringLiteral("A@"));
    Rel(QStringLiteral("r2"), QStringLiteral("A@B@"));
    Rel(QStringLiteral("r3"), QStringLiteral("Antigos"));
    Rel(QStringLiteral("r4"), QStringLiteral("A@B")); // "A@B" vem antes de "A@B@" na ordem de Pasta
    // Starts at -1 so that a count never written cannot pass for a real one. The result counts
    // reports only: 4, without the folders A, B and Antigos.
    int n = -1;
    const auto arvore = logica->MontaArvore(&n);
    // "A@B" and "A@B@" name the same folder, so r4 and r2 share one B node. r4 comes first because
    // its path sorts earlier.
    EXPECT_EQ(Texto(arvore), QStringLiteral("A[r1 B[r4 r2]] Antigos[r3]"));
    EXPECT_EQ(n, 4);
    // A key joins the folder names from the root, each with a dot before it, so B inside A is
    // ".A.B".
    EXPECT_EQ(arvore[0].Chave, QStringLiteral(".A"));
    EXPECT_EQ(arvore[0].Filhos[1].Chave, QStringLiteral(".A.B"));
    EXPECT_EQ(TRelatoriosLogica::Legenda(0), QStringLiteral("Vexor - [0 relatórios disponíveis]"));
}

TEST_F(RelatoriosLogica, RenomearPastaLevaAsSubPastasERenomeiaSoOUltimoSegmento) {
    const qint64 a = Rel(QStringLiteral("r1"), QStringLiteral("A@"));
    const qint64 aa = Rel(QStringLiteral("r2"), QStringLiteral("A@A@"));
    const qint64 aab = Rel(QStringLiteral("r3"), QStringLiteral("A@A@B@"));
    const qint64 outra = Rel(QStringLiteral("r4"), QStringLiteral("A@AX@"));
    QString novo;
    // The whole path is matched and only its last segment changes: "A@A@B@" becomes "A@C@B@",
    // while the parent "A@" keeps its name. "A@AX@" stays because the "@" closing the segment is
    // part of the match. An empty result means success.
    EXPECT_EQ(logica->RenomeiaPasta(QStringLiteral("A@A@"), QStringLiteral("C"), &novo), QString());
    EXPECT_EQ(novo, QStringLiteral("A@C@"));
    EXPECT_EQ(Pasta(a), QStringLiteral("A@"));
    EXPECT_EQ(Pasta(aa), QStringLiteral("A@C@"));
    EXPECT_EQ(Pasta(aab), QStringLiteral("A@C@B@"));
    EXPECT_EQ(Pasta(outra), QStringLiteral("A@AX@"));
    // Two rows changed, but the service is told once per operation, not once per row.
    EXPECT_EQ(mudancas, 1);

    // Uma pasta sem "@" guardada (Antigos) também muda.
    const qint64 antigo = Rel(QStringLiteral("r5"), QStringLiteral("Antigos"));
    // The folder is given with its final "@" although the row lacks it. The rename finds the row
    // anyway and stores the new path with the "@".
    EXPECT_EQ(logica->RenomeiaPasta(QStringLiteral("Antigos@"), QStringLiteral("Velhos")), QString());
    EXPECT_EQ(Pasta(antigo), QStringLiteral("Velhos@"));
}

TEST_F(RelatoriosLogica, NomesQueQuebrariamOCaminhoSaoRecusados) {
    const qint64 id = Rel(QStringLiteral("r1"), QStringLiteral("A@"));
    // "@" would add a level to the path. The other cases cover a bar, both line-break characters
    // and a name made only of spaces.
    for (const QString& nome : {QStringLiteral("X@Y"), QStringLiteral("X|Y"), QStringLiteral("X\nY"),
                                QStringLiteral("X\rY"), QStringLiteral("  ")}) {
        EXPECT_FALSE(logica->RenomeiaPasta(QStringLiteral("A@"), nome).isEmpty()) << nome.toStdString();
        EXPECT_FALSE(logica->RenomeiaRelatorio(id, nome).isEmpty()) << nome.toStdString();
        // Creation reports a refusal as ID 0, whereas the renames return a message.
        EXPECT_EQ(logica->NovoRelatorio(nome, QStringLiteral("A@")), 0) << nome.toStdString();
    }
    EXPECT_EQ(Pasta(id), QStringLiteral("A@"));
    EXPECT_EQ(mudancas, 0);
}

// A name must be unique within its folder only. Of the three calls, the first is refused and the
// second keeps the same name, so only the third notifies the service.
TEST_F(RelatoriosLogica, RenomearRelatorio) {
    const qint64 r1 = Rel(QStringLiteral("r1"), QStringLiteral("A@"));
    Rel(QStringLiteral("r2"), QStringLiteral("A@"));
    Rel(QStringLiteral("r3"), QStringLiteral("B@"));
    EXPECT_EQ(logica->RenomeiaRelatorio(r1, QStringLiteral("r2")), TRelatoriosLogica::MsgNomeExiste);
    EXPECT_EQ(logica->RenomeiaRelatorio(r1, QStringLiteral("r1")), QString()); // o próprio nome
    EXPECT_EQ(logica->RenomeiaRelatorio(r1, QStringLiteral("r3")), QString()); // outra pasta
    TSQLRelatorios r;
    ASSERT_TRUE(db->retrieve(r, r1));
    EXPECT_EQ(r.Nome, QStringLiteral("r3"));
    EXPECT_EQ(mudancas, 1);
}

TEST_F(RelatoriosLogica, NovoRelatorioPrecisaDePasta) {
    QString erro;
    EXPECT_EQ(logica->NovoRelatorio(QStringLiteral("r"), QString(), &erro), 0);
    EXPECT_EQ(erro, TRelatoriosLogica::MsgSemPasta);
    // No report uses A@B@ yet; a folder comes into being with the first report stored in it.
    const qint64 id = logica->NovoRelatorio(QStringLiteral("r"), QStringLiteral("A@B@"), &erro);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Pasta(id), QStringLiteral("A@B@"));
    EXPECT_EQ(mudancas, 1);
}

TEST_F(RelatoriosLogica, ApagarRelatorioLevaConsultasELiberacoes) {
    const qint64 fica = Rel(QStringLiteral("fica"), QStringLiteral("A@"), 1);
    const qint64 sai = Rel(QStringLiteral("sai"), QStringLiteral("A@"), 2);
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("g");
    // The group keeps each allowed report as its ID between two dots. With IDs 1 and 2 the text is
    // ".1..2.", and deleting report 2 must leave ".1.".
    g.Relatorios = QStringLiteral(".%1..%2.").arg(fica).arg(sai);
    const qint64 idg = db->add(g, true, false);
    ASSERT_GT(idg, 0);
    EXPECT_EQ(logica->ApagaRelatorio(sai), QString());
    EXPECT_EQ(Linhas(TSQLRelatorios::Def()), 1);
    EXPECT_EQ(Linhas(TSQLConsultas::Def(), QStringLiteral("ID_Relatorio=?"), {sai}), 0);
    // The other report's query must survive, which shows that the deletion is limited to the given
    // ID.
    EXPECT_EQ(Linhas(TSQLConsultas::Def(), QStringLiteral("ID_Relatorio=?"), {fica}), 1);
    TSQLGruposAcesso depois;
    ASSERT_TRUE(db->retrieve(depois, idg));
    EXPECT_EQ(depois.Relatorios, QStringLiteral(".%1.").arg(fica));
    // Report, queries and group all changed, yet this is one operation and gives one notification.
    EXPECT_EQ(mudancas, 1);
    EXPECT_EQ(logica->Consultas(fica).size(), 1u);
}

} // namespace
