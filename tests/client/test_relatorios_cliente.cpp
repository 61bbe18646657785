// The reports screen's logic: the parameter lines of each input kind and operator, the unfilled
// condition, the tree by folders and grants, and, over the real report service, the list, a report
// whose pages arrive while it renders, the retry question and a stopped service.
#include "client/pedidos_em_trabalho.h"
#include "client/relatorios_teste.h"

#include "client/logic/untWizardLogica.h"

#include <QSignalSpy>

#include <optional>

namespace {

TPainelCondicao Painel(const QString& Tipo, const QString& Operador, const QString& T1 = {},
                       const QString& T2 = {}) {
    TPainelCondicao p;
    p.Tipo = Tipo;
    p.Operador = Operador;
    p.Nome1 = QStringLiteral("Param1");
    p.Nome2 = QStringLiteral("Param2");
    p.Entre = Operador.contains(QStringLiteral("está entre"));
    p.TextoRotulo = QStringLiteral("Campo ") + Operador;
    p.Texto1 = T1;
    p.Texto2 = T2;
    return p;
}

struct CasoLinha {
    const char* nome;
    TPainelCondicao painel;
    QString linhas;
};

void PrintTo(const CasoLinha& c, std::ostream* os) {
    *os << c.nome;
}

QDate D(int a, int m, int d) {
    return QDate(a, m, d);
}

TPainelCondicao PainelData(const QString& Operador, QDate D1, QDate D2 = {}) {
    TPainelCondicao p = Painel(QStringLiteral("DATA"), Operador);
    p.Data1 = D1;
    p.Data2 = D2;
    return p;
}

} // namespace

class LinhasCondicoes : public testing::TestWithParam<CasoLinha> {};

TEST_P(LinhasCondicoes, CadaTipoEOperador) {
    const CasoLinha& c = GetParam();
    const TResultadoDe<TLinhasCondicoes> r = LeCondicoes({c.painel});
    ASSERT_TRUE(r) << r.Erro().toStdString();
    EXPECT_EQ(r.Valor().Parametros, c.linhas);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, LinhasCondicoes,
    testing::Values(
        CasoLinha{"TextoIgual", Painel("TEXTO", "é igual a", "Silva"), "Param1=\"Silva\""},
        CasoLinha{"TextoComecaCom", Painel("TEXTO", "começa com", "Sil"), "Param1=\"Sil%\""},
        CasoLinha{"TextoNaoComecaCom", Painel("TEXTO", "não começa com", "Sil"), "Param1=\"Sil%\""},
        // "contém" procura em qualquer ponto: "%" dos dois lados.
        CasoLinha{"TextoContem", Painel("TEXTO", "contém", "abc"), "Param1=\"%abc%\""},
        CasoLinha{"TextoNaoContem", Painel("TEXTO", "não contém", "abc"), "Param1=\"%abc%\""},
        CasoLinha{"TextoEntre", Painel("TEXTO", "está entre", "A", "M"), "Param1=\"A\"\r\nParam2=\"M\""},
        CasoLinha{"TextoLista", Painel("TEXTO", "esta na lista", "a,b"), "Param1=\"a,b\""},
        CasoLinha{"DataEntre", PainelData("está entre", D(2026, 3, 1), D(2026, 3, 5)),
                  "Param1=\"2026-03-01\"\r\nParam2=\"2026-03-05T23:59:59\""},
        CasoLinha{"DataIgual", PainelData("é igual a", D(2026, 3, 1)), "Param1=\"2026-03-01\""},
        CasoLinha{"DataMaior", PainelData("é maior que", D(2026, 3, 1)), "Param1=\"2026-03-01T23:59:59\""},
        CasoLinha{"DataMenorIgual", PainelData("é menor ou igual a", D(2026, 3, 1)),
                  "Param1=\"2026-03-01T23:59:59\""},
        CasoLinha{"DataMenor", PainelData("é menor que", D(2026, 3, 1)), "Param1=\"2026-03-01\""},
        CasoLinha{"FloatVirgula", Painel("FLOAT", "é igual a", "3,5"), "Param1=3.50"},
        CasoLinha{"FloatPonto", Painel("FLOAT", "é maior que", "12.5"), "Param1=12.50"},
        CasoLinha{"InteiroArredonda", Painel("INTEIRO", "é igual a", "7,6"), "Param1=8"},
        CasoLinha{"InteiroEntre", Painel("INTEIRO", "está entre", "1", "9999"), "Param1=1\r\nParam2=9999"},
        // Cada número da lista vai à parte para o serviço ligar um a um.
        CasoLinha{"InteiroLista", Painel("INTEIRO", "esta na lista", "1, 2,3"), "Param1=1,2,3"},
        CasoLinha{"BooleanVerdadeiro", Painel("BOOLEAN", "é igual a", "Verdadeiro"), "Param1=1"},
        CasoLinha{"BooleanFalso", Painel("BOOLEAN", "é igual a", "Falso"), "Param1=0"}),
    [](const testing::TestParamInfo<CasoLinha>& i) { return std::string(i.param.nome); });

