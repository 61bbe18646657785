// untFuncoesSQL: ajudantes de registro que várias telas e o monitor dividem: nomes de usuários e
// caixas em cache, linhas de histórico dos tickets com os textos padrão, a fila de históricos a
// gravar depois, a linha de exibição de um histórico, o log de erros dos administradores, a
// retirada da lista negra, o comentário de um item, as palavras do dicionário e duas consultas.
//
// Tudo passa pelas operações de registro (ModuloDados()); a trava do processo (TravaGlobal())
// guarda os caches e HistoricoEmailsPendentes e nunca fica presa durante uma operação de
// registro.
#pragma once

#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"
#include "model/dbTickets.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------------------------
// O usuário do programa (o usuário logado do cliente; o monitor não tem)

struct TAtor {
    int ID = 0;
    QString Nome;
    bool Administrador = false;
    QString AcessaTelas; // direitos de tela do grupo do usuário (TSQLGruposAcesso.AcessaTelas)
};

// Instalado pelo programa; sem provedor (ou quando ele responde std::nullopt) não há usuário.
void DefineProvedorAtor(std::function<std::optional<TAtor>()> Provedor);

// ---------------------------------------------------------------------------------------------
// Nomes em cache: guardados na primeira leitura e mantidos até o fim do processo (um nome vazio,
// ou de um ID que não existe, não é guardado e é procurado de novo na próxima chamada).

QString NomeUsuario(qint64 ID);
QString NomeCaixa(qint64 ID);
QString NomeCaixaComGrupo(qint64 ID);
// Traz para os caches, numa consulta por tabela, os nomes que ainda faltam destes IDs: uma lista
// longa pede os nomes das suas linhas de uma vez, não um por linha.
void CarregaNomes(const QList<qint64>& Usuarios, const QList<qint64>& Caixas);

// "?,?,?" para n marcadores (listas "in (...)" com valores ligados).
QString Marcadores(int n);

// O cliente do ticket (carregado pelo ID_Cliente do ticket); o chamador fica com o objeto.
std::unique_ptr<TSQLClientes> ClienteDoTicket(qint64 ID_Ticket);

// Acrescenta uma linha ao log de erros dos administradores (TSQLLogs) com o texto, a data e hora
// atuais e o tipo tlErro (o único; qualquer texto de tipo vira tlErro).
void AddLog(const QString& Texto, const QString& Tipo);

// ---------------------------------------------------------------------------------------------
// Histórico dos tickets

// O texto padrão de uma linha de histórico que só cita quem agiu (sem caixas nem atendentes).
QString TextoHistoricoDoAutor(TTicketHistoricoTipo Tipo, const QString& Autor);

// O endereço que vai para a lista negra: sem espaços nas pontas; havendo "<", o que está entre o
// primeiro "<" e o ">" seguinte; letras A a Z em minúsculas.
QString EnderecoListaNegra(const QString& Texto);

// Grava uma linha de histórico com os valores dados, o usuário do programa (0 sem usuário) e a
// data e hora atuais, e a liga ao ticket (pivô Historico). Texto vazio recebe o texto padrão do
// tipo com o nome do usuário, ou "(AUTOMÁTICO)" sem usuário. Devolve o ID da nova linha.
// NaoAtualiza é aceito pelos chamadores de sempre e não muda nada: a linha é sempre gravada com
// os seus valores.
qint64 RegistraHistorico(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo, const QString& Texto,
                         int CaixaAnterior, int CaixaNovo, int UsuarioAnterior, int UsuarioNovo,
                         bool NaoAtualiza = false);
// Preenche Historico com a linha que RegistraHistorico gravaria (valores, usuário, texto padrão e
// data), sem gravar nada: para quem grava várias linhas num só lote.
void MontaHistorico(TSQLTicketsHistorico& Historico, int ID_Ticket, int ID_TicketItem,
                    TTicketHistoricoTipo Tipo, const QString& Texto, int CaixaAnterior, int CaixaNovo,
                    int UsuarioAnterior, int UsuarioNovo);
qint64 RegistraHistoricoSemAtualizar(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo,
                                     const QString& Texto, int CaixaAnterior, int CaixaNovo,
                                     int UsuarioAnterior, int UsuarioNovo);

// Põe a entrada em HistoricoEmailsPendentes sob ID_TicketItem. Um item que já tem entrada
// pendente: std::runtime_error ("Duplicates not allowed").
void AdicionaHistoricoEmails(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo,
                             const QString& Texto, int CaixaAnterior, int CaixaNovo, int UsuarioAnterior,
                             int UsuarioNovo);

// A linha de exibição da entrada ("" para thtEnviouAuditoria e thtApagouResposta).
QString MontaLinhaHistorico(const TSQLTicketsHistorico& Historico);

// ---------------------------------------------------------------------------------------------
// Lista negra, comentários, dicionário e consultas

// Tira da lista negra o endereço (o que está entre "<" e ">" quando houver): todas as linhas
// dele.
void TiraDaListaNegra(const QString& Endereco);

// Janela de comentário de um item (TfrmAdicionaComentarios, do cliente): mostra a janela para o
// item com o tipo de histórico e devolve o texto do novo comentário quando confirmada com OK,
// std::nullopt quando cancelada.
using TDialogoComentario =
    std::function<std::optional<QString>(qint64 IDTicketItem, TTicketHistoricoTipo Tipo)>;
void DefineDialogoComentario(TDialogoComentario Dialogo);
// O texto que a janela de comentário instalada devolve (nada sem janela ou quando cancelada). Não
// grava nada.
std::optional<QString> PerguntaComentario(qint64 ID_TicketItem, TTicketHistoricoTipo Tipo);

// Mostra a janela de comentário do item; confirmado com um comentário não vazio, grava o
// histórico thtAdicionouComentario com o comentário para o ticket do item e o item. true quando
// gravou. Sem janela instalada: false.
bool AdicionaComentario(qint64 ID_TicketItem);

// A lista completa de palavras do dicionário ortográfico do cliente (TDicionarioCompleto.Existe).
void DefineDicionarioCompleto(std::function<bool(const QString& Palavra)> Existe);

// Acrescenta a palavra (em minúsculas) ao dicionário compartilhado, quando ainda não está lá;
// liberada quando o usuário é administrador ou tem acesso à tela 16, ou quando o dicionário
// completo já a conhece.
void AdicionaPalavraDicionario(const QString& Palavra);

// Roda o SQL pela rota de consultas só de leitura da conexão. Tabelas apenas nomeia as tabelas
// consultadas. Uma falha lança orm::Error com o texto do erro.
std::unique_ptr<orm::ResultTable> ExecutaConsulta(const std::vector<const orm::TableDef*>& Tabelas,
                                                  const QString& SQL);

// true quando o cliente do ticket não tem nenhum item enviado pela equipe (Criado_Por
// tioInterno, Status tisNormal, Definicao tidNormal). Falha da consulta: orm::Error.
bool ClienteSemRespostas(qint64 ID_Ticket);

namespace AjustesTeste {
// Esvazia os caches de nomes (cada teste tem o seu banco).
void LimpaCachesNomes();
} // namespace AjustesTeste
