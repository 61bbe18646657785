// The e-mail view's logic against the real server process: the folder tree and its counts for an
// agent, an administrator and an auditor; the folder lists (one query each); the reading pane's
// body and attachments from the item's own folder; read marks of two agents at once; the button
// and shortcut tables; and the handling of relay messages (a forged or foreign NOVO_EMAIL adds
// nothing; the handlers that need no data send no request).
#include "client/cliente_teste.h"

#include "client/email/logic/untEmailsLogica.h"
#include "common/untComInt_Comum.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"
#include "server/untBackup.h"
#include "server/untBackup_Restaurar.h"
#include "support/fault_proxy.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <future>
#include <optional>
#include <random>
#include <thread>

namespace {

class EmailsTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(arquivos);
        DefineProvedorLocalizacaoArquivos([this] { return arquivos; });
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        ClienteTeste::TearDown();
    }

    qint64 Caixa(const QString& nome, const QString& grupo) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = grupo;
        return admin->add(c, true, false);
    }
    qint64 Ticket(qint64 caixa, TTicketTipo tipo = ttEmail) {
        TSQLTickets t;
        t.Tipo = tipo;
        t.ID_Caixa = int(caixa);
        t.Protocolo = QStringLiteral("{26A.%1}").arg(++protocolos);
        return admin->add(t, true, false);
    }
    qint64 Item(qint64 ticket, qint64 caixa, qint64 atendente, TTicketItemLocalizacao local,
                const QString& lidoPor = QString(), TTicketItemDefinicao def = tidNormal,
                const QString& assunto = QStringLiteral("Assunto")) {
        TSQLTicketsItem i;
        i.ID_Ticket = int(ticket);
        i.ID_Caixa = int(caixa);
        i.ID_Atendente = int(atendente);
        i.Localizacao = local;
        i.Definicao = def;
        i.LidoPor = lidoPor;
        i.Assunto = assunto;
        i.Cliente = QStringLiteral("Cliente <cliente@cliente.test>");
        i.SetProtocolo(QStringLiteral("{26A.%1}").arg(ticket));
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Dezembro"));
        return admin->add(i, true, false);
    }
    qint64 Grupo(const QString& caixas, bool limpaLixeira = false) {
        TSQLGruposAcesso g;
        g.Nome = QStringLiteral("G") + caixas;
        g.AcessaCaixas = caixas;
        g.Emails_PodeLimparLixeira = limpaLixeira;
        return admin->add(g, true, false);
    }
    // An agent logged on to the service as the given user (his session filled as the login leaves it).
    std::unique_ptr<Agente> Logado(qint64 idUsuario, const QString& computador = QStringLiteral("ATEND1")) {
        return NovoAgenteComoUsuario(computador, idUsuario);
    }
    QStringList Captions(TVisaoEmails& v) {
        QStringList r;
        for (int i = 0; i < v.Arvore().Quantas(); ++i)
            if (v.Arvore().Pasta(i).Visivel())
                r << v.Arvore().Pasta(i).Grupo + QStringLiteral(": ") + v.Arvore().Pasta(i).Caption();
        return r;
    }
    static QString Msg(const QString& tipo, const QString& valor, qint64 caixa, qint64 criou = 0,
                       qint64 destino = 0) {
        return TMensagem{tipo,
                         valor,
                         QString::number(caixa),
                         QString::number(criou),
                         QString::number(destino),
                         QStringLiteral("16/12/2026 10:00:00")}
            .ToString();
    }

    QString arquivos;
    int protocolos = 0;
};

// The mailboxes and items that the count cases share.
struct Base {
    qint64 suporte = 0, vendas = 0, oculta = 0;
    qint64 agente = 0, outro = 0, chefe = 0, auditor = 0;
    qint64 tSuporte = 0, itemMeuLido = 0, itemMeuNovo = 0, itemOutro = 0, spamOculto = 0;
};

class ArvoreTeste : public EmailsTeste {
protected:
    Base Monta() {
        Base b;
        b.suporte = Caixa(QStringLiteral("Suporte"), QStringLiteral("Atendimento"));
        b.vendas = Caixa(QStringLiteral("Vendas"), QString());
        b.oculta = Caixa(QStringLiteral("Diretoria"), QStringLiteral("Interno"));
        const qint64 g = Grupo(QStringLiteral(".%1.%2.").arg(b.suporte).arg(b.vendas));
        b.agente = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
        b.outro = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
        b.chefe = CriaUsuario(QStringLiteral("CHEFE"), QStringLiteral("x"), true);
        b.auditor = CriaUsuario(QStringLiteral("AUDI"), QStringLiteral("x"), false, int(g));
        TSQLUsuarios u;
        admin->retrieve(u, b.auditor);
        u.Auditoria = uaAuditor;
        admin->update(u);

        const QString lidoAna = QStringLiteral(".%1.").arg(b.agente);
        // One ticket with two inbox items of the agent (one read), one of another agent.
        b.tSuporte = Ticket(b.suporte);
        b.itemMeuLido = Item(b.tSuporte, b.suporte, b.agente, tilEntrada, lidoAna);
        b.itemMeuNovo = Item(b.tSuporte, b.suporte, b.agente, tilEntrada);
        b.itemOutro = Item(Ticket(b.suporte), b.suporte, b.outro, tilEntrada);
        // A telephone case's item in the inbox is not an e-mail: never counted in the inboxes.
        Item(Ticket(b.suporte, ttFone), b.suporte, b.agente, tilEntrada);
        // SPAM and trash span every mailbox, also the invisible one, and every ticket type.
        b.spamOculto = Item(Ticket(b.oculta), b.oculta, b.outro, tilSPAM);
        Item(Ticket(b.vendas), b.vendas, b.agente, tilLixeira, lidoAna);
        Item(Ticket(b.vendas, ttFone), b.vendas, b.agente, tilLixeira);
        // Outbox: one of the agent, one of another agent, one auto-reply (not counted).
        Item(b.tSuporte, b.suporte, b.agente, tilSaida);
        Item(b.tSuporte, b.suporte, b.outro, tilSaida);
        Item(b.tSuporte, b.suporte, b.agente, tilSaida, QString(), tidAutoResposta);
        // Drafts: a new e-mail's draft without ticket, a reply's draft, a telephone note's draft.
        Item(0, b.vendas, b.agente, tilRascunho);
        Item(b.tSuporte, b.suporte, b.agente, tilRascunho);
        Item(Ticket(b.suporte, ttFone), b.suporte, b.agente, tilRascunho);
        return b;
    }
};

struct CasoContagem {
    const char* nome;
    int quem; // 0 agent, 1 administrator, 2 auditor
    const char* esperado;
};
void PrintTo(const CasoContagem& c, std::ostream* os) {
    *os << c.nome;
}

class ContagemPastas : public ArvoreTeste, public ::testing::WithParamInterface<CasoContagem> {};

TEST_P(ContagemPastas, CaptionsAndCountsFollowTheUsersRights) {
    const Base b = Monta();
    const qint64 quem[] = {b.agente, b.chefe, b.auditor};
    auto a = Logado(quem[GetParam().quem]);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    EXPECT_EQ(Captions(v).join(QLatin1Char('|')).toStdString(), std::string(GetParam().esperado));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ContagemPastas,
    ::testing::Values(
        CasoContagem{
            "Agent", 0,
            "Atendimento: Suporte (1/2)|: Vendas|"
            "Caixa de Entrada: Atendimento - Suporte (2/3)|"
            "Outras Caixas: SPAM (1/1)|Outras Caixas: Lixeira (1/2)|Outras Caixas: Caixa de Saída (1/1)|"
            "Outras Caixas: Rascunhos (2)"},
        CasoContagem{
            "Administrator", 1,
            "Interno: Diretoria|Atendimento: Suporte|: Vendas|"
            "Caixa de Entrada: Atendimento - Suporte (3/3)|Outras Caixas: SPAM (1/1)|"
            "Outras Caixas: Lixeira (2/2)|Outras Caixas: Caixa de Saída (2/2)|Outras Caixas: Rascunhos"},
        CasoContagem{
            "Auditor", 2,
            "Atendimento: Suporte|: Vendas|Caixa de Entrada: Atendimento - Suporte (3/3)|"
            "Outras Caixas: SPAM (1/1)|Outras Caixas: Lixeira (2/2)|Outras Caixas: Caixa de Saída (2/2)|"
            "Outras Caixas: Rascunhos"}),
    [](const ::testing::TestParamInfo<CasoContagem>& i) { return std::string(i.param.nome); });

TEST_F(ArvoreTeste, AUserWhoSeesNoMailboxGetsTheInboxGroupEmptyAndTheSpecialFolders) {
    const qint64 g = Grupo(QString());
    const qint64 u = CriaUsuario(QStringLiteral("SEMCAIXA"), QStringLiteral("x"), false, int(g));
    Caixa(QStringLiteral("Suporte"), QStringLiteral("Atendimento"));
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    const auto& grupos = v.Arvore().Grupos();
    ASSERT_EQ(grupos.size(), 2);
    EXPECT_EQ(grupos[0].Hint, QStringLiteral("Caixa de Entrada"));
    EXPECT_TRUE(grupos[0].Pastas.isEmpty());
    EXPECT_EQ(grupos[1].Hint, QStringLiteral("Outras Caixas"));
    EXPECT_EQ(Captions(v),
              (QStringList{QStringLiteral("Outras Caixas: SPAM"), QStringLiteral("Outras Caixas: Lixeira"),
                           QStringLiteral("Outras Caixas: Caixa de Saída"),
                           QStringLiteral("Outras Caixas: Rascunhos")}));
}

