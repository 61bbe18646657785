// untTransacaoServico: a transação de um serviço de método do servidor.
#pragma once

#include "platform/orm/Database.h"

#include <optional>

// A transação curta de um serviço: a própria do pedido ou, quando o pedido faz parte da transação
// aberta pela sua sessão, um savepoint dentro dela. Sem Confirma, tudo o que foi feito dentro dela
// é desfeito, inclusive o trabalho deixado para depois do commit (pastas a apagar). Só fica feita
// quando o RELEASE ou o COMMIT deu certo; um savepoint que não pôde ser desfeito encerra a
// transação da sessão, que fica sabendo no próximo pedido.
class TTransacaoServico {
public:
    explicit TTransacaoServico(orm::Database& Banco) {
        const quint64 dono = Banco.transactionOwner();
        if (dono != 0 && dono == orm::Database::currentOwner())
            savepoint_.emplace(Banco);
        else
            tr_.emplace(Banco);
    }
    TTransacaoServico(const TTransacaoServico&) = delete;
    TTransacaoServico& operator=(const TTransacaoServico&) = delete;

    bool Confirma() { return savepoint_ ? savepoint_->release() : tr_->commit(); }

private:
    std::optional<orm::Database::Transaction> tr_;
    std::optional<orm::Database::Savepoint> savepoint_;
};
