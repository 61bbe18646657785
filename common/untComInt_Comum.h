// untComInt_Comum: a mensagem entre os programas (TMensagem), sua forma de texto e o envio pela
// janela de eventos do programa; a lista "§" em que o relay publica as filas e que os receptores
// separam; as configurações do grupo de eventos.
#pragma once

#include "platform/events/Profile.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Tipos de mensagem.
namespace TipoMensagem {
inline constexpr QLatin1String CRIA_PROFILE{"CRIA_PROFILE"};
inline constexpr QLatin1String PING{"PING"};
inline constexpr QLatin1String NOVO_EMAIL{"NOVO_EMAIL"};
inline constexpr QLatin1String ENVIOU_EMAIL_SAIDA{"ENVIOU_EMAIL_SAIDA"};
inline constexpr QLatin1String ENVIAR_EMAILS_AGORA{"ENVIAR_EMAILS_AGORA"};
inline constexpr QLatin1String ATUALIZA_CAIXA{"ATUALIZA_CAIXA"};
inline constexpr QLatin1String ENVIOU_EMAIL_LIXEIRA{"ENVIOU_EMAIL_LIXEIRA"};
inline constexpr QLatin1String APAGOU_SPAM{"APAGOU_SPAM"};
inline constexpr QLatin1String LIMPOU_PASTA_SPAM{"LIMPOU_PASTA_SPAM"};
inline constexpr QLatin1String LIMPOU_LIXEIRA{"LIMPOU_LIXEIRA"};
inline constexpr QLatin1String MARCOU_SPAM{"MARCOU_SPAM"};
inline constexpr QLatin1String DESIGNOU_EMAIL{"DESIGNOU_EMAIL"};
inline constexpr QLatin1String RESPONDEU_EMAIL{"RESPONDEU_EMAIL"};
inline constexpr QLatin1String EMAIL_REJEITADO{"EMAIL_REJEITADO"};
inline constexpr QLatin1String NOVA_TAREFA{"NOVA_TAREFA"};
inline constexpr QLatin1String DESLOGA_USUARIO{"DESLOGA_USUARIO"};
// Resposta do relay a um PING: texto puro, não é uma mensagem.
inline constexpr QLatin1String PONG{"PONG"};
// Resposta do relay a um anúncio recusado (o nome é de outro programa, ou a conexão já tem nomes
// demais), mandada só a quem anunciou, no recurso do nome pedido: texto puro, não é uma mensagem.
inline constexpr QLatin1String NOME_RECUSADO{"NOME_RECUSADO"};
} // namespace TipoMensagem

// Uma mensagem. Forma de texto: para cada campo, na ordem, Nome="valor"; com o valor escapado
// por EscapeQuotes, tudo numa linha só.
struct TMensagem {
    QString Tipo;
    QString Valor;
    QString Caixa;             // ID da caixa em decimal ("0": nenhuma)
    QString IDUsuario_Criou;   // "0": nenhum
    QString IDUsuario_Destino; // "0": nenhum
    QString Criado_Em;         // "dd/MM/yyyy HH:mm:ss" do remetente
    // O carimbo do relay (CarimbaMensagem): o nome anunciado e a identidade provada de quem
    // mandou, e o usuário a cuja sessão a conexão dele está vinculada ("0": nenhum). Só lidos;
    // ToString não os escreve.
    QString Remetente{};
    QString IDRemetente{};
    QString UsuarioRemetente{};

    QString ToString() const;
    // Guarda em cada campo o valor achado no texto; campos ausentes ficam como estão. Texto
    // vazio não muda nada.
    void FromString(const QString& Texto);
};

// O carimbo que o relay põe na frente de cada mensagem que entrega: Remetente="nome";
// IDRemetente="identidade"; UsuarioRemetente="usuário vinculado" (sempre, "0" sem vínculo); e o
// texto como veio. Como o primeiro par de um nome vence, um carimbo
// que o próprio remetente escreva no texto não conta.
QString CarimbaMensagem(const QString& Texto, const QString& Nome, const QString& Identidade,
                        qint64 Usuario = 0);