TEST_F(ArvoreTeste, GroupCaptionsSumTheirFoldersWhenCollapsedAndListsAreOneQueryWithoutDuplicates) {
    const Base b = Monta();
    auto a = Logado(b.agente);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    TArvorePastas& arv = v.Arvore();
    const int entrada = arv.CaixaEntradaIndex;
    EXPECT_EQ(arv.CaptionGrupo(entrada), QStringLiteral("Caixa de Entrada"));
    arv.Grupo(entrada).Expandido = false;
    EXPECT_EQ(arv.CaptionGrupo(entrada), QStringLiteral("Caixa de Entrada (3)"));
    // The drafts' caption carries no "unread/total" pair: they stay out of the sum.
    const int outras = int(arv.Grupos().size()) - 1;
    arv.Grupo(outras).Expandido = false;
    EXPECT_EQ(arv.CaptionGrupo(outras), QStringLiteral("Outras Caixas (4)"));

    // The whole inbox: three rows, the names from the caches, the item read by the agent marked.
    ASSERT_TRUE(v.MostraPasta(arv.PegaIndexPeloIDCaixa(int(b.suporte) + DeslocamentoEntrada)));
    TModeloEmails& m = v.Modelo();
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_TRUE(m.Linha(m.LinhaDoID(b.itemMeuLido)).Lido);
    EXPECT_FALSE(m.Linha(m.LinhaDoID(b.itemMeuNovo)).Lido);
    EXPECT_EQ(m.Linha(m.LinhaDoID(b.itemOutro)).NomeAtendente, QStringLiteral("Agente BETO"));
    EXPECT_EQ(m.data(m.index(0, TModeloEmails::Grid_De), Qt::DisplayRole).toString(),
              QStringLiteral("Cliente"));
    EXPECT_EQ(m.data(m.index(0, TModeloEmails::Grid_Protocolo), Qt::DisplayRole).toString(),
              QStringLiteral("26A.%1").arg(b.tSuporte));

    // The category colour of a row (stored as blue-green-red).
    TSQLCategorias cat;
    cat.Descricao = QStringLiteral("Financeiro");
    cat.Cor = 0x0000FF;
    const qint64 idCat = admin->add(cat, true, false);
    v.CarregaCategorias();
    TLinhaEmail comCategoria = m.Linha(0);
    comCategoria.IDCategoria = int(idCat);
    m.Troca(0, comCategoria);
    EXPECT_EQ(m.data(m.index(0, TModeloEmails::Grid_CategoriaCor), Qt::BackgroundRole).value<QColor>(),
              QColor(Qt::red));

    // SPAM lists only e-mail tickets; the outbox says "Para"; drafts list the new e-mail's draft.
    ASSERT_TRUE(v.MostraPasta(arv.SaidaIndex));
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.headerData(TModeloEmails::Grid_De, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Para"));
    ASSERT_TRUE(v.MostraPasta(arv.LixeiraIndex));
    EXPECT_EQ(m.rowCount(), 1);
    ASSERT_TRUE(v.MostraPasta(arv.RascunhoIndex));
    EXPECT_EQ(m.rowCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Reading pane

TEST_F(EmailsTeste, ThePaneReadsTheItemsOwnFolderAndListsUnsafeAttachmentLinesAsUnavailable) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    const qint64 t = Ticket(caixa);
    const qint64 id = Item(t, caixa, u, tilEntrada);
    TSQLTicketsItem item;
    ASSERT_TRUE(admin->retrieve(item, id));
    item.Anexos = QStringLiteral("../x\r\n/etc/passwd\r\nlink.txt\r\nnota.txt\r\nrodar.sh\r\natalho.desktop");
    ASSERT_TRUE(admin->update(item));
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    ASSERT_TRUE(v.MostraPasta(v.Arvore().PegaIndexPeloIDCaixa(int(caixa))));
    ASSERT_EQ(v.Modelo().rowCount(), 1);
    const TLinhaEmail linha = v.Modelo().Linha(0);

    // No folder yet: nothing is created by reading, the body is empty, every line unavailable.
    TConteudoItem c = CarregaConteudo(a->sessao, linha);
    EXPECT_TRUE(c.Pasta.isEmpty());
    EXPECT_TRUE(c.Corpo.isEmpty());
    EXPECT_TRUE(c.Erro.isEmpty());
    EXPECT_TRUE(QDir(arquivos).isEmpty());
    ASSERT_EQ(c.Anexos.size(), 6);
    for (const TAnexoItem& an : c.Anexos)
        EXPECT_FALSE(an.Disponivel()) << an.Nome.toStdString();

    // The folder by the item's own rule (received e-mail: POP3.EMAIL.<ID>).
    const QString pasta = MontaDestino(item);
    EXPECT_TRUE(pasta.endsWith(QStringLiteral("POP3.EMAIL.%1/").arg(id, 6, 10, QLatin1Char('0'))));
    StringToFile(pasta + QStringLiteral("email.txt"), QStringLiteral("Olá, a impressora parou."));
    StringToFile(pasta + QStringLiteral("nota.txt"), QStringLiteral("nota"));
    StringToFile(pasta + QStringLiteral("rodar.sh"), QStringLiteral("#!/bin/sh\necho oi"));
    StringToFile(pasta + QStringLiteral("atalho.desktop"), QStringLiteral("[Desktop Entry]\nExec=xterm"));
    StringToFile(raiz.filePath(QStringLiteral("x")), QStringLiteral("fora"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), pasta + QStringLiteral("link.txt")));
    c = CarregaConteudo(a->sessao, linha);
    EXPECT_EQ(c.Pasta, pasta);
    EXPECT_TRUE(c.Corpo.startsWith(QStringLiteral("Olá, a impressora parou.")));
    QStringList disponiveis;
    for (const TAnexoItem& an : c.Anexos)
        if (an.Disponivel())
            disponiveis << an.Nome;
    EXPECT_EQ(disponiveis, (QStringList{QStringLiteral("nota.txt"), QStringLiteral("rodar.sh"),
                                        QStringLiteral("atalho.desktop")}));
    // "Abrir": files that run code are refused; "Salvar Todos" copies only what is available.
    EXPECT_TRUE(RecusaAbrirAnexo(c.Anexos[3].Caminho).isEmpty());
    EXPECT_FALSE(RecusaAbrirAnexo(c.Anexos[4].Caminho).isEmpty());
    EXPECT_FALSE(RecusaAbrirAnexo(c.Anexos[5].Caminho).isEmpty());
    QTemporaryDir destino;
    QStringList erros;
    EXPECT_EQ(SalvaTodosAnexos(c.Anexos, destino.path(), &erros), 3);
    EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(EmailsTeste, CommentsAndHistoryOfTheFocusedItem) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    const qint64 t = Ticket(caixa);
    const qint64 id = Item(t, caixa, u, tilEntrada);
    auto a = Logado(u);
    {
        TEscopoSessao e(a->sessao);
        DefineProvedorAtor([] { return std::optional<TAtor>(TAtor{1, QStringLiteral("Ana"), true, {}}); });
        RegistraHistorico(int(t), int(id), thtAdicionouComentario, QStringLiteral("  Ligar amanhã  "), 0, 0,
                          0, 0);
        RegistraHistorico(int(t), int(id), thtFechouCaso, QString(), 0, 0, 0, 0);
        DefineProvedorAtor({});
    }
    const QStringList comentarios = CarregaComentarios(a->sessao, id);
    ASSERT_EQ(comentarios.size(), 1);
    EXPECT_TRUE(comentarios[0].endsWith(QStringLiteral(" -> Ligar amanhã")));
    // The ticket's history, read by job as the screen asks.
    TTrabalhos trabalhos(a->sessao);
    TLeituraEmail leitura(a->sessao, trabalhos);
    QStringList historico;
    QObject::connect(&leitura, &TLeituraEmail::HistoricoLido,
                     [&](qint64 ticket, const TResultadoDe<QStringList>& r) {
                         EXPECT_EQ(ticket, t);
                         EXPECT_TRUE(r.Ok()) << r.Erro().toStdString();
                         historico = r.Valor();
                     });
    leitura.LeHistorico(t);
    ASSERT_TRUE(trabalhos.Espera());
    ASSERT_EQ(historico.size(), 3);
    EXPECT_EQ(historico[1], QStringLiteral("   -   Ligar amanhã  "));
}

// ---------------------------------------------------------------------------------------------
// Read marks

TEST_F(EmailsTeste, SimultaneousMarksOfTwoAgentsKeepBothIDs) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u1 = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    const qint64 u2 = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"));
    const qint64 id = Item(Ticket(caixa), caixa, u1, tilEntrada);
    auto a = Logado(u1, QStringLiteral("A1"));
    auto b = Logado(u2, QStringLiteral("A2"));
    for (int rodada = 0; rodada < 50; ++rodada) {
        bool okA = false, okB = false;
        std::thread ta([&] { okA = MarcaLidoServidor(a->sessao, id, rodada % 2 == 0); });
        std::thread tb([&] { okB = MarcaLidoServidor(b->sessao, id, rodada % 2 == 0); });
        ta.join();
        tb.join();
        ASSERT_TRUE(okA && okB) << rodada;
        TSQLTicketsItem item;
        ASSERT_TRUE(admin->retrieve(item, id));
        const bool lido = rodada % 2 == 0;
        ASSERT_EQ(LidoPorUsuario(item.LidoPor, u1), lido) << rodada << " " << item.LidoPor.toStdString();
        ASSERT_EQ(LidoPorUsuario(item.LidoPor, u2), lido) << rodada << " " << item.LidoPor.toStdString();
    }
}

TEST_F(EmailsTeste, MarkingReadMovesTheCountersOfTheFolderAndItsTwinOnce) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 g = Grupo(QStringLiteral(".%1.").arg(caixa));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
    const qint64 outro = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
    const qint64 meu = Item(Ticket(caixa), caixa, u, tilEntrada);
    const qint64 dele = Item(Ticket(caixa), caixa, outro, tilEntrada);
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    TArvorePastas& arv = v.Arvore();
    const int propria = arv.PegaIndexPeloIDCaixa(int(caixa)), inteira = arv.Gemea(propria);
    ASSERT_TRUE(v.MostraPasta(inteira));
    ASSERT_TRUE(v.MarcaLido(v.Modelo().LinhaDoID(meu), true));
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte (0/1)"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (1/2)"));
    // Another agent's item: only the whole inbox changes.
    ASSERT_TRUE(v.InverteLido(v.Modelo().LinhaDoID(dele)));
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte (0/1)"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (0/2)"));
    // The same mark again changes nothing; a refresh agrees with the counters.
    ASSERT_TRUE(v.MarcaLido(v.Modelo().LinhaDoID(dele), true));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (0/2)"));
    v.Atualiza();
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (0/2)"));
    // A removed row leaves both folders once; the whole inbox hides at zero.
    v.RemoveLinha(v.Modelo().LinhaDoID(meu));
    v.RemoveLinha(v.Modelo().LinhaDoID(dele));
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte"));
    EXPECT_FALSE(arv.Pasta(inteira).Visivel());
}

