// untCasosServidor: os serviços de casos cujas linhas só valem juntas e dependem dos IDs que o
// próprio servidor dá (o protocolo sai do ID do ticket; itens, históricos e ligações levam os IDs
// das linhas novas). Cada um grava tudo numa transação curta do servidor: nenhum cliente segura
// uma transação através da rede, e uma recusa no meio não deixa linha nenhuma.
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

// Novo caso de telefone ou presencial, ou um desdobramento a mais de um caso. Entradas JSON:
// "Ticket" (o ticket novo, sem ID) ou "IDTicket" (> 0, o caso do desdobramento); "Item" e
// "Historico" (as linhas como o cliente as montou, sem IDs). O servidor dá o protocolo ao ticket
// novo, liga o item e o histórico ao caso e copia do caso o protocolo, a caixa e o atendente do
// item. 200 com {"IDTicket", "IDItem", "Protocolo", "Criados": [{"Tabela", "ID"}...]} (as linhas
// criadas, na ordem: quem precisa desfazer apaga de trás para frente); 400 com entradas
// inválidas; 404 sem o caso; 500 com a recusa do banco (nada gravado).
rest::Response GravaNovoCasoNoBanco(orm::Database& Banco, const rest::Request& Pedido);

// Novo cliente com os seus endereços e o telefone. Entradas JSON "Cliente" (sem ID), "Emails"
// (lista não vazia) e "Telefone" (vazio: nenhum). 200 com {"ID"}; 400 com entradas inválidas; 500
// com a recusa do banco (nada gravado).
rest::Response GravaNovoClienteNoBanco(orm::Database& Banco, const rest::Request& Pedido);
