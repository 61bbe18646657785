#pragma once
// A única tabela do banco local da biblioteca: as mensagens recebidas do serviço do fabricante.
// O arquivo compactado de cada mensagem fica na coluna Arquivo (BLOB), lida e gravada à parte.
#include "platform/orm/Record.h"

enum TTipoMensagem : quint8 { tmBanner, tmNews, tmTexto };
ORM_ENUM_NAMES(TTipoMensagem, "tmBanner", "tmNews", "tmTexto")

class TSQLMensagens : public orm::Record {
    ORM_RECORD(TSQLMensagens)
public:
    TTipoMensagem Tipo = tmBanner;
    QString Solucao;
    QString Versao;
    orm::DateTime Validade;
    QString UF;
    QString CNPJ;
    QString Cognitivo;
    QString UsaNFe;
    QString UsaNFC;
    QString UsaNFS;
    QString UsaCupom;
    int Intervalo = 0;
    QString Hint;
    int Prioridade = 0;
    int IDWeb = 0;
    bool Visualizado = false;
};
