// dmDados_Cliente: o módulo de dados do cliente. Dono da conexão REST com o servidor durante todo
// o programa: lê servidor e porta de cfg_cliente.ini (perguntando quando falta), confere o elo
// pelo carimbo de hora do servidor, confere o contrato da interface IVersao e, depois da entrada do
// agente, entra no serviço com a conta dele (Login e senha; a senha nunca passa pela rede). Antes
// da entrada não há sessão, a não ser a da conta do serviço quando uma configuração antiga ainda
// guarda a senha dela (aceita, nunca pedida). As perguntas passam pela ponte da interface (Mensagem); o que
// só a janela sabe fazer (a janela de servidor e porta, a atualização, religar os eventos, o relógio do elo)
// a janela instala nos ganchos.
#pragma once

#include "model/dbModelo.h"
#include "model/dbModeloRemoto.h"
#include "platform/rest/Client.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Tdm : public QObject, public TModuloDadosRemoto {
    Q_OBJECT
public:
    explicit Tdm(QObject* Dono = nullptr);
    ~Tdm() override;

    // Abre (ou reabre) a conexão e confere a versão. Falso quando a entrada com a conta Admin
    // falhou ou houve um erro inesperado. Uma tentativa por vez: chamada durante outra (de uma
    // pergunta, do relógio do elo ou de uma operação de registro) devolve falso sem tentar. Fora
    // da thread da interface (um trabalho de tela) só entra de novo no serviço, sem perguntas.
    bool ConectaServidor() override;
    // A conexão com as suas perguntas, de qualquer thread: a do início do programa, que roda numa
    // thread própria antes de haver telas (as perguntas vão à pessoa pela ponte da interface).
    bool ConectaServidorComPerguntas();
    bool Conectando() const { return conectando_; }

    // A janela de conexão (servidor e porta), preenchida com o que está guardado; no Ok grava
    // Servidor e Porta em cfg_cliente.ini. Falso quando cancelada (ou sem janela).
    bool ConfiguracaoInicial();

    // A entrada do agente no serviço com a sua conta: daqui em diante a conexão é a dele.
    enum class TEntrada { Ok, Recusada, SemConexao };
    TEntrada EntraComoUsuario(const QString& Login, const QString& Senha);
    // A saída do agente: a sessão dele termina e a conexão volta a não ter conta.
    void SaiDoUsuario();
    // A senha do agente que entrou foi trocada por este cliente: o servidor encerra as sessões
    // dele, e a que segue entra com a senha nova.
    void SenhaDoAgenteMudou(const QString& Login, const QString& Nova);
    // Se o servidor aceita a senha do usuário, provada numa sessão à parte (nenhum resumo de senha
    // é lido); vazio quando o servidor não respondeu (PegaUltimoErro diz por quê).
    std::optional<bool> ConfereSenhaNoServidor(const QString& Login, const QString& Senha) const;

    // Dá a Outra (uma conexão à parte com o mesmo servidor) a conta com que esta entra: a do agente
    // que entrou; antes da entrada, a do serviço de uma configuração antiga, ou nenhuma.
    void CopiaCredenciais(rest::Client& Outra) const;

    // Chama o serviço ResetaServidorRelatorios (a resposta é ignorada).
    void ResetaServidorRelatorios();

    QString Servidor;
    QString Porta;
    std::unique_ptr<orm::Model> ModeloDB;

    // Ganchos. DialogoServidor: a janela de conexão; recebe os valores atuais e devolve os
    // digitados; falso quando cancelada.
    std::function<bool(QString* servidor, QString* porta)> DialogoServidor;
    // Depois de um "Sim" à pergunta de reconexão: a busca do servidor de eventos de novo.
    std::function<void()> ConectaManager;
    // A atualização pelo servidor; sem ela (ou quando devolve falso) o programa termina.
    std::function<bool()> AtualizaPeloServidor;
    // Ao fim de cada conexão: religa o relógio do elo da janela principal.
    std::function<void()> AoConectar;
    // Depurador preso ao processo (pode ser trocado nos testes).
    std::function<bool()> Depurando;
    // Tempos da conexão (ms); 0 deixa os da biblioteca.
    int TempoConexaoMs = 0;
    int TempoTotalMs = 0;
    // O tempo de uma leitura (registro, lista, contagem, consulta): curto, a tela diz logo que o
    // servidor não respondeu em vez de esperar o tempo de uma gravação.
    int TempoLeituraMs = 15000;

private:
    enum class Tentativa { Ok, SemServidor, SenhaRecusada, Falhou };
    Tentativa TentaConectar();
    bool ConfereVersao();
    bool PerguntaDeNovo();

    // As credenciais com que a conexão entra (vazias: a conta do serviço guardada, ou nenhuma).
    void DefineCredenciais();

    std::unique_ptr<rest::Client> cliente_;
    QString login_, senha_;               // o agente que entrou
    std::atomic<bool> conectando_{false}; // também chamada pelas threads de trabalho das telas
    bool perguntouBD_ = false;
};
