// untApagaPastas: a fila das pastas de itens a apagar. Quando um item (TicketsItem) é apagado pelo
// serviço, o gancho de alterações (UpdateDados) registra o pedido de apagar a mensagem no servidor
// POP3 (caixas que deixam cópia lá) e, depois do commit, põe a pasta do item na fila; um
// temporizador da thread principal entrega a fila a uma tarefa de fundo que apaga as pastas.
#pragma once

#include "platform/orm/Database.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QThreadPool>

#include <mutex>

class QTimer;

class TApagaPastas : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervaloTimer = 100; // ms
    inline static const QString ArquivoLog = QStringLiteral("PastasApagadas.txt");

    explicit TApagaPastas(orm::Database& Dados, QObject* Dono = nullptr);
    // Apaga na hora as pastas ainda na fila (depois de esperar a tarefa em andamento).
    ~TApagaPastas() override;

    // Monta CaixasQueDeixamEmailNoServidor (".3..7."), uma vez na partida.
    void VerificaCaixasQueDeixamEmailNoServidor();
    // O gancho de alterações: só a exclusão de um item faz algo. Sempre true.
    bool UpdateDados(orm::Change Alteracao, const orm::TableDef& Tabela, qint64 ID);
    // Liga o temporizador (fim da partida).
    void Inicia();

    // Apaga a árvore da pasta quando o caminho não é vazio e a pasta existe. Recusa (lançando
    // std::runtime_error) a raiz do armazenamento e as pastas de erros.
    static void ApagaPastaNoHD(const QString& Pasta);

    QString CaixasQueDeixamEmailNoServidor;
    int PastasNaFila() const;
    bool TarefaRodando() const;
    QTimer* tmrApagaItens = nullptr;

private:
    void tmrApagaItensTimer();
    void Enfileira(const QString& Pasta);
    bool Tira(QString* Pasta);

    orm::Database& FDados;
    mutable std::mutex FTrava;
    QQueue<QString> PastasParaApagar;
    QThreadPool FTarefa;
};
