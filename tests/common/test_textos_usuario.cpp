// Texts of other components (SQLite, the HTTP library, field names, stored addresses) as the user
// reads them.
#include "common/untTextosUsuario.h"

#include <gtest/gtest.h>

namespace {

// Shared by the three tables below. Both texts are UTF-8: the input is decoded with fromUtf8 and
// the result encoded again with toStdString before comparing.
struct Caso {
    const char* entrada;
    const char* esperado;
};

// The table, column or token named in the English message is carried over into the Portuguese
// sentence unchanged, so Usuarios.Login stays recognizable. A text that matches nothing known
// comes back whole, and an empty one stays empty.
TEST(TextosUsuario, ErrosDoBancoEDaLigacaoEmPortugues) {
    const Caso casos[] = {
        {"no such column: Razao_Social", "a coluna Razao_Social não existe"},
        {"no such table: Clientez", "a tabela Clientez não existe"},
        {"near \"selec\": syntax error", "erro de sintaxe perto de \"selec\""},
        {"UNIQUE constraint failed: Usuarios.Login",
         "já existe um registro com o mesmo valor em Usuarios.Login"},
        {"NOT NULL constraint failed: Caixas.Nome", "o campo Caixas.Nome precisa de um valor"},
        {"database is locked", "o banco está ocupado com outra gravação; tente de novo em instantes"},
        {"Server returned nothing (no headers, no data)", "o servidor fechou a ligação sem responder"},
        {"Failure when receiving data from the peer", "a ligação com o servidor caiu antes da resposta"},
        {"Timeout was reached", "o servidor não respondeu a tempo"},
        // An unknown text is kept as it came.
        {"O relatório não tem dados.", "O relatório não tem dados."},
        {"", ""},
    };
    // The input is appended to the failure text, since this loop sets no trace to tell the rows
    // apart.
    for (const Caso& c : casos)
        EXPECT_EQ(TextoErroLegivel(QString::fromUtf8(c.entrada)).toStdString(), c.esperado) << c.entrada;
}

// Words are split at an underscore or where a capital follows a small letter, and known words
// regain their accents: RazaoSocial becomes Razão Social. The run of capitals in ID_Atendente
// stays together, and the small letter in Aberto em is not raised.
TEST(TextosUsuario, TituloDoCampo) {
    const Caso casos[] = {
        {"Razao_Social", "Razão Social"},
        {"RazaoSocial", "Razão Social"},
        {"DataCadastro", "Data Cadastro"},
        {"Descricao", "Descrição"},
        {"Nome", "Nome"},
        {"ID_Atendente", "ID Atendente"},
        {"Chamados", "Chamados"},
        // A name already written for people stays.
        {"Razão Social", "Razão Social"},
        {"Aberto em", "Aberto em"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TituloDoCampo(QString::fromUtf8(c.entrada)).toStdString(), c.esperado) << c.entrada;
}

// The singular is for exactly 1; zero takes the plural like 12.
TEST(TextosUsuario, LegendaDosRelatorios) {
    EXPECT_EQ(LegendaRelatoriosDisponiveis(0).toStdString(), "Vexor - [0 relatórios disponíveis]");
    EXPECT_EQ(LegendaRelatoriosDisponiveis(1).toStdString(), "Vexor - [1 relatório disponível]");
    EXPECT_EQ(LegendaRelatoriosDisponiveis(12).toStdString(), "Vexor - [12 relatórios disponíveis]");
}

// A space goes in before the angle bracket when a name touches it. One already there is not
// doubled, and an address with no name in front gets none. The comma inside a quoted name is left
// alone.
TEST(TextosUsuario, EnderecoComEspacoAntesDoMenor) {
    const Caso casos[] = {
        {"João Araújo<joao@cliente.test>", "João Araújo <joao@cliente.test>"},
        {"João Araújo <joao@cliente.test>", "João Araújo <joao@cliente.test>"},
        {"joao@cliente.test", "joao@cliente.test"},
        {"<joao@cliente.test>", "<joao@cliente.test>"},
        {"\"Souza, Maria\"<maria@souza.test>", "\"Souza, Maria\" <maria@souza.test>"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(EnderecoLegivel(QString::fromUtf8(c.entrada)).toStdString(), c.esperado) << c.entrada;
}

} // namespace
