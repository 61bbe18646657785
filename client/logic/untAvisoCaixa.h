// untAvisoCaixa: o aviso de que uma caixa foi criada, mudou ou saiu, que o monitor segue sem
// reiniciar. Todo lugar que grava uma caixa (o cadastro, a alteração em lote, o assistente) avisa
// por aqui.
#pragma once

#include <QString>

class TSessaoCliente;

// Avisa o monitor (e as outras sessões) pelo canal de eventos da sessão: Tipo "ATUALIZA_CAIXA",
// Valor "UPD" ou "DEL", Caixa = o ID, criador e destino = o usuário logado. Sem canal da sessão,
// pelo canal do programa. O aviso não espera resposta: um envio que falha vai para o Loga.
void EnviaAtualizaCaixa(TSessaoCliente& Sessao, const QString& Valor, qint64 IDCaixa);
