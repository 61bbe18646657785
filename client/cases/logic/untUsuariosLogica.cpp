/*
 * Keeps the rules of a user record on top of a generic record object: it checks what is on screen,
 * then hands that object functions which compare the edit with what the server holds. The
 * constructor installs these functions and the destructor removes them. Saving first refuses what
 * the screen alone can show to be wrong, and leaves the duplicate login, the permission rule and
 * the last active administrator to the server check. The typed password is held only until the
 * save ends, so that the session can take it over. The groups and the user's clients are read in
 * jobs, which announce their end by signal whether or not the read worked.
 */
#include "client/cases/logic/untUsuariosLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/dmRelatorios.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbUsuarios.h"
#include "model/untRegrasAdministracao.h"

namespace {

const QString kUltimoAdministrador =
    QStringLiteral("Este é o último administrador ativo do sistema: ele não pode perder a marca de "
                   "administrador, ficar inativo nem ser apagado!");
const QString kNaoConferiu =
    QStringLiteral("Não foi possível conferir o usuário no servidor. Tente novamente.");
const QString kAssuntoClientes = QStringLiteral("clientes");

// In the checks below an empty optional means accepted, so a refusal must go out as a filled one.
// Campo names the field at fault and stays empty when there is none, as in a deletion.
std::optional<TRecusaCadastro> Recusado(const QString& Texto, const QString& Campo) {
    return TRecusaCadastro{Texto, Campo};
}

// Quantos administradores ativos há além do usuário do ID (nullopt: a contagem falhou).
std::optional<qint64> OutrosAdministradoresAtivos(qint64 ID) {
    try {
        // The user's own row is left out, so the result is what would remain after the change: if
        // user 7 is the only active administrator, the count for 7 is 0.
        return ModuloDados().Dados().count(TSQLUsuarios::Def(),
                                           QStringLiteral("Administrador=? and Inativo=? and ID<>?"),
                                           {true, false, ID});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Contagem dos administradores: %1").arg(QString::fromUtf8(e.what())));
        // A failed count must stay distinct from a count of 0; the callers refuse in both cases.
        return std::nullopt;
    }
}

// O que está guardado de um usuário: nullopt quando a leitura falhou; Existe falso quando ele
// não existe mais.
struct TGuardado {
    bool Existe = false;
    bool Administrador = false;
    bool Inativo = false;
    qint64 Grupo = 0;
};
std::optional<TGuardado> LeGuardado(qint64 ID) {
    std::unique_ptr<orm::ResultTable> t;
    // A read that throws leaves t null, and the test after the block turns that into nullopt.
    try {
        t = ModuloDados().Dados().select(
            TSQLUsuarios::Def(),
            {QStringLiteral("Administrador"), QStringLiteral("Inativo"), QStringLiteral("IDGrupo")},
            QStringLiteral("ID=?"), {ID});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Leitura do usuário %1: %2").arg(ID).arg(QString::fromUtf8(e.what())));
    }
    if (!t)
        return std::nullopt;
    TGuardado g;
    // The read worked but found no row: Existe stays false, which callers tell apart from a failed
    // read.
    if (t->rowCount() == 0)
        return g;
    g.Existe = true;
    g.Administrador = t->value(0, t->columnIndex(QStringLiteral("Administrador"))).toBool();
    g.Inativo = t->value(0, t->columnIndex(QStringLiteral("Inativo"))).toBool();
    g.Grupo = t->value(0, t->columnIndex(QStringLiteral("IDGrupo"))).toLongLong();
    return g;
}

// O usuário na tela, como a conferência no servidor o recebe (por valor).
struct TUsuarioNaTela {
    qint64 ID = 0;
    QString Login;
    bool Administrador = false;
    bool Inativo = false;
    qint64 Grupo = 0;
    bool SouAdministrador = false;
    qint64 MeuID = 0;
};

// As conferências que dependem do que está guardado (na thread do trabalho da gravação).
std::optional<TRecusaCadastro> ConfereNoServidor(const TUsuarioNaTela& U) {
    // O login de outro usuário: na inclusão e também na troca do login de um usuário gravado.
    std::optional<qint64> outros;
    try {
        // ID<>? keeps a user from colliding with their own stored login. The login arrives here
        // already trimmed and in upper case, because Salva writes it back before saving.
        outros = ModuloDados().Dados().count(TSQLUsuarios::Def(), QStringLiteral("Login=? and ID<>?"),
                                             {U.Login, U.ID});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Conferência do login: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!outros)
        return Recusado(QStringLiteral("Não foi possível conferir o login no servidor. Tente novamente."),
                        QStringLiteral("Login"));
    if (*outros > 0)
        return Recusado(QStringLiteral("Já existe um usuário com este login!"), QStringLiteral("Login"));

    // O que está guardado decide o que mudou.
    TGuardado antes;
    // A new user has nothing stored, so antes keeps its defaults: not an administrator, not
    // inactive, group 0.
    if (U.ID > 0) {
        const std::optional<TGuardado> g = LeGuardado(U.ID);
        if (!g)
            return Recusado(kNaoConferiu, QStringLiteral("Login"));
        if (!g->Existe)
            return Recusado(QStringLiteral("Este usuário não existe mais no servidor!"),
                            QStringLiteral("Login"));
        antes = *g;
    }
    // A regra de quem não é administrador, a mesma que o servidor confere.
    TSQLUsuarios guardado, nova;
    guardado.ID = U.ID;
    guardado.Administrador = antes.Administrador;
    guardado.IDGrupo = int(antes.Grupo);
    nova.ID = U.ID;
    nova.Administrador = U.Administrador;
    nova.IDGrupo = int(U.Grupo);
    // The rule takes the stored and the new state; a null stored state stands for an insertion,
    // just as the deletion check passes a null new state.
    if (const auto r = RecusaGravacaoUsuario(TQuemGrava{U.MeuID, U.SouAdministrador, nullptr},
                                             U.ID > 0 ? &guardado : nullptr, &nova))
        return Recusado(r->Texto, r->Campo);
    // Only a change that takes an active administrator out of that set needs the count. Example:
    // stored as active administrator, on screen still administrator but inactive, nobody else
    // left: restam is 0 and the refusal points to Inativo. Had the administrator mark been
    // removed, it would point to Administrador.
    if (U.ID > 0 && antes.Administrador && !antes.Inativo && (!U.Administrador || U.Inativo)) {
        const std::optional<qint64> restam = OutrosAdministradoresAtivos(U.ID);
        // A failed count refuses too, since nothing then proves that another administrator
        // remains.
        if (!restam || *restam == 0)
            return Recusado(kUltimoAdministrador,
                            U.Administrador ? QStringLiteral("Inativo") : QStringLiteral("Administrador"));
    }
    return std::nullopt;
}

// A exclusão: quem não é administrador não apaga um administrador; o último administrador ativo
// fica.
std::optional<TRecusaCadastro> ConfereExclusaoNoServidor(qint64 ID, qint64 MeuID, bool SouAdministrador) {
    const std::optional<TGuardado> g = LeGuardado(ID);
    if (!g)
        return Recusado(kNaoConferiu, QString());
    if (g->Existe) {
        TSQLUsuarios guardado;
        guardado.ID = ID;
        guardado.Administrador = g->Administrador;
        guardado.IDGrupo = int(g->Grupo);
        if (const auto r =
                RecusaGravacaoUsuario(TQuemGrava{MeuID, SouAdministrador, nullptr}, &guardado, nullptr))
            return Recusado(r->Texto, r->Campo);
    }
    // Deleting a missing user, a non-administrator or an inactive administrator does not lower the
    // number of active administrators, so no count is needed.
    if (!g->Existe || !g->Administrador || g->Inativo)
        return std::nullopt;
    const std::optional<qint64> restam = OutrosAdministradoresAtivos(ID);
    if (!restam || *restam == 0)
        return Recusado(kUltimoAdministrador, QString());
    return std::nullopt;
}

} // namespace

