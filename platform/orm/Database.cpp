#include "platform/orm/Database.h"

#include <QDateTime>
#include <QRegularExpression>

#include <sqlite3.h>

namespace orm {

Rest::~Rest() = default;

QStringList splitFieldList(const QString& fields) {
    QStringList out;
    for (const QString& part : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QString whereClause(const QString& where) {
    const QString w = where.trimmed();
    if (w.isEmpty())
        return QString();
    static const QRegularExpression clauseStart(QStringLiteral("^(order|group)\\s+by\\b|^limit\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (clauseStart.match(w).hasMatch())
        return QLatin1Char(' ') + w;
    return QStringLiteral(" WHERE ") + w;
}

namespace {

// Keeps a cached statement bound only for the current use.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

void bindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A parameter given by a caller, bound by what it holds.
void bindParam(sqlite3_stmt* s, int i, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        sqlite3_bind_null(s, i);
        break;
    case QMetaType::Bool:
        sqlite3_bind_int(s, i, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
        sqlite3_bind_int64(s, i, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(s, i, v.toDouble());
        break;
    case QMetaType::QDateTime:
        bindText(s, i, v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        break;
    case QMetaType::QDate:
        bindText(s, i, v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bindText(s, i, v.toString());
        break;
    }
}

// A field value, bound by the field's kind.
void bindField(sqlite3_stmt* s, int i, const FieldDef& f, const QVariant& v) {
    switch (f.kind) {
    case FieldKind::Text:
        bindText(s, i, v.toString());
        break;
    case FieldKind::DateTime:
        bindText(s, i, dayCountToIso(v.toDouble()));
        break;
    case FieldKind::Float:
        sqlite3_bind_double(s, i, v.toDouble());
        break;
    case FieldKind::Boolean:
        sqlite3_bind_int(s, i, v.toBool() ? 1 : 0);
        break;
    default:
        sqlite3_bind_int64(s, i, v.toLongLong());
        break;
    }
}

QString columnText(sqlite3_stmt* s, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, c)) : QString();
}

// A column value read by the field's kind.
QVariant readField(sqlite3_stmt* s, int c, FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return columnText(s, c);
    case FieldKind::DateTime:
        if (sqlite3_column_type(s, c) == SQLITE_TEXT)
            return isoToDayCount(columnText(s, c));
        return sqlite3_column_double(s, c);
    case FieldKind::Float:
        return sqlite3_column_double(s, c);
    case FieldKind::Boolean:
        return sqlite3_column_int64(s, c) != 0;
    case FieldKind::Integer:
    case FieldKind::Enum:
        return static_cast<int>(sqlite3_column_int64(s, c));
    default:
        return sqlite3_column_int64(s, c);
    }
}

// A column of a free query, read by what SQLite holds.
QVariant readAny(sqlite3_stmt* s, int c) {
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, c);
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, c);
    case SQLITE_TEXT:
        return columnText(s, c);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c));
    default:
        return QVariant();
    }
}

DataSetType dataSetTypeOf(FieldKind k) {
    switch (k) {
    case FieldKind::Text:
        return DataSetType::String;
    case FieldKind::DateTime:
        return DataSetType::DateTime;
    case FieldKind::Float:
        return DataSetType::Float;
    case FieldKind::Boolean:
        return DataSetType::Boolean;
    case FieldKind::Pivot:
        return DataSetType::Unknown;
    default:
        return DataSetType::Integer;
    }
}

Column columnOf(const FieldDef& f) {
    Column c;
    c.name = f.name;
    c.kind = f.kind;
    c.dataSetType = f.meta.present ? f.meta.type : dataSetTypeOf(f.kind);
    c.size = f.meta.size;
    c.enumNames = f.enumNames;
    return c;
}

const char* syncWord(Database::Options::Sync s) {
    switch (s) {
    case Database::Options::Sync::Off:
        return "OFF";
    case Database::Options::Sync::Full:
        return "FULL";
    default:
        return "NORMAL";
    }
}

} // namespace

