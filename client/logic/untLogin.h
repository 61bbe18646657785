// untLogin: a entrada de um agente (a lógica da janela TfrmSplash) e a linha de sessão.
//
// ValidaUsuario entra no serviço com o login e a senha do agente (o servidor confere a prova; a
// senha não passa pela rede, e o resumo guardado nunca sai do servidor), registra a sessão e
// carrega o grupo. As perguntas passam pela ponte da
// interface (Mensagem).
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QString>
#include <QStringList>

enum class TResultadoLogin {
    Ok,          // usuário ativo, sessão gravada
    Invalido,    // login ou senha errados, ou usuário inativo (mensagem mostrada)
    NaoDerrubou, // o usuário já estava logado e o agente não quis derrubar a outra sessão
    Falhou       // a linha de sessão não foi gravada
};

// O login e a senha de "/AUTOLOGON login senha" (primeiro parâmetro, qualquer caixa); vazios sem.
struct TAutoLogon {
    QString Login;
    QString Senha;
    bool Presente = false;
};
TAutoLogon LeAutoLogon(const QStringList& Argumentos);
// Apaga a senha de "/AUTOLOGON" na área de argumentos do processo (o que /proc/<pid>/cmdline mostra).
void ApagaSenhaDosArgumentos(int argc, char** argv);

// Confere login (em maiúsculas) e senha; no Ok a sessão fica com o usuário, o grupo (quem não é
// administrador) e o ID da linha de sessão.
TResultadoLogin ValidaUsuario(TSessaoCliente& Sessao, const QString& Login, const QString& Senha);

// A linha de sessão: quando o usuário já tem outra, pergunta se derruba; "Sim" apaga todas as do
// usuário e avisa o outro computador ("DESLOGA_USUARIO", logo depois de vincular o elo de eventos
// a esta sessão: o relay só a aceita de um elo do próprio usuário). Depois insere a desta sessão.
bool RegistraUsuarioLogado(TSessaoCliente& Sessao, const TSQLUsuarios& Usuario);
// O vínculo do elo de eventos com a sessão: Eventos.PedeBilhete pede o bilhete ao serviço
// ("BilheteEventos") e Eventos.PedeRelay a identidade do relay ("RelayEventos"), cada um num
// trabalho pela conexão da sessão. O elo aprende o relay e vincula-se quando o agente entra
// (RegistraUsuarioLogado), e vincula-se de novo a cada novo pareamento.
void LigaVinculoEventos(TSessaoCliente& Sessao, TComIntCliente& Eventos);
// Apaga a linha de sessão que esta sessão inseriu (e só ela).
void ApagaUsuarioLogado(TSessaoCliente& Sessao);

// A linha de configurações globais: LocalizacaoArquivos vazia recebe a pasta "Arquivo" ao lado do
// programa, TimerAvisoEmailsRejeitados 0 recebe 5 (a linha só é gravada quando mudou). A raiz de
// arquivos do tsl.cfg vale só para este cliente.
void CarregaConfigGlobal(TSessaoCliente& Sessao);
