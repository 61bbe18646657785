// untPrincipal_ClienteLogica: o que a janela principal do cliente faz, sem a janela.
//
// - A tabela das telas (ID, bloco, descrição, grupo, tamanho, cor) e o registro das telas que as
//   outras partes do programa trazem: um bloco só aparece quando a sua tela está registrada e o
//   usuário tem o direito de acesso a ela (nunca um bloco que não abre nada).
// - Os contadores dos blocos (tarefas, usuários em pausa, clientes acompanhados, caixas sem
//   atendentes, palavras aguardando aprovação), por contagens, e os textos deles.
// - O lembrete das tarefas: cada passada cobre (passada anterior, agora], com relógio trocável.
// - O gravador do histórico pendente: uma entrada sai da fila só depois de gravada; no fechamento
//   a fila é gravada com prazo.
// - A entrega das mensagens recebidas, o elo com o servidor e o fechamento.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Telas e blocos

enum class TTamanhoBloco { Normal, Grande, ExtraGrande };
enum class TCorBloco { Verde, Amarelo, Vermelho, Azul, Preto, AzulEscuro };

struct TDefBloco {
    int ID = 0;        // ID da tela (Tag do bloco); 0: o bloco "Sobre"
    QString Nome;      // nome do bloco (TileEmail ...)
    QString Descricao; // texto do bloco
    int Grupo = 0;
    TTamanhoBloco Tamanho = TTamanhoBloco::Normal;
    TCorBloco Cor = TCorBloco::Azul;
};

// Os blocos da janela principal na ordem de cada grupo.
const std::vector<TDefBloco>& BlocosPrincipal();
// Descrição de cada tela (as dos blocos e as duas telas só de direitos, 11 e 13).
QMap<int, QString> DescricoesTelas();
// A cor de um bloco na paleta; o fim do gradiente é a cor + 0F0F0F.
QColor CorDoBloco(const TCoresPermitidas& Cores, TCorBloco Cor);
QColor FimGradiente(const QColor& Cor);
// Fundo do quadro de blocos.
QColor CorFundoQuadro();

// O registro das telas: cada parte do programa que traz uma tela a registra com a fábrica da
// janela (devolve um QObject que a janela principal mostra como página do bloco).
class TRegistroTelas {
public:
    using TFabrica = std::function<QObject*()>;
    // Recebe as mensagens entregues à tela de e-mails (tela 1) quando ela está registrada.
    using TReceptor = std::function<void(QObject* Tela, const QString& Texto)>;

    void Registra(int IDTela, TFabrica Fabrica, TReceptor Receptor = {});
    bool Registrada(int IDTela) const { return telas_.count(IDTela) > 0; }
    // A janela da tela: a aberta, ou uma nova; nulo quando não está registrada.
    QObject* PegaFormTela(int IDTela);
    QObject* Aberta(int IDTela) const;
    // Passa o texto à tela (criando-a quando ainda não existe); falso sem receptor.
    bool Entrega(int IDTela, const QString& Texto);
    QList<int> Ids() const;

private:
    struct Tela {
        TFabrica Fabrica;
        TReceptor Receptor;
        QObject* Instancia = nullptr;
    };
    std::map<int, Tela> telas_;
};

// Bloco visível: tela registrada e direito de acesso (administrador: todas). "Sobre" (ID 0)
// aparece só quando a caixa "Sobre" existe.
bool BlocoVisivel(const TSessaoCliente& Sessao, const TRegistroTelas& Registro, const TDefBloco& Bloco,
                  bool TemSobre = false);

// ---------------------------------------------------------------------------------------------
// Contadores dos blocos

struct TContadores {
    qint64 TarefasNovas = 0;
    qint64 TarefasAdiadas = 0;
    qint64 UsuariosEmPausa = 0;
    qint64 ClientesAcompanhados = 0;
    qint64 CaixasSemAtendente = 0;
    qint64 PalavrasPendentes = 0;
};

// As contagens pela conexão da sessão; uma que falha fica com o valor anterior.
void ContaTarefas(TSessaoCliente& Sessao, TContadores& C);
void ContaFluxoEmails(TSessaoCliente& Sessao, TContadores& C);
void ContaAcompanhamento(TSessaoCliente& Sessao, TContadores& C);
void ContaCaixasSemAtendente(TSessaoCliente& Sessao, TContadores& C);
void ContaDicionario(TSessaoCliente& Sessao, TContadores& C);
// Todos os contadores em dois pedidos (as contagens numa instrução; caixas, grupos e usuários por
// grupo noutra).
TResultadoDe<TContadores> LeContadores(TSessaoCliente& Sessao);
void ContaTudo(TSessaoCliente& Sessao, TContadores& C);

// O que cada bloco mostra: o texto do quadro padrão e, quando Visivel, o quadro do contador.
struct TTextoContador {
    QString Padrao;
    bool Visivel = false;
    QString SuperiorEsquerdo;
    QString InferiorEsquerdo;
};
TTextoContador TextoTarefas(const TContadores& C);
TTextoContador TextoFluxoEmails(const TContadores& C);
TTextoContador TextoAcompanhamento(const TContadores& C);
TTextoContador TextoCaixasSemAtendente(const TContadores& C);
TTextoContador TextoDicionario(const TContadores& C);

