// untUsuariosLogica: o cadastro dos usuários sem a janela. Sobre o núcleo dos cadastros: os
// valores de um usuário novo, a lista de grupos ("(sem grupo)" primeiro), os clientes de que o
// usuário é o atendente padrão, e as conferências antes de gravar:
// - o login é obrigatório, guardado em maiúsculas (como a entrada o procura) e não pode ser o de
//   outro usuário (na inclusão e na troca);
// - quem não é administrador precisa de um grupo;
// - um usuário novo precisa de uma senha (a senha guardada só muda quando uma é digitada);
// - só um administrador liga ou desliga "Administrador"; quem não é administrador não troca o
//   próprio grupo;
// - o último administrador ativo não perde a marca, não fica inativo e não é apagado.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "client/logic/untBaseCadastros.h"

#include <functional>

class TUsuariosLogica {
public:
    TUsuariosLogica(TSessaoCliente& Sessao, TCadastro& Cadastro);

    TCadastro& Cadastro() { return cadastro_; }

    // "(sem grupo)" com o valor 0, depois os grupos por nome.
    void CarregaGrupos();
    const QList<TItemLista>& Grupos() const { return grupos_; }
    // Os clientes (ID, Nome) de que o usuário na tela é o atendente padrão; vazia sem ID.
    QList<TItemLista> ClientesDoUsuario() const;

    bool Insere();
    // As conferências; na recusa, a caixa de mensagem e o nome do campo que deve receber o foco.
    // Vazio quando a linha pode ser gravada.
    QString Confere();
    bool Salva();
    bool Apaga();
    bool EditaAssinaturas();

    // O campo da última recusa (para o foco da janela).
    QString CampoRecusado;
    std::function<bool(QString& Cabecalho, QString& Rodape)> EscolheAssinaturas;

private:
    // Quantos administradores ativos há além do usuário do ID.
    std::optional<qint64> OutrosAdministradoresAtivos(qint64 ID) const;
    QString Recusa(const QString& Texto, const QString& Campo);

    TSessaoCliente& sessao_;
    TCadastro& cadastro_;
    QList<TItemLista> grupos_;
};
