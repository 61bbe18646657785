/*
 * Runs typed SQL, shows the result in a table model and turns cell edits into UPDATE commands that
 * wait until they are committed together. Executa sends the text to a background job, whose result
 * replaces the model's table through Define. An edit travels from setData through the AoEditar
 * callback to EditaCelula, which checks the value, queues the update and marks the cell. Comita
 * writes the queue in one transaction and, on success, turns the pending marks into saved ones.
 * While ocupado_ is set, Executa, EditaCelula and Comita refuse to start. Executed texts also go
 * to a history file, newest first.
 */
#include "reports/logic/untSqlBuilderLogica.h"

#include "platform/orm/Database.h"
#include "platform/orm/DateTime.h"
#include "reports/logic/untConsulta.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace {

// Doubles are shown with 15 significant digits, which hides binary noise: 0.1 + 0.2 appears as
// 0.3. A null becomes empty text, so on screen it looks the same as an empty string.
QString TextoDoValor(const QVariant& v) {
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// O valor digitado conferido pelo tipo do campo: o valor a ligar e a forma dele no comando
// mostrado. Erro na recusa.
bool ConfereValor(const orm::FieldDef* Campo, const QString& Texto, QVariant* Valor, QString* Literal,
                  QString* Erro) {
    const QString t = Texto.trimmed();
    // With no field definition the value is checked as text, which accepts anything.
    const orm::FieldKind tipo = Campo ? Campo->kind : orm::FieldKind::Text;
    // Fills the message and returns false, so each refusal below can be a single return statement.
    // The message quotes the text as typed, before trimming.
    auto recusa = [&](const char* oque) {
        *Erro = QStringLiteral("O valor \"%1\" não é %2 válido para o campo %3.")
                    .arg(Texto, QString::fromUtf8(oque), Campo ? Campo->name : QString());
        return false;
    };
    switch (tipo) {
    case orm::FieldKind::Integer:
    case orm::FieldKind::Enum:
    // These three kinds share the 64-bit parse, but Integer must also fit in 32 bits: 2147483648
    // is refused for an Integer field and accepted for an Enum or Id.
    case orm::FieldKind::Id: {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok || (tipo == orm::FieldKind::Integer && (n < INT32_MIN || n > INT32_MAX)))
            return recusa("um número inteiro");
        *Valor = n;
        *Literal = QString::number(n);
        return true;
    }
    // The words are compared in lower case, so "TRUE" and "Verdadeiro" both pass. What gets bound
    // is the number 1 or 0, and the shown command uses the same digit.
    case orm::FieldKind::Boolean: {
        const QString b = t.toLower();
        if (b == QLatin1String("1") || b == QLatin1String("true") || b == QLatin1String("verdadeiro"))
            *Valor = 1;
        else if (b == QLatin1String("0") || b == QLatin1String("false") || b == QLatin1String("falso"))
            *Valor = 0;
        else
            return recusa("Verdadeiro ou Falso");
        *Literal = Valor->toString();
        return true;
    }
    case orm::FieldKind::Float: {
        static const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
        bool ok = false;
        // The C locale is tried first and the Brazilian one only when it fails. "1.5" and "1,5"
        // both give 1.5, and "1.234,5" gives 1234.5, but "1.234" is already valid in the C locale
        // and stays 1.234.
        double d = QLocale::c().toDouble(t, &ok);
        if (!ok)
            d = ptBr.toDouble(t, &ok);
        // The parser also accepts texts such as "inf" and "nan"; the finite check refuses them.
        if (!ok || !std::isfinite(d))
            return recusa("um número");
        *Valor = d;
        *Literal = QString::number(d, 'g', 17);
        // The literal has 17 significant digits, enough to read back the same double, while the
        // grid shows 15. A typed 0.1 therefore appears as 0.10000000000000001 in the command.
        return true;
    }
    case orm::FieldKind::DateTime: {
        // Gravada como texto ISO; vazio é a data zero.
        QString iso;
        if (!t.isEmpty()) {
            // A day count of 0 stands for "not read" here, so a text that converts to 0 goes on to
            // the formats below and is refused if they give nothing else. Empty text skips this
            // whole block.
            double dia = orm::isoToDayCount(t);
            if (dia == 0) {
                // Each format has to match the whole text: "05/03/2024 10:30" fails the first,
                // which wants seconds, and is read by the second.
                for (const char* f : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"}) {
                    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
                    if (dt.isValid()) {
                        dia = orm::toDayCount(dt);
                        break;
                    }
                }
            }
            if (dia == 0)
                return recusa("uma data");
            // Writing the day count back as ISO gives one stored form, whether the user typed an
            // ISO date or a Brazilian one.
            iso = orm::dayCountToIso(dia);
        }
        *Valor = iso;
        *Literal = TextoSql(iso);
        return true;
    }
    // Text keeps its outer blanks: the untrimmed Texto is used here, not t.
    default:
        *Valor = Texto;
        *Literal = TextoSql(Texto);
        return true;
    }
}

} // namespace

