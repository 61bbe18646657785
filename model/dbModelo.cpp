/*
 * Runs the record classes' loads, writes, links and counts against the data module in force, and
 * converts records to and from data sets. An operation resets the logon counter, makes an attempt
 * through Dados() and asks RetornoServidorOK whether to stop or repeat. Loads and inserts end at
 * the first exception; updates, deletes, links and counts end at the third. The module is the
 * calling thread's override if there is one, else the program-wide pointer, which must be set
 * beforehand. Loads leave their WHERE text and values in the record, where RecordCount finds them.
 */
#include "model/dbModelo.h"

#include "common/untFuncoesGerais.h"

#include <atomic>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Attributes

TAtributos::TAtributos(const QString& Nome, const QString& NomeAmigavel_, bool VisivelNaPesquisa,
                       TFieldType TipoCampo, int TamanhoString)
    : NomeCampo(Nome), NomeAmigavel(NomeAmigavel_.isEmpty() ? Nome : NomeAmigavel_),
      VisivelEmPesquisa(VisivelNaPesquisa), Tipo(TipoCampo), Tamanho(TamanhoString) {}

// Goes through the main constructor, so an empty caption falls back to the data-set name here too.
TAtributos::TAtributos(const orm::FieldMeta& m)
    : TAtributos(m.dataSetName, m.caption, m.searchable, m.type, m.size) {}

// The leading true marks the attribute as present; AtributosDoCampo and RecordToClientDataSet pass
// over fields without that mark.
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
// Shared by all threads, hence atomic. The module is not owned: it must outlive the operations
// that use it.
std::atomic<IModuloDados*> g_modulo{nullptr};
// Null outside a TModuloDadosDaThread scope. Each thread has its own pointer, so an override in
// one is unseen by the others.
thread_local IModuloDados* t_moduloDaThread = nullptr;
} // namespace

void DefineModuloDados(IModuloDados* modulo) {
    g_modulo.store(modulo);
}

// Keeps the override already in force: with A outside and B inside, leaving B brings back A, not
// the program's module.
TModuloDadosDaThread::TModuloDadosDaThread(IModuloDados& modulo) : anterior_(t_moduloDaThread) {
    t_moduloDaThread = &modulo;
}

// Writes to the slot of the thread that runs it, so a scope must end on the thread that opened it,
// and nested scopes in reverse order.
TModuloDadosDaThread::~TModuloDadosDaThread() {
    t_moduloDaThread = anterior_;
}

IModuloDados& ModuloDados() {
    if (t_moduloDaThread)
        return *t_moduloDaThread;
    IModuloDados* m = g_modulo.load();
    if (!m)
        throw std::logic_error("Nenhum módulo de dados foi definido para as operações de registro");
    return *m;
}

void ConfereDados(bool Ok, const QString& Oque) {
    if (Ok)
        return;
    QString erro = ModuloDados().Dados().lastErrorText();
    if (erro.isEmpty())
        erro = ModuloDados().UltimoErro(rueString);
    throw std::runtime_error((Oque + QStringLiteral(": ") + erro).toStdString());
}

// ---------------------------------------------------------------------------------------------
// Record operations

