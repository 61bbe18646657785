// untTestaSMTPLogica: o teste de SMTP de uma caixa ("Testar SMTP"), sem a janela. "Conectar" fecha
// uma conexão aberta (QUIT), liga ao servidor com o host, a porta e o modo TLS dados (na explícita
// a sessão já passa a TLS com STARTTLS) e encadeia: EHLO quando há um tipo de autenticação (senão
// HELO) e AUTH com o usuário e a senha. Cada passo bem-sucedido registra "Fase: <fase>. Resultado:
// Sucesso!!"; o primeiro que falha registra "RequestDone Rq=<pedido> Error=<motivo>" e para. O log
// guarda no máximo 201 linhas; nenhuma linha da autenticação com o usuário ou a senha chega a ele.
// Certificados e nome do host como no teste de POP3.
#pragma once

#include "client/email/logic/untTestaCaixaComum.h"
#include "model/dbCaixas.h"
#include "platform/mail/SmtpSession.h"

#include <QObject>
#include <QStringList>

#include <optional>

class TTestaSMTP : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLinhasLog = 200;

    explicit TTestaSMTP(QObject* parent = nullptr);
    ~TTestaSMTP() override;

    QString Host;
    QString Porta = QStringLiteral("smtp");
    QString Usuario;
    QString Senha;
    int TipoSSL = 0; // 0 nenhuma, 1 TLS implícita, 2 explícita (STARTTLS)
    // O tipo de autenticação; sem valor: "None" (só HELO). O padrão é "Login".
    std::optional<mail::SmtpSession::AuthMethod> Autenticacao = mail::SmtpSession::AuthMethod::Login;
    QString ArquivoCA = ArquivoCACaixas();
    int TempoLimiteMs = 15000;

    // Os valores da caixa (gravados ou não) como o envio do monitor os usa: host, porta, conexão
    // segura e a conta (TSQLCaixas::ContaSMTP: com "Usa Dados do POP3 para validar", a do POP3;
    // sem autenticação no envio, só HELO).
    void DaCaixa(const TSQLCaixas& Caixa);

    void Conectar();
    bool Terminado() const { return !rodando_; }
    const QStringList& Log() const { return log_; }
    mail::SmtpSession& Sessao() { return *sessao_; }

    // A porta do texto ("smtp": 25; vazio: a porta usual do modo TLS).
    static quint16 PortaDoTexto(const QString& Texto);

Q_SIGNALS:
    void LinhaLog(const QString& Linha);
    void Parou();

private:
    void AdicionaLog(const QString& Linha);
    void Liga();
    void PedidoTerminou(int Pedido, mail::Result Resultado);
    void Para();

    mail::SmtpSession* sessao_;
    TFiltroLogTeste filtro_;
    QStringList log_;
    bool rodando_ = false;
    bool ligaDepoisDoQuit_ = false;
};