// ---------------------------------------------------------------------------------------------
// Lembretes das tarefas

class TLembretesTarefas {
public:
    using TRelogio = std::function<QDateTime()>;
    explicit TLembretesTarefas(TRelogio Relogio = {});

    // As tarefas do usuário (novas ou adiadas, com aviso) cujo AvisarEm cai em (passada anterior,
    // agora]. A primeira passada começa no início do minuto em que o objeto foi criado. Um relógio
    // que volta não repete nada: a passada seguinte começa onde a última parou.
    QList<qint64> Passada(TSessaoCliente& Sessao);
    QDateTime UltimaPassada() const { return ultima_; }

private:
    TRelogio relogio_;
    QDateTime ultima_;
};

// ---------------------------------------------------------------------------------------------
// Histórico pendente

class TGravadorHistorico {
public:
    // Grava a primeira entrada pendente (na ordem das chaves). Sai da fila só depois de gravada e
    // ligada ao ticket; uma falha a deixa para a próxima vez, que vem só depois de
    // EsperaAposFalhaMs. Falso quando nada foi gravado.
    bool Passo(TSessaoCliente& Sessao);
    // Grava tudo o que está pendente, parando quando o prazo acaba ou uma gravação falha; devolve
    // quantas entradas ficaram.
    int Esvazia(TSessaoCliente& Sessao, int PrazoMs);
    static int Pendentes();
    // Pausa de Passo depois de uma gravação que falhou (ms).
    int EsperaAposFalhaMs = 3000;

private:
    bool Grava(TSessaoCliente& Sessao);
    QElapsedTimer espera_;
    // Entrada já gravada cujo elo com o ticket falhou: o ID da linha, por item.
    QMap<int, qint64> gravadas_;
};

// ---------------------------------------------------------------------------------------------
// A janela principal sem a janela

class TPrincipalCliente : public QObject {
    Q_OBJECT
public:
    TPrincipalCliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, QObject* parent = nullptr);

    TSessaoCliente& Sessao() { return sessao_; }
    TRegistroTelas& Registro() { return registro_; }
    TContadores& Contadores() { return contadores_; }
    TLembretesTarefas& Lembretes() { return lembretes_; }
    TGravadorHistorico& Historico() { return historico_; }

    // Textos da barra de estado: servidor e usuário.
    QString TextoServidor() const;
    QString TextoUsuario() const;

    // Os trabalhos de servidor da janela principal.
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Conta tudo num trabalho (dois pedidos) e avisa (ContadoresMudaram); uma falha deixa os
    // contadores como estavam.
    void AtualizaContadores();
    // Só as tarefas / o fluxo de e-mails / o acompanhamento (chamados por outras telas), também
    // num trabalho.
    void PoeTileTarefas();
    void PoeTileFluxoEmails();
    void PoeTileAcompanhamento();

    // Elo: uma consulta pequena; com erro, desliga o relógio do elo e reconecta (ConectaServidor
    // religa o relógio ao terminar).
    void ChecaElo();
    // Lembretes: abre um aviso por tarefa e atualiza o contador de tarefas.
    void PassadaLembretes();

    // Uma mensagem recebida do relay.
    void TrataMensagemInterna(const QString& Valor);

    // Fechar: pergunta; falso quando a resposta não é "Sim".
    bool ConfirmaFechamento();
    // Depois do "Sim": grava o histórico pendente (com prazo), apaga a linha de sessão desta
    // sessão e solta o canal de eventos.
    void Encerra(int PrazoHistoricoMs = 10000);

    // Ganchos da janela.
    std::function<void(bool Ligado)> LigaRelogioElo;
    std::function<void(qint64 IDTarefa)> AbreLembrete;
    std::function<void(const QString& Descricao)> AvisoNovaTarefa;
    std::function<void(const QString& Rejeicao)> AvisoRejeicao;

Q_SIGNALS:
    void ContadoresMudaram();

private:
    void contaUm(const QString& Assunto, void (*Conta)(TSessaoCliente&, TContadores&),
                 qint64 TContadores::*Campo1, qint64 TContadores::*Campo2);

    TSessaoCliente& sessao_;
    TRegistroTelas& registro_;
    TContadores contadores_;
    TTrabalhos trabalhos_;
    TLembretesTarefas lembretes_;
    TGravadorHistorico historico_;
};

// Preferências de tela do usuário (TSQLConfigUsuario): efeito e duração da página de detalhe e o
// nome do skin ("Office2013White" gravado quando vazio).
struct TConfigTelaUsuario {
    int Efeito = 0; // TEfeitoTela
    int DuracaoMs = 500;
    QString Skin;
};
TConfigTelaUsuario CarregaConfigTelaUsuario(TSessaoCliente& Sessao);
