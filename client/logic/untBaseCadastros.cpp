/*
 * Drives a registration screen over one table: it holds a single row as a packet, moves between
 * rows by ID and takes that row through inserting, editing, saving, deleting and cancelling.
 * SetaTabela comes first, since the rest depends on the table and its columns. With trabalhos_
 * set, reads and writes run as jobs and their results come back through callbacks and signals;
 * without it, the same operations block and answer through their return value. The state, the
 * reading and saving flags and the copy kept for cancelling decide which actions are accepted and
 * whether a late row may replace the one on screen.
 */
#include "client/logic/untBaseCadastros.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "platform/ui/bridge.h"

#include <optional>

namespace {

const QString kCampoSenha = QStringLiteral("Senha");
// Shared by the row reads, so that CancelaLeitura can discard a pending one; saving and deleting
// use no subject and are not affected.
const QString kAssuntoLinha = QStringLiteral("linha");

// A linha da condição como pacote (sem linhas: nada achado), pela conexão do trabalho que chama
// (a da sessão); a falha da leitura no resultado.
TResultadoDe<orm::ResultTable> LeLinha(TSessaoCliente& Sessao, const orm::TableDef* Tabela,
                                       const QString& Where, const QVariantList& Params) {
    std::unique_ptr<TSQLRecordBase> reg(static_cast<TSQLRecordBase*>(Tabela->create()));
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> linhas = dados.select(*Tabela, {}, Where, Params);
    // A null table is a failed read; a table without rows is a valid answer meaning that nothing
    // matched.
    if (!linhas)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler o registro"), dados.lastErrorText());
    reg->setFillTable(std::move(linhas));
    return reg->RecordToClientDataSet();
}

} // namespace

TCadastro::TCadastro(TSessaoCliente& Sessao, int IDTela, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), idTela_(IDTela) {}

// Ignores case, so "SENHA" and "senha" are also kept out of the packet.
bool TCadastro::CampoSecreto(const QString& Campo) {
    return Campo.compare(kCampoSenha, Qt::CaseInsensitive) == 0;
}

// Takes the table from the session's model when there is one, otherwise from the main module. True
// means that the table exists, not that it has rows.
bool TCadastro::SetaTabela(const QString& NomeTabela) {
    tabela_ = nullptr;
    if (sessao_.dm && sessao_.dm->ModeloDB)
        tabela_ = sessao_.dm->ModeloDB->table(NomeTabela);
    else
        tabela_ = ModuloDados().Dados().model().table(NomeTabela);
    if (!tabela_)
        return false;
    // Sets up the new table's columns at once, because in job mode the first row arrives later.
    PacoteVazio();
    Primeiro();
    return true;
}

// No logged user means no access. An administrator passes without a group; anyone else needs an
// active group that grants this type of access to this screen.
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

// Leaves the table's columns without a data row; Insere relies on this when it appends its own
// row.
void TCadastro::PacoteVazio() {
    auto reg = NovoRegistro();
    pacote_ = reg ? reg->RecordToClientDataSet() : orm::ResultTable();
}

// Signals only a real change. A new row that keeps the same state is announced by Carregado
// instead.
void TCadastro::PoeEstado(TEstadoCadastro Estado) {
    if (estado_ == Estado)
        return;
    estado_ = Estado;
    Q_EMIT EstadoMudou(estado_);
}

// Blocking read. When nothing matches, the packet and idAtual_ stay untouched, so the row on
// screen remains.
bool TCadastro::Carrega(const QString& Where, const QVariantList& Params) {
    auto reg = NovoRegistro();
    if (!reg)
        return false;
    orm::ResultTable dados;
    {
        // The wait cursor and the session scope end with this block, before aplicaLinha emits
        // signals to the screen.
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        reg->Popula(Where, Params);
        dados = reg->RecordToClientDataSet();
    }
    if (dados.rowCount() == 0)
        return false;
    aplicaLinha(std::move(dados));
    return true;
}

// Common end of both read paths. Column 0 is the ID from which Anterior and Proximo continue. A
// password typed for the previous row is dropped, so it cannot be saved into this one. Carregado
// comes last, when packet, ID and state already agree.
void TCadastro::aplicaLinha(orm::ResultTable Linha) {
    pacote_ = std::move(Linha);
    idAtual_ = pacote_.value(0, 0).toLongLong();
    senhaDigitada_.clear();
    senhaFoiDigitada_ = false;
    PoeEstado(TEstadoCadastro::Navegando);
    Q_EMIT Carregado();
}

