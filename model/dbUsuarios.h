#pragma once
#include "model/dbModelo.h"

enum TUsuarioAuditoria : quint8 { uaNenhum, uaAuditor, uaEhAuditado };
ORM_ENUM_NAMES(TUsuarioAuditoria, "uaNenhum", "uaAuditor", "uaEhAuditado")

// An application user (agent, supervisor, administrator).
class TSQLUsuarios : public TSQLRecordBase {
    REGISTRO(TSQLUsuarios)
public:
    QString Login;
    QString Nome;
    QString Senha; // salted one-way digest of the password, never the password itself
    bool Administrador = false;
    int IDGrupo = 0;
    bool Inativo = false;
    QString AssinaturasCabecalho;
    QString AssinaturasRodape;
    bool EmPausa = false;
    int EmPausaPor = 0;
    TDateTime EmPausaEm;
    TUsuarioAuditoria Auditoria = uaNenhum;

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;
};