// ---------------------------------------------------------------------------------------------
// Buttons and shortcuts

struct CasoBotoes {
    const char* nome;
    TContextoBotoes contexto;
    QStringList habilitados;
};
void PrintTo(const CasoBotoes& c, std::ostream* os) {
    *os << c.nome;
}
class TabelaBotoes : public ::testing::TestWithParam<CasoBotoes> {};

TContextoBotoes Ctx(TTipoPasta p, bool foco, int sel, bool apagado = false, bool limpar = false,
                    int linhas = 1) {
    TContextoBotoes c;
    c.TemPasta = true;
    c.Pasta = p;
    c.TemFoco = foco;
    c.Selecionadas = sel;
    c.FocoApagado = apagado;
    c.PodeLimparLixeira = limpar;
    c.Linhas = linhas;
    return c;
}

TEST_P(TabelaBotoes, EnablesExactlyTheseButtons) {
    QStringList habilitados;
    for (const auto& [nome, estado] : EstadoBotoes(GetParam().contexto))
        if (estado.Habilitado && estado.Visivel && nome != QLatin1String("btnAtualizar") &&
            nome != QLatin1String("btnNovoEmail"))
            habilitados << nome;
    QStringList esperado = GetParam().habilitados;
    esperado.sort();
    EXPECT_EQ(habilitados.join(u' '), esperado.join(u' '));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TabelaBotoes,
    ::testing::Values(
        CasoBotoes{"InboxOneRow",
                   Ctx(TTipoPasta::Caixa, true, 1),
                   {"btnResponder", "btnEncaminhar", "btnFecharCaso", "btnApagar", "btnDesignar",
                    "btnComentarios", "btnApagarSPAM", "btnMarcarSPAM", "btnHistorico", "btnPrioridade",
                    "btnAbrirCliente", "btnAbrirTickets", "btnAcompanhar"}},
        CasoBotoes{"InboxTwoRows",
                   Ctx(TTipoPasta::EntradaCompleta, true, 2),
                   {"btnFecharCaso", "btnApagar", "btnApagarSPAM", "btnMarcarSPAM", "btnHistorico",
                    "btnPrioridade"}},
        CasoBotoes{"GreyedRow",
                   Ctx(TTipoPasta::Caixa, true, 1, true),
                   {"btnApagarSPAM", "btnHistorico", "btnPrioridade", "btnAbrirCliente", "btnAbrirTickets",
                    "btnAcompanhar"}},
        CasoBotoes{"Spam",
                   Ctx(TTipoPasta::Spam, true, 1),
                   {"btnApagarSPAM", "btnMarcarSPAM", "btnHistorico", "btnPrioridade", "btnAbrirCliente",
                    "btnAbrirTickets", "btnAcompanhar"}},
        CasoBotoes{"TrashWithRight",
                   Ctx(TTipoPasta::Lixeira, true, 1, false, true),
                   {"btnApagar", "btnLimparLixeira", "btnHistorico", "btnPrioridade", "btnAbrirCliente",
                    "btnAbrirTickets", "btnAcompanhar"}},
        CasoBotoes{"Outbox",
                   Ctx(TTipoPasta::Saida, true, 1),
                   {"btnResponder", "btnEncaminhar", "btnApagar", "btnEnviarAgora", "btnHistorico",
                    "btnPrioridade", "btnAbrirCliente", "btnAbrirTickets", "btnAcompanhar"}},
        CasoBotoes{"NoRow", Ctx(TTipoPasta::Caixa, false, 0), {"btnApagarSPAM"}}),
    [](const ::testing::TestParamInfo<CasoBotoes>& i) { return std::string(i.param.nome); });

TEST(TabelaBotoesTextos, CaptionsFollowTheFolderAndTheShortcutsNeedTheExactShiftState) {
    EXPECT_EQ(EstadoBotoes(Ctx(TTipoPasta::Lixeira, true, 1))["btnApagar"].Caption,
              QStringLiteral("Restaurar Item"));
    EXPECT_FALSE(EstadoBotoes(Ctx(TTipoPasta::Lixeira, true, 1))["btnLimparLixeira"].Visivel);
    EXPECT_FALSE(EstadoBotoes(Ctx(TTipoPasta::Caixa, true, 1))["btnEnviarAgora"].Visivel);
    TContextoBotoes spam = Ctx(TTipoPasta::Caixa, true, 1);
    spam.FocoSpam = true;
    EXPECT_EQ(EstadoBotoes(spam)["btnMarcarSPAM"].Caption, QStringLiteral("Desmarcar como SPAM"));
    EXPECT_EQ(EstadoBotoes(Ctx(TTipoPasta::Rascunhos, true, 1))["btnResponder"].Caption,
              QStringLiteral("Continuar"));

    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier, Qt::Key_R), QStringLiteral("btnResponder"));
    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_R), QString());
    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier, Qt::Key_Delete), QStringLiteral("btnApagar"));
    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Delete),
              QStringLiteral("btnMarcarSPAM"));
    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier | Qt::AltModifier, Qt::Key_C),
              QStringLiteral("btnFecharCaso"));
    EXPECT_EQ(BotaoDoAtalho(Qt::ShiftModifier, Qt::Key_F5), QStringLiteral("btnAtualizar"));
    EXPECT_EQ(BotaoDoAtalho(Qt::ControlModifier, Qt::Key_Enter), QStringLiteral("btnEnviarEmail"));
    EXPECT_EQ(BotaoDoAtalho(Qt::NoModifier, Qt::Key_D), QString());
}

// ---------------------------------------------------------------------------------------------
// Relay messages

TEST_F(EmailsTeste, NewMailEventsAddOnlyRowsTheServerConfirmsAndDataFreeHandlersSendNoRequest) {
    const qint64 suporte = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 oculta = Caixa(QStringLiteral("Diretoria"), QStringLiteral("B"));
    const qint64 g = Grupo(QStringLiteral(".%1.").arg(suporte));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
    const qint64 outro = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
    // The agent's data module goes through a counting proxy.
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    TArvorePastas& arv = v.Arvore();
    const int propria = arv.PegaIndexPeloIDCaixa(int(suporte)), inteira = arv.Gemea(propria);
    ASSERT_TRUE(v.MostraPasta(propria));
    ASSERT_EQ(v.Modelo().rowCount(), 0);

    // Another agent's mail: only the whole inbox changes (once the row, read by job, is back).
    const qint64 dele = Item(Ticket(suporte), suporte, outro, tilEntrada);
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(dele), suporte, 0, outro));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 0);
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (1/1)"));
    // Mine: the row appears in the folder on screen, once, even when the event comes twice.
    const qint64 meu = Item(Ticket(suporte), suporte, u, tilEntrada);
    for (int i = 0; i < 2; ++i)
        v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(meu), suporte, 0, u));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 1);
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte (1/1)"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (2/2)"));

    // Forged: a SPAM item announced as new mail of the mailbox, and an ID that does not exist.
    const qint64 spam = Item(Ticket(suporte), suporte, u, tilSPAM);
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(spam), suporte, 0, u));
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QStringLiteral("999999"), suporte, 0, u));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 1);
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (2/2)"));

    // An invisible mailbox and the data-free handlers send no request at all.
    const int antes = proxy.requests();
    const qint64 invisivel = Item(Ticket(oculta), oculta, u, tilEntrada);
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(invisivel), oculta, 0, u));
    EXPECT_FALSE(v.Trabalhos().Ocupado());
    v.TrataMensagemInterna(
        Msg(TipoMensagem::MARCOU_SPAM, QString::number(meu) + QStringLiteral("=1"), suporte, outro));
    EXPECT_TRUE(v.Modelo().Linha(0).Spam());
    v.TrataMensagemInterna(
        Msg(TipoMensagem::MARCOU_SPAM, QString::number(meu) + QStringLiteral("=0"), suporte, u));
    EXPECT_TRUE(v.Modelo().Linha(0).Spam()); // my own mark comes back: ignored
    v.TrataMensagemInterna(Msg(TipoMensagem::LIMPOU_LIXEIRA, QString(), 0, outro));
    v.TrataMensagemInterna(Msg(TipoMensagem::ENVIOU_EMAIL_SAIDA, QStringLiteral("5"), suporte));
    // Another agent moved my item to the trash: the row turns grey, the counters move once.
    v.TrataMensagemInterna(Msg(TipoMensagem::ENVIOU_EMAIL_LIXEIRA, QString::number(meu), suporte, outro));
    v.TrataMensagemInterna(Msg(TipoMensagem::ENVIOU_EMAIL_LIXEIRA, QString::number(meu), suporte, outro));
    EXPECT_EQ(proxy.requests(), antes);
    EXPECT_TRUE(v.Modelo().Linha(0).Apagado);
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (1/1)"));
    EXPECT_EQ(arv.Pasta(arv.LixeiraIndex).Caption(), QStringLiteral("Lixeira (1/1)"));
    EXPECT_FALSE(EstadoBotoes(v.Contexto(0, 1))["btnApagar"].Habilitado);
    // The refresh drops the grey row once the server says the item left.
    TSQLTicketsItem item;
    ASSERT_TRUE(admin->retrieve(item, meu));
    item.Localizacao = tilLixeira;
    ASSERT_TRUE(admin->update(item));
    v.Atualiza();
    EXPECT_EQ(v.Modelo().rowCount(), 0);
}

