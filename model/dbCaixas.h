#pragma once
#include "model/dbModelo.h"

enum TTipoDistribuicao : quint8 { tdNenhuma, tdBalanceada, tdFila };
ORM_ENUM_NAMES(TTipoDistribuicao, "tdNenhuma", "tdBalanceada", "tdFila")

enum TChatPadraoEmail : quint8 { cheLiveZilla };
ORM_ENUM_NAMES(TChatPadraoEmail, "cheLiveZilla")

// O que o servidor mostra, a quem não é um dos seus programas, no lugar de uma senha de caixa
// guardada (POP3_Senha, SMTP_Senha): que há uma, nunca qual. Gravada de volta, a marca mantém a
// senha guardada.
inline const QString MarcaSenhaDefinida = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

// A mailbox: address, reply address, distribution, POP3 intake, SMTP sending, auto-reply,
// audit e-mail schedule, signatures and display group.
class TSQLCaixas : public TSQLRecordBase {
    REGISTRO(TSQLCaixas)
public:
    QString Nome;
    QString Email;
    QString Email_Resposta;
    TTipoDistribuicao TipoDistribuicao = tdNenhuma;
    bool POP3_Ativo = false;
    QString POP3_Host;
    QString POP3_Porta;
    QString POP3_Usuario;
    QString POP3_Senha;
    bool POP3_LogonSeguro = false;
    int POP3_TamanhoMaximoEmail = 0;
    QString POP3_TamanhoMaximoTexto;
    bool POP3_DeixaCopiaEmailServidor = false;
    bool POP3_NaoBaixaRepetidos = false;
    bool POP3_SalvaEML = false;
    bool POP3_SalvaHTML = false;
    int POP3_SSLTipo = 0;
    bool SMTP_Ativo = false;
    QString SMTP_Host;
    QString SMTP_Porta;
    bool SMTP_RequerAuth = false;
    QString SMTP_Usuario;
    QString SMTP_Senha;
    bool SMTP_LogonSeguro = false;
    bool SMTP_Pop3Before = false;
    bool SMTP_P3BUsaCfgPOP = false;
    int SMTP_TamanhoMaximoEmail = 0;
    int SMTP_SSLTipo = 0;
    bool AutoResposta_Envia = false;
    QString AutoResposta_Texto;
    bool AutoResposta_IncluiOriginal = false;
    bool AutoResposta_ApagaAposEnvio = false;
    int AutoResposta_DiasEntreEnvio = 0;
    QString Grupo;
    int LimiteEspera = 0;
    QString AssinaturasCabecalho; // signature IDs, dot-delimited
    QString AssinaturasRodape;    // signature IDs, dot-delimited
    bool LimpaRespostasDuplas = false;
    bool EnviaAuditoria = false;
    QString AssuntoPadrao;
    int POP3_ApagaAposNDias = 0;
    bool EhRetornoDeChat = false;
    TChatPadraoEmail Chat_PadraoDoEmail = cheLiveZilla;
    QString Auditoria_DiasEnvio; // seven "1"/"0", one per weekday
    int Auditoria_Intervalo = 0;
    TDateTime Auditoria_Ultima;

    // "Grupo - Nome" when the group has more than blanks, else the name alone.
    QString NomeComGrupo() const;

    // How the mailbox logs on to its SMTP server when sending (the monitor's sending and the
    // register's "Testar" both follow it): AUTH only with SMTP_RequerAuth and SMTP_LogonSeguro
    // (otherwise HELO alone); the account is the POP3 one with SMTP_P3BUsaCfgPOP, else the SMTP one.
    struct TContaSMTP {
        bool Autentica = false;
        QString Usuario;
        QString Senha;
    };
    TContaSMTP ContaSMTP() const;

    void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) override;
};
