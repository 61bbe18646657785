// untEmailsLogica: a tela de e-mails (tela 1) sem a janela.
//
// - As pastas, os seus contadores e a árvore: untPastasEmailLogica (TArvorePastas, ConsultaDaPasta,
//   ContaPastasDasCaixas: os contadores de todas as pastas numa só instrução, sem nenhum ID de item).
// - A lista: untModeloEmailsLogica (TModeloEmails sobre o resultado da consulta da pasta; os nomes
//   do atendente e da caixa vêm na mesma consulta).
// - O painel de leitura e a marca de leitura: untLeituraEmailLogica.
// - A tabela dos botões (EstadoBotoes) e a dos atalhos (AtalhosEmails).
// - TVisaoEmails: o estado da tela (pasta na tela, lista, pastas) e o tratamento das mensagens. A
//   janela usa as formas assíncronas (AbreTela, AbrePasta, AtualizaTudo, MarcaLidoItem): o trabalho
//   de servidor roda nos TTrabalhos da tela e o resultado chega por sinal; as formas síncronas
//   (CriaCaixas, MostraPasta, Atualiza, MarcaLido) fazem o mesmo trabalho de uma vez.
//
// Os contadores de uma pasta são os da contagem mais os itens vistos mudar depois dela: cada
// mudança (item que entra, sai ou muda de leitura) mexe nos contadores uma vez só, por mais que
// seja avisada duas vezes. De um item que a pasta não viu, a linha da lista na tela diz se está na
// pasta; sem ela, a pasta fica incerta e a tela a reconta no servidor (um pedido para todas).
#pragma once

#include "client/email/logic/untLeituraEmailLogica.h"
#include "client/email/logic/untModeloEmailsLogica.h"
#include "client/email/logic/untPastasEmailLogica.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "common/untAnexos.h"
#include "common/untComInt_Comum.h"
#include "model/dbTickets.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

inline constexpr int IDTelaEmails = 1;

// ---------------------------------------------------------------------------------------------
// Botões e atalhos

struct TContextoBotoes {
    bool TemPasta = false;
    TTipoPasta Pasta = TTipoPasta::Caixa;
    bool TemFoco = false;     // uma linha tem o foco
    bool FocoApagado = false; // a linha focada saiu da pasta
    bool FocoSpam = false;    // a linha focada está marcada como SPAM
    int Selecionadas = 0;
    int Linhas = 0;
    bool PodeLimparLixeira = false; // administrador ou Emails_PodeLimparLixeira
};
struct TEstadoBotao {
    bool Habilitado = false;
    bool Visivel = true;
    QString Caption;
};
// Todos os botões da faixa com legenda fixa e os que a tabela decide, pelo nome do componente.
std::map<QString, TEstadoBotao> EstadoBotoes(const TContextoBotoes& C);

struct TAtalho {
    Qt::KeyboardModifiers Modificadores;
    int Tecla;
    QString Botao;
    bool QualquerModificador = false;
};
const std::vector<TAtalho>& AtalhosEmails();
// O botão do atalho (modificadores exatos), "" quando nenhum.
QString BotaoDoAtalho(Qt::KeyboardModifiers Modificadores, int Tecla);

// ---------------------------------------------------------------------------------------------
// Favoritas

struct TFavorita {
    int IDCaixa = 0;
    QString Caption;
};
QList<TFavorita> CarregaFavoritas(TSessaoCliente& Sessao);
// As favoritas do usuário (a leitura da faixa, feita num trabalho): uma consulta e os nomes das
// caixas numa só; a falha com o texto da pessoa.
TResultadoDe<QList<TFavorita>> LeFavoritas(TSessaoCliente& Sessao);
enum class TResultadoFavorita { Adicionada, JaExiste, Recusada, Falhou };
TResultadoFavorita AdicionaFavorita(TSessaoCliente& Sessao, int IDCaixa);
bool ApagaFavorita(TSessaoCliente& Sessao, int IDCaixa);

// ---------------------------------------------------------------------------------------------
// O estado da tela

