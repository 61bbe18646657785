#include "model/dbModelo.h"

#include "common/untFuncoesGerais.h"

#include <atomic>

// ---------------------------------------------------------------------------------------------
// Attributes

TAtributos::TAtributos(const QString& Nome, const QString& NomeAmigavel_, bool VisivelNaPesquisa, TFieldType TipoCampo,
                       int TamanhoString)
    : NomeCampo(Nome), NomeAmigavel(NomeAmigavel_.isEmpty() ? Nome : NomeAmigavel_),
      VisivelEmPesquisa(VisivelNaPesquisa), Tipo(TipoCampo), Tamanho(TamanhoString) {}

TAtributos::TAtributos(const orm::FieldMeta& m)
    : TAtributos(m.dataSetName, m.caption, m.searchable, m.type, m.size) {}

orm::FieldMeta TAtributos::meta() const {
    return orm::FieldMeta{true, NomeCampo, NomeAmigavel, VisivelEmPesquisa, Tipo, Tamanho};
}

std::optional<TAtributos> AtributosDoCampo(const orm::FieldDef& campo) {
    if (!campo.meta.present)
        return std::nullopt;
    return TAtributos(campo.meta);
}

// ---------------------------------------------------------------------------------------------
// Data module

IModuloDados::~IModuloDados() = default;

namespace {
std::atomic<IModuloDados*> g_modulo{nullptr};
} // namespace

void DefineModuloDados(IModuloDados* modulo) {
    g_modulo.store(modulo);
}

IModuloDados& ModuloDados() {
    IModuloDados* m = g_modulo.load();
    if (!m)
        throw std::logic_error("Nenhum módulo de dados foi definido para as operações de registro");
    return *m;
}

// ---------------------------------------------------------------------------------------------
// Record operations

