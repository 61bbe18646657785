#include "client/logic/untBaseCadastros.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "platform/ui/bridge.h"

namespace {

const QString kCampoSenha = QStringLiteral("Senha");

} // namespace

TCadastro::TCadastro(TSessaoCliente& Sessao, int IDTela, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), idTela_(IDTela) {}

bool TCadastro::CampoSecreto(const QString& Campo) {
    return Campo.compare(kCampoSenha, Qt::CaseInsensitive) == 0;
}

bool TCadastro::SetaTabela(const QString& NomeTabela) {
    tabela_ = nullptr;
    if (sessao_.dm && sessao_.dm->ModeloDB)
        tabela_ = sessao_.dm->ModeloDB->table(NomeTabela);
    else
        tabela_ = ModuloDados().Dados().model().table(NomeTabela);
    if (!tabela_)
        return false;
    PacoteVazio();
    Primeiro();
    return true;
}

bool TCadastro::ChecaAcesso(TAcesso TipoAcesso) const {
    if (!sessao_.UsuarioAtivo)
        return false;
    if (sessao_.UsuarioAtivo->Administrador)
        return true;
    return sessao_.GrupoAcessoAtivo && sessao_.GrupoAcessoAtivo->AcessosATela(idTela_).contains(TipoAcesso);
}

std::unique_ptr<TSQLRecordBase> TCadastro::NovoRegistro() const {
    if (!tabela_)
        return nullptr;
    return std::unique_ptr<TSQLRecordBase>(static_cast<TSQLRecordBase*>(tabela_->create()));
}

void TCadastro::PacoteVazio() {
    auto reg = NovoRegistro();
    pacote_ = reg ? reg->RecordToClientDataSet() : orm::ResultTable();
}

void TCadastro::PoeEstado(TEstadoCadastro Estado) {
    if (estado_ == Estado)
        return;
    estado_ = Estado;
    Q_EMIT EstadoMudou(estado_);
}

bool TCadastro::Carrega(const QString& Where, const QVariantList& Params) {
    auto reg = NovoRegistro();
    if (!reg)
        return false;
    TAmpulheta ampulheta;
    TEscopoSessao escopo(sessao_);
    reg->Popula(Where, Params);
    orm::ResultTable dados = reg->RecordToClientDataSet();
    if (dados.rowCount() == 0)
        return false;
    pacote_ = std::move(dados);
    idAtual_ = pacote_.value(0, 0).toLongLong();
    senhaDigitada_.clear();
    senhaFoiDigitada_ = false;
    PoeEstado(TEstadoCadastro::Navegando);
    Q_EMIT Carregado();
    return true;
}

bool TCadastro::Primeiro() {
    if (Carrega(QStringLiteral("ID>0 order by ID limit 1"), {}))
        return true;
    // Tabela vazia: a tela fica sem linha.
    PacoteVazio();
    idAtual_ = 0;
    PoeEstado(TEstadoCadastro::Navegando);
    Q_EMIT Carregado();
    return false;
}

bool TCadastro::Anterior() {
    return Carrega(QStringLiteral("ID<? order by ID desc limit 1"), {idAtual_});
}

bool TCadastro::Proximo() {
    return Carrega(QStringLiteral("ID>? order by ID limit 1"), {idAtual_});
}

bool TCadastro::Ultimo() {
    return Carrega(QStringLiteral("ID>0 order by ID desc limit 1"), {});
}