TEST(CondicoesRelatorio, NaoPreenchidaParaTudo) {
    for (const TPainelCondicao& p :
         {Painel("TEXTO", "é igual a", ""), Painel("TEXTO", "esta na lista", "1,2,"),
          Painel("TEXTO", "esta na lista", ",1"), Painel("INTEIRO", "é igual a", ""),
          Painel("TEXTO", "está entre", "A", ""), PainelData("está entre", D(2026, 1, 1), QDate())}) {
        SCOPED_TRACE(p.Tipo.toStdString() + " " + p.Operador.toStdString());
        const TResultadoDe<TLinhasCondicoes> r = LeCondicoes({Painel("TEXTO", "é igual a", "ok"), p});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Erro(), TextoCondicoesNaoPreenchidas);
    }
    // Um número ilegível diz qual.
    const TResultadoDe<TLinhasCondicoes> r = LeCondicoes({Painel("FLOAT", "é igual a", "abc")});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.Erro().contains(QStringLiteral("abc")));
}

TEST(CondicoesRelatorio, DescricaoLegivelEPaineisOcultosDoMesmoAgrupamento) {
    TPainelCondicao a = Painel("TEXTO", "contém", "x,y");
    TPainelCondicao b = PainelData("está entre", D(2026, 3, 1), D(2026, 3, 5));
    b.Nome1 = QStringLiteral("Param2");
    b.Nome2 = QStringLiteral("Param3");
    // Um segundo painel do mesmo agrupamento, oculto, vale o que o visível recebeu.
    TPainelCondicao c = Painel("TEXTO", "contém");
    c.Nome1 = QStringLiteral("Param4");
    a.Conector = c.Conector = QStringLiteral("G1");
    c.Oculto = true;
    const TResultadoDe<TLinhasCondicoes> r = LeCondicoes({a, b, c});
    ASSERT_TRUE(r) << r.Erro().toStdString();
    EXPECT_EQ(r.Valor().Parametros, QStringLiteral("Param1=\"%x,y%\"\r\nParam2=\"2026-03-01\"\r\n"
                                                   "Param3=\"2026-03-05T23:59:59\"\r\nParam4=\"%x,y%\""));
    EXPECT_EQ(r.Valor().Descricao,
              QStringLiteral("Campo contém x e y Campo está entre 01/03/2026 e 05/03/2026 "));
}