class TVisaoEmails : public QObject {
    Q_OBJECT
public:
    explicit TVisaoEmails(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Os trabalhos de servidor da tela (Ocupado, OcupadoMudou para a janela).
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Formas assíncronas (a janela usa estas). Cada uma pede um trabalho e avisa por sinal; uma
    // falha deixa o que a tela mostrava e vem no TResultado do sinal.
    // Caixas, contadores e categorias (três pedidos lado a lado); a pasta na tela sai da tela.
    void AbreTela();
    // A lista da pasta (um pedido); um pedido mais novo descarta o anterior. A pasta só passa a ser a
    // da tela quando a lista chega.
    void AbrePasta(int Indice, bool Forca = false);
    // Contadores e o que mudou na pasta na tela desde a sua leitura (dois pedidos, lado a lado);
    // IDFocado volta a linha em Atualizado.
    void AtualizaTudo(qint64 IDFocado = 0);
    // A leitura de um item (um pedido); a linha e os contadores mudam quando o servidor confirma.
    void MarcaLidoItem(qint64 IDItem, bool Lido);
    // A recontagem de uma pasta num trabalho da fila dada (a das abas de composição): aplicada
    // quando a pasta ainda é a mesma.
    void RecontaPasta(int Indice, TTrabalhos& Fila);
    // "Responder" de um e-mail de outro agente: o item passa ao usuário num trabalho da fila dada;
    // então a linha recebe o agente e as pastas da tela são recontadas. Assumido avisa, também na
    // falha (a linha e os contadores ficam como estavam).
    void AssumeEmail(qint64 IDItem, const QString& UsuarioDaLinha, TTrabalhos& Fila);
    // A pasta que foi pedida por último (a da tela, ou a que está chegando).
    int PastaPedida() const { return iPastaPedida; }

    TArvorePastas& Arvore() { return arvore_; }
    TModeloEmails& Modelo() { return modelo_; }
    int PastaAtual() const { return iPastaAtual; }
    qint64 IDUsuario() const { return sessao_.IDUsuario(); }

    // Monta a árvore e conta todas as pastas.
    void CriaCaixas();
    // As cores das categorias (TColor gravado: azul, verde, vermelho do byte alto ao baixo).
    void CarregaCategorias();
    // "Atualizar [F5]": recontagem de todas as pastas, as linhas apagadas saem e a pasta na tela é
    // posta em dia: só os itens que mudaram desde a sua leitura (LePastaDesde), não a pasta
    // inteira (a linha focada volta quando ainda está). Devolve a linha do item focado ou -1.
    int Atualiza(qint64 IDFocado = 0);
    // Mostra a pasta (uma consulta); a mesma pasta já na tela não é lida de novo, salvo Forca.
    bool MostraPasta(int Indice, bool Forca = false);
    // Tira a linha da lista e o item dos contadores das suas pastas.
    void RemoveLinha(int Linha);

    // Marca a leitura (servidor, lista e contadores da pasta do item e da gêmea).
    bool MarcaLido(int Linha, bool Lido);
    bool InverteLido(int Linha);

    TContextoBotoes Contexto(int LinhaFocada, int Selecionadas) const;
    bool PodeLimparLixeira() const;

    // Uma mensagem do relay (texto de TMensagem). O que precisa de uma linha do servidor (um e-mail
    // novo, uma designação na pasta na tela) a lê num trabalho e a aplica quando ela volta, na
    // pasta que estiver na tela então; os contadores mudam (ContadoresMudaram) quando aplicados.
    void TrataMensagemInterna(const QString& Valor);

    // Avisos para a janela.
    std::function<void(int Indice)> PastaMudou;  // legenda ou visibilidade de uma pasta
    std::function<void(int Linha)> LinhaFlagada; // linha marcada como apagada ou mudada

Q_SIGNALS:
    void ContadoresMudaram();
    void TelaAberta(const TResultado& Resultado);
    void PastaAberta(int Indice, const TResultado& Resultado);
    // LinhaFocada: a linha do IDFocado pedido, ou -1.
    void Atualizado(int LinhaFocada, const TResultado& Resultado);
    void LidoMarcado(qint64 IDItem, const TResultado& Resultado);
    void Assumido(qint64 IDItem, const TResultado& Resultado);

private:
    // Se o item de uma linha da lista está na pasta dada: a linha está na pasta da tela, e as
    // pastas são disjuntas (fora a do usuário, dentro da caixa inteira). Talvez: a linha saiu.
    enum class TPertence { Sim, Nao, Talvez };
    TPertence pertence(const TLinhaEmail& Linha, int Pasta) const;
    // As pastas incertas recontadas num trabalho (um pedido para todas).
    void recontaIncertas();
    // Põe a lista da pasta na tela; verdadeiro quando a pasta da tela mudou.
    bool aplicaPasta(int Indice, TListaPasta Lista);
    // Leva a lista na tela às mudanças lidas desde a sua versão: as linhas que saíram saem, as que
    // entraram ou mudaram entram ou são trocadas, e as cinzas de que nada se leu voltam (estão na
    // pasta, como a leitura inteira as traria).
    void aplicaMudancas(TListaPasta Mudancas);
    void tituloAsync(int Indice);
    void aplicaLido(qint64 IDItem, bool Lido, const QString& LidoPor);
    void trataNovoEmail(const TMensagem& M);
    void trataMoveuPara(const TMensagem& M, int Destino);
    void trataLimpouLixeira();
    void trataMarcouSpam(const TMensagem& M);
    void trataDesignouEmail(const TMensagem& M);
    void trataEnviouSaida(const TMensagem& M);
    void flagaLinha(qint64 ID);
    void avisaPasta(int Indice);
    // A linha do item como a pasta a lista, lida do servidor num trabalho; Aplica recebe a linha (na
    // thread da tela) só quando o item pertence à pasta. Uma leitura que falhou fica no registro do
    // programa: o aviso do relay não é pedido de ninguém, e a próxima atualização traz a linha.
    void itemNaPasta(int IDCaixa, qint64 IDItem, std::function<void(const TLinhaEmail&)> Aplica);
    int indiceCaixa(const QString& Texto) const;

    TSessaoCliente& sessao_;
    TArvorePastas arvore_;
    TModeloEmails modelo_;
    TTrabalhos trabalhos_;
    int iPastaAtual = -99999;
    int iPastaPedida = -99999;
    bool bAtualizandoPastas = false;
    bool recontando_ = false;
    // A versão dos itens em que a lista na tela vale (0: a próxima atualização a lê inteira).
    qint64 versaoLista_ = 0;
    qint64 geracaoLista_ = 0; // a geração do banco em que versaoLista_ vale
    // Itens tirados desta lista por este agente: ID -> lido (o aviso que volta do relay os leva ao
    // destino com a leitura certa).
    std::map<qint64, bool> removidos_;
};
