// untWizardLogica: o que o assistente de configuração faz, sem a janela. Numa instalação nova o
// administrador troca a senha inicial do usuário ADMIN e cadastra a primeira caixa; o assistente
// só aparece a administradores e só enquanto uma das duas coisas falta.
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QString>

enum class TPosicaoWizard { pwBemVindo, pwUsuario, pwCaixa, pwFinal };

struct TDadosCaixaWizard {
    QString Email;
    QString Pop3;
    QString SMTP;
    QString Usuario;
    QString Senha;
};

class TWizard {
public:
    explicit TWizard(TSessaoCliente& Sessao) : sessao_(Sessao) {}

    // Decide se o assistente aparece: só a administradores, e quando a senha do ADMIN ainda é a
    // inicial (o servidor responde; nenhum arquivo local guarda a senha inicial) ou quando não há
    // caixa.
    bool PrecisaMostrar();
    bool PrecisaUsuario = true;
    bool PrecisaCaixa = true;

    TPosicaoWizard Posicao = TPosicaoWizard::pwBemVindo;
    // O título do passo com a sua posição ("Bem-vindo (1/4)") e o texto do botão.
    QString Titulo() const;
    QString TextoBotao() const;
    // Executa o passo atual e vai ao próximo; falso quando a ação falhou (o passo fica). No último
    // passo devolve verdadeiro sem mudar de passo (a janela fecha).
    bool Avanca(const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma,
                const TDadosCaixaWizard& Caixa);

    // Confere a senha atual do ADMIN e grava a nova (como resumo).
    bool TrocaSenhaPadrao(const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma);
    // A nova senha é aceitável enquanto digitada (iguais e diferente da senha padrão digitada, que
    // é a inicial).
    bool SenhasConferem(const QString& NovaSenha, const QString& Confirma, const QString& SenhaPadrao) const;
    // Cadastra a caixa; falso quando falta um campo (com a mensagem) ou a gravação falhou.
    bool CadastraCaixa(const TDadosCaixaWizard& Caixa);
    // O grupo da caixa: o domínio do endereço até o primeiro ponto.
    static QString GrupoDaCaixa(const QString& Email);

    // Qual campo a janela deve focar depois de uma falha ("SenhaPadrao", "NovaSenha", ou o nome
    // do campo da caixa que falta).
    QString CampoComErro;

private:
    // Pergunta ao servidor (serviço AdminComSenhaInicial) se o ADMIN ainda tem a senha inicial.
    bool AdminComSenhaInicial();
    TSessaoCliente& sessao_;
};