TUsuariosLogica::~TUsuariosLogica() {
    // Both functions capture this, while cadastro_ is only a reference to an object owned
    // elsewhere; left in place, they could be called after this object is gone.
    cadastro_.ConfereGravacao = nullptr;
    cadastro_.ConfereExclusao = nullptr;
}

TUsuariosLogica::TUsuariosLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), cadastro_(Cadastro), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar o usuário");
    // The entry with ID 0 is there before any load, so a record without a group has a matching
    // line from the start.
    grupos_.append(TItemLista{0, QStringLiteral("(sem grupo)")});
    cadastro_.ConfereGravacao = [this] { return conferenciaGravacao(); };
    cadastro_.ConfereExclusao = [this](qint64 ID) { return conferenciaExclusao(ID); };
    // Ends a save that ran in a job: a refusal brings its field over, a success passes the login
    // and password kept by Salva to the session.
    connect(&cadastro_, &TCadastro::Gravou, this, [this](const TResultado& r) {
        if (!r.Ok())
            CampoRecusado = cadastro_.CampoRecusado();
        else
            SenhaDoUsuarioGravada(sessao_, loginGravando_, senhaGravando_);
        // The password is dropped after success and failure alike.
        senhaGravando_.clear();
    });
}

void TUsuariosLogica::CarregaGruposAsync() {
    // The reading function captures the session pointer and not this; members are touched only in
    // the second function, which receives the result.
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TItemLista>>(
        QStringLiteral("grupos"),
        [sessao] {
            return LeListaDoServidor(*sessao, TSQLGruposAcesso::Def(), QStringLiteral("Nome"),
                                     QStringLiteral("ID>0 order by Nome"), {},
                                     QStringLiteral("Não foi possível ler os grupos de acesso"));
        },
        [this](TResultadoDe<QList<TItemLista>> r) {
            if (r.Ok()) {
                // Rebuilt only on success, with entry 0 first again; after a failure the previous
                // list stays.
                grupos_.clear();
                grupos_.append(TItemLista{0, QStringLiteral("(sem grupo)")});
                grupos_ << r.Valor();
            }
            Q_EMIT GruposCarregados(r);
        });
}

