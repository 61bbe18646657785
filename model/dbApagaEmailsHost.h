#pragma once
#include "model/dbModelo.h"

// A pending deletion of a message (by UIDL) on a mailbox's POP3 host.
class TSQLApagaEmailsHost : public TSQLRecordBase {
    REGISTRO(TSQLApagaEmailsHost)
public:
    int ID_Caixa = 0;
    QString UIDL;
};
