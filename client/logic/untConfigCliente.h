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

// A senha da conta Admin do serviço (SenhaAdmin de cfg_cliente.ini). Guardada selada (cofre do
// platform/crypto, com a chave "user.key" da pasta de dados do cliente, só do dono); um valor em
// claro de uma instalação anterior ainda vale e é selado na próxima gravação. Sem a chave, ou um
// valor selado que não abre: vazia (o servidor a recusa e a janela de conexão pergunta de novo).
QString LeSenhaServicoCliente();
// Sela e grava a senha; falso (com o motivo no Loga) quando a chave não pôde ser usada.
bool GravaSenhaServicoCliente(const QString& Senha);
// A senha do serviço guardada por uma configuração antiga (aberta do cofre); "" quando não há
// nenhuma. O cliente não precisa dela: só a aceita enquanto estiver lá.
QString LeSenhaServicoGuardada();

// Contrato da interface IVersao que este cliente espera do servidor (e grava na sessão).
inline const QString VersaoContratoCliente = QStringLiteral("2026.12.18.07.00.00.000");

// Senha padrão da conta Admin do serviço (SenhaAdmin).
inline const QString SenhaAdminPadrao = QStringLiteral("draklim");

// Verdadeiro quando um depurador está preso ao processo (TracerPid em /proc/self/status).
bool SobDepurador();