bool TCadastro::Navega(qint64 ID) {
    for (;;) {
        while (ID <= 0) {
            const std::optional<QString> texto =
                ui::bridge()->inputBox(QStringLiteral("Digite o ID para qual deseja navegar"),
                                       QStringLiteral("ID ="), QString(), false);
            if (!texto) {
                Primeiro();
                return false;
            }
            bool ok = false;
            ID = texto->trimmed().toLongLong(&ok);
            if (!ok)
                ID = 0;
        }
        if (Carrega(QStringLiteral("ID=?"), {ID}))
            return true;
        Mensagem(QStringLiteral("ID não encontrado!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        ID = 0;
    }
}

bool TCadastro::NavegaPara(const QString& Resultado) {
    bool ok = false;
    const qint64 id = Resultado.trimmed().toLongLong(&ok);
    if (!ok || id <= 0)
        return false;
    return Navega(id);
}

bool TCadastro::Insere() {
    if (!tabela_)
        return false;
    if (!ChecaAcesso(acInclui)) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para incluir registros!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    copia_ = pacote_;
    PacoteVazio();
    orm::ResultTable::Row& linha = pacote_.appendRow();
    linha[0] = qint64(0);
    for (size_t c = 1; c < linha.size(); ++c) {
        const orm::Column& col = pacote_.columns()[c];
        // Um campo enumerado começa no primeiro valor (pelo nome, como no pacote).
        if (col.kind == orm::FieldKind::Enum && col.enumNames && !col.enumNames->isEmpty() &&
            col.dataSetType != orm::DataSetType::Boolean) {
            linha[c] = col.enumNames->first();
            continue;
        }
        switch (col.dataSetType) {
        case orm::DataSetType::String:
        case orm::DataSetType::Memo:
            linha[c] = QString();
            break;
        case orm::DataSetType::Boolean:
            linha[c] = false;
            break;
        case orm::DataSetType::Integer:
            linha[c] = qint64(0);
            break;
        default:
            linha[c] = QVariant();
        }
    }
    idAtual_ = 0;
    senhaDigitada_.clear();
    senhaFoiDigitada_ = false;
    PoeEstado(TEstadoCadastro::Inserindo);
    Q_EMIT Carregado();
    return true;
}

bool TCadastro::Edita() {
    if (EmEdicao())
        return true;
    if (!TemLinha())
        return false;
    if (!ChecaAcesso(acAltera)) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para editar os registros!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    copia_ = pacote_;
    PoeEstado(TEstadoCadastro::Editando);
    return true;
}

QVariant TCadastro::Valor(const QString& Campo) const {
    if (CampoSecreto(Campo))
        return senhaFoiDigitada_ ? QVariant(senhaDigitada_) : QVariant(QString());
    const int c = pacote_.columnIndex(Campo);
    if (c < 0 || pacote_.rowCount() == 0)
        return QVariant();
    return pacote_.value(0, c);
}

bool TCadastro::SetaValor(const QString& Campo, const QVariant& Valor) {
    const int c = pacote_.columnIndex(Campo);
    if (c <= 0 || !TemLinha())
        return false;
    if (Navegando && !EmEdicao())
        return false;
    if (!Edita())
        return false;
    if (CampoSecreto(Campo)) {
        senhaDigitada_ = Valor.toString();
        senhaFoiDigitada_ = !senhaDigitada_.isEmpty();
        return true;
    }
    pacote_.setValue(0, c, Valor);
    return true;
}

bool TCadastro::EditaAssinaturas(const std::function<bool(QString& Cabecalho, QString& Rodape)>& Escolhe) {
    if (!Escolhe || !TemLinha())
        return false;
    QString cabecalho = Valor(QStringLiteral("AssinaturasCabecalho")).toString();
    QString rodape = Valor(QStringLiteral("AssinaturasRodape")).toString();
    if (!Escolhe(cabecalho, rodape) || !Edita())
        return false;
    SetaValor(QStringLiteral("AssinaturasCabecalho"), cabecalho);
    SetaValor(QStringLiteral("AssinaturasRodape"), rodape);
    Q_EMIT Carregado();
    return true;
}

QStringList TCadastro::Campos() const {
    QStringList nomes;
    for (const orm::Column& c : pacote_.columns())
        nomes << c.name;
    return nomes;
}

bool TCadastro::Salva() {
    if (!EmEdicao() || !TemLinha())
        return false;
    auto reg = NovoRegistro();
    if (!reg)
        return false;
    const qint64 id = pacote_.value(0, 0).toLongLong();
    qint64 novoID = 0;
    {
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        if (id > 0)
            reg->Popula(id);
        // A senha guardada só muda quando uma senha foi digitada; o pacote nunca a leva.
        orm::ResultTable dados = pacote_;
        const int cs = dados.columnIndex(kCampoSenha);
        if (cs >= 0) {
            const orm::FieldDef* f = reg->tableDef().field(kCampoSenha);
            QString senha = f ? reg->value(*f).toString() : QString();
            if (senhaFoiDigitada_)
                senha = GeraHashSenha(senhaDigitada_);
            dados.setValue(0, cs, senha);
        }
        try {
            novoID = reg->ClientDataSetToRecord(dados);
        } catch (const std::exception& e) {
            Mensagem(
                QStringLiteral("Não foi possível gravar o registro: %1").arg(QString::fromUtf8(e.what())),
                QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            return false;
        }
    }
    if (novoID <= 0) {
        Mensagem(QStringLiteral("Não foi possível gravar o registro!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
        return false;
    }
    PoeEstado(TEstadoCadastro::Navegando);
    Navega(novoID);
    return true;
}

bool TCadastro::Apaga() {
    if (!ChecaAcesso(acApaga)) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para apagar registros!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!TemLinha())
        return false;
    const qint64 id = pacote_.value(0, 0).toLongLong();
    if (id <= 0)
        return false;
    if (Mensagem(QStringLiteral(
                     "Confirma a exclusão do registro selecionado? Esta operação não poderá ser desfeita!"),
                 QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    auto reg = NovoRegistro();
    bool ok = false;
    QString erro;
    {
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        ok = reg->Apaga(id);
        if (!ok)
            erro = ModuloDados().PegaUltimoErro();
    }
    if (!ok) {
        Mensagem(QStringLiteral("Não foi possível apagar o registro!") +
                     (erro.isEmpty() ? QString() : QStringLiteral("\n\n") + erro),
                 QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return false;
    }
    Primeiro();
    return true;
}

bool TCadastro::Cancela() {
    if (!EmEdicao())
        return false;
    if (Mensagem(QStringLiteral("Confirma o cancelamento?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const qint64 id = copia_.rowCount() > 0 ? copia_.value(0, 0).toLongLong() : 0;
    const bool eraNova = estado_ == TEstadoCadastro::Inserindo;
    pacote_ = copia_;
    senhaDigitada_.clear();
    senhaFoiDigitada_ = false;
    PoeEstado(TEstadoCadastro::Navegando);
    const qint64 volta = eraNova ? 0 : id;
    if (volta <= 0 || !Carrega(QStringLiteral("ID=?"), {volta}))
        Primeiro();
    return true;
}
