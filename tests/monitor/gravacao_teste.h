// Over the service fixture, for the tests that store received messages: the store and its log
// lines, and received e-mails of a mailbox made from raw messages (the parsed messages are
// released at the end of the test).
#pragma once

#include "servico_monitor_teste.h"

#include "model/dbCaixas.h"
#include "monitor/untGravaEmail.h"
#include "monitor/untPOP3Sessao.h"

#include <gmime/gmime.h>

class GravacaoTeste : public ServicoMonitorTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServicoMonitorTeste::SetUp());
        armazem.Log = [this](const QString& l) { logArmazem << l; };
    }
    void TearDown() override {
        for (GMimeMessage* m : std::as_const(mensagens))
            g_object_unref(m);
        ServicoMonitorTeste::TearDown();
    }

    // The message as the POP3 session hands it to the store.
    TEmailRecebido Recebido(const TSQLCaixas& caixa, const QByteArray& bruto) {
        TEmailRecebido e;
        e.Caixa = &caixa;
        e.Email = InterpretaEmail(bruto);
        EXPECT_NE(e.Email, nullptr);
        mensagens << e.Email;
        e.Bruto = bruto;
        e.UIDL = QStringLiteral("uidl-%1").arg(mensagens.size());
        e.Tamanho = bruto.size();
        return e;
    }

    TArmazenaEmail armazem;
    QStringList logArmazem;
    QList<GMimeMessage*> mensagens;
};
