// untClientes_Servidor: os serviços de método dos clientes. Cada um faz o seu trabalho inteiro num
// pedido, dentro de uma transação curta do próprio servidor: nenhum cliente segura a transação
// através da rede, e uma falha no meio não deixa nada pela metade.
//
// - MesclaClientes: o cliente 2 é absorvido pelo 1. Entradas JSON Cliente1, Cliente2 (diferentes,
//   > 0), IDUsuario (quem mescla: um usuário ativo) e, quando escolhidos, Nome e RazaoSocial (o texto que
//   fica no cliente 1). Os itens dos tickets do 2, os tickets, os telefones e as tarefas passam ao 1; os
//   endereços do 2 que o 1 não tem (sem diferença de maiúsculas) viram endereços do 1, ligados a ele; o nome
//   e a razão social escolhidos ficam no 1; o 2 é apagado (o gatilho apaga os endereços dele e as ligações).
//   200 com {"Cliente": Cliente1}; 400 com entradas inválidas; 404 sem um dos clientes; 409 com um usuário
//   inativo ou que não existe (nunca 403: é a resposta da sessão recusada, que o cliente repete); 500 quando
//   o banco recusa uma linha (nada muda).
// - GravaEmailsCliente: a lista de endereços de um cliente. Entradas JSON IDCliente (> 0), Linhas
//   ([{"ID", "Email"}]: ID > 0 muda o endereço guardado; 0 ou menos insere um endereço novo com a
//   sua ligação ao cliente) e Excluidos (IDs que saem com as suas ligações; um que já não existe não
//   conta). Só endereços do próprio cliente mudam ou saem. 200 com {"IDs": o ID de cada linha, na
//   ordem}; 400 com entradas inválidas; 404 sem o cliente ou sem um endereço a mudar; 409 com um
//   endereço de outro cliente; 500 quando o banco recusa uma linha (nada muda).
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

rest::Response MesclaClientesNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response GravaEmailsClienteNoBanco(orm::Database& Banco, const rest::Request& Pedido);
