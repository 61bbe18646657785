// untTransacaoServico: a transação de um serviço de método do servidor.
#pragma once

#include "platform/orm/Database.h"

#include <optional>

// A transação curta de um serviço: a própria do servidor ou, quando a sessão do pedido já tem uma
// aberta, um savepoint dentro dela. Sem Confirma, tudo o que foi feito dentro dela é desfeito.
class TTransacaoServico {
public:
    explicit TTransacaoServico(orm::Database& Banco) : banco_(Banco) {
        const quint64 dono = Banco.transactionOwner();
        if (dono != 0 && dono == orm::Database::currentOwner()) {
            savepoint_ = true;
            if (!banco_.execute(QStringLiteral("SAVEPOINT vd_servico")))
                throw orm::Error(banco_.lastErrorText());
        } else {
            tr_.emplace(Banco);
        }
    }
    ~TTransacaoServico() {
        if (!feita_ && savepoint_)
            banco_.executeAll(QStringLiteral("ROLLBACK TO vd_servico; RELEASE vd_servico"));
    }
    TTransacaoServico(const TTransacaoServico&) = delete;
    TTransacaoServico& operator=(const TTransacaoServico&) = delete;

    bool Confirma() {
        feita_ = true;
        return savepoint_ ? banco_.execute(QStringLiteral("RELEASE vd_servico")) : tr_->commit();
    }

private:
    orm::Database& banco_;
    std::optional<orm::Database::Transaction> tr_;
    bool savepoint_ = false;
    bool feita_ = false;
};