Database::Database(const QString& path, const Model& model) : Database(path, model, Options()) {}

Database::Database(const QString& path, const Model& model, Options options)
    : path_(path), model_(model), options_(options) {}

Database::~Database() {
    std::lock_guard lock(mutex_);
    for (sqlite3_stmt* s : std::as_const(statements_))
        sqlite3_finalize(s);
    statements_.clear();
    if (db_)
        sqlite3_close_v2(db_);
}

void Database::open() {
    std::lock_guard lock(mutex_);
    if (db_)
        return;
    const QByteArray file = path_.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        throw Error(QStringLiteral("Não foi possível abrir o banco %1: %2").arg(path_, msg));
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    QString pragmas;
    if (options_.exclusiveLocking)
        pragmas += QStringLiteral("PRAGMA locking_mode=EXCLUSIVE;");
    pragmas += options_.walJournal ? QStringLiteral("PRAGMA journal_mode=WAL;") : QStringLiteral("PRAGMA journal_mode=DELETE;");
    pragmas += QStringLiteral("PRAGMA synchronous=%1;").arg(QLatin1String(syncWord(options_.synchronous)));
    if (!executeAll(pragmas)) {
        const QString msg = lastErrorText();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(QStringLiteral("Não foi possível preparar o banco %1: %2").arg(path_, msg));
    }
}

void Database::createMissingTables() {
    std::lock_guard lock(mutex_);
    for (const TableDef* t : model_.tables()) {
        QStringList decl{QStringLiteral("ID INTEGER PRIMARY KEY")};
        for (const FieldDef* f : t->columns())
            decl << columnDeclaration(*f);
        if (!execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(t->tableName, decl.join(QLatin1Char(',')))))
            throw Error(QStringLiteral("Não foi possível criar a tabela %1: %2").arg(t->tableName, lastErrorText()));
        // Columns added to a class after its table was made.
        auto info = query(QStringLiteral("PRAGMA table_info(%1)").arg(t->tableName));
        if (!info)
            throw Error(lastErrorText());
        const int nameCol = info->columnIndex(u"name");
        QStringList existing;
        for (int r = 0; r < info->rowCount(); ++r)
            existing << info->value(r, nameCol).toString().toLower();
        for (const FieldDef* f : t->columns())
            if (!existing.contains(f->name.toLower()) &&
                !execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t->tableName, columnDeclaration(*f))))
                throw Error(QStringLiteral("Não foi possível criar o campo %1.%2: %3")
                                .arg(t->tableName, f->name, lastErrorText()));
    }
}

int Database::userVersion() {
    auto t = query(QStringLiteral("PRAGMA user_version"));
    return t && t->rowCount() > 0 ? t->value(0, 0).toInt() : 0;
}

void Database::setUserVersion(int version) {
    execute(QStringLiteral("PRAGMA user_version=%1").arg(version));
}

void Database::setError(const QString& text) const {
    std::lock_guard lock(errorMutex_);
    if (text.isEmpty())
        lastError_.remove(QThread::currentThreadId());
    else
        lastError_.insert(QThread::currentThreadId(), text);
}

void Database::setSqliteError(const QString& context) const {
    setError(context + QStringLiteral(": ") + QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "database not open"));
}

QString Database::lastErrorText() const {
    std::lock_guard lock(errorMutex_);
    return lastError_.value(QThread::currentThreadId());
}

sqlite3_stmt* Database::prepare(const QString& sql) {
    if (!db_) {
        setError(QStringLiteral("database not open"));
        return nullptr;
    }
    if (sqlite3_stmt* s = statements_.value(sql))
        return s;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s,
                           &tail) != SQLITE_OK) {
        setSqliteError(sql);
        return nullptr;
    }
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(s);
        setError(QStringLiteral("only one statement is allowed: ") + sql);
        return nullptr;
    }
    if (!s) { // only blanks or comments
        setError(QStringLiteral("empty statement"));
        return nullptr;
    }
    statements_.insert(sql, s);
    return s;
}

