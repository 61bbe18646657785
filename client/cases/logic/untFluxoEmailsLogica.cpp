/*
 * Builds the board of pending e-mails per user, with pause state and open session, and pauses or
 * resumes a user's distribution. Free functions make the server calls and return plain values.
 * TFluxoEmails runs them as jobs and, when they end, puts the result into TModeloFluxo, a
 * two-level tree with users on top and their mailboxes below. A new board replaces the old one in
 * a model reset, while a confirmed pause changes just that user's row. Replies for the charts are
 * read and grouped inside the job and go straight to the callback without touching the model.
 */
#include "client/cases/logic/untFluxoEmailsLogica.h"

#include "client/logic/untNavegacao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "model/dbUsuariosLogados.h"
#include "platform/orm/DateTime.h"
#include "platform/rest/Client.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace {

const QString kOqueQuadro = QStringLiteral("Não foi possível carregar o fluxo de e-mails");
const QString kOquePausa = QStringLiteral("Não foi possível mudar a pausa do usuário");
const QString kOqueGraficos = QStringLiteral("Não foi possível carregar as respostas do usuário");

// Uma data e hora lida de uma tabela de resultado (dias, ou o texto ISO).
double DiaDe(const QVariant& Valor) {
    // A date may arrive as ISO text or already as a day count, depending on how the result came.
    // Both end up as a day count, which is what fDataHora and fromDayCount are given.
    if (Valor.typeId() == QMetaType::QString)
        return orm::isoToDayCount(Valor.toString());
    return Valor.toDouble();
}

// A primeira sessão aberta de um usuário.
struct TSessaoAberta {
    double Login = 0;
    QString Vendo, Versao;
};

// As sessões abertas por usuário, das linhas de UsuariosLogados (IDUsuario, DataHoraLogin,
// Visualizando, Versao, na ordem de ID).
QHash<qint64, TSessaoAberta> SessoesAbertas(const orm::ResultTable& l) {
    QHash<qint64, TSessaoAberta> sessoes;
    const int cU = l.columnIndex(u"IDUsuario"), cL = l.columnIndex(u"DataHoraLogin"),
              cV = l.columnIndex(u"Visualizando"), cS = l.columnIndex(u"Versao");
    for (int r = 0; r < l.rowCount(); ++r) {
        const qint64 id = l.value(r, cU).toLongLong();
        // Relies on the rows coming in ID order, which LeQuadroFluxo asks for. If user 7 has
        // sessions 3 and 8, session 3 is kept and 8 is ignored.
        if (!sessoes.contains(id)) // a primeira sessão do usuário
            sessoes.insert(id, {DiaDe(l.value(r, cL)), l.value(r, cV).toString(), l.value(r, cS).toString()});
    }
    return sessoes;
}

} // namespace

QString TUsuarioFluxo::Titulo() const {
    return Inativo ? Nome + QStringLiteral(" (inativo)") : Nome;
}

// -1 is no image, 0 is normal and 1 is paused. Botoes relies on these values to choose between
// pausing and resuming, so they must change together.
int TUsuarioFluxo::StatusImagem() const {
    if (Inativo)
        return -1;
    return EmPausa ? 1 : 0;
}

// The name and the time are ignored when the user is not paused, so callers may pass an empty name
// and 0.
QString TextoStatusFluxo(bool EmPausa, const QString& PausadoPor, double EmPausaEm) {
    if (!EmPausa)
        return QStringLiteral("Normal");
    return QStringLiteral("Em Pausa por ") + PausadoPor + QStringLiteral(" em ") +
           fDataHora(EmPausaEm, QStringLiteral("default"));
}

