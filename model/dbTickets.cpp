#include "model/dbTickets.h"

#include <time.h>

namespace {
// Milliseconds since system start, as the 32-bit tick counter (wraps after about 49 days).
quint32 TicksDesdeInicio() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
    return static_cast<quint32>(ms);
}
} // namespace

const orm::TableDef& TSQLTicketsItemPivot::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLTicketsItemPivot>(
        "TSQLTicketsItemPivot", "TicketsItemPivot",
        {
            orm::field<&orm::PivotRecord::Source>("Source"),
            orm::field<&orm::PivotRecord::Dest>("Dest"),
            orm::field<&orm::PivotRecord::AssociationTime>("AssociationTime"),
        });
    return d;
}

const orm::TableDef& TSQLTicketsHistoricoPivot::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLTicketsHistoricoPivot>(
        "TSQLTicketsHistoricoPivot", "TicketsHistoricoPivot",
        {
            orm::field<&orm::PivotRecord::Source>("Source"),
            orm::field<&orm::PivotRecord::Dest>("Dest"),
            orm::field<&orm::PivotRecord::AssociationTime>("AssociationTime"),
        });
    return d;
}

// ---------------------------------------------------------------------------------------------
// TSQLTicketsItem

const orm::TableDef& TSQLTicketsItem::Def() {
    using C = TSQLTicketsItem;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTicketsItem", "TicketsItem",
        {
            orm::field<&C::TicketItem_Pai>("TicketItem_Pai", Atrib("TicketItem_Pai", "", false, ftInteger)),
            orm::field<&C::Cliente>("Cliente", Atrib("Cliente", "", false, ftString, 255)),
            orm::field<&C::ID_Ticket>("ID_Ticket", Atrib("ID_Ticket", "", false, ftInteger)),
            orm::field<&C::ID_Atendente>("ID_Atendente",
                                         Atrib("ID_Atendente", "Código do Atendente", true, ftInteger)),
            orm::field<&C::ID_Caixa>("ID_Caixa", Atrib("ID_Caixa", "", false, ftInteger)),
            orm::field<&C::ID_Cliente>("ID_Cliente", Atrib("ID_Cliente", "", false, ftInteger)),
            orm::field<&C::Para>("Para", Atrib("Para", "", false, ftMemo)),
            orm::field<&C::CopiaCarbono>("CopiaCarbono", Atrib("CopiaCarbono", "Cc", false, ftMemo)),
            orm::field<&C::CopiaOculta>("CopiaOculta", Atrib("CopiaOculta", "Bcc", false, ftMemo)),
            orm::field<&C::Status>("Status", Atrib("Status", "", false, ftString, 50)),
            orm::field<&C::Definicao>("Definicao", Atrib("Definicao", "Definicao", false, ftString, 50)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "Criado Em", false, ftDateTime)),
            orm::field<&C::Criado_Por>("Criado_Por", Atrib("Criado_Por", "Criado Por", false, ftString, 50)),
            orm::field<&C::Enviado_EM>("Enviado_EM", Atrib("Enviado_EM", "Enviado Em", false, ftDateTime)),
            orm::field<&C::Localizacao>("Localizacao", Atrib("Localizacao", "Localização", false, ftString, 50)),
            orm::property<&C::Protocolo, &C::SetProtocolo>("Protocolo",
                                                          Atrib("Protocolo", "", false, ftString, 15)),
            orm::field<&C::Assunto>("Assunto", Atrib("Assunto", "", false, ftString, 50)),
            orm::field<&C::Tamanho>("Tamanho", Atrib("Tamanho", "", false, ftFloat)),
            orm::field<&C::Comentario>("Comentario", Atrib("Comentario", "Comentário", false, ftMemo)),
            orm::field<&C::Anexos>("Anexos", Atrib("Anexos", "", false, ftMemo)),
            orm::property<&C::Path_Ano, &C::SetPath_Ano>("Path_Ano", Atrib("Path_Ano", "", false, ftString, 4)),
            orm::property<&C::Path_Mes, &C::SetPath_Mes>("Path_Mes", Atrib("Path_Mes", "", false, ftString, 15)),
            orm::property<&C::Path_Completo, &C::SetPath_CompletoColuna>("Path_Completo",
                                                                        Atrib("Path_Completo", "", false, ftMemo)),
            orm::field<&C::UIDL>("UIDL", Atrib("UIDL", "", false, ftString, 255)),
            orm::field<&C::LidoPor>("LidoPor", Atrib("LidoPor", "", false, ftMemo)),
            orm::field<&C::Prioridade>("Prioridade", Atrib("Prioridade", "", true, ftString, 50)),
            orm::field<&C::SituacaoAuditoria>("SituacaoAuditoria"),
            orm::field<&C::ID_Categoria>("ID_Categoria", Atrib("ID_Categoria", "ID Categoria", true, ftInteger)),
            orm::field<&C::FechadoManualmente>("FechadoManualmente",
                                               Atrib("FechadoManualmente", "Fechado Manualmente", true, ftBoolean)),
        });
    return d;
}

