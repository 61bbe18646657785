/*
 * Builds a search over one table from conditions picked by the user and puts the rows in a result
 * model. SetaPesquisa comes first: it chooses the table and numbers its searchable fields, and
 * those numbers identify fields in the conditions and in the marked columns. AdicionaCondicao
 * checks each condition before storing it, and MontaWhere turns the stored list into a WHERE text
 * with its parameters. Pesquisa runs the query at once and throws on failure, while PesquisaAsync
 * runs it as a job and reports through Pesquisou. Retorno then gives the chosen value of a result
 * row.
 */
#include "client/logic/untPesquisaAvancadaLogica.h"

#include "platform/orm/Fold.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"

#include <QLocale>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// These texts are also the keys of the logic: Operadores offers them, AdicionaCondicao compares
// against them and MontaWhere picks the SQL by them. An operator added here needs a place in
// Operadores and a branch in MontaWhere.
const QString kIgual = QStringLiteral("É igual a");
const QString kMaior = QStringLiteral("É maior que");
const QString kMenor = QStringLiteral("É menor que");
const QString kContem = QStringLiteral("Contém");
const QString kNaoContem = QStringLiteral("Não contém");
const QString kComeca = QStringLiteral("Começa com");

QLocale LocaleBR() {
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

// Besides the format, the day must exist: "31/02/2024" gives nullopt.
std::optional<QDate> LeData(const QString& Texto) {
    const QDate d = QDate::fromString(Texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Year first and fixed width, so comparing these texts also compares the dates in time order.
QString InicioDia(const QDate& D) {
    return D.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}
QString FimDia(const QDate& D) {
    return D.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
}

} // namespace

TPesquisaAvancada::TPesquisaAvancada(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível pesquisar");
}

// Restarts the search on another table. Conditions go together with the fields because they refer
// to fields by number, and the same number could mean another field in the new table. With an
// unknown table it returns false, leaving everything empty, and both search methods then do
// nothing.
bool TPesquisaAvancada::SetaPesquisa(const QString& Tabela, const QString& IniciaNoCampo,
                                     const QString& Retorno) {
    const orm::Model& modelo =
        (sessao_.dm && sessao_.dm->ModeloDB) ? *sessao_.dm->ModeloDB : ModuloDados().Dados().model();
    tabela_ = modelo.table(Tabela);
    campoRetorno_ = Retorno;
    campos_.clear();
    condicoes_.clear();
    modelo_.Limpa();
    campoInicial_ = 0;
    if (!tabela_)
        return false;
    int n = 0;
    for (const orm::FieldDef& f : tabela_->fields) {
        if (!f.hasColumn() || !f.meta.present || !f.meta.searchable)
            continue;
        auto c = AchaCampoPesquisa(*tabela_, f.name);
        if (!c)
            continue;
        // Numbers start at 1 and skipped fields use none: if the second of three fields is not
        // searchable, the first and third become 1 and 2. That leaves 0 free to mean "no initial
        // field yet".
        campos_.insert(++n, *c);
        // The first field whose name or column matches wins; later matches do not replace it.
        if (campoInicial_ == 0 && !IniciaNoCampo.isEmpty() &&
            (c->NomeCampo.compare(IniciaNoCampo, Qt::CaseInsensitive) == 0 ||
             c->Coluna.compare(IniciaNoCampo, Qt::CaseInsensitive) == 0))
            campoInicial_ = n;
    }
    // Without a requested field, or when it is not among the searchable ones, the first field is
    // used.
    if (campoInicial_ == 0 && !campos_.isEmpty())
        campoInicial_ = campos_.firstKey();
    return true;
}

// The operators accepted for a field type. AdicionaCondicao uses this same list to refuse a
// combination, so MontaWhere never gets, say, "Contém" on a number through it. A type outside the
// list throws.
QStringList TPesquisaAvancada::Operadores(TFieldType Tipo) {
    switch (Tipo) {
    case ftString:
    case ftMemo:
        return {kContem, kNaoContem, kComeca, kIgual};
    case ftInteger:
    case ftFloat:
    case ftDate:
    case ftDateTime:
        return {kIgual, kMaior, kMenor};
    case ftBoolean:
        return {kIgual};
    default:
        throw std::runtime_error("($PA 97) Tipo não definido");
    }
}

// Says how a value is typed, which also decides how AdicionaCondicao validates it and how
// MontaWhere converts it. Both date types share one input, a day without a time.
TEntradaValor TPesquisaAvancada::Entrada(TFieldType Tipo) {
    switch (Tipo) {
    case ftString:
    case ftMemo:
        return TEntradaValor::Texto;
    case ftInteger:
        return TEntradaValor::Inteiro;
    case ftFloat:
        return TEntradaValor::Numero;
    case ftBoolean:
        return TEntradaValor::Logico;
    case ftDate:
    case ftDateTime:
        return TEntradaValor::Data;
    default:
        throw std::runtime_error("($PA 97) Tipo não definido");
    }
}

// Returns the message to show, or an empty text. Empty does not by itself mean success: an empty
// value or an unknown field also returns it, and only Ok tells these cases apart. The stored value
// is the text as typed; MontaWhere converts it later.
QString TPesquisaAvancada::AdicionaCondicao(const QString& Conectivo, int IDCampo, const QString& Operador,
                                            const QString& Valor, bool* Ok) {
    if (Ok)
        *Ok = false;
    if (Valor.isEmpty() || !campos_.contains(IDCampo))
        return QString();
    const TCampoPesquisa& campo = campos_.value(IDCampo);
    if (!Operadores(campo.Tipo).contains(Operador))
        return QStringLiteral("($PA 155) Condição não descrita!");
    bool valido = true;
    switch (Entrada(campo.Tipo)) {
    case TEntradaValor::Inteiro:
        // Digits only: "12" passes, while "-5" and "1,5" are refused.
        valido = QRegularExpression(QStringLiteral("^\\d+$")).match(Valor.trimmed()).hasMatch();
        break;
    case TEntradaValor::Numero:
        // Brazilian notation: "1.234,5" is read as 1234.5. MontaWhere converts with the same
        // locale, so what passes here means the same there.
        LocaleBR().toDouble(Valor.trimmed(), &valido);
        break;
    case TEntradaValor::Data:
        valido = LeData(Valor).has_value();
        break;
    case TEntradaValor::Logico:
        valido = Valor == QLatin1String("Verdadeiro") || Valor == QLatin1String("Falso");
        break;
    case TEntradaValor::Texto:
        break;
    }
    if (!valido)
        return QStringLiteral("O valor \"%1\" não é válido para o campo %2!").arg(Valor, campo.Titulo);
    TCondicaoPesquisa c;
    // The first condition has no connective, whatever was asked for. From the second on, anything
    // other than "Ou" is stored as "E".
    c.Conectivo = condicoes_.isEmpty()
                      ? QString()
                      : (Conectivo == QLatin1String("Ou") ? QStringLiteral("Ou") : QStringLiteral("E"));
    c.Campo = campo.Titulo;
    c.Operador = Operador;
    c.Valor = Valor;
    c.IDCampo = IDCampo;
    condicoes_ << c;
    if (Ok)
        *Ok = true;
    return QString();
}

void TPesquisaAvancada::RemoveCondicao(int Linha) {
    if (Linha < 0 || Linha >= condicoes_.size())
        return;
    condicoes_.removeAt(Linha);
    // Removing the first line promotes the second, whose connective must go, or the WHERE text
    // would begin with "and" or "or".
    if (!condicoes_.isEmpty())
        condicoes_.first().Conectivo.clear();
}

// Writes the conditions in list order, each value going to Valores in the order of its "?". There
// are no parentheses between conditions, so SQL precedence applies: "A or B and C" means A or (B
// and C). With no conditions the text is empty. It throws on a condition it cannot describe, so
// callers must be ready for exceptions.
TWherePesquisa TPesquisaAvancada::MontaWhere() const {
    TWherePesquisa w;
    for (const TCondicaoPesquisa& c : condicoes_) {
        if (!campos_.contains(c.IDCampo))
            throw std::runtime_error("($PA 155) Condição não descrita!");
        const TCampoPesquisa& campo = campos_.value(c.IDCampo);
        if (!c.Conectivo.isEmpty())
            w.Texto += c.Conectivo == QLatin1String("E") ? QStringLiteral(" and ") : QStringLiteral(" or ");
        const QString& col = campo.Coluna;
        const TEntradaValor entrada = Entrada(campo.Tipo);
        // As condições de texto não diferenciam maiúsculas nem acentos ("joao" acha "João").
        if (c.Operador == kContem) {
            // The column name comes from the table definition and goes into the text; what the
            // user typed travels only as a parameter.
            w.Texto += QStringLiteral("fold(%1) like ?").arg(col);
            w.Valores << orm::foldedLikePattern(c.Valor, true);
        } else if (c.Operador == kNaoContem) {
            w.Texto += QStringLiteral("fold(%1) not like ?").arg(col);
            w.Valores << orm::foldedLikePattern(c.Valor, true);
        } else if (c.Operador == kComeca) {
            w.Texto += QStringLiteral("fold(%1) like ?").arg(col);
            w.Valores << orm::foldedLikePattern(c.Valor, false);
        } else if (c.Operador == kIgual || c.Operador == kMaior || c.Operador == kMenor) {
            if (entrada == TEntradaValor::Data) {
                const auto d = LeData(c.Valor);
                if (!d)
                    throw std::runtime_error(
                        QStringLiteral("O valor \"%1\" não é uma data!").arg(c.Valor).toStdString());
                if (c.Operador == kIgual) {
                    // A day is compared as a whole range, because the column may carry a time:
                    // 05/03/2024 becomes from 2024-03-05T00:00:00 to 2024-03-05T23:59:59. Both %1
                    // are replaced by the same column.
                    w.Texto += QStringLiteral("(%1>=? and %1<=?)").arg(col);
                    w.Valores << InicioDia(*d) << FimDia(*d);
                } else if (c.Operador == kMaior) {
                    // Later than a day means after its last second: for 05/03/2024, a row at 18:00
                    // on that day is left out and one at 00:00:00 on the 6th is found.
                    w.Texto += col + QStringLiteral(">?");
                    w.Valores << FimDia(*d);
                } else {
                    // An empty text sorts before every date, so without the second test rows with
                    // no date would count as earlier.
                    w.Texto += QStringLiteral("(%1<? and %1<>'')").arg(col);
                    w.Valores << InicioDia(*d);
                }
                // Dates are complete here; going on would append a second comparison for the same
                // condition.
                continue;
            }
            w.Texto += col + (c.Operador == kIgual
                                  ? QStringLiteral("=?")
                                  : (c.Operador == kMaior ? QStringLiteral(">?") : QStringLiteral("<?")));
            switch (entrada) {
            case TEntradaValor::Logico:
                // The words shown to the user become 1 and 0 for the comparison.
                w.Valores << (c.Valor == QLatin1String("Verdadeiro") ? 1 : 0);
                break;
            case TEntradaValor::Inteiro:
                w.Valores << c.Valor.trimmed().toLongLong();
                break;
            case TEntradaValor::Numero:
                w.Valores << LocaleBR().toDouble(c.Valor.trimmed());
                break;
            default:
                w.Valores << c.Valor;
            }
        } else {
            throw std::runtime_error("($PA 155) Condição não descrita!");
        }
    }
    return w;
}

// Produces two lists that may differ: the columns for the result model, starting with ID, and in
// Nomes the column names to ask of the server, without ID or repeats. Marking field 2 twice gives
// two columns but one name.
QList<TCampoPesquisa> TPesquisaAvancada::colunasDaPesquisa(const QList<int>& CamposMarcados,
                                                           QStringList& Nomes) const {
    QList<TCampoPesquisa> colunas;
    TCampoPesquisa id;
    id.Coluna = QStringLiteral("ID");
    id.NomeCampo = QStringLiteral("ID");
    id.Titulo = QStringLiteral("ID");
    id.Tipo = ftInteger;
    colunas << id;
    bool temRetorno = campoRetorno_.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
    for (int n : CamposMarcados) {
        if (!campos_.contains(n))
            continue;
        const TCampoPesquisa& c = campos_.value(n);
        colunas << c;
        if (c.NomeCampo.compare(campoRetorno_, Qt::CaseInsensitive) == 0)
            temRetorno = true;
    }
    // The return field must be in the result even when the user did not mark it, since Retorno
    // looks for it among the model's columns. The search covers only the numbered fields; if none
    // matches, nothing is added.
    if (!temRetorno)
        for (const TCampoPesquisa& c : campos_)
            if (c.NomeCampo.compare(campoRetorno_, Qt::CaseInsensitive) == 0) {
                colunas << c;
                break;
            }
    Nomes.clear();
    for (const TCampoPesquisa& c : std::as_const(colunas))
        if (!c.EhID() && !Nomes.contains(c.Coluna, Qt::CaseInsensitive))
            Nomes << c.Coluna;
    // When ID is the only column, it is asked for by name so that the list is not empty.
    if (Nomes.isEmpty())
        Nomes << QStringLiteral("ID");
    return colunas;
}

// Waits for the answer and throws on failure. The columns are set before the query, so after a
// failure the model already has the new columns but received no new rows.
void TPesquisaAvancada::Pesquisa(const QList<int>& CamposMarcados) {
    if (!tabela_)
        return;
    TAmpulheta ampulheta;
    const TWherePesquisa w = MontaWhere();
    QStringList nomes;
    modelo_.SetaColunas(colunasDaPesquisa(CamposMarcados, nomes));
    std::unique_ptr<orm::ResultTable> linhas;
    QString erro;
    {
        TEscopoSessao escopo(sessao_);
        try {
            linhas = ModuloDados().Dados().select(*tabela_, nomes, w.Texto, w.Valores);
            if (!linhas)
                erro = ModuloDados().UltimoErro(rueString);
            if (!linhas && erro.isEmpty())
                erro = ModuloDados().Dados().lastErrorText();
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
    }
    // The message carries the WHERE text with its "?" marks; the typed values are not in it.
    if (!linhas)
        throw std::runtime_error(
            (QStringLiteral("($PA 170) ") + erro + QStringLiteral("\r\n\r\n") + w.Texto).toStdString());
    modelo_.SetaLinhas(std::move(*linhas));
}

void TPesquisaAvancada::PesquisaAsync(const QList<int>& CamposMarcados) {
    if (!tabela_)
        return;
    TWherePesquisa w;
    // A condition that cannot be built is reported through the same signal as a server failure, so
    // the caller handles one path. In this case Pesquisou is emitted before the method returns.
    try {
        w = MontaWhere();
    } catch (const std::exception& e) {
        trabalhos_.Descarta(QStringLiteral("pesquisa"));
        Q_EMIT Pesquisou(TResultado::Falha(QString::fromUtf8(e.what())));
        return;
    }
    QStringList nomes;
    const QList<TCampoPesquisa> colunas = colunasDaPesquisa(CamposMarcados, nomes);
    // The job works on copies of the names and the WHERE, and on its own pointer to the table, so
    // conditions or a table changed meanwhile do not affect a query already under way.
    const orm::TableDef* tabela = tabela_;
    trabalhos_.Roda<orm::ResultTable>(
        QStringLiteral("pesquisa"),
        [tabela, nomes, w]() -> TResultadoDe<orm::ResultTable> {
            orm::Rest& dados = ModuloDados().Dados();
            std::unique_ptr<orm::ResultTable> linhas = dados.select(*tabela, nomes, w.Texto, w.Valores);
            if (linhas)
                return std::move(*linhas);
            // O servidor fora do alcance, sem resposta ou recusando a sessão: o motivo em palavras de
            // gente; a consulta recusada por ele, o texto de sempre com o WHERE.
            const QString erro = dados.lastErrorText();
            if (erro.contains(QLatin1String(orm::kCannotConnectText)) ||
                erro.startsWith(QLatin1String("request sent, no answer")) ||
                erro.contains(QLatin1String(orm::kForbiddenText)))
                return FalhaDoServidor(QStringLiteral("Não foi possível pesquisar"), erro);
            return TResultado::Falha(QStringLiteral("($PA 170) ") + erro + QStringLiteral("\r\n\r\n") +
                                     w.Texto);
        },
        [this, colunas](TResultadoDe<orm::ResultTable> r) {
            // Columns and rows change together and only on success, so a failed search leaves the
            // previous result whole. The columns are those computed at the start, matching the
            // names that were queried.
            if (r.Ok()) {
                modelo_.SetaColunas(colunas);
                modelo_.SetaLinhas(std::move(r.Valor()));
            }
            Q_EMIT Pesquisou(r);
        });
}

void TPesquisaAvancada::LimpaResultado() {
    // Comes along with clearing the model because a search still pending would otherwise fill it
    // again when it ended.
    trabalhos_.Descarta(QStringLiteral("pesquisa"));
    modelo_.Limpa();
}

// Finds the return column by field name or column name, ignoring case, and takes the first match.
// When the return is "ID", that is column 0 of a search result. A row out of range or a missing
// column gives an empty text.
QString TPesquisaAvancada::Retorno(int Linha) const {
    if (Linha < 0 || Linha >= modelo_.rowCount())
        return QString();
    const QList<TCampoPesquisa>& colunas = modelo_.Colunas();
    for (int i = 0; i < colunas.size(); ++i)
        if (colunas.at(i).NomeCampo.compare(campoRetorno_, Qt::CaseInsensitive) == 0 ||
            colunas.at(i).Coluna.compare(campoRetorno_, Qt::CaseInsensitive) == 0)
            return modelo_.Texto(Linha, i);
    return QString();
}
