/*
 * Maps the installation-wide settings to the table ConfigGlobal. Each entry ties a member to its
 * column name and to an Atrib with caption, type and, for the ftString fields, a size. A new
 * object starts from the header's initialisers, so numbers are 0, flags false and texts empty
 * until something fills them.
 */
#include "model/dbConfigGlobal.h"

const orm::TableDef& TSQLConfigGlobal::Def() {
    using C = TSQLConfigGlobal;
    // A local static is initialised once even when threads race to the first call, and the
    // returned reference stays valid until the program ends. A new setting needs an entry here
    // besides its member.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLConfigGlobal", "ConfigGlobal",
        {
            // Caption of one blank, as the settings screen shows it.
            orm::field<&C::LocalizacaoArquivos>("LocalizacaoArquivos",
                                                Atrib("LocalizacaoArquivos", " ", false, ftString, 1024)),
            orm::field<&C::LimiteTamanhoEmail>("LimiteTamanhoEmail",
                                               Atrib("LimiteTamanhoEmail", "", false, ftInteger)),
            orm::field<&C::UsaLixeiraDoWindows>("UsaLixeiraDoWindows",
                                                Atrib("UsaLixeiraDoWindows", "", false, ftBoolean)),
            orm::field<&C::TextoAuditoria>("TextoAuditoria", Atrib("TextoAuditoria", "", false, ftMemo)),
            orm::field<&C::AssuntoAuditoria>("AssuntoAuditoria",
                                             Atrib("AssuntoAuditoria", "", false, ftString, 50)),
            orm::field<&C::CaixaAuditoria>("CaixaAuditoria", Atrib("CaixaAuditoria", "", false, ftInteger)),
            orm::field<&C::TimerAvisoEmailsRejeitados>(
                "TimerAvisoEmailsRejeitados", Atrib("TimerAvisoEmailsRejeitados", "", false, ftInteger)),
            orm::field<&C::FiltraEmailsErroDelivery>("FiltraEmailsErroDelivery",
                                                     Atrib("FiltraEmailsErroDelivery", "", false, ftBoolean)),
            orm::field<&C::TamanhoMaximoParaAnexoSaida>(
                "TamanhoMaximoParaAnexoSaida", Atrib("TamanhoMaximoParaAnexoSaida", "", false, ftInteger)),
        });
    return d;
}