// Inserts the dots from the right, so the positions still to be visited do not shift: 1234567
// becomes 1234.567 and then 1.234.567. The sign is added at the end, which keeps it out of the
// digit count.
QString FormataMilhar(qint64 N) {
    QString s = QString::number(std::llabs(N));
    for (qsizetype i = s.size() - 3; i > 0; i -= 3)
        s.insert(i, u'.');
    return N < 0 ? u'-' + s : s;
}

// ---------------------------------------------------------------------------------------------
// TResultadoSql

TResultadoSql::TResultadoSql(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces the whole result; a null table leaves the model empty. The marks and the sort state
// must go with it, because their keys hold column numbers of the old result.
void TResultadoSql::Define(std::shared_ptr<orm::ResultTable> Tabela) {
    beginResetModel();
    tabela_ = std::move(Tabela);
    colunaId_ = -1;
    colunaOrdem_ = -1;
    ordem_ = Qt::AscendingOrder;
    pendentes_.clear();
    gravados_.clear();
    if (tabela_)
        for (int c = 0; c < int(tabela_->columns().size()); ++c)
            if (tabela_->columns()[size_t(c)].name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                // The first column called ID, in any case, identifies the rows. When the result
                // has several, as a join may give, the later ones are ignored.
                colunaId_ = c;
                break;
            }
    endResetModel();
}

// Returns 0 when there is no table, no ID column or no such row, so 0 cannot be told apart from a
// stored ID of 0.
qint64 TResultadoSql::IdDaLinha(int Linha) const {
    if (!tabela_ || colunaId_ < 0 || Linha < 0 || Linha >= tabela_->rowCount())
        return 0;
    return tabela_->value(Linha, colunaId_).toLongLong();
}

int TResultadoSql::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !tabela_ ? 0 : tabela_->rowCount();
}

int TResultadoSql::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !tabela_ ? 0 : int(tabela_->columns().size());
}

QVariant TResultadoSql::data(const QModelIndex& index, int role) const {
    if (!tabela_ || !index.isValid())
        return {};
    // Without marks the key is not built, which spares an ID lookup per cell on the usual,
    // unedited result.
    const bool marcas = !pendentes_.isEmpty() || !gravados_.isEmpty();
    // Marks are keyed by record ID and column, not by row number, so they stay with their record
    // when the rows are sorted. Rows that repeat an ID show the same mark.
    const Chave chave = marcas ? Chave(IdDaLinha(index.row()), index.column()) : Chave();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (marcas) {
            // Pending text wins over saved text, and both win over the table, which still holds
            // the old value while an edit is pending.
            if (auto it = pendentes_.find(chave); it != pendentes_.end())
                return *it;
            if (auto it = gravados_.find(chave); it != gravados_.end())
                return *it;
        }
        return TextoDoValor(tabela_->value(index.row(), index.column()));
    }
    if (role == PapelEstado) {
        if (marcas && pendentes_.contains(chave))
            return int(Pendente);
        if (marcas && gravados_.contains(chave))
            return int(Gravado);
        return int(Normal);
    }
    return {};
}