// Makes three reads, for users, pending counts and sessions, and joins them in memory by user ID,
// so the number of these queries does not grow with the number of users. If any of the three fails
// the whole board fails; a partial one is not returned.
TResultadoDe<TQuadroFluxo> LeQuadroFluxo(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    orm::Rest& con = ModuloDados().Dados();

    // 1. Os usuários, só com as colunas mostradas (a senha e o resto da linha ficam no servidor).
    auto u = con.select(TSQLUsuarios::Def(),
                        {QStringLiteral("Nome"), QStringLiteral("Inativo"), QStringLiteral("EmPausa"),
                         QStringLiteral("EmPausaPor"), QStringLiteral("EmPausaEm")},
                        QStringLiteral("ID>?"), {0});
    if (!u)
        return FalhaDoServidor(kOqueQuadro, con.lastErrorText());
    // 2. Os pendentes por agente e caixa, numa consulta agrupada.
    const QString sqlPendentes =
        QStringLiteral("select ID_Atendente, ID_Caixa, count(*) from %1 "
                       "where Localizacao=? and ID_Caixa>0 group by ID_Atendente, ID_Caixa")
            .arg(TSQLTicketsItem::Def().tableName);
    // The columns are read by position below, so the order in the select matters: 0 is the
    // attendant, 1 the mailbox, 2 the count. Items without a mailbox are left out of both the rows
    // and the total.
    auto p = con.readOnlyQuery(sqlPendentes, {int(tilEntrada)});
    if (!p)
        return FalhaDoServidor(kOqueQuadro, con.lastErrorText());
    // 3. As sessões abertas.
    auto l = con.select(TSQLUsuariosLogados::Def(),
                        {QStringLiteral("IDUsuario"), QStringLiteral("DataHoraLogin"),
                         QStringLiteral("Visualizando"), QStringLiteral("Versao")},
                        QStringLiteral("ID>? order by ID"), {0});
    if (!l)
        return FalhaDoServidor(kOqueQuadro, con.lastErrorText());

    // Os pendentes por usuário: caixa -> quantidade (em ordem de caixa).
    QHash<qint64, std::map<qint64, int>> pendentes;
    QList<qint64> caixas;
    int total = 0;
    for (int r = 0; r < p->rowCount(); ++r) {
        const qint64 atendente = p->value(r, 0).toLongLong();
        const qint64 caixa = p->value(r, 1).toLongLong();
        const int n = p->value(r, 2).toInt();
        // The inner map keeps mailboxes sorted by ID, which becomes the order of the child rows.
        pendentes[atendente][caixa] += n;
        caixas << caixa;
        // Counts rows of any attendant, including 0, who has no user row because users are read
        // with ID>0. With 10 items for attendant 0 and 4 for user 7, Total is 14 although the rows
        // add up to 4.
        total += n;
    }
    // 4. Os nomes das caixas que ainda não estão no cache, numa consulta.
    CarregaNomes({}, caixas);

    const QHash<qint64, TSessaoAberta> sessoes = SessoesAbertas(*l);

    const int cID = u->columnIndex(u"ID"), cNome = u->columnIndex(u"Nome"), cIn = u->columnIndex(u"Inativo"),
              cPa = u->columnIndex(u"EmPausa"), cPor = u->columnIndex(u"EmPausaPor"),
              cEm = u->columnIndex(u"EmPausaEm");
    // Filled in a pass of its own, before the rows are built, because the user who made a pause
    // may come later in the list than the one who is paused.
    QHash<qint64, QString> nomes;
    for (int r = 0; r < u->rowCount(); ++r)
        nomes.insert(u->value(r, cID).toLongLong(), u->value(r, cNome).toString());

    TQuadroFluxo q;
    q.Total = total;
    for (int r = 0; r < u->rowCount(); ++r) {
        TUsuarioFluxo f;
        f.ID = u->value(r, cID).toLongLong();
        f.Nome = u->value(r, cNome).toString();
        f.Inativo = u->value(r, cIn).toBool();
        f.EmPausa = u->value(r, cPa).toBool();
        // An inactive user gets no status text; the title already carries "(inativo)".
        if (!f.Inativo) {
            // Quem pausou está na lista que acabou de vir (só um usuário apagado é procurado).
            const qint64 por = u->value(r, cPor).toLongLong();
            QString nomePor;
            if (f.EmPausa && por > 0)
                nomePor = nomes.contains(por) ? nomes.value(por) : ::NomeUsuario(por);
            f.Status = TextoStatusFluxo(f.EmPausa, nomePor, DiaDe(u->value(r, cEm)));
        }
        // The user's count is the sum of the mailboxes: 3 in one and 4 in another give two child
        // rows and Pendentes 7. A user without pending items has no entry and stays at 0.
        const auto pend = pendentes.constFind(f.ID);
        if (pend != pendentes.constEnd())
            for (const auto& [caixa, n] : *pend) {
                f.Caixas << TPendentesCaixa{caixa, NomeCaixaComGrupo(caixa), n};
                f.Pendentes += n;
            }
        // O inativo só aparece enquanto ainda tem pendentes.
        if (f.Inativo && f.Caixas.isEmpty())
            continue;
        // Without an open session the login, active screen and version texts stay empty.
        if (const auto s = sessoes.constFind(f.ID); s != sessoes.constEnd()) {
            f.Logado = QStringLiteral("Logado em ") + fDataHora(s->Login, QStringLiteral("default"));
            f.Vendo = s->Vendo;
            f.Versao = s->Versao;
        }
        q.Usuarios << std::move(f);
    }
    // Ativos primeiro, depois por nome (na ordem do cliente).
    std::stable_sort(q.Usuarios.begin(), q.Usuarios.end(),
                     [](const TUsuarioFluxo& a, const TUsuarioFluxo& b) {
                         // Names are compared by the locale's rules, so accented letters sort as a
                         // reader expects. Users with equal names keep the order they were read
                         // in, because the sort is stable.
                         if (a.Inativo != b.Inativo)
                             return !a.Inativo;
                         return QString::localeAwareCompare(a.Nome, b.Nome) < 0;
                     });
    return q;
}

