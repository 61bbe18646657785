// untConfiguracoesLogica: a tela de configurações sem a janela. A linha do usuário logado
// (criada no primeiro uso, com TimerRefresh 5 e a fonte da janela) e a linha global da instalação,
// que só aparece para administradores e para os grupos com AcessaConfigGlobal.
//
// Gravar escreve só os campos que o usuário mudou, as duas linhas num lote só (um pedido, uma
// transação do servidor), sem ler antes: uma mudança feita por outra sessão enquanto esta tela
// estava aberta não se perde, e a linha global só é gravada quando o usuário pode ver "Globais" e
// mudou algo nela. Depois a tela mostra as linhas como ficaram guardadas.
//
// A janela usa AbreAsync e SalvaAsync: a leitura (com a criação da linha do usuário) e a
// gravação rodam em trabalhos e o fim vem em Aberta / Salvou; uma falha deixa a tela como estava.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "model/dbConfigUsuario.h"

#include <QObject>

#include <functional>

class TConfiguracoesLogica : public QObject {
    Q_OBJECT
public:
    explicit TConfiguracoesLogica(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Garante a linha do usuário e lê as duas, num trabalho (o fim em Aberta; a falha já mostrada:
    // quando a linha do usuário não pôde ser criada, a tela não abre).
    void AbreAsync(const QString& Fonte, int FonteTamanho);
    // A aba "Globais": administradores, ou o grupo com AcessaConfigGlobal.
    bool MostraGlobais() const;

    // As linhas como a tela as edita.
    TSQLConfigUsuario Usuario;
    TSQLConfigGlobal Global;
    // As caixas da pesquisa ("order by grupo, nome"), pelo NomeComGrupo.
    const QList<TItemLista>& CaixasPesquisa() const { return caixas_; }

    // "&Salvar": grava o que mudou e aplica os efeitos e o skin do usuário na janela principal, num
    // trabalho: o fim em Salvou (a falha já mostrada); enquanto não volta, Gravando() é verdadeiro
    // e outro pedido é recusado.
    bool SalvaAsync();
    bool Gravando() const { return gravando_; }
    std::function<void()> AplicaConfiguracoes;
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // A linha do usuário que esta tela criou (0 quando ela já existia).
    qint64 LinhaCriada = 0;

    // O que a abertura lê e o que a gravação leva e traz (por valor, para a thread do trabalho).
    struct TLinhas {
        std::shared_ptr<TSQLConfigUsuario> Usuario;
        std::shared_ptr<TSQLConfigGlobal> Global; // nulo: não lido (ou não gravado)
        qint64 LinhaCriada = 0;
        QList<TItemLista> Caixas;
    };

Q_SIGNALS:
    void Aberta(const TResultado& Resultado);
    void GravandoMudou(bool Gravando);
    void Salvou(const TResultado& Resultado);

private:
    void poeAbertura(const TLinhas& Linhas);
    // A gravação pedida pelo que mudou; falso quando não há nada a gravar.
    struct TPedidoGravacao;
    TPedidoGravacao pedido() const;
    void gravado(const TLinhas& Lidas, const TPedidoGravacao& Pedido);

    TSessaoCliente& sessao_;
    TSQLConfigUsuario usuarioOriginal_;
    TSQLConfigGlobal globalOriginal_;
    QList<TItemLista> caixas_;
    TTrabalhos trabalhos_;
    bool gravando_ = false;
};