QVariant TResultadoSql::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !tabela_ || section < 0 ||
        section >= int(tabela_->columns().size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return tabela_->columns()[size_t(section)].name;
}

// Every cell is offered for editing, even those that cannot be changed; the refusal, with its
// reason, comes from EditaCelula when the edit is confirmed.
Qt::ItemFlags TResultadoSql::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool TResultadoSql::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !AoEditar)
        return false;
    // Closing the editor without a change must not queue an update. The comparison is with the
    // text on display, so it also covers a cell that is already pending.
    if (value.toString() == data(index, Qt::EditRole).toString())
        return false;
    // The model stores nothing itself: the callback decides and, when it accepts, marks the cell
    // through MarcaPendente, which emits dataChanged.
    return AoEditar(index.row(), index.column(), value.toString());
}

// Clicks on one header cycle through ascending, descending and unmarked; a click on another column
// starts again at ascending.
void TResultadoSql::ClicaCabecalho(int Coluna) {
    if (!tabela_ || Coluna < 0 || Coluna >= columnCount())
        return;
    if (Coluna == colunaOrdem_ && ordem_ == Qt::DescendingOrder) {
        colunaOrdem_ = -1; // sem marca; as linhas ficam como estão
        Q_EMIT headerDataChanged(Qt::Horizontal, Coluna, Coluna);
        return;
    }
    ordem_ = Coluna == colunaOrdem_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    colunaOrdem_ = Coluna;
    Q_EMIT layoutAboutToBeChanged();
    // A ordenação da tabela é pelo nome; uma cópia com nomes únicos evita a coluna errada quando
    // dois campos têm o mesmo nome.
    const QString nome = tabela_->columns()[size_t(Coluna)].name;
    const QString unico = QStringLiteral("\x01ordem");
    // The temporary name starts with a control character so that it does not clash with a real
    // column. The real name has to be back before layoutChanged, since headerData and EditaCelula
    // read it.
    tabela_->column(Coluna).name = unico;
    tabela_->sort({unico}, {ordem_ == Qt::AscendingOrder});
    tabela_->column(Coluna).name = nome;
    Q_EMIT layoutChanged();
}

// A new edit of a saved cell makes it pending again, so the key leaves gravados_. The whole column
// is refreshed because several rows may carry the same ID.
void TResultadoSql::MarcaPendente(qint64 ID, int Coluna, const QString& Texto) {
    pendentes_.insert(Chave(ID, Coluna), Texto);
    gravados_.remove(Chave(ID, Coluna));
    Q_EMIT dataChanged(index(0, Coluna), index(rowCount() - 1, Coluna));
}

