// untEmailRecebido: a mensagem recebida como a entrada a entrega a quem a grava (a sessão POP3, a
// pasta de entrada, a resposta automática) e as rotinas que a leem (interpretação pelo GMime,
// remetente, assunto, nomes dos anexos).
#pragma once

#include "model/dbCaixas.h"

#include <QByteArray>
#include <QString>

typedef struct _GMimeMessage GMimeMessage;

// A mensagem que a sessão entrega ao armazém.
struct TEmailRecebido {
    const TSQLCaixas* Caixa = nullptr;
    GMimeMessage* Email = nullptr; // a mensagem interpretada (da sessão; válida durante a chamada)
    QByteArray Bruto;              // as linhas como chegaram, cada uma seguida de CR LF
    QString UIDL;
    qint64 Tamanho = 0; // o tamanho dado pelo LIST, em bytes
};

// Interpreta o texto bruto de uma mensagem (GMime); o chamador libera com g_object_unref.
GMimeMessage* InterpretaEmail(const QByteArray& Bruto);
// O endereço do primeiro remetente da mensagem, ou "". Nele, no assunto e nos nomes dos anexos, os
// caracteres de controle viram brancos (ControlesParaBrancos); nos nomes, os de direção saem.
QString EnderecoDoRemetente(GMimeMessage* Email);
// O assunto decodificado, ou "".
QString AssuntoDoEmail(GMimeMessage* Email);
// Os nomes das partes de anexo, em ordem, separados por CR LF.
QString NomesDosAnexos(GMimeMessage* Email);