void Database::setChangeHook(ChangeHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void Database::runHook(Change change, const TableDef& table, qint64 id) {
    if (!hook_)
        return;
    // The write goes on whatever the hook does.
    try {
        hook_(change, table, id);
    } catch (const std::exception& e) {
        qWarning("change hook failed on %s %lld: %s", qPrintable(table.tableName), static_cast<long long>(id), e.what());
    } catch (...) {
        qWarning("change hook failed on %s %lld", qPrintable(table.tableName), static_cast<long long>(id));
    }
}

QString Database::selectSql(const TableDef& table, const std::vector<const FieldDef*>& fields,
                            const QString& where) const {
    QString sql = QStringLiteral("SELECT ID");
    for (const FieldDef* f : fields)
        sql += QLatin1Char(',') + f->name;
    sql += QStringLiteral(" FROM ") + table.tableName + whereClause(where);
    return sql;
}

bool Database::retrieve(Record& record, qint64 id) {
    std::lock_guard lock(mutex_);
    const TableDef& def = record.tableDef();
    const auto cols = def.columns();
    sqlite3_stmt* s = prepare(selectSql(def, cols, QStringLiteral("ID=?")));
    if (!s)
        return false;
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        setError(QStringLiteral("%1: no row with ID %2").arg(def.tableName).arg(id));
        return false;
    }
    if (rc != SQLITE_ROW) {
        setSqliteError(def.tableName);
        return false;
    }
    record.clearFill();
    record.ID = sqlite3_column_int64(s, 0);
    for (size_t i = 0; i < cols.size(); ++i)
        cols[i]->set(record, readField(s, static_cast<int>(i) + 1, cols[i]->kind));
    clearError();
    return true;
}

std::unique_ptr<ResultTable> Database::select(const TableDef& table, const QStringList& fields, const QString& where,
                                              const QVariantList& params) {
    std::vector<const FieldDef*> cols;
    if (fields.isEmpty()) {
        cols = table.columns();
    } else {
        for (const QString& name : fields) {
            if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
                name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0)
                continue;
            const FieldDef* f = table.field(name);
            if (!f || !f->hasColumn()) {
                setError(QStringLiteral("%1: unknown field %2").arg(table.tableName, name));
                return nullptr;
            }
            cols.push_back(f);
        }
    }
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = prepare(selectSql(table, cols, where));
    if (!s)
        return nullptr;
    StatementUse use(s);
    if (params.size() != sqlite3_bind_parameter_count(s)) {
        setError(QStringLiteral("%1: %2 parameters given for %3 placeholders")
                     .arg(table.tableName)
                     .arg(params.size())
                     .arg(sqlite3_bind_parameter_count(s)));
        return nullptr;
    }
    for (int i = 0; i < params.size(); ++i)
        bindParam(s, i + 1, params[i]);

    std::vector<Column> columns;
    columns.reserve(cols.size() + 1);
    columns.push_back(Column{QStringLiteral("ID"), FieldKind::Id, DataSetType::Integer, 0, nullptr});
    for (const FieldDef* f : cols)
        columns.push_back(columnOf(*f));
    auto result = std::make_unique<ResultTable>(std::move(columns));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ResultTable::Row& row = result->appendRow();
        row[0] = sqlite3_column_int64(s, 0);
        for (size_t i = 0; i < cols.size(); ++i)
            row[i + 1] = readField(s, static_cast<int>(i) + 1, cols[i]->kind);
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(table.tableName);
        return nullptr;
    }
    clearError();
    return result;
}

