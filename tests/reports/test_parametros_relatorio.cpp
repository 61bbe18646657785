// Parameter blocks, the value list of the parameter dialog and the link editor's lines.
#include "reports/untParametrosRelatorio.h"

#include <gtest/gtest.h>

namespace {

// Checks the plain-text formats that carry report parameters and table links, with no window or
// database. Parameter blocks are written by EscreveBloco, located by row id with PegaRowByID and
// read back by LeBloco; SetaParametros turns what was typed in the dialog into the value list or
// throws ErroParametros; the last test covers the link editor's SQL and its link lines. The two
// builder functions return filled structures so that a test changes just the fields it is about.
// The tests share no state and can run in any order.
TCondicaoAux condicao(const QString& rowId, const QString& amigavel) {
    TCondicaoAux c;
    c.Hash = 123456;
    c.IdRow = rowId;
    c.Modificado = true;
    c.TemParam1 = true;
    c.Param1_Nome = QStringLiteral("Param1");
    c.Param1_NomeCampo = QStringLiteral("Clientes.Nome");
    c.Param1_TipoCampo = tcTexto;
    c.NomeAmigavel = amigavel;
    c.Procura_Tabela = QStringLiteral("Clientes");
    c.Conector = QStringLiteral("E");
    return c;
}

// Builds a dialog entry from literals, read as UTF-8 because the operators carry accents. Both
// names are fixed, so two entries made here yield the same Param1. The dates are not set; a DATA
// entry needs them filled in afterwards.
TEntradaParametro entrada(const char* tipo, const char* op, const char* texto1, const char* texto2 = "") {
    TEntradaParametro e;
    e.Tipo = QString::fromUtf8(tipo);
    e.Operador = QString::fromUtf8(op);
    e.Nome1 = QStringLiteral("Param1");
    e.Nome2 = QStringLiteral("Param2");
    e.Texto1 = QString::fromUtf8(texto1);
    e.Texto2 = QString::fromUtf8(texto2);
    return e;
}

} // namespace

TEST(ParametrosRelatorio, BlocoEscritoELidoPeloRowId) {
    const QString bloco1 = EscreveBloco(condicao(QStringLiteral("1.2"), QStringLiteral("Nome do cliente")));
    const QStringList linhas = bloco1.split(QStringLiteral("\r\n"));
    ASSERT_EQ(linhas.size(), 18); // 16 linhas, a vazia e o resto depois do último CR LF
    // Checking by index fixes the order of the lines as well as their text.
    EXPECT_EQ(linhas[0], QStringLiteral("Hash=123456"));
    EXPECT_EQ(linhas[1], QStringLiteral("RowID=1.2"));
    EXPECT_EQ(linhas[7], QStringLiteral("Param1_NomeAmigavel=Nome do cliente"));
    // The second parameter's lines are written even though this condition has none, so the block
    // keeps its 16 lines whatever it uses.
    EXPECT_EQ(linhas[15], QStringLiteral("Param2_TipoCampo=0"));
    EXPECT_TRUE(linhas[16].isEmpty());

    // The id "1.20" begins with the other block's "1.2", so a search by prefix would mix the two
    // up.
    TCondicaoAux outra = condicao(QStringLiteral("1.20"), QString());
    outra.TemParam2 = true;
    outra.Param2_Nome = QStringLiteral("Param3");
    outra.Param1_TipoCampo = tcData;
    // Blocks can be joined directly because each one ends with its own empty line, which is what
    // separates it from the next.
    const QString parametros = bloco1 + EscreveBloco(outra);

    // "1.2" não confunde com "1.20"; o bloco vai da linha RowID até a linha vazia.
    const QString achado = PegaRowByID(QStringLiteral("1.20"), parametros);
    // The Hash line stands above RowID, so it is not part of what PegaRowByID returns. That is why
    // Hash is checked further down, on a whole block.
    EXPECT_TRUE(achado.startsWith(QStringLiteral("RowID=1.20\r\n")));
    EXPECT_FALSE(achado.contains(QLatin1String("Nome do cliente")));
    const TCondicaoAux lida = LeBloco(achado);
    EXPECT_EQ(lida.IdRow, QStringLiteral("1.20"));
    EXPECT_TRUE(lida.NomeAmigavel.isEmpty()); // sem nome amigável: a condição não ganha entrada
    EXPECT_TRUE(lida.TemParam2);
    EXPECT_EQ(lida.Param2_Nome, QStringLiteral("Param3"));
    EXPECT_EQ(lida.Param1_TipoCampo, int(tcData));
    // An unknown row id gives an empty text, not an error.
    EXPECT_TRUE(PegaRowByID(QStringLiteral("9"), parametros).isEmpty());

    const TCondicaoAux inteira = LeBloco(bloco1);
    EXPECT_EQ(inteira.Hash, 123456);
    EXPECT_TRUE(inteira.Modificado);
    EXPECT_EQ(inteira.Procura_Tabela, QStringLiteral("Clientes"));
    EXPECT_EQ(inteira.Conector, QStringLiteral("E"));

    // Uma quebra de linha num nome não parte o bloco.
    const QString quebrado = EscreveBloco(condicao(QStringLiteral("3"), QStringLiteral("Nome\r\nHash=1")));
    // If the line break inside the name were written as it is, "Hash=1" would become a line of its
    // own and could replace the real 123456.
    EXPECT_EQ(LeBloco(quebrado).Hash, 123456);
}

