// Versões dos itens (tabela VersaoItens: ID do item -> uma versão maior que todas as gravadas antes,
// posta por gatilhos na transação que grava, move ou apaga o item, ou que muda o que a sua linha da
// lista mostra): criadas quando faltam. Uma lista lida na versão V fica em dia com os itens acima de V.
#pragma once

namespace orm {
class Database;
}

void CriaVersoesItens(orm::Database& Dados);
