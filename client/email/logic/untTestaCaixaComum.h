// untTestaCaixaComum: o que os testes de conexão de uma caixa (POP3 e SMTP) compartilham: o
// filtro do log (nenhuma senha, nem o seu Base64, nem o usuário em Base64 chega ao log), as
// linhas dos certificados recebidos e da conferência do nome, e a AC das caixas (ArquivoCAEmail
// do tsl.cfg, como no monitor).
#pragma once

#include "platform/mail/MailSession.h"

#include <QString>
#include <QStringList>

// A senha do teste é a marca da senha guardada (MarcaSenhaDefinida): a guardada não sai do
// servidor, então o teste pede que ela seja digitada de novo (o texto que o teste mostra).
bool SenhaEhAMarca(const QString& Senha);
QString TextoDigiteASenha();

// O índice de "Conexão Segura" (0 nenhuma, 1 TLS implícita, 2 explícita) como modo da sessão.
mail::TlsMode ModoTLS(int Indice);

// A AC das caixas (vazia: as do sistema).
QString ArquivoCACaixas();

class TFiltroLogTeste {
public:
    TFiltroLogTeste() = default;
    TFiltroLogTeste(const QString& Usuario, const QString& Senha, bool TiraPass);
    // Falso para uma linha que não pode ir ao log.
    bool Mostra(const QString& Linha) const;

private:
    QStringList segredos_;
    bool tiraPass_ = false;
};

// As linhas de cada certificado da cadeia recebida ("Received certificate - Depth: " ...) com o
// resultado da verificação de cada um.
QStringList LinhasCertificados(const mail::MailSession& Sessao);
// "! Post connection check ok", ou a linha de falha quando o nome do host não está no certificado
// (vazio quando a falha foi outra).
QString LinhaConferenciaNome(const mail::MailSession& Sessao);