// Administrators may pause without a group being looked at; other users need the change right on
// this screen through their active group. With no active user the answer is no.
bool PodePausar(const TSessaoCliente& Sessao) {
    if (!Sessao.UsuarioAtivo)
        return false;
    if (Sessao.UsuarioAtivo->Administrador)
        return true;
    return Sessao.GrupoAcessoAtivo &&
           Sessao.GrupoAcessoAtivo->AcessosATela(IDTelaFluxoEmails).contains(acAltera);
}

TResultadoDe<TPausa> PausaUsuario(TSessaoCliente& Sessao, qint64 IDUsuario, bool Pausar) {
    if (!PodePausar(Sessao))
        return TResultado::Falha(QStringLiteral(
            "Seu usuário não tem permissão para pausar ou retomar a distribuição de e-mails!"));
    if (IDUsuario <= 0)
        return TResultado::Falha(kOquePausa + QStringLiteral(": nenhum usuário escolhido."));
    TEscopoSessao escopo(Sessao);
    // callMethod is reached through rest::Client, not through the general orm::Rest interface.
    // With another kind of connection the cast gives null and the call ends with a message instead
    // of a crash.
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return TResultado::Falha(kOquePausa + QStringLiteral(": sem conexão com o servidor"));
    // Só os campos da pausa mudam, numa transação curta do próprio servidor: uma mudança de grupo,
    // senha ou marcas feita por outro ao mesmo tempo nunca se perde.
    const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("ID"), IDUsuario},
                                                       {QStringLiteral("EmPausa"), Pausar},
                                                       {QStringLiteral("IDUsuario"), Sessao.IDUsuario()}})
                                 .toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> r = cliente->callMethod(QStringLiteral("PausaUsuario"), corpo, true);
    if (!r) {
        // A refusal carries the marker "PausaUsuario: ", which is 14 characters long. What follows
        // it is shown as it is, and anything before it is dropped. Other errors get the general
        // message with the error text as detail.
        const QString erro = cliente->lastErrorText();
        Loga(QStringLiteral("Pausa do usuário %1: %2").arg(IDUsuario).arg(erro));
        // A recusa do servidor (direito, usuário inativo ou ausente) vem com o seu texto.
        if (erro.contains(QStringLiteral("PausaUsuario: ")))
            return TResultado::Falha(erro.mid(erro.indexOf(QStringLiteral("PausaUsuario: ")) + 14));
        return FalhaDoServidor(kOquePausa, erro);
    }
    // The new state comes from the server's answer and not from Pausar, so the row shows what the
    // server reports.
    const QJsonObject o = QJsonDocument::fromJson(*r).object();
    TPausa p;
    p.EmPausa = o.value(QStringLiteral("EmPausa")).toBool();
    // The logged-in user is the one who has just made the change, so that name goes into the text,
    // with a lookup by ID if the loaded row has no name. UsuarioAtivo can be dereferenced because
    // PodePausar has already refused a session without one.
    p.Status = TextoStatusFluxo(p.EmPausa,
                                Sessao.UsuarioAtivo->Nome.isEmpty() ? ::NomeUsuario(Sessao.IDUsuario())
                                                                    : Sessao.UsuarioAtivo->Nome,
                                orm::isoToDayCount(o.value(QStringLiteral("EmPausaEm")).toString()));
    return p;
}