void TCadastro::poeGravando(bool Gravando) {
    if (gravando_ == Gravando)
        return;
    gravando_ = Gravando;
    Q_EMIT GravandoMudou(gravando_);
}

void TCadastro::poeLendo(bool Lendo) {
    if (lendo_ == Lendo)
        return;
    lendo_ = Lendo;
    Q_EMIT LendoMudou(lendo_);
}

// The flag is cleared here because the discarded read will not come back to do it.
void TCadastro::CancelaLeitura() {
    if (trabalhos_)
        trabalhos_->Descarta(kAssuntoLinha);
    poeLendo(false);
}

// Needs trabalhos_, which the callers check. The job receives the session and table pointers and
// copies of the condition, so it does not touch this object's members. SemLinha runs when nothing
// matches; if it is empty, the current row stays.
void TCadastro::carregaAsync(const QString& Where, const QVariantList& Params,
                             std::function<void()> SemLinha) {
    if (!tabela_)
        return;
    TSessaoCliente* sessao = &sessao_;
    const orm::TableDef* tabela = tabela_;
    poeLendo(true);
    trabalhos_->Roda<orm::ResultTable>(
        kAssuntoLinha, [sessao, tabela, Where, Params] { return LeLinha(*sessao, tabela, Where, Params); },
        [this, Where, Params, SemLinha](TResultadoDe<orm::ResultTable> r) {
            // Cleared before the checks, so that each way out below leaves the reading flag off.
            poeLendo(false);
            // A pessoa começou a editar (ou a gravar) enquanto a linha vinha: a edição fica.
            if (EmEdicao() || gravando_)
                return;
            if (!r.Ok()) {
                // The closure repeats this same read, with the same condition, if another attempt
                // is wanted.
                MostraResultado(r,
                                [this, Where, Params, SemLinha] { carregaAsync(Where, Params, SemLinha); });
                return;
            }
            if (r.Valor().rowCount() == 0) {
                if (SemLinha)
                    SemLinha();
                return;
            }
            aplicaLinha(std::move(r.Valor()));
        });
}

// In job mode true only says that the read was requested; in blocking mode it says that a row was
// found. An empty table ends with an empty packet, ID 0 and a Carregado signal, so the screen
// clears itself.
bool TCadastro::Primeiro() {
    if (trabalhos_) {
        carregaAsync(QStringLiteral("ID>0 order by ID limit 1"), {}, [this] {
            // Tabela vazia: a tela fica sem linha.
            PacoteVazio();
            idAtual_ = 0;
            PoeEstado(TEstadoCadastro::Navegando);
            Q_EMIT Carregado();
        });
        return true;
    }
    if (Carrega(QStringLiteral("ID>0 order by ID limit 1"), {}))
        return true;
    // Tabela vazia: a tela fica sem linha.
    PacoteVazio();
    idAtual_ = 0;
    PoeEstado(TEstadoCadastro::Navegando);
    Q_EMIT Carregado();
    return false;
}

// Takes the nearest lower ID, gaps included: with IDs 3, 7 and 9 and the screen on 7, it loads 3.
// On 3 nothing matches and the row stays.
bool TCadastro::Anterior() {
    if (trabalhos_) {
        carregaAsync(QStringLiteral("ID<? order by ID desc limit 1"), {idAtual_}, {});
        return true;
    }
    return Carrega(QStringLiteral("ID<? order by ID desc limit 1"), {idAtual_});
}

bool TCadastro::Proximo() {
    if (trabalhos_) {
        carregaAsync(QStringLiteral("ID>? order by ID limit 1"), {idAtual_}, {});
        return true;
    }
    return Carrega(QStringLiteral("ID>? order by ID limit 1"), {idAtual_});
}

bool TCadastro::Ultimo() {
    if (trabalhos_) {
        carregaAsync(QStringLiteral("ID>0 order by ID desc limit 1"), {}, {});
        return true;
    }
    return Carrega(QStringLiteral("ID>0 order by ID desc limit 1"), {});
}

// An ID of 0 or less asks the person for one, until a positive number is typed. Cancelling goes to
// the first row and returns false. In blocking mode an ID that is not found sets it back to 0, so
// the loop asks again; in job mode the callback does this by calling Navega(0).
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
            // Text that is not a number becomes 0 and a negative number stays as it is; both
            // repeat the question.
            ID = texto->trimmed().toLongLong(&ok);
            if (!ok)
                ID = 0;
        }
        if (trabalhos_) {
            // Um ID que não existe avisa e pergunta de novo quando a leitura voltar.
            carregaAsync(QStringLiteral("ID=?"), {ID}, [this] {
                Mensagem(QStringLiteral("ID não encontrado!"), QStringLiteral("Informação"),
                         MB_OK | MB_ICONINFORMATION);
                Navega(0);
            });
            return true;
        }
        if (Carrega(QStringLiteral("ID=?"), {ID}))
            return true;
        Mensagem(QStringLiteral("ID não encontrado!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        ID = 0;
    }
}

