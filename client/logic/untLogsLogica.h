// untLogsLogica: o que a janela dos logs faz, sem a janela. Lê as linhas de erro em ordem de ID e
// monta o texto (data e hora, texto, uma linha de traços); "Ok" com "Limpar registro de logs"
// apaga de uma vez só as linhas que foram mostradas (uma linha gravada enquanto a janela estava
// aberta fica para a próxima vez).
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QStringList>

#include <vector>

class TLogs {
public:
    explicit TLogs(TSessaoCliente& Sessao) : sessao_(Sessao) {}

    // Lê as linhas; falso quando a leitura falhou.
    bool Carrega();
    // Há o que mostrar (só então a janela aparece).
    bool MostraTela() const { return !linhas_.isEmpty(); }
    const QStringList& Linhas() const { return linhas_; }
    QString Texto() const { return linhas_.join(QLatin1Char('\n')); }
    // Apaga as linhas mostradas num lote só; falso quando o lote falhou (nada apagado).
    bool Limpa();

private:
    TSessaoCliente& sessao_;
    QStringList linhas_;
    std::vector<qint64> ids_;
};
