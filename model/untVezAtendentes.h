// untVezAtendentes: a vez dos atendentes nos modos de distribuição que distribuem (fila e
// balanceada), uma regra só para o serviço da entrada de e-mails do servidor e para o monitor. O
// próximo da vez é o primeiro atendente, em ordem crescente de ID, depois do último que recebeu,
// ativo, fora de pausa e de um grupo que recebe a caixa; sem ninguém depois dele, a vez dá a volta
// e a busca recomeça do início (duas voltas no máximo).
#pragma once

#include "platform/orm/ResultTable.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

// Roda a consulta da vez na conexão de quem escolhe (o servidor, na transação da gravação; o
// monitor, pelo serviço) e devolve as linhas; numa falha lança a exceção de quem chama (um
// resultado nulo vira std::runtime_error).
using TConsultaVez =
    std::function<std::unique_ptr<orm::ResultTable>(const QString& Sql, const QVariantList& Valores)>;

struct TVezAtendente {
    qint64 Atendente = 0; // 0: ninguém pode receber
    qint64 Ultimo = 0;    // a vez depois da escolha (o atendente escolhido, ou 0 depois da volta)
    bool Mudou = false;   // a vez mudou e deve ser guardada
};

// O próximo atendente da caixa depois de Ultimo.
TVezAtendente ProximoAtendenteDaVez(const TConsultaVez& Consulta, qint64 IDCaixa, qint64 Ultimo);