TEST_F(EmailsTeste, ANewMailEventReadsItsRowOffTheScreensThreadAndAppliesItToTheFolderShownThen) {
    const qint64 suporte = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    TArvorePastas& arv = v.Arvore();
    const int propria = arv.PegaIndexPeloIDCaixa(int(suporte)), inteira = arv.Gemea(propria);
    ASSERT_TRUE(v.MostraPasta(propria));
    int contadores = 0;
    QObject::connect(&v, &TVisaoEmails::ContadoresMudaram, [&] { ++contadores; });

    // The handler returns before the row is read: nothing changes until the job is back.
    const qint64 meu = Item(Ticket(suporte), suporte, u, tilEntrada);
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(meu), suporte, 0, u));
    EXPECT_TRUE(v.Trabalhos().Ocupado());
    EXPECT_EQ(v.Modelo().rowCount(), 0);
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte"));
    // Meanwhile the person opened the outbox: the row is counted, never put in that list.
    ASSERT_TRUE(v.MostraPasta(arv.SaidaIndex));
    const int antes = contadores;
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(v.Modelo().rowCount(), 0);
    EXPECT_EQ(arv.Pasta(propria).Caption(), QStringLiteral("Suporte (1/1)"));
    EXPECT_EQ(arv.Pasta(inteira).Caption(), QStringLiteral("A - Suporte (1/1)"));
    EXPECT_GT(contadores, antes);
    // Back on the inbox the row is there, from the folder's own read.
    ASSERT_TRUE(v.MostraPasta(propria));
    EXPECT_EQ(v.Modelo().rowCount(), 1);
}

// The counts carry no item IDs. An event about an item the view never saw (counted at the open,
// not on screen) has its folders recounted by the server in one request, so the counters end as
// the server's; the same event twice, or new mail the count already had, never counts twice.
TEST_F(EmailsTeste, EventsAboutItemsTheViewNeverSawEndInTheServersCounts) {
    const qint64 suporte = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 g = Grupo(QStringLiteral(".%1.").arg(suporte));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
    const qint64 outro = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
    const qint64 meu = Item(Ticket(suporte), suporte, u, tilEntrada);
    const qint64 dele = Item(Ticket(suporte), suporte, outro, tilEntrada, QStringLiteral(".%1.").arg(u));
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    TArvorePastas& arv = v.Arvore();
    const int propria = arv.PegaIndexPeloIDCaixa(int(suporte)), inteira = arv.Gemea(propria);
    ASSERT_TRUE(v.MostraPasta(arv.SaidaIndex)); // nothing of the inbox on screen
    auto legendas = [&] {
        return QStringList{arv.Pasta(propria).Caption(), arv.Pasta(inteira).Caption(),
                           arv.Pasta(arv.LixeiraIndex).Caption()}
            .join(QLatin1Char('|'))
            .toStdString();
    };
    EXPECT_EQ(legendas(), "Suporte (1/1)|A - Suporte (1/2)|Lixeira");

    // New mail the count already had (the event came late): its row is read, nothing counts twice.
    v.TrataMensagemInterna(Msg(TipoMensagem::NOVO_EMAIL, QString::number(meu), suporte, 0, u));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(legendas(), "Suporte (1/1)|A - Suporte (1/2)|Lixeira");

    // Another agent moved his item (read by the agent) to the trash; the event comes twice.
    TSQLTicketsItem item;
    ASSERT_TRUE(admin->retrieve(item, dele));
    item.Localizacao = tilLixeira;
    ASSERT_TRUE(admin->update(item));
    const int antes = proxy.requests();
    for (int i = 0; i < 2; ++i)
        v.TrataMensagemInterna(
            Msg(TipoMensagem::ENVIOU_EMAIL_LIXEIRA, QString::number(dele), suporte, outro));
    ASSERT_TRUE(v.Trabalhos().Espera());
    EXPECT_EQ(legendas(), "Suporte (1/1)|A - Suporte (1/1)|Lixeira (0/1)");
    EXPECT_GE(proxy.requests() - antes, 1);
    EXPECT_LE(proxy.requests() - antes, 2);
    EXPECT_FALSE(arv.Pasta(inteira).Incerta());
}

// ---------------------------------------------------------------------------------------------
// Round trips, jobs and failures

// The counts of every folder in one grouped statement are those of one query per folder (each with
// the folder's own condition), and so are the counts of the mailboxes the session says the user
// sees, read without the mailboxes.
TEST_P(ContagemPastas, OneStatementCountsWhatOneQueryPerFolderCounts) {
    const Base b = Monta();
    const qint64 quem[] = {b.agente, b.chefe, b.auditor};
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(quem[GetParam().quem]);
    TArvorePastas arvore(a->sessao);
    arvore.CriaCaixas();
    std::vector<std::pair<int, int>> porPasta;
    for (int i = 0; i < arvore.Quantas(); ++i) {
        ASSERT_TRUE(arvore.ContaPasta(i));
        porPasta.emplace_back(arvore.Pasta(i).Total(), arvore.Pasta(i).Lidos());
    }
    const int antes = proxy.requests();
    ASSERT_EQ(arvore.ContaTodas(), 0);
    EXPECT_EQ(proxy.requests() - antes, 1);
    for (int i = 0; i < arvore.Quantas(); ++i)
        EXPECT_EQ(std::make_pair(arvore.Pasta(i).Total(), arvore.Pasta(i).Lidos()), porPasta[size_t(i)])
            << arvore.Pasta(i).Nome.toStdString();
    const std::vector<int> especiais{IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos};
    const TResultadoDe<TContagemPastas> semCaixas =
        ContaPastasDasCaixas(a->sessao, CaixasDoUsuario(a->sessao), especiais);
    ASSERT_TRUE(semCaixas.Ok()) << semCaixas.Erro().toStdString();
    const std::vector<TContagemPasta> naOrdem = ContagemNaOrdem(semCaixas.Valor(), arvore.IDsCaixa());
    for (int i = 0; i < arvore.Quantas(); ++i)
        EXPECT_EQ(std::make_pair(naOrdem[size_t(i)].Total, naOrdem[size_t(i)].Lidos), porPasta[size_t(i)])
            << arvore.Pasta(i).Nome.toStdString();
}

