// untLogsLogica: o que a janela dos logs faz, sem a janela. Lê as linhas de erro em ordem de ID e
// monta o texto (data e hora, texto, uma linha de traços); "Ok" com "Limpar registro de logs"
// apaga de uma vez só as linhas que foram mostradas (uma linha gravada enquanto a janela estava
// aberta fica para a próxima vez).
//
// A janela usa as formas em trabalhos: CarregaAsync (o fim em Carregou) e LimpaAsync (o fim em
// Limpou; enquanto não volta, Limpando() é verdadeiro).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QObject>
#include <QStringList>

#include <vector>

class TLogs : public QObject {
    Q_OBJECT
public:
    explicit TLogs(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Lê as linhas num trabalho (o fim em Carregou).
    void CarregaAsync();
    // Há o que mostrar (só então a janela aparece).
    bool MostraTela() const { return !linhas_.isEmpty(); }
    const QStringList& Linhas() const { return linhas_; }
    QString Texto() const { return linhas_.join(QLatin1Char('\n')); }
    // Apaga as linhas mostradas num lote só, num trabalho (o fim em Limpou; na falha nada foi
    // apagado); falso quando outra limpeza ainda não voltou.
    bool LimpaAsync();
    bool Limpando() const { return limpando_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // As linhas lidas: o texto mostrado e os IDs.
    struct TLidas {
        QStringList Linhas;
        std::vector<qint64> IDs;
    };

Q_SIGNALS:
    void Carregou(const TResultado& Resultado);
    void Limpou(const TResultado& Resultado);

private:
    QStringList linhas_;
    std::vector<qint64> ids_;
    TTrabalhos trabalhos_;
    bool limpando_ = false;
};
