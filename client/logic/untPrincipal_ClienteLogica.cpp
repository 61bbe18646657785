/*
 * Drives the client's main window without drawing it: tiles and their counters, screens,
 * reminders, pending history, the server check and incoming messages. Counters are read in jobs,
 * copied to contadores_ when a job ends and announced by ContadoresMudaram; the Texto functions
 * then turn them into tile texts without touching the server. TRegistroTelas creates a screen the
 * first time it is needed and forgets it when it is destroyed. Pending history sits in a global
 * map read and changed under TravaGlobal, and an entry leaves it once saved. On closing, Encerra
 * stops the server check and writes the history before it deletes the session's login row.
 */
#include "client/logic/untPrincipal_ClienteLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untComInt_Cliente.h"
#include "client/logic/untLogin.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbConfigUsuario.h"
#include "model/dbGruposAcesso.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "model/dbUsuariosLogados.h"
#include "platform/ui/scripted_bridge.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSet>

#include <exception>

namespace {

// A conexão da sessão (a do programa quando a sessão não tem módulo próprio).
orm::Rest& Conexao(TSessaoCliente& Sessao) {
    return Sessao.dm ? Sessao.dm->Dados() : ModuloDados().Dados();
}

// A failed count gives an empty optional, not 0, so the callers can keep the earlier number
// instead of showing a false zero.
std::optional<qint64> Conta(TSessaoCliente& Sessao, const orm::TableDef& Tabela, const QString& Where,
                            const QVariantList& Params) {
    try {
        return Conexao(Sessao).count(Tabela, Where, Params);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Contador de %1: %2").arg(Tabela.tableName, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// Only exactly 1 takes the singular: "1 cliente", but "0 clientes" and "2 clientes".
QString Plural(qint64 N, const QString& Singular, const QString& PluralTexto) {
    return QString::number(N) + u' ' + (N == 1 ? Singular : PluralTexto);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Telas e blocos

const std::vector<TDefBloco>& BlocosPrincipal() {
    using T = TTamanhoBloco;
    using C = TCorBloco;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The ID ties a tile to its screen in TRegistroTelas and to the access right; the
    // entries do not follow ID order.
    static const std::vector<TDefBloco> blocos{
        {1, QStringLiteral("TileEmail"), QStringLiteral("E-mails"), 0, T::ExtraGrande, C::Verde},
        {9, QStringLiteral("TileTarefas"), QStringLiteral("Tarefas"), 0, T::Grande, C::Vermelho},
        {17, QStringLiteral("TilePresenciais"), QStringLiteral("Atendimentos Telefônicos e Presenciais"), 0,
         T::Grande, C::Azul},
        {18, QStringLiteral("TileChats"), QStringLiteral("Chats Online"), 0, T::Normal, C::Vermelho},
        {8, QStringLiteral("TileTickets"), QStringLiteral("Todos os Tickets"), 0, T::Normal, C::Amarelo},
        {7, QStringLiteral("TileClientes"), QStringLiteral("Clientes"), 0, T::Normal, C::Azul},
        {2, QStringLiteral("TileConfiguracoes"), QStringLiteral("Configurações"), 0, T::Normal, C::Preto},
        {3, QStringLiteral("TileCaixas"), QStringLiteral("Caixas"), 1, T::Grande, C::Azul},
        {14, QStringLiteral("TileAcompanhamento"), QStringLiteral("Acompanhamento de Clientes"), 1, T::Grande,
         C::Verde},
        {16, QStringLiteral("TileDicionario"), QStringLiteral("Gerenciar Corretor Ortográfico"), 1, T::Grande,
         C::Preto},
        {10, QStringLiteral("TileFluxoEmails"), QStringLiteral("Fluxo de E-mails"), 1, T::ExtraGrande,
         C::Vermelho},
        {4, QStringLiteral("TileAssinaturas"), QStringLiteral("Assinaturas"), 1, T::Normal, C::Amarelo},
        {12, QStringLiteral("TileGraficos"), QStringLiteral("Resumos e Gráficos"), 1, T::Normal, C::Verde},
        {15, QStringLiteral("TileRelatorios"), QStringLiteral("Relatórios"), 2, T::Grande, C::Preto},
        {5, QStringLiteral("TileUsuarios"), QStringLiteral("Usuários do Sistema"), 2, T::Normal,
         C::AzulEscuro},
        {6, QStringLiteral("TileGruposAcesso"), QStringLiteral("Grupos de Acesso"), 2, T::Normal,
         C::AzulEscuro},
        {0, QStringLiteral("TileSobre"), QStringLiteral("Sobre o Vexor Desk"), 2, T::Grande, C::Azul},
    };
    return blocos;
}

QMap<int, QString> DescricoesTelas() {
    QMap<int, QString> d;
    // The tile with ID 0 has no screen and is left out.
    for (const TDefBloco& b : BlocosPrincipal())
        if (b.ID > 0)
            d.insert(b.ID, b.Descricao);
    // Screens 11 and 13 have no tile to take a description from, so theirs are written here.
    d.insert(11, QStringLiteral("Cadastro de Respostas Prontas"));
    d.insert(13, QStringLiteral("Categorias de E-mails"));
    return d;
}

QColor CorDoBloco(const TCoresPermitidas& Cores, TCorBloco Cor) {
    switch (Cor) {
    case TCorBloco::Verde:
        return Cores.Verde;
    case TCorBloco::Amarelo:
        return Cores.Amarelo;
    case TCorBloco::Vermelho:
        return Cores.Vermelho;
    case TCorBloco::Azul:
        return Cores.Azul;
    case TCorBloco::Preto:
        return Cores.Preto;
    case TCorBloco::AzulEscuro:
        return Cores.AzulEscuro;
    }
    // Reached only by a value outside the enum, such as one cast from an integer. A new colour
    // needs its own case above or it will show as blue.
    return Cores.Azul;
}

// For example, (250, 100, 0) becomes (255, 115, 15). The result is opaque, because the alpha of
// the input is not carried over.
QColor FimGradiente(const QColor& Cor) {
    // A cor + 0F0F0F, canal a canal sem passar de FF.
    return QColor(std::min(Cor.red() + 15, 255), std::min(Cor.green() + 15, 255),
                  std::min(Cor.blue() + 15, 255));
}

QColor CorFundoQuadro() {
    // 16767935 = $FFDABF, na ordem azul, verde, vermelho do valor guardado.
    return QColor(0xBF, 0xDA, 0xFF);
}

// Registering an ID again replaces its factory and receiver but keeps a screen that is already
// open, which the old factory made.
void TRegistroTelas::Registra(int IDTela, TFabrica Fabrica, TReceptor Receptor) {
    Tela& t = telas_[IDTela];
    t.Fabrica = std::move(Fabrica);
    t.Receptor = std::move(Receptor);
}

// Returns the open screen or creates it. An unknown ID, or one without a factory and without an
// open screen, gives null.
QObject* TRegistroTelas::PegaFormTela(int IDTela) {
    auto it = telas_.find(IDTela);
    if (it == telas_.end())
        return nullptr;
    // A factory that returns null leaves Instancia null, so the next call tries again.
    if (!it->second.Instancia && it->second.Fabrica) {
        it->second.Instancia = it->second.Fabrica();
        // Clearing the pointer on destruction lets the next call create a new screen instead of
        // returning a dead one. The lambda holds this and the connection has no context object, so
        // the registry must outlive the screens it creates.
        if (it->second.Instancia)
            QObject::connect(it->second.Instancia, &QObject::destroyed,
                             [this, IDTela] { telas_[IDTela].Instancia = nullptr; });
    }
    return it->second.Instancia;
}

QObject* TRegistroTelas::Aberta(int IDTela) const {
    auto it = telas_.find(IDTela);
    return it == telas_.end() ? nullptr : it->second.Instancia;
}

// The receiver is checked before the screen is asked for, so no screen is created for a text that
// nobody would take.
bool TRegistroTelas::Entrega(int IDTela, const QString& Texto) {
    auto it = telas_.find(IDTela);
    if (it == telas_.end() || !it->second.Receptor)
        return false;
    QObject* tela = PegaFormTela(IDTela);
    // The receiver also runs when no screen could be created, so it must cope with a null object.
    // The true returned below means the text was handed over, not that a screen exists.
    it->second.Receptor(tela, Texto);
    return true;
}

QList<int> TRegistroTelas::Ids() const {
    QList<int> ids;
    for (const auto& [id, tela] : telas_)
        ids << id;
    return ids;
}

bool BlocoVisivel(const TSessaoCliente& Sessao, const TRegistroTelas& Registro, const TDefBloco& Bloco,
                  bool TemSobre) {
    // A tile without a screen has no registration or access right to check, so the caller decides.
    // The others need both.
    if (Bloco.ID <= 0)
        return TemSobre;
    return Registro.Registrada(Bloco.ID) && Sessao.AcessaTela(Bloco.ID);
}

// ---------------------------------------------------------------------------------------------
// Contadores

void ContaTarefas(TSessaoCliente& Sessao, TContadores& C) {
    // The same condition runs twice, with status 0 for the new tasks and 2 for the postponed ones.
    // The counts are independent: if one fails, its field keeps the old value and the other is
    // still updated.
    const QString where = QStringLiteral("IDResponsavel=? and Status=?");
    if (auto n = Conta(Sessao, TSQLTarefas::Def(), where, {Sessao.IDUsuario(), 0}))
        C.TarefasNovas = *n;
    if (auto n = Conta(Sessao, TSQLTarefas::Def(), where, {Sessao.IDUsuario(), 2}))
        C.TarefasAdiadas = *n;
}

void ContaFluxoEmails(TSessaoCliente& Sessao, TContadores& C) {
    // Inactive users are left out even when they are marked as paused.
    if (auto n = Conta(Sessao, TSQLUsuarios::Def(), QStringLiteral("Inativo=? and EmPausa=?"), {false, true}))
        C.UsuariosEmPausa = *n;
}

void ContaAcompanhamento(TSessaoCliente& Sessao, TContadores& C) {
    if (auto n = Conta(Sessao, TSQLClientes::Def(), QStringLiteral("Acompanhar=?"), {true}))
        C.ClientesAcompanhados = *n;
}

// A box counts as attended when the AcessaCaixas list of a group with at least one user contains
// it. With boxes 1, 2 and 3, a group with users listing 1 and 2, and an empty group listing 3, the
// result is 1.
void ContaCaixasSemAtendente(TSessaoCliente& Sessao, TContadores& C) {
    try {
        orm::Rest& con = Conexao(Sessao);
        auto caixas = con.select(TSQLCaixas::Def(), {QStringLiteral("ID")}, QStringLiteral("ID>?"), {0});
        auto grupos =
            con.select(TSQLGruposAcesso::Def(), {QStringLiteral("ID"), QStringLiteral("AcessaCaixas")},
                       QStringLiteral("ID>?"), {0});
        const QString sql = QStringLiteral("select IDGrupo, count(*) from %1 group by IDGrupo")
                                .arg(TSQLUsuarios::Def().tableName);
        // The database groups the users, so one row per group arrives instead of one per user.
        auto usuarios = con.readOnlyQuery(sql, {});
        // The number needs all three answers. Without one of them the counter stays as it was,
        // because a partial set would show attended boxes as unattended.
        if (!caixas || !grupos || !usuarios)
            return;
        QSet<qint64> gruposComUsuario;
        for (int r = 0; r < usuarios->rowCount(); ++r)
            if (usuarios->value(r, 1).toLongLong() > 0)
                gruposComUsuario.insert(usuarios->value(r, 0).toLongLong());
        // Caixas que algum grupo com usuários acessa.
        QSet<qint64> atendidas;
        const int colID = grupos->columnIndex(u"ID");
        const int colCaixas = grupos->columnIndex(u"AcessaCaixas");
        for (int r = 0; r < grupos->rowCount(); ++r) {
            // A group without users attends nobody, so its list is ignored.
            if (!gruposComUsuario.contains(grupos->value(r, colID).toLongLong()))
                continue;
            for (qint64 id : IDsDaLista(grupos->value(r, colCaixas).toString()))
                atendidas.insert(id);
        }
        qint64 sem = 0;
        const int colCaixa = caixas->columnIndex(u"ID");
        for (int r = 0; r < caixas->rowCount(); ++r)
            if (!atendidas.contains(caixas->value(r, colCaixa).toLongLong()))
                ++sem;
        // Written once at the end, so an exception halfway leaves the old number in place.
        C.CaixasSemAtendente = sem;
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Contador de caixas sem atendentes: ") + QString::fromUtf8(e.what()));
    }
}

void ContaDicionario(TSessaoCliente& Sessao, TContadores& C) {
    if (auto n = Conta(Sessao, TSQLPalavrasDicionario::Def(), QStringLiteral("Liberada=?"), {false}))
        C.PalavrasPendentes = *n;
}

// Reads all the counters in two queries. It fills a new TContadores and returns it whole or
// returns a failure, so old and new numbers are never mixed. Exceptions are not caught here;
// ContaTudo catches them for its own calls.
TResultadoDe<TContadores> LeContadores(TSessaoCliente& Sessao) {
    const QString oque = QStringLiteral("Não foi possível atualizar os contadores");
    orm::Rest& con = Conexao(Sessao);
    TContadores c;
    // As contagens simples numa instrução só.
    const QString contagens =
        QStringLiteral("select (select count(*) from %1 where IDResponsavel=? and Status=?), "
                       "(select count(*) from %1 where IDResponsavel=? and Status=?), "
                       "(select count(*) from %2 where Inativo=? and EmPausa=?), "
                       "(select count(*) from %3 where Acompanhar=?), "
                       "(select count(*) from %4 where Liberada=?)")
            .arg(TSQLTarefas::Def().tableName, TSQLUsuarios::Def().tableName, TSQLClientes::Def().tableName,
                 TSQLPalavrasDicionario::Def().tableName);
    const qint64 eu = Sessao.IDUsuario();
    // The values follow the order of the "?": user and status 0, user and status 2, not inactive
    // and paused, followed, not released. A change in the text above must be matched here.
    auto r = con.readOnlyQuery(contagens, {eu, 0, eu, 2, 0, 1, 1, 0});
    // The subqueries form a single row, so any other row count is treated as a failure.
    if (!r || r->rowCount() != 1)
        return FalhaDoServidor(oque, con.lastErrorText());
    c.TarefasNovas = r->value(0, 0).toLongLong();
    c.TarefasAdiadas = r->value(0, 1).toLongLong();
    c.UsuariosEmPausa = r->value(0, 2).toLongLong();
    c.ClientesAcompanhados = r->value(0, 3).toLongLong();
    c.PalavrasPendentes = r->value(0, 4).toLongLong();
    // As caixas sem atendente: caixas, grupos e usuários por grupo numa instrução.
    const QString caixas = QStringLiteral("select 0, ID, '' from %1 where ID>0 union all "
                                          "select 1, ID, AcessaCaixas from %2 where ID>0 union all "
                                          "select 2, IDGrupo, count(*) from %3 group by IDGrupo")
                               .arg(TSQLCaixas::Def().tableName, TSQLGruposAcesso::Def().tableName,
                                    TSQLUsuarios::Def().tableName);
    // The first column tells where a row came from and so how to read the third: 0 is a box, 1 a
    // group with its list of boxes, 2 a group with its number of users. The row (2, 5, 3) says
    // that group 5 has three users.
    auto l = con.readOnlyQuery(caixas, {});
    if (!l)
        return FalhaDoServidor(oque, con.lastErrorText());
    // The rows are only sorted into these sets here and are matched after the loop. A union has no
    // guaranteed order, so a group may arrive before its user count.
    QSet<qint64> gruposComUsuario, atendidas;
    QList<qint64> todas;
    QList<QPair<qint64, QString>> grupos;
    for (int i = 0; i < l->rowCount(); ++i) {
        const qint64 id = l->value(i, 1).toLongLong();
        switch (l->value(i, 0).toInt()) {
        case 0:
            todas << id;
            break;
        case 1:
            grupos << qMakePair(id, l->value(i, 2).toString());
            break;
        default:
            if (l->value(i, 2).toLongLong() > 0)
                gruposComUsuario.insert(id);
        }
    }
    // The same rule as in ContaCaixasSemAtendente: only groups with users make their boxes
    // attended.
    for (const auto& [grupo, lista] : grupos)
        if (gruposComUsuario.contains(grupo))
            for (qint64 id : IDsDaLista(lista))
                atendidas.insert(id);
    for (qint64 id : todas)
        if (!atendidas.contains(id))
            ++c.CaixasSemAtendente;
    return c;
}

// Replaces C as a whole on success. A failure or an exception is logged and leaves C untouched.
void ContaTudo(TSessaoCliente& Sessao, TContadores& C) {
    TResultadoDe<TContadores> r;
    try {
        r = LeContadores(Sessao);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Contadores: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (r.Ok())
        C = r.Valor();
    else
        Loga(r.Erro());
}

// With 3 new and 1 postponed, the title is "Tarefas (4)" and the lower text is "3 novas" and "1
// adiada" on separate lines.
TTextoContador TextoTarefas(const TContadores& C) {
    TTextoContador t;
    QString resumo;
    if (C.TarefasNovas > 0)
        resumo += QString::number(C.TarefasNovas) + QStringLiteral(" nova") +
                  (C.TarefasNovas > 1 ? QStringLiteral("s") : QString()) + QStringLiteral("\r\n");
    if (C.TarefasAdiadas > 0)
        resumo += QString::number(C.TarefasAdiadas) + QStringLiteral(" adiada") +
                  (C.TarefasAdiadas > 1 ? QStringLiteral("s") : QString());
    // With new tasks and no postponed ones the text ends in a line break, which is removed here.
    resumo = resumo.trimmed();
    t.Padrao = QStringLiteral("Tarefas");
    // With both counters at zero only the plain title is set, and the other fields keep their
    // defaults.
    if (!resumo.isEmpty()) {
        t.Padrao = QStringLiteral("Tarefas (%1)").arg(C.TarefasNovas + C.TarefasAdiadas);
        t.Visivel = true;
        t.SuperiorEsquerdo = QStringLiteral("Você tem tarefas pendentes.");
        t.InferiorEsquerdo = resumo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return t;
}

// The number of paused users goes to the title as well as to the warning: 2 gives "Fluxo de
// E-mails (2)" and the plural sentence.
TTextoContador TextoFluxoEmails(const TContadores& C) {
    TTextoContador t;
    t.Padrao = QStringLiteral("Fluxo de E-mails");
    if (C.UsuariosEmPausa > 0) {
        t.Padrao += QStringLiteral(" (%1)").arg(C.UsuariosEmPausa);
        t.Visivel = true;
        t.SuperiorEsquerdo =
            QStringLiteral("Atenção!\n\n") +
            (C.UsuariosEmPausa == 1
                 ? QStringLiteral("1 Usuário foi colocado Em Pausa")
                 : QStringLiteral("%1 Usuários foram colocados Em Pausa").arg(C.UsuariosEmPausa));
    }
    return t;
}

TTextoContador TextoAcompanhamento(const TContadores& C) {
    TTextoContador t;
    t.Padrao = QStringLiteral("Acompanhamento de Clientes");
    if (C.ClientesAcompanhados > 0) {
        t.Padrao += QStringLiteral(" (%1)").arg(C.ClientesAcompanhados);
        t.Visivel = true;
        t.InferiorEsquerdo =
            Plural(C.ClientesAcompanhados, QStringLiteral("cliente"), QStringLiteral("clientes"));
    }
    return t;
}

// Unlike the other tiles with counters, the title here stays without a number; the number appears
// only in the lower text.
TTextoContador TextoCaixasSemAtendente(const TContadores& C) {
    TTextoContador t;
    t.Padrao = QStringLiteral("Caixas");
    if (C.CaixasSemAtendente > 0) {
        t.Visivel = true;
        t.SuperiorEsquerdo = QStringLiteral("Existem caixas sem atendentes");
        t.InferiorEsquerdo = QString::number(C.CaixasSemAtendente) + QStringLiteral(" caixa(s)");
    }
    return t;
}

// With 2 pending words the title ends in "(2)" and the lower text is "2 palavras".
TTextoContador TextoDicionario(const TContadores& C) {
    TTextoContador t;
    t.Padrao = QStringLiteral("Gerenciar Corretor Ortográfico");
    if (C.PalavrasPendentes > 0) {
        t.Padrao += QStringLiteral(" (%1)").arg(C.PalavrasPendentes);
        t.Visivel = true;
        t.SuperiorEsquerdo = QStringLiteral("Existem palavras aguardando aprovação");
        t.InferiorEsquerdo =
            Plural(C.PalavrasPendentes, QStringLiteral("palavra"), QStringLiteral("palavras"));
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Lembretes

TLembretesTarefas::TLembretesTarefas(TRelogio Relogio) : relogio_(std::move(Relogio)) {
    // The clock can be supplied from outside; an empty one falls back to the computer's local
    // time.
    if (!relogio_)
        relogio_ = [] { return QDateTime::currentDateTime(); };
    QDateTime inicio = relogio_();
    inicio.setTime(QTime(inicio.time().hour(), inicio.time().minute(), 0));
    // Started at 10:15:40, ultima_ becomes 10:14:59, so a reminder set for 10:15:00 still falls
    // after it and is found.
    ultima_ = inicio.addSecs(-1); // o minuto corrente entra na primeira passada
}

// Returns the user's tasks whose reminder time is after ultima_ and up to now. The lower end is
// excluded and the upper one included, so consecutive passes neither overlap nor leave a gap: a
// reminder at 10:15:10 belongs to the pass that ends at 10:15:10, not to the next.
QList<qint64> TLembretesTarefas::Passada(TSessaoCliente& Sessao) {
    QDateTime agora = relogio_();
    // The milliseconds are cut because the SQL values have whole seconds. A second pass within the
    // same second then stops at the test below without a query.
    agora.setTime(QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
    QList<qint64> ids;
    if (agora <= ultima_)
        return ids; // relógio parado ou voltou: nada de novo, nada repetido
    const QString formato = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    auto tabela = Conexao(Sessao).select(
        TSQLTarefas::Def(), {QStringLiteral("ID")},
        QStringLiteral("IDResponsavel=? and Status in (0,2) and Avisar=? and AvisarEm>? and AvisarEm<=? "
                       "order by AvisarEm"),
        {Sessao.IDUsuario(), true, ultima_.toString(formato), agora.toString(formato)});
    if (!tabela)
        return ids; // falhou: a mesma janela de tempo entra na próxima passada
    const int col = tabela->columnIndex(u"ID");
    for (int r = 0; r < tabela->rowCount(); ++r)
        ids << tabela->value(r, col).toLongLong();
    // Moves only after the rows are read. An exception in the query leaves before this line, so
    // that interval is also asked for again.
    ultima_ = agora;
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Histórico pendente

int TGravadorHistorico::Pendentes() {
    QMutexLocker trava(&TravaGlobal());
    return int(HistoricoEmailsPendentes().size());
}

// Saves at most one entry per call and returns true only when one was saved, so the caller has to
// keep calling it while entries remain.
bool TGravadorHistorico::Passo(TSessaoCliente& Sessao) {
    // Depois de uma falha, o servidor descansa um pouco: o relógio de 25 ms não martela a conexão.
    if (espera_.isValid() && espera_.elapsed() < EsperaAposFalhaMs)
        return false;
    // Ends the rest period, so that the wait applies only after a new failure.
    espera_.invalidate();
    if (!Grava(Sessao)) {
        // Grava also returns false when the queue is empty, which is no failure. The rest starts
        // only if something is still waiting.
        if (Pendentes() > 0)
            espera_.start();
        return false;
    }
    return true;
}

// Saves the first pending entry in two steps, the history row and then its link to the ticket, and
// removes it from the queue only when both have worked. A false return or an exception leaves it
// there for another attempt.
bool TGravadorHistorico::Grava(TSessaoCliente& Sessao) {
    THistoricoEmails e;
    {
        // The lock covers just the copy of the entry. Holding it during the server calls would
        // block whoever else needs the lock for as long as the server takes.
        QMutexLocker trava(&TravaGlobal());
        const QMap<int, THistoricoEmails>& pendentes = HistoricoEmailsPendentes();
        if (pendentes.isEmpty())
            return false;
        e = pendentes.first();
    }
    try {
        orm::Rest& con = Conexao(Sessao);
        // If an earlier attempt inserted the row but failed to link it, its ID is remembered here.
        // With row 70 already saved, the retry goes straight to the link with 70 instead of
        // inserting the history twice.
        qint64 id = gravadas_.value(e.ID_TicketItem, 0);
        if (id == 0) {
            TSQLTicketsHistorico h;
            MontaHistorico(h, e.ID_Ticket, e.ID_TicketItem, e.Tipo, e.Texto, e.CaixaAnterior, e.CaixaNovo,
                           e.UsuarioAnterior, e.UsuarioNovo);
            id = con.add(h, true, false);
            // An ID of zero or less means that the row was not created, so nothing is remembered
            // and the next attempt inserts again.
            if (id <= 0)
                return false;
            gravadas_.insert(e.ID_TicketItem, id);
        }
        // An entry without a ticket has nothing to link and is finished after the insert.
        if (e.ID_Ticket > 0) {
            orm::Batch lote;
            TSQLTickets ticket;
            ticket.AssociaNoLote(lote, QStringLiteral("Historico"), e.ID_Ticket, id);
            if (!con.sendBatch(lote, nullptr))
                return false;
        }
    } catch (const std::exception& ex) {
        Loga(QStringLiteral("Histórico pendente: ") + QString::fromUtf8(ex.what()));
        return false;
    }
    // The remembered ID is needed only between the two steps. The removal from the queue uses
    // ID_TicketItem, so entries must be stored in the map under that key.
    gravadas_.remove(e.ID_TicketItem);
    QMutexLocker trava(&TravaGlobal());
    HistoricoEmailsPendentes().remove(e.ID_TicketItem);
    return true;
}

// Used on closing, so it calls Grava and not Passo: the rest after a failure does not apply. It
// stops at the first failure, and the deadline is tested between entries, so a slow save can go
// beyond PrazoMs. Returns how many entries remain.
int TGravadorHistorico::Esvazia(TSessaoCliente& Sessao, int PrazoMs) {
    QElapsedTimer relogio;
    relogio.start();
    while (Pendentes() > 0 && relogio.elapsed() < PrazoMs)
        if (!Grava(Sessao))
            break;
    const int restam = Pendentes();
    if (restam > 0)
        Loga(QStringLiteral("Fechamento: %1 entrada(s) de histórico não gravada(s)").arg(restam));
    return restam;
}

// ---------------------------------------------------------------------------------------------
// TPrincipalCliente

TPrincipalCliente::TPrincipalCliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, QObject* parent)
    : QObject(parent), sessao_(Sessao), registro_(Registro), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível atualizar os contadores");
}

QString TPrincipalCliente::TextoServidor() const {
    return QStringLiteral("Servidor: ") + LeConfigCliente(QStringLiteral("Servidor"), QString()).toUpper();
}

QString TPrincipalCliente::TextoUsuario() const {
    // Before login there is no active user, and only the label is shown.
    if (!sessao_.UsuarioAtivo)
        return QStringLiteral("Usuário: ");
    return QStringLiteral("Usuário: %1 (%2)").arg(sessao_.UsuarioAtivo->Nome, sessao_.UsuarioAtivo->Login);
}

// Reads all the counters in a job and replaces them together when it ends. The job holds a pointer
// to the session, which must exist while the job runs.
void TPrincipalCliente::AtualizaContadores() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TContadores>(
        QStringLiteral("contadores"), [sessao] { return LeContadores(*sessao); },
        [this](TResultadoDe<TContadores> r) {
            // Uma falha deixa os contadores como estavam (o elo avisa do servidor fora).
            if (!r.Ok()) {
                Loga(r.Erro());
                return;
            }
            contadores_ = r.Valor();
            Q_EMIT ContadoresMudaram();
        });
}

// Refreshes one or two counters without disturbing the rest. The job counts on a copy, and only
// the fields given by Campo1 and Campo2 are brought back. If another job updates the paused users
// while the tasks are being counted, the old number in this copy is not written over the new one.
void TPrincipalCliente::contaUm(const QString& Assunto, void (*Conta)(TSessaoCliente&, TContadores&),
                                qint64 TContadores::*Campo1, qint64 TContadores::*Campo2) {
    TSessaoCliente* sessao = &sessao_;
    const TContadores atual = contadores_;
    trabalhos_.Roda<TContadores>(
        Assunto,
        [sessao, Conta, atual]() -> TResultadoDe<TContadores> {
            // Starting from the current numbers matters because the Conta functions log failures
            // without reporting them. The fields then come back with the old values, and
            // ContadoresMudaram is still emitted.
            TContadores c = atual;
            Conta(*sessao, c);
            return c;
        },
        [this, Campo1, Campo2](TResultadoDe<TContadores> r) {
            if (!r.Ok())
                return;
            contadores_.*Campo1 = r.Valor().*Campo1;
            // Campo2 is null for the counters that fill a single field.
            if (Campo2)
                contadores_.*Campo2 = r.Valor().*Campo2;
            Q_EMIT ContadoresMudaram();
        });
}

void TPrincipalCliente::PoeTileTarefas() {
    // ContaTarefas fills two fields, so both are named; one left out would be counted and then
    // thrown away.
    contaUm(QStringLiteral("tarefas"), &ContaTarefas, &TContadores::TarefasNovas,
            &TContadores::TarefasAdiadas);
}

void TPrincipalCliente::PoeTileFluxoEmails() {
    contaUm(QStringLiteral("fluxo"), &ContaFluxoEmails, &TContadores::UsuariosEmPausa, nullptr);
}

void TPrincipalCliente::PoeTileAcompanhamento() {
    contaUm(QStringLiteral("acompanhamento"), &ContaAcompanhamento, &TContadores::ClientesAcompanhados,
            nullptr);
}

// Checks whether the server still answers and reconnects if it does not.
void TPrincipalCliente::ChecaElo() {
    // While a connection is being made, a check would only fail and ask for another one.
    if (!sessao_.dm || sessao_.dm->Conectando())
        return;
    // A consulta num trabalho: um servidor parado não prende a janela.
    Tdm* dm = sessao_.dm;
    trabalhos_.Roda<bool>(
        QStringLiteral("elo"),
        [dm]() -> TResultadoDe<bool> {
            // The count itself is not used; having an answer is what proves that the server is
            // there.
            if (!dm->Dados().count(TSQLCaixas::Def(), QStringLiteral("ID>?"), {1}))
                return FalhaDoServidor(QStringLiteral("Elo"), dm->PegaUltimoErro());
            return true;
        },
        [this](TResultadoDe<bool> r) {
            // The state is tested again because a reconnection may have begun while the job was
            // waiting.
            if (!r.Ok() && sessao_.dm && !sessao_.dm->Conectando()) {
                // The clock stops before the reconnection starts, so it does not ask for new
                // checks in the meantime.
                if (LigaRelogioElo)
                    LigaRelogioElo(false);
                sessao_.dm->ConectaServidor(); // religa o relógio ao terminar
            }
            LiberaMemoria();
        });
}

void TPrincipalCliente::PassadaLembretes() {
    // The query runs directly here and not in a job, so the caller waits for it.
    const QList<qint64> ids = lembretes_.Passada(sessao_);
    for (qint64 id : ids) {
        // Passada has already moved its interval forward, so an ID that is only logged will not be
        // offered again.
        if (AbreLembrete)
            AbreLembrete(id);
        else
            Loga(QStringLiteral("Lembrete da tarefa %1 sem janela de lembrete").arg(id));
    }
    // Runs even without reminders, so each pass also refreshes the task counters.
    PoeTileTarefas();
}

// Sorts a received message. A new task or a rejection addressed to this user is handled here and
// goes no further; the other messages go to screen 1 if the user has access to it. A logoff from
// another computer starts its check in a job and then also continues to that delivery.
void TPrincipalCliente::TrataMensagemInterna(const QString& Valor) {
    TEscopoSessao escopo(sessao_);
    try {
        TMensagem m;
        m.FromString(Valor);
        if (m.Tipo.isEmpty())
            return; // "PONG" e o que não é mensagem
        // The recipient arrives as text in the message, so the user's ID is compared as text.
        const QString eu = QString::number(sessao_.IDUsuario());
        const bool paraMim = m.IDUsuario_Destino == eu;
        if (m.Tipo == TipoMensagem::NOVA_TAREFA && paraMim) {
            if (AvisoNovaTarefa)
                AvisoNovaTarefa(m.Valor);
            PoeTileTarefas();
            return;
        }
        if (m.Tipo == TipoMensagem::EMAIL_REJEITADO && paraMim) {
            if (AvisoRejeicao)
                AvisoRejeicao(m.Valor);
            return;
        }
        // O aviso que este computador mandou volta para ele também: segue para a tela de e-mails.
        if (m.Tipo == TipoMensagem::DESLOGA_USUARIO && paraMim && m.Valor != sessao_.NomeComputador) {
            // A derrubada é das sessões que o outro computador apagou ao entrar, e pode chegar tarde
            // (esperou o elo dele voltar). Se a linha desta sessão ainda existe, esta entrada veio
            // depois da dele (quem entrou depois apagou a dele), e a derrubada não é para ela. Sem
            // resposta do servidor, vale a derrubada.
            const QString computador = m.Valor;
            // The job receives copies of the session data, so it checks the session as it was when
            // the message arrived.
            Tdm* dm = sessao_.dm;
            const qint64 idSessao = sessao_.IDSessao;
            const qint64 usuario = sessao_.IDUsuario();
            const QString esteComputador = sessao_.NomeComputador;
            trabalhos_.Roda<bool>(
                QString(),
                [dm, idSessao, usuario, esteComputador]() -> TResultadoDe<bool> {
                    // Without a connection module or a session ID there is no row to look for. The
                    // answer is false, and the logoff goes ahead.
                    if (!dm || idSessao <= 0)
                        return false;
                    // User and computer are tested along with the ID, so a row with the same ID
                    // that belongs to another login does not count as this session.
                    const std::optional<qint64> linhas = dm->Dados().count(
                        TSQLUsuariosLogados::Def(), QStringLiteral("ID=? and IDUsuario=? and Computador=?"),
                        {idSessao, usuario, esteComputador});
                    if (!linhas)
                        return FalhaDoServidor(QStringLiteral("Sessão"), dm->PegaUltimoErro());
                    return *linhas > 0;
                },
                [computador](TResultadoDe<bool> r) {
                    // Three outcomes: a failure is logged and the logoff goes ahead, an existing
                    // row cancels it, and no row lets it go ahead.
                    if (!r.Ok()) {
                        Loga(r.Erro());
                    } else if (r.Valor()) {
                        // The computer name comes from the message, so the log takes at most its
                        // first 80 characters.
                        Loga(QStringLiteral("DESLOGA_USUARIO do computador %1 ignorada: esta sessão começou "
                                            "depois da que a mandou")
                                 .arg(computador.left(80)));
                        return;
                    }
                    // The notice comes before the program is ended, so the user learns which
                    // computer caused it.
                    Mensagem(QStringLiteral("Você foi deslogado pelo computador ") + computador + u'!',
                             QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
                    KillApplication(false);
                });
        }
        // A tela de e-mails só é criada para quem tem o direito de acesso a ela.
        if (sessao_.AcessaTela(1))
            registro_.Entrega(1, Valor);
    } catch (const ui::TerminateRequested&) {
        // Handled ahead of std::exception so that a request to end the program reaches the caller
        // instead of being logged as a discarded message.
        throw;
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Mensagem recebida descartada: ") + QString::fromUtf8(e.what()));
    }
}

// Only a Yes confirms; any other answer keeps the program open.
bool TPrincipalCliente::ConfirmaFechamento() {
    return Mensagem(QStringLiteral("Deseja fechar o Vexor Desk?"), QStringLiteral("Confirme"),
                    MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The order matters: the clock stops first so that no new check starts during the closing, then
// the history is written while the session is still registered, and the login row goes last. An
// error in deleting it is logged and does not stop the closing.
void TPrincipalCliente::Encerra(int PrazoHistoricoMs) {
    if (LigaRelogioElo)
        LigaRelogioElo(false);
    historico_.Esvazia(sessao_, PrazoHistoricoMs);
    try {
        ApagaUsuarioLogado(sessao_);
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Fechamento: ") + QString::fromUtf8(e.what()));
    }
}

TConfigTelaUsuario CarregaConfigTelaUsuario(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    TConfigTelaUsuario c;
    auto linha = TSQLConfigUsuario::CriaEPopula(QStringLiteral("IDUsuario=?"), {Sessao.IDUsuario()});
    // A user without a saved row gets the standard skin and the default values of
    // TConfigTelaUsuario for the rest. Nothing is written to the database.
    if (!linha->fillOne()) {
        c.Skin = QStringLiteral("Office2013White");
        return c;
    }
    c.Efeito = int(linha->EfeitoTela);
    // A duration of zero or less becomes 500 ms in the result, while the saved row keeps its
    // value.
    c.DuracaoMs = linha->DuracaoEfeito > 0 ? linha->DuracaoEfeito : 500;
    // An empty skin is filled in and saved, so this load can also write to the database; the next
    // one will find the name there.
    if (linha->Skin.isEmpty()) {
        linha->Skin = QStringLiteral("Office2013White");
        linha->Salva();
    }
    c.Skin = linha->Skin;
    return c;
}