// The folder counts come from counters the server keeps in the transaction that writes the items:
// after random arrivals (the monitor's connection: new tickets and items, a ticket's type changed,
// a ticket deleted), moves, reads and deletes of two agents, and a user created after the items
// were read, every folder of every user equals a full recount of its definition, and the counter
// tables equal their recount from the items.
TEST_F(EmailsTeste, FolderCountsEqualAFullRecountAfterRandomChangesFromTwoAgentsAndTheMonitor) {
    const qint64 cx[] = {Caixa(QStringLiteral("Suporte"), QStringLiteral("A")),
                         Caixa(QStringLiteral("Vendas"), QStringLiteral("A")),
                         Caixa(QStringLiteral("Oculta"), QStringLiteral("B"))};
    const qint64 g = Grupo(QStringLiteral(".%1.%2.").arg(cx[0]).arg(cx[1]));
    const qint64 ana = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
    const qint64 beto = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
    auto a = Logado(ana, QStringLiteral("A1"));
    auto b = Logado(beto, QStringLiteral("A2"));
    Agente* agentes[] = {a.get(), b.get()};

    std::mt19937 rnd(62);
    auto um = [&rnd](int n) { return int(rnd() % unsigned(n)); };
    std::vector<qint64> itens, tickets;
    qint64 novoUsuario = 0;
    const TTicketItemLocalizacao locais[] = {tilEntrada, tilSaida, tilLixeira,
                                             tilArquivo, tilSPAM,  tilRascunho};
    for (int passo = 0; passo < 400; ++passo) {
        const int acao = itens.size() < 10 ? 0 : um(10);
        if (passo == 250)
            novoUsuario = CriaUsuario(QStringLiteral("CARLA"), QStringLiteral("x"), false, int(g));
        if (acao <= 2) { // arrival: the monitor's connection writes ticket and item
            if (tickets.empty() || um(3) == 0)
                tickets.push_back(Ticket(cx[um(3)], um(4) == 0 ? ttFone : ttEmail));
            const qint64 atendente = std::array<qint64, 3>{ana, beto, 0}[size_t(um(3))];
            QString lido = um(3) == 0 ? QStringLiteral(".%1.").arg(ana) : QString();
            if (passo > 250 && um(2) == 0)
                lido += QStringLiteral("%1.").arg(novoUsuario);
            itens.push_back(Item(um(8) == 0 ? 0 : tickets[size_t(um(int(tickets.size())))], cx[um(3)],
                                 atendente, locais[um(6)], lido, um(5) == 0 ? tidAutoResposta : tidNormal));
            ASSERT_GT(itens.back(), 0);
        } else if (acao <= 4) { // a read or unread mark of either agent
            Agente* ag = agentes[um(2)];
            ASSERT_TRUE(MarcaLidoServidor(ag->sessao, itens[size_t(um(int(itens.size())))], um(3) != 0));
        } else if (acao <= 7) { // a move by either agent: folder, mailbox, agent or ticket
            Agente* ag = agentes[um(2)];
            TEscopoSessao escopo(ag->sessao);
            TSQLTicketsItem i;
            if (!ModuloDados().Dados().retrieve(i, itens[size_t(um(int(itens.size())))]))
                continue;
            switch (um(4)) {
            case 0:
                i.Localizacao = locais[um(6)];
                break;
            case 1:
                i.ID_Caixa = int(cx[um(3)]);
                break;
            case 2:
                i.ID_Atendente = int(std::array<qint64, 3>{ana, beto, 0}[size_t(um(3))]);
                break;
            default:
                i.ID_Ticket = int(tickets[size_t(um(int(tickets.size())))]);
            }
            ASSERT_TRUE(ModuloDados().Dados().update(i));
        } else if (acao == 8) { // a delete by either agent
            Agente* ag = agentes[um(2)];
            const size_t k = size_t(um(int(itens.size())));
            TEscopoSessao escopo(ag->sessao);
            ASSERT_TRUE(ModuloDados().Dados().remove(TSQLTicketsItem::Def(), itens[k]));
            itens.erase(itens.begin() + std::ptrdiff_t(k));
        } else { // the monitor changes a ticket's type, or drops an empty ticket of its own
            TSQLTickets t;
            const qint64 id = tickets[size_t(um(int(tickets.size())))];
            ASSERT_TRUE(admin->retrieve(t, id));
            t.Tipo = t.Tipo == ttEmail ? ttChat : ttEmail;
            ASSERT_TRUE(admin->update(t));
        }
    }

    // Every user's folders: the counters against each folder's own definition, recounted from the items.
    auto chefe =
        NovoAdministrador(QStringLiteral("PC9"), CriaUsuario(QStringLiteral("CHEFE"), QStringLiteral("x")));
    auto carla = Logado(novoUsuario, QStringLiteral("A3"));
    std::vector<int> pastas{IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos};
    for (const qint64 c : cx) {
        pastas.push_back(int(c));
        pastas.push_back(int(c) + DeslocamentoEntrada);
    }
    int comItens = 0, comLidos = 0;
    for (Agente* ag : {a.get(), b.get(), carla.get(), chefe.get()}) {
        const TResultadoDe<std::vector<TContagemPasta>> contagem = ContaPastas(ag->sessao, pastas);
        ASSERT_TRUE(contagem.Ok()) << contagem.Erro().toStdString();
        for (size_t p = 0; p < pastas.size(); ++p) {
            const TConsultaPasta c = ConsultaDaPasta(ag->sessao, pastas[p], false);
            QVariantList params{QStringLiteral(".%1.").arg(ag->sessao.IDUsuario())};
            params += c.Parametros;
            auto r = admin->readOnlyQuery(
                SqlDaPasta(QStringLiteral("count(*), coalesce(sum(instr(coalesce(i.LidoPor, ''), ?)>0), 0)"),
                           c),
                params);
            ASSERT_TRUE(r && r->rowCount() == 1);
            EXPECT_EQ(std::make_pair(contagem.Valor()[p].Total, contagem.Valor()[p].Lidos),
                      std::make_pair(r->value(0, 0).toInt(), r->value(0, 1).toInt()))
                << "user " << ag->sessao.IDUsuario() << " folder " << pastas[p];
            comItens += r->value(0, 0).toInt() > 0;
            comLidos += r->value(0, 1).toInt() > 0;
        }
    }
    // The run reached folders with items and with read items (not an empty comparison).
    EXPECT_GT(comItens, 10);
    EXPECT_GT(comLidos, 3);

    // The counter tables themselves equal their recount (rows left at zero aside).
    const QString chave = QStringLiteral(
        "ifnull(i.Localizacao,-1), ifnull(i.ID_Caixa,-1), ifnull(i.ID_Atendente,-1), ifnull(i.Definicao,-1), "
        "ifnull((select t.Tipo from Tickets t where t.ID=i.ID_Ticket),-1)");
    const QString itensDe =
        QStringLiteral("select %1, count(*) from TicketsItem i group by 1,2,3,4,5").arg(chave);
    const QString itensCont = QStringLiteral("select Localizacao, Caixa, Atendente, Definicao, TipoTicket, "
                                             "Total from ContagemItens where Total<>0");
    const QString lidosDe = QStringLiteral("select u.ID, %1, count(*) from TicketsItem i join Usuarios u on "
                                           "instr(i.LidoPor, '.'||u.ID||'.')>0 group by 1,2,3,4,5,6")
                                .arg(chave);
    const QString lidosCont =
        QStringLiteral("select Usuario, Localizacao, Caixa, Atendente, Definicao, TipoTicket, "
                       "Lidos from ContagemLidos where Lidos<>0");
    for (const auto& [x, y] : {std::pair{itensDe, itensCont}, std::pair{lidosDe, lidosCont}}) {
        auto r = admin->readOnlyQuery(
            QStringLiteral(
                "select (select count(*) from (%1 except %2)), (select count(*) from (%2 except %1)), "
                "(select count(*) from (%1))")
                .arg(x, y),
            {});
        ASSERT_TRUE(r && r->rowCount() == 1);
        EXPECT_EQ(r->value(0, 0).toInt(), 0) << x.toStdString();
        EXPECT_EQ(r->value(0, 1).toInt(), 0) << y.toStdString();
        EXPECT_GT(r->value(0, 2).toInt(), 3);
    }
}

// Every folder's count and list reach their items through an index of the server's schema, for an
// agent and for an administrator: no folder reads the whole item table.
TEST(PlanoPastas, EveryFolderQueryUsesAnIndex) {
    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    CriaIndices(db);
    const int pastas[] = {
        7, 7 + DeslocamentoEntrada, IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos};
    for (const bool administrador : {false, true}) {
        TSessaoCliente sessao;
        sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        sessao.UsuarioAtivo->ID = 3;
        sessao.UsuarioAtivo->Administrador = administrador;
        for (const int pasta : pastas)
            for (const bool lista : {false, true}) {
                const TConsultaPasta c = ConsultaDaPasta(sessao, pasta, lista);
                auto plano = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") +
                                          SqlDaPasta(lista ? ColunasLista() : QStringLiteral("i.ID"), c),
                                      c.Parametros);
                ASSERT_TRUE(plano) << db.lastErrorText().toStdString();
                QStringList passos;
                for (int l = 0; l < plano->rowCount(); ++l)
                    passos << plano->value(l, plano->columnIndex(u"detail")).toString();
                const QString todos = passos.join(QStringLiteral(" | "));
                EXPECT_TRUE(todos.contains(QStringLiteral("SEARCH i USING")) &&
                            !todos.contains(QStringLiteral("SCAN i")))
                    << "folder " << pasta << (administrador ? " administrator" : " agent")
                    << (lista ? " list: " : " count: ") << todos.toStdString();
            }
        // The counts of the whole tree: from the counters the server keeps, never the items.
        const std::optional<std::vector<int>> caixas =
            administrador ? std::nullopt : std::optional<std::vector<int>>(std::vector<int>{7, 9});
        const TInstrucao contagem =
            InstrucaoContagem(sessao, caixas, {IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos});
        auto plano = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + contagem.Sql, contagem.Parametros);
        ASSERT_TRUE(plano) << db.lastErrorText().toStdString();
        QStringList passos;
        for (int l = 0; l < plano->rowCount(); ++l)
            passos << plano->value(l, plano->columnIndex(u"detail")).toString();
        const QString todos = passos.join(QStringLiteral(" | "));
        // Only the counters' groups are read, each part through their keys: no item is read
        // beyond the largest ID, and no lookup per group.
        EXPECT_FALSE(todos.contains(QStringLiteral("SCAN"))) << todos.toStdString();
        EXPECT_FALSE(todos.contains(QStringLiteral("CORRELATED"))) << todos.toStdString();
        EXPECT_EQ(todos.count(QStringLiteral("SEARCH c USING PRIMARY KEY")), 5) << todos.toStdString();
    }
}

// F5's read of the folder on screen goes through the versions' index from the list's version on,
// and to each changed item by its key: it reads what changed, never the folder or the item table.
TEST(PlanoPastas, TheChangesOfAFolderAreReadThroughTheVersionsIndex) {
    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    CriaIndices(db);
    for (const bool administrador : {false, true}) {
        TSessaoCliente sessao;
        sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        sessao.UsuarioAtivo->ID = 3;
        sessao.UsuarioAtivo->Administrador = administrador;
        for (const int pasta :
             {7, 7 + DeslocamentoEntrada, IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos}) {
            const TInstrucao mudancas = InstrucaoMudancas(sessao, pasta, 5, 2001);
            auto plano = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + mudancas.Sql, mudancas.Parametros);
            ASSERT_TRUE(plano) << db.lastErrorText().toStdString();
            QStringList passos;
            for (int l = 0; l < plano->rowCount(); ++l)
                passos << plano->value(l, plano->columnIndex(u"detail")).toString();
            const QString todos = passos.join(QStringLiteral(" | "));
            EXPECT_TRUE(
                todos.contains(QStringLiteral("SEARCH v USING COVERING INDEX VersaoItensVersao (Versao>?)")))
                << "folder " << pasta << ": " << todos.toStdString();
            EXPECT_TRUE(todos.contains(QStringLiteral("SEARCH i USING INTEGER PRIMARY KEY (rowid=?)")))
                << "folder " << pasta << ": " << todos.toStdString();
            EXPECT_FALSE(todos.contains(QStringLiteral("SCAN"))) << todos.toStdString();
            EXPECT_FALSE(todos.contains(QStringLiteral("TEMP B-TREE"))) << todos.toStdString();
        }
    }
}

TEST_F(EmailsTeste, AReadMarkIsOneRequestAndChangesOnlyTheUsersMark) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    const qint64 id = Item(Ticket(caixa), caixa, u, tilEntrada, QStringLiteral(".7.%1.").arg(u + 10));
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    struct Caso {
        bool lido;
        QString esperado;
    };
    const Caso casos[] = {{true, QStringLiteral(".7.%1.%2.").arg(u + 10).arg(u)},
                          {true, QStringLiteral(".7.%1.%2.").arg(u + 10).arg(u)}, // twice: same text
                          {false, QStringLiteral(".7.%1.").arg(u + 10)},
                          {false, QStringLiteral(".7.%1.").arg(u + 10)}};
    for (const Caso& c : casos) {
        const int antes = proxy.requests();
        QString novo;
        ASSERT_TRUE(MarcaLidoServidor(a->sessao, id, c.lido, &novo));
        EXPECT_EQ(proxy.requests() - antes, 1);
        EXPECT_EQ(novo, c.esperado);
        TSQLTicketsItem item;
        ASSERT_TRUE(admin->retrieve(item, id));
        EXPECT_EQ(item.LidoPor, c.esperado);
    }
    // An item that does not exist: a failure with its reason, nothing written.
    const TResultadoDe<QString> r = LeituraServidor(a->sessao, 999999, true);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.Erro().contains(QStringLiteral("999999"))) << r.Erro().toStdString();
}

