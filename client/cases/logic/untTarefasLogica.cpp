/*
 * Reads, edits, deletes and reminds about user tasks, and notifies the responsible user when an
 * administrator assigns one. Task queries, editor and reminder work on TSQLTarefas rows, with
 * dates converted from and to day counts. Much of the work exists twice: a direct call that
 * blocks, and a variant that runs the same read or write through TTrabalhos and hands a TResultado
 * to a callback. The editor's background load and save work on a copy of the editor and bring the
 * fields back after success, while the reminder sends a batch prepared beforehand. Rights come
 * from the session's user and access group.
 */
#include "client/cases/logic/untTarefasLogica.h"

#include "client/logic/untComInt_Cliente.h"
#include "common/untComInt_Comum.h"
#include "common/untCores.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbConfigUsuario.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"
#include "platform/ui/message_box.h"

#include <QSet>

#include <algorithm>

namespace {

// Builds the placeholders for an "in (...)" clause: 3 gives "?,?,?" and 0 gives an empty string,
// so callers test for an empty list first. The values travel separately in the parameter list.
QString ListaDeMarcas(int Quantidade) {
    QStringList marcas;
    for (int i = 0; i < Quantidade; ++i)
        marcas << QStringLiteral("?");
    return marcas.join(u',');
}

// The order matters: without an active user nothing is allowed, an administrator passes without
// looking at the group, and anyone else needs the right in the access group for this screen. A
// missing group means no right.
bool TemDireito(const TSessaoCliente& Sessao, TAcesso Acesso) {
    if (!Sessao.UsuarioAtivo)
        return false;
    if (Sessao.UsuarioAtivo->Administrador)
        return true;
    return Sessao.GrupoAcessoAtivo && Sessao.GrupoAcessoAtivo->AcessosATela(IDTelaTarefas).contains(Acesso);
}

} // namespace

// The position in the list is the stored status number, so the order must not change:
// TLembreteTarefa writes 1, 2 and 3 directly.
const QStringList& TextosStatusTarefa() {
    static const QStringList t{QStringLiteral("Novo"), QStringLiteral("Cumprido"), QStringLiteral("Adiado"),
                               QStringLiteral("Cancelado")};
    return t;
}

// value() tolerates numbers outside the list: 2 gives "Adiado", while -1 or 4 gives an empty text
// instead of an invalid access.
QString TextoStatusTarefa(int Status) {
    return TextosStatusTarefa().value(Status);
}

QList<TUsuarioLista> UsuariosAtivos(TSessaoCliente& Sessao) {
    return LeUsuariosAtivos(Sessao).Valor();
}

