// untEntradaEmail_Servidor: o serviço com que o monitor grava as mensagens que recebe. Um pedido
// leva uma ou várias mensagens de uma caixa, já interpretadas pelo monitor (remetente, assunto,
// etiqueta de protocolo, data e o item como o monitor o montou), e o servidor faz numa só
// transação tudo o que cada uma pede: acha o ticket pela etiqueta ou cria um novo com o seu
// protocolo, acha ou cria o cliente pelo endereço, escolhe o atendente (o padrão do cliente ou a
// vez da caixa), manda os remetentes da lista negra para o SPAM, grava o item, a ligação ao ticket
// e o histórico. Uma mensagem que falha desfaz o pedido inteiro.
//
// GravaEmailsRecebidos: {"IDCaixa", "EhRetornoDeChat", "TipoDistribuicao", "PastaEntrada",
//   "UltimoAtendente", "IDCategoriaListaNegra", "Mensagens": [{"Remetente", "NomeRemetente",
//   "Assunto", "Etiqueta", "Data", "Item": {...}}]}.
//   A vez da distribuição fica num arquivo do monitor: o pedido traz o último atendente que recebeu
//   um ticket da caixa, e a resposta diz o novo e quem recebeu (para o contador do dia).
//   Responde {"UltimoAtendente", "MudouVez", "Escolhidos": [IDs], "Mensagens": [{"Ticket": {...},
//   "Item": {...}}]}. Só a conta do serviço (o monitor) grava a entrada: uma sessão de usuário
//   recebe 409. A inserção de um ticket novo recusada responde 503 com o texto "_RECONECTA_".
//   Quando o pedido vem dentro da transação aberta pela sessão, as linhas ficam nela (um
//   savepoint): o monitor grava os arquivos dos itens antes do commit.
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

rest::Response GravaEmailsRecebidosNoBanco(orm::Database& Banco, const rest::Request& Pedido);

// Registra o serviço no servidor HTTP, sobre o banco.
void RegistraEntradaEmail(rest::Server& Servidor, orm::Database& Banco);