// F5 reads the counts and the folder on screen side by side (two requests); when both fail, the
// screen keeps what it showed and says why, and nothing of the failed refresh runs on afterwards.
TEST_F(EmailsTeste, F5ReadsCountsAndTheShownFolderInTwoRequestsAndAFailureKeepsTheScreen) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    Item(Ticket(caixa), caixa, u, tilEntrada);
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
    ASSERT_TRUE(v.MostraPasta(propria));
    ASSERT_EQ(v.Modelo().rowCount(), 1);
    // Another item arrives meanwhile, written on the server without any event.
    Item(Ticket(caixa), caixa, u, tilEntrada);
    struct Caso {
        bool falha;
        int linhas;
    };
    for (const Caso c : {Caso{true, 1}, Caso{false, 2}}) {
        std::optional<TResultado> r;
        const auto ligacao =
            QObject::connect(&v, &TVisaoEmails::Atualizado, [&](int, const TResultado& x) { r = x; });
        if (c.falha)
            proxy.script({FaultProxy::Act::Error500, FaultProxy::Act::Error500});
        const int antes = proxy.requests();
        v.AtualizaTudo();
        ASSERT_TRUE(Espera([&] { return r.has_value(); }));
        QObject::disconnect(ligacao);
        EXPECT_EQ(r->Ok(), !c.falha) << r->Erro().toStdString();
        if (!c.falha)
            EXPECT_EQ(proxy.requests() - antes, 2);
        EXPECT_EQ(v.Modelo().rowCount(), c.linhas);
        EXPECT_EQ(v.Arvore().Pasta(propria).Total(), c.linhas);
        EXPECT_EQ(v.PastaAtual(), propria);
    }
    EXPECT_TRUE(ponte->textos.isEmpty()); // the failure is the screen's to show
}

// What a list row shows, as one text (the row as the screen has it, or as a full read gives it).
QString TextoDaLinha(const TLinhaEmail& l) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13")
        .arg(l.ID)
        .arg(l.Localizacao)
        .arg(l.Definicao)
        .arg(l.IDCaixa)
        .arg(l.IDAtendente)
        .arg(l.IDTicket)
        .arg(l.LidoPor)
        .arg(int(l.Lido))
        .arg(l.Assunto)
        .arg(l.NomeAtendente)
        .arg(l.NomeCaixa)
        .arg(l.Status)
        .arg(int(l.Apagado));
}

QStringList TextosDasLinhas(std::vector<TLinhaEmail> linhas) {
    std::sort(linhas.begin(), linhas.end(), [](const auto& x, const auto& y) { return x.ID < y.ID; });
    QStringList r;
    for (const TLinhaEmail& l : linhas)
        r << TextoDaLinha(l);
    return r;
}

// F5 brings the folder on screen up to date from the items changed since it was read (the versions
// the server keeps in the items' own transaction), not by reading the folder again: after random
// arrivals, moves, reads and deletes of two agents and the monitor, a ticket's type changed, an
// agent and a mailbox renamed, and rows greyed by events that did not happen, the list equals a
// full read of the folder row for row, in each kind of folder.
TEST_F(EmailsTeste, F5BringsTheListUpToDateFromTheChangedItemsAndEqualsAFullRead) {
    const qint64 cx[] = {Caixa(QStringLiteral("Suporte"), QStringLiteral("A")),
                         Caixa(QStringLiteral("Vendas"), QStringLiteral("A"))};
    const qint64 g = Grupo(QStringLiteral(".%1.%2.").arg(cx[0]).arg(cx[1]));
    const qint64 ana = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false, int(g));
    const qint64 beto = CriaUsuario(QStringLiteral("BETO"), QStringLiteral("x"), false, int(g));
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(ana, QStringLiteral("A1"));
    auto b = Logado(beto, QStringLiteral("A2"));
    Agente* agentes[] = {a.get(), b.get()};

    std::mt19937 rnd(621);
    auto um = [&rnd](int n) { return int(rnd() % unsigned(n)); };
    std::vector<qint64> itens, tickets;
    const TTicketItemLocalizacao locais[] = {tilEntrada, tilEntrada, tilSaida, tilLixeira, tilSPAM};
    const qint64 atendentes[] = {ana, beto, 0};
    auto chega = [&] {
        if (tickets.empty() || um(3) == 0)
            tickets.push_back(Ticket(cx[um(2)], um(5) == 0 ? ttFone : ttEmail));
        itens.push_back(Item(tickets[size_t(um(int(tickets.size())))], cx[um(2)], atendentes[um(3)],
                             locais[um(5)], um(3) == 0 ? QStringLiteral(".%1.").arg(ana) : QString()));
    };
    for (int i = 0; i < 30; ++i)
        chega();

    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    int mudancas = 0, parciais = 0;
    for (const int pasta : {int(cx[0]) + DeslocamentoEntrada, int(cx[0]), IDPastaLixeira, IDPastaSaida}) {
        const int indice = v.Arvore().PegaIndexPeloIDCaixa(pasta);
        ASSERT_TRUE(v.MostraPasta(indice));
        for (int rodada = 0; rodada < 6; ++rodada) {
            for (int passo = 0; passo < 6; ++passo) {
                const int acao = um(10);
                if (acao <= 1) {
                    chega();
                } else if (acao <= 3) { // a read or unread mark of either agent
                    ASSERT_TRUE(MarcaLidoServidor(agentes[um(2)]->sessao,
                                                  itens[size_t(um(int(itens.size())))], um(3) != 0));
                } else if (acao <= 6) { // a move by either agent
                    TEscopoSessao escopo(agentes[um(2)]->sessao);
                    TSQLTicketsItem i;
                    if (!ModuloDados().Dados().retrieve(i, itens[size_t(um(int(itens.size())))]))
                        continue;
                    switch (um(3)) {
                    case 0:
                        i.Localizacao = locais[um(5)];
                        break;
                    case 1:
                        i.ID_Caixa = int(cx[um(2)]);
                        break;
                    default:
                        i.ID_Atendente = int(atendentes[um(3)]);
                    }
                    ASSERT_TRUE(ModuloDados().Dados().update(i));
                } else if (acao == 7) { // a delete
                    const size_t k = size_t(um(int(itens.size())));
                    TEscopoSessao escopo(agentes[um(2)]->sessao);
                    ASSERT_TRUE(ModuloDados().Dados().remove(TSQLTicketsItem::Def(), itens[k]));
                    itens.erase(itens.begin() + std::ptrdiff_t(k));
                } else if (acao == 8) { // the monitor changes a ticket's type
                    TSQLTickets t;
                    ASSERT_TRUE(admin->retrieve(t, tickets[size_t(um(int(tickets.size())))]));
                    t.Tipo = t.Tipo == ttEmail ? ttChat : ttEmail;
                    ASSERT_TRUE(admin->update(t));
                } else if (um(2) == 0) { // a mailbox or an agent renamed
                    TSQLCaixas c;
                    ASSERT_TRUE(admin->retrieve(c, cx[um(2)]));
                    c.Nome += QStringLiteral("+");
                    ASSERT_TRUE(admin->update(c));
                } else {
                    TSQLUsuarios u;
                    ASSERT_TRUE(admin->retrieve(u, atendentes[um(2)]));
                    u.Nome += QStringLiteral("+");
                    ASSERT_TRUE(admin->update(u));
                }
                ++mudancas;
            }
            // A row greyed by an event that did not change the item.
            if (v.Modelo().rowCount() > 0 && um(2) == 0)
                v.Modelo().MarcaApagada(um(v.Modelo().rowCount()));
            std::optional<TResultado> r;
            const auto ligacao =
                QObject::connect(&v, &TVisaoEmails::Atualizado, [&](int, const TResultado& x) { r = x; });
            const int antes = proxy.requests();
            v.AtualizaTudo();
            ASSERT_TRUE(Espera([&] { return r.has_value(); }));
            QObject::disconnect(ligacao);
            ASSERT_TRUE(r->Ok()) << r->Erro().toStdString();
            EXPECT_EQ(proxy.requests() - antes, 2);
            ASSERT_EQ(v.PastaAtual(), indice);
            const TResultadoDe<TListaPasta> inteira = LePastaInteira(a->sessao, pasta);
            ASSERT_TRUE(inteira.Ok());
            EXPECT_EQ(TextosDasLinhas(v.Modelo().Linhas()), TextosDasLinhas(inteira.Valor().Linhas))
                << "folder " << pasta << " round " << rodada;
            parciais += inteira.Valor().Linhas.size() > 0;
        }
    }
    EXPECT_GT(parciais, 12); // the folders had rows to compare

    // What F5 reads: only the items changed since the list's version, each with its row when it is in
    // the folder; with more than the limit changed, the whole folder.
    const int pasta = int(cx[0]) + DeslocamentoEntrada;
    const qint64 dentro = Item(Ticket(cx[0]), cx[0], beto, tilEntrada);
    const TResultadoDe<TListaPasta> base = LePastaInteira(a->sessao, pasta);
    ASSERT_TRUE(base.Ok() && base.Valor().Completa && base.Valor().Versao > 0);
    ASSERT_TRUE(MarcaLidoServidor(b->sessao, dentro, true));
    const qint64 fora = Item(Ticket(cx[1]), cx[1], ana, tilEntrada);
    {
        TEscopoSessao escopo(b->sessao);
        ASSERT_TRUE(ModuloDados().Dados().remove(TSQLTicketsItem::Def(), itens.front()));
    }
    const TResultadoDe<TListaPasta> d =
        LePastaDesde(a->sessao, pasta, base.Valor().Geracao, base.Valor().Versao);
    ASSERT_TRUE(d.Ok());
    EXPECT_FALSE(d.Valor().Completa);
    ASSERT_EQ(d.Valor().Linhas.size(), 1u);
    EXPECT_EQ(d.Valor().Linhas.front().ID, dentro);
    EXPECT_EQ(d.Valor().Saem, (std::vector<qint64>{fora, itens.front()}));
    EXPECT_GT(d.Valor().Versao, base.Valor().Versao);
    const TResultadoDe<TListaPasta> nada =
        LePastaDesde(a->sessao, pasta, d.Valor().Geracao, d.Valor().Versao);
    ASSERT_TRUE(nada.Ok());
    EXPECT_TRUE(nada.Valor().Linhas.empty() && nada.Valor().Saem.empty());
    EXPECT_EQ(nada.Valor().Versao, d.Valor().Versao);
    const TResultadoDe<TListaPasta> demais =
        LePastaDesde(a->sessao, pasta, base.Valor().Geracao, base.Valor().Versao, 2);
    ASSERT_TRUE(demais.Ok());
    EXPECT_TRUE(demais.Valor().Completa);
    EXPECT_EQ(TextosDasLinhas(demais.Valor().Linhas),
              TextosDasLinhas(LePastaInteira(a->sessao, pasta).Valor().Linhas));
    EXPECT_GT(mudancas, 100);
}

