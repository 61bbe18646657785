/*
 * Maps access groups to the table GruposAcesso and decodes the rights they keep as text. Screen
 * rights are blocks such as "<1@1010>", and mailbox lists are IDs separated by dots. The free
 * functions do the parsing and the methods pass them the record's own fields, so the same rules
 * also serve text that is not in a record.
 */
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
            orm::field<&C::AssinaturasRodape>("AssinaturasRodape",
                                              Atrib("AssinaturasRodape", "", false, ftMemo)),
            orm::field<&C::AcessaConfigGlobal>(
                "AcessaConfigGlobal",
                Atrib("AcessaConfigGlobal", "Acessa Configurações Globais", true, ftBoolean)),
            orm::field<&C::Clientes_AcessaAtendimento>(
                "Clientes_AcessaAtendimento",
                Atrib("Clientes_AcessaAtendimento", "Altera Atendimento em Clientes", true, ftBoolean)),
            orm::field<&C::Emails_PodeDesignar>(
                "Emails_PodeDesignar",
                Atrib("Emails_PodeDesignar", "Pode Designar E-mails", true, ftBoolean)),
            orm::field<&C::Relatorios>("Relatorios",
                                       Atrib("Relatorios", "Acesso dos Relatorios", true, ftMemo)),
            orm::field<&C::Emails_PodeLimparSPAM>(
                "Emails_PodeLimparSPAM",
                Atrib("Emails_PodeLimparSPAM", "Pode Limpar Caixa de SPAMs", true, ftBoolean)),
            orm::field<&C::Emails_PodeLimparLixeira>(
                "Emails_PodeLimparLixeira",
                Atrib("Emails_PodeLimparLixeira", "Pode Limpar Caixa de SPAMs", true, ftBoolean)),
        });
    return d;
}

// ---------------------------------------------------------------------------------------------
// Screen rights and mailbox lists

TAcessos AcessosATelaDoTexto(const QString& AcessaTelas, int IDTela) {
    // "<" and "@" in the key keep screen 1 from matching the block of screen 11.
    const QString chave = QLatin1Char('<') + QString::number(IDTela) + QLatin1Char('@');
    // Only the first block for the screen counts. In "<1@1010><11@1111>", screen 1 is found at 0
    // with its flags at 3, and screen 11 at 8 with its flags at 12.
    const qsizetype inicio = AcessaTelas.indexOf(chave);
    if (inicio < 0)
        return {};
    const qsizetype flagsInicio = inicio + chave.size();
    const qsizetype fim = AcessaTelas.indexOf(QLatin1Char('>'), flagsInicio);
    // Exactly four flags are required, which also keeps the indexing below within the text. A
    // missing or malformed block grants nothing.
    if (fim < 0 || fim - flagsInicio != 4)
        return {};
    TAcessos r;
    // The flag's position decides the right, so this order is part of the stored format: "1010"
    // gives acAcessa and acAltera. A character other than "1" leaves its right out.
    const TAcesso ordem[4] = {acAcessa, acInclui, acAltera, acApaga};
    for (int i = 0; i < 4; ++i) {
        if (AcessaTelas[flagsInicio + i] == QLatin1Char('1'))
            r.include(ordem[i]);
    }
    return r;
}

TCaixas IDsDaLista(const QString& Lista) {
    TCaixas ids;
    // Skipping empty parts lets ".3.7." and "3.7" both give 3 and 7, and an empty text gives an
    // empty list. The parts are views into Lista, not copies.
    for (const QStringView parte : QStringView(Lista).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = parte.toLongLong(&ok);
        // A failed conversion returns 0, so without this test a stray word would add ID 0.
        // Repeated IDs are kept.
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

TAcessos TSQLGruposAcesso::AcessosATela(int IDTela) const {
    return AcessosATelaDoTexto(AcessaTelas, IDTela);
}

// The text is parsed again on each call, so a changed field shows at once; keep the result when
// testing many mailboxes.
TCaixas TSQLGruposAcesso::AcessaCaixasArray() const {
    return IDsDaLista(AcessaCaixas);
}

// Read from a separate field: a mailbox listed here need not be in AcessaCaixas, nor the reverse.
TCaixas TSQLGruposAcesso::RecebeCaixasArray() const {
    return IDsDaLista(RecebeCaixas);
}
