// The monitor's windows over a temporary database reached in-process: the program's name, the
// model fixture and the stored mailboxes the windows build their panels from.
#pragma once

#include "model/model_fixture.h"

#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

class BancoMonitorTeste : public ModeloTest {
protected:
    void SetUp() override {
        DefineNomePrograma(QStringLiteral("VDesk_Monitor"));
        ASSERT_NO_FATAL_FAILURE(ModeloTest::SetUp());
    }

    qint64 Caixa(const QString& grupo, const QString& nome, bool pop3, bool smtp) {
        TSQLCaixas c;
        c.Grupo = grupo;
        c.Nome = nome;
        c.Email = nome.toLower() + QStringLiteral("@exemplo.com.br");
        c.POP3_Ativo = pop3;
        c.SMTP_Ativo = smtp;
        return db->add(c, true, false);
    }
};