// The database restored from an older backup (the server's own backup and restore, the server
// process stopped and started again as the restore does) while an agent holds a folder that F5 had
// brought past the backup: the versions after the restore are given again to other changes, more
// of them than the list had seen (the newest passes the list's), and the items written after the
// backup are gone while new ones take their IDs. F5 still ends in a list equal to a full read (the
// database's generation changed); a list of another generation, or of a version the database has
// not reached, is read whole.
TEST_F(EmailsTeste, F5AfterARestoreFromAnOlderBackupEqualsAFullRead) {
    const qint64 cx = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 ana = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"), false,
                                   int(Grupo(QStringLiteral(".%1.").arg(cx))));
    auto a = Logado(ana, QStringLiteral("A1"));
    const int pasta = int(cx) + DeslocamentoEntrada;
    auto novo = [&](const QString& assunto) {
        return Item(Ticket(cx), cx, ana, tilEntrada, QString(), tidNormal, assunto);
    };
    auto move = [&](qint64 id, TTicketItemLocalizacao local) {
        TSQLTicketsItem i;
        ASSERT_TRUE(admin->retrieve(i, id));
        i.Localizacao = local;
        ASSERT_TRUE(admin->update(i));
    };
    TVisaoEmails v(a->sessao);
    auto f5 = [&] {
        std::optional<TResultado> r;
        const auto ligacao =
            QObject::connect(&v, &TVisaoEmails::Atualizado, [&](int, const TResultado& x) { r = x; });
        v.AtualizaTudo();
        ASSERT_TRUE(Espera([&] { return r.has_value(); }));
        QObject::disconnect(ligacao);
        ASSERT_TRUE(r->Ok()) << r->Erro().toStdString();
        const TResultadoDe<TListaPasta> inteira = LePastaInteira(a->sessao, pasta);
        ASSERT_TRUE(inteira.Ok());
        ASSERT_EQ(TextosDasLinhas(v.Modelo().Linhas()), TextosDasLinhas(inteira.Valor().Linhas));
    };
    std::vector<qint64> antes;
    for (int i = 0; i < 5; ++i)
        antes.push_back(novo(QStringLiteral("Antes %1").arg(i)));
    v.CriaCaixas();
    ASSERT_TRUE(v.MostraPasta(v.Arvore().PegaIndexPeloIDCaixa(pasta)));

    // A full backup of the live database, its record written as ADMIN.
    QString pastaBackup;
    {
        auto chefe = NovoAgente(QStringLiteral("SRV"));
        const std::unique_ptr<orm::Database> banco = s->abreBanco();
        TBackup backup;
        backup.PathDestino = raiz.filePath(QStringLiteral("Backups"));
        backup.PathArquivos = arquivos;
        backup.CopiaBanco = [&banco](const QString& alvo, const std::function<bool(int, int)>& progresso,
                                     QString* erro) { return banco->backupTo(alvo, 64, progresso, erro); };
        ASSERT_TRUE(backup.Execute()) << backup.Erro().toStdString();
        pastaBackup = backup.PathDestino;
        DefineModuloDados(a->dm.get());
    }

    // After the backup: new mail, a move and a read mark, which F5 brings to the list.
    for (int i = 0; i < 3; ++i)
        novo(QStringLiteral("Depois %1").arg(i));
    move(antes[0], tilLixeira);
    ASSERT_TRUE(MarcaLidoServidor(a->sessao, antes[1], true));
    ASSERT_NO_FATAL_FAILURE(f5());
    ASSERT_EQ(v.Modelo().rowCount(), 7);

    // The restore: the service stops, the backup's database takes the file's place, the server
    // starts again over it.
    TRestauraBackup restauracao;
    restauracao.RaizArquivos = arquivos;
    restauracao.ArquivoBanco = s->arquivoBanco();
    restauracao.FechaBanco = [this] { s->mata(); };
    bool reiniciou = false;
    restauracao.Reinicia = [&] { reiniciou = s->inicia(); };
    ASSERT_TRUE(restauracao.SelecionaPasta(pastaBackup));
    ConfirmaTudo();
    ASSERT_TRUE(restauracao.Restaura());
    ASSERT_TRUE(reiniciou) << s->log().toStdString();
    ponte->responde = {};
    ASSERT_TRUE(admin->connect());

    // More changes than the list saw after the backup: new mail (on the IDs the lost mail had), a
    // move and a read mark.
    std::vector<qint64> apos;
    for (int i = 0; i < 5; ++i)
        apos.push_back(novo(QStringLiteral("Após %1").arg(i)));
    move(antes[2], tilLixeira);
    move(apos[0], tilSPAM);
    ASSERT_TRUE(MarcaLidoServidor(a->sessao, antes[3], true));
    ASSERT_NO_FATAL_FAILURE(f5());
    QStringList assuntos;
    for (const TLinhaEmail& l : v.Modelo().Linhas())
        assuntos << l.Assunto;
    assuntos.sort();
    EXPECT_EQ(assuntos,
              (QStringList{QStringLiteral("Antes 0"), QStringLiteral("Antes 1"), QStringLiteral("Antes 3"),
                           QStringLiteral("Antes 4"), QStringLiteral("Após 1"), QStringLiteral("Após 2"),
                           QStringLiteral("Após 3"), QStringLiteral("Após 4")}));

    // What decides a whole read: the generation and the newest version, read beside the changes.
    const TResultadoDe<TListaPasta> agora = LePastaInteira(a->sessao, pasta);
    ASSERT_TRUE(agora.Ok() && agora.Valor().Geracao != 0 && agora.Valor().Versao > 0);
    const qint64 g = agora.Valor().Geracao, ver = agora.Valor().Versao;
    struct Caso {
        qint64 geracao, versao;
        bool inteira;
    };
    for (const Caso& c : {Caso{g, ver, false}, Caso{g ^ 1, ver, true}, Caso{g, ver + 1, true}}) {
        const TResultadoDe<TListaPasta> d = LePastaDesde(a->sessao, pasta, c.geracao, c.versao);
        ASSERT_TRUE(d.Ok());
        EXPECT_EQ(d.Valor().Completa, c.inteira) << c.geracao << " " << c.versao;
        EXPECT_EQ(d.Valor().Geracao, g);
        if (c.inteira)
            EXPECT_EQ(TextosDasLinhas(d.Valor().Linhas), TextosDasLinhas(agora.Valor().Linhas));
        else
            EXPECT_TRUE(d.Valor().Linhas.empty() && d.Valor().Saem.empty());
    }
}

TEST_F(EmailsTeste, ARefusedSessionDuringAFolderOpenLogsOnAgainAndShowsTheFolder) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    Item(Ticket(caixa), caixa, u, tilEntrada);
    Item(Ticket(caixa), caixa, u, tilEntrada);
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    std::optional<TResultado> aberta;
    QObject::connect(&v, &TVisaoEmails::TelaAberta, [&](const TResultado& r) { aberta = r; });
    v.AbreTela();
    ASSERT_TRUE(Espera([&] { return aberta.has_value(); }));
    ASSERT_TRUE(aberta->Ok()) << aberta->Erro().toStdString();
    std::optional<TResultado> pasta;
    QObject::connect(&v, &TVisaoEmails::PastaAberta, [&](int, const TResultado& r) { pasta = r; });
    proxy.script({FaultProxy::Act::Forbidden});
    v.AbrePasta(v.Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    ASSERT_TRUE(Espera([&] { return pasta.has_value(); }));
    EXPECT_TRUE(pasta->Ok()) << pasta->Erro().toStdString();
    EXPECT_EQ(v.Modelo().rowCount(), 2);
    EXPECT_EQ(v.PastaAtual(), v.Arvore().PegaIndexPeloIDCaixa(int(caixa)));
    EXPECT_TRUE(ponte->textos.isEmpty()); // nobody was asked anything
}

TEST_F(EmailsTeste, AHungServerLeavesTheViewResponsiveKeepsTheListAndEndsInAClearMessage) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    Item(Ticket(caixa), caixa, u, tilEntrada);
    Item(Ticket(caixa), caixa, u, tilSaida);
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = std::make_unique<Agente>();
    a->dm->TempoLeituraMs = 1500;
    DefineModuloDados(a->dm.get());
    ASSERT_TRUE(a->dm->ConectaServidor());
    Entra(*a, DaSenhaDeTeste(u), kSenhaAgenteTeste);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
    ASSERT_TRUE(v.MostraPasta(propria));
    ASSERT_EQ(v.Modelo().rowCount(), 1);

    std::optional<TResultado> pasta;
    QObject::connect(&v, &TVisaoEmails::PastaAberta, [&](int, const TResultado& r) { pasta = r; });
    // The event loop keeps turning while the request hangs: a timer of the GUI thread ticks.
    int tiques = 0;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++tiques; });
    relogio.start(10);
    proxy.script({FaultProxy::Act::Hang});
    v.AbrePasta(v.Arvore().SaidaIndex);
    EXPECT_TRUE(v.Trabalhos().Ocupado());
    ASSERT_TRUE(Espera([&] { return pasta.has_value(); }, 20000));
    EXPECT_GT(tiques, 5);
    EXPECT_FALSE(v.Trabalhos().Ocupado());
    ASSERT_FALSE(pasta->Ok());
    EXPECT_FALSE(pasta->SemConexao());
    EXPECT_EQ(pasta->Erro(), QStringLiteral("Não foi possível abrir a pasta: o servidor do Vexor Desk não "
                                            "respondeu a tempo. Tente de novo em instantes."));
    // What the screen showed stays.
    EXPECT_EQ(v.PastaAtual(), propria);
    EXPECT_EQ(v.PastaPedida(), propria);
    EXPECT_EQ(v.Modelo().rowCount(), 1);
    // The window's helper shows it once, as an error.
    ponte->responde = [](const QString&) { return IDOK; };
    EXPECT_FALSE(MostraResultado(*pasta));
    ASSERT_EQ(ponte->textos.size(), 1);
    EXPECT_EQ(ponte->textos[0], pasta->Erro());
}

