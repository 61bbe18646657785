// untAutoResposta: a resposta automática das caixas. Logo depois de gravar uma mensagem nova de
// cliente, a caixa que pede resposta automática (AutoResposta_Envia) ganha um item de saída com o
// texto da caixa, que a próxima sessão SMTP manda. Para não responder a cada mensagem do mesmo
// endereço, o registro PathAppData() + "autoresposta.txt" guarda o último dia em que cada
// endereço foi respondido (linhas endereco=yyyymmdd, endereços sem diferenciar maiúsculas); o
// endereço só é respondido de novo depois de AutoResposta_DiasEntreEnvio dias. O registro é um só
// para todas as caixas do monitor e cada leitura-alteração-gravação dele é feita sob uma trava do
// processo (as janelas POP3 e as tarefas da pasta de entrada o dividem). Com "NaoControlaAutoresposta"
// = "1" no tsl.cfg o registro nunca é gravado.
//
// Nunca se responde a uma mensagem que já é automática (Auto-Submitted diferente de "no",
// Precedence bulk, junk ou list, o cabeçalho X-AutoResposta das nossas respostas, ou Return-Path
// vazio "<>"): dois respondedores automáticos se responderiam sem fim.
#pragma once

#include "model/dbCaixas.h"
#include "model/dbTickets.h"

#include <QDate>
#include <QDateTime>
#include <QString>

struct TEmailRecebido;
typedef struct _GMimeMessage GMimeMessage;

// O registro das respostas automáticas.
QString ArquivoAutoResposta();

// A mensagem pode receber resposta automática (não é uma resposta automática, de lista ou um
// aviso de entrega).
bool AceitaAutoResposta(GMimeMessage* Email);

// Cria, quando é a vez do remetente, a resposta automática da mensagem gravada (Item, do Ticket):
// um item de saída tidAutoResposta com o texto da caixa (e a mensagem original quando a caixa
// pede), ligado ao ticket. true quando criou (há envio SMTP pendente). Uma falha lança
// std::exception depois de desfazer o que fez (o registro volta ao que era).
bool EnviaAutoResposta(const TEmailRecebido& Email, const TSQLTickets& Ticket, const TSQLTicketsItem& Item,
                       const QDateTime& Agora = QDateTime::currentDateTime());

// Tira do registro os endereços respondidos há mais de AutoResposta_DiasEntreEnvio dias da caixa
// (nada quando o número não passa de 0). Uma falha de leitura ou gravação lança std::exception.
void PodaAutoResposta(const TSQLCaixas& Caixa, const QDate& Hoje = QDate::currentDate());