// The operator can outweigh the field's type: ordinal 3 gives INTEIRO with "é maior que" but TEXTO
// with "IN". Several ordinals share one input type, as 9, 10 and 11 do with DATA, and an ordinal
// without an input type gives an empty text.
TEST(ParametrosRelatorio, TipoDeEntradaPeloOrdinal) {
    struct Caso {
        int tipo;
        const char* op;
        const char* esperado;
    } casos[] = {{1, "é igual a", "TEXTO"}, {24, "contém", "TEXTO"},     {3, "é maior que", "INTEIRO"},
                 {3, "IN", "TEXTO"},        {5, "é igual a", "BOOLEAN"}, {6, "é igual a", "FLOAT"},
                 {9, "está entre", "DATA"}, {10, "é igual a", "DATA"},   {11, "é igual a", "DATA"},
                 {2, "é igual a", ""}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        EXPECT_EQ(TipoEntrada(c.tipo, QString::fromUtf8(c.op)), QString::fromUtf8(c.esperado));
    }
}

TEST(ParametrosRelatorio, ListaDeValores) {
    struct Caso {
        const char* nome;
        TEntradaParametro e;
        const char* esperado;
    };
    // Built apart from the table because dates travel in the QDate members, which the helper does
    // not fill.
    TEntradaParametro datas = entrada("DATA", "está entre", "");
    datas.Data1 = QDate(2026, 1, 31);
    datas.Data2 = QDate(2026, 12, 1);
    // Texts and dates come out quoted, numbers and booleans bare. Reals accept a comma or a point
    // and leave with a point and two decimals ("3,5" gives 3.50), an integer is rounded ("7,6"
    // gives 8), and an integer list loses its blanks (" 4, 5 ,6" gives 4,5,6). A boolean yields a
    // single value even with "está entre", and an entry without a type yields nothing.
    const Caso casos[] = {
        // "contém" procura em qualquer ponto do texto: "%" dos dois lados.
        {"contém", entrada("TEXTO", "contém", "abc"), "Param1=\"%abc%\""},
        {"não contém", entrada("TEXTO", "não contém", "abc"), "Param1=\"%abc%\""},
        {"começa com", entrada("TEXTO", "começa com", "Sil"), "Param1=\"Sil%\""},
        {"entre textos", entrada("TEXTO", "está entre", "A", "M"), "Param1=\"A\"\r\nParam2=\"M\""},
        {"datas", datas, "Param1=\"2026-01-31\"\r\nParam2=\"2026-12-01\""},
        {"real com vírgula", entrada("FLOAT", "é igual a", "3,5"), "Param1=3.50"},
        {"real com ponto", entrada("FLOAT", "é igual a", "12.5"), "Param1=12.50"},
        {"inteiro arredondado", entrada("INTEIRO", "é maior que", "7,6"), "Param1=8"},
        {"inteiro na lista", entrada("INTEIRO", "esta na lista", "1,2,3"), "Param1=1,2,3"},
        {"inteiros conferidos na lista", entrada("INTEIRO", "não esta na lista", " 4, 5 ,6"), "Param1=4,5,6"},
        {"IN vira texto", entrada("TEXTO", "IN", "1,2"), "Param1=\"1,2\""},
        {"verdadeiro", entrada("BOOLEAN", "é igual a", "Verdadeiro"), "Param1=1"},
        {"falso", entrada("BOOLEAN", "está entre", "Falso"), "Param1=0"},
        {"sem entrada", entrada("", "é igual a", ""), ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(SetaParametros({c.e}), QString::fromUtf8(c.esperado));
    }
    // Entries are joined by CR LF in the order given, with none after the last. The repeated name
    // stays: nothing is merged or replaced.
    EXPECT_EQ(SetaParametros({entrada("TEXTO", "contém", "a"), entrada("BOOLEAN", "é igual a", "Falso")}),
              QStringLiteral("Param1=\"%a%\"\r\nParam1=0"));
}

TEST(ParametrosRelatorio, CondicoesNaoPreenchidasOuNumerosIlegiveis) {
    // Its Data1 stays unset, which must count as not filled in.
    const TEntradaParametro semData = entrada("DATA", "é igual a", "");
    // Besides empty and blank texts, a comma at either end counts as an unfinished list, and
    // "00/00/0000" as a date nobody typed. For "está entre", one missing end is enough, whichever
    // it is.
    const TEntradaParametro recusadas[] = {
        entrada("TEXTO", "é igual a", ""),         entrada("TEXTO", "é igual a", "1,2,"),
        entrada("TEXTO", "é igual a", ",1"),       entrada("TEXTO", "é igual a", "00/00/0000"),
        entrada("TEXTO", "está entre", "A", ""),   entrada("TEXTO", "está entre", "", "B"),
        entrada("INTEIRO", "é igual a", "  "),     semData,
        entrada("INTEIRO", "esta na lista", "1,"),
    };
    for (const TEntradaParametro& e : recusadas) {
        SCOPED_TRACE((e.Tipo + u' ' + e.Operador + QStringLiteral(" [") + e.Texto1 + u'|' + e.Texto2 + u']')
                         .toStdString());
        try {
            SetaParametros({e});
            // Reached only when SetaParametros accepts the entry; without it, a missing exception
            // would pass unnoticed.
            ADD_FAILURE() << "aceito";
        } catch (const ErroParametros& erro) {
            EXPECT_EQ(QString::fromUtf8(erro.what()), TextoCondicoesNaoPreenchidas);
        }
    }
    // These entries are filled in but cannot be read as numbers, so they must give a different
    // message from the one above. One bad item is enough to refuse a whole list, as in "1,x,3".
    for (const TEntradaParametro& e :
         {entrada("FLOAT", "é igual a", "doze"), entrada("INTEIRO", "é igual a", "doze"),
          entrada("INTEIRO", "esta na lista", "1,x,3")}) {
        SCOPED_TRACE((e.Tipo + u' ' + e.Operador).toStdString());
        try {
            SetaParametros({e});
            ADD_FAILURE() << "aceito";
        } catch (const ErroParametros& erro) {
            // Only the fixed part of the message is compared.
            EXPECT_TRUE(QString::fromUtf8(erro.what()).contains(QStringLiteral("não é um número válido")));
        }
    }
}

TEST(ParametrosRelatorio, EditorDeLigacoes) {
    // The SQL becomes one lower-case line with an added "id<0" condition, which finds no rows as
    // long as ids are not negative. With a WHERE already there, the new condition goes right after
    // it, joined by "and". The comparison is exact, so the leading and doubled spaces count too.
    EXPECT_EQ(SqlSemLinhas(QStringLiteral("SELECT ID, Nome\r\nFROM Clientes\r\nWHERE Nome <> ''")),
              QStringLiteral(" select id, nome from clientes where id<0 and   nome <> ''"));
    // Without a WHERE the condition brings its own, and it has to go before "group by", since SQL
    // does not accept a WHERE after it.
    EXPECT_EQ(SqlSemLinhas(QStringLiteral("select Status, count(*) from Tickets group by Status")),
              QStringLiteral(" select status, count(*) from tickets  where id<0  group by status"));
    EXPECT_EQ(SqlSemLinhas(QStringLiteral("select ID from Tickets")),
              QStringLiteral(" select id from tickets where id<0"));

    QStringList ligacoes;
    // The last argument becomes the suffix after the semicolon: true gives ";T".
    const QString t = LinhaLigacao(QStringLiteral("Clientes"), QStringLiteral("ID"),
                                   QStringLiteral("Chamados"), QStringLiteral("ID_Cliente"), true);
    EXPECT_EQ(t, QStringLiteral("Clientes.ID=Chamados.ID_Cliente;T"));
    const QString f = LinhaLigacao(QStringLiteral("Clientes"), QStringLiteral("ID"),
                                   QStringLiteral("Chamados"), QStringLiteral("ID_Cliente"), false);
    QString erro;
    EXPECT_TRUE(AdicionaLigacao(ligacoes, t, &erro));
    EXPECT_TRUE(AdicionaLigacao(ligacoes, f, &erro)); // T e F são linhas diferentes
    // Duplicates are judged by the whole line, suffix included. The refused line sets the message
    // and leaves the list at two.
    EXPECT_FALSE(AdicionaLigacao(ligacoes, t, &erro));
    EXPECT_EQ(erro, QStringLiteral("Esta ligação já existe !!"));
    EXPECT_EQ(ligacoes.size(), 2);

    // Each entry reads number.table=field, and the numbers start again at 0 for each table.
    // Clientes has 0 and 1 but no 2, so the field numbered 3 lies beyond the gap and is not
    // returned.
    const QStringList campos{QStringLiteral("0.Clientes=ID"), QStringLiteral("1.Clientes=Nome"),
                             QStringLiteral("0.Chamados=ID_Cliente"), QStringLiteral("3.Clientes=Perdido")};
    EXPECT_EQ(CamposDaConsulta(campos, QStringLiteral("Clientes")),
              (QStringList{QStringLiteral("ID"), QStringLiteral("Nome")}));
    EXPECT_EQ(CamposDaConsulta(campos, QStringLiteral("Chamados")),
              QStringList{QStringLiteral("ID_Cliente")});
    // A table with no entries gives an empty list.
    EXPECT_TRUE(CamposDaConsulta(campos, QStringLiteral("Outra")).isEmpty());
}