TResultadoDe<QList<TResposta>> LeRespostas(TSessaoCliente& Sessao, qint64 IDUsuario, const QDate& DataI,
                                           const QDate& DataF) {
    TEscopoSessao escopo(Sessao);
    orm::Rest& con = ModuloDados().Dados();
    // Both end days are covered in full: the same day as DataI and DataF spans 00:00:00 to
    // 23:59:59.
    const QString de = DataI.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
    const QString ate = DataF.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
    // The order by matters beyond this function: MontaGraficos lists periods as it first meets
    // them, so sorted rows are what makes the chart run forward in time.
    auto t = con.select(TSQLTicketsItem::Def(), {QStringLiteral("Enviado_EM"), QStringLiteral("ID_Caixa")},
                        QStringLiteral("ID_Atendente=? and Criado_Por=? and Enviado_EM between ? and ? "
                                       "order by Enviado_EM"),
                        {IDUsuario, int(tioInterno), de, ate});
    if (!t)
        return FalhaDoServidor(kOqueGraficos, con.lastErrorText());
    const int cE = t->columnIndex(u"Enviado_EM"), cC = t->columnIndex(u"ID_Caixa");
    QList<qint64> caixas;
    for (int r = 0; r < t->rowCount(); ++r)
        caixas << t->value(r, cC).toLongLong();
    // Loads the names together before the loop, so that NomeCaixaComGrupo does not have to fetch
    // them one at a time.
    CarregaNomes({}, caixas);
    QList<TResposta> lista;
    lista.reserve(t->rowCount());
    for (int r = 0; r < t->rowCount(); ++r) {
        TResposta x;
        x.EnviadoEm = orm::fromDayCount(DiaDe(t->value(r, cE)));
        x.IDCaixa = t->value(r, cC).toLongLong();
        x.Caixa = NomeCaixaComGrupo(x.IDCaixa);
        lista << x;
    }
    return lista;
}

QString HoraDaResposta(const QDateTime& EnviadoEm) {
    // Rounds to the nearest hour: 10:29 counts as 10:00 and 10:30 as 11:00. The hour is added to
    // the full date and time, so 23:45 falls at 00:00 of the next day.
    const QDateTime hora = EnviadoEm.time().minute() > 29 ? EnviadoEm.addSecs(3600) : EnviadoEm;
    return fData(hora, QStringLiteral("dd/mm/yyyy hh:")) + QStringLiteral("00");
}