TEST(CondicoesRelatorio, PaineisDoTextoDaConsultaEDosBlocos) {
    TConsulta q;
    const QString r1 = q.NovaCondicao(QStringLiteral("0"), QStringLiteral("Chamados"),
                                      QStringLiteral("Abertura"), TOperador::Entre);
    const QString r2 = q.NovaCondicao(QStringLiteral("0"), QStringLiteral("Chamados"),
                                      QStringLiteral("Valor"), TOperador::Igual);
    const QString r3 = q.NovaCondicao(QStringLiteral("0"), QStringLiteral("Chamados"), QStringLiteral("Nota"),
                                      TOperador::Igual);
    q.NovoGrupo(QStringLiteral("0"));
    const QString r4 = q.NovaCondicao(QStringLiteral("0"), QStringLiteral("Chamados"), QStringLiteral("ID"),
                                      TOperador::Igual);
    auto bloco = [](const QString& row, int tipo, const QString& amigavel, const QString& tabela = {}) {
        TCondicaoAux b;
        b.IdRow = row;
        b.TemParam1 = true;
        b.Param1_Nome = QStringLiteral("Param1");
        b.Param2_Nome = QStringLiteral("Param2");
        b.Param1_TipoCampo = tipo;
        b.NomeAmigavel = amigavel;
        b.Procura_Tabela = tabela;
        b.Procura_MostraCampo = QStringLiteral("Nome");
        b.Procura_UsaCampo = QStringLiteral("ID");
        return EscreveBloco(b);
    };
    // r3 sem nome amigável não tem painel; r4 vem depois de um grupo e fica de fora.
    const QString blocos = bloco(r1, tcDataHora, QStringLiteral("Abertura")) +
                           bloco(r2, tcInteiro, QStringLiteral("Cliente"), QStringLiteral("Clientes")) +
                           bloco(r3, tcReal, QString()) + bloco(r4, tcInteiro, QStringLiteral("ID"));
    const std::vector<TPainelCondicao> p = MontaPaineis({{q.Grava(), blocos}}, QDate(2026, 5, 2));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Tipo, QStringLiteral("DATA"));
    EXPECT_TRUE(p[0].Entre);
    EXPECT_EQ(p[0].Data1, QDate(2026, 5, 2));
    EXPECT_EQ(p[0].Dica(), QStringLiteral("DATA:está entre"));
    EXPECT_EQ(p[0].Nome, QStringLiteral("Cond_Con_") + QString(r1).replace(u'.', u'_'));
    EXPECT_TRUE(p[0].Rotulo.contains(QStringLiteral("<FONT color=\"#004080\">Abertura</FONT> está entre")));
    EXPECT_EQ(p[1].Tipo, QStringLiteral("INTEIRO"));
    EXPECT_EQ(p[1].ProcuraTabela, QStringLiteral("Clientes"));
    EXPECT_TRUE(p[1].Texto1.isEmpty()); // com busca, a entrada começa vazia
    // Sem Parametros, a consulta não tem condições para pedir.
    EXPECT_TRUE(MontaPaineis({{q.Grava(), QString()}}).empty());
}

// ---------------------------------------------------------------------------------------------
// Árvore

namespace {

std::map<QString, TDadosRelatorio> Dicionario(const QList<TDadosRelatorio>& l) {
    std::map<QString, TDadosRelatorio> d;
    for (TDadosRelatorio r : l) {
        r.Arquivo = QString::number(r.ID);
        d[r.Grupo + u' ' + r.Nome] = r;
    }
    return d;
}

// The tree as text: one line per visible node, indented by depth, folders with their path.
QString Arvore(const TModeloArvoreRelatorios& m, const QModelIndex& pai = {}, int nivel = 0) {
    QString t;
    for (int i = 0; i < m.rowCount(pai); ++i) {
        const QModelIndex x = m.index(i, 0, pai);
        const TNoRelatorio* n = m.No(x);
        t += QString(nivel * 2, u' ') + n->Nome + u' ' + n->Arquivo + u'\n';
        t += Arvore(m, x, nivel + 1);
    }
    return t;
}

} // namespace

TEST(ArvoreRelatorios, PastasAninhadasArrobaNoFimEDireitos) {
    const auto dic = Dicionario({{3, "Mensal", "Vendas@Mensais@"},
                                 {5, "Anual", "Vendas@"},
                                 {7, "Abertos", "Chamados"},
                                 {9, "Diario", "Vendas@Diarios"},
                                 {11, "Solto", ""}});
    TModeloArvoreRelatorios m;
    EXPECT_EQ(m.Monta(dic, true, QString()), 5);
    // Pastas em ordem de nome antes dos relatórios; um relatório sem pasta fica na raiz.
    EXPECT_EQ(Arvore(m).toStdString(), "Chamados .Chamados\n"
                                       "  Abertos 7\n"
                                       "Vendas .Vendas\n"
                                       "  Diarios .Vendas.Diarios\n"
                                       "    Diario 9\n"
                                       "  Mensais .Vendas.Mensais\n"
                                       "    Mensal 3\n"
                                       "  Anual 5\n"
                                       "Solto 11\n");
    // Quem não é administrador: só os liberados (".3." não libera o 13 nem o 5).
    TDadosRelatorio treze{13, "Treze", "Vendas@"};
    auto dic2 = dic;
    treze.Arquivo = QStringLiteral("13");
    dic2[QStringLiteral("Vendas@ Treze")] = treze;
    EXPECT_EQ(m.Monta(dic2, false, QStringLiteral(".3..7.")), 2);
    EXPECT_EQ(Arvore(m).toStdString(), std::string("Chamados .Chamados\n"
                                                   "  Abertos 7\n"
                                                   "Vendas .Vendas\n"
                                                   "  Mensais .Vendas.Mensais\n"
                                                   "    Mensal 3\n"));
    // O filtro: o nome contém o texto, sem diferenciar maiúsculas; pastas sem nada somem.
    m.Monta(dic, true, QString());
    m.Filtra(QStringLiteral("MEN"));
    EXPECT_EQ(Arvore(m), QStringLiteral("Vendas .Vendas\n"
                                        "  Mensais .Vendas.Mensais\n"
                                        "    Mensal 3\n"));
    EXPECT_TRUE(m.IndiceDoRelatorio(QStringLiteral("3")).isValid());
    EXPECT_FALSE(m.IndiceDoRelatorio(QStringLiteral("5")).isValid());
    m.Filtra(QString());
    EXPECT_EQ(Arvore(m).count(u'\n'), 9);
}

