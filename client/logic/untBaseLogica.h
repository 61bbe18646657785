// untBaseLogica: as rotinas livres que as telas do cliente usam, sem janela: limpeza do assunto e
// das marcas de ticket, as caixas que o usuário vê, o uso das respostas prontas, a tela que o
// usuário está vendo (na linha de sessão) e a tela de um ID (só com o direito de acesso).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbCaixas.h"

#include <QString>

#include <memory>

// Tira "RE:" e "RES:" (sem diferença de maiúsculas) do começo do assunto, repetidamente; os brancos
// em volta ficam ("Res: RE: Pedido" dá "  Pedido"). No meio do assunto nada é tirado.
QString TiraPrefixosResposta(const QString& Assunto);

// Tira as marcas de ticket de 11 caracteres ("{" ... "}") enquanto a primeira "{" do texto abre
// uma; para na primeira que não abre. Com LimpaNome (tsl.cfg LimpaNomeImportadoTandem = "1"),
// também corta os 7 últimos caracteres, quando o texto os tem.
QString TiraProtocolos(const QString& Texto, bool LimpaNome);
QString TiraProtocolos(const QString& Texto);

// As caixas que o usuário vê: administrador, todas ("order by grupo, nome"); os demais, as do
// AcessaCaixas do grupo (nenhuma quando a lista é vazia).
std::unique_ptr<TSQLCaixas> PegaCaixasUsuario(TSessaoCliente& Sessao);

// Conta mais um uso da resposta pelo usuário.
void RegistraUsoResposta(TSessaoCliente& Sessao, qint64 IDResposta);
// As respostas que o usuário usou: colunas ID, Qtde, Nome e Texto.
orm::ResultTable PegaRespostasMaisUsadas(TSessaoCliente& Sessao);

// Grava o título da tela na linha de sessão deste cliente (Visualizando): um pedido, que muda só
// esse campo. Falso quando não gravou.
bool SetaVisualizando(TSessaoCliente& Sessao, const QString& Titulo);

// O mesmo num trabalho de Trabalhos (assunto "titulo"): uma falha só fica no log.
void PedeTituloSessao(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Titulo);

// O título de uma tela gravado na linha de sessão num trabalho: a tela não espera; um título mais
// novo passa o que ainda não foi gravado; uma falha só fica no log (o título é informativo).
class TTituloSessao {
public:
    explicit TTituloSessao(TSessaoCliente& Sessao) : sessao_(Sessao), trabalhos_(Sessao) {}
    void Seta(const QString& Titulo);
    TTrabalhos& Trabalhos() { return trabalhos_; }

private:
    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
};

// A janela da tela (a aberta ou uma nova); nula sem a tela registrada ou sem o direito de acesso.
QObject* PegaFormTela(TSessaoCliente& Sessao, TRegistroTelas& Registro, int IDTela);
