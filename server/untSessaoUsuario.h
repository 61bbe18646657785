// untSessaoUsuario: cada agente entra no serviço com a sua própria conta (Login e senha do cadastro
// de usuários, pela mesma prova de desafio e resposta do serviço de relatórios: a senha nunca passa
// pela rede). A conta Admin do serviço fica para os programas do próprio servidor (o monitor, as
// janelas do servidor).
//
// Numa sessão de usuário:
// - os serviços de método agem como o usuário da sessão: um corpo que nomeia outro usuário é
//   recusado (AutorDoPedido);
// - as rotas de registros, consultas e lotes seguem a tabela de política abaixo (a única): os
//   segredos nunca saem (resumos de senha, senhas das caixas; gravar uma senha de caixa continua
//   valendo, e um valor vazio ou a marca mantém o guardado); as linhas dos cadastros seguem os
//   direitos do grupo na tela, e as de usuários, grupos de acesso e configurações globais também as
//   regras de quem não é administrador (untRegrasAdministracao).
// - a sessão termina no pedido seguinte quando o usuário é desativado ou a senha muda.
#pragma once

#include "model/dbCaixas.h" // MarcaSenhaDefinida
#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

#include <QString>

#include <optional>

// O nome da conta do serviço (dos programas do servidor).
inline const QString ContaServicoHttp = QStringLiteral("Admin");

// O verificador com que o usuário ativo de Login (sem brancos nas pontas, em maiúsculas) entra;
// nada para a conta do serviço, um usuário inativo ou inexistente, ou uma senha fora do resumo.
std::optional<rest::auth::StoredKey> ContaDoUsuario(orm::Database& Banco, const QString& Login);

// As colunas que não saem do servidor numa sessão de usuário (tabela e colunas em minúsculas), por
// qualquer rota: registros, listas, contagens, consultas e relatórios.
const QHash<QString, QStringList>& ColunasRetidas();

// Liga as contas dos usuários e a política de acesso às opções de um serviço HTTP do servidor.
void DefineContasDeUsuarios(rest::Server::Options& Opcoes, orm::Database& Banco);

// A conta do serviço age por inteiro só da máquina do servidor (o laço local e os endereços da
// própria máquina, ou, além do laço local, os de Configurados: a configuração
// EnderecosContaServico de cfg_servidor.ini). De outra máquina (um cliente antigo, que ainda entra
// com ela) só faz o que a atualização pede: as rotas RotasDeFora (nomes de serviços, sem caixa);
// qualquer outra é recusada (409).
void LimitaContaServico(rest::Server::Options& Opcoes, const QStringList& RotasDeFora,
                        const QString& Configurados);

// O ID do usuário ativo da sessão do pedido; 0 quando a sessão é da conta do serviço, o usuário
// não existe mais ou está inativo.
qint64 IDUsuarioDaSessao(orm::Database& Banco, const rest::Request& Pedido);

// Quem age num serviço de método: numa sessão de usuário, o próprio usuário (o IDUsuario do corpo,
// quando vem, tem de ser o dele); na conta do serviço, o IDUsuario do corpo. Nada, com a recusa
// em *Recusa (409), quando o corpo nomeia outro usuário ou o usuário da sessão não está ativo.
std::optional<qint64> AutorDoPedido(orm::Database& Banco, const rest::Request& Pedido, qint64 IDDoCorpo,
                                    const QString& Servico, rest::Response* Recusa);

// Migração: as senhas de usuários ainda guardadas como digitadas viram resumo (a entrada pelo
// serviço só conhece o resumo). Quantas mudaram; -1 numa falha.
int ConverteSenhasAntigas(orm::Database& Banco);
