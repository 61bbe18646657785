/*
 * Builds the SQL text of a report query from a tree of conditions and a list of result fields, and
 * stores both the query and the data model it relies on as JSON. TModeloDados lists tables, fields
 * and joins, taken from the database or from a file; TConsulta holds one query and needs such a
 * model to produce anything. GeraSQL gathers the tables in use, links them through joins and lets
 * Gerador write the WHERE. ParametrosDaConsulta walks the same tree with the same Gerador, so
 * parameter names agree with the SQL. Errors in a query or its text are thrown as TErroConsulta
 * with a message in Portuguese.
 */
#include "reports/logic/untConsulta.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/Schema.h"
#include "reports/untParametrosRelatorio.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <deque>
#include <map>

// Wraps a name in double quotes and doubles the quotes inside it, so a name with spaces or
// reserved words stays one identifier: a"b becomes "a""b".
QString IdentSql(const QString& Nome) {
    QString s = Nome;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Same scheme with single quotes for text values: D'Avila becomes 'D''Avila'.
QString TextoSql(const QString& Texto) {
    QString s = Texto;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

namespace {

// One row per operator. Chave is what CondicaoJson writes and CondicaoDeJson looks up, so changing
// a key makes stored queries unreadable; Texto is the label that OperadorDoTexto recognises.
struct InfoOperador {
    TOperador Op;
    const char* Chave; // no JSON
    const char* Texto;
};
// ChaveOperador and TextoOperador index this table with int(Op), so the rows must stay in the
// order of the enum values. The reverse lookups scan the rows and read Op instead.
const InfoOperador Operadores[QtdOperadores] = {
    {TOperador::Igual, "Equal", "é igual a"},
    {TOperador::Diferente, "NotEqual", "não é igual a"},
    {TOperador::Menor, "LessThan", "é menor que"},
    {TOperador::MenorIgual, "LessOrEqual", "é menor ou igual a"},
    {TOperador::Maior, "GreaterThan", "é maior que"},
    {TOperador::MaiorIgual, "GreaterOrEqual", "é maior ou igual a"},
    {TOperador::Vazio, "IsNull", "é vazio"},
    {TOperador::NaLista, "InList", "esta na lista"},
    {TOperador::ForaDaLista, "NotInList", "não esta na lista"},
    {TOperador::ComecaCom, "StartsWith", "começa com"},
    {TOperador::NaoComecaCom, "NotStartsWith", "não começa com"},
    {TOperador::Contem, "Contains", "contém"},
    {TOperador::NaoContem, "NotContains", "não contém"},
    {TOperador::Entre, "Between", "está entre"},
    {TOperador::NaoEntre, "NotBetween", "não está entre"},
};

// These label arrays are indexed by the enum value and must follow its order. Ligacoes, Agregados
// and Ordens are also written to the JSON and matched exactly by Indice, so changing a label, even
// an accent, breaks the reading of stored queries.
const char* const Ligacoes[] = {"todos", "qualquer", "nenhum", "nem todos"};
const char* const Agregados[] = {"como é", "Soma",  "Conta", "Minimo",
                                 "Maximo", "Média", "Lista", "Contador Exclusivo"};
// Runs parallel to Agregados. The first entry is empty because GeraSQL looks here only when there
// is an aggregate, and COUNT appears twice because the last one gets DISTINCT added in front of
// the field.
const char* const FuncoesAgregado[] = {"", "SUM", "COUNT", "MIN", "MAX", "AVG", "GROUP_CONCAT", "COUNT"};
const char* const Ordens[] = {"Sem ordenação", "Ascendente", "Descendente"};

QString Nome(const char* s) {
    return QString::fromUtf8(s);
}

bool EhData(int Tipo) {
    return Tipo == tcData || Tipo == tcDataHora || Tipo == tcHora;
}

bool EhTexto(int Tipo) {
    return Tipo == tcTexto || Tipo == tcTextoLargo;
}

// Um valor fixo como literal SQL conferido pelo tipo do campo.
QString Literal(const QString& Valor, int Tipo, const QString& Campo) {
    // Numbers, booleans and dates are parsed from the trimmed text and written again from the
    // parsed value, so what reaches the SQL is the normalised form and not what was typed.
    const QString v = Valor.trimmed();
    auto erro = [&](const char* tipo) {
        return TErroConsulta(QStringLiteral("O valor \"%1\" não é %2 válido para o campo %3")
                                 .arg(Valor, Nome(tipo), Campo)
                                 .toStdString());
    };
    switch (Tipo) {
    case tcInteiro: {
        bool ok = false;
        // The whole text must be an integer that fits 64 bits: "007" comes out as 7, while "1.5"
        // and an empty text throw.
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            throw erro("um número inteiro");
        return QString::number(n);
    }
    case tcReal: {
        static const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
        bool ok = false;
        // The C locale goes first so that "1.5" means one and a half; in Brazilian format the dot
        // groups thousands. "1,5" fails here and is then read by ptBr, giving the same 1.5.
        double d = QLocale::c().toDouble(v, &ok);
        if (!ok)
            d = ptBr.toDouble(v, &ok);
        // The conversion can accept texts such as "inf" and "nan", which have no numeric literal
        // in SQL, so success alone is not enough.
        if (!ok || !std::isfinite(d))
            throw erro("um número");
        // Seventeen significant digits let a double survive the trip through text unchanged, and
        // QString::number writes a dot whatever the locale of the user.
        return QString::number(d, 'g', 17);
    }
    case tcBooleano: {
        const QString b = v.toLower();
        if (b == QLatin1String("1") || b == QLatin1String("true") || b == QLatin1String("verdadeiro"))
            return QStringLiteral("1");
        if (b == QLatin1String("0") || b == QLatin1String("false") || b == QLatin1String("falso"))
            return QStringLiteral("0");
        throw erro("Verdadeiro ou Falso");
    }
    case tcData:
    case tcDataHora:
    case tcHora: {
        // As datas gravadas são ISO: o literal vai em aaaa-mm-dd (digitado assim ou dd/mm/aaaa).
        QDate d = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
        // The ISO form has priority and the Brazilian one is the fallback. Both end up the same:
        // 31/12/2024 becomes '2024-12-31', and a day that does not exist, such as 31/02/2024, is
        // refused.
        if (!d.isValid())
            d = QDate::fromString(v, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid())
            throw erro("uma data");
        return TextoSql(d.toString(QStringLiteral("yyyy-MM-dd")));
    }
    default:
        // Text uses Valor and not the trimmed v, so spaces at either end take part in the
        // comparison. Unknown type numbers are handled as text too.
        return TextoSql(Valor);
    }
}

// The comma separates items and has no escape, so an item cannot contain one. Blank items are
// dropped: "1, 2,,3" gives 1, 2 and 3.
QStringList ItensLista(const QString& Texto) {
    QStringList itens;
    for (const QString& s : Texto.split(u','))
        if (!s.trimmed().isEmpty())
            itens << s.trimmed();
    return itens;
}

// ---------------------------------------------------------------------------------------------
// Geração

struct Gerador {
    // Turns a condition tree into SQL, or, when Parametros is set, only collects the parameters
    // and the text returned is of no use. Param counts across the whole tree, so one Gerador must
    // serve one walk from the root. Both modes number alike only because they visit the same
    // conditions in the same order; a change that skips or reorders nodes in one mode must do so
    // in the other.
    const TModeloDados& Modelo;
    int Param = 0;
    std::vector<TParametroConsulta>* Parametros = nullptr; // só a coleta, sem SQL

    // The strict lookup: throws where Modelo.Campo returns null. The reference points into the
    // model, which must stay alive and unchanged while it is used.
    const TCampoModelo& CampoDe(const QString& Tabela, const QString& Campo) const {
        const TCampoModelo* c = Modelo.Campo(Tabela, Campo);
        if (!c)
            throw TErroConsulta(QStringLiteral("O campo %1.%2 não existe no modelo de dados")
                                    .arg(Tabela, Campo)
                                    .toStdString());
        return *c;
    }

    // Returns the SQL for one value. A parameter gives a bare placeholder and stores its name in
    // NomeParam; Antes and Depois are put around fixed text only. With a fixed value NomeParam is
    // left as it was, which is how Condicao knows there was no parameter.
    QString Valor(const TValorCondicao& V, int Tipo, const QString& NomeCampo, QString* NomeParam,
                  const QString& Antes = {}, const QString& Depois = {}) {
        // This test must come before the collection test below, since the counter and the name are
        // needed in both modes. The increment happens first, so numbering starts at Param1.
        if (V.Parametro) {
            *NomeParam = QStringLiteral("Param") + QString::number(++Param);
            return u':' + *NomeParam;
        }
        // Returning here keeps Literal from running, so a badly typed fixed value does not stop
        // the parameters from being listed; it throws only when the SQL is generated.
        if (Parametros)
            return QString(); // só a coleta dos parâmetros
        // A LIKE pattern is text whatever the field type, so it skips the type check: "contém"
        // with 12 on an integer field gives '%12%'.
        if (!Antes.isEmpty() || !Depois.isEmpty())
            return TextoSql(Antes + V.Texto + Depois);
        return Literal(V.Texto, Tipo, NomeCampo);
    }

    // Writes the comparison for a leaf, or hands a group to Grupo, which calls back here for each
    // active item. In collection mode it adds at most one entry per leaf to Parametros.
    QString Condicao(const TCondicao& C) {
        if (C.Grupo)
            return Grupo(C);
        // Generating SQL demands that the field exist and throws otherwise; collecting accepts a
        // field missing from the model and treats it as text.
        const TCampoModelo* campo =
            Parametros ? Modelo.Campo(C.Tabela, C.Campo) : &CampoDe(C.Tabela, C.Campo);
        const int tipo = campo ? campo->Tipo : tcTexto;
        const QString nomeCampo = C.Tabela + u'.' + C.Campo;
        const QString bruto = IdentSql(C.Tabela) + u'.' + IdentSql(C.Campo);
        // Datas gravadas com hora comparam pelo dia.
        const QString e = EhData(tipo) ? QStringLiteral("date(") + bruto + u')' : bruto;
        // The entry is filled up front, but Nome1 and Nome2 are set by Valor while the SQL is
        // built, so it can only be judged and stored after the switch.
        TParametroConsulta p;
        p.RowID = C.RowID;
        p.NomeCampo = nomeCampo;
        p.Operador = C.Operador;
        p.Tipo = tipo;
        QString sql;
        // Valor1 with this field's type and name already bound. Each call advances the parameter
        // counter when Valor1 is a parameter, so a branch must call it just once.
        auto v1 = [&](const QString& antes = {}, const QString& depois = {}) {
            return Valor(C.Valor1, tipo, nomeCampo, &p.Nome1, antes, depois);
        };
        switch (C.Operador) {
        case TOperador::Igual:
            sql = e + QStringLiteral(" = ") + v1();
            break;
        case TOperador::Diferente:
            sql = e + QStringLiteral(" <> ") + v1();
            break;
        case TOperador::Menor:
            sql = e + QStringLiteral(" < ") + v1();
            break;
        case TOperador::MenorIgual:
            sql = e + QStringLiteral(" <= ") + v1();
            break;
        case TOperador::Maior:
            sql = e + QStringLiteral(" > ") + v1();
            break;
        case TOperador::MaiorIgual:
            sql = e + QStringLiteral(" >= ") + v1();
            break;
        case TOperador::Vazio:
            // Text and date fields count as empty when they hold NULL or an empty string; other
            // types are tested for NULL only. The stored column is used, not the date() form,
            // because the empty string itself is being looked for. The parentheses keep the OR
            // together when the group joins its parts with AND.
            sql = EhTexto(tipo) || EhData(tipo)
                      ? u'(' + bruto + QStringLiteral(" IS NULL OR ") + bruto + QStringLiteral(" = '')")
                      : bruto + QStringLiteral(" IS NULL");
            break;
        case TOperador::NaLista:
        case TOperador::ForaDaLista: {
            QString lista;
            // A parameter stands for the whole list with a single placeholder, as in IN (:Param1).
            // A fixed list is split and every item is checked against the field type, so one bad
            // item throws for the condition.
            if (C.Valor1.Parametro) {
                lista = v1();
            } else if (!Parametros) {
                QStringList itens;
                for (const QString& item : ItensLista(C.Valor1.Texto))
                    itens << Literal(item, tipo, nomeCampo);
                lista = itens.join(QStringLiteral(", "));
            }
            sql = e +
                  (C.Operador == TOperador::NaLista ? QStringLiteral(" IN (") : QStringLiteral(" NOT IN (")) +
                  lista + u')';
            break;
        }
        case TOperador::ComecaCom:
        case TOperador::NaoComecaCom:
            sql = e +
                  (C.Operador == TOperador::ComecaCom ? QStringLiteral(" LIKE ")
                                                      : QStringLiteral(" NOT LIKE ")) +
                  v1(QString(), QStringLiteral("%"));
            break;
        case TOperador::Contem:
        case TOperador::NaoContem:
            sql =
                e +
                (C.Operador == TOperador::Contem ? QStringLiteral(" LIKE ") : QStringLiteral(" NOT LIKE ")) +
                v1(QStringLiteral("%"), QStringLiteral("%"));
            break;
        case TOperador::Entre:
        case TOperador::NaoEntre: {
            // The two values are read in separate statements because operands inside one
            // expression have no fixed order of evaluation. This way Valor1 gets the lower number,
            // as in BETWEEN :Param1 AND :Param2, in both walks.
            const QString a = v1();
            const QString b = Valor(C.Valor2, tipo, nomeCampo, &p.Nome2);
            sql = e +
                  (C.Operador == TOperador::Entre ? QStringLiteral(" BETWEEN ")
                                                  : QStringLiteral(" NOT BETWEEN ")) +
                  a + QStringLiteral(" AND ") + b;
            break;
        }
        }
        // Conditions with fixed values only leave no entry. A range with two parameters leaves one
        // entry carrying both names, not two entries.
        if (Parametros && (!p.Nome1.isEmpty() || !p.Nome2.isEmpty()))
            Parametros->push_back(p);
        return sql;
    }

    // Joins the active items of a group in parentheses, which keeps nested groups from mixing AND
    // with OR. Returns an empty text when nothing is left, so an empty group imposes no
    // restriction, even a negated one.
    QString Grupo(const TCondicao& G) {
        QStringList partes;
        for (const TCondicao& c : G.Itens) {
            // Skipped items use up no parameter number, so switching a condition off renumbers the
            // ones after it: with three parameters, disabling the second turns Param3 into Param2.
            if (!c.Ativa)
                continue;
            const QString s = Condicao(c);
            // Only an inner group without active items gives an empty text; leaving it out avoids
            // an empty pair of parentheses in the WHERE.
            if (!s.isEmpty())
                partes << s;
        }
        if (partes.isEmpty())
            return QString();
        const bool e = G.Ligacao == TLigacaoGrupo::Todos || G.Ligacao == TLigacaoGrupo::NemTodos;
        const QString junto = u'(' + partes.join(e ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + u')';
        const bool nao = G.Ligacao == TLigacaoGrupo::Nenhum || G.Ligacao == TLigacaoGrupo::NemTodos;
        return nao ? QStringLiteral("NOT ") + junto : junto;
    }
};

// Adds the tables of the active conditions in the order they appear, without repeats and ignoring
// case. The order matters: if the query has no main table and no fields, the first one found
// becomes the FROM. Inactive branches are skipped so that they do not bring in joins nobody uses.
void TabelasDaCondicao(const TCondicao& C, QStringList& Tabelas) {
    if (!C.Ativa)
        return;
    if (!C.Grupo) {
        if (!Tabelas.contains(C.Tabela, Qt::CaseInsensitive))
            Tabelas << C.Tabela;
        return;
    }
    for (const TCondicao& c : C.Itens)
        TabelasDaCondicao(c, Tabelas);
}

// ---------------------------------------------------------------------------------------------
// JSON

QString ChaveOperador(TOperador Op) {
    return Nome(Operadores[int(Op)].Chave);
}

QJsonObject ValorJson(const TValorCondicao& V) {
    return QJsonObject{{QStringLiteral("Parametro"), V.Parametro}, {QStringLiteral("Texto"), V.Texto}};
}

// Missing keys are accepted and read as a fixed, empty value.
TValorCondicao ValorDeJson(const QJsonObject& o) {
    return {o.value(QStringLiteral("Parametro")).toBool(), o.value(QStringLiteral("Texto")).toString()};
}

// The presence of the Grupo key is what tells a group from a leaf when reading back, so a leaf
// must not receive it. Inactive conditions are stored too, with their flag.
QJsonObject CondicaoJson(const TCondicao& C) {
    QJsonObject o{{QStringLiteral("RowID"), C.RowID}, {QStringLiteral("Ativa"), C.Ativa}};
    if (C.Grupo) {
        o.insert(QStringLiteral("Grupo"), Nome(Ligacoes[int(C.Ligacao)]));
        QJsonArray itens;
        for (const TCondicao& c : C.Itens)
            itens.append(CondicaoJson(c));
        o.insert(QStringLiteral("Itens"), itens);
    } else {
        o.insert(QStringLiteral("Tabela"), C.Tabela);
        o.insert(QStringLiteral("Campo"), C.Campo);
        o.insert(QStringLiteral("Operador"), ChaveOperador(C.Operador));
        o.insert(QStringLiteral("Valor1"), ValorJson(C.Valor1));
        o.insert(QStringLiteral("Valor2"), ValorJson(C.Valor2));
    }
    return o;
}

// Finds the label and returns its position, which the callers cast to the enum. The match is
// exact, with case and accents, and an unknown label throws with Oque naming the kind of value. N
// comes from the array itself, so a new label needs no change here.
template <size_t N> int Indice(const char* const (&Nomes)[N], const QString& Texto, const char* Oque) {
    for (size_t i = 0; i < N; ++i)
        if (Texto == Nome(Nomes[i]))
            return int(i);
    throw TErroConsulta(QStringLiteral("%1 desconhecido: %2").arg(Nome(Oque), Texto).toStdString());
}

// Rebuilds a condition and everything below it, checking labels and operators on the way. RowIDs
// are only copied; TConsulta::Le checks that they are filled and unique once the whole tree is
// there.
TCondicao CondicaoDeJson(const QJsonObject& o, int Nivel) {
    // Limits the recursion, which follows the nesting of the text. The root comes in at 0, so a
    // condition 64 levels below it is still read and one at level 65 throws.
    if (Nivel > 64)
        throw TErroConsulta("Grupos de condições aninhados demais");
    TCondicao c;
    c.RowID = o.value(QStringLiteral("RowID")).toString();
    // A text without this key means an active condition.
    c.Ativa = o.value(QStringLiteral("Ativa")).toBool(true);
    if (o.contains(QStringLiteral("Grupo"))) {
        c.Grupo = true;
        c.Ligacao = TLigacaoGrupo(Indice(Ligacoes, o.value(QStringLiteral("Grupo")).toString(), "Grupo"));
        for (const QJsonValue& v : o.value(QStringLiteral("Itens")).toArray())
            c.Itens.push_back(CondicaoDeJson(v.toObject(), Nivel + 1));
        return c;
    }
    c.Tabela = o.value(QStringLiteral("Tabela")).toString();
    c.Campo = o.value(QStringLiteral("Campo")).toString();
    const QString op = o.value(QStringLiteral("Operador")).toString();
    bool achou = false;
    for (const InfoOperador& i : Operadores)
        if (op == Nome(i.Chave)) {
            c.Operador = i.Op;
            achou = true;
        }
    if (!achou)
        throw TErroConsulta(QStringLiteral("Operador desconhecido: %1").arg(op).toStdString());
    c.Valor1 = ValorDeJson(o.value(QStringLiteral("Valor1")).toObject());
    c.Valor2 = ValorDeJson(o.value(QStringLiteral("Valor2")).toObject());
    return c;
}

// Each side goes as Table.Field in one string, such as Vendas.ID_Cliente, which JuncoesDeJson
// takes apart again.
QJsonArray JuncoesJson(const std::vector<TJuncao>& J) {
    QJsonArray a;
    for (const TJuncao& j : J)
        a.append(QJsonObject{{QStringLiteral("De"), j.Tabela1 + u'.' + j.Campo1},
                             {QStringLiteral("Para"), j.Tabela2 + u'.' + j.Campo2}});
    return a;
}

std::vector<TJuncao> JuncoesDeJson(const QJsonArray& a) {
    std::vector<TJuncao> j;
    for (const QJsonValue& v : a) {
        const QString de = v.toObject().value(QStringLiteral("De")).toString();
        const QString para = v.toObject().value(QStringLiteral("Para")).toString();
        const qsizetype p1 = de.indexOf(u'.'), p2 = para.indexOf(u'.');
        // The split is at the first dot, so a table name cannot contain one. indexOf gives -1
        // without a dot and 0 when the table name is blank; both are refused.
        if (p1 <= 0 || p2 <= 0)
            throw TErroConsulta(QStringLiteral("Junção ilegível: %1 = %2").arg(de, para).toStdString());
        j.push_back({de.left(p1), de.mid(p1 + 1), para.left(p2), para.mid(p2 + 1)});
    }
    return j;
}

// Common gate for the two formats: the text must be a JSON object, carry the expected Formato and
// have a Versao from 1 up to the highest this code reads.
QJsonObject Documento(const QByteArray& Texto, const char* Formato, int Versao) {
    QJsonParseError erro;
    const QJsonDocument d = QJsonDocument::fromJson(Texto, &erro);
    if (!d.isObject())
        throw TErroConsulta(QStringLiteral("Texto ilegível: %1").arg(erro.errorString()).toStdString());
    const QJsonObject o = d.object();
    if (o.value(QStringLiteral("Formato")).toString() != Nome(Formato))
        throw TErroConsulta("O texto não é deste formato");
    // A missing Versao reads as 0 and is therefore refused along with versions above the limit.
    if (o.value(QStringLiteral("Versao")).toInt() > Versao || o.value(QStringLiteral("Versao")).toInt() < 1)
        throw TErroConsulta(QStringLiteral("Versão %1 do formato desconhecida")
                                .arg(o.value(QStringLiteral("Versao")).toInt())
                                .toStdString());
    return o;
}

const char* const FormatoConsulta = "VexorDesk.Consulta";
const char* const FormatoModelo = "VexorDesk.ModeloDados";

// Raises Maior to the highest RowID in the tree, inactive conditions included. A RowID that is not
// a number converts to 0 and does not count.
void MaiorRowID(const TCondicao& C, int& Maior) {
    Maior = std::max(Maior, C.RowID.toInt());
    for (const TCondicao& c : C.Itens)
        MaiorRowID(c, Maior);
}

// Depth-first search that returns the first match. Pai receives the group holding the match and is
// left untouched when the root matches or nothing does. The pointers lead into the Itens vectors,
// so adding or removing items may invalidate them.
TCondicao* AchaEm(TCondicao& C, const QString& RowID, TCondicao** Pai = nullptr) {
    if (C.RowID == RowID)
        return &C;
    for (TCondicao& c : C.Itens) {
        // Children are compared here before the recursion because this is the only place that
        // knows their parent; the recursive call would match c on its own first test and return
        // without filling Pai.
        if (c.RowID == RowID) {
            if (Pai)
                *Pai = &C;
            return &c;
        }
        if (TCondicao* achada = AchaEm(c, RowID, Pai))
            return achada;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString TextoOperador(TOperador Op) {
    return Nome(Operadores[int(Op)].Texto);
}

// Besides the labels in the table, three other spellings are accepted below. Outer spaces are
// ignored but case and accents count; a text that matches nothing gives nullopt instead of an
// exception.
std::optional<TOperador> OperadorDoTexto(const QString& Texto) {
    const QString t = Texto.trimmed();
    for (const InfoOperador& i : Operadores)
        if (t == Nome(i.Texto))
            return i.Op;
    if (t == QStringLiteral("igual a"))
        return TOperador::Igual;
    if (t == QStringLiteral("está na lista"))
        return TOperador::NaLista;
    if (t == QStringLiteral("não está na lista"))
        return TOperador::ForaDaLista;
    return std::nullopt;
}

// How many of Valor1 and Valor2 the operator uses: none for Vazio, both for the two range
// operators, and Valor1 alone for the rest, lists included.
int ValoresDoOperador(TOperador Op) {
    if (Op == TOperador::Vazio)
        return 0;
    return Op == TOperador::Entre || Op == TOperador::NaoEntre ? 2 : 1;
}

bool OperadorDeLista(TOperador Op) {
    return Op == TOperador::NaLista || Op == TOperador::ForaDaLista;
}

QString TextoLigacao(TLigacaoGrupo L) {
    return Nome(Ligacoes[int(L)]);
}

QString TextoAgregado(TAgregado A) {
    return Nome(Agregados[int(A)]);
}

QString TextoOrdem(TOrdem O) {
    return Nome(Ordens[int(O)]);
}

// ---------------------------------------------------------------------------------------------
// TModeloDados

const TCampoModelo* TTabelaModelo::Campo(const QString& N) const {
    // Names are compared without regard to case. The pointer leads into Campos and is good only
    // while that vector does not change; null means there is no such field.
    for (const TCampoModelo& c : Campos)
        if (c.Nome.compare(N, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool TabelaProtegida(const QString& Nome, const QStringList& Protegidas) {
    // A table is protected when it is on the list or when PIVOT appears anywhere in its name, in
    // either case.
    return Protegidas.contains(Nome, Qt::CaseInsensitive) ||
           Nome.contains(QLatin1String("PIVOT"), Qt::CaseInsensitive);
}

TModeloDados TModeloDados::DoBanco(const orm::Model& Modelo, const QStringList& Protegidas) {
    TModeloDados m;
    for (const orm::TableDef* t : Modelo.tables()) {
        if (TabelaProtegida(t->tableName, Protegidas))
            continue;
        TTabelaModelo tabela;
        tabela.Nome = t->tableName;
        // ID goes in first for every table, whether or not columns() reports it. The loop then
        // skips a column of that name, so the field does not appear twice.
        tabela.Campos.push_back({QStringLiteral("ID"), tcInteiro});
        for (const orm::FieldDef* f : t->columns()) {
            if (f->name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                continue;
            // Kinds without a case of their own end up as text, so a new kind of field is still
            // usable but gets no checking of its literals.
            int tipo = tcTexto;
            switch (f->kind) {
            case orm::FieldKind::Integer:
            case orm::FieldKind::Enum:
            case orm::FieldKind::Id:
                tipo = tcInteiro;
                break;
            case orm::FieldKind::Boolean:
                tipo = tcBooleano;
                break;
            case orm::FieldKind::Float:
                tipo = tcReal;
                break;
            case orm::FieldKind::DateTime:
                tipo = tcDataHora;
                break;
            default:
                tipo = tcTexto;
            }
            tabela.Campos.push_back({f->name, tipo});
        }
        m.Tabelas.push_back(std::move(tabela));
    }
    // Runs after the protected tables have been left out, so no inferred join can lead to one of
    // them.
    m.Juncoes = InfereJuncoes(m.Tabelas);
    return m;
}

// Derives joins from field names: a field ID_X points to the ID of a table called X, or to its
// plural.
std::vector<TJuncao> TModeloDados::InfereJuncoes(const std::vector<TTabelaModelo>& Tabelas) {
    std::vector<TJuncao> j;
    auto acha = [&Tabelas](const QString& nome) -> const TTabelaModelo* {
        // The exact name is tried on all tables before the plurals, so it wins when both exist.
        // ID_Cliente finds Clientes through the "s", and ID_Setor finds Setores through the "es".
        for (const QString& n : {nome, nome + u's', nome + QStringLiteral("es")})
            for (const TTabelaModelo& t : Tabelas)
                if (t.Nome.compare(n, Qt::CaseInsensitive) == 0)
                    return &t;
        return nullptr;
    };
    for (const TTabelaModelo& t : Tabelas)
        for (const TCampoModelo& c : t.Campos) {
            // The length test drops a field called just "ID_", which would leave an empty table
            // name to search for.
            if (!c.Nome.startsWith(QLatin1String("ID_"), Qt::CaseInsensitive) || c.Nome.size() <= 3)
                continue;
            // The table found must have an ID field; otherwise the field simply gives no join.
            if (const TTabelaModelo* outra = acha(c.Nome.mid(3)); outra && outra->Campo(QStringLiteral("ID")))
                j.push_back({t.Nome, c.Nome, outra->Nome, QStringLiteral("ID")});
        }
    return j;
}

const TTabelaModelo* TModeloDados::Tabela(const QString& Nome) const {
    for (const TTabelaModelo& t : Tabelas)
        if (t.Nome.compare(Nome, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const TCampoModelo* TModeloDados::Campo(const QString& T, const QString& C) const {
    const TTabelaModelo* t = Tabela(T);
    return t ? t->Campo(C) : nullptr;
}

// Tipo is stored as its number, so the values of the type constants are part of the file format
// and must not be renumbered.
QByteArray TModeloDados::Grava() const {
    QJsonArray tabelas;
    for (const TTabelaModelo& t : Tabelas) {
        QJsonArray campos;
        for (const TCampoModelo& c : t.Campos)
            campos.append(QJsonObject{{QStringLiteral("Nome"), c.Nome}, {QStringLiteral("Tipo"), c.Tipo}});
        tabelas.append(QJsonObject{{QStringLiteral("Nome"), t.Nome}, {QStringLiteral("Campos"), campos}});
    }
    const QJsonObject o{{QStringLiteral("Formato"), Nome(FormatoModelo)},
                        {QStringLiteral("Versao"), 1},
                        {QStringLiteral("Tabelas"), tabelas},
                        {QStringLiteral("Juncoes"), JuncoesJson(Juncoes)}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

TModeloDados TModeloDados::Le(const QByteArray& Texto) {
    const QJsonObject o = Documento(Texto, FormatoModelo, 1);
    TModeloDados m;
    for (const QJsonValue& v : o.value(QStringLiteral("Tabelas")).toArray()) {
        TTabelaModelo t;
        t.Nome = v.toObject().value(QStringLiteral("Nome")).toString();
        // A field without Tipo is read as text, and a table without a name is dropped below
        // together with its fields. Joins are not compared with the tables here; Padrao does that.
        for (const QJsonValue& c : v.toObject().value(QStringLiteral("Campos")).toArray())
            t.Campos.push_back({c.toObject().value(QStringLiteral("Nome")).toString(),
                                c.toObject().value(QStringLiteral("Tipo")).toInt(tcTexto)});
        if (!t.Nome.isEmpty())
            m.Tabelas.push_back(std::move(t));
    }
    m.Juncoes = JuncoesDeJson(o.value(QStringLiteral("Juncoes")).toArray());
    return m;
}

// A file that does not exist is a normal case and gives nullopt; one that exists but cannot be
// opened or understood throws.
std::optional<TModeloDados> TModeloDados::CarregaArquivo(const QString& Caminho) {
    QFile f(Caminho);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw TErroConsulta(QStringLiteral("Não foi possível ler %1").arg(Caminho).toStdString());
    return Le(f.readAll());
}

TModeloDados TModeloDados::Padrao(const QString& Arquivo, const orm::Model& Modelo,
                                  const QStringList& Protegidas) {
    std::optional<TModeloDados> m;
    // Both outcomes without a usable file, missing and unreadable, leave m empty and lead to the
    // model built from the database.
    try {
        m = CarregaArquivo(Arquivo);
    } catch (const TErroConsulta&) {
        m.reset(); // arquivo ilegível: vale o banco
    }
    if (!m)
        return DoBanco(Modelo, Protegidas);
    // The file may list protected tables, so the filter that DoBanco applies is repeated here.
    // Tables must go first: the joins are then tested against the tables that remain, and those
    // with a side missing are removed.
    std::erase_if(m->Tabelas, [&](const TTabelaModelo& t) { return TabelaProtegida(t.Nome, Protegidas); });
    std::erase_if(m->Juncoes,
                  [&](const TJuncao& j) { return !m->Tabela(j.Tabela1) || !m->Tabela(j.Tabela2); });
    return *m;
}

bool TModeloDados::SalvaArquivo(const QString& Caminho, QString* Erro) const {
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure at
    // any of the three steps leaves the previous file as it was.
    QSaveFile f(Caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(Grava()) < 0 || !f.commit()) {
        if (Erro)
            *Erro = f.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TConsulta

TConsulta::TConsulta() {
    // The root is always a group, and its fixed RowID "0" is what callers pass to NovaCondicao or
    // NovoGrupo to add at the top level.
    Raiz.Grupo = true;
    Raiz.RowID = QStringLiteral("0");
}

// Numbers only go forward; removing a condition does not free its number. BlocosParametros finds
// the user's earlier choices by RowID, so a reused number would hand them to another condition.
QString TConsulta::ProximoRowID() {
    return QString::number(proximoRowID_++);
}

TCondicao* TConsulta::Acha(const QString& RowID) {
    return AchaEm(Raiz, RowID);
}

const TCondicao* TConsulta::Acha(const QString& RowID) const {
    // The cast only lets both versions share one search: AchaEm changes nothing in the tree, and
    // the result becomes const again on return.
    return AchaEm(const_cast<TCondicao&>(Raiz), RowID);
}

QString TConsulta::NovaCondicao(const QString& RowIDGrupo, const QString& Tabela, const QString& Campo,
                                TOperador Op) {
    // The target is checked before a RowID is taken, so a failed call uses up no number. g stays
    // valid up to the push_back because nothing touches the tree in between.
    TCondicao* g = Acha(RowIDGrupo);
    if (!g || !g->Grupo)
        throw TErroConsulta("Grupo de condições inexistente");
    TCondicao c;
    c.RowID = ProximoRowID();
    c.Tabela = Tabela;
    c.Campo = Campo;
    c.Operador = Op;
    g->Itens.push_back(c);
    // c is the local copy; the one in the tree was copied from it, so both have the same RowID.
    return c.RowID;
}

QString TConsulta::NovoGrupo(const QString& RowIDGrupo, TLigacaoGrupo Ligacao) {
    TCondicao* g = Acha(RowIDGrupo);
    if (!g || !g->Grupo)
        throw TErroConsulta("Grupo de condições inexistente");
    TCondicao c;
    c.RowID = ProximoRowID();
    c.Grupo = true;
    c.Ligacao = Ligacao;
    g->Itens.push_back(c);
    return c.RowID;
}

bool TConsulta::Remove(const QString& RowID) {
    TCondicao* pai = nullptr;
    TCondicao* c = AchaEm(Raiz, RowID, &pai);
    // The root cannot be removed, as it is held directly by the query and has no parent.
    if (!c || c == &Raiz || !pai)
        return false;
    // Items sit contiguously in the vector, so subtracting the first address from c gives its
    // index. Removing a group takes everything inside it as well.
    pai->Itens.erase(pai->Itens.begin() + (c - pai->Itens.data()));
    return true;
}

// Empties the query but keeps the root itself and its RowID. proximoRowID_ is left alone too, so
// conditions created afterwards do not repeat numbers already given out.
void TConsulta::Limpa() {
    Raiz.Itens.clear();
    Raiz.Ligacao = TLigacaoGrupo::Todos;
    Campos.clear();
    TabelaPrincipal.clear();
    Juncoes.clear();
    Parametros.clear();
}

std::vector<TParametroConsulta> TConsulta::ParametrosDaConsulta(const TModeloDados& Modelo) const {
    std::vector<TParametroConsulta> p;
    // Passing the vector puts Gerador in collection mode. The walk starts at the root with the
    // counter at 0, exactly as in GeraSQL, and the text returned by Grupo is discarded.
    Gerador g{Modelo, 0, &p};
    g.Grupo(Raiz);
    return p;
}

namespace {

// Busca em largura pelas junções, a partir das tabelas Ligadas, até chegar a Alvo (ou acabarem as
// tabelas): de cada tabela alcançada (em minúsculas), de qual tabela e por qual junção se chegou
// nela (as ligadas: nenhuma).
std::map<QString, std::pair<QString, const TJuncao*>> CaminhosDe(const TModeloDados& Modelo,
                                                                 const std::vector<TJuncao>& Juncoes,
                                                                 const QStringList& Ligadas,
                                                                 const QString& Alvo) {
    std::map<QString, std::pair<QString, const TJuncao*>> veio;
    std::deque<QString> fila;
    for (const QString& l : Ligadas) {
        // Keys are in lower case because table names are compared without case everywhere else.
        // The null join marks a starting point, and GeraSQL stops there when it walks back.
        veio[l.toLower()] = {QString(), nullptr};
        fila.push_back(l);
    }
    // Stops as soon as the target is reached. If the queue runs out first, the target is absent
    // from the map, which is how the caller knows there is no path.
    while (!fila.empty() && !veio.count(Alvo.toLower())) {
        const QString atual = fila.front();
        fila.pop_front();
        for (const TJuncao& j : Juncoes) {
            QString outra;
            // A join serves in both directions, so it does not matter which side was declared
            // first.
            if (j.Tabela1.compare(atual, Qt::CaseInsensitive) == 0)
                outra = j.Tabela2;
            else if (j.Tabela2.compare(atual, Qt::CaseInsensitive) == 0)
                outra = j.Tabela1;
            else
                continue;
            // Only the first arrival at a table is kept, and since the search goes out level by
            // level, that is a path with the fewest joins. Tables outside the model cannot be
            // passed through.
            if (veio.count(outra.toLower()) || !Modelo.Tabela(outra))
                continue;
            // The map keeps the address of the join, so the vector passed in must outlive the
            // result and not change.
            veio[outra.toLower()] = {atual, &j};
            fila.push_back(Modelo.Tabela(outra)->Nome);
        }
    }
    return veio;
}

} // namespace

// Assembles the whole SELECT, in this order: tables in use, FROM with its joins, result fields,
// then WHERE, GROUP BY and ORDER BY. Throws when there is no table, when a table or field is not
// in the model, or when two tables cannot be linked.
QString TConsulta::GeraSQL(const TModeloDados& Modelo) const {
    Gerador g{Modelo};
    // As tabelas usadas: a principal, as dos campos e as das condições ativas.
    QStringList tabelas;
    // Order decides the role: the first table in this list becomes the FROM and the others are
    // attached with LEFT JOIN, so rows of the first remain even without a match.
    if (!TabelaPrincipal.isEmpty())
        tabelas << TabelaPrincipal;
    for (const TCampoResultado& c : Campos)
        if (!tabelas.contains(c.Tabela, Qt::CaseInsensitive))
            tabelas << c.Tabela;
    TabelasDaCondicao(Raiz, tabelas);
    if (tabelas.isEmpty())
        throw TErroConsulta("A consulta não tem tabela: escolha um campo ou uma condição");
    for (const QString& t : tabelas)
        if (!Modelo.Tabela(t))
            throw TErroConsulta(
                QStringLiteral("A tabela %1 não existe no modelo de dados").arg(t).toStdString());

    // Junções: cada outra tabela pelo caminho mais curto de junções a partir das já ligadas.
    const std::vector<TJuncao>& juncoes = Juncoes.empty() ? Modelo.Juncoes : Juncoes;
    // From here on the model's spelling of the names is used. The reference above avoids a copy
    // and keeps the join addresses held by CaminhosDe valid; if the query has joins of its own,
    // they replace the model's instead of adding to them.
    const QString principal = Modelo.Tabela(tabelas.first())->Nome;
    QStringList ligadas{principal};
    QString from = IdentSql(principal);
    for (int i = 1; i < tabelas.size(); ++i) {
        const QString alvo = Modelo.Tabela(tabelas[i])->Nome;
        // The table may already have come in as a step on the way to an earlier one; joining it
        // again would repeat its name in the FROM.
        if (ligadas.contains(alvo, Qt::CaseInsensitive))
            continue;
        std::map<QString, std::pair<QString, const TJuncao*>> veio =
            CaminhosDe(Modelo, juncoes, ligadas, alvo);
        if (!veio.count(alvo.toLower()))
            throw TErroConsulta(QStringLiteral("Não há junção que ligue a tabela %1 à tabela %2")
                                    .arg(alvo, principal)
                                    .toStdString());
        QStringList caminho;
        // Walks back from the target to a table already linked, and prepend puts the steps in
        // joining order. With Itens linked, Clientes as target and Vendas between them, the walk
        // sees Clientes, then Vendas, and caminho becomes Vendas, Clientes, so each ON refers only
        // to tables already present.
        for (QString t = alvo; veio[t.toLower()].second; t = veio[t.toLower()].first)
            caminho.prepend(t);
        for (const QString& t : caminho) {
            const TJuncao& j = *veio[t.toLower()].second;
            // The results are ignored; these calls are here to throw when a join names a field
            // that the model does not have.
            g.CampoDe(j.Tabela1, j.Campo1);
            g.CampoDe(j.Tabela2, j.Campo2);
            const QString nome = Modelo.Tabela(t)->Nome;
            from += QStringLiteral(" LEFT JOIN ") + IdentSql(nome) + QStringLiteral(" ON ") +
                    IdentSql(j.Tabela1) + u'.' + IdentSql(j.Campo1) + QStringLiteral(" = ") +
                    IdentSql(j.Tabela2) + u'.' + IdentSql(j.Campo2);
            ligadas << nome;
        }
    }

    // Campos do resultado.
    QStringList select, grupo, ordem;
    // Whether there is an aggregate must be known before the main loop: a plain field listed ahead
    // of the first aggregate also has to enter the GROUP BY.
    bool agregado = false;
    for (const TCampoResultado& c : Campos)
        agregado = agregado || c.Agregado != TAgregado::Nenhum;
    for (const TCampoResultado& c : Campos) {
        g.CampoDe(c.Tabela, c.Campo);
        const QString campo = IdentSql(c.Tabela) + u'.' + IdentSql(c.Campo);
        QString e = campo;
        QString titulo = c.Titulo;
        if (c.Agregado != TAgregado::Nenhum) {
            e = Nome(FuncoesAgregado[int(c.Agregado)]) + u'(' +
                (c.Agregado == TAgregado::ContaDistintos ? QStringLiteral("DISTINCT ") : QString()) + campo +
                u')';
            // An aggregate without a title gets one made from its label and the field, with spaces
            // turned into underscores: Soma over Valor becomes Soma_Valor.
            if (titulo.isEmpty())
                titulo = TiraAcentos(TextoAgregado(c.Agregado)).replace(u' ', u'_') + u'_' + c.Campo;
        } else if (agregado) {
            // Once one field is aggregated, the remaining ones define the groups. Without
            // aggregates grupo stays empty and there is no GROUP BY.
            grupo << campo;
        }
        select << (titulo.isEmpty() ? e : e + QStringLiteral(" AS ") + IdentSql(titulo));
        // Sorting uses the expression and not the title. With several sorted fields, their order
        // in Campos sets the priority.
        if (c.Ordem != TOrdem::Nenhuma)
            ordem << e + (c.Ordem == TOrdem::Descendente ? QStringLiteral(" DESC") : QString());
    }
    // A query made only of conditions returns the columns of the main table, not those of the
    // joined ones.
    if (select.isEmpty())
        select << IdentSql(principal) + QStringLiteral(".*");

    QString sql =
        QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + from;
    // The first and only use of the parameter counter in this function, so the placeholders start
    // at Param1 and match ParametrosDaConsulta.
    const QString where = g.Grupo(Raiz);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    if (!grupo.isEmpty())
        sql += QStringLiteral(" GROUP BY ") + grupo.join(QStringLiteral(", "));
    if (!ordem.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + ordem.join(QStringLiteral(", "));
    return sql;
}

// Writes one block for each condition that has parameters, in SQL order. Anteriores is the earlier
// text, from which the choices made by the user are recovered by RowID.
QString TConsulta::BlocosParametros(const TModeloDados& Modelo, const QString& Anteriores) const {
    QString blocos;
    for (const TParametroConsulta& p : ParametrosDaConsulta(Modelo)) {
        TCondicaoAux c;
        c.Hash = p.RowID.toInt();
        c.IdRow = p.RowID;
        c.TemParam1 = !p.Nome1.isEmpty();
        c.Param1_Nome = p.Nome1;
        c.Param1_NomeCampo = p.NomeCampo;
        c.Param1_TipoCampo = p.Tipo;
        c.TemParam2 = !p.Nome2.isEmpty();
        c.Param2_Nome = p.Nome2;
        // The details of the second parameter are filled only when it exists, which happens only
        // with the range operators.
        c.Param2_NomeCampo = c.TemParam2 ? p.NomeCampo : QString();
        c.Param2_TipoCampo = c.TemParam2 ? p.Tipo : 0;
        const QString anterior = PegaRowByID(p.RowID, Anteriores);
        // A condition without an earlier block is marked as modified; one that had a block keeps
        // the default for that flag.
        if (anterior.isEmpty()) {
            c.Modificado = true;
        } else {
            // As escolhas do usuário ficam com a condição; o tipo, enquanto o campo for o mesmo.
            const TCondicaoAux a = LeBloco(anterior);
            c.NomeAmigavel = a.NomeAmigavel;
            c.Procura_Tabela = a.Procura_Tabela;
            c.Procura_MostraCampo = a.Procura_MostraCampo;
            c.Procura_UsaCampo = a.Procura_UsaCampo;
            c.Conector = a.Conector;
            // The earlier type is carried over only if it is not 0 and the condition still points
            // to the same field; after a change of field, the type found in the model stands.
            if (a.Param1_NomeCampo == p.NomeCampo && a.Param1_TipoCampo != 0)
                c.Param1_TipoCampo = a.Param1_TipoCampo;
        }
        blocos += EscreveBloco(c);
    }
    return blocos;
}

// ProximoRowID is stored along with the conditions so that numbers of removed conditions are not
// given out again after reading back.
QByteArray TConsulta::Grava() const {
    QJsonArray campos;
    for (const TCampoResultado& c : Campos)
        campos.append(QJsonObject{{QStringLiteral("Tabela"), c.Tabela},
                                  {QStringLiteral("Campo"), c.Campo},
                                  {QStringLiteral("Agregado"), Nome(Agregados[int(c.Agregado)])},
                                  {QStringLiteral("Titulo"), c.Titulo},
                                  {QStringLiteral("Ordem"), Nome(Ordens[int(c.Ordem)])}});
    const QJsonObject o{
        {QStringLiteral("Formato"), Nome(FormatoConsulta)},   {QStringLiteral("Versao"), Versao},
        {QStringLiteral("TabelaPrincipal"), TabelaPrincipal}, {QStringLiteral("ProximoRowID"), proximoRowID_},
        {QStringLiteral("Condicoes"), CondicaoJson(Raiz)},    {QStringLiteral("Campos"), campos},
        {QStringLiteral("Juncoes"), JuncoesJson(Juncoes)},    {QStringLiteral("Parametros"), Parametros}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Reads strictly: an unknown label, a broken join or a bad RowID throws, so the caller gets either
// a complete query or none. Tables and fields are not compared with a model until GeraSQL runs.
TConsulta TConsulta::Le(const QByteArray& Texto) {
    const QJsonObject o = Documento(Texto, FormatoConsulta, Versao);
    TConsulta c;
    c.TabelaPrincipal = o.value(QStringLiteral("TabelaPrincipal")).toString();
    c.Raiz = CondicaoDeJson(o.value(QStringLiteral("Condicoes")).toObject(), 0);
    // The root read from the text replaces the one made by the constructor, so it must be
    // confirmed as a group; Grupo and NovaCondicao count on that.
    if (!c.Raiz.Grupo)
        throw TErroConsulta("As condições da consulta não formam um grupo");
    for (const QJsonValue& v : o.value(QStringLiteral("Campos")).toArray()) {
        const QJsonObject f = v.toObject();
        TCampoResultado r;
        r.Tabela = f.value(QStringLiteral("Tabela")).toString();
        r.Campo = f.value(QStringLiteral("Campo")).toString();
        r.Agregado = TAgregado(Indice(Agregados, f.value(QStringLiteral("Agregado")).toString(), "Agregado"));
        r.Titulo = f.value(QStringLiteral("Titulo")).toString();
        r.Ordem = TOrdem(Indice(Ordens, f.value(QStringLiteral("Ordem")).toString(), "Ordem"));
        c.Campos.push_back(r);
    }
    c.Juncoes = JuncoesDeJson(o.value(QStringLiteral("Juncoes")).toArray());
    c.Parametros = o.value(QStringLiteral("Parametros")).toString();
    // RowIDs únicos: um texto editado à mão não faz o próximo repetir um já dado.
    int maior = 0;
    MaiorRowID(c.Raiz, maior);
    // The higher of the two wins: with ProximoRowID at 3 and a condition numbered 7, the next one
    // is 8. With no stored value and only the root, it is 1.
    c.proximoRowID_ = std::max(o.value(QStringLiteral("ProximoRowID")).toInt(1), maior + 1);
    QSet<QString> vistos;
    // Checks the whole tree, inactive conditions included, because Acha returns the first match
    // and a repeated RowID would hide the second one. The lambda receives itself as self, since it
    // has no name it could use to call itself.
    auto confere = [&vistos](auto& self, const TCondicao& k) -> void {
        if (k.RowID.isEmpty() || vistos.contains(k.RowID))
            throw TErroConsulta(QStringLiteral("RowID repetido ou vazio: %1").arg(k.RowID).toStdString());
        vistos.insert(k.RowID);
        for (const TCondicao& i : k.Itens)
            self(self, i);
    };
    confere(confere, c.Raiz);
    return c;
}