TEST(ListaRelatorios, LinhasDoServicoNaOrdemDoDiretorio) {
    const QList<TDadosRelatorio> l =
        MontaRelatorios({QStringLiteral("4=Quatro|A@B@|Desc|29/03/2026|ORDEM"),
                         QStringLiteral("2=Dois||||ORDEM"), QStringLiteral("lixo")},
                        {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6")});
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].ID, 2);
    EXPECT_EQ(l[1].Nome, QStringLiteral("Quatro"));
    EXPECT_EQ(l[1].Grupo, QStringLiteral("A@B@"));
    EXPECT_EQ(l[1].Descricao, QStringLiteral("Desc"));
    EXPECT_EQ(l[1].Modificado_Em, QStringLiteral("29/03/2026"));
    EXPECT_EQ(l[1].Ordem, QStringLiteral("ORDEM"));
    EXPECT_EQ(l[1].Arquivo, QStringLiteral("4"));
}

TEST(ListaRelatorios, RecentesSoGanhamUmaLinhaPorTitulo) {
    QTemporaryDir d;
    const QString f = d.filePath(QStringLiteral("MRU_Rel.txt"));
    ASSERT_TRUE(AtualizaMRU(f, QStringLiteral("Vendas"), QStringLiteral("/tmp/v.pdf")));
    ASSERT_TRUE(AtualizaMRU(f, QStringLiteral("Vendas"), QStringLiteral("/tmp/outro.pdf")));
    ASSERT_TRUE(AtualizaMRU(f, QStringLiteral("Clientes"), QString()));
    EXPECT_EQ(LeArquivo(f), QByteArray("Vendas=/tmp/v.pdf\r\nClientes=\r\n"));
    EXPECT_EQ(DefDestino(TDestino::Excel).Extensao, QStringLiteral(".xlsx"));
}

// ---------------------------------------------------------------------------------------------
// Com o serviço de relatórios