// The job keeps a pointer to the session, not a copy, so the session must outlive it.
void PedeUsuariosAtivos(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                        std::function<void(TResultadoDe<QList<TUsuarioLista>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<QList<TUsuarioLista>>(
        QStringLiteral("usuarios"), [sessao] { return LeUsuariosAtivos(*sessao); }, std::move(Pronto));
}

TResultadoDe<QList<TUsuarioLista>> LeUsuariosAtivos(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    QList<TUsuarioLista> lista;
    auto u = TSQLUsuarios::CriaEPopula(QStringLiteral("inativo=? order by nome"), {false},
                                       QStringLiteral("ID,Nome"));
    // A null table is a failed query; a table without rows is a valid, empty answer. The other
    // reads here make the same distinction.
    if (!u->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os usuários"));
    while (u->fillOne())
        lista << TUsuarioLista{u->ID, u->Nome};
    // A ordem final é a do cliente (o banco ordena pelos bytes).
    std::stable_sort(lista.begin(), lista.end(), [](const TUsuarioLista& a, const TUsuarioLista& b) {
        return QString::localeAwareCompare(a.Nome, b.Nome) < 0;
    });
    return lista;
}

// Writes the where clause and fills Params in the order of its marks. With ListaUsuarios, users 7
// and 9 and statuses 0 and 2 give "IDResponsavel in (?,?) and status in (?,?)" with 7, 9, 0, 2. An
// empty list adds no restriction, so with both empty the clause is empty and matches every task.
QString CondicaoTarefas(const TSessaoCliente& Sessao, bool ListaUsuarios, const QList<qint64>& Usuarios,
                        const QList<int>& Status, QVariantList& Params) {
    Params.clear();
    QString status;
    QVariantList paramsStatus;
    if (!Status.isEmpty()) {
        status = QStringLiteral(" status in (") + ListaDeMarcas(int(Status.size())) + QStringLiteral(") ");
        for (int s : Status)
            paramsStatus << s;
    }
    if (ListaUsuarios) {
        QString usuarios;
        if (!Usuarios.isEmpty()) {
            usuarios = QStringLiteral("IDResponsavel in (") + ListaDeMarcas(int(Usuarios.size())) + u')';
            for (qint64 id : Usuarios)
                Params << id;
        }
        // The status values are collected apart and appended here because their marks come after
        // those of the users; swapping the two would bind user IDs to statuses.
        Params << paramsStatus;
        if (!usuarios.isEmpty() && !status.isEmpty())
            return usuarios + QStringLiteral(" and ") + status;
        return usuarios + status;
    }
    // Without the user list the caller's Usuarios is ignored and the clause is tied to the
    // session's own user.
    Params << Sessao.IDUsuario();
    Params << paramsStatus;
    QString w = QStringLiteral("IDResponsavel=?");
    if (!status.isEmpty())
        w += QStringLiteral(" and ") + status;
    return w;
}

// ---------------------------------------------------------------------------------------------
// Tela de tarefas

TTarefas::TTarefas(TSessaoCliente& Sessao, bool LeUsuarios) : sessao_(Sessao) {
    // The three rights are worked out once, at construction; a later change of user or group in
    // the session does not reach this object.
    incluir_ = TemDireito(Sessao, acInclui);
    alterar_ = TemDireito(Sessao, acAltera);
    apagar_ = TemDireito(Sessao, acApaga);
    // This read blocks. With LeUsuarios false, Usuarios stays empty until someone else fills it,
    // for instance with the answer of PedeUsuariosAtivos.
    if (LeUsuarios)
        Usuarios = UsuariosAtivos(Sessao);
    UsuariosMarcados << Sessao.IDUsuario();
}

bool TTarefas::ListaUsuariosVisivel() const {
    return sessao_.Administrador();
}

// Gives the marked users in the order of Usuarios, not in the order of marking, and nothing for
// those who can't see the user list.
QList<TUsuarioLista> TTarefas::Recursos() const {
    QList<TUsuarioLista> r;
    if (!ListaUsuariosVisivel())
        return r;
    for (const TUsuarioLista& u : Usuarios)
        if (UsuariosMarcados.contains(u.ID))
            r << u;
    return r;
}

// Touches no screen object and takes the clause ready-made, which lets both versions of
// CarregaTarefas use it, one directly and the other inside a job.
TResultadoDe<std::vector<TEventoTarefa>> LeTarefas(TSessaoCliente& Sessao, const QString& Where,
                                                   const QVariantList& Params) {
    TEscopoSessao escopo(Sessao);
    auto t = TSQLTarefas::CriaEPopula(
        Where, Params, QStringLiteral("Descricao,IDResponsavel,DataInicio,DataTermino,Grupo,Cor,Status"));
    if (!t->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar as tarefas"));
    std::vector<TEventoTarefa> tarefas;
    tarefas.reserve(size_t(t->fillTable()->rowCount()));
    while (t->fillOne()) {
        TEventoTarefa e;
        e.ID = t->ID;
        e.Descricao = t->Descricao;
        e.Inicio = orm::fromDayCount(t->DataInicio);
        e.Termino = orm::fromDayCount(t->DataTermino);
        e.Grupo = t->Grupo;
        e.Cor = CorDoWindows(t->Cor);
        e.Status = t->Status;
        e.IDResponsavel = t->IDResponsavel;
        tarefas.push_back(std::move(e));
    }
    return tarefas;
}

// A marked ID that is not in Usuarios is dropped. If none remains, CondicaoTarefas receives an
// empty list and, for an administrator, does not filter by user.
QString TTarefas::condicao(QVariantList& Params) const {
    QList<qint64> usuarios;
    for (const TUsuarioLista& u : std::as_const(Usuarios)) // só os da lista (ativos)
        if (UsuariosMarcados.contains(u.ID))
            usuarios << u.ID;
    return CondicaoTarefas(sessao_, ListaUsuariosVisivel(), usuarios, StatusMarcados, Params);
}

bool TTarefas::CarregaTarefas() {
    QVariantList params;
    const QString where = condicao(params);
    TResultadoDe<std::vector<TEventoTarefa>> r = LeTarefas(sessao_, where, params);
    if (!r.Ok())
        return false;
    // Replaced only after a successful read, so a failure keeps the tasks already loaded.
    tarefas_ = std::move(r.Valor());
    return true;
}

void TTarefas::CarregaTarefas(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto) {
    QVariantList params;
    // The clause and its values are fixed before the job starts; marks changed while it runs count
    // only for the next load.
    const QString where = condicao(params);
    TSessaoCliente* sessao = &sessao_;
    Trabalhos.Roda<std::vector<TEventoTarefa>>(
        QStringLiteral("tarefas"), [sessao, where, params] { return LeTarefas(*sessao, where, params); },
        [this, Pronto = std::move(Pronto)](TResultadoDe<std::vector<TEventoTarefa>> r) {
            if (r.Ok())
                tarefas_ = std::move(r.Valor());
            // Pronto is optional here and also runs after a failure, with tarefas_ unchanged.
            if (Pronto)
                Pronto(r);
        });
}

TResultadoDe<TCadastroTarefa> LeCadastroTarefa(TSessaoCliente& Sessao, qint64 IDTarefa) {
    auto t = TSQLTarefas::CriaEPopula(QStringLiteral("ID=?"), {IDTarefa}, QStringLiteral("ID,IDUsuario"));
    if (!t->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler a tarefa"));
    TCadastroTarefa c;
    // A task that is not found is not a failure: the record goes back as it was created, and
    // ApagaTarefa stops when IDUsuario is not positive.
    if (t->fillOne()) {
        c.IDUsuario = t->IDUsuario;
        c.Nome = NomeUsuario(t->IDUsuario);
    }
    return c;
}

TResultado ApagaTarefaServidor(TSessaoCliente& Sessao, qint64 IDTarefa) {
    orm::Rest& d = ModuloDados().Dados();
    if (!d.remove(TSQLTarefas::Def(), IDTarefa))
        return FalhaDoServidor(QStringLiteral("Não foi possível apagar a tarefa"), d.lastErrorText());
    return {};
}

namespace {

// "Apagar Tarefa" depois de saber quem a cadastrou: o aviso a quem não cadastrou, ou a confirmação.
bool PodeApagarTarefa(const TSessaoCliente& Sessao, const TCadastroTarefa& Cadastro) {
    // What counts is who registered the task, not who is responsible for it, and administrators
    // get no exception.
    if (Cadastro.IDUsuario != Sessao.IDUsuario()) {
        Mensagem(QStringLiteral("Você não tem permissão para apagar essa tarefa! ") +
                     QStringLiteral("\r\n\r\n") + QStringLiteral("Ela foi cadastrada pelo usuário ") +
                     Cadastro.Nome + u'.',
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // MB_DEFBUTTON2 puts the initial focus on "No", so a hasty Enter does not delete.
    return Mensagem(QStringLiteral("Confirma a exclusão dessa tarefa?"), QStringLiteral("Confirme"),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

} // namespace

// Deletes in three steps: one job reads who registered the task, the window shows the warning or
// the question, and a second job removes the row. Apagou runs only after the removal succeeds.
void TTarefas::ApagaTarefa(qint64 IDTarefa, TTrabalhos& Trabalhos, std::function<void()> Apagou) {
    if (IDTarefa <= 0 || !apagar_)
        return;
    TSessaoCliente* sessao = &sessao_;
    TTrabalhos* trabalhos = &Trabalhos; // vive menos que este objeto e roda os "aplica" na janela
    Trabalhos.Roda<TCadastroTarefa>(
        QStringLiteral("apagar"), [sessao, IDTarefa] { return LeCadastroTarefa(*sessao, IDTarefa); },
        [sessao, trabalhos, IDTarefa, Apagou = std::move(Apagou)](TResultadoDe<TCadastroTarefa> c) {
            if (!MostraResultado(c) || c.Valor().IDUsuario <= 0 || !PodeApagarTarefa(*sessao, c.Valor()))
                return;
            // The second job starts from the callback of the first because the question needs the
            // window, while the removal must stay out of it.
            trabalhos->Roda<bool>(
                QStringLiteral("apagar"),
                [sessao, IDTarefa]() -> TResultadoDe<bool> {
                    const TResultado r = ApagaTarefaServidor(*sessao, IDTarefa);
                    if (!r.Ok())
                        return r;
                    return true;
                },
                [Apagou](TResultadoDe<bool> r) {
                    if (MostraResultado(r) && Apagou)
                        Apagou();
                });
        });
}

// ---------------------------------------------------------------------------------------------
// Editor

TEditorTarefa::TEditorTarefa(TSessaoCliente& Sessao) : sessao_(Sessao) {
    IDResponsavel = Sessao.IDUsuario();
    QDateTime agora = QDateTime::currentDateTime();
    // Drops seconds and milliseconds before adding the half hours: opened at 14:07:42, the editor
    // proposes 14:37 to 15:07.
    agora.setTime(QTime(agora.time().hour(), agora.time().minute()));
    Inicio = agora.addSecs(30 * 60);
    Termino = Inicio.addSecs(30 * 60);
}

QString TEditorTarefa::Titulo() const {
    return idTarefa_ == 0 ? QStringLiteral("Nova Tarefa") : QStringLiteral("Editando Tarefa");
}

// Loads a task into the editor with blocking queries. Zero or a negative ID means a new task and
// leaves the other fields as they are. PedeTarefa calls this on a copy, which it discards when the
// answer is false.
bool TEditorTarefa::SetaIDTarefa(qint64 ID) {
    idTarefa_ = ID;
    idUsuario_ = 0;
    if (ID <= 0) {
        idTarefa_ = 0;
        return true;
    }
    TEscopoSessao escopo(sessao_);
    auto t = TSQLTarefas::CriaEPopula(ID);
    // A row that was not found is recognised by its ID differing from the requested one.
    if (t->ID != ID)
        return false;
    Descricao = t->Descricao;
    Inicio = orm::fromDayCount(t->DataInicio);
    Termino = orm::fromDayCount(t->DataTermino);
    Grupo = t->Grupo;
    SetaIDCliente(t->IDCliente);
    Avisar = t->Avisar;
    Observacoes = t->Observacoes;
    Cor = t->Cor;
    Status = t->Status;
    IDResponsavel = t->IDResponsavel;
    // A stored zero means no reminder time and becomes an invalid QDateTime; Grava does the
    // reverse conversion.
    AvisarEm = t->AvisarEm > 0 ? orm::fromDayCount(t->AvisarEm) : QDateTime();
    idUsuario_ = t->IDUsuario;
    return true;
}

void TEditorTarefa::SetaIDCliente(qint64 ID) {
    idCliente_ = ID;
    // The old name is cleared first, so a client that can't be read leaves an empty name and never
    // the name of the previous one.
    nomeCliente_.clear();
    if (ID > 0) {
        TEscopoSessao escopo(sessao_);
        auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {ID}, QStringLiteral("Nome"));
        if (c->fillOne())
            nomeCliente_ = c->Nome;
    }
}

QStringList TEditorTarefa::Grupos() {
    return LeGrupos(sessao_).Valor();
}

// Carries the state between the editor and its background copy, field by field. A new editor field
// must be added here too, or PedeTarefa and PedeGravacao will lose it on the way back.
void TEditorTarefa::CopiaDe(const TEditorTarefa& Outro) {
    idTarefa_ = Outro.idTarefa_;
    idCliente_ = Outro.idCliente_;
    idUsuario_ = Outro.idUsuario_;
    nomeCliente_ = Outro.nomeCliente_;
    Descricao = Outro.Descricao;
    Inicio = Outro.Inicio;
    Termino = Outro.Termino;
    Observacoes = Outro.Observacoes;
    Grupo = Outro.Grupo;
    Avisar = Outro.Avisar;
    AvisarEm = Outro.AvisarEm;
    Cor = Outro.Cor;
    Status = Outro.Status;
    IDResponsavel = Outro.IDResponsavel;
}

TResultadoDe<QStringList> TEditorTarefa::LeGrupos(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    // The "group by" already gives one row per group; the loop below also drops names made only of
    // spaces.
    auto t = TSQLTarefas::CriaEPopula(QStringLiteral("Grupo<>'' group by Grupo order by Grupo"),
                                      QStringLiteral("Grupo"));
    if (!t->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os grupos"));
    QStringList g;
    while (t->fillOne())
        if (!t->Grupo.trimmed().isEmpty() && !g.contains(t->Grupo))
            g << t->Grupo;
    return g;
}

bool TEditorTarefa::EscolheResponsavel() const {
    return sessao_.Administrador();
}

// Returns the first problem found, or an empty text when the task can be saved. Campo may be null
// and is written only when there is a problem, so the caller can't rely on it otherwise.
QString TEditorTarefa::Valida(QString* Campo) const {
    auto falta = [&](const QString& nome) {
        if (Campo)
            *Campo = nome;
        return QStringLiteral("Você deve preencher o campo ") + nome + u'!';
    };
    if (Descricao.trimmed().isEmpty())
        return falta(QStringLiteral("Descrição"));
    if (!Inicio.isValid())
        return falta(QStringLiteral("Data de Início"));
    if (!Termino.isValid())
        return falta(QStringLiteral("Data de Término"));
    // Equal start and end are accepted: 10:00 to 10:00 passes, 10:00 to 09:59 does not.
    if (Termino < Inicio) {
        if (Campo)
            *Campo = QStringLiteral("Data de Término");
        return QStringLiteral("A data de início não pode ser maior que a data de término do compromisso!");
    }
    return {};
}

// Validates, then updates the existing row or inserts a new one, depending on idTarefa_. False
// covers invalid fields, a task that no longer exists and a refused write; the caller gets no
// reason.
bool TEditorTarefa::Grava(bool Avisa) {
    if (!Valida().isEmpty())
        return false;
    TEscopoSessao escopo(sessao_);
    std::unique_ptr<TSQLTarefas> t;
    if (idTarefa_ != 0) {
        // The current row is read before being changed, so the columns the editor doesn't set,
        // such as IDUsuario, keep their values.
        t = TSQLTarefas::CriaEPopula(idTarefa_);
        if (t->ID != idTarefa_)
            return false;
    } else {
        t = std::make_unique<TSQLTarefas>();
        // Who registered the task is recorded only on insertion; PodeApagarTarefa depends on it
        // later.
        t->IDUsuario = int(sessao_.IDUsuario());
    }
    // Quem não é administrador só tem tarefas suas.
    if (!sessao_.Administrador())
        IDResponsavel = sessao_.IDUsuario();
    t->Descricao = Descricao;
    t->IDCliente = int(idCliente_);
    t->IDResponsavel = int(IDResponsavel);
    t->Observacoes = Observacoes;
    t->DataInicio = orm::toDayCount(Inicio);
    t->DataTermino = orm::toDayCount(Termino);
    t->Grupo = Grupo;
    t->Cor = Cor;
    t->Avisar = Avisar;
    t->Status = Status;
    // With the reminder off, AvisarEm is not touched. With it on but without a valid time, zero is
    // stored.
    if (Avisar)
        t->AvisarEm = AvisarEm.isValid() ? orm::toDayCount(AvisarEm) : 0.0;
    if (idTarefa_ != 0) {
        if (!t->Salva())
            return false;
    } else {
        const qint64 id = t->Insere(true, false);
        if (id <= 0)
            return false;
        // The new ID goes to the row for the notice and to the editor, so that saving again
        // updates this task instead of inserting a second one.
        t->ID = id;
        idTarefa_ = id;
        idUsuario_ = t->IDUsuario;
    }
    // The result of the notice is ignored: the task is already saved, and a failed notice does not
    // turn that into a failure.
    if (Avisa)
        AvisaNovaTarefa(sessao_, *t);
    return true;
}

// Builds a row from the editor's memory, without a query and with few fields, among them the two
// AvisaNovaTarefa reads: Descricao and IDResponsavel.
std::unique_ptr<TSQLTarefas> TEditorTarefa::Gravada() const {
    auto t = std::make_unique<TSQLTarefas>();
    t->ID = idTarefa_;
    t->Descricao = Descricao;
    t->IDResponsavel = int(IDResponsavel);
    t->IDUsuario = int(idUsuario_);
    return t;
}

// Notifies only when an administrator gives the task to somebody else; a task for oneself or
// without a responsible user returns false with nothing sent.
bool AvisaNovaTarefa(TSessaoCliente& Sessao, const TSQLTarefas& Tarefa) {
    if (!Sessao.Administrador() || Tarefa.IDResponsavel == Sessao.IDUsuario() || Tarefa.IDResponsavel <= 0)
        return false;
    const TMensagem m{QString(TipoMensagem::NOVA_TAREFA),
                      Tarefa.Descricao,
                      QStringLiteral("0"),
                      QString::number(Sessao.IDUsuario()),
                      QString::number(Tarefa.IDResponsavel),
                      FormataCriadoEm(QDateTime::currentDateTime())};
    // An available Eventos takes the message and its answer is returned; otherwise it goes through
    // EnviaMensagemInterna, whose outcome is not checked.
    if (Sessao.Eventos)
        return Sessao.Eventos->Envia(m);
    EnviaMensagemInterna(m.Tipo, m.Valor, 0, Sessao.IDUsuario(), Tarefa.IDResponsavel);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lembrete

QString FormataHorario(const QDateTime& Horario, const QDate& Hoje) {
    // On the day given in Hoje only the time appears, "14:30"; on any other day the date comes
    // first, "06/03/2024 14:30".
    if (Horario.date() == Hoje)
        return Horario.toString(QStringLiteral("HH:mm"));
    return Horario.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Accepts whole numbers from 1 up, ignoring spaces around them: " 15 " gives 15, while "0", "-3",
// "abc" and an empty text give 5.
int MinutosAdiamento(const QString& Texto) {
    bool ok = false;
    const int n = Texto.trimmed().toInt(&ok);
    return ok && n >= 1 ? n : 5;
}

TLembreteTarefa::TLembreteTarefa(TSessaoCliente& Sessao) : sessao_(Sessao) {}

// Has three outcomes: a failure when the query fails, a success with a null pointer when the task
// doesn't exist or the ID is not positive, and a success with the task. Callers must test the
// pointer as well as the result.
TResultadoDe<std::shared_ptr<TSQLTarefas>> TLembreteTarefa::LeTarefa(TSessaoCliente& Sessao, qint64 ID) {
    if (ID <= 0)
        return std::shared_ptr<TSQLTarefas>();
    std::shared_ptr<TSQLTarefas> t = TSQLTarefas::CriaEPopula(QStringLiteral("ID=?"), {ID});
    if (!t->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler a tarefa"));
    if (!t->fillOne() || t->ID != ID)
        return std::shared_ptr<TSQLTarefas>();
    return t;
}

QString TLembreteTarefa::Descricao() const {
    return tarefa_ ? tarefa_->Descricao : QString();
}

QString TLembreteTarefa::Grupo() const {
    return tarefa_ ? tarefa_->Grupo : QString();
}

QString TLembreteTarefa::Horario(const QDate& Hoje) const {
    if (!tarefa_)
        return {};
    return FormataHorario(orm::fromDayCount(tarefa_->DataInicio), Hoje) + QStringLiteral(" até ") +
           FormataHorario(orm::fromDayCount(tarefa_->DataTermino), Hoje);
}

QColor TLembreteTarefa::Cor(const QColor& Padrao) const {
    // Zero or a negative number counts as no colour chosen.
    if (!tarefa_ || tarefa_->Cor <= 0)
        return Padrao;
    return CorDoWindows(tarefa_->Cor, Padrao);
}

// Names just the three columns a reminder changes, so answering it does not write the description,
// dates or responsible user. Without a task the batch is empty, which GravaLote reports as a task
// not found.
orm::Batch TLembreteTarefa::Lote() const {
    orm::Batch lote;
    if (tarefa_)
        lote.update(*tarefa_,
                    {QStringLiteral("Status"), QStringLiteral("Avisar"), QStringLiteral("AvisarEm")});
    return lote;
}

TResultado TLembreteTarefa::GravaLote(TSessaoCliente& Sessao, const orm::Batch& Lote) {
    if (Lote.empty())
        return TResultado::Falha(QStringLiteral("A tarefa não foi encontrada."));
    TEscopoSessao escopo(Sessao);
    orm::Rest& d = ModuloDados().Dados();
    if (!d.sendBatch(Lote, nullptr))
        return FalhaDoServidor(QStringLiteral("Não foi possível gravar a tarefa"), d.lastErrorText());
    return {};
}

bool TLembreteTarefa::Grava() {
    return tarefa_ && GravaLote(sessao_, Lote()).Ok();
}

// Changes only the task in memory, like the other two MudaPara methods; Grava or PedeGravacao must
// follow. The numbers are positions in TextosStatusTarefa.
void TLembreteTarefa::MudaParaCumprida() {
    if (tarefa_)
        tarefa_->Status = 1;
}

void TLembreteTarefa::MudaParaAdiada(const QString& Minutos, const QDateTime& Agora) {
    if (!tarefa_)
        return;
    tarefa_->Status = 2;
    tarefa_->Avisar = true;
    // Counts from Agora, not from the previous reminder time: "10" at 09:00 gives 09:10. The
    // qint64 conversion comes before the multiplication so that a large number of minutes doesn't
    // overflow an int.
    tarefa_->AvisarEm = orm::toDayCount(Agora.addSecs(qint64(MinutosAdiamento(Minutos)) * 60));
}

void TLembreteTarefa::MudaParaCancelada() {
    if (tarefa_)
        tarefa_->Status = 3;
}

// Opening the editor requires both the user's setting and the right to change tasks. A user
// without a configuration row gets false, not a failure.
TResultadoDe<bool> TLembreteTarefa::AbreEditorAposCumprir(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    auto cfg = TSQLConfigUsuario::CriaEPopula(QStringLiteral("IDUsuario=?"), {Sessao.IDUsuario()});
    if (!cfg->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler a configuração do usuário"));
    return cfg->fillOne() && cfg->AposLembreteAbrirTarefa && TemDireito(Sessao, acAltera);
}

bool TLembreteTarefa::Cumprir(bool* AbreEditor) {
    // Cleared before anything can return, so the caller reads a defined value even when the task
    // is missing or the save fails.
    if (AbreEditor)
        *AbreEditor = false;
    if (!tarefa_)
        return false;
    MudaParaCumprida();
    if (!Grava())
        return false;
    // Consulted only after the save, and its outcome does not change the true returned below.
    if (AbreEditor)
        *AbreEditor = AbreEditorAposCumprir(sessao_).Valor();
    return true;
}

bool TLembreteTarefa::Adiar(const QString& Minutos, const QDateTime& Agora) {
    if (!tarefa_)
        return false;
    MudaParaAdiada(Minutos, Agora);
    return Grava();
}

bool TLembreteTarefa::Cancelar() {
    if (!tarefa_)
        return false;
    MudaParaCancelada();
    return Grava();
}

void TLembreteTarefa::PedeTarefa(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 ID,
                                 std::function<void(TResultadoDe<std::shared_ptr<TSQLTarefas>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<std::shared_ptr<TSQLTarefas>>(
        QStringLiteral("tarefa"), [sessao, ID] { return LeTarefa(*sessao, ID); }, std::move(Pronto));
}

void TLembreteTarefa::PedeGravacao(TTrabalhos& Trabalhos, bool Cumprida,
                                   std::function<void(TResultadoDe<bool>)> Pronto) const {
    TSessaoCliente* sessao = &sessao_;
    // Lote() runs here, before the job starts, so the MudaPara method must already have been
    // called; the job itself uses the batch and the session, not this object.
    Trabalhos.Roda<bool>(
        QString(),
        [sessao, lote = Lote(), Cumprida]() -> TResultadoDe<bool> {
            const TResultado r = GravaLote(*sessao, lote);
            if (!r.Ok())
                return r;
            // The user's setting is read only for a fulfilled task; for the other answers the &&
            // stops before the query.
            return Cumprida && AbreEditorAposCumprir(*sessao).Valor();
        },
        std::move(Pronto));
}

void TEditorTarefa::PedeOpcoes(
    TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
    std::function<void(TResultadoDe<std::pair<QStringList, QList<TUsuarioLista>>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<std::pair<QStringList, QList<TUsuarioLista>>>(
        QStringLiteral("opcoes"),
        [sessao]() -> TResultadoDe<std::pair<QStringList, QList<TUsuarioLista>>> {
            // Both lists come from one job, one after the other, and the first failure ends it, so
            // Pronto never receives half of the options.
            TResultadoDe<QStringList> g = LeGrupos(*sessao);
            if (!g.Ok())
                return TResultado(g);
            TResultadoDe<QList<TUsuarioLista>> u = LeUsuariosAtivos(*sessao);
            if (!u.Ok())
                return TResultado(u);
            return std::make_pair(g.Valor(), u.Valor());
        },
        std::move(Pronto));
}

void TEditorTarefa::PedeTarefa(TTrabalhos& Trabalhos, qint64 ID,
                               std::function<void(const TResultado&)> Pronto) {
    // The job fills a copy because the window may be using this editor's fields meanwhile; they
    // are replaced together in the callback, and only on success.
    auto copia = std::make_shared<TEditorTarefa>(*this);
    Trabalhos.Roda<bool>(
        QStringLiteral("tarefa"),
        [copia, ID]() -> TResultadoDe<bool> {
            if (!copia->SetaIDTarefa(ID))
                return FalhaDoServidor(QStringLiteral("Não foi possível carregar a tarefa"));
            return true;
        },
        [this, copia, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (r.Ok())
                CopiaDe(*copia);
            // Called after success and failure alike, without testing for an empty function, so a
            // callable Pronto is required.
            Pronto(r);
        });
}

void TEditorTarefa::PedeCliente(TTrabalhos& Trabalhos, qint64 ID, std::function<void()> Pronto) {
    // The ID is set at once with an empty name, and the name arrives later from the job. With no
    // client there is nothing to look up and Pronto is not called.
    DefineCliente(ID, QString());
    if (ID <= 0)
        return;
    auto copia = std::make_shared<TEditorTarefa>(*this);
    Trabalhos.Roda<bool>(
        QStringLiteral("cliente"),
        [copia, ID]() -> TResultadoDe<bool> {
            copia->SetaIDCliente(ID);
            return true;
        },
        [this, copia, ID, Pronto = std::move(Pronto)](TResultadoDe<bool>) {
            // Discards an answer that arrived late: if client 5 is chosen and then 8, the name of
            // 5 finds idCliente_ at 8 and is ignored, without calling Pronto.
            if (idCliente_ != ID)
                return;
            DefineCliente(ID, copia->NomeCliente());
            Pronto();
        });
}

void TEditorTarefa::PedeGravacao(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto) {
    auto copia = std::make_shared<TEditorTarefa>(*this);
    TSessaoCliente* sessao = &sessao_;
    Trabalhos.Roda<bool>(
        QString(),
        [copia, sessao]() -> TResultadoDe<bool> {
            const QString oque = QStringLiteral("Não foi possível gravar a tarefa");
            // The job sends the notice itself only when the session has no Eventos; otherwise it
            // saves without notifying.
            const bool avisaAqui = sessao->Eventos == nullptr;
            try {
                if (!copia->Grava(avisaAqui))
                    return FalhaDoServidor(oque);
            } catch (const std::exception& e) {
                // An exception becomes a failure result with the same opening text, so Pronto gets
                // its answer through the usual path.
                return FalhaDaExcecao(oque, e);
            }
            return true;
        },
        [this, copia, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            // Brings back what the save set in the copy, above all the ID of a new task, so the
            // next save from this editor is an update. After a failure the fields stay as typed.
            if (r.Ok())
                CopiaDe(*copia);
            Pronto(r);
        });
}
