// Canned answers against the real server process: the mailbox filter, knowledge-base answers
// hidden in picking mode, the search kinds, a group move in the tree, deleting, the size label, the use
// counter and the attachment folder (a failed store touches no file; a reused ID never inherits a
// deleted answer's files; removed attachments go, added ones are copied).
#include "cliente_teste.h"
#include "support/fault_proxy.h"

#include "client/cases/logic/untRespostasProntasLogica.h"
#include "model/dbCaixas.h"
#include "model/dbRespostasProntas.h"

#include "client/pedidos_em_trabalho.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The search goes by job, as the window asks: the answers found, or -1 when the search failed.
int Pesquisa(TListaRespostas& l, const QString& valor, bool incremental, qint64 caixa) {
    const auto r =
        PedeEEspera(l, &TListaRespostas::Pesquisou, [&] { l.PesquisaAsync(valor, incremental, caixa); });
    return r && r->Ok() ? l.Quantidade() : -1;
}

// The editor opens and stores by job, as its window asks. Opening: false when the read failed or
// the answer asked for no longer exists. Storing: false when nothing was asked or the store failed.
bool Abre(TEditorResposta& e, qint64 id) {
    const auto abriu = PedeEEspera(e, &TEditorResposta::Abriu, [&] { e.AbreAsync(id); });
    return abriu && abriu->Ok() && (id <= 0 || e.IDResposta() == id);
}
bool Salva(TEditorResposta& e) {
    const auto salvou = PedeEEspera(e, &TEditorResposta::Salvou, [&e] { return e.SalvaAsync(); });
    return salvou && salvou->Ok();
}

class RespostasTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        agente = NovoAdministrador();
        agente->sessao.RaizArquivos = raiz.filePath(QStringLiteral("arquivos"));
        for (int id : {1, 3, 13}) {
            TSQLCaixas c;
            c.ID = id;
            c.Nome = QStringLiteral("Caixa %1").arg(id);
            c.Grupo = QStringLiteral("Suporte");
            admin->add(c, true, true);
        }
    }

    qint64 CriaResposta(const QString& descricao, const QString& grupo, const QString& caixas,
                        bool base = false) {
        TSQLRespostasProntas r;
        r.Descricao = descricao;
        r.Grupo = grupo;
        r.Texto = QStringLiteral("Texto de ") + descricao;
        r.Caixas = caixas;
        r.BaseConhecimento = base;
        return admin->add(r, true, false);
    }

    static QStringList Titulos(const TListaRespostas& l) {
        QStringList t;
        for (int g = 0; g < l.rowCount(); ++g) {
            const QModelIndex pai = l.index(g, 0);
            for (int r = 0; r < l.rowCount(pai); ++r)
                t << l.index(g, 0).data().toString() + u'/' + l.index(r, 0, pai).data().toString();
        }
        return t;
    }

    QString Arquivo(const QString& nome, int bytes) {
        const QString caminho = raiz.filePath(QStringLiteral("origem/") + nome);
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        GravaArquivo(caminho, QByteArray(bytes, 'x'));
        return caminho;
    }

    static QStringList Nomes(const QString& pasta) {
        QStringList n;
        for (const QString& a : ArquivosDaPasta(pasta))
            n << QFileInfo(a).fileName();
        return n;
    }

    std::unique_ptr<Agente> agente;
};

struct CasoCaixa {
    const char* nome;
    qint64 caixa;
    QStringList esperado;
};

void PrintTo(const CasoCaixa& c, std::ostream* os) {
    *os << c.nome;
}

class FiltroCaixa : public RespostasTeste, public ::testing::WithParamInterface<CasoCaixa> {};

TEST_P(FiltroCaixa, ListsOnlyAnswersMeantForTheMailbox) {
    CriaResposta(QStringLiteral("treze"), QStringLiteral("G"), QStringLiteral("13,"));
    CriaResposta(QStringLiteral("um-e-tres"), QStringLiteral("G"), QStringLiteral("1,3,"));
    CriaResposta(QStringLiteral("nenhuma"), QStringLiteral("G"), QString());
    TListaRespostas l(agente->sessao);
    l.CarregaCaixasAsync();
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_EQ(l.Caixas().size(), 4);
    EXPECT_EQ(l.Caixas().first().Nome, QStringLiteral("Todas as acessíveis"));
    QStringList esperado;
    for (const QString& e : GetParam().esperado)
        esperado << QStringLiteral("G/") + e;
    EXPECT_EQ(Pesquisa(l, QString(), false, GetParam().caixa), esperado.size());
    EXPECT_EQ(Titulos(l), esperado);
}