TEST_F(RelatoriosTeste, ListaEstilosEDicionarioDoServico) {
    auto agente = NovoAdministrador();
    auto dm = NovoDmRel(*agente);
    QSignalSpy fim(dm.get(), &TdmRel::BuscaTerminou);
    dm->BuscaRelatoriosServidor(false);
    ASSERT_TRUE(fim.wait(30000));
    EXPECT_TRUE(fim.at(0).at(0).toBool());
    ASSERT_EQ(dm->cdsRelatorios().size(), 2);
    EXPECT_EQ(dm->strEstilos(), (QStringList{QStringLiteral("Empresarial"), QStringLiteral("Padrao")}));
    ASSERT_EQ(dm->Dicionario().count(QStringLiteral("Cadastros@Clientes@ Clientes por nome")), 1u);
    EXPECT_EQ(dm->Dicionario().at(QStringLiteral("Cadastros@Clientes@ Clientes por nome")).ID, idClientes);

    // A tela: a árvore pelas pastas; o administrador vê os dois.
    TRelatoriosCliente tela(agente->sessao, *dm);
    QSignalSpy pronta(&tela, &TRelatoriosCliente::ListaPronta);
    tela.Abre();
    ASSERT_TRUE(pronta.wait(30000));
    EXPECT_EQ(tela.Titulo(), QStringLiteral("Vexor - [2 relatórios disponíveis]"));
    EXPECT_EQ(Arvore(tela.Arvore()), QStringLiteral("Cadastros .Cadastros\n"
                                                    "  Clientes .Cadastros.Clientes\n"
                                                    "    Clientes por nome %1\n"
                                                    "Gerencial .Gerencial\n"
                                                    "  Todos os clientes %2\n")
                                         .arg(idClientes)
                                         .arg(idTodos));
    // Um agente cujo grupo libera só o segundo.
    agente->sessao.UsuarioAtivo->Administrador = false;
    agente->sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
    agente->sessao.GrupoAcessoAtivo->Relatorios = QStringLiteral(".%1.").arg(idTodos);
    tela.MontaArvore();
    EXPECT_EQ(tela.Titulo(), QStringLiteral("Vexor - [1 relatório disponível]"));
    EXPECT_FALSE(tela.Arvore().IndiceDoRelatorio(QString::number(idClientes)).isValid());
}

