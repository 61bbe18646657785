#include "model/dbGruposAcesso.h"

const orm::TableDef& TSQLGruposAcesso::Def() {
    using C = TSQLGruposAcesso;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLGruposAcesso", "GruposAcesso",
        {
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 100)),
            orm::field<&C::AcessaCaixas>("AcessaCaixas", Atrib("AcessaCaixas", "", false, ftMemo)),
            orm::field<&C::RecebeCaixas>("RecebeCaixas", Atrib("RecebeCaixas", "", false, ftMemo)),
            orm::field<&C::AcessaTelas>("AcessaTelas", Atrib("AcessaTelas", "", false, ftMemo)),
            orm::field<&C::AssinaturasCabecalho>("AssinaturasCabecalho",
                                                 Atrib("AssinaturasCabecalho", "", false, ftMemo)),
            orm::field<&C::AssinaturasRodape>("AssinaturasRodape", Atrib("AssinaturasRodape", "", false, ftMemo)),
            orm::field<&C::AcessaConfigGlobal>(
                "AcessaConfigGlobal", Atrib("AcessaConfigGlobal", "Acessa Configurações Globais", true, ftBoolean)),
            orm::field<&C::Clientes_AcessaAtendimento>(
                "Clientes_AcessaAtendimento",
                Atrib("Clientes_AcessaAtendimento", "Altera Atendimento em Clientes", true, ftBoolean)),
            orm::field<&C::Emails_PodeDesignar>("Emails_PodeDesignar",
                                                Atrib("Emails_PodeDesignar", "Pode Designar E-mails", true, ftBoolean)),
            orm::field<&C::Relatorios>("Relatorios", Atrib("Relatorios", "Acesso dos Relatorios", true, ftMemo)),
            orm::field<&C::Emails_PodeLimparSPAM>(
                "Emails_PodeLimparSPAM", Atrib("Emails_PodeLimparSPAM", "Pode Limpar Caixa de SPAMs", true, ftBoolean)),
            orm::field<&C::Emails_PodeLimparLixeira>(
                "Emails_PodeLimparLixeira",
                Atrib("Emails_PodeLimparLixeira", "Pode Limpar Caixa de SPAMs", true, ftBoolean)),
        });
    return d;
}
