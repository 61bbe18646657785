// untWizardLogica: o que o assistente de configuração faz, sem a janela. Numa instalação nova o
// administrador troca a senha inicial do usuário ADMIN e cadastra a primeira caixa; o assistente
// só aparece a administradores e só enquanto uma das duas coisas falta.
//
// A janela pergunta e grava por trabalhos (PrecisaMostrarAsync, AvancaAsync): o servidor responde
// numa thread de trabalho e o resultado volta à thread da janela. Uma recusa (senha errada, senhas
// que não conferem, campo faltando) é um aviso à pessoa com o campo a focar; uma falha do servidor
// é um TResultado; nos dois casos o passo fica.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QString>

#include <functional>

enum class TPosicaoWizard { pwBemVindo, pwUsuario, pwCaixa, pwFinal };

struct TDadosCaixaWizard {
    QString Email;
    QString Pop3;
    QString SMTP;
    QString Usuario;
    QString Senha;
    // Porta e "Conexão Segura" (0 nenhuma, 1 SSL implícita, 2 SSL explícita) de cada lado, como no
    // cadastro de caixas; a porta vazia fica a padrão (110 e 587).
    QString Pop3Porta = QStringLiteral("110");
    int Pop3SSLTipo = 0;
    QString SMTPPorta = QStringLiteral("587");
    int SMTPSSLTipo = 0;
};

// O que o servidor diz da instalação: o ADMIN ainda tem a senha inicial; não há caixa.
struct TFaltasWizard {
    bool Usuario = false;
    bool Caixa = false;
};

// A recusa de um passo: o aviso (vazio: aceito) e o campo a focar.
struct TRecusaWizard {
    QString Texto;
    QString Campo;
    bool Erro = false; // aviso de erro (campo faltando); senão, de informação
};

class TWizard {
public:
    explicit TWizard(TSessaoCliente& Sessao) : sessao_(Sessao), trabalhos_(Sessao) {
        trabalhos_.Oque = QStringLiteral("Não foi possível concluir o passo do assistente");
    }

    // Decide se o assistente aparece: só a administradores, e quando a senha do ADMIN ainda é a
    // inicial (o servidor responde; nenhum arquivo local guarda a senha inicial) ou quando não há
    // caixa. Uma pergunta que falhou não mostra o assistente (fica no log). A pergunta vai num
    // trabalho; Pronto recebe a resposta na thread do TWizard.
    void PrecisaMostrarAsync(std::function<void(bool Precisa)> Pronto);
    bool PrecisaUsuario = true;
    bool PrecisaCaixa = true;
    // A leitura da pergunta (pela conexão do trabalho que chama).
    static TResultadoDe<TFaltasWizard> LeFaltas(TSessaoCliente& Sessao);

    TPosicaoWizard Posicao = TPosicaoWizard::pwBemVindo;
    // O título do passo com a sua posição ("Bem-vindo (1/4)") e o texto do botão.
    QString Titulo() const;
    QString TextoBotao() const;
    // Executa o passo atual e vai ao próximo, com a gravação (a nova senha do ADMIN, como resumo;
    // a caixa) num trabalho. Pronto recebe, na thread do TWizard, a falha do servidor (o passo
    // fica) ou o sucesso; uma recusa é avisada pela ponte antes de Pronto, com CampoComErro (o
    // campo que falta na caixa, antes de ir ao servidor: falso, nada pedido). No último passo,
    // sucesso sem mudar de passo (a janela fecha). Enquanto um passo grava, Gravando() e outro
    // pedido é recusado (falso).
    bool AvancaAsync(const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma,
                     const TDadosCaixaWizard& Caixa, std::function<void(const TResultado&)> Pronto);
    bool Gravando() const { return gravando_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // A nova senha é aceitável enquanto digitada (iguais e diferente da senha padrão digitada, que
    // é a inicial).
    bool SenhasConferem(const QString& NovaSenha, const QString& Confirma, const QString& SenhaPadrao) const;
    // O grupo da caixa: o domínio do endereço até o primeiro ponto.
    static QString GrupoDaCaixa(const QString& Email);

    // Qual campo a janela deve focar depois de uma falha ("SenhaPadrao", "NovaSenha", ou o nome
    // do campo da caixa que falta).
    QString CampoComErro;

private:
    // Pergunta ao servidor (serviço AdminComSenhaInicial) se o ADMIN ainda tem a senha inicial.
    static TResultadoDe<bool> AdminComSenhaInicial();
    // As gravações dos passos (pela conexão do trabalho): a recusa, ou vazia quando gravou.
    static TResultadoDe<TRecusaWizard> GravaSenha(TSessaoCliente& Sessao, const QString& SenhaPadrao,
                                                  const QString& NovaSenha, const QString& Confirma);
    // A caixa nova (o seu ID); o aviso ao monitor fica para a thread do TWizard (avisaCaixa).
    static TResultadoDe<qint64> GravaCaixa(TSessaoCliente& Sessao, const TDadosCaixaWizard& Caixa);
    void avisaCaixa(qint64 IDCaixa);
    // O campo que falta na caixa (a recusa), sem ir ao servidor.
    static TRecusaWizard FaltaNaCaixa(const TDadosCaixaWizard& Caixa);
    // Mostra a recusa pela ponte; falso quando houve.
    bool avisa(const TRecusaWizard& Recusa);
    // O passo seguinte ao que acabou de gravar.
    void segue();

    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
    bool gravando_ = false;
};
