// untAcoesEmail_Servidor: os serviços de método das ações da tela de e-mails cujo resultado depende
// da linha como o servidor a tem agora, ou de um direito conferido aqui. Cada um lê, confere e grava
// numa só transação curta do servidor, com o histórico (e a sua ligação ao ticket) na mesma
// transação; uma recusa volta como 409 (nunca 403, que o cliente toma por sessão recusada).
//
// ApagaItensEmail: {"IDUsuario", "Pasta": "Saida" | "Lixeira" | "Caixa", "Itens": [IDs]}
//   - Saida: apaga a primeira resposta, se ainda está na caixa de saída, e devolve o item
//     respondido à entrada com o histórico thtFechouComResposta;
//   - Lixeira: restaura os que ainda estão na lixeira (rascunhos voltam aos rascunhos);
//   - Caixa: manda para a lixeira os que ainda não estão nela.
//   Exige o direito de apagar na tela de e-mails. Responde {"Saem": [IDs], "Movidos": [{"ID",
//   "Caixa"}], "Feito": bool}: as linhas que saem da lista, os itens que foram para a lixeira e se
//   algo foi gravado.
//
// LimpaLixeira: {"IDUsuario", "Itens": [IDs]}: apaga os itens que ainda estão na lixeira (direito
//   Emails_PodeLimparLixeira). Responde {"Apagados": [IDs]}.
// ApagaSPAMs: {"IDUsuario", "Itens": [{"ID", "Endereco"}]}: apaga os itens que ainda são SPAM na
//   pasta de SPAM, põe os endereços na lista negra (uma vez cada) e apaga os tickets que ficaram sem
//   itens e os clientes que ficaram sem tickets (direito Emails_PodeLimparSPAM). Responde
//   {"Apagados": [IDs]}.
// MarcaSPAM: {"IDUsuario", "Desmarcar": bool, "Itens": [{"ID", "Endereco"}]}: marca como SPAM os
//   itens que ainda não são, menos os de clientes que já têm respostas (recusados); ou desmarca os
//   que são (voltam à entrada quando estavam na pasta de SPAM, e o endereço sai da lista negra).
//   Só Definicao e Localizacao mudam, com o histórico de cada item. Responde {"Feitos": [IDs],
//   "Recusados": [IDs]}.
// MoveSPAMs: {"IDUsuario", "Itens": [IDs]}: os itens que ainda são SPAM vão para a pasta de SPAM (só
//   Localizacao muda). Responde {"Saem": [IDs], "Movidos": [{"ID", "Caixa"}]}: as linhas que saem da
//   lista (as movidas e as que já não existem) e as movidas com a sua caixa.
// AuditaEmail: {"IDUsuario", "ID", "Decisao": "Rejeitar" | "Aceitar", "Motivo"}: a decisão do
//   supervisor sobre um item pendente da caixa de saída (rejeitado, com o motivo no histórico; ou
//   liberado). Responde {"Resultado": "Feito" | "JaSupervisionado" | "SemDireito", "Situacao",
//   "Caixa", "Atendente"}: de duas decisões ao mesmo tempo, só uma vale.
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

rest::Response ApagaItensEmailNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response LimpaLixeiraNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response ApagaSPAMsNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response MarcaSPAMNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response MoveSPAMsNoBanco(orm::Database& Banco, const rest::Request& Pedido);
rest::Response AuditaEmailNoBanco(orm::Database& Banco, const rest::Request& Pedido);

// Registra os serviços no servidor HTTP, sobre o banco.
void RegistraAcoesEmail(rest::Server& Servidor, orm::Database& Banco);