// Called after a successful commit. The new texts are copied into each row with the matching ID,
// so the table agrees with the database without running the query again.
void TResultadoSql::PendentesGravados() {
    if (tabela_ && colunaId_ >= 0) {
        for (int l = 0; l < tabela_->rowCount(); ++l)
            for (auto it = pendentes_.begin(); it != pendentes_.end(); ++it)
                if (it.key().first == IdDaLinha(l))
                    tabela_->setValue(l, it.key().second, it.value());
    }
    // The keys move to gravados_ so the cells stay marked as saved until the next Define or
    // LimpaMarcas.
    for (auto it = pendentes_.begin(); it != pendentes_.end(); ++it)
        gravados_.insert(it.key(), it.value());
    pendentes_.clear();
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Cells that were pending fall back to the table's value. Saved ones keep their new value, since
// PendentesGravados has already written it into the table.
void TResultadoSql::LimpaMarcas() {
    pendentes_.clear();
    gravados_.clear();
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---------------------------------------------------------------------------------------------
// TSqlFrameLogica

TSqlFrameLogica::TSqlFrameLogica(orm::Database& Dados, QStringList Tabelas, QString ArquivoHistorico,
                                 QObject* parent)
    : QObject(parent), dados_(Dados), tabelas_(std::move(Tabelas)),
      arquivoHistorico_(std::move(ArquivoHistorico)) {
    tabelas_.sort(Qt::CaseInsensitive);
    QFile f(arquivoHistorico_);
    if (!arquivoHistorico_.isEmpty() && f.open(QIODevice::ReadOnly)) {
        // The file holds one command per line, newest first, so when it has more than
        // MaximoHistorico entries or repeats one, the most recent are kept.
        for (const QString& l : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const QString s = l.trimmed();
            if (!s.isEmpty() && !historico_.contains(s) && historico_.size() < MaximoHistorico)
                historico_ << s;
        }
    }
    // Connects the model's edits to EditaCelula. A refused edit is reported through Executou with
    // an empty status, the same signal that carries execution errors.
    resultado_.AoEditar = [this](int Linha, int Coluna, const QString& Texto) {
        QString erro;
        const bool ok = EditaCelula(Linha, Coluna, Texto, &erro);
        if (!ok)
            Q_EMIT Executou(QString(), erro);
        return ok;
    };
}

// O trabalho em curso termina na sua thread (o banco vive mais que a aba) e o seu valor é jogado
// fora: a janela nunca espera por ele.
TSqlFrameLogica::~TSqlFrameLogica() = default;

void TSqlFrameLogica::Espera() {
    trabalhos_.Espera();
}

// ID comes first and is skipped in the loop, so it appears once even if the model also lists it as
// a column. An unknown table gives an empty list.
QStringList TSqlFrameLogica::Campos(const QString& Tabela) const {
    QStringList campos;
    if (const orm::TableDef* t = dados_.model().table(Tabela)) {
        campos << QStringLiteral("ID");
        for (const orm::FieldDef* f : t->columns())
            if (f->name.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
                campos << f->name;
    }
    return campos;
}

// Joins the lines with blanks and drops the carriage return of Windows line ends: "select
// *\r\nfrom T" becomes "select * from T".
QString TSqlFrameLogica::UmaLinha(const QString& Texto) {
    QString s;
    for (const QString& l : Texto.split(u'\n')) {
        QString linha = l;
        if (linha.endsWith(u'\r'))
            linha.chop(1);
        s += u' ' + linha;
    }
    return s.trimmed();
}

// A text with no blank inside is taken as a table name: "CLIENTES" runs as "select * from
// CLIENTES". Anything else is returned exactly as typed.
QString TSqlFrameLogica::TextoParaExecutar(const QString& Texto) {
    const QString t = Texto.trimmed();
    static const QRegularExpression branco(QStringLiteral("\\s"));
    if (!t.isEmpty() && !t.contains(branco))
        return QStringLiteral("select * from ") + t;
    return Texto;
}

// Decides whether Executa uses the read-only query path or the command path. For "WITH x AS
// (SELECT 1) DELETE FROM t" the inner SELECT is skipped for being inside parentheses, and DELETE
// gives false.
bool TSqlFrameLogica::EhConsulta(const QString& Texto) {
    if (Texto.toUpper().contains(QLatin1String("EXPLAIN QUERY PLAN")))
        return true;
    // A primeira palavra-chave fora de parênteses, textos e comentários: WITH só diz que vêm
    // tabelas nomeadas; o comando é a palavra de fora que vem depois delas.
    const qsizetype n = Texto.size();
    qsizetype i = 0;
    int nivel = 0;
    bool primeira = true;
    while (i < n) {
        const QChar c = Texto[i];
        // Skips quoted texts and names, so a keyword inside them does not count. A doubled quote,
        // as in 'it''s', reads as two adjacent texts and ends at the same place. An unclosed quote
        // consumes the rest.
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar fim = c == u'[' ? u']' : c;
            const qsizetype j = Texto.indexOf(fim, i + 1);
            i = j < 0 ? n : j + 1;
        } else if (Texto.mid(i, 2) == QLatin1String("--")) {
            const qsizetype j = Texto.indexOf(u'\n', i);
            i = j < 0 ? n : j + 1;
        } else if (Texto.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype j = Texto.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (c == u'(') {
            ++nivel;
            ++i;
        } else if (c == u')') {
            --nivel;
            ++i;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < n && (Texto[j].isLetterOrNumber() || Texto[j] == u'_'))
                ++j;
            const QString palavra = Texto.mid(i, j - i).toUpper();
            i = j;
            // Parênteses antes da primeira palavra ("(select 1)") não escondem o comando.
            if (nivel > 0 && !primeira)
                continue;
            if (palavra == QLatin1String("SELECT") || palavra == QLatin1String("VALUES"))
                return true;
            if (primeira && palavra == QLatin1String("WITH")) {
                primeira = false;
                continue;
            }
            if (primeira || palavra == QLatin1String("INSERT") || palavra == QLatin1String("UPDATE") ||
                palavra == QLatin1String("DELETE") || palavra == QLatin1String("REPLACE"))
                return false;
        } else {
            ++i;
        }
    }
    return false;
}

// True means the work has started, not that it succeeded; the outcome arrives later through
// Executou. False means blank text or other work still running.
bool TSqlFrameLogica::Executa(const QString& Texto) {
    if (ocupado_ || Texto.trimmed().isEmpty())
        return false;
    const QString sql = TextoParaExecutar(Texto);
    ocupado_ = true;
    pendentes_.clear();
    // Kept for TabelaDoSql, which finds the table to update from the text that produced the
    // result.
    sqlAtual_ = sql;
    // Recorded before running, so a command that fails can still be recalled and corrected.
    RegistraHistorico(sql);
    const bool consulta = EhConsulta(sql);
    // A command has no rows to show, so the old result goes at once. For a query it stays visible
    // until Define replaces it.
    if (!consulta)
        resultado_.Limpa();
    orm::Database* dados = &dados_;
    struct TExecucao {
        std::shared_ptr<orm::ResultTable> Tabela;
        QString Erro;
        qint64 Ms = 0;
    };
    // The first function does the database work and captures copies and the database pointer, not
    // this object. The second one updates the model and emits the signals.
    trabalhos_.Roda<TExecucao>(
        QString(),
        [dados, sql, consulta]() -> TResultadoDe<TExecucao> {
            QElapsedTimer relogio;
            relogio.start();
            std::shared_ptr<orm::ResultTable> tabela;
            QString erro;
            if (consulta) {
                tabela = dados->readOnlyQuery(sql, {});
                if (!tabela)
                    erro = dados->lastErrorText();
            } else if (!dados->executeAll(sql)) {
                erro = dados->lastErrorText();
            }
            return TExecucao{tabela, erro, relogio.elapsed()};
        },
        [this, consulta](TResultadoDe<TExecucao> r) {
            const std::shared_ptr<orm::ResultTable> tabela = r.Valor().Tabela;
            const QString erro = r.Ok() ? r.Valor().Erro : r.Erro();
            const qint64 ms = r.Valor().Ms;
            // Released before the signals, so a slot connected to them can already start the next
            // execution.
            ocupado_ = false;
            QString situacao = QString::number(ms) + QStringLiteral(" ms");
            if (consulta) {
                // A failed query arrives with a null table, which empties the grid.
                resultado_.Define(tabela);
                if (tabela)
                    situacao = FormataMilhar(tabela->rowCount()) + QStringLiteral(" reg. em ") + situacao;
            }
            Q_EMIT PendentesMudaram();
            // One of the two texts is always empty: the status on success, such as "1.234 reg. em
            // 15 ms", or the error on failure.
            Q_EMIT Executou(erro.isEmpty() ? situacao : QString(), erro);
        });
    return true;
}

// Compares each blank-separated word with the known tables, ignoring case, and returns the name as
// spelled in the list. Repeating one table is fine; two different ones are refused, because the ID
// column would not say which table it belongs to.
QString TSqlFrameLogica::TabelaDoSql(QString* Erro) const {
    static const QRegularExpression brancos(QStringLiteral("\\s+"));
    QString achada;
    for (const QString& palavra : UmaLinha(sqlAtual_).split(brancos, Qt::SkipEmptyParts))
        for (const QString& t : tabelas_)
            if (palavra.compare(t, Qt::CaseInsensitive) == 0) {
                if (!achada.isEmpty() && achada != t) {
                    *Erro = QStringLiteral(
                        "Mais de uma tabela encontrada no SQL. Impossível gerar SQL de atualização !!");
                    return QString();
                }
                achada = t;
            }
    if (achada.isEmpty())
        *Erro = QStringLiteral("Nenhuma tabela encontrada no SQL. Impossível gerar SQL de atualização !!");
    return achada;
}

// Nothing is written to the database here: an accepted edit joins pendentes_ and waits for Comita.
// Erro may be null, so the reasons are passed on through falha.
bool TSqlFrameLogica::EditaCelula(int Linha, int Coluna, const QString& Texto, QString* Erro) {
    QString erro;
    auto falha = [&](const QString& e) {
        if (Erro)
            *Erro = e;
        return false;
    };
    const orm::ResultTable* tabela = resultado_.Tabela();
    if (!tabela || ocupado_ || Linha < 0 || Linha >= tabela->rowCount() || Coluna < 0 ||
        Coluna >= int(tabela->columns().size()))
        return falha(QStringLiteral("Não há resultado para editar."));
    if (resultado_.ColunaID() < 0)
        return falha(QStringLiteral("Não foi encontrado o campo ID. Impossível gerar SQL de atualização !!"));
    const QString nomeTabela = TabelaDoSql(&erro);
    if (nomeTabela.isEmpty())
        return falha(erro);
    const QString campo = tabela->columns()[size_t(Coluna)].name;
    // The ID is what the update's WHERE clause uses to find the record, so it has to stay fixed.
    if (Coluna == resultado_.ColunaID())
        return falha(QStringLiteral("O campo ID não pode ser alterado."));
    // O campo tem de ser uma coluna da tabela (um apelido ou uma expressão não é).
    const orm::TableDef* def = dados_.model().table(nomeTabela);
    const orm::FieldDef* f = def ? def->field(campo) : nullptr;
    if (!def || !f || !f->hasColumn())
        return falha(QStringLiteral("%1 não é um campo da tabela %2. Impossível gerar SQL de atualização !!")
                         .arg(campo, nomeTabela));
    TAtualizacaoCelula a;
    QString literal;
    // Gives two forms of the value: a.Valor, which Comita binds, and the literal, used only in the
    // command shown to the user.
    if (!ConfereValor(f, Texto, &a.Valor, &literal, &erro))
        return falha(erro);
    // Table and field names come from the data model, so the command does not depend on how the
    // query spelled them.
    a.Tabela = def->tableName;
    a.Campo = f->name;
    a.ID = resultado_.IdDaLinha(Linha);
    a.Texto = Texto;
    // Display text, for example "update CLIENTES set IDADE=30 where id=7;". Comita builds its own
    // statement with bound values.
    a.Comando = QStringLiteral("update %1 set %2=%3 where id=%4;").arg(a.Tabela, a.Campo, literal).arg(a.ID);
    // A mesma célula editada de novo troca a pendente.
    for (qsizetype i = 0; i < pendentes_.size(); ++i)
        if (pendentes_[i].ID == a.ID && pendentes_[i].Campo == a.Campo) {
            pendentes_.removeAt(i);
            break;
        }
    pendentes_ << a;
    // Must follow the checks above, as the mark makes the grid show the new text.
    resultado_.MarcaPendente(a.ID, Coluna, Texto);
    Q_EMIT PendentesMudaram();
    return true;
}

QString TSqlFrameLogica::TextoPendentes() const {
    QStringList l;
    for (const TAtualizacaoCelula& a : pendentes_)
        l << a.Comando;
    return l.join(u'\n');
}

// As in Executa, true only means that the work has started; Comitou brings the outcome.
bool TSqlFrameLogica::Comita() {
    if (ocupado_ || pendentes_.isEmpty())
        return false;
    ocupado_ = true;
    // The job works on its own copy, so it does not read pendentes_ while this object may change
    // it.
    const QList<TAtualizacaoCelula> lista = pendentes_;
    orm::Database* dados = &dados_;
    struct TGravacao {
        QString Erro;
        qint64 Ms = 0;
    };
    trabalhos_.Roda<TGravacao>(
        QString(),
        [dados, lista]() -> TResultadoDe<TGravacao> {
            QElapsedTimer relogio;
            relogio.start();
            QString erro;
            try {
                orm::Database::Transaction t(*dados);
                for (const TAtualizacaoCelula& a : lista) {
                    // Names cannot be bound as parameters, so they go through IdentSql, while the
                    // value and the ID are bound. RETURNING ID gives a row for each record
                    // updated, so an empty result shows that the record is gone.
                    const auto r =
                        dados->query(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ? RETURNING ID")
                                         .arg(IdentSql(a.Tabela), IdentSql(a.Campo)),
                                     {a.Valor, a.ID});
                    if (!r)
                        erro = dados->lastErrorText();
                    else if (r->rowCount() == 0)
                        erro = QStringLiteral("o registro não existe mais");
                    if (!erro.isEmpty()) {
                        // Puts the failing command before the reason, so the user can tell which
                        // of several edits stopped the commit.
                        erro = a.Comando + QStringLiteral("\n") + erro;
                        break; // a transação desfaz as anteriores
                    }
                }
                if (erro.isEmpty() && !t.commit())
                    erro = dados->lastErrorText();
            } catch (const std::exception& e) {
                erro = QString::fromUtf8(e.what());
            }
            return TGravacao{erro, relogio.elapsed()};
        },
        [this](TResultadoDe<TGravacao> r) {
            const QString erro = r.Ok() ? r.Valor().Erro : r.Erro();
            const qint64 ms = r.Valor().Ms;
            ocupado_ = false;
            // On success the queue is emptied and the marks change together. On failure both stay
            // as they were, so the user can correct an edit and commit again.
            if (erro.isEmpty()) {
                pendentes_.clear();
                resultado_.PendentesGravados();
                Q_EMIT PendentesMudaram();
                Q_EMIT Comitou(QString::number(ms) + QStringLiteral(" ms"), QString());
            } else {
                Q_EMIT Comitou(QString(), QStringLiteral("Nenhuma alteração foi gravada:\n") + erro);
            }
        });
    return true;
}

// Drops the queue and the marks together; a mark left behind would show a value that is no longer
// going to be written.
void TSqlFrameLogica::Cancela() {
    pendentes_.clear();
    resultado_.LimpaMarcas();
    Q_EMIT PendentesMudaram();
}

// Running a command again moves it to the top instead of repeating it. The single-line form
// matters because the file separates its entries by line breaks.
void TSqlFrameLogica::RegistraHistorico(const QString& Texto) {
    const QString s = UmaLinha(Texto);
    if (s.isEmpty())
        return;
    historico_.removeAll(s);
    historico_.prepend(s);
    while (historico_.size() > MaximoHistorico)
        historico_.removeLast();
    SalvaHistorico();
}

void TSqlFrameLogica::SalvaHistorico() const {
    if (arquivoHistorico_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(arquivoHistorico_).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one on commit, so an interrupted
    // write leaves the previous history intact.
    QSaveFile f(arquivoHistorico_);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(historico_.join(u'\n').toUtf8());
        f.commit();
    }
}

// The file has to go too, otherwise the old entries would return when the next object is
// constructed.
void TSqlFrameLogica::LimpaHistorico() {
    historico_.clear();
    if (!arquivoHistorico_.isEmpty())
        QFile::remove(arquivoHistorico_);
}
