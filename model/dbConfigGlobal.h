#pragma once
#include "model/dbModelo.h"

// The single row of installation-wide settings.
class TSQLConfigGlobal : public TSQLRecordBase {
    REGISTRO(TSQLConfigGlobal)
public:
    QString LocalizacaoArquivos; // root of the shared file store
    int LimiteTamanhoEmail = 0;
    bool UsaLixeiraDoWindows = false;
    QString TextoAuditoria;
    QString AssuntoAuditoria;
    int CaixaAuditoria = 0;
    int TimerAvisoEmailsRejeitados = 0;
    bool FiltraEmailsErroDelivery = false;
    int TamanhoMaximoParaAnexoSaida = 0;
};