void TSQLTicketsItem::SetProtocolo(const QString& Valor) {
    fProtocolo = Valor;
    MontaPathCompleto();
}

void TSQLTicketsItem::SetPath_Ano(const QString& Valor) {
    fPath_Ano = Valor;
    MontaPathCompleto();
}

void TSQLTicketsItem::SetPath_Mes(const QString& Valor) {
    fPath_Mes = Valor;
    MontaPathCompleto();
}

void TSQLTicketsItem::MontaPathCompleto() {
    // The protocol's first and last characters (its braces) are dropped, whatever they are.
    const QString meio = fProtocolo.size() > 2 ? fProtocolo.mid(1, fProtocolo.size() - 2) : QString();
    fPath_Completo = fPath_Ano + QLatin1Char('/') + fPath_Mes + QLatin1Char('/') + meio + QLatin1Char('/');
}

void TSQLTicketsItem::SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) {
    SalvaCampoEnumeradoDe({"Localizacao", "Definicao", "Criado_Por", "Prioridade"}, Campo, Valor, Rtti);
}

// ---------------------------------------------------------------------------------------------
// TSQLTickets

const orm::TableDef& TSQLTickets::Def() {
    using C = TSQLTickets;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTickets", "Tickets",
        {
            orm::field<&C::Protocolo>("Protocolo", Atrib("Protocolo", "", false, ftString, 15)),
            orm::field<&C::Tipo>("Tipo", Atrib("Tipo", "", false, ftString, 50)),
            orm::field<&C::ID_Caixa>("ID_Caixa", Atrib("ID_Caixa", "", false, ftInteger)),
            orm::field<&C::ID_Atendente>("ID_Atendente", Atrib("ID_Atendente", "", false, ftInteger)),
            orm::field<&C::ID_Cliente>("ID_Cliente", Atrib("ID_Cliente", "", false, ftInteger)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "", false, ftDateTime)),
            orm::field<&C::Atualizado_EM>("Atualizado_EM", Atrib("Atualizado_EM", "", false, ftDateTime)),
            orm::field<&C::Assunto>("Assunto", Atrib("Assunto", "", false, ftString, 255)),
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "Descrição", false, ftString, 255)),
            orm::field<&C::Resolucao>("Resolucao", Atrib("Resolucao", "Resolução", false, ftMemo)),
            orm::field<&C::Status>("Status", Atrib("Status", "", false, ftString, 50)),
            orm::field<&C::Fluxo>("Fluxo", Atrib("Fluxo", "", false, ftMemo)),
            orm::pivot<TSQLTicketsItemPivot>("Itens", Atrib("Itens", "", false, ftUnknown)),
            orm::pivot<TSQLTicketsHistoricoPivot>("Historico", Atrib("Historico", "", false, ftUnknown)),
        });
    return d;
}

qint64 TSQLTickets::Insere() {
    if (Protocolo.isEmpty())
        Protocolo = QStringLiteral("TMP_") + QString::number(TicksDesdeInicio());
    return TSQLRecordBase::Insere(true, false);
}

void TSQLTickets::SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) {
    SalvaCampoEnumeradoDe({"Status", "Tipo"}, Campo, Valor, Rtti);
}

// ---------------------------------------------------------------------------------------------
// TSQLTicketsHistorico

const orm::TableDef& TSQLTicketsHistorico::Def() {
    using C = TSQLTicketsHistorico;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTicketsHistorico", "TicketsHistorico",
        {
            orm::field<&C::ID_Ticket>("ID_Ticket", Atrib("ID_Ticket", "", false, ftInteger)),
            orm::field<&C::ID_TicketItem>("ID_TicketItem", Atrib("ID_TicketItem", "", false, ftInteger)),
            orm::field<&C::ID_Usuario>("ID_Usuario", Atrib("ID_Usuario", "", false, ftInteger)),
            orm::field<&C::Tipo>("Tipo", Atrib("Tipo", "", false, ftString, 50)),
            orm::field<&C::Texto>("Texto", Atrib("Texto", "", false, ftMemo)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "", false, ftMemo)),
            orm::field<&C::CaixaAnterior>("CaixaAnterior", Atrib("CaixaAnterior", "", false, ftInteger)),
            // The data sets name this one "CaixaAnterior" as well.
            orm::field<&C::CaixaNovo>("CaixaNovo", Atrib("CaixaAnterior", "", false, ftInteger)),
            orm::field<&C::UsuarioAnterior>("UsuarioAnterior", Atrib("UsuarioAnterior", "", false, ftInteger)),
            orm::field<&C::UsuarioNovo>("UsuarioNovo", Atrib("UsuarioNovo", "", false, ftInteger)),
        });
    return d;
}

QMap<int, THistoricoEmails>& HistoricoEmailsPendentes() {
    static QMap<int, THistoricoEmails> pendentes;
    return pendentes;
}
