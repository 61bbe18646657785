/*
 * Maps a mailbox record to the Caixas table and derives a few values from its fields. Def ties the
 * members to column names, with a label and type for each, covering receiving by POP3, sending by
 * SMTP, automatic replies, signatures, chat and auditing. The other methods work on a loaded
 * record: one builds the name shown with its group, one passes the enumerated fields to a shared
 * helper, and one picks the login for SMTP. The last depends on flags and on both the POP3 and
 * SMTP fields, so these must be filled before it is called.
 */
#include "model/dbCaixas.h"

const orm::TableDef& TSQLCaixas::Def() {
    using C = TSQLCaixas;
    // Built once, on the first call, and C++ makes that first initialisation safe even when
    // several threads arrive together. Each entry names its member twice: the member pointer is
    // checked by the compiler, but the strings are not, so renaming a member does not rename its
    // column, and a mistyped string still compiles.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLCaixas", "Caixas",
        {
            orm::field<&C::Nome>("Nome", Atrib("Nome", "", true, ftString, 100)),
            orm::field<&C::Email>("Email", Atrib("Email", "E-mail", true, ftString, 255)),
            orm::field<&C::Email_Resposta>(
                "Email_Resposta", Atrib("Email_Resposta", "E-mail para resposta", true, ftString, 255)),
            orm::field<&C::TipoDistribuicao>(
                "TipoDistribuicao", Atrib("TipoDistribuicao", "Tipo de Distribuição", true, ftString, 50)),
            orm::field<&C::POP3_Ativo>("POP3_Ativo", Atrib("POP3_Ativo", "POP3 Ativo", true, ftBoolean)),
            orm::field<&C::POP3_Host>("POP3_Host", Atrib("POP3_Host", "Endereço POP3", true, ftString, 255)),
            orm::field<&C::POP3_Porta>("POP3_Porta", Atrib("POP3_Porta", "Porta POP3", true, ftString, 50)),
            orm::field<&C::POP3_Usuario>("POP3_Usuario",
                                         Atrib("POP3_Usuario", "Usuário POP3", true, ftString, 255)),
            orm::field<&C::POP3_Senha>("POP3_Senha", Atrib("POP3_Senha", "", false, ftString, 255)),
            orm::field<&C::POP3_LogonSeguro>("POP3_LogonSeguro",
                                             Atrib("POP3_LogonSeguro", "Logon Seguro POP3", true, ftBoolean)),
            orm::field<&C::POP3_TamanhoMaximoEmail>("POP3_TamanhoMaximoEmail",
                                                    Atrib("POP3_TamanhoMaximoEmail", "", false, ftInteger)),
            orm::field<&C::POP3_TamanhoMaximoTexto>(
                "POP3_TamanhoMaximoTexto", Atrib("POP3_TamanhoMaximoTexto", "", false, ftString, 255)),
            orm::field<&C::POP3_DeixaCopiaEmailServidor>(
                "POP3_DeixaCopiaEmailServidor",
                Atrib("POP3_DeixaCopiaEmailServidor", "Deixa cópia do e-mail no servidor", true, ftBoolean)),
            orm::field<&C::POP3_NaoBaixaRepetidos>(
                "POP3_NaoBaixaRepetidos",
                Atrib("POP3_NaoBaixaRepetidos", "Não baixa repetidos", true, ftBoolean)),
            orm::field<&C::POP3_SalvaEML>("POP3_SalvaEML",
                                          Atrib("POP3_SalvaEML", "Salva EML", true, ftBoolean)),
            orm::field<&C::POP3_SalvaHTML>("POP3_SalvaHTML",
                                           Atrib("POP3_SalvaHTML", "Salva HTML", true, ftBoolean)),
            orm::field<&C::POP3_SSLTipo>("POP3_SSLTipo", Atrib("POP3_SSLTipo", "Tipo SSL", true, ftInteger)),
            orm::field<&C::SMTP_Ativo>("SMTP_Ativo", Atrib("SMTP_Ativo", "SMTP Ativo", true, ftBoolean)),
            orm::field<&C::SMTP_Host>("SMTP_Host", Atrib("SMTP_Host", "Endereço SMTP", true, ftString, 255)),
            orm::field<&C::SMTP_Porta>("SMTP_Porta", Atrib("SMTP_Porta", "Porta SMTP", true, ftString, 255)),
            orm::field<&C::SMTP_RequerAuth>(
                "SMTP_RequerAuth", Atrib("SMTP_RequerAuth", "SMTP Requer Autenticação", true, ftBoolean)),
            orm::field<&C::SMTP_Usuario>("SMTP_Usuario",
                                         Atrib("SMTP_Usuario", "Usuário SMTP", true, ftString, 255)),
            orm::field<&C::SMTP_Senha>("SMTP_Senha", Atrib("SMTP_Senha", "Senha SMTP", false, ftString, 255)),
            orm::field<&C::SMTP_LogonSeguro>("SMTP_LogonSeguro",
                                             Atrib("SMTP_LogonSeguro", "Logon Seguro SMTP", true, ftBoolean)),
            orm::field<&C::SMTP_Pop3Before>("SMTP_Pop3Before",
                                            Atrib("SMTP_POP3Before", "Conecta POP3 Antes", false, ftBoolean)),
            orm::field<&C::SMTP_P3BUsaCfgPOP>(
                "SMTP_P3BUsaCfgPOP",
                Atrib("SMTP_P3BUsaCfgPOP", "Usa Configurações do POP3", false, ftBoolean)),
            orm::field<&C::SMTP_TamanhoMaximoEmail>(
                "SMTP_TamanhoMaximoEmail",
                Atrib("SMTP_TamanhoMaximoEmail", "Tamanho Máximo E-mail SMTP", true, ftInteger)),
            orm::field<&C::SMTP_SSLTipo>("SMTP_SSLTipo", Atrib("SMTP_SSLTipo", "Tipo SSL", true, ftInteger)),
            orm::field<&C::AutoResposta_Envia>(
                "AutoResposta_Envia", Atrib("AutoResposta_Envia", "Enviar Auto-Resposta", true, ftBoolean)),
            orm::field<&C::AutoResposta_Texto>(
                "AutoResposta_Texto", Atrib("AutoResposta_Texto", "Texto Auto-Resposta", true, ftMemo)),
            orm::field<&C::AutoResposta_IncluiOriginal>(
                "AutoResposta_IncluiOriginal",
                Atrib("AutoResposta_IncluiOriginal", "Incluir Original na Auto-Resposta", true, ftBoolean)),
            orm::field<&C::AutoResposta_ApagaAposEnvio>(
                "AutoResposta_ApagaAposEnvio",
                Atrib("AutoResposta_ApagaAposEnvio", "Apaga Auto-Resposta Após Envio", true, ftBoolean)),
            orm::field<&C::AutoResposta_DiasEntreEnvio>(
                "AutoResposta_DiasEntreEnvio",
                Atrib("AutoResposta_DiasEntreEnvio", "Dias Entre Envio de Auto-Resposta", true, ftInteger)),
            orm::field<&C::Grupo>("Grupo", Atrib("Grupo", "", true, ftString, 255)),
            orm::field<&C::LimiteEspera>("LimiteEspera",
                                         Atrib("LimiteEspera", "Limite de Espera", true, ftInteger)),
            orm::field<&C::AssinaturasCabecalho>("AssinaturasCabecalho",
                                                 Atrib("AssinaturasCabecalho", "", false, ftMemo)),
            orm::field<&C::AssinaturasRodape>("AssinaturasRodape",
                                              Atrib("AssinaturasRodape", "", false, ftMemo)),
            orm::field<&C::LimpaRespostasDuplas>("LimpaRespostasDuplas",
                                                 Atrib("LimpaRespostasDuplas", "", false, ftBoolean)),
            orm::field<&C::EnviaAuditoria>("EnviaAuditoria", Atrib("EnviaAuditoria", "", false, ftBoolean)),
            orm::field<&C::AssuntoPadrao>("AssuntoPadrao",
                                          Atrib("AssuntoPadrao", "Assunto Padrão", true, ftString, 50)),
            orm::field<&C::POP3_ApagaAposNDias>(
                "POP3_ApagaAposNDias",
                Atrib("POP3_ApagaAposNDias", "Apaga emails do Servidor após N dias", true, ftInteger)),
            orm::field<&C::EhRetornoDeChat>("EhRetornoDeChat",
                                            Atrib("EhRetornoDeChat", "É retorno de Chat", true, ftBoolean)),
            orm::field<&C::Chat_PadraoDoEmail>(
                "Chat_PadraoDoEmail", Atrib("Chat_PadraoDoEmail", "Padrão do E-mail", true, ftString, 50)),
            orm::field<&C::Auditoria_DiasEnvio>(
                "Auditoria_DiasEnvio",
                Atrib("Auditoria_DiasEnvio", "Auditoria_DiasEnvio", true, ftString, 7)),
            orm::field<&C::Auditoria_Intervalo>(
                "Auditoria_Intervalo", Atrib("Auditoria_Intervalo", "Auditoria_Intervalo", true, ftInteger)),
            orm::field<&C::Auditoria_Ultima>("Auditoria_Ultima",
                                             Atrib("Auditoria_Ultima", "Auditoria_Ultima", true, ftDateTime)),
        });
    // The reference points to the function's static object, so callers may keep it while the
    // program runs and must not free it.
    return d;
}

