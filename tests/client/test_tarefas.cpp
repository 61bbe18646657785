// Tasks against the real server process: the task query for administrators and agents, the editor
// (validation, the registering user kept, the reminder time only with "Avisar", an agent's task
// always his own), deletion only by the registering user, the reminder's actions, and "NOVA_TAREFA"
// reaching a second client session through the real relay (none for a task of one's own).
#include "cliente_teste.h"

#include "client/cases/logic/untTarefasLogica.h"
#include "common/untComInt_Comum.h"
#include "model/dbConfigUsuario.h"
#include "model/dbTarefas.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// "Apagar Tarefa" by jobs, as the window asks: true when the task was deleted.
bool Apaga(TTarefas& t, TSessaoCliente& sessao, qint64 id) {
    TTrabalhos trabalhos(sessao);
    bool apagou = false;
    t.ApagaTarefa(id, trabalhos, [&apagou] { apagou = true; });
    EXPECT_TRUE(trabalhos.Espera());
    EXPECT_TRUE(trabalhos.Espera()); // the delete the first answer asked
    return apagou;
}

// The reminder reads its task by job, as its window asks: false when the task no longer exists.
bool SetaIDTarefa(TLembreteTarefa& l, TSessaoCliente& sessao, qint64 id) {
    TTrabalhos trabalhos(sessao);
    bool achou = false;
    TLembreteTarefa::PedeTarefa(trabalhos, sessao, id, [&](TResultadoDe<std::shared_ptr<TSQLTarefas>> r) {
        achou = r.Ok() && r.Valor();
        if (achou)
            l.DefineTarefa(std::move(r.Valor()));
    });
    EXPECT_TRUE(trabalhos.Espera());
    return achou;
}

class TarefasTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        idAdmin = CriaUsuario(QStringLiteral("chefe"), QStringLiteral("x"), true);
        idAna = CriaUsuario(QStringLiteral("ana"), QStringLiteral("x"), false);
        idBia = CriaUsuario(QStringLiteral("bia"), QStringLiteral("x"), false);
        agente = NovoAgente(QStringLiteral("PC1"));
        Como(*agente, idAdmin, true);
    }

    // The agent logged on as the user `id`, his program believing him administrator or not (with
    // these screens).
    void Como(Agente& a, qint64 id, bool administrador, const QString& telas = QStringLiteral("<9@1111>")) {
        Entra(a, DaSenhaDeTeste(id), kSenhaAgenteTeste);
        a.sessao.UsuarioAtivo->Administrador = administrador;
        a.sessao.GrupoAcessoAtivo.reset();
        if (!administrador) {
            a.sessao.GrupoAcessoAtivo = std::make_unique<TSQLGruposAcesso>();
            a.sessao.GrupoAcessoAtivo->AcessaTelas = telas;
        }
    }

    qint64 CriaTarefa(qint64 responsavel, int status, const QString& descricao, qint64 cadastrou = 0) {
        TSQLTarefas t;
        t.Descricao = descricao;
        t.IDResponsavel = int(responsavel);
        t.IDUsuario = int(cadastrou ? cadastrou : responsavel);
        t.Status = status;
        t.DataInicio = orm::toDayCount(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        t.DataTermino = orm::toDayCount(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
        t.Cor = 0x0000FF;
        return admin->add(t, true, false);
    }

    static QStringList Descricoes(const TTarefas& t) {
        QStringList d;
        for (const auto& e : t.Tarefas())
            d << e.Descricao;
        d.sort();
        return d;
    }

    qint64 idAdmin = 0, idAna = 0, idBia = 0;
    std::unique_ptr<Agente> agente;
};

struct CasoConsulta {
    const char* nome;
    bool administrador;
    std::vector<int> usuarios; // 0: admin, 1: ana, 2: bia (checked in the list)
    QList<int> status;
    QStringList esperado;
};

void PrintTo(const CasoConsulta& c, std::ostream* os) {
    *os << c.nome;
}

class ConsultaTarefas : public TarefasTeste, public ::testing::WithParamInterface<CasoConsulta> {};

TEST_P(ConsultaTarefas, ShowsTheRightTasks) {
    // Ana: one of each status; Bia: new and cancelled; the administrator: one new.
    CriaTarefa(idAna, 0, QStringLiteral("ana-novo"));
    CriaTarefa(idAna, 1, QStringLiteral("ana-cumprido"));
    CriaTarefa(idAna, 2, QStringLiteral("ana-adiado"));
    CriaTarefa(idAna, 3, QStringLiteral("ana-cancelado"));
    CriaTarefa(idBia, 0, QStringLiteral("bia-novo"), idAdmin);
    CriaTarefa(idBia, 3, QStringLiteral("bia-cancelado"));
    CriaTarefa(idAdmin, 0, QStringLiteral("chefe-novo"));

    const CasoConsulta& c = GetParam();
    Como(*agente, c.administrador ? idAdmin : idAna, c.administrador);
    TTarefas t(agente->sessao);
    EXPECT_EQ(t.ListaUsuariosVisivel(), c.administrador);
    const qint64 ids[] = {idAdmin, idAna, idBia};
    t.UsuariosMarcados.clear();
    for (int u : c.usuarios)
        t.UsuariosMarcados << ids[u];
    t.StatusMarcados = c.status;
    ASSERT_TRUE(t.CarregaTarefas());
    QStringList esperado = c.esperado;
    esperado.sort();
    EXPECT_EQ(Descricoes(t), esperado);
    if (c.administrador)
        EXPECT_EQ(t.Recursos().size(), qsizetype(c.usuarios.size()));
    else
        EXPECT_TRUE(t.Recursos().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Tarefas, ConsultaTarefas,
    ::testing::Values(
        CasoConsulta{"AdminNothingChecked",
                     true,
                     {},
                     {},
                     {"ana-novo", "ana-cumprido", "ana-adiado", "ana-cancelado", "bia-novo", "bia-cancelado",
                      "chefe-novo"}},
        CasoConsulta{
            "AdminStatusOnly", true, {}, {0, 2}, {"ana-novo", "ana-adiado", "bia-novo", "chefe-novo"}},
        CasoConsulta{
            "AdminTwoUsers",
            true,
            {1, 2},
            {},
            {"ana-novo", "ana-cumprido", "ana-adiado", "ana-cancelado", "bia-novo", "bia-cancelado"}},
        CasoConsulta{"AdminUserAndStatus", true, {2}, {3}, {"bia-cancelado"}},
        CasoConsulta{
            "AgentOwnOnly", false, {1, 2}, {}, {"ana-novo", "ana-cumprido", "ana-adiado", "ana-cancelado"}},
        CasoConsulta{"AgentOwnWithStatus", false, {2}, {1, 3}, {"ana-cumprido", "ana-cancelado"}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(TarefasTeste, EditorValidatesKeepsTheRegisteringUserAndTheReminderOnlyWithAvisar) {
    TEditorTarefa e(agente->sessao);
    EXPECT_EQ(e.Titulo(), QStringLiteral("Nova Tarefa"));
    EXPECT_EQ(e.Inicio.secsTo(e.Termino), 30 * 60);
    QString campo;
    EXPECT_EQ(e.Valida(&campo), QStringLiteral("Você deve preencher o campo Descrição!"));
    e.Descricao = QStringLiteral("Visitar cliente");
    e.Termino = e.Inicio.addSecs(-60);
    EXPECT_EQ(e.Valida(),
              QStringLiteral("A data de início não pode ser maior que a data de término do compromisso!"));
    EXPECT_FALSE(e.Grava());
    EXPECT_EQ(admin->count(TSQLTarefas::Def(), QString(), {}).value_or(-1), 0);

    // Stored by the administrator for himself; the reminder time is ignored without "Avisar".
    e.Termino = e.Inicio.addSecs(3600);
    e.AvisarEm = e.Inicio;
    e.Grupo = QStringLiteral("Visitas");
    ASSERT_TRUE(e.Grava());
    const qint64 id = e.IDTarefa();
    ASSERT_GT(id, 0);
    TSQLTarefas lida;
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.IDUsuario, idAdmin);
    EXPECT_TRUE(lida.AvisarEm.isZero());
    EXPECT_EQ(lida.Cor, 16777215);

    // Ana edits it (with the alter right): the registering user stays, her own responsibility.
    auto ana = NovoAgente(QStringLiteral("PC2"));
    Como(*ana, idAna, false);
    TEditorTarefa e2(ana->sessao);
    ASSERT_TRUE(e2.SetaIDTarefa(id));
    EXPECT_EQ(e2.Titulo(), QStringLiteral("Editando Tarefa"));
    EXPECT_EQ(e2.Descricao, QStringLiteral("Visitar cliente"));
    EXPECT_FALSE(e2.EscolheResponsavel());
    e2.Avisar = true;
    e2.AvisarEm = QDateTime(QDate(2026, 3, 10), QTime(8, 45));
    e2.IDResponsavel = idBia; // not hers to give away
    ASSERT_TRUE(e2.Grava());
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.IDUsuario, idAdmin);
    EXPECT_EQ(lida.IDResponsavel, idAna);
    EXPECT_EQ(orm::fromDayCount(lida.AvisarEm), QDateTime(QDate(2026, 3, 10), QTime(8, 45)));

    // The groups offered are the distinct non-empty ones.
    CriaTarefa(idAna, 0, QStringLiteral("sem grupo"));
    EXPECT_EQ(e2.Grupos(), QStringList{QStringLiteral("Visitas")});
}

TEST_F(TarefasTeste, OnlyTheRegisteringUserDeletes) {
    const qint64 id = CriaTarefa(idAna, 0, QStringLiteral("da ana"), idAdmin);
    auto ana = NovoAgente(QStringLiteral("PC2"));
    Como(*ana, idAna, false);
    TTarefas t(ana->sessao);
    ASSERT_TRUE(t.PodeApagar());
    ponte->answerMessage(IDOK);
    EXPECT_FALSE(Apaga(t, ana->sessao, id));
    ASSERT_EQ(ponte->messages().size(), 1u);
    EXPECT_EQ(ponte->messages()[0].text,
              QStringLiteral("Você não tem permissão para apagar essa tarefa! \r\n\r\n"
                             "Ela foi cadastrada pelo usuário Agente chefe."));
    EXPECT_EQ(ponte->messages()[0].caption, QStringLiteral("Informação"));
    EXPECT_EQ(admin->count(TSQLTarefas::Def(), QString(), {}).value_or(-1), 1);

    // The registering user: asked first; "No" keeps it, "Yes" deletes it.
    DefineModuloDados(agente->dm.get());
    TTarefas chefe(agente->sessao);
    ponte->answerMessage(IDNO);
    EXPECT_FALSE(Apaga(chefe, agente->sessao, id));
    EXPECT_EQ(ponte->messages().back().text, QStringLiteral("Confirma a exclusão dessa tarefa?"));
    ponte->answerMessage(IDYES);
    EXPECT_TRUE(Apaga(chefe, agente->sessao, id));
    EXPECT_EQ(admin->count(TSQLTarefas::Def(), QString(), {}).value_or(-1), 0);
}

TEST_F(TarefasTeste, ReminderActions) {
    const qint64 id = CriaTarefa(idAdmin, 0, QStringLiteral("Ligar"));
    TLembreteTarefa l(agente->sessao);
    ASSERT_TRUE(SetaIDTarefa(l, agente->sessao, id));
    EXPECT_EQ(l.Descricao(), QStringLiteral("Ligar"));
    EXPECT_EQ(l.Horario(QDate(2026, 3, 10)), QStringLiteral("09:00 até 10:00"));
    EXPECT_EQ(l.Horario(QDate(2026, 3, 9)), QStringLiteral("10/03/2026 09:00 até 10/03/2026 10:00"));
    EXPECT_EQ(l.Cor(Qt::green), QColor(Qt::red)); // 0x0000FF is red

    const QDateTime agora(QDate(2026, 3, 10), QTime(9, 0));
    const struct {
        const char* minutos;
        int esperado;
    } adiamentos[] = {{"", 5}, {"abc", 5}, {"0", 5}, {"-3", 5}, {"1", 1}, {"45", 45}};
    TSQLTarefas lida;
    for (const auto& a : adiamentos) {
        SCOPED_TRACE(a.minutos);
        ASSERT_TRUE(l.Adiar(QString::fromUtf8(a.minutos), agora));
        ASSERT_TRUE(admin->retrieve(lida, id));
        EXPECT_EQ(lida.Status, 2);
        EXPECT_TRUE(lida.Avisar);
        EXPECT_EQ(orm::fromDayCount(lida.AvisarEm), agora.addSecs(a.esperado * 60));
    }

    // "Cumprir": the editor opens afterwards only with the user's setting.
    bool abre = true;
    ASSERT_TRUE(l.Cumprir(&abre));
    EXPECT_FALSE(abre);
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.Status, 1);
    TSQLConfigUsuario cfg;
    cfg.IDUsuario = int(idAdmin);
    cfg.AposLembreteAbrirTarefa = true;
    ASSERT_GT(admin->add(cfg, true, false), 0);
    ASSERT_TRUE(l.Cumprir(&abre));
    EXPECT_TRUE(abre);

    ASSERT_TRUE(l.Cancelar());
    ASSERT_TRUE(admin->retrieve(lida, id));
    EXPECT_EQ(lida.Status, 3);
    EXPECT_FALSE(SetaIDTarefa(l, agente->sessao, id + 100));
}

TEST_F(TarefasTeste, NovaTarefaReachesTheOtherClientThroughTheRelayAndNeverOneself) {
    auto ana = NovoAgente(QStringLiteral("PC2"));
    Como(*ana, idAna, false);
    LigaEventos(*agente);
    LigaEventos(*ana);
    QStringList doChefe, daAna;
    agente->eventos->TrataMensagem = [&](const QString& t) {
        if (t.contains(QLatin1String("NOVA_TAREFA")))
            doChefe << t;
    };
    ana->eventos->TrataMensagem = [&](const QString& t) {
        if (t.contains(QLatin1String("NOVA_TAREFA")))
            daAna << t;
    };
    ASSERT_TRUE(Espera([&] { return agente->eventos->isConnected() && ana->eventos->isConnected(); }));

    // A task of his own: nothing is sent.
    DefineModuloDados(agente->dm.get());
    TEditorTarefa propria(agente->sessao);
    propria.Descricao = QStringLiteral("Minha");
    ASSERT_TRUE(propria.Grava());

    // A task for Ana: sent after it was stored, received by her session.
    TEditorTarefa e(agente->sessao);
    e.Descricao = QStringLiteral("Retornar ligação do cliente");
    e.IDResponsavel = idAna;
    ASSERT_TRUE(e.Grava());
    ASSERT_TRUE(Espera([&] { return !daAna.isEmpty(); }));
    TMensagem m;
    m.FromString(daAna.first());
    EXPECT_EQ(m.Tipo, QStringLiteral("NOVA_TAREFA"));
    EXPECT_EQ(m.Valor, QStringLiteral("Retornar ligação do cliente"));
    EXPECT_EQ(m.IDUsuario_Destino, QString::number(idAna));
    EXPECT_EQ(m.IDUsuario_Criou, QString::number(idAdmin));
    // Every event comes back to its sender too; the one about "Minha" never existed.
    ASSERT_TRUE(Espera([&] { return !doChefe.isEmpty(); }));
    for (const QString& t : std::as_const(doChefe))
        EXPECT_FALSE(t.contains(QLatin1String("Minha")));

    // Ana (not an administrator) storing a task sends nothing.
    DefineModuloDados(ana->dm.get());
    TEditorTarefa daAnaTarefa(ana->sessao);
    daAnaTarefa.Descricao = QStringLiteral("Da Ana");
    ASSERT_TRUE(daAnaTarefa.Grava());
    // A later task for Bia marks the end: everything sent before it has arrived by then.
    DefineModuloDados(agente->dm.get());
    TEditorTarefa paraBia(agente->sessao);
    paraBia.Descricao = QStringLiteral("Para Bia");
    paraBia.IDResponsavel = idBia;
    ASSERT_TRUE(paraBia.Grava());
    ASSERT_TRUE(Espera([&] { return doChefe.join(u'|').contains(QLatin1String("Para Bia")); }));
    ASSERT_TRUE(Espera([&] { return daAna.join(u'|').contains(QLatin1String("Para Bia")); }));
    EXPECT_FALSE(doChefe.join(u'|').contains(QLatin1String("Da Ana")));
    EXPECT_FALSE(daAna.join(u'|').contains(QLatin1String("Da Ana")));
}

} // namespace
