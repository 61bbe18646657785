/*
 * Reads the text of a SELECT back into a TConsulta, accepting just the SQL the query model can
 * hold and refusing the rest with TErroConsulta. The text is first cut into a list of symbols,
 * which a recursive descent reader walks with one index. Clauses are read in their written order,
 * but the result fields are resolved to tables only after FROM has filled the table list. The
 * WHERE first becomes a temporary tree of nodes, then rows and groups of the model. Finally the
 * query must be able to generate SQL again before it is returned.
 */
#include "reports/logic/untLeituraSQL.h"

#include "common/untFuncoesGerais.h"
#include "reports/untParametrosRelatorio.h"

#include <optional>
#include <vector>

namespace {

// The single way out for text that does not fit. Being noreturn, it lets value-returning functions
// such as Valor and Predicado end in a refusal with no return after it.
[[noreturn]] void Recusa(const QString& Texto) {
    throw TErroConsulta(QStringLiteral("A consulta não pôde ser lida: %1").arg(Texto).toStdString());
}

// ---------------------------------------------------------------------------------------------
// Símbolos do texto

struct TSimbolo {
    // Fim is the default, so a freshly built symbol is already the end mark that Simbolos appends.
    enum Tipo { Nome, Texto, Numero, Parametro, Sinal, Fim } Tipo = Fim;
    // Holds the content without its delimiters: 'it''s' is kept as it's, and :Param1 as Param1. An
    // empty text and the end mark both have an empty Valor, so Tipo has to tell them apart.
    QString Valor;
    bool Aspas = false; // nome entre aspas (nunca palavra-chave)
    // Zero-based offset into the SQL; Onde adds 1 when it shows it to the user.
    int Posicao = 0;
};

// Cuts the SQL into symbols in one pass. The list always ends in a Fim symbol, even for empty
// text, which lets the reader look at the current symbol without a bounds check. Characters that
// fit no other case become one-character signs, so an unexpected one is refused later by the
// reader, with its position.
std::vector<TSimbolo> Simbolos(const QString& Sql) {
    std::vector<TSimbolo> s;
    const qsizetype n = Sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Sql.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Has to be tested before the signs, or the two hyphens would come out as two minus signs.
        // The line break itself is left for the space test, and a comment on the last line simply
        // ends with the text.
        if (c == u'-' && i + 1 < n && Sql.at(i + 1) == u'-') { // comentário até o fim da linha
            while (i < n && Sql.at(i) != u'\n')
                ++i;
            continue;
        }
        TSimbolo t;
        t.Posicao = int(i);
        if (c == u'"' || c == u'`' || c == u'[') {
            const QChar fecha = c == u'[' ? QChar(u']') : c;
            ++i;
            while (true) {
                if (i >= n)
                    Recusa(QStringLiteral("um nome entre aspas não fecha"));
                if (Sql.at(i) == fecha) {
                    // A doubled quote inside the name stands for one quote and does not close it:
                    // "a""b" gives a"b. Names in square brackets have no such escape and end at
                    // the first closing bracket.
                    if (fecha != u']' && i + 1 < n && Sql.at(i + 1) == fecha) {
                        t.Valor += fecha;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.Valor += Sql.at(i++);
            }
            t.Tipo = TSimbolo::Nome;
            // Marks the name so that EhPalavra never takes it for a keyword; a column called Order
            // can be written as "Order".
            t.Aspas = true;
        } else if (c == u'\'') {
            ++i;
            while (true) {
                if (i >= n)
                    Recusa(QStringLiteral("um texto entre aspas simples não fecha"));
                if (Sql.at(i) == u'\'') {
                    // Two single quotes in a row are one quote of the content. For '' alone, the
                    // first quote opens and the second closes, giving an empty text.
                    if (i + 1 < n && Sql.at(i + 1) == u'\'') {
                        t.Valor += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.Valor += Sql.at(i++);
            }
            t.Tipo = TSimbolo::Texto;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && Sql.at(i + 1).isDigit())) {
            // A plus or minus belongs to the number only right after the exponent letter: 1e-5 is
            // one symbol, while 1-5 becomes 1, - and 5. Looking at i - 1 is within bounds because
            // the first character is already known to be a digit or a point. The digits stay as
            // text and are not converted here.
            while (i < n &&
                   (Sql.at(i).isDigit() || Sql.at(i) == u'.' || Sql.at(i) == u'e' || Sql.at(i) == u'E' ||
                    ((Sql.at(i) == u'+' || Sql.at(i) == u'-') &&
                     (Sql.at(i - 1) == u'e' || Sql.at(i - 1) == u'E'))))
                t.Valor += Sql.at(i++);
            t.Tipo = TSimbolo::Numero;
        } else if (c == u':' && i + 1 < n && (Sql.at(i + 1).isLetter() || Sql.at(i + 1) == u'_')) {
            ++i;
            while (i < n && (Sql.at(i).isLetterOrNumber() || Sql.at(i) == u'_'))
                t.Valor += Sql.at(i++);
            t.Tipo = TSimbolo::Parametro;
        } else if (c.isLetter() || c == u'_') {
            while (i < n && (Sql.at(i).isLetterOrNumber() || Sql.at(i) == u'_'))
                t.Valor += Sql.at(i++);
            t.Tipo = TSimbolo::Nome;
        } else {
            static const QStringList duplos{QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral("<="),
                                            QStringLiteral(">="), QStringLiteral("||"), QStringLiteral("==")};
            // Two-character signs are tried first, so <= is not split into < and =. At the last
            // character mid returns just that one, which is not in the list.
            const QString dois = Sql.mid(i, 2);
            t.Tipo = TSimbolo::Sinal;
            t.Valor = duplos.contains(dois) ? dois : QString(c);
            i += t.Valor.size();
            // Folded after i has moved on by both characters, so the rest of the reader knows a
            // single sign for equality.
            if (t.Valor == QLatin1String("=="))
                t.Valor = QStringLiteral("=");
        }
        s.push_back(t);
    }
    TSimbolo fim;
    fim.Posicao = int(n);
    s.push_back(fim);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Condições lidas, antes de virarem linhas do modelo

struct TCampoLido {
    // A bare field name leaves Tabela empty until Resolve fills it in.
    QString Tabela, Campo; // Tabela vazia: a resolver pelas tabelas do FROM
};

// A node of the WHERE tree. E and Ou hold at least two children, Nao and Parenteses exactly one,
// and Condicao none, with its content in C. Code that takes Filhos[0] depends on these counts.
struct TNo {
    enum Tipo { E, Ou, Nao, Parenteses, Condicao } Tipo = Condicao;
    std::vector<TNo> Filhos;
    TCondicao C;             // Condicao
    // ENulo and IgualVazio record how the condition was written, because Vazio needs to recognise
    // the pair that together means one "é vazio".
    bool ENulo = false;      // "campo IS NULL"
    bool IgualVazio = false; // "campo = ''"
    // Set for LIKE with a parameter, where the pattern is unknown at reading time; ComoItem turns
    // it into a notice to the user.
    bool LikeParametro = false;
};

// Holds the symbols, the reading position and the tables met so far. An instance reads one text:
// Le moves the index forward and never resets it or the table list.
class TLeitor {
public:
    TLeitor(const QString& Sql, const TModeloDados& Modelo, QStringList* Avisos)
        : s_(Simbolos(Sql)), modelo_(Modelo), avisos_(Avisos) {}

    TConsulta Le();

private:
    // As partes da leitura: o SELECT ("*", "Tabela.*" ou os campos com agregados e títulos; as
    // tabelas dos campos só se conhecem depois do FROM), o FROM com as junções, o GROUP BY e o
    // ORDER BY; depois, se a tabela principal fica escrita e as junções que a consulta leva.
    struct TItemSelect {
        // Still as written, perhaps without a table; Le resolves a copy of the item once FROM is
        // known.
        TCampoLido Campo;
        TAgregado Agregado = TAgregado::Nenhum;
        QString Titulo;
    };
    struct TSelect {
        std::vector<TItemSelect> Itens;
        // The table of "Tabela.*", as written; empty for a plain "*". LeFrom checks it against the
        // main table.
        QString TudoDe;
        bool Tudo = false;
    };
    struct TFrom {
        QString Principal;
        std::vector<TJuncao> Juncoes;
    };
    TSelect LeSelect();
    TFrom LeFrom(const QString& TudoDe);
    void LeGroupBy(const TConsulta& Consulta);
    void LeOrderBy(TConsulta& Consulta);
    static bool PrincipalEscrita(const TConsulta& Consulta, const QString& Principal, bool Tudo);
    void JuncoesDoTexto(TConsulta& Consulta, const std::vector<TJuncao>& Juncoes) const;

private:
    const TSimbolo& At() const { return s_[i_]; }
    // Compares without regard to case, and only for unquoted names. The index is clamped to the
    // last symbol, so looking ahead past the end sees Fim and gives false.
    bool EhPalavra(const char* P, int Adiante = 0) const {
        const TSimbolo& t = s_[std::min(i_ + size_t(Adiante), s_.size() - 1)];
        return t.Tipo == TSimbolo::Nome && !t.Aspas &&
               t.Valor.compare(QLatin1String(P), Qt::CaseInsensitive) == 0;
    }
    bool EhSinal(const char* P) const {
        return At().Tipo == TSimbolo::Sinal && At().Valor == QLatin1String(P);
    }
    // Palavra and Sinal advance only on a match, so calling one and ignoring the result reads an
    // optional word or sign.
    bool Palavra(const char* P) {
        if (!EhPalavra(P))
            return false;
        ++i_;
        return true;
    }
    bool Sinal(const char* P) {
        if (!EhSinal(P))
            return false;
        ++i_;
        return true;
    }
    // Picks the test by the kind of the current symbol, so one call serves both for words such as
    // FROM and for signs such as a closing bracket. Anything else is refused with the place where
    // it was found.
    void Espera(const char* P, const char* Oque) {
        if (!(At().Tipo == TSimbolo::Sinal ? Sinal(P) : Palavra(P)))
            Recusa(QStringLiteral("esperava %1 %2").arg(QString::fromUtf8(Oque), Onde()));
    }
    QString Onde() const {
        if (At().Tipo == TSimbolo::Fim)
            return QStringLiteral("no fim do texto");
        return QStringLiteral("em \"%1\" (posição %2)").arg(At().Valor).arg(At().Posicao + 1);
    }
    QString Nome(const char* Oque);
    TCampoLido Campo();
    TValorCondicao Valor();
    TNo Ou();
    TNo E();
    TNo Nao();
    TNo Primario();
    TNo Predicado();
    QString Tabela(const QString& Nome) const;
    void Resolve(TCampoLido& C) const;
    // O nó como grupo do modelo: a ligação e as linhas dele.
    void ComoGrupo(const TNo& No, TConsulta& Consulta, const QString& RowIDGrupo);
    void ComoItem(const TNo& No, TConsulta& Consulta, const QString& RowIDGrupo);
    static std::optional<TCondicao> Vazio(const TNo& No);
    // Each notice is given once even if several conditions cause it, and a null list means the
    // caller does not want them.
    void Aviso(const QString& Texto) const {
        if (avisos_ && !avisos_->contains(Texto))
            *avisos_ << Texto;
    }

    std::vector<TSimbolo> s_;
    // Index of the current symbol. It never passes Fim, since each advance follows a check on the
    // symbols being consumed; keep this when adding steps of two or three symbols.
    size_t i_ = 0;
    // Only a reference, so the model must outlive the reader.
    const TModeloDados& modelo_;
    QStringList* avisos_;
    // Spelled as in the model. LeFrom fills it, and Resolve refuses every field while it is empty,
    // so no field may be resolved before FROM.
    QStringList tabelas_; // do FROM e dos JOINs
};

// Words that cannot be an unquoted name. The list also stops a title or alias from swallowing the
// next clause: in "SELECT Nome FROM", FROM is not the title of Nome. Function names such as SUM
// are left out, so a column may bear them.
const QStringList PalavrasReservadas{
    QStringLiteral("SELECT"),    QStringLiteral("FROM"),    QStringLiteral("WHERE"),
    QStringLiteral("GROUP"),     QStringLiteral("ORDER"),   QStringLiteral("BY"),
    QStringLiteral("AS"),        QStringLiteral("ON"),      QStringLiteral("JOIN"),
    QStringLiteral("LEFT"),      QStringLiteral("INNER"),   QStringLiteral("OUTER"),
    QStringLiteral("AND"),       QStringLiteral("OR"),      QStringLiteral("NOT"),
    QStringLiteral("IN"),        QStringLiteral("LIKE"),    QStringLiteral("BETWEEN"),
    QStringLiteral("IS"),        QStringLiteral("NULL"),    QStringLiteral("ASC"),
    QStringLiteral("DESC"),      QStringLiteral("UNION"),   QStringLiteral("HAVING"),
    QStringLiteral("LIMIT"),     QStringLiteral("OFFSET"),  QStringLiteral("EXCEPT"),
    QStringLiteral("INTERSECT"), QStringLiteral("DISTINCT")};

QString TLeitor::Nome(const char* Oque) {
    const TSimbolo& t = At();
    if (t.Tipo != TSimbolo::Nome || (!t.Aspas && PalavrasReservadas.contains(t.Valor, Qt::CaseInsensitive)))
        Recusa(QStringLiteral("esperava %1 %2").arg(QString::fromUtf8(Oque), Onde()));
    ++i_;
    return t.Valor;
}

// Returns the name as the model spells it, not as typed, which is what allows the exact
// comparisons of names in Vazio, LeGroupBy and LeOrderBy.
QString TLeitor::Tabela(const QString& N) const {
    const TTabelaModelo* t = modelo_.Tabela(N);
    if (!t)
        Recusa(QStringLiteral("a tabela %1 não existe no modelo de dados").arg(N));
    return t->Nome;
}

// Reads "Campo" or "Tabela.Campo" without looking at the model, because in the SELECT the tables
// are not known yet. The caller must pass the result to Resolve.
TCampoLido TLeitor::Campo() {
    TCampoLido c;
    const QString primeiro = Nome("um campo");
    if (Sinal(".")) {
        if (EhSinal("*"))
            Recusa(QStringLiteral("\"%1.*\" só pode vir sozinho no SELECT").arg(primeiro));
        c.Tabela = primeiro;
        c.Campo = Nome("o nome do campo");
    } else {
        c.Campo = primeiro;
    }
    return c;
}

// Completes the table and gives both names the model's spelling. A bare field must exist in
// exactly one table of the FROM: with Nome in both Clientes and Produtos, "Nome" alone is refused
// and the message lists the two. A table given explicitly must also be in the FROM.
void TLeitor::Resolve(TCampoLido& C) const {
    if (C.Tabela.isEmpty()) {
        QStringList com;
        for (const QString& t : tabelas_)
            if (modelo_.Campo(t, C.Campo))
                com << t;
        if (com.isEmpty())
            Recusa(QStringLiteral("o campo %1 não existe nas tabelas da consulta").arg(C.Campo));
        if (com.size() > 1)
            Recusa(QStringLiteral("o campo %1 existe em mais de uma tabela (%2): diga a tabela")
                       .arg(C.Campo, com.join(QStringLiteral(", "))));
        C.Tabela = com.first();
    }
    C.Tabela = Tabela(C.Tabela);
    if (!tabelas_.contains(C.Tabela, Qt::CaseInsensitive))
        Recusa(QStringLiteral("a tabela %1 não está no FROM").arg(C.Tabela));
    const TCampoModelo* campo = modelo_.Campo(C.Tabela, C.Campo);
    if (!campo)
        Recusa(QStringLiteral("o campo %1.%2 não existe no modelo de dados").arg(C.Tabela, C.Campo));
    C.Campo = campo->Nome;
}

TValorCondicao TLeitor::Valor() {
    const TSimbolo t = At();
    if (t.Tipo == TSimbolo::Parametro) {
        ++i_;
        // The parameter's name is dropped: a TValorCondicao only records that the value is a
        // parameter, and generation numbers them again in the order of the conditions.
        return {true, QString()};
    }
    if (t.Tipo == TSimbolo::Texto || t.Tipo == TSimbolo::Numero) {
        ++i_;
        return {false, t.Valor};
    }
    // The minus is a sign of its own, so -5 comes as two symbols and is joined here. Reading the
    // next symbol is within bounds, as a sign is never the last one.
    if (EhSinal("-") && s_[i_ + 1].Tipo == TSimbolo::Numero) {
        i_ += 2;
        return {false, u'-' + s_[i_ - 1].Valor};
    }
    Recusa(QStringLiteral("esperava um valor fixo ou um parâmetro %1 (expressões e subconsultas não cabem no "
                          "modelo)")
               .arg(Onde()));
}

// Lowest precedence: OR joins what E returns, E joins what Nao returns. "A = 1 OR B = 2 AND C = 3"
// gives an Ou with A and an E of B and C. A lone operand is returned unwrapped, so no Ou with a
// single child arises.
TNo TLeitor::Ou() {
    TNo primeiro = E();
    if (!EhPalavra("OR"))
        return primeiro;
    TNo no;
    no.Tipo = TNo::Ou;
    no.Filhos.push_back(std::move(primeiro));
    while (Palavra("OR"))
        no.Filhos.push_back(E());
    return no;
}

TNo TLeitor::E() {
    TNo primeiro = Nao();
    if (!EhPalavra("AND"))
        return primeiro;
    TNo no;
    no.Tipo = TNo::E;
    no.Filhos.push_back(std::move(primeiro));
    while (Palavra("AND"))
        no.Filhos.push_back(Nao());
    return no;
}

// Calls itself so that repeated NOTs nest. This is the NOT in front of a condition; the one in
// "campo NOT IN" is read by Predicado.
TNo TLeitor::Nao() {
    if (Palavra("NOT")) {
        TNo no;
        no.Tipo = TNo::Nao;
        no.Filhos.push_back(Nao());
        return no;
    }
    return Primario();
}

TNo TLeitor::Primario() {
    if (Sinal("(")) {
        if (EhPalavra("SELECT"))
            Recusa(QStringLiteral("subconsultas não cabem no modelo"));
        TNo no;
        // The brackets stay in the tree as a node, because Vazio identifies "é vazio" by them.
        no.Tipo = TNo::Parenteses;
        no.Filhos.push_back(Ou());
        Espera(")", "\")\"");
        return no;
    }
    return Predicado();
}

TNo TLeitor::Predicado() {
    TNo no;
    TCampoLido campo;
    // date(campo) is read as the field itself and the call is not kept. Without the bracket after
    // it, date is treated as an ordinary field name.
    if (EhPalavra("date") && s_[i_ + 1].Tipo == TSimbolo::Sinal && s_[i_ + 1].Valor == QLatin1String("(")) {
        i_ += 2;
        campo = Campo();
        Espera(")", "\")\"");
    } else {
        if (At().Tipo == TSimbolo::Nome && !At().Aspas && s_[i_ + 1].Tipo == TSimbolo::Sinal &&
            s_[i_ + 1].Valor == QLatin1String("("))
            Recusa(QStringLiteral("a função %1 não cabe numa condição do modelo").arg(At().Valor));
        campo = Campo();
    }
    // Done before the operator is read, so the condition already carries the model's names, and an
    // unknown field is reported ahead of any error in its value.
    Resolve(campo);
    TCondicao& c = no.C;
    c.Tabela = campo.Tabela;
    c.Campo = campo.Campo;
    if (Palavra("IS")) {
        if (EhPalavra("NOT"))
            Recusa(
                QStringLiteral("\"IS NOT NULL\" não cabe no modelo (use \"é vazio\" num grupo \"nenhum\")"));
        Espera("NULL", "NULL");
        c.Operador = TOperador::Vazio;
        no.ENulo = true;
        return no;
    }
    // Remembered here and settled by the operator that follows; if it is not IN, LIKE or BETWEEN,
    // the reading is refused further down.
    const bool nao = Palavra("NOT");
    if (Palavra("IN")) {
        c.Operador = nao ? TOperador::ForaDaLista : TOperador::NaLista;
        Espera("(", "\"(\"");
        if (EhPalavra("SELECT"))
            Recusa(QStringLiteral("subconsultas não cabem no modelo"));
        QStringList itens;
        bool parametro = false;
        do {
            const TValorCondicao v = Valor();
            if (v.Parametro) {
                parametro = true;
            } else {
                // The items are stored as one text joined by commas: IN ('SP', 'RJ') becomes "SP,
                // RJ". An item with a comma of its own would come back as two, hence the refusal.
                if (v.Texto.contains(u','))
                    Recusa(QStringLiteral(
                               "o item \"%1\" da lista tem vírgula, que o modelo usa para separar os itens")
                               .arg(v.Texto));
                itens << v.Texto;
            }
        } while (Sinal(","));
        Espera(")", "\")\"");
        // A condition value is either a parameter or fixed text, never both. Several parameters in
        // the brackets become one, since a list condition has a single Valor1.
        if (parametro && !itens.isEmpty())
            Recusa(QStringLiteral("uma lista com parâmetro e valores fixos juntos não cabe no modelo"));
        c.Valor1 = parametro ? TValorCondicao{true, QString()}
                             : TValorCondicao{false, itens.join(QStringLiteral(", "))};
        return no;
    }
    if (Palavra("LIKE")) {
        const TValorCondicao v = Valor();
        if (v.Parametro) {
            // The wildcards are not visible in the SQL when the pattern is a parameter, so
            // "contém" is assumed and the flag makes ComoItem say so.
            c.Operador = nao ? TOperador::NaoContem : TOperador::Contem;
            c.Valor1 = v;
            no.LikeParametro = true;
            return no;
        }
        const QString p = v.Texto;
        // 'abc%' gives "começa com" abc and '%abc%' gives "contém" abc. The size test keeps a lone
        // '%' from counting as both ends at once; it is refused, as is '%abc'.
        const bool comeca = p.endsWith(u'%') && !p.startsWith(u'%');
        const bool contem = p.size() >= 2 && p.startsWith(u'%') && p.endsWith(u'%');
        if (comeca) {
            c.Operador = nao ? TOperador::NaoComecaCom : TOperador::ComecaCom;
            c.Valor1 = {false, p.chopped(1)};
        } else if (contem) {
            c.Operador = nao ? TOperador::NaoContem : TOperador::Contem;
            c.Valor1 = {false, p.mid(1, p.size() - 2)};
        } else {
            Recusa(QStringLiteral(
                       "o padrão LIKE '%1' não é \"começa com\" ('texto%') nem \"contém\" ('%texto%')")
                       .arg(p));
        }
        return no;
    }
    if (Palavra("BETWEEN")) {
        c.Operador = nao ? TOperador::NaoEntre : TOperador::Entre;
        c.Valor1 = Valor();
        // This AND is consumed here, between the two values, so E never sees it as a link between
        // conditions.
        Espera("AND", "AND");
        c.Valor2 = Valor();
        return no;
    }
    if (nao)
        Recusa(QStringLiteral("esperava IN, LIKE ou BETWEEN depois de NOT %1").arg(Onde()));
    // The order of the pairs does not matter, because the signs arrive whole: "<" does not match
    // the symbol "<=".
    static const std::vector<std::pair<const char*, TOperador>> comparacoes{
        {"=", TOperador::Igual},       {"<>", TOperador::Diferente}, {"!=", TOperador::Diferente},
        {"<=", TOperador::MenorIgual}, {"<", TOperador::Menor},      {">=", TOperador::MaiorIgual},
        {">", TOperador::Maior}};
    for (const auto& [sinal, op] : comparacoes)
        if (Sinal(sinal)) {
            c.Operador = op;
            c.Valor1 = Valor();
            // True only for a fixed empty text. The condition by itself stays an ordinary
            // equality; the flag matters when Vazio finds it beside an IS NULL on the same field.
            no.IgualVazio = op == TOperador::Igual && !c.Valor1.Parametro && c.Valor1.Texto.isEmpty();
            return no;
        }
    Recusa(QStringLiteral("esperava um operador (=, <>, <, <=, >, >=, IN, LIKE, BETWEEN, IS NULL) %1")
               .arg(Onde()));
}

// "(campo IS NULL OR campo = '')": o "é vazio" de texto e data.
std::optional<TCondicao> TLeitor::Vazio(const TNo& No) {
    const TNo* n = &No;
    while (n->Tipo == TNo::Parenteses && n->Filhos.size() == 1 && n->Filhos[0].Tipo == TNo::Parenteses)
        n = &n->Filhos[0];
    if (n->Tipo == TNo::Parenteses)
        n = &n->Filhos[0];
    if (n->Tipo != TNo::Ou || n->Filhos.size() != 2)
        return std::nullopt;
    const TNo& a = n->Filhos[0];
    const TNo& b = n->Filhos[1];
    if (a.Tipo != TNo::Condicao || b.Tipo != TNo::Condicao || !a.ENulo || !b.IgualVazio ||
        a.C.Tabela != b.C.Tabela || a.C.Campo != b.C.Campo)
        return std::nullopt;
    return a.C;
}

// Adds one row to the group: a condition, an "é vazio" pair folded into one condition, or a new
// group for any other node, which ComoGrupo then fills. The two functions call each other down the
// tree.
void TLeitor::ComoItem(const TNo& No, TConsulta& Consulta, const QString& RowIDGrupo) {
    std::optional<TCondicao> vazio = No.Tipo == TNo::Parenteses ? Vazio(No) : std::nullopt;
    if (No.Tipo == TNo::Condicao || vazio) {
        const TCondicao& lida = vazio ? *vazio : No.C;
        if (No.LikeParametro)
            Aviso(QStringLiteral(
                "LIKE com parâmetro foi lido como \"contém\" (o SQL não diz se era \"começa com\")"));
        // NovaCondicao gives back a RowID, so the row is looked up again to receive its values.
        const QString id = Consulta.NovaCondicao(RowIDGrupo, lida.Tabela, lida.Campo, lida.Operador);
        TCondicao* c = Consulta.Acha(id);
        c->Valor1 = lida.Valor1;
        c->Valor2 = lida.Valor2;
        return;
    }
    const QString g = Consulta.NovoGrupo(RowIDGrupo);
    ComoGrupo(No, Consulta, g);
}

void TLeitor::ComoGrupo(const TNo& No, TConsulta& Consulta, const QString& RowIDGrupo) {
    TCondicao* grupo = Consulta.Acha(RowIDGrupo);
    const TNo* n = &No;
    bool nao = false;
    if (n->Tipo == TNo::Nao) {
        nao = true;
        n = &n->Filhos[0];
    }
    // Brackets add no level, as the group itself stands for them. Those of an "é vazio" pair are
    // kept, since ComoItem recognises the pair only through the Parenteses node.
    if (n->Tipo == TNo::Parenteses && !Vazio(*n))
        n = &n->Filhos[0];
    std::vector<const TNo*> itens;
    TLigacaoGrupo ligacao = TLigacaoGrupo::Todos;
    if (n->Tipo == TNo::E || n->Tipo == TNo::Ou) {
        ligacao = n->Tipo == TNo::E ? (nao ? TLigacaoGrupo::NemTodos : TLigacaoGrupo::Todos)
                                    : (nao ? TLigacaoGrupo::Nenhum : TLigacaoGrupo::Qualquer);
        for (const TNo& f : n->Filhos)
            itens.push_back(&f);
    } else {
        if (nao)
            Aviso(QStringLiteral("NOT de uma condição só foi lido como o grupo \"nenhum\""));
        ligacao = nao ? TLigacaoGrupo::Nenhum : TLigacaoGrupo::Todos;
        itens.push_back(n);
    }
    grupo->Ligacao = ligacao;
    for (const TNo* i : itens)
        ComoItem(*i, Consulta, RowIDGrupo);
}

// Runs the clauses in order and builds the query as it goes. GROUP BY and ORDER BY are checked
// against the result fields, so these must be filled in first, and the choice of main table looks
// at the fields and the conditions, so it comes after both.
TConsulta TLeitor::Le() {
    if (!Palavra("SELECT"))
        Recusa(QStringLiteral("o texto não começa por SELECT"));
    if (EhPalavra("DISTINCT"))
        Recusa(QStringLiteral("SELECT DISTINCT não cabe no modelo (use um agregado)"));
    // ALL is what SELECT does by default, so it is skipped.
    if (EhPalavra("ALL"))
        ++i_;

    const TSelect select = LeSelect();
    const std::vector<TItemSelect>& itens = select.Itens;
    const bool tudo = select.Tudo;

    TConsulta consulta;
    const TFrom from = LeFrom(select.TudoDe);
    const QString& principal = from.Principal;
    const std::vector<TJuncao>& juncoes = from.Juncoes;

    // Taken by value because Resolve changes the field, while the list read from the SELECT is
    // const.
    for (TItemSelect item : itens) {
        Resolve(item.Campo);
        TCampoResultado r;
        r.Tabela = item.Campo.Tabela;
        r.Campo = item.Campo.Campo;
        r.Agregado = item.Agregado;
        // The comparison below is exact: SUM(Valor) AS Soma_Valor and COUNT(DISTINCT ID) AS
        // Contador_Exclusivo_ID lose their titles, while SUM(Valor) AS Total keeps Total.
        r.Titulo = item.Titulo;
        // O título que o gerador dá ao agregado sem título não é um título escolhido.
        if (r.Agregado != TAgregado::Nenhum &&
            r.Titulo == TiraAcentos(TextoAgregado(r.Agregado)).replace(u' ', u'_') + u'_' + r.Campo)
            r.Titulo.clear();
        consulta.Campos.push_back(r);
    }

    if (Palavra("WHERE"))
        ComoGrupo(Ou(), consulta, QStringLiteral("0"));

    if (Palavra("GROUP"))
        LeGroupBy(consulta);
    if (EhPalavra("HAVING"))
        Recusa(QStringLiteral("HAVING não cabe no modelo"));

    if (Palavra("ORDER"))
        LeOrderBy(consulta);
    // One semicolon at the end is accepted and ignored; anything after it is refused.
    Sinal(";");
    if (At().Tipo != TSimbolo::Fim) {
        for (const char* p : {"UNION", "LIMIT", "OFFSET", "EXCEPT", "INTERSECT", "HAVING"})
            if (EhPalavra(p))
                Recusa(QStringLiteral("%1 não cabe no modelo").arg(QString::fromLatin1(p)));
        Recusa(QStringLiteral("o texto continua depois do fim da consulta %1").arg(Onde()));
    }

    if (PrincipalEscrita(consulta, principal, tudo))
        consulta.TabelaPrincipal = principal;

    JuncoesDoTexto(consulta, juncoes);
    return consulta;
}

TLeitor::TSelect TLeitor::LeSelect() {
    // O SELECT: "*", "Tabela.*" ou campos com agregados e títulos; as tabelas dos campos só se
    // conhecem depois do FROM.
    TSelect r;
    std::vector<TItemSelect>& itens = r.Itens;
    QString& tudoDe = r.TudoDe;
    bool& tudo = r.Tudo;
    if (Sinal("*")) {
        tudo = true;
    } else if (At().Tipo == TSimbolo::Nome && s_[i_ + 1].Valor == QLatin1String(".") &&
               s_[i_ + 2].Valor == QLatin1String("*") && s_[i_ + 2].Tipo == TSimbolo::Sinal) {
        tudoDe = At().Valor;
        tudo = true;
        i_ += 3;
    } else {
        static const std::vector<std::pair<const char*, TAgregado>> funcoes{
            {"SUM", TAgregado::Soma},   {"COUNT", TAgregado::Conta}, {"MIN", TAgregado::Minimo},
            {"MAX", TAgregado::Maximo}, {"AVG", TAgregado::Media},   {"GROUP_CONCAT", TAgregado::Lista}};
        do {
            TItemSelect item;
            bool funcao = false;
            // A name followed by a bracket is a function call and must be one of the listed
            // aggregates; without the bracket, the same word is a field.
            if (At().Tipo == TSimbolo::Nome && !At().Aspas && s_[i_ + 1].Tipo == TSimbolo::Sinal &&
                s_[i_ + 1].Valor == QLatin1String("(")) {
                for (const auto& [nome, ag] : funcoes)
                    if (EhPalavra(nome)) {
                        item.Agregado = ag;
                        funcao = true;
                    }
                if (!funcao)
                    Recusa(
                        QStringLiteral("a função %1 não é um agregado do modelo (SUM, COUNT, MIN, MAX, AVG, "
                                       "GROUP_CONCAT)")
                            .arg(At().Valor));
                i_ += 2;
                if (Palavra("DISTINCT")) {
                    if (item.Agregado != TAgregado::Conta)
                        Recusa(QStringLiteral("DISTINCT só cabe no modelo dentro de COUNT"));
                    // COUNT has become Conta just above; DISTINCT turns it into the separate
                    // aggregate ContaDistintos.
                    item.Agregado = TAgregado::ContaDistintos;
                }
                if (EhSinal("*"))
                    Recusa(QStringLiteral("COUNT(*) não cabe no modelo: conte um campo"));
                item.Campo = Campo();
                Espera(")", "\")\"");
            } else {
                item.Campo = Campo();
            }
            if (Palavra("AS"))
                item.Titulo = Nome("o título do campo");
            else if (At().Tipo == TSimbolo::Nome &&
                     (At().Aspas || !PalavrasReservadas.contains(At().Valor, Qt::CaseInsensitive)))
                item.Titulo = Nome("o título do campo");
            // After a field and its title only a comma or the next clause may follow, so "Preco *
            // 2" stops here with a message about expressions.
            if (At().Tipo == TSimbolo::Sinal && !EhSinal(","))
                Recusa(QStringLiteral("expressões no SELECT não cabem no modelo %1").arg(Onde()));
            itens.push_back(item);
        } while (Sinal(","));
    }
    return r;
}

// Fills tabelas_ while reading, which everything that resolves fields afterwards depends on.
// Returns the main table and the joins as written, each reduced to one pair of fields.
TLeitor::TFrom TLeitor::LeFrom(const QString& TudoDe) {
    // FROM e as junções.
    Espera("FROM", "FROM");
    TFrom r;
    QString& principal = r.Principal;
    principal = Tabela(Nome("a tabela do FROM"));
    tabelas_ << principal;
    std::vector<TJuncao>& juncoes = r.Juncoes;
    // Aliases are refused rather than skipped, since fields would then be written with a name that
    // Resolve does not know. Reserved words pass, being the start of JOIN, ON or the next clause.
    auto apelido = [this] {
        if (EhPalavra("AS") ||
            (At().Tipo == TSimbolo::Nome &&
             (At().Aspas || !PalavrasReservadas.contains(At().Valor, Qt::CaseInsensitive))))
            Recusa(QStringLiteral("apelidos de tabela não cabem no modelo %1").arg(Onde()));
    };
    apelido();
    while (true) {
        if (EhSinal(","))
            Recusa(QStringLiteral("tabelas separadas por vírgula não cabem no modelo: use JOIN ... ON"));
        if (Palavra("LEFT"))
            Palavra("OUTER");
        else
            Palavra("INNER");
        if (!Palavra("JOIN"))
            break;
        const QString t = Tabela(Nome("a tabela do JOIN"));
        // Added before ON is read, so the join may name its own table; tables joined later are not
        // known yet and are refused there.
        tabelas_ << t;
        apelido();
        Espera("ON", "ON");
        TCampoLido a = Campo();
        Espera("=", "\"=\"");
        TCampoLido b = Campo();
        Resolve(a);
        Resolve(b);
        if (EhPalavra("AND") || EhPalavra("OR"))
            Recusa(QStringLiteral("junções por mais de um campo não cabem no modelo"));
        juncoes.push_back({a.Tabela, a.Campo, b.Tabela, b.Campo});
    }
    if (!TudoDe.isEmpty() && Tabela(TudoDe).compare(principal, Qt::CaseInsensitive) != 0)
        Recusa(QStringLiteral("\"%1.*\" só cabe no modelo para a tabela do FROM").arg(TudoDe));
    return r;
}

// Only checks, storing nothing, since the model groups by itself. Each field listed must be in the
// result without an aggregate, and some other field must have one: "SELECT Cidade, SUM(Valor) ...
// GROUP BY Cidade" passes, but without the SUM it is refused.
void TLeitor::LeGroupBy(const TConsulta& Consulta) {
    Espera("BY", "BY");
    bool agregado = false;
    for (const TCampoResultado& r : Consulta.Campos)
        agregado = agregado || r.Agregado != TAgregado::Nenhum;
    do {
        TCampoLido g = Campo();
        Resolve(g);
        bool noResultado = false;
        for (const TCampoResultado& r : Consulta.Campos)
            noResultado = noResultado ||
                          (r.Agregado == TAgregado::Nenhum && r.Tabela == g.Tabela && r.Campo == g.Campo);
        if (!agregado || !noResultado)
            Recusa(QStringLiteral("o GROUP BY de %1.%2 não cabe no modelo (o modelo agrupa pelos campos do "
                                  "resultado sem agregado, quando há um agregado)")
                       .arg(g.Tabela, g.Campo));
    } while (Sinal(","));
}

// The order is stored in the result field it refers to, so ordering by something outside the
// result cannot be kept and is refused. With "*" there are no result fields, so no ORDER BY is
// accepted.
void TLeitor::LeOrderBy(TConsulta& Consulta) {
    Espera("BY", "BY");
    do {
        TAgregado ag = TAgregado::Nenhum;
        bool funcao = false;
        for (const auto& [nome, a] :
             std::vector<std::pair<const char*, TAgregado>>{{"SUM", TAgregado::Soma},
                                                            {"COUNT", TAgregado::Conta},
                                                            {"MIN", TAgregado::Minimo},
                                                            {"MAX", TAgregado::Maximo},
                                                            {"AVG", TAgregado::Media},
                                                            {"GROUP_CONCAT", TAgregado::Lista}})
            if (EhPalavra(nome) && s_[i_ + 1].Valor == QLatin1String("(")) {
                ag = a;
                funcao = true;
            }
        TCampoLido o;
        if (funcao) {
            i_ += 2;
            if (Palavra("DISTINCT"))
                ag = TAgregado::ContaDistintos;
            o = Campo();
            Espera(")", "\")\"");
        } else {
            o = Campo();
        }
        TCampoResultado* alvo = nullptr;
        // Pelo título do resultado, ou pelo campo (e o agregado).
        if (o.Tabela.isEmpty() && !funcao)
            for (TCampoResultado& r : Consulta.Campos)
                if (!r.Titulo.isEmpty() && r.Titulo.compare(o.Campo, Qt::CaseInsensitive) == 0)
                    alvo = &r;
        if (!alvo) {
            Resolve(o);
            for (TCampoResultado& r : Consulta.Campos)
                if (r.Tabela == o.Tabela && r.Campo == o.Campo && r.Agregado == ag)
                    alvo = &r;
        }
        if (!alvo)
            Recusa(QStringLiteral("a ordem por %1.%2, que não está no resultado, não cabe no modelo")
                       .arg(o.Tabela, o.Campo));
        // No direction means ascending. The ASC read on the next line only moves past the optional
        // word.
        alvo->Ordem = Palavra("DESC") ? TOrdem::Descendente : TOrdem::Ascendente;
        Palavra("ASC");
    } while (Sinal(","));
}

// Lists the tables in the order of the result fields, then of the conditions, going into groups.
// For "SELECT Clientes.Nome FROM Pedidos JOIN Clientes ..." the first is Clientes, so Pedidos must
// be written down. With "*" or no table used, there is nothing to infer it from, and it is written
// too.
bool TLeitor::PrincipalEscrita(const TConsulta& Consulta, const QString& Principal, bool Tudo) {
    // A tabela principal só fica escrita quando não é a primeira que o modelo usaria.
    QStringList usadas;
    for (const TCampoResultado& r : Consulta.Campos)
        if (!usadas.contains(r.Tabela, Qt::CaseInsensitive))
            usadas << r.Tabela;
    auto daCondicao = [&usadas](auto& self, const TCondicao& c) -> void {
        if (!c.Grupo) {
            if (!usadas.contains(c.Tabela, Qt::CaseInsensitive))
                usadas << c.Tabela;
            return;
        }
        for (const TCondicao& i : c.Itens)
            self(self, i);
    };
    daCondicao(daCondicao, Consulta.Raiz);
    return Tudo || usadas.isEmpty() || usadas.first().compare(Principal, Qt::CaseInsensitive) != 0;
}

void TLeitor::JuncoesDoTexto(TConsulta& Consulta, const std::vector<TJuncao>& Juncoes) const {
    // As junções do texto: as do modelo bastam quando todas estão nele; senão a consulta leva as
    // suas (as do modelo e as novas).
    auto noModelo = [this](const TJuncao& j) {
        for (const TJuncao& m : modelo_.Juncoes) {
            const auto igual = [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) == 0;
            };
            if ((igual(m.Tabela1, j.Tabela1) && igual(m.Campo1, j.Campo1) && igual(m.Tabela2, j.Tabela2) &&
                 igual(m.Campo2, j.Campo2)) ||
                (igual(m.Tabela1, j.Tabela2) && igual(m.Campo1, j.Campo2) && igual(m.Tabela2, j.Tabela1) &&
                 igual(m.Campo2, j.Campo1)))
                return true;
        }
        return false;
    };
    std::vector<TJuncao> novas;
    for (const TJuncao& j : Juncoes)
        if (!noModelo(j))
            novas.push_back(j);
    if (!novas.empty()) {
        // A non-empty list replaces the model's joins instead of adding to them, so they are
        // copied in first; otherwise a table reached through a model join would lose its link.
        Consulta.Juncoes = modelo_.Juncoes;
        Consulta.Juncoes.insert(Consulta.Juncoes.end(), novas.begin(), novas.end());
    }
}

} // namespace

// Throws TErroConsulta when the text cannot be read. Avisos may be null; notices are appended to
// it during the reading, so it can hold some even when a later clause is refused.
TConsulta LeConsultaSQL(const QString& Sql, const TModeloDados& Modelo, QStringList* Avisos) {
    TLeitor leitor(Sql, Modelo, Avisos);
    TConsulta c = leitor.Le();
    // O que foi lido gera SQL (o modelo consegue ligar as tabelas e ler os valores).
    c.GeraSQL(Modelo);
    return c;
}
