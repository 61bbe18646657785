#include "client/cases/logic/untUsuariosLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbUsuarios.h"

namespace {

orm::Rest& Conexao(TSessaoCliente& Sessao) {
    return Sessao.dm ? Sessao.dm->Dados() : ModuloDados().Dados();
}

const QString kUltimoAdministrador =
    QStringLiteral("Este é o último administrador ativo do sistema: ele não pode perder a marca de "
                   "administrador, ficar inativo nem ser apagado!");

} // namespace

TUsuariosLogica::TUsuariosLogica(TSessaoCliente& Sessao, TCadastro& Cadastro)
    : sessao_(Sessao), cadastro_(Cadastro) {}

void TUsuariosLogica::CarregaGrupos() {
    grupos_.clear();
    grupos_.append(TItemLista{0, QStringLiteral("(sem grupo)")});
    grupos_ << LeLista(sessao_, TSQLGruposAcesso::Def(), QStringLiteral("Nome"),
                       QStringLiteral("ID>0 order by Nome"));
}

QList<TItemLista> TUsuariosLogica::ClientesDoUsuario() const {
    const qint64 id = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    if (id <= 0)
        return {};
    return LeLista(sessao_, TSQLClientes::Def(), QStringLiteral("Nome"),
                   QStringLiteral("ID_AtendentePadrao=?"), {id});
}

bool TUsuariosLogica::Insere() {
    if (!cadastro_.Insere())
        return false;
    cadastro_.SetaValor(QStringLiteral("Administrador"), false);
    cadastro_.SetaValor(QStringLiteral("IDGrupo"), 0);
    cadastro_.SetaValor(QStringLiteral("Auditoria"), QStringLiteral("uaNenhum"));
    Q_EMIT cadastro_.Carregado();
    return true;
}

QString TUsuariosLogica::Recusa(const QString& Texto, const QString& Campo) {
    Mensagem(Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    CampoRecusado = Campo;
    return Campo;
}

std::optional<qint64> TUsuariosLogica::OutrosAdministradoresAtivos(qint64 ID) const {
    try {
        return Conexao(sessao_).count(TSQLUsuarios::Def(),
                                      QStringLiteral("Administrador=? and Inativo=? and ID<>?"),
                                      {true, false, ID});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Contagem dos administradores: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

QString TUsuariosLogica::Confere() {
    CampoRecusado.clear();
    const qint64 id = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    // A entrada procura o login em maiúsculas: ele é guardado assim.
    const QString login = cadastro_.Valor(QStringLiteral("Login")).toString().trimmed().toUpper();
    if (login != cadastro_.Valor(QStringLiteral("Login")).toString())
        cadastro_.SetaValor(QStringLiteral("Login"), login);
    const bool administrador = cadastro_.Valor(QStringLiteral("Administrador")).toBool();
    const bool inativo = cadastro_.Valor(QStringLiteral("Inativo")).toBool();
    const qint64 grupo = cadastro_.Valor(QStringLiteral("IDGrupo")).toLongLong();

    if (login.isEmpty())
        return Recusa(QStringLiteral("Você deve preencher o campo Login!"), QStringLiteral("Login"));
    // O login de outro usuário: na inclusão e também na troca do login de um usuário gravado.
    std::optional<qint64> outros;
    try {
        outros =
            Conexao(sessao_).count(TSQLUsuarios::Def(), QStringLiteral("Login=? and ID<>?"), {login, id});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Conferência do login: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!outros)
        return Recusa(QStringLiteral("Não foi possível conferir o login no servidor. Tente novamente."),
                      QStringLiteral("Login"));
    if (*outros > 0)
        return Recusa(QStringLiteral("Já existe um usuário com este login!"), QStringLiteral("Login"));
    if (!administrador && grupo == 0)
        return Recusa(QStringLiteral("Se o usuário não é administrador, ele precisa pertencer a um grupo!"),
                      QStringLiteral("IDGrupo"));
    if (id <= 0 && cadastro_.Valor(QStringLiteral("Senha")).toString().isEmpty())
        return Recusa(QStringLiteral("Você deve preencher o campo Senha!"), QStringLiteral("Senha"));

    // O que está guardado decide o que mudou.
    bool adminAntes = false, inativoAntes = false;
    qint64 grupoAntes = 0;
    if (id > 0) {
        TEscopoSessao escopo(sessao_);
        auto guardado = TSQLUsuarios::CriaEPopula(id);
        if (guardado->ID != id)
            return Recusa(QStringLiteral("Este usuário não existe mais no servidor!"),
                          QStringLiteral("Login"));
        adminAntes = guardado->Administrador;
        inativoAntes = guardado->Inativo;
        grupoAntes = guardado->IDGrupo;
    }
    const bool souAdministrador = sessao_.Administrador();
    if (!souAdministrador && administrador != adminAntes)
        return Recusa(QStringLiteral("Somente um administrador pode marcar ou desmarcar um usuário como "
                                     "administrador do sistema!"),
                      QStringLiteral("Administrador"));
    if (!souAdministrador && id > 0 && id == sessao_.IDUsuario() && grupo != grupoAntes)
        return Recusa(QStringLiteral("Você não pode trocar o seu próprio grupo de acesso!"),
                      QStringLiteral("IDGrupo"));
    if (id > 0 && adminAntes && !inativoAntes && (!administrador || inativo)) {
        const std::optional<qint64> restam = OutrosAdministradoresAtivos(id);
        if (!restam || *restam == 0)
            return Recusa(kUltimoAdministrador,
                          administrador ? QStringLiteral("Inativo") : QStringLiteral("Administrador"));
    }
    return QString();
}

bool TUsuariosLogica::Salva() {
    if (!cadastro_.EmEdicao())
        return false;
    if (!Confere().isEmpty())
        return false;
    return cadastro_.Salva();
}

bool TUsuariosLogica::Apaga() {
    const qint64 id = cadastro_.IDAtual();
    if (id > 0 && TemDireito(sessao_, IDTelaUsuarios, acApaga)) {
        TEscopoSessao escopo(sessao_);
        auto guardado = TSQLUsuarios::CriaEPopula(id);
        if (guardado->ID == id && guardado->Administrador && !guardado->Inativo) {
            const std::optional<qint64> restam = OutrosAdministradoresAtivos(id);
            if (!restam || *restam == 0) {
                Recusa(kUltimoAdministrador, QString());
                return false;
            }
        }
    }
    return cadastro_.Apaga();
}

bool TUsuariosLogica::EditaAssinaturas() {
    return cadastro_.EditaAssinaturas(EscolheAssinaturas);
}