qint64 Database::add(Record& record, bool sendData, bool forceId) {
    std::lock_guard lock(mutex_);
    const TableDef& def = record.tableDef();
    std::vector<const FieldDef*> cols;
    if (sendData)
        cols = def.columns();
    QStringList names, marks;
    if (forceId) {
        names << QStringLiteral("ID");
        marks << QStringLiteral("?");
    }
    for (const FieldDef* f : cols) {
        names << f->name;
        marks << QStringLiteral("?");
    }
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(def.tableName)
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(def.tableName, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    {
        sqlite3_stmt* s = prepare(sql);
        if (!s)
            return 0;
        StatementUse use(s);
        int i = 1;
        if (forceId)
            sqlite3_bind_int64(s, i++, record.ID);
        for (const FieldDef* f : cols)
            bindField(s, i++, *f, f->get(record));
        if (sqlite3_step(s) != SQLITE_DONE) {
            setSqliteError(def.tableName);
            return 0;
        }
        record.ID = sqlite3_last_insert_rowid(db_);
    }
    // The statement is free again before the hook runs: the hook may write to the same table.
    runHook(Change::Insert, def, record.ID);
    clearError();
    return record.ID;
}

bool Database::update(const Record& record) {
    std::lock_guard lock(mutex_);
    const TableDef& def = record.tableDef();
    const auto cols = def.columns();
    QStringList sets;
    for (const FieldDef* f : cols)
        sets << f->name + QStringLiteral("=?");
    {
        sqlite3_stmt* s =
            prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID=?").arg(def.tableName, sets.join(QLatin1Char(','))));
        if (!s)
            return false;
        StatementUse use(s);
        int i = 1;
        for (const FieldDef* f : cols)
            bindField(s, i++, *f, f->get(record));
        sqlite3_bind_int64(s, i, record.ID);
        if (sqlite3_step(s) != SQLITE_DONE) {
            setSqliteError(def.tableName);
            return false;
        }
        if (sqlite3_changes(db_) == 0) {
            setError(QStringLiteral("%1: no row with ID %2").arg(def.tableName).arg(record.ID));
            return false;
        }
    }
    runHook(Change::Update, def, record.ID);
    clearError();
    return true;
}

bool Database::remove(const TableDef& table, qint64 id) {
    std::lock_guard lock(mutex_);
    {
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT 1 FROM %1 WHERE ID=?").arg(table.tableName));
        if (!s)
            return false;
        StatementUse use(s);
        sqlite3_bind_int64(s, 1, id);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) { // nothing to delete
            clearError();
            return true;
        }
        if (rc != SQLITE_ROW) {
            setSqliteError(table.tableName);
            return false;
        }
    }
    runHook(Change::Delete, table, id);
    sqlite3_stmt* s = prepare(QStringLiteral("DELETE FROM %1 WHERE ID=?").arg(table.tableName));
    if (!s)
        return false;
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) != SQLITE_DONE) {
        setSqliteError(table.tableName);
        return false;
    }
    clearError();
    return true;
}

std::optional<qint64> Database::count(const TableDef& table, const QString& where, const QVariantList& params) {
    auto t = query(QStringLiteral("SELECT count(ID) FROM ") + table.tableName + whereClause(where), params);
    if (!t || t->rowCount() == 0)
        return std::nullopt;
    return t->value(0, 0).toLongLong();
}

bool Database::execute(const QString& sql, const QVariantList& params) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = prepare(sql);
    if (!s)
        return false;
    StatementUse use(s);
    for (int i = 0; i < params.size(); ++i)
        bindParam(s, i + 1, params[i]);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(sql);
        return false;
    }
    clearError();
    return true;
}

bool Database::executeAll(const QString& sql) {
    std::lock_guard lock(mutex_);
    if (!db_) {
        setError(QStringLiteral("database not open"));
        return false;
    }
    char* err = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        setError(QString::fromUtf8(err ? err : sqlite3_errmsg(db_)));
        sqlite3_free(err);
        return false;
    }
    clearError();
    return true;
}

std::unique_ptr<ResultTable> Database::query(const QString& sql, const QVariantList& params) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = prepare(sql);
    if (!s)
        return nullptr;
    StatementUse use(s);
    return runQuery(s, params, sql);
}

