#pragma once
#include "model/dbModelo.h"

#include <QMap>

enum TTicketTipo : quint8 { ttEmail, ttFone, ttChat, ttPresencial };
ORM_ENUM_NAMES(TTicketTipo, "ttEmail", "ttFone", "ttChat", "ttPresencial")

enum TTicketStatus : quint8 { tsAberto, tsFechado, tsCancelado };
ORM_ENUM_NAMES(TTicketStatus, "tsAberto", "tsFechado", "tsCancelado")

enum TTicketItemStatus : quint8 { tisNormal, tisAuditado, tisErroSMTP };
ORM_ENUM_NAMES(TTicketItemStatus, "tisNormal", "tisAuditado", "tisErroSMTP")

enum TTicketItemDefinicao : quint8 { tidNormal, tidSPAM, tidAutoResposta, tidAuditoria, tidRascunho };
ORM_ENUM_NAMES(TTicketItemDefinicao, "tidNormal", "tidSPAM", "tidAutoResposta", "tidAuditoria", "tidRascunho")

enum TTicketItemOrigem : quint8 { tioExterno, tioInterno };
ORM_ENUM_NAMES(TTicketItemOrigem, "tioExterno", "tioInterno")

enum TTicketItemLocalizacao : quint8 { tilEntrada, tilSaida, tilLixeira, tilArquivo, tilSPAM, tilRascunho };
ORM_ENUM_NAMES(TTicketItemLocalizacao, "tilEntrada", "tilSaida", "tilLixeira", "tilArquivo", "tilSPAM",
               "tilRascunho")

enum TTicketItemPrioridade : quint8 { tipNormal, tipUrgente, tipCritico };
ORM_ENUM_NAMES(TTicketItemPrioridade, "tipNormal", "tipUrgente", "tipCritico")

enum TTicketItemSituacaoAuditoria : quint8 { tisaLiberado, tisaRejeitado, tisaPendente };
ORM_ENUM_NAMES(TTicketItemSituacaoAuditoria, "tisaLiberado", "tisaRejeitado", "tisaPendente")

enum TTicketHistoricoTipo : quint8 {
    thtCriou,
    thtAdicionouComentario,
    thtExcluiuComentario,
    thtMarcouSPAM,
    thtDesmarcouSPAM,
    thtMandouLixeira,
    thtRestaurouLixeira,
    thtDesignouPara,
    thtFechouCaso,
    thtFechouComResposta,
    thtEnviouResposta,
    thtReabriuCaso,
    thtAlterouCaixa,
    thtEnviouAuditoria,
    thtRejeitouEmail,
    thtApagouResposta
};
ORM_ENUM_NAMES(TTicketHistoricoTipo, "thtCriou", "thtAdicionouComentario", "thtExcluiuComentario",
               "thtMarcouSPAM", "thtDesmarcouSPAM", "thtMandouLixeira", "thtRestaurouLixeira",
               "thtDesignouPara", "thtFechouCaso", "thtFechouComResposta", "thtEnviouResposta",
               "thtReabriuCaso", "thtAlterouCaixa", "thtEnviouAuditoria", "thtRejeitouEmail",
               "thtApagouResposta")

// Links a ticket (Source) to each of its items (Dest).
class TSQLTicketsItemPivot : public orm::PivotRecord {
    ORM_RECORD(TSQLTicketsItemPivot)
};

// Links a ticket (Source) to each of its history entries (Dest).
class TSQLTicketsHistoricoPivot : public orm::PivotRecord {
    ORM_RECORD(TSQLTicketsHistoricoPivot)
};

// One e-mail, note, comment or reply of a ticket. Its folder in the file store is
// Path_Ano/Path_Mes/<protocol without its braces>/, kept in Path_Completo.
class TSQLTicketsItem : public TSQLRecordBase {
    REGISTRO(TSQLTicketsItem)
public:
    int TicketItem_Pai = 0;
    QString Cliente;
    int ID_Ticket = 0;
    int ID_Atendente = 0;
    int ID_Caixa = 0;
    int ID_Cliente = 0;
    QString Para;
    QString CopiaCarbono;
    QString CopiaOculta;
    TTicketItemStatus Status = tisNormal;
    TTicketItemDefinicao Definicao = tidNormal;
    TDateTime Criado_EM;
    TTicketItemOrigem Criado_Por = tioExterno;
    TDateTime Enviado_EM;
    TTicketItemLocalizacao Localizacao = tilEntrada;
    QString Assunto;
    double Tamanho = 0.0;
    QString Comentario;
    QString Anexos;
    QString UIDL;
    QString LidoPor; // IDs of the users who read it, dot-delimited
    TTicketItemPrioridade Prioridade = tipNormal;
    TTicketItemSituacaoAuditoria SituacaoAuditoria = tisaLiberado;
    int ID_Categoria = 0;
    bool FechadoManualmente = false;