// Quem mandou uma mensagem entregue pelo relay, pelo carimbo: o próprio servidor (a identidade do
// relay pareado), o monitor (o nome "MONITOR"), um cliente (um nome "computador - [dd-MM-yyyy]"
// de uma conexão vinculada à sessão de um usuário) ou outro qualquer (sem carimbo, sem nome, ou
// um nome de cliente sem vínculo).
enum class TOrigemMensagem { Desconhecida, Servidor, Monitor, Cliente };
TOrigemMensagem OrigemMensagem(const TMensagem& Mensagem, const QString& IdentidadeRelay);
// O computador de um nome de cliente ("" quando o nome não é de cliente). Um nome de cliente é
// "computador - [dd-MM-yyyy]", ou esse mesmo seguido de " " e um número: o equivalente que o
// cliente anuncia quando o seu nome está com outro programa.
QString ComputadorDoNomeCliente(const QString& Nome);

// Cada "\" vira "\\"; depois cada aspa dupla vira \".
QString EscapeQuotes(const QString& Texto);

// Procura Nome (sem diferenciar maiúsculas nas letras ASCII) num texto de pares nome=valor;
// separados por ";". Valor entre aspas: até a próxima aspa não escapada ou o fim do texto, com
// "\" tomando o caractere seguinte ao pé da letra (pode conter ";" e "="). Valor sem aspas: até o
// próximo ";" ou o fim. O primeiro par que casa vence. Sem o nome: Achou falso e Valor = Padrao.
void ParamByNameAsString(const QString& Texto, const QString& Nome, bool& Achou, QString& Valor,
                         const QString& Padrao);

// "Criado_Em" de uma mensagem criada nesse momento.
QString FormataCriadoEm(const QDateTime& Momento);

// ---------------------------------------------------------------------------------------------
// Lista "§": a fila de um programa publicada numa só string.
//
// Os textos na ordem, separados por "§"; um texto vazio ou que contém aspa dupla, "§", espaço ou
// caractere abaixo de 32 vai entre aspas duplas, com as aspas internas dobradas.
QString JuntaListaMensagens(const QStringList& Textos);
// Separa como os receptores sempre separaram: itens entre aspas (aspas dobradas viram uma; sem a
// aspa final, vai até o fim); fora das aspas, espaços e controles também separam itens e "§" no
// fim abre um item vazio.
QStringList SeparaListaMensagens(const QString& Texto);

// ---------------------------------------------------------------------------------------------
// Configurações do tsl.cfg

inline constexpr QLatin1String ProfileGrupoPadrao{"TurmaK7"};
// Grupo dos programas: texto e senha do manager do servidor e senha com que o monitor e o
// cliente respondem ao parear. Os três programas precisam do mesmo valor.
QString LeProfileGrupo();
// Senha de pareamento do manager do próprio monitor (SenhaManagerMonitor, padrão "908172") e do
// cliente (SenhaManagerCliente, padrão "96837").
QString LeSenhaManagerMonitor();
QString LeSenhaManagerCliente();

// A semente (32 bytes) da identidade com que o programa pareia com o relay, guardada em Base64 no
// arquivo "IdentidadeEventos" da pasta de dados do programa (só o dono lê): o relay devolve a fila
// e o recurso do programa a ele mesmo depois de um reinício, e a ninguém mais. Criada na primeira
// vez (e de novo quando o arquivo não tem uma semente válida). Vazia quando não dá para guardar:
// o programa usa então uma identidade nova a cada início.
QByteArray LeIdentidadeEventos();

// O que o servidor provisiona para o monitor que roda ao lado dele, no arquivo "EventosMonitor" da
// pasta de dados do servidor (só o dono lê): a identidade do relay (o monitor só pareia com ela,
// sem adivinhar na primeira vez) e a semente da identidade do monitor (só ela tem o nome
// "MONITOR" no relay). Vazio quando o arquivo não existe ou não se lê.
struct TEventosMonitor {
    QString Relay;
    QByteArray Semente;
};
QString ArquivoEventosMonitor();
TEventosMonitor LeEventosMonitor();
// false quando não deu para gravar (vai para o Loga).
bool GravaEventosMonitor(const TEventosMonitor& Eventos);