namespace {

const QString kTextoSemConexao = QStringLiteral("winhttp.dll error 12029");

// The WHERE text as messages show it: each "?" replaced by "(" + value + ")" (text quoted),
// every ":" removed.
QString TextoWhere(const QString& where, const QVariantList& params) {
    QString out;
    int p = 0;
    bool inQuote = false;
    for (const QChar ch : where) {
        if (ch == QLatin1Char('\''))
            inQuote = !inQuote;
        if (ch == QLatin1Char('?') && !inQuote && p < params.size()) {
            const QVariant& v = params[p++];
            const bool texto = v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
                               v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
            QString valor = v.toString();
            if (texto)
                valor = QLatin1Char('\'') + valor.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            out += QLatin1Char('(') + valor + QLatin1Char(')');
            continue;
        }
        out += ch;
    }
    out.remove(QLatin1Char(':'));
    return out;
}

QString MensagemDe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

bool TSQLRecordBase::TrataRetornoErro(const std::exception& E) {
    const QString msg = MensagemDe(E);
    if (!msg.isEmpty())
        Mensagem(msg, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    return true;
}

bool TSQLRecordBase::RetornoServidorOK() {
    IModuloDados& dm = ModuloDados();
    QString E = dm.PegaUltimoErro();
    if (E.isEmpty())
        return true;
    if (E.toLower().contains(QLatin1String("forbidden"))) {
        // The session was refused: log on again and repeat, a bounded number of times.
        if (reconexoes_ < MaxReconexoesForbidden) {
            ++reconexoes_;
            if (dm.ConectaServidor())
                return false;
        } else {
            Loga(QStringLiteral("%1: a sessão foi recusada %2 vezes seguidas; a operação foi abandonada (%3)")
                     .arg(tableDef().className)
                     .arg(reconexoes_)
                     .arg(E));
        }
    }
    E = dm.PegaUltimoErro();
    if (!E.contains(kTextoSemConexao))
        return true;
    while (E.contains(kTextoSemConexao)) {
        const int r = Mensagem(QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo "
                                              "esta online. Deseja tentar novamente?"),
                               QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION);
        if (r != IDYES)
            KillApplication(false);
        dm.ConectaServidor();
        E = dm.PegaUltimoErro();
    }
    return !E.isEmpty();
}

void TSQLRecordBase::Popula(const QString& aSQLWhere, const QString& Campos) {
    cFillPrepareWhere = aSQLWhere;
    whereSql_ = aSQLWhere;
    whereParams_.clear();
    reconexoes_ = 0;
    const QStringList campos = orm::splitFieldList(Campos);
    for (;;) {
        try {
            setFillTable(ModuloDados().Dados().select(tableDef(), campos, whereSql_, whereParams_));
        } catch (const std::exception& e) {
            TrataRetornoErro(e);
            break;
        }
        if (RetornoServidorOK())
            break;
    }
}

void TSQLRecordBase::Popula(const QString& aSQLWhere, const QVariantList& ParamsSQLWhere, const QString& Campos) {
    cFillPrepareWhere = TextoWhere(aSQLWhere, ParamsSQLWhere);
    whereSql_ = aSQLWhere;
    whereParams_ = ParamsSQLWhere;
    reconexoes_ = 0;
    const QStringList campos = orm::splitFieldList(Campos);
    for (;;) {
        try {
            setFillTable(ModuloDados().Dados().select(tableDef(), campos, whereSql_, whereParams_));
        } catch (const std::exception& e) {
            TrataRetornoErro(e);
            break;
        }
        if (RetornoServidorOK())
            break;
    }
}

void TSQLRecordBase::Popula(qint64 ID_) {
    cFillPrepareWhere = QStringLiteral("id=(:%1:)").arg(ID_);
    whereSql_ = QStringLiteral("ID=?");
    whereParams_ = QVariantList{ID_};
    reconexoes_ = 0;
    clearFill();
    for (;;) {
        try {
            ModuloDados().Dados().retrieve(*this, ID_);
        } catch (const std::exception& e) {
            TrataRetornoErro(e);
            break;
        }
        if (RetornoServidorOK())
            break;
    }
}

qint64 TSQLRecordBase::Insere(bool EnviaDados, bool ForcaID) {
    qint64 resultado = 0;
    reconexoes_ = 0;
    for (;;) {
        try {
            resultado = ModuloDados().Dados().add(*this, EnviaDados, ForcaID);
        } catch (const std::exception& e) {
            TrataRetornoErro(e);
            resultado = 0;
            break;
        }
        if (RetornoServidorOK())
            break;
    }
    if (EnviaDados && resultado < 1)
        throw orm::Error(ModuloDados().UltimoErro(rueString) + QLatin1Char('(') + tableDef().tableName +
                         QLatin1Char(')'));
    return resultado;
}

namespace {

// Attempt loop of the writes: an exception makes the result false and repeats the attempt (at most
// MaxTentativasComExcecao attempts raise before the operation gives up); a failed outcome ends
// the operation with false.
template <class Tentativa>
bool RepeteEscrita(TSQLRecordBase& rec, const char* operacao, Tentativa tentativa) {
    bool resultado = true;
    int excecoes = 0;
    for (;;) {
        bool ok = false;
        try {
            ok = tentativa();
        } catch (const std::exception& e) {
            resultado = false;
            if (++excecoes >= TSQLRecordBase::MaxTentativasComExcecao) {
                Loga(QStringLiteral("%1 em %2 (ID %3) desistiu após %4 tentativas com erro: %5")
                         .arg(QLatin1String(operacao), rec.tableDef().className)
                         .arg(rec.ID)
                         .arg(excecoes)
                         .arg(QString::fromUtf8(e.what())));
                return false;
            }
            continue;
        }
        if (rec.RetornoServidorOK())
            return resultado && ok;
    }
}

} // namespace

bool TSQLRecordBase::Salva() {
    reconexoes_ = 0;
    return RepeteEscrita(*this, "Salva", [this] { return ModuloDados().Dados().update(*this); });
}

bool TSQLRecordBase::Apaga(qint64 ID_) {
    reconexoes_ = 0;
    return RepeteEscrita(*this, "Apaga", [this, ID_] { return ModuloDados().Dados().remove(tableDef(), ID_); });
}

bool TSQLRecordBase::Associa(const QString& Campo, qint64 IdMestre, qint64 IdDetalhe) {
    reconexoes_ = 0;
    const orm::FieldDef* f = tableDef().field(Campo);
    if (!f || f->kind != orm::FieldKind::Pivot)
        throw std::invalid_argument(QStringLiteral("Associa: %1 não é um campo de ligação de %2")
                                        .arg(Campo, tableDef().className)
                                        .toStdString());
    const orm::TableDef& pivo = f->pivot();
    return RepeteEscrita(*this, "Associa", [&] {
        std::unique_ptr<orm::Record> linha(pivo.create());
        auto* p = static_cast<orm::PivotRecord*>(linha.get());
        p->Source = IdMestre;
        p->Dest = IdDetalhe;
        if (ModuloDados().Dados().add(*p, true, false) < 1)
            throw orm::Error(ModuloDados().UltimoErro(rueString) + QLatin1Char('(') + tableDef().tableName +
                             QLatin1Char(')'));
        return true;
    });
}

void TSQLRecordBase::Ordena(const QStringList& Campos, const std::vector<bool>& Asc) {
    if (!fillTable())
        throw std::logic_error(
            QStringLiteral("Ordena: %1 não tem resultado carregado").arg(tableDef().className).toStdString());
    fillTable()->sort(Campos, Asc);
    fillRewind();
}

void TSQLRecordBase::Ordena(const QString& ACampo, bool AAsc) {
    Ordena(QStringList{ACampo}, std::vector<bool>{AAsc});
}

qint64 TSQLRecordBase::RecordCount(const QString& SQLPrepare) {
    if (fillTable())
        return fillTable()->rowCount();
    if (!SQLPrepare.isEmpty()) {
        cFillPrepareWhere = SQLPrepare;
        whereSql_ = SQLPrepare;
        whereParams_.clear();
    }
    reconexoes_ = 0;
    std::optional<qint64> n;
    int excecoes = 0;
    QString ultimaExcecao;
    for (;;) {
        try {
            n = ModuloDados().Dados().count(tableDef(), whereSql_, whereParams_);
        } catch (const std::exception& e) {
            ultimaExcecao = QString::fromUtf8(e.what());
            if (++excecoes >= MaxTentativasComExcecao)
                break;
            continue;
        }
        if (RetornoServidorOK())
            break;
    }
    if (!n) {
        QString msg = QStringLiteral("Erro no RecordCount.\r\n\r\n - Classe: ") + tableDef().className +
                      QStringLiteral("\r\n - Where: ") + cFillPrepareWhere;
        if (!ultimaExcecao.isEmpty())
            msg += QStringLiteral("\r\n - Erro: ") + ultimaExcecao;
        throw orm::Error(msg);
    }
    return *n;
}

void TSQLRecordBase::SalvaCampoEnumerado(const QString& Campo, const QString&, const orm::FieldDef&) {
    throw ESemSalvaCampoEnumerado(
        QStringLiteral("%1 não implementou SalvaCampoEnumerado (%2)").arg(tableDef().className, Campo).toStdString());
}

void TSQLRecordBase::SalvaCampoEnumeradoDe(std::initializer_list<const char*> campos, const QString& Campo,
                                           const QString& Valor, const orm::FieldDef& Rtti) {
    for (const char* c : campos) {
        if (Campo != QLatin1String(c))
            continue;
        // The handle must be that field of this class, or an ordinal would land elsewhere.
        if (Rtti.name != Campo || Rtti.kind != orm::FieldKind::Enum || tableDef().field(Campo) != &Rtti)
            break;
        const int ordinal = Rtti.enumOrdinal(Valor);
        if (ordinal >= 0) {
            setValue(Rtti, ordinal);
            return;
        }
        break;
    }
    throw orm::Error(QStringLiteral("Campo ") + Campo + QStringLiteral(" não tratado no SalvaCampoEnumerado. Classe ") +
                     tableDef().className);
}
