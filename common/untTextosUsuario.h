// untTextosUsuario: textos de outros componentes (o banco SQLite, a biblioteca HTTP, os nomes dos
// campos) postos no português do produto antes de chegarem ao usuário.
#pragma once

#include <QString>

// Um erro do banco ou da ligação HTTP como o usuário o lê: as mensagens conhecidas do SQLite
// ("no such column: X", "no such table: X", "near "X": syntax error", restrições) e da
// biblioteca HTTP ("Server returned nothing (no headers, no data)", ligação recusada ou
// derrubada, tempo esgotado) em português; um texto desconhecido volta como veio.
QString TextoErroLegivel(const QString& Erro);

// O título de coluna de um nome de campo: "_" vira espaço, "RazaoSocial" ganha o espaço entre as
// palavras e as palavras sem acento do esquema ganham o seu ("Razao_Social" dá "Razão Social",
// "DataCadastro" dá "Data Cadastro"). Um nome já com espaços ou acentos fica como está.
QString TituloDoCampo(const QString& Campo);

// A legenda das janelas de relatórios: "Vexor - [N relatórios disponíveis]", no singular para um
// ("Vexor - [1 relatório disponível]").
QString LegendaRelatoriosDisponiveis(int Relatorios);

// Nome e endereço como o usuário lê: um espaço antes do "<" ("João Araújo<joao@x.com>" dá
// "João Araújo <joao@x.com>"). Só para mostrar: o valor guardado não muda.
QString EnderecoLegivel(const QString& Endereco);
