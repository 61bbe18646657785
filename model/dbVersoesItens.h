// Versões dos itens (tabela VersaoItens: ID do item -> uma versão maior que todas as gravadas antes,
// posta por gatilhos na transação que grava, move ou apaga o item, ou que muda o que a sua linha da
// lista mostra): criadas quando faltam. Uma lista lida na versão V fica em dia com os itens acima de V,
// enquanto a geração (GeracaoItens.Geracao, nova a cada abertura do banco) for a mesma da leitura.
#pragma once

namespace orm {
class Database;
}

// Cria o que falta das versões e dá ao banco uma geração nova (o servidor a chama ao abrir o banco).
void CriaVersoesItens(orm::Database& Dados);