QList<TItemLista> TUsuariosLogica::ClientesDoUsuario() const {
    const qint64 id = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    if (id <= 0)
        return {};
    return LeLista(sessao_, TSQLClientes::Def(), QStringLiteral("Nome"),
                   QStringLiteral("ID_AtendentePadrao=?"), {id});
}

void TUsuariosLogica::CarregaClientesAsync(qint64 IDUsuario) {
    if (IDUsuario < 1) {
        // Without a stored user there is nothing to read: the pending request under this subject
        // is discarded before the list is emptied, and the signal still goes out with a default
        // result.
        trabalhos_.Descarta(kAssuntoClientes);
        clientes_.clear();
        idClientes_ = 0;
        Q_EMIT ClientesCarregados(TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TItemLista>>(
        kAssuntoClientes,
        [sessao, IDUsuario] {
            return LeListaDoServidor(*sessao, TSQLClientes::Def(), QStringLiteral("Nome"),
                                     QStringLiteral("ID_AtendentePadrao=?"), {IDUsuario},
                                     QStringLiteral("Não foi possível ler os clientes do usuário"));
        },
        [this, IDUsuario](TResultadoDe<QList<TItemLista>> r) {
            if (r.Ok()) {
                clientes_ = std::move(r.Valor());
                // List and owner ID change together, so after a failed read they still match each
                // other.
                idClientes_ = IDUsuario;
            }
            Q_EMIT ClientesCarregados(r);
        });
}

bool TUsuariosLogica::Insere() {
    if (!cadastro_.Insere())
        return false;
    cadastro_.SetaValor(QStringLiteral("Administrador"), false);
    cadastro_.SetaValor(QStringLiteral("IDGrupo"), 0);
    cadastro_.SetaValor(QStringLiteral("Auditoria"), QStringLiteral("uaNenhum"));
    // Sent after the defaults are set, so that listeners read them. Not administrator with group 0
    // is a pair that Salva refuses, so one of the two must be changed before saving.
    Q_EMIT cadastro_.Carregado();
    return true;
}

QString TUsuariosLogica::Recusa(const QString& Texto, const QString& Campo) {
    Mensagem(Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    CampoRecusado = Campo;
    return Campo;
}

TCadastro::TConferencia TUsuariosLogica::conferenciaGravacao() {
    // The values are copied here and the returned function holds only the copy, so it reads
    // neither the record nor the session when it runs later in the job.
    TUsuarioNaTela u;
    u.ID = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    u.Login = cadastro_.Valor(QStringLiteral("Login")).toString();
    u.Administrador = cadastro_.Valor(QStringLiteral("Administrador")).toBool();
    u.Inativo = cadastro_.Valor(QStringLiteral("Inativo")).toBool();
    u.Grupo = cadastro_.Valor(QStringLiteral("IDGrupo")).toLongLong();
    u.SouAdministrador = sessao_.Administrador();
    u.MeuID = sessao_.IDUsuario();
    return [u] { return ConfereNoServidor(u); };
}

TCadastro::TConferencia TUsuariosLogica::conferenciaExclusao(qint64 ID) {
    // An ID that was never stored gets an empty function, as there is no stored state to compare.
    if (ID <= 0)
        return {};
    const qint64 eu = sessao_.IDUsuario();
    const bool administrador = sessao_.Administrador();
    return [ID, eu, administrador] { return ConfereExclusaoNoServidor(ID, eu, administrador); };
}

bool TUsuariosLogica::Salva() {
    CampoRecusado.clear();
    if (!cadastro_.EmEdicao())
        return false;
    const qint64 id = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    // A entrada procura o login em maiúsculas: ele é guardado assim.
    const QString login = cadastro_.Valor(QStringLiteral("Login")).toString().trimmed().toUpper();
    // Written back only when it differs, and before the checks, so the record keeps the normalised
    // login even if the save is refused. Example: " ana " becomes "ANA".
    if (login != cadastro_.Valor(QStringLiteral("Login")).toString())
        cadastro_.SetaValor(QStringLiteral("Login"), login);
    if (login.isEmpty()) {
        Recusa(QStringLiteral("Você deve preencher o campo Login!"), QStringLiteral("Login"));
        return false;
    }
    if (!cadastro_.Valor(QStringLiteral("Administrador")).toBool() &&
        cadastro_.Valor(QStringLiteral("IDGrupo")).toLongLong() == 0) {
        Recusa(QStringLiteral("Se o usuário não é administrador, ele precisa pertencer a um grupo!"),
               QStringLiteral("IDGrupo"));
        return false;
    }
    // Only a new user must have a password; for a stored one an empty field means unchanged.
    if (id <= 0 && cadastro_.Valor(QStringLiteral("Senha")).toString().isEmpty()) {
        Recusa(QStringLiteral("Você deve preencher o campo Senha!"), QStringLiteral("Senha"));
        return false;
    }
    // A senha digitada ("" quando não mudou): gravada a do próprio usuário, a sessão passa a usá-la.
    loginGravando_ = login;
    // Login and password must be kept before cadastro_.Salva runs, because the Gravou handler
    // reads them.
    senhaGravando_ = cadastro_.Valor(QStringLiteral("Senha")).toString();
    // O resto confere o que está guardado, no trabalho da gravação (ou na hora, sem trabalhos).
    const bool ok = cadastro_.Salva();
    // Without jobs the result is already final here, so the session is updated at once; with jobs
    // that is left to the Gravou handler.
    if (!ok)
        CampoRecusado = cadastro_.CampoRecusado();
    else if (!cadastro_.Trabalhos())
        SenhaDoUsuarioGravada(sessao_, loginGravando_, senhaGravando_);
    // With jobs, a true result leaves the password in place, since the handler still needs it.
    if (!ok || !cadastro_.Trabalhos())
        senhaGravando_.clear();
    return ok;
}

bool TUsuariosLogica::Apaga() {
    // The deletion rules come in through ConfereExclusao, installed by the constructor.
    return cadastro_.Apaga();
}

bool TUsuariosLogica::EditaAssinaturas() {
    return cadastro_.EditaAssinaturas(EscolheAssinaturas);
}