// Filters the text first, because Navega would open its question for an ID of 0 or less. " 42 "
// goes to 42; "abc" and "0" return false.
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
    if (trabalhos_)
        CancelaLeitura(); // a linha pedida antes não chega mais
    // Keeps the row on screen so that Cancela can put it back.
    copia_ = pacote_;
    PacoteVazio();
    orm::ResultTable::Row& linha = pacote_.appendRow();
    // ID 0 marks a row not yet saved: Salva reads no stored record for it and Apaga refuses it.
    linha[0] = qint64(0);
    for (size_t c = 1; c < linha.size(); ++c) {
        const orm::Column& col = pacote_.columns()[c];
        // Um campo enumerado começa no primeiro valor (pelo nome, como no pacote).
        if (col.kind == orm::FieldKind::Enum && col.enumNames && !col.enumNames->isEmpty() &&
            col.dataSetType != orm::DataSetType::Boolean) {
            // A Boolean column does not come this way even if it is an enum with names; it starts
            // as false below.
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
            // Other types have no neutral value here and start as null.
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

// Calling it again during an edit changes nothing, so SetaValor can call it for each field without
// replacing the original copy with a half-edited one.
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
    if (trabalhos_)
        CancelaLeitura(); // a edição fica sobre a linha que está na tela
    copia_ = pacote_;
    PoeEstado(TEstadoCadastro::Editando);
    return true;
}

// The password is answered only from what was typed, never from the packet. An unknown field or an
// empty screen gives an invalid QVariant.
QVariant TCadastro::Valor(const QString& Campo) const {
    if (CampoSecreto(Campo))
        return senhaFoiDigitada_ ? QVariant(senhaDigitada_) : QVariant(QString());
    const int c = pacote_.columnIndex(Campo);
    if (c < 0 || pacote_.rowCount() == 0)
        return QVariant();
    return pacote_.value(0, c);
}

bool TCadastro::SetaValor(const QString& Campo, const QVariant& Valor) {
    if (Navegando && !EmEdicao())
        return false;
    // Numa tela sem registro (tabela vazia), o que a pessoa digita começa um registro novo, em vez
    // de sumir: como a edição de um conjunto vazio, que inclui.
    if (!TemLinha() && (pacote_.columnIndex(Campo) <= 0 || gravando_ || lendo_ || !Insere()))
        return false;
    // Looked up again because Insere may have replaced the packet. Column 0, the ID, is refused
    // along with unknown fields (-1).
    const int c = pacote_.columnIndex(Campo);
    if (c <= 0 || !TemLinha())
        return false;
    if (!Edita())
        return false;
    // The typed password stays out of the packet until saving. Emptying the field means "not
    // typed", so the stored password is kept.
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
    // The edit opens only after the choice is accepted, so dismissing it does not leave the record
    // in editing.
    if (!Escolhe(cabecalho, rodape) || !Edita())
        return false;
    SetaValor(QStringLiteral("AssinaturasCabecalho"), cabecalho);
    SetaValor(QStringLiteral("AssinaturasRodape"), rodape);
    // The values went straight into the packet; this makes the screen read them again.
    Q_EMIT Carregado();
    return true;
}

QStringList TCadastro::Campos() const {
    QStringList nomes;
    for (const orm::Column& c : pacote_.columns())
        nomes << c.name;
    return nomes;
}

// True means saved in blocking mode, but only started in job mode, where Gravou brings the
// outcome. A refused check or failed write leaves the row in editing with what was typed.
bool TCadastro::Salva() {
    if (!EmEdicao() || !TemLinha() || gravando_)
        return false;
    auto reg = NovoRegistro();
    if (!reg)
        return false;
    campoRecusado_.clear();
    // ConfereGravacao is called here and returns the check itself, which then runs in the job or,
    // in blocking mode, through confereNaHora. Without one, an empty check lets the save through.
    TConferencia conferencia = ConfereGravacao ? ConfereGravacao() : TConferencia();
    if (trabalhos_) {
        salvaAsync(std::move(conferencia));
        return true;
    }
    if (!confereNaHora(conferencia))
        return false;
    const qint64 id = pacote_.value(0, 0).toLongLong();
    qint64 novoID = 0;
    {
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        // Loads the stored record first, since its password hash is needed below when no new one
        // was typed.
        if (id > 0)
            reg->Popula(id);
        // A senha guardada só muda quando uma senha foi digitada; o pacote nunca a leva.
        orm::ResultTable dados = pacote_;
        const int cs = dados.columnIndex(kCampoSenha);
        // The password column is always filled: with the hash of the typed password, or with the
        // stored hash. Otherwise the packet's own value would be written over it.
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
    // Reads the row back, so the screen shows what was stored.
    Navega(novoID);
    return true;
}

bool TCadastro::Apaga() {
    if (!ChecaAcesso(acApaga)) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para apagar registros!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!TemLinha() || gravando_)
        return false;
    const qint64 id = pacote_.value(0, 0).toLongLong();
    // A new row that was never saved has nothing to delete; Cancela is its way out.
    if (id <= 0)
        return false;
    if (Mensagem(QStringLiteral(
                     "Confirma a exclusão do registro selecionado? Esta operação não poderá ser desfeita!"),
                 QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    campoRecusado_.clear();
    TConferencia conferencia = ConfereExclusao ? ConfereExclusao(id) : TConferencia();
    if (trabalhos_) {
        apagaAsync(id, std::move(conferencia));
        return true;
    }
    if (!confereNaHora(conferencia))
        return false;
    auto reg = NovoRegistro();
    bool ok = false;
    QString erro;
    {
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        ok = reg->Apaga(id);
        // The error is fetched inside the session scope, right after the call that failed.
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

// Restores the copy taken when the edit began. After editing ID 7, row 7 is read again, or the
// first row if 7 no longer exists; after an insertion volta is 0 and the screen goes to the first
// row.
bool TCadastro::Cancela() {
    if (!EmEdicao() || gravando_)
        return false;
    if (Mensagem(QStringLiteral("Confirma o cancelamento?"), QStringLiteral("Confirme"),
                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const qint64 id = copia_.rowCount() > 0 ? copia_.value(0, 0).toLongLong() : 0;
    const bool eraNova = estado_ == TEstadoCadastro::Inserindo;
    pacote_ = copia_;
    senhaDigitada_.clear();
    senhaFoiDigitada_ = false;
    // Must come before the reads below: carregaAsync ignores a row that arrives while an edit is
    // open.
    PoeEstado(TEstadoCadastro::Navegando);
    const qint64 volta = eraNova ? 0 : id;
    if (trabalhos_) {
        // A linha na tela volta como era na hora; a cópia do servidor chega depois.
        Q_EMIT Carregado();
        if (volta <= 0)
            Primeiro();
        else
            carregaAsync(QStringLiteral("ID=?"), {volta}, [this] { Primeiro(); });
        return true;
    }
    if (volta <= 0 || !Carrega(QStringLiteral("ID=?"), {volta}))
        Primeiro();
    return true;
}

// An empty check passes. The wait cursor and the session scope end before the refusal is shown, so
// neither is held while the message is open.
bool TCadastro::confereNaHora(const TConferencia& Conferencia) {
    if (!Conferencia)
        return true;
    std::optional<TRecusaCadastro> r;
    {
        TAmpulheta ampulheta;
        TEscopoSessao escopo(sessao_);
        r = Conferencia();
    }
    if (!r)
        return true;
    recusa(*r);
    return false;
}

void TCadastro::recusa(const TRecusaCadastro& Recusa) {
    // Set before the message; Salva and Apaga clear it at the start of the next attempt.
    campoRecusado_ = Recusa.Campo;
    Mensagem(Recusa.Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
}

// The row and password hash are copied before the job starts, so the job uses neither the packet
// nor the typed text. Gravou is emitted once for each of the three results: refused, failed or
// saved.
void TCadastro::salvaAsync(TConferencia Conferencia) {
    struct TGravado {
        qint64 ID = 0;
        orm::ResultTable Linha; // a cópia do servidor (sem linhas: lida depois)
        std::optional<TRecusaCadastro> Recusa;
    };
    TSessaoCliente* sessao = &sessao_;
    const orm::TableDef* tabela = tabela_;
    const qint64 id = pacote_.value(0, 0).toLongLong();
    const orm::ResultTable dados = pacote_;
    // nullopt tells the job to keep the stored password.
    const std::optional<QString> senha =
        senhaFoiDigitada_ ? std::optional<QString>(GeraHashSenha(senhaDigitada_)) : std::nullopt;
    // Blocks another Salva, an Apaga or a Cancela until the callback clears it.
    poeGravando(true);
    // Sem assunto: uma gravação pedida nunca é passada por uma leitura.
    trabalhos_->Roda<TGravado>(
        QString(),
        [sessao, tabela, id, dados, senha, Conferencia]() -> TResultadoDe<TGravado> {
            std::unique_ptr<TSQLRecordBase> reg(static_cast<TSQLRecordBase*>(tabela->create()));
            if (Conferencia) {
                TGravado recusado;
                // Checked before the write; a refusal travels as a successful result carrying
                // Recusa, so the callback can tell it from a server failure.
                recusado.Recusa = Conferencia();
                if (recusado.Recusa)
                    return recusado;
            }
            if (id > 0)
                reg->Popula(id);
            // A senha guardada só muda quando uma senha foi digitada; o pacote nunca a leva.
            orm::ResultTable linha = dados;
            const int cs = linha.columnIndex(kCampoSenha);
            if (cs >= 0) {
                const orm::FieldDef* f = reg->tableDef().field(kCampoSenha);
                linha.setValue(0, cs, senha ? *senha : (f ? reg->value(*f).toString() : QString()));
            }
            TGravado g;
            try {
                g.ID = reg->ClientDataSetToRecord(linha);
            } catch (const std::exception& e) {
                return TResultado::Falha(QStringLiteral("Não foi possível gravar o registro: %1")
                                             .arg(QString::fromUtf8(e.what())));
            }
            if (g.ID <= 0)
                return FalhaDoServidor(QStringLiteral("Não foi possível gravar o registro"));
            TResultadoDe<orm::ResultTable> copia = LeLinha(*sessao, tabela, QStringLiteral("ID=?"), {g.ID});
            // The record is already saved, so a failed reread is not reported as a failed save;
            // Linha stays empty and the callback navigates to the ID.
            if (copia.Ok())
                g.Linha = std::move(copia.Valor());
            return g;
        },
        [this](TResultadoDe<TGravado> r) {
            poeGravando(false);
            if (r.Ok() && r.Valor().Recusa) {
                // Recusada na conferência: nada foi escrito, a linha fica na tela, em edição.
                recusa(*r.Valor().Recusa);
                Q_EMIT Gravou(TResultado::Falha(r.Valor().Recusa->Texto));
                return;
            }
            if (!r.Ok()) {
                // A linha fica na tela, em edição.
                MostraResultado(r);
                Q_EMIT Gravou(r);
                return;
            }
            // Saving flag and editing state must both be off before Navega, otherwise carregaAsync
            // would throw away the row it asked for.
            PoeEstado(TEstadoCadastro::Navegando);
            if (r.Valor().Linha.rowCount() > 0)
                aplicaLinha(std::move(r.Valor().Linha));
            else
                Navega(r.Valor().ID);
            Q_EMIT Gravou(TResultado());
        });
}

void TCadastro::apagaAsync(qint64 ID, TConferencia Conferencia) {
    TSessaoCliente* sessao = &sessao_;
    const orm::TableDef* tabela = tabela_;
    poeGravando(true);
    // O valor: a recusa da conferência (nada apagado), ou nada quando apagou.
    using TApagado = std::optional<TRecusaCadastro>;
    // An Ok result with a value inside is a refusal, an Ok result with an empty optional is a
    // deletion, and a failure carries the server's error.
    trabalhos_->Roda<TApagado>(
        QString(),
        [sessao, tabela, ID, Conferencia]() -> TResultadoDe<TApagado> {
            std::unique_ptr<TSQLRecordBase> reg(static_cast<TSQLRecordBase*>(tabela->create()));
            if (Conferencia) {
                if (TApagado recusado = Conferencia())
                    return recusado;
            }
            if (reg->Apaga(ID))
                return TApagado();
            // Read in the job itself, right after the failed deletion.
            const QString erro = ModuloDados().PegaUltimoErro();
            return TResultado::Falha(QStringLiteral("Não foi possível apagar o registro!") +
                                     (erro.isEmpty() ? QString() : QStringLiteral("\n\n") + erro));
        },
        [this](TResultadoDe<TApagado> r) {
            poeGravando(false);
            if (r.Ok() && r.Valor()) {
                recusa(*r.Valor());
                Q_EMIT Gravou(TResultado::Falha(r.Valor()->Texto));
                return;
            }
            if (!r.Ok()) {
                MostraResultado(r);
                Q_EMIT Gravou(r);
                return;
            }
            // Primeiro only requests the row here, so Gravou may be emitted before that row is on
            // screen.
            Primeiro();
            Q_EMIT Gravou(TResultado());
        });
}