// Puts the group before the name: Grupo "Vendas" and Nome "Suporte" give "Vendas - Suporte".
QString TSQLCaixas::NomeComGrupo() const {
    // A group made only of spaces counts as no group, so the result has no stray " - " in front.
    // The trim serves this test alone: a group " Vendas" keeps its leading space in the result
    // below.
    if (Grupo.trimmed().isEmpty())
        return Nome;
    return Grupo + QStringLiteral(" - ") + Nome;
}

// Delegates to SalvaCampoEnumeradoDe, giving it the two fields of this table that are treated as
// enumerated. Both are declared as ftString in Def.
void TSQLCaixas::SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) {
    // These names must match the ones in Def letter by letter; they are plain strings, so the
    // compiler will not notice if a field is renamed there and not here.
    SalvaCampoEnumeradoDe({"TipoDistribuicao", "Chat_PadraoDoEmail"}, Campo, Valor, Rtti);
}

// Works out which credentials to use for sending and returns them by value, so later changes to
// the record do not reach an account already handed out. Only the login part is filled in here;
// host, port and SSL type stay in the record's own fields.
TSQLCaixas::TContaSMTP TSQLCaixas::ContaSMTP() const {
    TContaSMTP c;
    // Both flags are needed: with SMTP_RequerAuth on and SMTP_LogonSeguro off, Autentica is false.
    // The user and password are still filled in below, so a caller has to look at Autentica and
    // not at whether Usuario is empty.
    c.Autentica = SMTP_RequerAuth && SMTP_LogonSeguro;
    // SMTP_P3BUsaCfgPOP alone makes the choice; SMTP_Pop3Before is not consulted. There is no
    // fallback either: with the flag on and POP3_Usuario empty, Usuario is empty even if
    // SMTP_Usuario has a value.
    c.Usuario = SMTP_P3BUsaCfgPOP ? POP3_Usuario : SMTP_Usuario;
    // Must test the same flag as the user above, otherwise the POP3 user could be paired with the
    // SMTP password.
    c.Senha = SMTP_P3BUsaCfgPOP ? POP3_Senha : SMTP_Senha;
    return c;
}
