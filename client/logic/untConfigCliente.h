// untConfigCliente: o arquivo de configurações do cliente (cfg_cliente.ini), os valores fixos que
// o cliente combina com o servidor e a pergunta pelo depurador; abaixo da sessão e do módulo de
// dados, que os usam.
#pragma once

#include <QString>

// cfg_cliente.ini, seção "Configuracoes", na pasta de dados do cliente (criada quando falta). O
// arquivo é criado legível só pelo dono (guarda SenhaAdmin).
QString ArquivoConfigCliente();
QString LeConfigCliente(const QString& Chave, const QString& Padrao);
void GravaConfigCliente(const QString& Chave, const QString& Valor);

// Contrato da interface IVersao que este cliente espera do servidor (e grava na sessão).
inline const QString VersaoContratoCliente = QStringLiteral("2016.03.29.11.15.06.833");

// Senha padrão da conta Admin do serviço (SenhaAdmin).
inline const QString SenhaAdminPadrao = QStringLiteral("draklim");

// Verdadeiro quando um depurador está preso ao processo (TracerPid em /proc/self/status).
bool SobDepurador();