namespace {

// The connection's text for a server that could not be reached (nothing was sent).
const QString kTextoSemConexao = QString::fromLatin1(orm::kCannotConnectText);

// The WHERE text as messages show it: each "?" replaced by "(" + value + ")" (text quoted),
// every ":" removed.
QString TextoWhere(const QString& where, const QVariantList& params) {
    // For messages only; the server gets the placeholders and bound values. Example: "Nome=? AND
    // ID=?" with O'Neil and 7 becomes "Nome=('O''Neil') AND ID=(7)".
    QString out;
    int p = 0;
    bool inQuote = false;
    for (const QChar ch : where) {
        // A "?" inside a quoted literal is plain text. A doubled quote flips the flag twice and so
        // leaves it as it was.
        if (ch == QLatin1Char('\''))
            inQuote = !inQuote;
        // When the values run out, the remaining "?" stay in the text as they are.
        if (ch == QLatin1Char('?') && !inQuote && p < params.size()) {
            const QVariant& v = params[p++];
            const bool texto = v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
                               v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
            QString valor = v.toString();
            if (texto)
                valor = QLatin1Char('\'') + valor.replace(QLatin1Char('\''), QStringLiteral("''")) +
                        QLatin1Char('\'');
            out += QLatin1Char('(') + valor + QLatin1Char(')');
            continue;
        }
        out += ch;
    }
    // Works on the finished text, so colons inside values go as well: 10:30 shows as 1030.
    out.remove(QLatin1Char(':'));
    return out;
}

QString MensagemDe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

// The loops that call this ignore the result and break by themselves.
bool TSQLRecordBase::TrataRetornoErro(const std::exception& E) {
    const QString msg = MensagemDe(E);
    if (!msg.isEmpty())
        Mensagem(msg, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    return true;
}

// True means "stop", not "it worked": it is also the answer for errors that a repeat would not
// cure. Callers judge success by their own result.
bool TSQLRecordBase::RetornoServidorOK() {
    IModuloDados& dm = ModuloDados();
    QString E = dm.PegaUltimoErro();
    if (E.isEmpty())
        return true;
    if (E.toLower().contains(QLatin1String("forbidden"))) {
        // The session was refused: log on again and repeat, a bounded number of times.
        if (reconexoes_ < MaxReconexoesForbidden) {
            // Counted before the logon, so a logon that fails also uses up one of the three. Only
            // the start of an operation sets the count back to 0.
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
    // Read afresh, since a logon may have been tried since the first reading.
    E = dm.PegaUltimoErro();
    if (!E.contains(kTextoSemConexao))
        return true;
    // Fora da thread da interface (o trabalho de uma tela) ninguém é perguntado: a operação falha
    // com o erro da conexão e a tela que pediu o trabalho mostra a pergunta, uma vez.
    if (!NaThreadDaInterface())
        return true;
    while (E.contains(kTextoSemConexao)) {
        const int r =
            Mensagem(QStringLiteral("Não foi possível se conectar ao servidor do V2 !! Verifique se o mesmo "
                                    "esta online. Deseja tentar novamente?"),
                     QStringLiteral("Erro"), MB_YESNO | MB_ICONQUESTION);
        if (r != IDYES)
            KillApplication(false);
        // The result is not looked at: the error text read next decides whether to ask again.
        dm.ConectaServidor();
        E = dm.PegaUltimoErro();
    }
    // No error left gives false, and the operation is repeated, as the failed attempt had sent
    // nothing. A different error gives true and ends it.
    return !E.isEmpty();
}

void TSQLRecordBase::Popula(const QString& aSQLWhere, const QString& Campos) {
    cFillPrepareWhere = aSQLWhere;
    whereSql_ = aSQLWhere;
    // Values left from an earlier load would otherwise be bound to this text, here and in a later
    // RecordCount.
    whereParams_.clear();
    CarregaResultado(Campos);
}

void TSQLRecordBase::Popula(const QString& aSQLWhere, const QVariantList& ParamsSQLWhere,
                            const QString& Campos) {
    cFillPrepareWhere = TextoWhere(aSQLWhere, ParamsSQLWhere);
    whereSql_ = aSQLWhere;
    whereParams_ = ParamsSQLWhere;
    CarregaResultado(Campos);
}

// An exception is shown to the user and ends the load without reaching the caller; setFillTable is
// then not called for that attempt.
void TSQLRecordBase::CarregaResultado(const QString& Campos) {
    // RetornoServidorOK spends this count, so a remainder from an earlier operation would leave
    // this one fewer logons.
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
    // The load itself goes by the ID; this condition is kept so that a later RecordCount has
    // something to run.
    whereSql_ = QStringLiteral("ID=?");
    whereParams_ = QVariantList{ID_};
    reconexoes_ = 0;
    // Discards the rows of an earlier load, from which RecordCount would otherwise go on
    // answering.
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

// Unlike the other writes, an insert that raises is not tried again.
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
    // An exception already shown above arrives here as 0 and leaves as orm::Error. With EnviaDados
    // false, a result below 1 is simply returned.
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
            // The third exception is the last: two repeats, then the log entry and false. The
            // count covers the whole operation, not just exceptions in a row.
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
        // When RetornoServidorOK asks for a repeat, the loop goes round without adding to the
        // exception count.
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
    // The row is chosen by ID_, not by the ID this record holds; the record supplies only its
    // class's table.
    return RepeteEscrita(*this, "Apaga",
                         [this, ID_] { return ModuloDados().Dados().remove(tableDef(), ID_); });
}

namespace {

// An unknown name and a field that is not a link both raise invalid_argument, so the reference
// returned is always a link table.
const orm::TableDef& TabelaDeLigacao(const orm::TableDef& Tabela, const QString& Campo) {
    const orm::FieldDef* f = Tabela.field(Campo);
    if (!f || f->kind != orm::FieldKind::Pivot)
        throw std::invalid_argument(QStringLiteral("Associa: %1 não é um campo de ligação de %2")
                                        .arg(Campo, Tabela.className)
                                        .toStdString());
    return f->pivot();
}

std::unique_ptr<orm::Record> LinhaDeLigacao(const orm::TableDef& Pivo, qint64 IdMestre, qint64 IdDetalhe) {
    std::unique_ptr<orm::Record> linha(Pivo.create());
    // The cast is unchecked: it relies on Pivo being the table of a Pivot field, which
    // TabelaDeLigacao has tested.
    auto* p = static_cast<orm::PivotRecord*>(linha.get());
    p->Source = IdMestre;
    p->Dest = IdDetalhe;
    return linha;
}

} // namespace

bool TSQLRecordBase::Associa(const QString& Campo, qint64 IdMestre, qint64 IdDetalhe) {
    reconexoes_ = 0;
    // Resolved outside RepeteEscrita, so a wrong field name reaches the caller at once instead of
    // being caught and tried three times.
    const orm::TableDef& pivo = TabelaDeLigacao(tableDef(), Campo);
    return RepeteEscrita(*this, "Associa", [&] {
        // A new row for each attempt, so nothing a failed add left in it is carried over.
        std::unique_ptr<orm::Record> linha = LinhaDeLigacao(pivo, IdMestre, IdDetalhe);
        // An ID below 1 is turned into an exception so that RepeteEscrita counts it and tries
        // again.
        if (ModuloDados().Dados().add(*linha, true, false) < 1)
            throw orm::Error(ModuloDados().UltimoErro(rueString) + QLatin1Char('(') + tableDef().tableName +
                             QLatin1Char(')'));
        return true;
    });
}

void TSQLRecordBase::AssociaNoLote(orm::Batch& Lote, const QString& Campo, qint64 IdMestre,
                                   qint64 IdDetalhe) const {
    // Sends nothing and retries nothing. The row is destroyed when this statement ends, so the
    // batch must take what it needs during add.
    Lote.add(*LinhaDeLigacao(TabelaDeLigacao(tableDef(), Campo), IdMestre, IdDetalhe));
}

void TSQLRecordBase::Ordena(const QStringList& Campos, const std::vector<bool>& Asc) {
    if (!fillTable())
        throw std::logic_error(
            QStringLiteral("Ordena: %1 não tem resultado carregado").arg(tableDef().className).toStdString());
    fillTable()->sort(Campos, Asc);
    // The old cursor position means nothing in the new order, so reading starts again from the
    // first row.
    fillRewind();
}

void TSQLRecordBase::Ordena(const QString& ACampo, bool AAsc) {
    Ordena(QStringList{ACampo}, std::vector<bool>{AAsc});
}

// With a result loaded, the answer is its row count and SQLPrepare is ignored. Otherwise the
// server counts, by SQLPrepare or, when that is empty, by the saved condition.
qint64 TSQLRecordBase::RecordCount(const QString& SQLPrepare) {
    if (fillTable())
        return fillTable()->rowCount();
    if (!SQLPrepare.isEmpty()) {
        // Replaces the saved condition for later calls too; the old values go because they
        // belonged to the old text.
        cFillPrepareWhere = SQLPrepare;
        whereSql_ = SQLPrepare;
        whereParams_.clear();
    }
    reconexoes_ = 0;
    // Stays empty until a count arrives, which tells "no rows" from "no answer".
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

// A class with enumerated fields must override this, or ClientDataSetToRecord can only show a
// message for them.
void TSQLRecordBase::SalvaCampoEnumerado(const QString& Campo, const QString&, const orm::FieldDef&) {
    throw ESemSalvaCampoEnumerado(QStringLiteral("%1 não implementou SalvaCampoEnumerado (%2)")
                                      .arg(tableDef().className, Campo)
                                      .toStdString());
}

// For the log record, "Tipo" with "tlErro" stores ordinal 0. A field not listed, an unknown
// identifier or a handle that is not this class's own FieldDef object (a copy fails too) ends in
// orm::Error.
void TSQLRecordBase::SalvaCampoEnumeradoDe(std::initializer_list<const char*> campos, const QString& Campo,
                                           const QString& Valor, const orm::FieldDef& Rtti) {
    for (const char* c : campos) {
        if (Campo != QLatin1String(c))
            continue;
        // The handle must be that field of this class, or an ordinal would land elsewhere.
        if (Rtti.name != Campo || Rtti.kind != orm::FieldKind::Enum || tableDef().field(Campo) != &Rtti)
            break;
        const int ordinal = Rtti.enumOrdinal(Valor);
        // 0 is a valid ordinal, the first identifier; only a negative one means the name is
        // unknown.
        if (ordinal >= 0) {
            setValue(Rtti, ordinal);
            return;
        }
        break;
    }
    throw orm::Error(QStringLiteral("Campo ") + Campo +
                     QStringLiteral(" não tratado no SalvaCampoEnumerado. Classe ") + tableDef().className);
}

// ---------------------------------------------------------------------------------------------
// Data-set conversions (client)

namespace {

// Identifiers and ISO dates are the forms ClientDataSetToRecord reads back from text columns.
QString TextoDoValor(const orm::FieldDef& f, const QVariant& v) {
    switch (f.kind) {
    case orm::FieldKind::Enum:
        return f.enumName(v.toInt());
    case orm::FieldKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case orm::FieldKind::DateTime:
        return orm::dayCountToIso(v.toDouble());
    case orm::FieldKind::Float:
        // 17 significant digits are enough for a double to be read back unchanged.
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

} // namespace

// Uses up the fill cursor: each fillOne loads the next row into this record, which ends up holding
// the last one. Rewind before reading the rows again.
orm::ResultTable TSQLRecordBase::RecordToClientDataSet() {
    std::vector<orm::Column> colunas;
    colunas.push_back(orm::Column{QStringLiteral("ID"), orm::FieldKind::Id, ftInteger, 0, nullptr});
    // Runs parallel to colunas, index by index; a push to one without the other would put values
    // in the wrong columns.
    std::vector<const orm::FieldDef*> campos{nullptr}; // field of each column; the ID first
    for (const orm::FieldDef& f : tableDef().fields) {
        if (!f.meta.present || f.meta.type == ftUnknown)
            continue;
        QString nome = f.meta.dataSetName;
        // Two fields that share one data-set name would make one column hide the other: the
        // second takes its own field name, so that no field is lost.
        for (const orm::Column& c : colunas)
            if (c.name.compare(nome, Qt::CaseInsensitive) == 0) {
                nome = f.name;
                break;
            }
        colunas.push_back(orm::Column{nome, f.kind, f.meta.type, f.meta.size, f.enumNames});
        campos.push_back(nome.compare(f.name, Qt::CaseInsensitive) == 0 ? &f : nullptr);
    }
    // colunas is moved from here on, so the code below asks dados.columns() instead.
    orm::ResultTable dados(std::move(colunas));
    while (fillOne()) {
        orm::ResultTable::Row& linha = dados.appendRow();
        linha[0] = ID;
        for (size_t c = 1; c < campos.size(); ++c) {
            const orm::FieldDef* f = campos[c];
            if (!f)
                continue; // a data-set name other than the field's: the column stays empty
            const QVariant v = f->get(*this);
            // The column's type decides, not the field's kind: an enumerated field declared
            // ftString gives its identifier, one declared ftInteger its ordinal.
            switch (dados.columns()[c].dataSetType) {
            case orm::DataSetType::Integer:
                linha[c] = v.toLongLong();
                break;
            case orm::DataSetType::Float:
            case orm::DataSetType::Date:
            case orm::DataSetType::DateTime:
                linha[c] = v.toDouble();
                break;
            case orm::DataSetType::Boolean:
                linha[c] = v.toBool();
                break;
            default:
                linha[c] = TextoDoValor(*f, v);
                break;
            }
        }
    }
    return dados;
}

// Rows are written one at a time with no transaction here. A failed Salva gives 0 and the loop
// goes on, while a failed Insere throws and leaves the earlier rows written. Fields without a
// column in Dados keep what the record already held.
qint64 TSQLRecordBase::ClientDataSetToRecord(const orm::ResultTable& Dados) {
    qint64 resultado = 0;
    const auto& colunas = Dados.columns();
    for (int r = 0; r < Dados.rowCount(); ++r) {
        for (size_t c = 0; c < colunas.size(); ++c) {
            const orm::Column& col = colunas[c];
            const QVariant v = Dados.value(r, static_cast<int>(c));
            if (col.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                ID = v.toLongLong();
                continue;
            }
            const orm::FieldDef* f = tableDef().field(col.name);
            // A column that matches no field, or a field that cannot be stored or set, is passed
            // over without error.
            if (!f || !f->hasColumn() || !f->set)
                continue;
            if (col.dataSetType != ftBoolean && f->kind == orm::FieldKind::Enum) {
                try {
                    // Any failure, an unknown identifier included, shows the message; the field
                    // keeps its previous value and the row is still written.
                    SalvaCampoEnumerado(col.name, v.toString(), *f);
                } catch (const std::exception&) {
                    Mensagem(tableDef().className + QStringLiteral(" não implementou SalvaCampoEnumerado !!"),
                             QString(), MB_OK);
                }
                continue;
            }
            switch (col.dataSetType) {
            case ftString:
            case ftMemo:
                // A date in a text column is ISO text and goes back to a day count, the reverse of
                // TextoDoValor.
                setValue(*f, f->kind == orm::FieldKind::DateTime ? QVariant(orm::isoToDayCount(v.toString()))
                                                                 : QVariant(v.toString()));
                break;
            case ftInteger:
                setValue(*f, v.toLongLong());
                break;
            case ftBoolean:
                // Text is true only when it reads "True", in any letter case; the text "1" gives
                // false.
                setValue(*f,
                         v.typeId() == QMetaType::QString
                             ? QVariant(v.toString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                             : QVariant(v.toBool()));
                break;
            case ftFloat:
            case ftDate:
            case ftTime:
            case ftDateTime:
                setValue(*f, v.toDouble());
                break;
            default:
                throw orm::Error(QStringLiteral("($dbModelo01) Tipo não informado - campo ") + col.name);
            }
        }
        // Decided after all columns are read, so the ID column may stand anywhere. A row with ID 7
        // is updated and yields 7; one with ID 0 is inserted and yields the new ID.
        if (ID > 0)
            resultado = Salva() ? ID : 0;
        else
            resultado = Insere(true, false);
    }
    return resultado;
}