TEST_F(RelatoriosTeste, RelatorioComCondicaoChegaEmPaginasEEntraNosRecentes) {
    auto agente = NovoAdministrador();
    auto dm = NovoDmRel(*agente);
    TRelatoriosCliente tela(agente->sessao, *dm);
    tela.ArquivoMRU_ = pastaCliente + QStringLiteral("/MRU_Rel.txt");
    QSignalSpy pronta(&tela, &TRelatoriosCliente::ListaPronta);
    tela.Abre();
    ASSERT_TRUE(pronta.wait(30000));

    QSignalSpy condicoes(&tela, &TRelatoriosCliente::CondicoesProntas);
    tela.EscolheRelatorio(QString::number(idClientes));
    EXPECT_FALSE(tela.PodeGerar()); // enquanto as condições não chegam
    ASSERT_TRUE(condicoes.wait(30000));
    EXPECT_EQ(tela.lbNome(), QStringLiteral("Clientes por nome"));
    ASSERT_EQ(tela.Paineis().size(), 1u);
    EXPECT_EQ(tela.Paineis()[0].Dica(), QStringLiteral("TEXTO:começa com"));

    // Sem o texto: a mensagem e nada é pedido.
    ponte->responde = [](const QString&) { return IDOK; };
    EXPECT_FALSE(tela.Gera(TDestino::Video, QStringLiteral("Padrao")));
    ASSERT_EQ(ponte->textos, QStringList{TextoCondicoesNaoPreenchidas});
    EXPECT_FALSE(QFile::exists(tela.ArquivoMRU_));

    tela.Paineis()[0].Texto1 = QStringLiteral("Al");
    QSignalSpy paginas(&tela, &TRelatoriosCliente::PaginasChegaram);
    QSignalSpy fim(&tela, &TRelatoriosCliente::RelatorioTerminou);
    ASSERT_TRUE(tela.Gera(TDestino::Video, QStringLiteral("Padrao")));
    EXPECT_TRUE(tela.Gerando());
    EXPECT_FALSE(tela.PodeGerar());
    ASSERT_TRUE(fim.wait(60000));
    ASSERT_TRUE(fim.at(0).at(0).toBool()) << fim.at(0).at(1).toString().toStdString();
    EXPECT_GE(paginas.size(), 1);
    QStringList textos;
    for (int i = 0; i < tela.Paginas().pageCount(); ++i)
        textos << tela.Paginas().pageTexts(i);
    EXPECT_TRUE(textos.contains(QStringLiteral("Alberto")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Alice")));
    EXPECT_FALSE(textos.contains(QStringLiteral("Ana")));
    EXPECT_EQ(tela.sParametros_Descricao, QStringLiteral("Nome começa com Al "));
    EXPECT_EQ(LeArquivo(tela.ArquivoMRU_), QByteArray("Clientes por nome=\r\n"));
}

TEST_F(RelatoriosTeste, ServicoParadoDizPorQueEPerguntaDeNovo) {
    auto agente = NovoAdministrador();
    auto dm = NovoDmRel(*agente);
    dm->Conta.Porta = PortaLivre(); // ninguém escuta
    int perguntas = 0;
    ponte->responde = [&](const QString&) { return ++perguntas < 2 ? IDYES : IDNO; };
    QSignalSpy fim(dm.get(), &TdmRel::BuscaTerminou);
    dm->BuscaRelatoriosServidor(true);
    ASSERT_TRUE(fim.wait(60000));
    EXPECT_FALSE(fim.at(0).at(0).toBool());
    // Duas perguntas: o "Sim" tentou de novo, o "Não" desistiu; a lista fica vazia.
    ASSERT_EQ(ponte->textos.size(), 2);
    EXPECT_TRUE(ponte->textos[0].startsWith(
        QStringLiteral("Não foi possível conectar ao servidor de relatórios. Motivo(0001): ")));
    EXPECT_TRUE(ponte->textos[0].contains(QStringLiteral("não está no ar")));
    EXPECT_TRUE(ponte->textos[0].endsWith(QStringLiteral("\r\n\r\nDeseja tentar novamente ?")));
    EXPECT_TRUE(dm->cdsRelatorios().isEmpty());

    // O "Sim" de um administrador depois de uma falha de conexão reiniciou o serviço, uma vez.
    const auto reinicios = [&] {
        int n = 0;
        const QDir logs(s->pastaPrograma + QStringLiteral("/LogFiles"));
        for (const QString& f : logs.entryList({QStringLiteral("Relatorios_*.xml")}, QDir::Files))
            n += int(LeArquivo(logs.filePath(f)).count("Reinicio"));
        return n;
    };
    ASSERT_TRUE(Espera([&] { return reinicios() == 1; }));

    // Sem mensagens (a janela principal): nada é perguntado e nada reinicia.
    dm->BuscaRelatoriosServidor(false);
    ASSERT_TRUE(fim.wait(60000));
    EXPECT_EQ(ponte->textos.size(), 2);
    // Quem não é administrador tenta de novo sem reiniciar o serviço de todos.
    agente->sessao.UsuarioAtivo->Administrador = false;
    perguntas = 0;
    dm->BuscaRelatoriosServidor(true);
    ASSERT_TRUE(fim.wait(60000));
    EXPECT_EQ(ponte->textos.size(), 4);
    QTest::qWait(300);
    EXPECT_EQ(reinicios(), 1);

    // Um relatório com o serviço parado: a mensagem diz que ele não está no ar.
    TValoresRelatorio v;
    v.sIdRel = QString::number(idTodos);
    const TResultadoDe<report::PageList> r = TdmRel::GeraRelatorio(*dm->Modelo(), dm->Conta, v);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.Erro().startsWith(QStringLiteral("Não foi possível conectar ao servidor de relatórios: "
                                                   "o servidor de relatórios não está no ar")))
        << r.Erro().toStdString();
}

// The assistant changes ADMIN's password while ADMIN is logged in on this client: the report
// session (which logs on with the user's own account) follows the new password at once.
TEST_F(RelatoriosTeste, TheReportSessionFollowsThePasswordChangedInThisClient) {
    auto agente = NovoAdministrador();
    agente->sessao.UsuarioAtivo->Login = QStringLiteral("ADMIN");
    agente->sessao.SenhaAtiva = QStringLiteral("x");
    auto dm = NovoDmRel(*agente);
    dm->Conta.Usuario = QStringLiteral("ADMIN");
    dm->Conta.Senha = QStringLiteral("x");
    ASSERT_TRUE(TdmRel::LeLista(*dm->Modelo(), dm->Conta));

    TWizard w(agente->sessao);
    ASSERT_TRUE(w.PrecisaUsuario);
    ASSERT_TRUE(Avanca(w, {}, {}, {}, {}));
    ASSERT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);
    bool pronto = false;
    ASSERT_TRUE(w.AvancaAsync(QStringLiteral("x"), QStringLiteral("Nova senha 2"),
                              QStringLiteral("Nova senha 2"), {}, [&](const TResultado& r) {
                                  EXPECT_TRUE(r.Ok()) << r.Erro().toStdString();
                                  pronto = true;
                              }));
    ASSERT_TRUE(Espera([&] { return pronto; }));
    EXPECT_EQ(agente->sessao.SenhaAtiva, QStringLiteral("Nova senha 2"));
    const TResultadoDe<TListaRelatorios> lista = TdmRel::LeLista(*dm->Modelo(), dm->Conta);
    ASSERT_TRUE(lista) << lista.Erro().toStdString();
    EXPECT_EQ(lista.Valor().Relatorios.size(), 2);
    // A report after the change logs on with the new password too.
    EXPECT_EQ(ContaRelatoriosDaSessao(agente->sessao).Senha, QStringLiteral("Nova senha 2"));
}