const QStringList& Database::protectedTables() {
    static const QStringList names{QStringLiteral("AuthUser"), QStringLiteral("AuthGroup")};
    return names;
}

namespace {

// Lets through what a SELECT needs and nothing that writes, changes the schema, attaches
// another file, switches pragmas or reads the account tables.
int readOnlyAuthorizer(void*, int action, const char* a, const char*, const char*, const char*) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        for (const QString& t : Database::protectedTables())
            if (a && t.compare(QString::fromUtf8(a), Qt::CaseInsensitive) == 0)
                return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

} // namespace

sqlite3_stmt* Database::prepareReadOnly(const QString& sql) {
    if (!db_) {
        setError(QStringLiteral("database not open"));
        return nullptr;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    sqlite3_set_authorizer(db_, readOnlyAuthorizer, nullptr);
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &s, &tail);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(QStringLiteral("consulta recusada"));
        return nullptr;
    }
    if (!s || (tail && QByteArray(tail).trimmed().size() > 0) || !sqlite3_stmt_readonly(s)) {
        sqlite3_finalize(s);
        setError(QStringLiteral("consulta recusada: somente uma instrução de leitura é permitida"));
        return nullptr;
    }
    return s;
}

std::unique_ptr<ResultTable> Database::readOnlyQuery(const QString& sql, const QVariantList& params) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = prepareReadOnly(sql);
    if (!s)
        return nullptr;
    auto result = runQuery(s, params, sql);
    sqlite3_finalize(s);
    return result;
}

std::unique_ptr<ResultTable> Database::runQuery(sqlite3_stmt* s, const QVariantList& params, const QString& context) {
    if (params.size() != sqlite3_bind_parameter_count(s)) {
        setError(QStringLiteral("%1 parameters given for %2 placeholders: %3")
                     .arg(params.size())
                     .arg(sqlite3_bind_parameter_count(s))
                     .arg(context));
        return nullptr;
    }
    for (int i = 0; i < params.size(); ++i)
        bindParam(s, i + 1, params[i]);
    const int n = sqlite3_column_count(s);
    std::vector<Column> columns;
    for (int c = 0; c < n; ++c)
        columns.push_back(Column{QString::fromUtf8(sqlite3_column_name(s, c)), FieldKind::Text,
                                 DataSetType::String, 0, nullptr});
    auto result = std::make_unique<ResultTable>(std::move(columns));
    std::vector<bool> typed(size_t(n), false);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ResultTable::Row& row = result->appendRow();
        for (int c = 0; c < n; ++c) {
            row[size_t(c)] = readAny(s, c);
            if (!typed[size_t(c)] && sqlite3_column_type(s, c) != SQLITE_NULL) {
                typed[size_t(c)] = true;
                // The first value that is not NULL gives the column its kind.
                Column& col = result->column(c);
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    col.kind = FieldKind::Id;
                    col.dataSetType = DataSetType::Integer;
                    break;
                case SQLITE_FLOAT:
                    col.kind = FieldKind::Float;
                    col.dataSetType = DataSetType::Float;
                    break;
                default:
                    break;
                }
            }
        }
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(context);
        return nullptr;
    }
    clearError();
    return result;
}

Database::Transaction::Transaction(Database& db) : db_(db), lock_(db.mutex_) {
    open_ = db_.execute(QStringLiteral("BEGIN IMMEDIATE"));
    if (!open_)
        throw Error(QStringLiteral("Não foi possível iniciar a transação: ") + db_.lastErrorText());
}

Database::Transaction::~Transaction() {
    if (open_)
        rollback();
}

bool Database::Transaction::commit() {
    if (!open_)
        return false;
    if (!db_.execute(QStringLiteral("COMMIT")))
        return false;
    open_ = false;
    return true;
}

void Database::Transaction::rollback() {
    if (!open_)
        return;
    db_.execute(QStringLiteral("ROLLBACK"));
    open_ = false;
}

} // namespace orm