    const QString& Protocolo() const { return fProtocolo; }
    const QString& Path_Ano() const { return fPath_Ano; }
    const QString& Path_Mes() const { return fPath_Mes; }
    const QString& Path_Completo() const { return fPath_Completo; }
    // Each setter also recomputes Path_Completo.
    void SetProtocolo(const QString& Valor);
    void SetPath_Ano(const QString& Valor);
    void SetPath_Mes(const QString& Valor);

    // Path_Completo := Path_Ano + "/" + Path_Mes + "/" + protocol without first and last char + "/".
    void MontaPathCompleto();

    // The text of "email.txt" in the item's folder (MontaDestino, which creates the folder), its
    // lines each followed by CR LF; "" when the file does not exist.
    QString CorpoEmail() const;

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;

private:
    // The column is written, but its value is always the one computed from the other three.
    void SetPath_CompletoColuna(const QString&) { MontaPathCompleto(); }

    QString fProtocolo;
    QString fPath_Ano;
    QString fPath_Mes;
    QString fPath_Completo;
};

// A customer case.
class TSQLTickets : public TSQLRecordBase {
    REGISTRO(TSQLTickets)
public:
    QString Protocolo;
    TTicketTipo Tipo = ttEmail;
    int ID_Caixa = 0;
    int ID_Atendente = 0;
    int ID_Cliente = 0;
    TDateTime Criado_EM;
    TDateTime Atualizado_EM;
    QString Assunto;
    QString Descricao;
    QString Resolucao;
    TTicketStatus Status = tsAberto;
    QString Fluxo;
    // Itens (TSQLTicketsItemPivot) and Historico (TSQLTicketsHistoricoPivot): pivot fields, no column.

    // Inserts the ticket with its data; an empty protocol first gets the temporary "TMP_<ticks>".
    // Returns the new ID (0 on failure).
    qint64 Insere();

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;
};

// One entry of a ticket's history.
class TSQLTicketsHistorico : public TSQLRecordBase {
    REGISTRO(TSQLTicketsHistorico)
public:
    int ID_Ticket = 0;
    int ID_TicketItem = 0;
    int ID_Usuario = 0;
    TTicketHistoricoTipo Tipo = thtCriou;
    QString Texto;
    TDateTime Criado_EM;
    int CaixaAnterior = 0;
    int CaixaNovo = 0;
    int UsuarioAnterior = 0;
    int UsuarioNovo = 0;
};

// A history entry waiting to be written.
struct THistoricoEmails {
    int ID_Ticket = 0;
    int ID_TicketItem = 0;
    TTicketHistoricoTipo Tipo = thtCriou;
    QString Texto;
    int CaixaAnterior = 0;
    int CaixaNovo = 0;
    int UsuarioAnterior = 0;
    int UsuarioNovo = 0;
};

// Pending history entries of the process, by ticket item ID. Callers hold the process-wide lock.
QMap<int, THistoricoEmails>& HistoricoEmailsPendentes();

// ---------------------------------------------------------------------------------------------
// Item folders in the file store

// The item's folder with a trailing "/", created (with its parents) when missing:
//   store root + Path_Ano/Path_Mes/<protocol without its braces>/ + origin + kind + ID,
// for example <root>2025/Março/1900.0001/POP3.EMAIL.000123/. The store root is the global setting
// LocalizacaoArquivos (LocalizacaoArquivosAtual) with "/" added, or PathExe() + "Arquivo/" when
// that setting is empty.
//
// An item that cannot be placed there (year, month or protocol missing; a value that is not a
// plain folder name: separators, "." or "..", NUL; a folder on the way that is a link or not a
// folder) is logged to the error log table and gets a folder of its own under
// PathExe() + "Arquivo/Erros/" (origin + kind + ID; a fresh folder for an item without ID).
// A folder that cannot be created raises std::runtime_error.
QString MontaDestino(const TSQLTicketsItem& Item);

// The item's folder by the same rule as MontaDestino (its own folder under Erros for an item that
// cannot be placed), for reading: nothing is created or logged. "" when that folder does not exist
// or a level of it is not a real folder (a link, a file).
QString PastaDoItem(const TSQLTicketsItem& Item);

// True for the folder PathExe() + "Arquivo/Erros/" and anything under it: the folders of items that
// could not be placed. They are never the target of a folder deletion.
bool EhPastaDeErros(const QString& Pasta);

// Writes a row of the administrators' error log (text, kind text). The writer lives above the
// model; the program installs it (the record-based helpers install theirs when they start). Without
// one, the text goes to the text log.
using TRegistraLogErro = void (*)(const QString& Texto, const QString& Tipo);
void DefineRegistraLogErro(TRegistraLogErro Registra);

// ---------------------------------------------------------------------------------------------
// Who read an item (LidoPor: ".ID." of each user, e.g. ".3.17.")

// The user's mark in a LidoPor text (".ID." occurs).
bool LidoPorUsuario(const QString& LidoPor, qint64 IDUsuario);
// LidoPor with the user's mark put or taken (repeated dots merged; "" when no one is left).
QString MudaLidoPor(const QString& LidoPor, qint64 IDUsuario, bool Lido);
