// untUsuariosLogica: o cadastro dos usuários sem a janela. Sobre o núcleo dos cadastros: os
// valores de um usuário novo, a lista de grupos ("(sem grupo)" primeiro), os clientes de que o
// usuário é o atendente padrão, e as conferências antes de gravar:
// - o login é obrigatório, guardado em maiúsculas (como a entrada o procura) e não pode ser o de
//   outro usuário (na inclusão e na troca);
// - quem não é administrador precisa de um grupo;
// - um usuário novo precisa de uma senha (a senha guardada só muda quando uma é digitada);
// - quem não é administrador não liga nem desliga "Administrador", não grava nem apaga um
//   administrador e não troca o próprio grupo (untRegrasAdministracao, a regra que o servidor
//   também confere);
// - o último administrador ativo não perde a marca, não fica inativo e não é apagado.
// As conferências que leem o servidor (login repetido, a linha guardada, os outros
// administradores) rodam no trabalho da gravação ou da exclusão (TCadastro::ConfereGravacao), logo
// antes de escrever; as outras, na hora.
//
// Com trabalhos (a janela), os grupos e os clientes do usuário vêm por trabalhos (CarregaGruposAsync,
// CarregaClientesAsync) e chegam pelos sinais; uma falha deixa o que estava e vem no sinal.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "client/logic/untBaseCadastros.h"

#include <QObject>

#include <functional>

class TUsuariosLogica : public QObject {
    Q_OBJECT
public:
    TUsuariosLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono = nullptr);
    ~TUsuariosLogica() override;

    TCadastro& Cadastro() { return cadastro_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // "(sem grupo)" com o valor 0, depois os grupos por nome, num trabalho (o fim em
    // GruposCarregados).
    void CarregaGruposAsync();
    const QList<TItemLista>& Grupos() const { return grupos_; }
    // Os clientes (ID, Nome) de que o usuário na tela é o atendente padrão; vazia sem ID.
    QList<TItemLista> ClientesDoUsuario() const;
    // Os do usuário do ID num trabalho (o fim em ClientesCarregados); menos de 1: lista vazia na
    // hora. Um pedido mais novo passa o mais velho.
    void CarregaClientesAsync(qint64 IDUsuario);
    const QList<TItemLista>& Clientes() const { return clientes_; }
    // O usuário dos Clientes (-1: nenhum ainda).
    qint64 IDClientes() const { return idClientes_; }

    bool Insere();
    // Confere o que não precisa do servidor e pede a gravação (com trabalhos, verdadeiro é
    // "pedida": o fim vem por TCadastro::Gravou). Falso na recusa (com a mensagem; CampoRecusado
    // diz o editor).
    bool Salva();
    bool Apaga();
    bool EditaAssinaturas();

    // O campo da última recusa (para o foco da janela).
    QString CampoRecusado;
    std::function<bool(QString& Cabecalho, QString& Rodape)> EscolheAssinaturas;

Q_SIGNALS:
    void GruposCarregados(const TResultado& Resultado);
    void ClientesCarregados(const TResultado& Resultado);

private:
    QString Recusa(const QString& Texto, const QString& Campo);
    TCadastro::TConferencia conferenciaGravacao();
    TCadastro::TConferencia conferenciaExclusao(qint64 ID);

    TSessaoCliente& sessao_;
    TCadastro& cadastro_;
    TTrabalhos trabalhos_;
    QList<TItemLista> grupos_;
    QList<TItemLista> clientes_;
    qint64 idClientes_ = -1;
    // O login e a senha digitada da gravação em curso (a sessão segue a senha do próprio usuário).
    QString loginGravando_, senhaGravando_;
};
