// untTestaPOP3Logica: o teste de POP3 de uma caixa ("Testar POP3"), sem a janela. "Conectar" liga
// ao servidor com o host, a porta, o modo TLS, o usuário e a senha dados e encadeia o logon:
// conexão ("Conexão com o servidor: OK!!"), USER ("Usuário: OK!!"), PASS ("Senha: OK!!"). O log
// traz a conversa com o servidor (sem nenhuma linha com "pass", nem a senha), os certificados
// recebidos e a conferência do nome do host; a cadeia e o nome são sempre verificados (a AC das
// caixas do tsl.cfg vale, como no monitor) e uma falha termina o teste com o seu motivo. Cada
// pedido tem 15 s de silêncio no máximo. Nada é gravado.
#pragma once

#include "client/email/logic/untTestaCaixaComum.h"
#include "platform/mail/Pop3Session.h"

#include <QObject>
#include <QStringList>

class TTestaPOP3 : public QObject {
    Q_OBJECT
public:
    explicit TTestaPOP3(QObject* parent = nullptr);
    ~TTestaPOP3() override;

    // Preenchidos pelo cadastro de caixas antes de mostrar.
    QString Host;
    QString Porta = QStringLiteral("995");
    QString Usuario;
    QString Senha;
    int TipoSSL = 0; // 0 nenhuma, 1 TLS implícita, 2 explícita (STLS)
    QString ArquivoCA = ArquivoCACaixas();
    int TempoLimiteMs = 15000;

    void Conectar();
    // O pedido em andamento terminou e a cadeia parou.
    bool Terminado() const { return !rodando_; }
    const QStringList& Log() const { return log_; }
    QString Rotulo() const { return rotulo_; }
    mail::Pop3Session& Sessao() { return *sessao_; }

    // O motivo de uma falha, em palavras de gente (o rótulo: "Falha: " + motivo).
    static QString MotivoFalha(int Pedido, mail::Result Resultado);

Q_SIGNALS:
    void LinhaLog(const QString& Linha);
    void RotuloMudou(const QString& Texto);
    void Parou();

private:
    void AdicionaLog(const QString& Linha);
    void PoeRotulo(const QString& Texto);
    void PedidoTerminou(int Pedido, mail::Result Resultado);
    void Para();

    mail::Pop3Session* sessao_;
    TFiltroLogTeste filtro_;   // as linhas da conversa
    TFiltroLogTeste segredos_; // todas as linhas
    QStringList log_;
    QString rotulo_;
    bool rodando_ = false;
};
