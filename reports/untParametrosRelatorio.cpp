/*
 * Converts report parameters and links to and from the line-based texts in which they travel. A
 * condition becomes a block with EscreveBloco, PegaRowByID finds a block again by its RowID and
 * LeBloco turns it back into a structure. SetaParametros takes what was entered in the parameter
 * dialog, checks and formats each value through LeValor and returns one "name=value" line per
 * value. The remaining functions serve the link editor: a query that returns no rows, the link
 * lines and the field lists. Nothing is kept between calls.
 */
#include "reports/untParametrosRelatorio.h"

#include <QLocale>

#include <cmath>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Um valor numa linha do bloco: quebras de linha viram brancos (o bloco é lido por linhas).
QString UmaLinha(QString s) {
    // A CR LF pair becomes two blanks, and reading does not restore it.
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

QString Booleano(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Accepts both LF and CR LF. A text that ends in a line break gives a last empty item: "a", CR LF
// gives "a" and "".
QStringList Linhas(const QString& Texto) {
    QStringList l = Texto.split(u'\n');
    for (QString& s : l)
        if (s.endsWith(u'\r'))
            s.chop(1);
    return l;
}

QString Valor(const QStringList& Linhas, const QString& Nome) {
    // The "=" is part of the search, so that "Param1" does not find the line "Param1_Nome=". The
    // first match wins, and a missing line gives the same empty text as an empty value.
    const QString prefixo = Nome + u'=';
    for (const QString& l : Linhas)
        if (l.startsWith(prefixo))
            return l.mid(prefixo.size());
    return QString();
}

// Um número digitado: no formato brasileiro ("3,5"), ou com ponto decimal.
double LeNumero(const QString& Texto) {
    static const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
    const QString t = Texto.trimmed();
    bool ok = false;
    // The Brazilian format comes first and decides ambiguous texts: "1.234" is 1234. "3.5" is not
    // valid grouping there, so it falls to the second attempt and gives 3.5.
    double v = ptBr.toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        throw ErroParametros(QStringLiteral("\"%1\" não é um número válido").arg(Texto).toStdString());
    return v;
}

bool NaoPreenchido(const QString& Valor) {
    // A comma at either end marks an unfinished list, such as "1,2,". The rule applies to every
    // type, so a text that starts or ends with a comma is refused too.
    return Valor.isEmpty() || Valor.startsWith(u',') || Valor.endsWith(u',') ||
           Valor.contains(QStringLiteral("00/00/0000"));
}

// O valor de uma entrada como vai na lista e o valor conferido (o digitado nos textos).
struct ValorLido {
    // Kept apart because quotes and "%" would make an empty text look filled: Linha would be "" in
    // quotes, while Conferido is still empty.
    QString Linha;
    QString Conferido;
};

ValorLido LeValor(const TEntradaParametro& E, bool Segundo) {
    const QString digitado = Segundo ? E.Texto2 : E.Texto1;
    const QString op = E.Operador.trimmed();
    if (E.Tipo == QStringLiteral("TEXTO")) {
        QString v = digitado;
        // Wildcards go only on the first value. For "abc", "começa com" gives "abc%" and "contém"
        // gives "%abc%", inside the quotes.
        if (!Segundo) {
            if (op == QStringLiteral("começa com") || op == QStringLiteral("não começa com"))
                v += u'%';
            else if (op == QStringLiteral("contém") || op == QStringLiteral("não contém"))
                v = u'%' + v + u'%'; // em qualquer ponto do texto, não só no fim
        }
        return {u'"' + v + u'"', digitado};
    }
    if (E.Tipo == QStringLiteral("DATA")) {
        const QDate d = Segundo ? E.Data2 : E.Data1;
        // An invalid date becomes empty, which the caller then reports as not filled in.
        const QString v = d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
        return {u'"' + v + u'"', v};
    }
    // Whatever is not exactly "Verdadeiro" counts as false, including nothing chosen, so this type
    // is never reported as not filled in.
    if (E.Tipo == QStringLiteral("BOOLEAN")) {
        const QString v =
            digitado == QStringLiteral("Verdadeiro") ? QStringLiteral("1") : QStringLiteral("0");
        return {v, v};
    }
    // Tested before converting, so that a blank entry is reported as not filled in and not as an
    // invalid number.
    if (digitado.trimmed().isEmpty())
        return {QString(), QString()};
    if (E.Tipo == QStringLiteral("FLOAT")) {
        // Always two decimals with a point, whatever was typed: "3,5" gives 3.50.
        const QString v = QString::number(LeNumero(digitado), 'f', 2);
        return {v, v};
    }
    // INTEIRO. Uma lista vai como os números separados por vírgula: o serviço de relatórios liga
    // cada um como um valor à parte.
    if (op == QStringLiteral("esta na lista") || op == QStringLiteral("não esta na lista")) {
        QStringList numeros;
        // The comma only separates items here, so it cannot be a decimal sign. Blank items in the
        // middle are dropped: "1, 2,,3" gives "1,2,3".
        for (const QString& item : digitado.split(u','))
            if (!item.trimmed().isEmpty())
                numeros << QString::number(std::llround(LeNumero(item)));
        return {numeros.join(u','), digitado};
    }
    // Fractions are rounded, with halves away from zero: "2,5" gives 3.
    const QString v = QString::number(std::llround(LeNumero(digitado)));
    return {v, v};
}

} // namespace

QString EscreveBloco(const TCondicaoAux& C) {
    // UmaLinha is essential for the texts: a line break inside a value could create an empty line
    // and end the block early for PegaRowByID. The names must match those LeBloco looks for.
    const QStringList l{QStringLiteral("Hash=") + QString::number(C.Hash),
                        QStringLiteral("RowID=") + UmaLinha(C.IdRow),
                        QStringLiteral("Modificado=") + Booleano(C.Modificado),
                        QStringLiteral("Param1=") + Booleano(C.TemParam1),
                        QStringLiteral("Param1_Nome=") + UmaLinha(C.Param1_Nome),
                        QStringLiteral("Param1_NomeCampo=") + UmaLinha(C.Param1_NomeCampo),
                        QStringLiteral("Param1_TipoCampo=") + QString::number(C.Param1_TipoCampo),
                        QStringLiteral("Param1_NomeAmigavel=") + UmaLinha(C.NomeAmigavel),
                        QStringLiteral("Param1_ProcuraTabela=") + UmaLinha(C.Procura_Tabela),
                        QStringLiteral("Param1_ProcuraMostraCampo=") + UmaLinha(C.Procura_MostraCampo),
                        QStringLiteral("Param1_ProcuraUsaCampo=") + UmaLinha(C.Procura_UsaCampo),
                        QStringLiteral("Param1_Conector=") + UmaLinha(C.Conector),
                        QStringLiteral("Param2=") + Booleano(C.TemParam2),
                        QStringLiteral("Param2_Nome=") + UmaLinha(C.Param2_Nome),
                        QStringLiteral("Param2_NomeCampo=") + UmaLinha(C.Param2_NomeCampo),
                        QStringLiteral("Param2_TipoCampo=") + QString::number(C.Param2_TipoCampo),
                        QString()};
    // The last item is empty, so the text ends with the empty line that separates this block from
    // the next when several are joined.
    return l.join(CRLF) + CRLF;
}

QString PegaRowByID(const QString& RowID, const QString& Parametros) {
    const QStringList l = Linhas(Parametros);
    const QString alvo = QStringLiteral("RowID=") + RowID;
    // Compares the whole line, so row 1 is not taken for row 10. As the result starts at this
    // line, the Hash line before it is left out, and LeBloco gives Hash 0 for it.
    const qsizetype inicio = l.indexOf(alvo);
    if (inicio < 0)
        return QString();
    QStringList bloco;
    for (qsizetype i = inicio; i < l.size() && !l[i].isEmpty(); ++i)
        bloco << l[i];
    return bloco.join(CRLF) + CRLF;
}

TCondicaoAux LeBloco(const QString& Bloco) {
    // Each field is searched by name, so the order of the lines does not matter. A missing or
    // unreadable number gives 0.
    const QStringList l = Linhas(Bloco);
    auto booleano = [&l](const char* n) {
        return Valor(l, QString::fromLatin1(n)).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    };
    TCondicaoAux c;
    c.Hash = Valor(l, QStringLiteral("Hash")).toInt();
    c.IdRow = Valor(l, QStringLiteral("RowID"));
    c.Modificado = booleano("Modificado");
    c.TemParam1 = booleano("Param1");
    c.Param1_Nome = Valor(l, QStringLiteral("Param1_Nome"));
    c.Param1_NomeCampo = Valor(l, QStringLiteral("Param1_NomeCampo"));
    c.Param1_TipoCampo = Valor(l, QStringLiteral("Param1_TipoCampo")).toInt();
    c.NomeAmigavel = Valor(l, QStringLiteral("Param1_NomeAmigavel"));
    c.Procura_Tabela = Valor(l, QStringLiteral("Param1_ProcuraTabela"));
    c.Procura_MostraCampo = Valor(l, QStringLiteral("Param1_ProcuraMostraCampo"));
    c.Procura_UsaCampo = Valor(l, QStringLiteral("Param1_ProcuraUsaCampo"));
    c.Conector = Valor(l, QStringLiteral("Param1_Conector"));
    c.TemParam2 = booleano("Param2");
    c.Param2_Nome = Valor(l, QStringLiteral("Param2_Nome"));
    c.Param2_NomeCampo = Valor(l, QStringLiteral("Param2_NomeCampo"));
    c.Param2_TipoCampo = Valor(l, QStringLiteral("Param2_TipoCampo")).toInt();
    return c;
}

QString TipoEntrada(int TipoCampo, const QString& Operador) {
    switch (TipoCampo) {
    case tcTexto:
    case tcTextoLargo:
        return QStringLiteral("TEXTO");
    case tcInteiro:
        // A list with commas has to be typed as text; a single integer does not.
        return Operador.trimmed().compare(QStringLiteral("IN"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("TEXTO")
                   : QStringLiteral("INTEIRO");
    case tcBooleano:
        return QStringLiteral("BOOLEAN");
    case tcReal:
        return QStringLiteral("FLOAT");
    case tcData:
    // Times and date-times are also entered as a plain date.
    case tcHora:
    case tcDataHora:
        return QStringLiteral("DATA");
    default:
        // An unknown type has no entry, and SetaParametros skips it.
        return QString();
    }
}

// All or nothing: the first bad value throws and no partial list is returned.
QString SetaParametros(const std::vector<TEntradaParametro>& Entradas) {
    QStringList linhas;
    for (const TEntradaParametro& e : Entradas) {
        if (e.Tipo.isEmpty())
            continue;
        // "está entre" e "não está entre" levam dois valores (o BOOLEAN, só um).
        const bool entre =
            e.Operador.contains(QStringLiteral("está entre")) && e.Tipo != QStringLiteral("BOOLEAN");
        // With "está entre", 1 and 5, the two rounds write the lines Nome1=1 and Nome2=5.
        for (int i = 0; i < (entre ? 2 : 1); ++i) {
            const ValorLido v = LeValor(e, i == 1);
            if (NaoPreenchido(v.Conferido))
                throw ErroParametros(TextoCondicoesNaoPreenchidas.toStdString());
            linhas << (i == 0 ? e.Nome1 : e.Nome2) + u'=' + v.Linha;
        }
    }
    return linhas.join(CRLF);
}

// Adds a condition on id, so the query needs a column with that name. "select id from t where a=1"
// becomes "select id from t where id<0 and a=1", apart from blanks. Without a "where", the
// condition goes before "group by" or, lacking that too, at the end.
QString SqlSemLinhas(const QString& SQL) {
    QString s;
    // The blank before each line keeps words of different lines apart, and also lets "group" and
    // "by" on two lines be found as "group by".
    for (const QString& l : Linhas(SQL))
        s += u' ' + l.toLower();
    qsizetype p = s.indexOf(QStringLiteral("where"));
    if (p >= 0)
        return s.insert(p + 5, QStringLiteral(" id<0 and  "));
    p = s.indexOf(QStringLiteral("group by"));
    if (p >= 0)
        return s.insert(p, QStringLiteral(" where id<0  "));
    return s + QStringLiteral(" where id<0");
}

QString LinhaLigacao(const QString& Consulta1, const QString& Campo1, const QString& Consulta2,
                     const QString& Campo2, bool PulaSemDetalhe) {
    // For example, "Pedidos.id=Itens.pedido;T".
    return Consulta1 + u'.' + Campo1 + u'=' + Consulta2 + u'.' + Campo2 + u';' +
           (PulaSemDetalhe ? QStringLiteral("T") : QStringLiteral("F"));
}

bool AdicionaLigacao(QStringList& Ligacoes, const QString& Linha, QString* Erro) {
    // Compares the full line, ending included: the same pair of fields with F instead of T counts
    // as another link.
    if (Ligacoes.contains(Linha)) {
        if (Erro)
            *Erro = QStringLiteral("Esta ligação já existe !!");
        return false;
    }
    Ligacoes << Linha;
    return true;
}

QStringList CamposDaConsulta(const QStringList& FCampos, const QString& Consulta) {
    QStringList campos;
    // Looks for index 0, then 1 and so on, so the result follows the indexes and not the order of
    // the lines. With entries 0, 1 and 3, only the first two are returned.
    for (int i = 0;; ++i) {
        const QString prefixo = QString::number(i) + u'.' + Consulta + u'=';
        bool achou = false;
        for (const QString& l : FCampos)
            if (l.startsWith(prefixo)) {
                campos << l.mid(prefixo.size());
                achou = true;
                break;
            }
        if (!achou)
            return campos;
    }
}
