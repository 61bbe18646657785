// untPonteTandem: a ponte com o sistema de e-mail Tandem, mais antigo, para a caixa do
// "DetourTandem_IDCaixa" do tsl.cfg: cada item novo dessa caixa vai também para o banco Firebird
// do Tandem (WIN1252), com o texto arquivado na pasta compartilhada do Tandem.
//
// Configurações (tsl.cfg, sem valores padrão): "PathTandem" (o banco: "host/porta:caminho" ou um
// caminho local), "SenhaTandem" (a senha do SYSDBA, selada com a chave da máquina; um valor às
// claras também é aceito), "PastaTandem" (a pasta compartilhada) e "DestinatarioTandem" (o
// endereço gravado como destinatário das linhas de entrada).
#pragma once

#include "platform/firebird/FirebirdConnection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TSQLTicketsItem;

struct TConfigTandem {
    firebird::Params Banco;
    QString Pasta;        // pasta compartilhada, com "/" no fim
    QString Destinatario; // PARA das linhas de entrada
    // Remetente das mensagens do sistema de pedidos do fabricante ("RemetenteSistemaPedidos");
    // vazio: nenhuma mensagem passa pela regra do sistema de pedidos.
    QString RemetentePedidos;
};

// O conteúdo da entrada Entrada (sem diferenciar maiúsculas, em qualquer pasta do pacote) do
// pacote zip; só ela é lida, nada é extraído para o disco. std::runtime_error quando o pacote não
// abre ou não tem a entrada.
QByteArray LeEntradaPacote(const QString& Pacote, const QString& Entrada);

// As configurações do tsl.cfg; std::nullopt, com *Erro, quando falta uma ou a senha não abre.
std::optional<TConfigTandem> LeConfigTandem(QString* Erro);

// Um item a desviar e a pasta dele.
struct TItemDesvio {
    const TSQLTicketsItem* Item = nullptr;
    QString Pasta;
};

class TPonteTandem {
public:
    explicit TPonteTandem(TConfigTandem Config);

    // A regra das mensagens do sistema de pedidos (só para o remetente configurado): o cliente do
    // endereço "Email para envio da CHAVE:" do texto (senão o do remetente) é achado ou criado
    // ("Razao Social :" como nome), ligado ao ticket, e o item passa a ter o nome dele; o texto vai
    // para o arquivo "texto" da pasta do item. Devolve as linhas do texto (vazia fora da regra) e
    // atualiza Item.Cliente.
    QStringList RegraSistemaPedidos(TSQLTicketsItem& Item, const QString& PastaItem);

    // DesviaParaTandem: cliente, protocolo, linha de entrada e histórico no banco do Tandem, e o
    // arquivo "texto" da pasta do item compactado em PastaTandem + "dataN/W000011/" + P + ".ctx"
    // (P: o protocolo sem "{", "}" e "."). As linhas só são confirmadas depois de o arquivo estar
    // gravado (e levado ao disco); numa falha nada fica (nem linhas, nem arquivo) e
    // std::runtime_error sai com o motivo.
    void Desvia(const TSQLTicketsItem& Item, const QString& PastaItem);

    // Desvia para vários itens, na ordem, numa só transação do Tandem: as linhas de cada item num
    // só comando, os arquivos de todos levados ao disco juntos e então um commit. Cada item vai
    // inteiro ou não vai: a falha de um (as linhas ou o arquivo dele) não segura os outros; a do
    // commit é de todos. Devolve, por item, "" quando foi ou o motivo da falha.
    QStringList DesviaGrupo(const QList<TItemDesvio>& Itens);

    // ImportaSaidaTandem: cada linha de "saida" (workspace 11) cujo protocolo é de um ticket vira
    // um item de saída desse ticket (o primeiro item do protocolo vai para o arquivo morto), com o
    // arquivo "Texto" do pacote da linha (PastaTandem + "dataN/" + nome_arquivo) como email.txt;
    // as linhas tratadas saem de "saida". Uma linha sem ticket ou sem pacote legível fica e vai para
    // o log. Cada item leva a marca da sua linha (no UIDL), gravada com ele: uma linha que já virou
    // item (a exclusão dela falhou depois) só sai da tabela, nunca vira outro item. Devolve quantos
    // itens foram criados; um erro do banco do Tandem sai como firebird::Error.
    int ImportaSaida(const std::function<void(const QString&)>& Log);

    // O nome do arquivo do protocolo na pasta do Tandem (P acima).
    static QString NomeArquivo(const QString& Protocolo);

private:
    void Conecta();

    TConfigTandem config_;
    firebird::Connection banco_;
};

// O gancho de GravaEmail para a caixa do desvio: uma ponte do processo (feita na primeira vez com
// as configurações do tsl.cfg) desvia os itens de um grupo gravado (DesviaGrupo, com a pasta de
// cada um). Devolve, por item, "" ou o motivo da falha; configurações ausentes saem como exceção.
QStringList DesviaParaTandem(const QList<const TSQLTicketsItem*>& Itens);

// O gancho da sessão SMTP da caixa do desvio, com a mesma ponte do processo.
int ImportaSaidaTandem(const std::function<void(const QString&)>& Log);
