// untDistribuicao: a escolha do atendente de um ticket novo (ou de um ticket cujo atendente saiu).
// O atendente padrão do cliente vence; senão o modo de distribuição da caixa decide. Os modos que
// distribuem entregam os tickets em rodízio, em ordem crescente de ID, aos atendentes cujo grupo
// recebe a caixa. A vez de cada caixa fica no arquivo PathAppData() + "Controle/Cx" + ID + ".cfg".
#pragma once

#include "model/dbCaixas.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// O arquivo de estado da distribuição da caixa.
QString ArquivoDistribuicao(qint64 IDCaixa);

// O atendente do ticket novo ou órfão do cliente na caixa; 0: nenhum. ContaDia: soma o ticket na
// chave do dia do atendente escolhido (a pasta de entrada não soma).
qint64 DefineAtendente(qint64 Cliente, const TSQLCaixas& Caixa, bool ContaDia = true);

// O próximo atendente da vez da caixa; 0 quando nenhum pode receber (o arquivo fica como estava).
// Uma escolha por vez em todo o processo (ler o arquivo, consultar, gravar o arquivo). Erros de
// consulta ou de gravação do arquivo lançam std::runtime_error.
qint64 ProximoAtendenteFila(qint64 IDCaixa, bool ContaDia = true);

// A vez da caixa depois de uma gravação que escolheu os atendentes no servidor (o serviço da
// entrada de e-mails): o último que recebeu, se a vez mudou, e os escolhidos que contam no dia, em
// ordem.
struct TVezCaixa {
    qint64 UltimoAtendente = 0;
    bool Mudou = false;
    QList<qint64> Escolhidos;
};

// Roda Escolhe com o último atendente do arquivo da caixa, sob a mesma trava de ProximoAtendenteFila
// (uma escolha por vez), e grava no arquivo a vez que ela devolve. Uma exceção de Escolhe deixa o
// arquivo como estava.
void NaVezDaCaixa(qint64 IDCaixa, const std::function<TVezCaixa(qint64 Ultimo)>& Escolhe);