TEST_F(EmailsTeste, AServerThatCannotBeReachedAsksTheReconnectionQuestion) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    Item(Ticket(caixa), caixa, u, tilEntrada);
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    auto a = Logado(u);
    TVisaoEmails v(a->sessao);
    v.CriaCaixas();
    std::optional<TResultado> pasta;
    QObject::connect(&v, &TVisaoEmails::PastaAberta, [&](int, const TResultado& r) { pasta = r; });
    proxy.stopListening();
    const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
    v.AbrePasta(propria);
    ASSERT_TRUE(Espera([&] { return pasta.has_value(); }));
    ASSERT_FALSE(pasta->Ok());
    EXPECT_TRUE(pasta->SemConexao());
    // "Sim": the server is back and the folder opens again.
    ponte->responde = [&](const QString&) {
        proxy.startListening();
        return IDYES;
    };
    const TResultado falha = *pasta;
    pasta.reset();
    EXPECT_FALSE(MostraResultado(falha, [&] { v.AbrePasta(propria); }));
    ASSERT_EQ(ponte->textos.size(), 1);
    EXPECT_TRUE(ponte->textos[0].endsWith(QStringLiteral("Deseja tentar novamente?")));
    ASSERT_TRUE(Espera([&] { return pasta.has_value(); }));
    EXPECT_TRUE(pasta->Ok()) << pasta->Erro().toStdString();
    EXPECT_EQ(v.Modelo().rowCount(), 1);
}

TEST_F(EmailsTeste, AJobWhoseScreenClosedOrWhoseFolderChangedIsNeverApplied) {
    const qint64 caixa = Caixa(QStringLiteral("Suporte"), QStringLiteral("A"));
    const qint64 u = CriaUsuario(QStringLiteral("ANA"), QStringLiteral("x"));
    Item(Ticket(caixa), caixa, u, tilEntrada);
    Item(Ticket(caixa), caixa, u, tilSaida);
    Item(Ticket(caixa), caixa, u, tilSaida);
    auto a = Logado(u);
    {
        // The folder changed: only the last folder asked for is applied.
        TVisaoEmails v(a->sessao);
        v.CriaCaixas();
        QList<int> abertas;
        QObject::connect(&v, &TVisaoEmails::PastaAberta, [&](int i, const TResultado&) { abertas << i; });
        const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
        v.AbrePasta(propria);
        v.AbrePasta(v.Arvore().SaidaIndex);
        ASSERT_TRUE(v.Trabalhos().Espera());
        EXPECT_EQ(abertas, QList<int>{v.Arvore().SaidaIndex});
        EXPECT_EQ(v.PastaAtual(), v.Arvore().SaidaIndex);
        EXPECT_EQ(v.Modelo().rowCount(), 2);
    }
    // The screen closed while its job ran: nothing is applied, nothing is signalled.
    bool chegou = false;
    QObject testemunha;
    {
        auto v = std::make_unique<TVisaoEmails>(a->sessao);
        v->CriaCaixas();
        QObject::connect(v.get(), &TVisaoEmails::PastaAberta, &testemunha, [&] { chegou = true; });
        QObject::connect(&v->Modelo(), &QAbstractItemModel::modelReset, &testemunha, [&] { chegou = true; });
        v->AbrePasta(v->Arvore().SaidaIndex);
        v->MarcaLidoItem(1, true);
    }
    ASSERT_TRUE(TTrabalhos::EsperaTodos());
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_FALSE(chegou);
}

TEST(Trabalhos, OrderSubjectsAndAClosedScreen) {
    TSessaoCliente sessao;
    auto t = std::make_unique<TTrabalhos>(sessao);
    QStringList aplicados;
    auto pede = [&](const QString& assunto, const QString& nome) {
        t->Roda<QString>(
            assunto, [nome]() -> TResultadoDe<QString> { return nome; },
            [&aplicados](TResultadoDe<QString> r) { aplicados << r.Valor(); });
    };
    pede(QString(), QStringLiteral("a"));
    pede(QStringLiteral("pasta"), QStringLiteral("p1"));
    pede(QStringLiteral("pasta"), QStringLiteral("p2"));
    pede(QString(), QStringLiteral("b"));
    EXPECT_TRUE(t->Ocupado());
    ASSERT_TRUE(t->Espera());
    EXPECT_EQ(aplicados, (QStringList{QStringLiteral("a"), QStringLiteral("p2"), QStringLiteral("b")}));
    EXPECT_FALSE(t->Ocupado());

    // Descarta: what was asked before is dropped; what comes after runs.
    aplicados.clear();
    pede(QString(), QStringLiteral("velho"));
    t->Descarta();
    pede(QString(), QStringLiteral("novo"));
    ASSERT_TRUE(t->Espera());
    EXPECT_EQ(aplicados, QStringList{QStringLiteral("novo")});

    // A job that throws ends as a failure with the screen's text.
    std::optional<TResultado> falha;
    t->Oque = QStringLiteral("Não foi possível abrir");
    t->Roda<int>(
        QString(), []() -> TResultadoDe<int> { throw std::runtime_error("disco cheio"); },
        [&](TResultadoDe<int> r) { falha = r; });
    ASSERT_TRUE(t->Espera());
    ASSERT_TRUE(falha);
    EXPECT_EQ(falha->Erro(), QStringLiteral("Não foi possível abrir: disco cheio"));

    // Closed while its job waits to run and while it runs: never applied.
    std::promise<void> solta, comecou;
    std::shared_future<void> sinal = solta.get_future().share();
    std::future<void> rodando = comecou.get_future();
    std::atomic<bool> rodou{false}, naFilaRodou{false};
    aplicados.clear();
    t->Roda<QString>(
        QString(),
        [sinal, &rodou, &comecou]() -> TResultadoDe<QString> {
            comecou.set_value();
            sinal.wait();
            rodou = true;
            return QStringLiteral("tarde");
        },
        [&aplicados](TResultadoDe<QString> r) { aplicados << r.Valor(); });
    t->Roda<QString>(
        QString(),
        [&naFilaRodou]() -> TResultadoDe<QString> {
            naFilaRodou = true;
            return QStringLiteral("na fila");
        },
        [&aplicados](TResultadoDe<QString> r) { aplicados << r.Valor(); });
    rodando.wait();
    t.reset();
    solta.set_value();
    ASSERT_TRUE(TTrabalhos::EsperaTodos());
    QCoreApplication::processEvents();
    EXPECT_TRUE(rodou);
    EXPECT_FALSE(naFilaRodou);
    EXPECT_TRUE(aplicados.isEmpty());
}

} // namespace

// The list model owns its rows: removals in any order keep every row, its ID lookup and the
// view's signals right, rows added after removals land at the end, and edits go through typed
// updates that tell the view.
TEST(ModeloEmails, RemovalsInAnyOrderKeepRowsLookupsAndSignalsAndEditsTellTheView) {
    std::mt19937 sorte(60);
    for (const int n : {1, 2, 17, 300}) {
        TModeloEmails m;
        std::vector<TLinhaEmail> linhas;
        for (int i = 0; i < n; ++i) {
            TLinhaEmail l;
            l.ID = 10 + 3 * i;
            l.Assunto = QStringLiteral("Assunto %1").arg(i);
            linhas.push_back(l);
        }
        m.Carrega(linhas);
        std::vector<qint64> esperado;
        for (const TLinhaEmail& l : linhas)
            esperado.push_back(l.ID);
        int removidas = 0;
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int a, int b) { removidas += b - a + 1; });
        qint64 proximo = 100000;
        while (!esperado.empty()) {
            // Now and then a row arrives (past the model's first room, too).
            if (sorte() % 4 == 0) {
                TLinhaEmail l;
                l.ID = proximo++;
                m.Adiciona(l);
                esperado.push_back(l.ID);
            }
            const int r = int(sorte() % esperado.size());
            m.Remove(r);
            esperado.erase(esperado.begin() + r);
            ASSERT_EQ(m.rowCount(), int(esperado.size())) << n;
            for (int i = 0; i < int(esperado.size()); ++i) {
                ASSERT_EQ(m.Linha(i).ID, esperado[size_t(i)]) << n;
                ASSERT_EQ(m.LinhaDoID(esperado[size_t(i)]), i) << n;
            }
        }
        EXPECT_EQ(m.LinhaDoID(10), -1);
        EXPECT_GE(removidas, n);
    }

    TModeloEmails m;
    TLinhaEmail a, b;
    a.ID = 1;
    b.ID = 2;
    m.Carrega({a, b});
    QList<int> mudadas;
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& i, const QModelIndex&) { mudadas << i.row(); });
    m.MudaLeitura(1, true, QStringLiteral(".7."));
    m.MudaAtendente(0, 7, QStringLiteral("Ana"));
    m.MarcaApagada(1);
    TLinhaEmail outra = m.Linha(0);
    outra.ID = 99; // the ID of a row never changes
    outra.Assunto = QStringLiteral("Novo");
    m.Troca(0, outra);
    EXPECT_EQ(mudadas, (QList<int>{1, 0, 1, 0}));
    EXPECT_TRUE(m.Linha(1).Lido && m.Linha(1).Apagado);
    EXPECT_EQ(m.Linha(1).LidoPor, QStringLiteral(".7."));
    EXPECT_EQ(m.Linha(0).NomeAtendente, QStringLiteral("Ana"));
    EXPECT_EQ(m.Linha(0).Assunto, QStringLiteral("Novo"));
    EXPECT_EQ(m.LinhaDoID(1), 0);
    EXPECT_EQ(m.LinhaDoID(99), -1);
}