// Counts replies per rounded hour and per mailbox. The label and count lists run in parallel, and
// each hash maps a label to its position in them. Replies at 10:10, 10:20 and 10:40 give counts 0,
// 2 and 1 for the blank period, 10:00 and 11:00.
TGraficosFluxo MontaGraficos(const QList<TResposta>& Respostas) {
    TGraficosFluxo g;
    // The blank period with count 0 takes position 0, so real periods start at 1. The mailbox
    // lists have no such entry.
    g.Periodos << QString();
    g.PorPeriodo << 0;
    QHash<QString, int> periodo, caixa;
    for (const TResposta& r : Respostas) {
        const QString h = HoraDaResposta(r.EnviadoEm);
        if (const auto it = periodo.constFind(h); it != periodo.constEnd()) {
            ++g.PorPeriodo[*it];
        } else {
            // The position must be recorded before the label is appended, since the list's size at
            // this point is the index the new entry will get.
            periodo.insert(h, int(g.Periodos.size()));
            g.Periodos << h;
            g.PorPeriodo << 1;
        }
        // Mailboxes are grouped by displayed name and not by ID, so two that show the same name
        // share one count.
        if (const auto it = caixa.constFind(r.Caixa); it != caixa.constEnd()) {
            ++g.PorCaixa[*it];
        } else {
            caixa.insert(r.Caixa, int(g.Caixas.size()));
            g.Caixas << r.Caixa;
            g.PorCaixa << 1;
        }
    }
    g.Total = int(Respostas.size());
    return g;
}

QString DicaPeriodo(const QString& Categoria, int Valor) {
    return QStringLiteral("Em ") + Categoria + QStringLiteral(" foram respondidos ") +
           QString::number(Valor) + QStringLiteral(" e-mails");
}

QString DicaCaixa(const QString& Categoria, int Valor) {
    return QString::number(Valor) + QStringLiteral(" e-mails enviados da caixa ") + Categoria;
}

// ---------------------------------------------------------------------------------------------
// Modelo

TModeloFluxo::TModeloFluxo(QObject* Dono) : QAbstractItemModel(Dono) {}

// Indexes hold row numbers of the old board, so the swap must sit inside a model reset, which
// makes views discard them. A row can be found again afterwards through IndiceUsuario.
void TModeloFluxo::Troca(TQuadroFluxo Quadro) {
    beginResetModel();
    quadro_ = std::move(Quadro);
    endResetModel();
}

// internalId: 0 nas linhas de usuário; 1 + a linha do usuário nas linhas de caixa.
QModelIndex TModeloFluxo::index(int Linha, int Coluna, const QModelIndex& Pai) const {
    if (Coluna < 0 || Coluna >= Grid_Colunas || Linha < 0)
        return {};
    if (!Pai.isValid())
        return Linha < quadro_.Usuarios.size() ? createIndex(Linha, Coluna, quintptr(0)) : QModelIndex();
    // A mailbox row has a non-zero internalId and no children, so nothing can be indexed below it.
    if (Pai.internalId() != 0 || Pai.row() >= quadro_.Usuarios.size())
        return {};
    if (Linha >= quadro_.Usuarios.at(Pai.row()).Caixas.size())
        return {};
    // A mailbox under user row 2 carries 3. The added 1 keeps children of user row 0 distinct from
    // user rows, whose internalId is 0.
    return createIndex(Linha, Coluna, quintptr(Pai.row() + 1));
}

QModelIndex TModeloFluxo::parent(const QModelIndex& Indice) const {
    if (!Indice.isValid() || Indice.internalId() == 0)
        return {};
    // Undoes the added 1: internalId 3 leads back to user row 2. The parent index is in column 0,
    // the column that rowCount gives children to.
    return createIndex(int(Indice.internalId() - 1), 0, quintptr(0));
}

int TModeloFluxo::rowCount(const QModelIndex& Pai) const {
    if (!Pai.isValid())
        return int(quadro_.Usuarios.size());
    // Children hang from column 0 alone, as Qt tree models expect; a mailbox row has none.
    if (Pai.internalId() != 0 || Pai.column() != 0)
        return 0;
    return int(quadro_.Usuarios.at(Pai.row()).Caixas.size());
}

int TModeloFluxo::columnCount(const QModelIndex&) const {
    return Grid_Colunas;
}