// ADMIN, logged on as himself, changes his own password in the assistant. The default password
// is proven to the server (its digest never reaches a user's session), a wrong one is refused as
// the assistant says, and this client's own session goes on with the new password although the
// server ended ADMIN's sessions at the change.
TEST_F(RelatoriosTeste, TheAssistantChangesTheLoggedOnAdministratorsOwnPasswordAndWorkGoesOn) {
    auto adm = NovoAgente(QStringLiteral("PC1"), QStringLiteral("ADMIN"));
    ASSERT_TRUE(adm->sessao.UsuarioAtivo);
    adm->sessao.dm = adm->dm.get();
    TWizard w(adm->sessao);
    ASSERT_TRUE(PrecisaMostrar(w));
    ASSERT_TRUE(w.PrecisaUsuario);
    ASSERT_TRUE(Avanca(w, {}, {}, {}, {}));
    ASSERT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);

    QStringList avisos;
    ponte->responde = [&](const QString& texto) {
        avisos << texto;
        return IDOK;
    };
    EXPECT_FALSE(Avanca(w, QStringLiteral("errada"), QStringLiteral("Nova senha 3"),
                        QStringLiteral("Nova senha 3"), {}));
    EXPECT_EQ(avisos, QStringList{QStringLiteral("A senha padrão não está correta!")});
    EXPECT_EQ(w.Posicao, TPosicaoWizard::pwUsuario);

    ASSERT_TRUE(Avanca(w, senhaAdmin, QStringLiteral("Nova senha 3"), QStringLiteral("Nova senha 3"), {}));
    EXPECT_EQ(adm->sessao.SenhaAtiva, QStringLiteral("Nova senha 3"));
    // The next request meets the ended session and logs on again with the new password.
    TEscopoSessao escopo(adm->sessao);
    auto u = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
    EXPECT_TRUE(u->fillOne()) << adm->dm->PegaUltimoErro().toStdString();
    EXPECT_TRUE(u->Senha.isEmpty()); // the digest stays on the server
    // A client that starts now logs on with the new password only.
    auto outro = NovoAgente(QStringLiteral("PC2"), QString());
    EXPECT_EQ(outro->dm->EntraComoUsuario(QStringLiteral("ADMIN"), senhaAdmin), Tdm::TEntrada::Recusada);
    EXPECT_EQ(outro->dm->EntraComoUsuario(QStringLiteral("ADMIN"), QStringLiteral("Nova senha 3")),
              Tdm::TEntrada::Ok);
}

// The client learns the report service's port from its server (the test's service is on a free
// port, not 15265); PortaRelatorios in cfg_cliente.ini overrides it.
TEST_F(RelatoriosTeste, TheReportPortComesFromTheServerUnlessTheClientOverridesIt) {
    auto agente = NovoAdministrador();
    TdmRel dm(agente->sessao);
    agente->sessao.dmRel = &dm;
    EXPECT_EQ(dm.Conta.Servidor, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dm.Conta.Porta, 0);
    QSignalSpy fim(&dm, &TdmRel::BuscaTerminou);
    dm.BuscaRelatoriosServidor(false);
    ASSERT_TRUE(fim.wait(30000));
    EXPECT_TRUE(fim.at(0).at(0).toBool());
    EXPECT_EQ(dm.cdsRelatorios().size(), 2);
    EXPECT_EQ(dm.Conta.Porta, portaRelatorios);

    QFile cfg(ArquivoConfigCliente());
    ASSERT_TRUE(cfg.open(QIODevice::Append));
    cfg.write("PortaRelatorios=4242\n");
    cfg.close();
    EXPECT_EQ(ContaRelatoriosDaSessao(agente->sessao).Porta, 4242);
    agente->sessao.dmRel = nullptr;
}
