/*
 * Supplies the functions that report scripts can call. A single table, Funcoes, holds the name,
 * declaration, argument count and code of each one; RegistraFuncoesRelatorio adds them to
 * FunctionRegistry when the program starts, wrapped in a check of the argument count. During
 * rendering the engine's context is cast to TContextoRelatorio, which gives the company names,
 * title, conditions, database access and the temporary variables. Those variables are the only
 * state changed by scripts here: they sit behind a lock and are cleared at the start of each pass.
 * The number and text routines at the end depend on their arguments alone.
 */
#include "reports/untRapFunc001.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/Rest.h"

#include <QFileInfo>
#include <QLocale>

#include <memory>
#include <stdexcept>

namespace {

// Números lidos sempre no formato brasileiro, nunca no do processo.
const QLocale& LocalePtBr() {
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

QString ArgTexto(const QVariantList& args, int i) {
    // The index is valid because the registered wrapper has already refused calls with too few
    // arguments.
    const QVariant& v = args.at(i);
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // A whole number is written without decimals, so that 5.0 from a script becomes "5" and
        // works as a name or a key.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

int ArgInteiro(const QVariantList& args, int i) {
    bool ok = false;
    // The fraction is cut, not rounded: 3.9 gives 3. The error message counts arguments from 1.
    const int n = int(args.at(i).toDouble(&ok));
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("o argumento %1 não é um número inteiro").arg(i + 1).toStdString());
    return n;
}

TContextoRelatorio& Contexto(report::ScriptContext* c) {
    // A null context also gives null here. Functions that read or store variables cannot work
    // without one, so they fail with an error; TextoContexto, for plain texts, returns empty
    // instead.
    auto* ctx = dynamic_cast<TContextoRelatorio*>(c);
    if (!ctx)
        throw std::runtime_error("a renderização não tem contexto de relatório");
    return *ctx;
}

// The member pointer chooses the field, so the company names, the title and the conditions share
// this one routine.
QString TextoContexto(report::ScriptContext* c, QString TContextoRelatorio::*campo) {
    auto* ctx = dynamic_cast<TContextoRelatorio*>(c);
    return ctx ? ctx->*campo : QString();
}

// --- Extenso ---

QString Palavras(qint64 n) {
    // Each table is indexed by the digit, or by the number itself below 20. The empty entries only
    // keep the positions right.
    static const char* const unidades[] = {"",       "Hum",       "Dois",      "Três",    "Quatro",
                                           "Cinco",  "Seis",      "Sete",      "Oito",    "Nove",
                                           "Dez",    "Onze",      "Doze",      "Treze",   "Quatorze",
                                           "Quinze", "Dezesseis", "Dezessete", "Dezoito", "Dezenove"};
    static const char* const dezenas[] = {"",          "",         "Vinte",   "Trinta",  "Quarenta",
                                          "Cinqüenta", "Sessenta", "Setenta", "Oitenta", "Noventa"};
    static const char* const centenas[] = {
        "",           "Cem",        "Duzentos",   "Trezentos",  "Quatrocentos",
        "Quinhentos", "Seiscentos", "Setecentos", "Oitocentos", "Novecentos"};
    // Zero gives no words. This ends the recursion and lets grupo leave out an empty remainder.
    if (n <= 0)
        return QString();
    if (n < 20)
        return QString::fromUtf8(unidades[n]);
    // 45 gives dezenas[4], " e " and Palavras(5): "Quarenta e Cinco".
    if (n < 100)
        return n % 10 == 0 ? QString::fromUtf8(dezenas[n / 10])
                           : QString::fromUtf8(dezenas[n / 10]) + QStringLiteral(" e ") + Palavras(n % 10);
    if (n < 1000) {
        // "Cem" is only for exactly 100; 110 takes "Cento" below and gives "Cento e Dez".
        if (n % 100 == 0)
            return QString::fromUtf8(centenas[n / 100]);
        // "Cento" também no meio de um número maior (Hum Mil Cento e Dez).
        const QString cento = n < 200 ? QStringLiteral("Cento") : QString::fromUtf8(centenas[n / 100]);
        return cento + QStringLiteral(" e ") + Palavras(n % 100);
    }
    // Joins thousands, millions and billions to the rest without "e": 1110 gives "Hum Mil Cento e
    // Dez", and 2000 just "Dois Mil".
    auto grupo = [](qint64 cabeca, const QString& nome, qint64 resto) {
        const QString r = Palavras(resto);
        return Palavras(cabeca) + QLatin1Char(' ') + nome + (r.isEmpty() ? QString() : QLatin1Char(' ') + r);
    };
    if (n < 1000000)
        return grupo(n / 1000, QStringLiteral("Mil"), n % 1000);
    // The singular goes up to 1999999: 1500000 gives "Hum Milhão Quinhentos Mil".
    if (n < 1000000000)
        return grupo(n / 1000000, n < 2000000 ? QStringLiteral("Milhão") : QStringLiteral("Milhões"),
                     n % 1000000);
    return grupo(n / 1000000000, n < 2000000000 ? QStringLiteral("Bilhão") : QStringLiteral("Bilhões"),
                 n % 1000000000);
}

// The declaration is the text shown in the error for missing arguments; argumentos is the minimum
// that executa can index.
struct TFuncao {
    const char* nome;
    const char* declaracao;
    int argumentos;
    std::function<QVariant(const QVariantList&, report::ScriptContext*)> executa;
};

const std::vector<TFuncao>& Funcoes() {
    // A static local is built on first use, so the table is ready even though registration runs
    // during program start, before main.
    static const std::vector<TFuncao> f = {
        {"Extenso", "function Extenso(const S: string): string;", 1,
         [](const QVariantList& a, report::ScriptContext*) { return QVariant(Extenso(ArgTexto(a, 0))); }},
        {"SetTempVar", "function SetTempVar( VarName, Value : string ): string;", 2,
         [](const QVariantList& a, report::ScriptContext* c) {
             Contexto(c).SetTempVar(ArgTexto(a, 0), ArgTexto(a, 1));
             // Returns an empty text, so setting a variable inside an expression prints nothing.
             return QVariant(QString());
         }},
        {"GetTempVar", "function GetTempVar( VarName : string ): string;", 1,
         [](const QVariantList& a, report::ScriptContext* c) {
             return QVariant(Contexto(c).GetTempVar(ArgTexto(a, 0)));
         }},
        {"GetTempVarPos", "function GetTempVarPos( Pos : integer ): string;", 1,
         [](const QVariantList& a, report::ScriptContext* c) {
             return QVariant(Contexto(c).GetTempVarPos(ArgInteiro(a, 0)));
         }},
        {"StringReplace", "function StringReplace( VarName, Oque, PeloQue : string ): string;", 3,
         [](const QVariantList& a, report::ScriptContext*) {
             QString s = ArgTexto(a, 0);
             const QString oque = ArgTexto(a, 1);
             // An empty search text would match at every position; the text is then returned
             // unchanged.
             if (!oque.isEmpty())
                 s.replace(oque, ArgTexto(a, 2), Qt::CaseSensitive);
             return QVariant(s);
         }},
        {"VarToFloatDef", "function VarToFloatDef( Valor : variant ): extended;", 1,
         [](const QVariantList& a, report::ScriptContext*) { return QVariant(VarToFloatDef(a.at(0))); }},
        {"PegaPathLogo", "function PegaPathLogo: string;", 0,
         [](const QVariantList&, report::ScriptContext* c) {
             auto* ctx = dynamic_cast<TContextoRelatorio*>(c);
             // The folder of the context comes first and the program's own is the fallback. A
             // missing image gives an empty text and not a path that cannot be opened.
             QString pasta = ctx && !ctx->sPastaPrograma.isEmpty() ? ctx->sPastaPrograma : PathExe();
             if (!pasta.endsWith(QLatin1Char('/')))
                 pasta += QLatin1Char('/');
             const QString logo = pasta + QStringLiteral("logo.png");
             return QVariant(QFileInfo::exists(logo) ? logo : QString());
         }},
        {"PoeTrail",
         "function PoeTrail( sTexto : string; FontSize, LabelWidth : integer; sNomeFonte : string ): string;",
         4, [](const QVariantList&, report::ScriptContext*) { return QVariant(QString()); }},
        {"ValorToFloat", "function ValorToFloat( sValor : string ): extended;", 1,
         [](const QVariantList& a, report::ScriptContext*) {
             return QVariant(ValorToFloat(ArgTexto(a, 0)));
         }},
        {"ExecSQL", "function ExecSQL( sSQL, sRetorno : string ): string;", 2,
         [](const QVariantList& a, report::ScriptContext* c) {
             auto* ctx = dynamic_cast<TContextoRelatorio*>(c);
             // With no context or no database access the result is empty, the same as for a query
             // without rows.
             if (!ctx || !ctx->Dados)
                 return QVariant(QString());
             // Uma só instrução, somente leitura; um erro dá texto vazio.
             try {
                 const std::unique_ptr<orm::ResultTable> r = ctx->Dados->readOnlyQuery(ArgTexto(a, 0), {});
                 if (!r || r->rowCount() == 0)
                     return QVariant(QString());
                 // Only the first row counts, and a column that is not in the result gives an
                 // empty text.
                 const int coluna = r->columnIndex(ArgTexto(a, 1));
                 return QVariant(coluna < 0 ? QString() : r->value(0, coluna).toString());
             } catch (const std::exception&) {
                 return QVariant(QString());
             }
         }},
        {"JustPPMemo", "function JustPPMemo( mCad : string; mMax : integer ): string;", 2,
         [](const QVariantList& a, report::ScriptContext*) {
             return QVariant(JustPPMemo(ArgTexto(a, 0), ArgInteiro(a, 1)));
         }},
        {"PegaNomeEmpresa", "function PegaNomeEmpresa: string;", 0,
         [](const QVariantList&, report::ScriptContext* c) {
             return QVariant(TextoContexto(c, &TContextoRelatorio::sNomeEmpresa));
         }},
        {"PegaRazaoEmpresa", "function PegaRazaoEmpresa: string;", 0,
         [](const QVariantList&, report::ScriptContext* c) {
             return QVariant(TextoContexto(c, &TContextoRelatorio::sRazaoEmpresa));
         }},
        {"PegaParametros", "function PegaParametros: string;", 0,
         [](const QVariantList&, report::ScriptContext* c) {
             return QVariant(TextoContexto(c, &TContextoRelatorio::sParametros_Descricao));
         }},
        {"PegaTitulo", "function PegaTitulo: string;", 0,
         [](const QVariantList&, report::ScriptContext* c) {
             return QVariant(TextoContexto(c, &TContextoRelatorio::sTitulo));
         }},
        {"FileExists", "function FileExists( sPath : string ): string;", 1,
         [](const QVariantList& a, report::ScriptContext*) {
             // A folder gives "N", since only regular files count.
             return QVariant(QFileInfo(ArgTexto(a, 0)).isFile() ? QStringLiteral("S") : QStringLiteral("N"));
         }},
    };
    return f;
}

// Registro na inicialização da unidade.
const bool FRegistradas = (RegistraFuncoesRelatorio(), true);

} // namespace

// --- contexto ---

void TContextoRelatorio::startPass(int) {
    std::scoped_lock trava(FTrava);
    // In a two-pass layout the scripts run again in the second pass; totals added up in the first
    // would otherwise be counted twice.
    FVariaveis.clear();
}

namespace {
// O nome da linha nome=valor (antes do primeiro "=").
QStringView NomeDaLinha(const QString& linha) {
    // The result points into the line and is valid only while that line is unchanged.
    const qsizetype i = linha.indexOf(QLatin1Char('='));
    return i < 0 ? QStringView(linha) : QStringView(linha).left(i);
}
} // namespace

void TContextoRelatorio::SetTempVar(const QString& VarName, const QString& Value) {
    std::scoped_lock trava(FTrava);
    // O nome inteiro, sem diferença de caixa: "Total" nunca sobrescreve "SubTotal".
    bool achou = false;
    // An existing variable is replaced in place, so its position for GetTempVarPos stays the same.
    // The line takes the spelling of the latest name.
    for (QString& linha : FVariaveis)
        if (NomeDaLinha(linha).compare(VarName, Qt::CaseInsensitive) == 0) {
            linha = VarName + QLatin1Char('=') + Value;
            achou = true;
        }
    if (!achou)
        FVariaveis << VarName + QLatin1Char('=') + Value;
}

QString TContextoRelatorio::GetTempVar(const QString& VarName) const {
    std::scoped_lock trava(FTrava);
    // A variable never set reads as "0", so a script can add to it without initialising it first.
    QString resultado = QStringLiteral("0");
    for (const QString& linha : FVariaveis)
        if (NomeDaLinha(linha).compare(VarName, Qt::CaseInsensitive) == 0)
            resultado = linha.mid(linha.indexOf(QLatin1Char('=')) + 1);
    return resultado;
}

QString TContextoRelatorio::GetTempVarPos(int Pos) const {
    std::scoped_lock trava(FTrava);
    // Positions start at 0 and follow the order in which the variables were first set. The result
    // is the whole line, such as "Total=5", not just the value.
    return Pos >= 0 && Pos < FVariaveis.size() ? FVariaveis.at(Pos) : QStringLiteral("0");
}

// --- registro ---

const QStringList& NomesFuncoesRelatorio() {
    // Built once from the table, in the same order, so a function added to Funcoes appears here
    // without further changes.
    static const QStringList nomes = [] {
        QStringList l;
        for (const TFuncao& f : Funcoes())
            l << QString::fromLatin1(f.nome);
        return l;
    }();
    return nomes;
}

void RegistraFuncoesRelatorio() {
    for (const TFuncao& f : Funcoes()) {
        const QString nome = QString::fromLatin1(f.nome);
        const QString declaracao = QString::fromLatin1(f.declaracao);
        const int argumentos = f.argumentos;
        // The wrapper captures copies, so each registry entry works without going back to the
        // table.
        auto executa = f.executa;
        report::FunctionRegistry::add(
            {nome, declaracao,
             [nome, declaracao, argumentos, executa](const QVariantList& args, report::ScriptContext* c) {
                 // Extra arguments are let through and ignored. Too few stop the call here, before
                 // a function reads past the end of the list.
                 if (args.size() < argumentos)
                     throw std::invalid_argument(QStringLiteral("%1 espera %2 argumento(s): %3")
                                                     .arg(nome)
                                                     .arg(argumentos)
                                                     .arg(declaracao)
                                                     .toStdString());
                 return executa(args, c);
             }});
    }
}

void RemoveFuncoesRelatorio() {
    // Uses the same table as the registration, so both cover the same names.
    for (const TFuncao& f : Funcoes())
        report::FunctionRegistry::remove(QString::fromLatin1(f.nome));
}

// --- rotinas ---

QString Extenso(const QString& S) {
    QString t = S.trimmed();
    // Without a comma, a point is taken as the decimal sign: "12.5" becomes "12,5". With a comma
    // present, points are thousands separators, as in "1.234,56", and are removed further down.
    if (!t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    bool ok = false;
    // Only checks that the text is a number; the value itself is not used.
    LocalePtBr().toDouble(t, &ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("\"%1\" não é um valor").arg(S).toStdString());
    // Negative amounts have no wording and give an empty text.
    if (t.startsWith(QLatin1Char('-')))
        return QString();
    // Inteiro e centavos tirados do texto decimal (sem a perda de um número em ponto flutuante).
    const qsizetype virgula = t.indexOf(QLatin1Char(','));
    QString inteiro = virgula < 0 ? t : t.left(virgula);
    inteiro.remove(QLatin1Char('.'));
    inteiro.remove(QLatin1Char('+'));
    // The added zeros complete a single digit and the cut drops the rest without rounding: ",5"
    // gives 50 and ",129" gives 12.
    const QString decimais = virgula < 0 ? QString() : (t.mid(virgula + 1) + QStringLiteral("00")).left(2);
    const qint64 N = inteiro.isEmpty() ? 0 : inteiro.toLongLong(&ok);
    // Some texts pass the first check but are not plain digits, for example with an exponent;
    // these give an empty text.
    if (!ok)
        return QString();
    const qint64 C = decimais.isEmpty() ? 0 : decimais.toLongLong();
    // Zero and amounts above 2147483646,00 also give an empty text.
    if ((N == 0 && C == 0) || N > 2147483646 || (N == 2147483646 && C > 0))
        return QString();
    // Whole trace: "1234,56" gives N = 1234 and C = 56, hence "Hum Mil Duzentos e Trinta e Quatro
    // Reais e Cinqüenta e Seis Centavos". With N = 0 there are no words here and only the cents
    // remain.
    QString r = Palavras(N);
    if (N == 1)
        r += QStringLiteral(" Real");
    else if (N > 1)
        r += QStringLiteral(" Reais");
    if (C > 0) {
        if (N != 0)
            r += QStringLiteral(" e ");
        r += Palavras(C) + (C == 1 ? QStringLiteral(" Centavo") : QStringLiteral(" Centavos"));
    }
    return r.simplified();
}

// Justifies one line to exactly mMax characters, adding blanks to its gaps from left to right, one
// per gap in each round. For "a b c" and 8, three blanks are missing: the first round widens both
// gaps and the second only the first, giving 3 blanks and then 2.
QString JustPPMemo(const QString& mCad, int mMax) {
    const QString s0 = mCad.trimmed();
    if (mMax <= 0)
        return QString();
    // A text that already fills the width is cut to it, with no ellipsis.
    if (s0.size() >= mMax)
        return s0.left(mMax);
    QString s = s0;
    const int M = mMax - int(s.size());
    int inseridos = 0;
    // Width of the gaps looked for in this round. It grows by one per round, since every gap was
    // widened in the previous one.
    int largura = 1;
    while (inseridos < M) {
        const QString lacuna(largura, QLatin1Char(' '));
        bool achou = false;
        for (qsizetype pos = s.indexOf(lacuna); pos >= 0 && inseridos < M; pos = s.indexOf(lacuna, pos)) {
            // The blank goes in after the gap; the position then jumps past all blanks, or the
            // same gap would be found again in this round.
            s.insert(pos + largura, QLatin1Char(' '));
            ++inseridos;
            achou = true;
            // continua depois da sequência de brancos inteira
            pos += largura + 1;
            while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
                ++pos;
        }
        if (inseridos >= M)
            break;
        ++largura;
        // Sem mais lacunas, ou a lacuna já da largura que falta: completa no fim, no tamanho pedido.
        if (!achou || largura >= M) {
            s += QString(M - inseridos, QLatin1Char(' '));
            break;
        }
    }
    return s;
}

double VarToFloatDef(const QVariant& Valor) {
    if (!Valor.isValid() || Valor.isNull())
        return 0;
    // Numbers are returned directly. Through text they would carry a decimal point, which the
    // Brazilian format reads differently.
    if (Valor.typeId() == QMetaType::Double || Valor.typeId() == QMetaType::Int ||
        Valor.typeId() == QMetaType::LongLong)
        return Valor.toDouble();
    bool ok = false;
    const double d = LocalePtBr().toDouble(Valor.toString().trimmed(), &ok);
    // Text that is not a number gives 0 instead of an error, unlike ValorToFloat.
    return ok ? d : 0;
}

double ValorToFloat(const QString& sValor) {
    QString t = sValor.trimmed();
    // Every point is taken as a thousands separator, so "1.234,50" gives 1234.5 but "3.5" gives
    // 35. The decimal sign must be a comma.
    t.remove(QLatin1Char('.'));
    bool ok = false;
    const double d = LocalePtBr().toDouble(t, &ok);
    // An empty text is not a number either and also throws.
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("\"%1\" não é um valor de ponto flutuante válido").arg(sValor).toStdString());
    return d;
}