// Gives the same answer for a user row and for the mailboxes under it, so buttons, name and ID
// work on the user whichever of these rows has the focus. It returns -1 without a valid index.
int TModeloFluxo::LinhaUsuario(const QModelIndex& Indice) const {
    if (!Indice.isValid())
        return -1;
    return Indice.internalId() == 0 ? Indice.row() : int(Indice.internalId() - 1);
}

QVariant TModeloFluxo::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid() || (Papel != Qt::DisplayRole && Papel != Qt::EditRole && Papel != Qt::UserRole))
        return {};
    const TUsuarioFluxo& u = quadro_.Usuarios.at(LinhaUsuario(Indice));
    // Here Indice.row() is a position in the user's mailbox list, not in the user list. Mailbox
    // rows fill just the name and the quantity; their other columns stay blank.
    if (Indice.internalId() != 0) {
        const TPendentesCaixa& c = u.Caixas.at(Indice.row());
        if (Indice.column() == Grid_Usuario)
            return c.Caixa;
        if (Indice.column() == Grid_QtdeCasos)
            return c.Qtde;
        return {};
    }
    switch (Indice.column()) {
    case Grid_Usuario:
        return u.Titulo();
    case Grid_QtdeCasos:
        return u.Pendentes;
    case Grid_Status:
        return u.Status;
    case Grid_Logado:
        return u.Logado;
    case Grid_IDUsuario:
        return u.ID;
    case Grid_StatusImagem:
        return u.StatusImagem();
    case Grid_Vendo:
        return u.Vendo;
    case Grid_Versao:
        return u.Versao;
    default:
        return {};
    }
}

QVariant TModeloFluxo::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao != Qt::Horizontal || Papel != Qt::DisplayRole)
        return {};
    // The position in this list is the column number, so the order has to follow the Grid_
    // constants. Two columns have no title, and value() gives an empty text for a column past the
    // end.
    static const QStringList titulos{QStringLiteral("Usuário"),
                                     QStringLiteral(" E-mails Pendentes"),
                                     QStringLiteral("Status"),
                                     QStringLiteral("Logado"),
                                     QString(),
                                     QString(),
                                     QStringLiteral("Tela Ativa"),
                                     QStringLiteral("Versão do Executável")};
    return titulos.value(Secao);
}

// Gives an invalid index when the user is not on the board, for instance an inactive one without
// pending items.
QModelIndex TModeloFluxo::IndiceUsuario(qint64 IDUsuario, int Coluna) const {
    for (int r = 0; r < quadro_.Usuarios.size(); ++r)
        if (quadro_.Usuarios.at(r).ID == IDUsuario)
            return index(r, Coluna);
    return {};
}

// Changes the row in place so that the view keeps its expanded rows and selection, which a reset
// would lose. If the board was reloaded while the pause was running and the user is gone, nothing
// happens.
void TModeloFluxo::MudaPausa(qint64 IDUsuario, const TPausa& Pausa) {
    const QModelIndex i = IndiceUsuario(IDUsuario);
    if (!i.isValid())
        return;
    TUsuarioFluxo& u = quadro_.Usuarios[i.row()];
    u.EmPausa = Pausa.EmPausa;
    u.Status = Pausa.Status;
    // The whole row is announced because the status text and the image, which StatusImagem derives
    // from EmPausa, sit in different columns.
    Q_EMIT dataChanged(index(i.row(), 0), index(i.row(), Grid_Colunas - 1));
}

// ---------------------------------------------------------------------------------------------
// Tela

TFluxoEmails::TFluxoEmails(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), modelo_(this), trabalhos_(Sessao, this) {
    trabalhos_.Oque = kOqueQuadro;
    // A replaceable default: Pausa calls it after a successful change and skips it if it has been
    // emptied.
    AtualizaBloco = [this] { sessao_.Navega().AtualizaFluxoEmails(); };
}