INSTANTIATE_TEST_SUITE_P(Respostas, FiltroCaixa,
                         ::testing::Values(CasoCaixa{"All", 0, {"nenhuma", "treze", "um-e-tres"}},
                                           CasoCaixa{"Three", 3, {"um-e-tres"}},
                                           CasoCaixa{"One", 1, {"um-e-tres"}},
                                           CasoCaixa{"Thirteen", 13, {"treze"}}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(RespostasTeste, SearchKindsKnowledgeBaseAndGroupMove) {
    CriaResposta(QStringLiteral("Boleto vencido"), QStringLiteral("Financeiro"), QString());
    CriaResposta(QStringLiteral("Segunda via de boleto"), QStringLiteral("Financeiro"), QString());
    const qint64 base =
        CriaResposta(QStringLiteral("Como emitir boleto"), QStringLiteral("Base"), QString(), true);
    const qint64 senha = CriaResposta(QStringLiteral("Troca de senha"), QStringLiteral("Acesso"), QString());

    TListaRespostas l(agente->sessao);
    EXPECT_EQ(Pesquisa(l, QStringLiteral("boleto"), true, 0), 1);
    // Case and accents never matter.
    const qint64 acentuada =
        CriaResposta(QStringLiteral("Cobrança em ATRASO"), QStringLiteral("Financeiro"), QString());
    EXPECT_EQ(Pesquisa(l, QStringLiteral("cobranca"), true, 0), 1);
    EXPECT_EQ(Pesquisa(l, QStringLiteral("atraso"), false, 0), 1);
    EXPECT_EQ(Pesquisa(l, QStringLiteral("COBRANÇA EM"), true, 0), 1);
    ASSERT_TRUE(admin->remove(TSQLRespostasProntas::Def(), acentuada));
    EXPECT_EQ(Pesquisa(l, QStringLiteral("boleto"), false, 0), 3);
    EXPECT_EQ(l.TextoQuantidade(), QStringLiteral("3 registro(s) encontrado(s)"));
    EXPECT_EQ(Titulos(l), (QStringList{QStringLiteral("Base/Como emitir boleto"),
                                       QStringLiteral("Financeiro/Boleto vencido"),
                                       QStringLiteral("Financeiro/Segunda via de boleto")}));
    EXPECT_EQ(
        l.data(l.IndiceDoID(base).siblingAtColumn(TListaRespostas::colBaseConhecimento), Qt::CheckStateRole),
        Qt::Checked);
    // Picking mode: knowledge-base answers are never offered.
    l.SetaComRetorno(true);
    EXPECT_EQ(Pesquisa(l, QStringLiteral("boleto"), false, 0), 2);
    EXPECT_FALSE(l.IndiceDoID(base).isValid());

    // The only answer of "Acesso" moves to "Financeiro": its row moves and the empty group goes.
    EXPECT_EQ(Pesquisa(l, QString(), false, 0), 3);
    TSQLRespostasProntas r;
    ASSERT_TRUE(admin->retrieve(r, senha));
    r.Grupo = QStringLiteral("Financeiro");
    ASSERT_TRUE(admin->update(r));
    // Read again in the list's job, as the window does after its editor closes.
    QModelIndex i;
    l.RecarregaRespostaAsync(senha, [&](const QModelIndex& Indice) { i = Indice; });
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(i.isValid());
    EXPECT_EQ(i.parent().data().toString(), QStringLiteral("Financeiro"));
    EXPECT_EQ(l.rowCount(), 1);
    EXPECT_EQ(l.Quantidade(), 3);
    // An answer deleted meanwhile: no row to show and nothing else changes.
    ASSERT_TRUE(admin->remove(TSQLRespostasProntas::Def(), base));
    bool chamou = false;
    l.RecarregaRespostaAsync(base, [&](const QModelIndex& Indice) {
        chamou = true;
        EXPECT_FALSE(Indice.isValid());
    });
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_TRUE(chamou);
    EXPECT_EQ(l.Quantidade(), 3);
}

// Deleting asks first and goes by job, as the window asks: "No" sends nothing; "Yes" deletes the
// row on the server, then takes it (and its emptied group) out of the tree.
TEST_F(RespostasTeste, DeletingAsksThenRemovesTheRowByJob) {
    const qint64 senha = CriaResposta(QStringLiteral("Troca de senha"), QStringLiteral("Acesso"), QString());
    CriaResposta(QStringLiteral("Boleto vencido"), QStringLiteral("Financeiro"), QString());
    TListaRespostas l(agente->sessao);
    ASSERT_EQ(Pesquisa(l, QString(), false, 0), 2);
    std::optional<TResultado> apagou;
    QObject::connect(&l, &TListaRespostas::Apagou, [&](const TResultado& r) { apagou = r; });
    const auto existe = [&] {
        return admin->count(TSQLRespostasProntas::Def(), QStringLiteral("ID=?"), {senha}).value_or(-1);
    };

    ponte->answerMessage(ui::IDNO);
    EXPECT_FALSE(l.ApagaAsync(l.IndiceDoID(senha)));
    EXPECT_EQ(ponte->messages().back().text,
              QStringLiteral(
                  "Confirma a exclusão da resposta selecionada? Essa operação não poderá ser desfeita!"));
    EXPECT_FALSE(l.Trabalhos().Ocupado());
    EXPECT_EQ(existe(), 1);

    ponte->answerMessage(ui::IDYES);
    ASSERT_TRUE(l.ApagaAsync(l.IndiceDoID(senha)));
    // The row stays until the job comes back.
    EXPECT_TRUE(l.IndiceDoID(senha).isValid());
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(apagou && apagou->Ok()) << (apagou ? apagou->Erro().toStdString() : std::string());
    EXPECT_EQ(existe(), 0);
    EXPECT_FALSE(l.IndiceDoID(senha).isValid());
    EXPECT_EQ(Titulos(l), QStringList{QStringLiteral("Financeiro/Boleto vencido")});
    EXPECT_EQ(l.Quantidade(), 1);
    // No row, nothing asked.
    EXPECT_FALSE(l.ApagaAsync(QModelIndex()));
    EXPECT_EQ(ponte->pendingAnswers(), 0u);
}

TEST(RespostasTamanho, SizeLabel) {
    const struct {
        double kb;
        const char* texto;
    } casos[] = {{1536, "1,50 MB"}, {700.4, "700 KB"},   {700.5, "701 KB"},  {1024, "1024 KB"},
                 {0, "0 KB"},       {2048.5, "2,00 MB"}, {10240, "10,00 MB"}};
    for (const auto& c : casos)
        EXPECT_EQ(TextoTamanhoAnexos(c.kb),
                  QStringLiteral("Tamanho dos anexos: ~") + QString::fromUtf8(c.texto))
            << c.kb;
}

TEST_F(RespostasTeste, PickingCountsTheUseAndHandsTextAndFiles) {
    const qint64 id = CriaResposta(QStringLiteral("Saudação"), QStringLiteral("Geral"), QString());
    const QString pasta = PastaAnexosResposta(agente->sessao, id);
    EXPECT_TRUE(pasta.endsWith(QStringLiteral("/_RespostasProntas/%1/").arg(id, 6, 10, QLatin1Char('0'))));
    GravaArquivo(pasta + QStringLiteral("manual.pdf"), "pdf");
    TListaRespostas l(agente->sessao);
    l.SetaComRetorno(true);
    ASSERT_EQ(Pesquisa(l, QString(), false, 0), 1);
    // Picking counts the use by job, as the window asks: ask, wait, read what was picked.
    const auto escolhe = [&l](const QModelIndex& i) -> std::optional<TRespostaEscolhida> {
        if (!l.EscolheAsync(i))
            return std::nullopt;
        EXPECT_TRUE(l.Trabalhos().Espera());
        return l.Escolhida();
    };
    const auto escolhida = escolhe(l.PrimeiraResposta());
    ASSERT_TRUE(escolhida);
    EXPECT_EQ(escolhida->Texto, QStringLiteral("Texto de Saudação"));
    EXPECT_EQ(escolhida->Arquivos, QStringList{pasta + QStringLiteral("manual.pdf")});
    ASSERT_TRUE(escolhe(l.PrimeiraResposta()));
    EXPECT_FALSE(escolhe(l.index(0, 0))); // a group row is no answer
    auto usos = admin->select(TSQLRespostasMaisUsadas::Def(), {QStringLiteral("Quantidade")},
                              QStringLiteral("IDResposta=? and IDUsuario=?"), {id, 1});
    ASSERT_TRUE(usos);
    ASSERT_EQ(usos->rowCount(), 1);
    EXPECT_EQ(usos->value(0, usos->columnIndex(u"Quantidade")).toInt(), 2);
}

TEST_F(RespostasTeste, EditorFilesChangeOnlyAfterTheRowIsStored) {
    // A deleted answer left files under ID 1; the new answer gets ID 1 again.
    TSessaoCliente& sessao = agente->sessao;
    const QString pasta1 = PastaAnexosResposta(sessao, 1);
    GravaArquivo(pasta1 + QStringLiteral("antigo.txt"), "de outra resposta");

    TEditorResposta e(sessao);
    ASSERT_TRUE(Abre(e, 0));
    EXPECT_EQ(e.Titulo(), QStringLiteral("Nova Resposta Padrão"));
    ASSERT_EQ(e.Caixas.size(), 3);
    e.Descricao = QStringLiteral("Boas-vindas");
    e.Texto = QStringLiteral("Olá!");
    EXPECT_EQ(e.CampoFaltando(), QStringLiteral("Grupo"));
    EXPECT_FALSE(Salva(e));
    e.Grupo = QStringLiteral("Geral");
    auto marca = [](TEditorResposta& ed, qint64 caixa) -> TEditorResposta::TCaixa& {
        for (auto& c : ed.Caixas)
            if (c.ID == caixa)
                return c;
        throw std::logic_error("no such mailbox");
    };
    marca(e, 13).Marcada = true;
    marca(e, 1).Marcada = true;
    const QString a = Arquivo(QStringLiteral("a.txt"), 1024);
    const QString b = Arquivo(QStringLiteral("b.txt"), 2048);
    e.IncluiAnexo(a);
    e.IncluiAnexo(a);
    e.IncluiAnexo(b);
    EXPECT_EQ(e.TextoTamanho(), QStringLiteral("Tamanho dos anexos: ~3 KB"));
    ASSERT_TRUE(Salva(e));
    ASSERT_EQ(e.IDResposta(), 1);
    EXPECT_EQ(Nomes(pasta1), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    TSQLRespostasProntas r;
    ASSERT_TRUE(admin->retrieve(r, 1));
    EXPECT_EQ(r.Caixas, QStringLiteral("1,13,"));

    // Opened again: mailboxes checked, files listed; a source removed before saving stays put.
    // This editor talks to the server through a proxy that can fail a request.
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto viaProxy = NovoAdministrador(QStringLiteral("PC2"));
    viaProxy->sessao.RaizArquivos = sessao.RaizArquivos;
    TEditorResposta e2(viaProxy->sessao);
    ASSERT_TRUE(Abre(e2, 1));
    EXPECT_EQ(e2.Titulo(), QStringLiteral("Editar Resposta Padrão"));
    EXPECT_TRUE(marca(e2, 1).Marcada);
    EXPECT_FALSE(marca(e2, 3).Marcada);
    EXPECT_TRUE(marca(e2, 13).Marcada);
    ASSERT_EQ(e2.Anexos().size(), 2);
    const QString c = Arquivo(QStringLiteral("c.txt"), 10);
    e2.IncluiAnexo(c);
    e2.RemoveAnexo(c);
    e2.RemoveAnexo(pasta1 + QStringLiteral("a.txt"));
    const QString d = Arquivo(QStringLiteral("d.txt"), 10);
    e2.IncluiAnexo(d);

    // The server fails the write: the store fails and no file changes.
    e2.Texto = QStringLiteral("Olá de novo!");
    proxy.script({FaultProxy::Act::Pass, FaultProxy::Act::Error500});
    EXPECT_FALSE(Salva(e2));
    EXPECT_EQ(Nomes(pasta1), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_TRUE(QFileInfo::exists(c));
    ASSERT_TRUE(admin->retrieve(r, 1));
    EXPECT_EQ(r.Texto, QStringLiteral("Olá!"));

    // Tried again: the row is stored, and only then the files change.
    ASSERT_TRUE(Salva(e2));
    ASSERT_TRUE(admin->retrieve(r, 1));
    EXPECT_EQ(r.Texto, QStringLiteral("Olá de novo!"));
    EXPECT_EQ(Nomes(pasta1), (QStringList{QStringLiteral("b.txt"), QStringLiteral("d.txt")}));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_TRUE(QFileInfo::exists(d));
}

} // namespace

TEST_F(RespostasTeste, ThePickersSearchMailboxesAndChoiceRunAsJobs) {
    const qint64 boleto =
        CriaResposta(QStringLiteral("Boleto"), QStringLiteral("Financeiro"), QStringLiteral("1,"));
    CriaResposta(QStringLiteral("Boas-vindas"), QStringLiteral("Geral"), QString());
    CriaResposta(QStringLiteral("Manual"), QStringLiteral("Geral"), QString(), true);
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = NovoAdministrador(QStringLiteral("PC2"));
    a->dm->TempoLeituraMs = 1500;
    a->sessao.RaizArquivos = agente->sessao.RaizArquivos;
    TListaRespostas l(a->sessao);
    l.SetaComRetorno(true);
    std::optional<TResultado> pesquisou, caixas, escolheu;
    QObject::connect(&l, &TListaRespostas::Pesquisou, [&](const TResultado& r) { pesquisou = r; });
    QObject::connect(&l, &TListaRespostas::CaixasCarregadas, [&](const TResultado& r) { caixas = r; });
    QObject::connect(&l, &TListaRespostas::Escolheu, [&](const TResultado& r) { escolheu = r; });

    // The mailboxes of the filter and the list arrive by job (the knowledge base hidden).
    EXPECT_EQ(l.Caixas().size(), 1);
    l.CarregaCaixasAsync();
    l.PesquisaAsync(QString(), false, 0);
    EXPECT_EQ(l.Quantidade(), 0);
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(caixas && caixas->Ok());
    EXPECT_EQ(l.Caixas().size(), 4);
    ASSERT_TRUE(pesquisou && pesquisou->Ok());
    EXPECT_EQ(Titulos(l),
              (QStringList{QStringLiteral("Financeiro/Boleto"), QStringLiteral("Geral/Boas-vindas")}));
    // The mailbox filter goes with the search.
    l.PesquisaAsync(QString(), false, 1);
    ASSERT_TRUE(l.Trabalhos().Espera());
    EXPECT_EQ(Titulos(l), QStringList{QStringLiteral("Financeiro/Boleto")});

    // A search that fails keeps the list and says why.
    pesquisou.reset();
    proxy.script({FaultProxy::Act::Hang});
    l.PesquisaAsync(QStringLiteral("boas"), false, 0);
    ASSERT_TRUE(l.Trabalhos().Espera(20000));
    ASSERT_TRUE(pesquisou && !pesquisou->Ok());
    EXPECT_TRUE(
        pesquisou->Erro().startsWith(QStringLiteral("Não foi possível pesquisar as respostas prontas: ")))
        << pesquisou->Erro().toStdString();
    EXPECT_EQ(Titulos(l), QStringList{QStringLiteral("Financeiro/Boleto")});

    // The choice counts the use off the screen's thread and hands back text and files.
    const QModelIndex linha = l.IndiceDoID(boleto);
    ASSERT_TRUE(l.EscolheAsync(linha));
    EXPECT_FALSE(l.Escolhida().has_value());
    ASSERT_TRUE(l.Trabalhos().Espera());
    ASSERT_TRUE(escolheu && escolheu->Ok());
    ASSERT_TRUE(l.Escolhida().has_value());
    EXPECT_EQ(l.Escolhida()->ID, boleto);
    EXPECT_EQ(l.Escolhida()->Texto, QStringLiteral("Texto de Boleto"));
    EXPECT_EQ(
        admin->count(TSQLRespostasMaisUsadas::Def(), QStringLiteral("IDResposta=?"), {boleto}).value_or(0),
        1);
    // A group row is no answer: nothing is asked.
    EXPECT_FALSE(l.EscolheAsync(l.index(0, 0)));
    EXPECT_FALSE(l.Trabalhos().Ocupado());
}