// A identidade do relay (a chave que ele provou no pareamento) com que o programa pareou pela
// primeira vez, guardada no arquivo "RelayEventos" da pasta de dados do programa (só o dono lê).
// Daí em diante o programa só pareia com esse relay; para trocar de servidor de propósito, apaga-se
// o arquivo. "" enquanto não há uma guardada.
QString LeRelayConhecido();
// false quando não deu para gravar (vai para o Loga).
bool GravaRelayConhecido(const QString& Identidade);

// Onde a descoberta do monitor e do cliente procura o relay: tsl.cfg EnderecoDescobertaEventos
// (padrão: o endereço de broadcast) e PortaDescobertaEventos (padrão: a porta de descoberta do
// transporte).
QList<events::DiscoveryTarget> AlvosDescobertaEventos();

// ---------------------------------------------------------------------------------------------
// Envio

// Canal da janela de eventos do programa: manda o texto com a dica ao servidor pareado e diz se
// havia um (false: nada foi enviado). Pode ser chamado de qualquer thread.
using TCanalEventos = std::function<bool(const QString& Dica, const QString& Texto)>;
// Instalado pela janela de eventos ao ser criada; vazio ao ser destruída.
void DefineCanalEventos(TCanalEventos Canal);

// Uma linha do registro das janelas "Comunicador Interno": um texto maior que
// MaxLinhaRegistro é cortado e termina em " [...]" (as mensagens dos programas são curtas; um
// texto enorme mostrado inteiro só custaria memória e tempo da janela).
inline constexpr qsizetype MaxLinhaRegistro = 2000;
QString LinhaRegistro(const QString& Texto);

// Monta a mensagem (os três números em decimal, Criado_Em agora) e a manda pelo canal com o
// tipo como dica. Sem servidor pareado o canal decide: o do monitor e o do cliente guardam a
// mensagem até parear (TFilaPareamento); quando o canal recusa (ou não há canal), ela é descartada
// e o descarte vai para o Loga. Uma exceção do canal vai para o Loga. Sempre devolve 0.
int EnviaMensagemInterna(const QString& Tipo, const QString& Valor, qint64 Caixa, qint64 IDUsuario_Criou,
                         qint64 IDUsuario_Destino);

// ---------------------------------------------------------------------------------------------
// Espera do pareamento

// O que um programa manda enquanto não está pareado com o relay (ainda não, ou não mais) espera
// aqui, na ordem, e sai quando ele pareia. No máximo Limite mensagens: passando dele, a mais antiga
// sai e o descarte vai para o Loga. Uma mensagem igual a uma que já espera (mesmo tipo, valor,
// caixa e usuários; só Criado_Em muda) não entra de novo: quem recebe trata as duas do mesmo
// jeito. Duas "NOVO_EMAIL" da mesma caixa não se juntam: o valor é o item que o cliente lê.
// Sem trava: fica na thread do perfil que a esvazia.
class TFilaPareamento {
public:
    static constexpr qsizetype LimitePadrao = 1000;
    explicit TFilaPareamento(qsizetype Limite = LimitePadrao) : limite_(Limite < 1 ? 1 : Limite) {}

    // false quando a mensagem já esperava (nada muda).
    bool Guarda(const QString& Dica, const QString& Texto);
    bool Vazia() const { return itens_.isEmpty(); }
    qsizetype Tamanho() const { return itens_.size(); }
    // Manda cada uma, na ordem, por Envia, e para na primeira que Envia recusa (ela e as seguintes
    // continuam esperando). Devolve quantas saíram.
    qsizetype Esvazia(const std::function<bool(const QString& Dica, const QString& Texto)>& Envia);

private:
    struct TItem {
        QString Dica;
        QString Texto;
        QString Chave;
    };
    QList<TItem> itens_;
    QSet<QString> chaves_;
    qsizetype limite_;
};