// The job's lambda works with the session alone, and the model is changed when the result comes
// back. A failure leaves the previous board in place. Pronto learns just the outcome, since the
// board has been moved into the model by then.
void TFluxoEmails::Carrega(std::function<void(const TResultado&)> Pronto) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TQuadroFluxo>(
        QStringLiteral("quadro"), [sessao] { return LeQuadroFluxo(*sessao); },
        [this, Pronto = std::move(Pronto)](TResultadoDe<TQuadroFluxo> r) {
            if (r.Ok())
                modelo_.Troca(std::move(r.Valor()));
            if (Pronto)
                Pronto(r);
        });
}

TBotoesFluxo TFluxoEmails::Botoes(const QModelIndex& Foco, bool* Mudou) const {
    TBotoesFluxo b;
    const int linha = modelo_.LinhaUsuario(Foco);
    // Mudou may be null. False tells the caller that no user is in focus, so the returned buttons
    // do not describe anyone.
    if (Mudou)
        *Mudou = linha >= 0;
    if (linha < 0)
        return b;
    const TUsuarioFluxo& u = modelo_.Quadro().Usuarios.at(linha);
    // An active user has exactly one button on: image 0 gives Pausa and image 1 gives Play. An
    // inactive user, with image -1, has neither.
    b.Pausa = u.StatusImagem() == 0 && !u.Inativo;
    b.Play = !b.Pausa && !u.Inativo;
    return b;
}

QString TFluxoEmails::NomeUsuario(const QModelIndex& Foco) const {
    const int linha = modelo_.LinhaUsuario(Foco);
    return linha < 0 ? QString() : modelo_.Quadro().Usuarios.at(linha).Titulo();
}

// Returns 0 when nothing is in focus, which PausaUsuario refuses as no user chosen.
qint64 TFluxoEmails::IDUsuario(const QModelIndex& Foco) const {
    const int linha = modelo_.LinhaUsuario(Foco);
    return linha < 0 ? 0 : modelo_.Quadro().Usuarios.at(linha).ID;
}

QString TFluxoEmails::Pergunta(bool Pausar, const QString& Nome) {
    const QString entre = QLatin1Char('"') + Nome + QLatin1Char('"');
    return Pausar ? QStringLiteral("Confirma a pausa para o usuário ") + entre + u'?'
                  : QStringLiteral("Deseja voltar a distribuir e-mails para o usuário ") + entre + u'?';
}

void TFluxoEmails::Pausa(qint64 IDUsuario, bool Pausar, std::function<void(const TResultado&)> Pronto) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TPausa>(
        QStringLiteral("pausa"),
        [sessao, IDUsuario, Pausar] { return PausaUsuario(*sessao, IDUsuario, Pausar); },
        [this, IDUsuario, Pronto = std::move(Pronto)](TResultadoDe<TPausa> r) {
            if (r.Ok()) {
                // The row is updated first, then the block, then the caller is told, so Pronto
                // already finds the new state in the model. On failure the row keeps its old
                // state.
                modelo_.MudaPausa(IDUsuario, r.Valor());
                if (AtualizaBloco)
                    AtualizaBloco();
            }
            if (Pronto)
                Pronto(r);
        });
}

void TFluxoEmails::MontaGraficos(qint64 IDUsuario, const QDate& DataI, const QDate& DataF,
                                 std::function<void(const TResultadoDe<TGraficosFluxo>&)> Pronto) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TGraficosFluxo>(
        QStringLiteral("graficos"),
        [sessao, IDUsuario, DataI, DataF]() -> TResultadoDe<TGraficosFluxo> {
            TResultadoDe<QList<TResposta>> r = LeRespostas(*sessao, IDUsuario, DataI, DataF);
            // The failure is reduced to a plain TResultado because the two results hold different
            // value types; the error passes on without the list of replies.
            if (!r.Ok())
                return TResultado(r);
            // The leading :: is needed: inside this class the plain name refers to the member
            // function, which hides the free one that does the grouping.
            return ::MontaGraficos(r.Valor());
        },
        [Pronto = std::move(Pronto)](TResultadoDe<TGraficosFluxo> r) {
            if (Pronto)
                Pronto(r);
        });
}
