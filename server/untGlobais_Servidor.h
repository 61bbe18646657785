// untGlobais_Servidor: estado global do programa servidor.
#pragma once

#include "model/dbConfigGlobal.h"

#include <QString>

// Nomes das tabelas que PegaNomeTabelas deixa de fora quando filtra, cada um entre "<" e ">".
extern const QString NomesTabelasProtegidas;

// A linha de configurações da instalação, carregada uma vez no início (AbreConfigGlobal) e só
// lida depois; as regras das pastas dos itens leem LocalizacaoArquivos dela.
TSQLConfigGlobal& ConfigGlobal();

// Início da unidade: cria a pasta "Logs" na pasta de dados do servidor quando falta. Chamada
// pelo programa depois de definir o nome do programa.
void InicializaGlobais_Servidor();
