// untConfiguracoesLogica: a tela de configurações sem a janela. A linha do usuário logado
// (criada no primeiro uso, com TimerRefresh 5 e a fonte da janela) e a linha global da instalação,
// que só aparece para administradores e para os grupos com AcessaConfigGlobal.
//
// Gravar escreve só os campos que o usuário mudou sobre a linha lida de novo do servidor: uma
// mudança feita por outra sessão enquanto esta tela estava aberta não se perde, e a linha global
// só é gravada quando o usuário pode ver "Globais" e mudou algo nela.
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "model/dbConfigUsuario.h"

#include <functional>

class TConfiguracoesLogica {
public:
    explicit TConfiguracoesLogica(TSessaoCliente& Sessao) : sessao_(Sessao) {}

    // Garante a linha do usuário e lê as duas. Falso (com a mensagem do servidor) quando a linha
    // do usuário não pôde ser criada: a tela não abre.
    bool Abre(const QString& Fonte, int FonteTamanho);
    // A aba "Globais": administradores, ou o grupo com AcessaConfigGlobal.
    bool MostraGlobais() const;

    // As linhas como a tela as edita.
    TSQLConfigUsuario Usuario;
    TSQLConfigGlobal Global;
    // As caixas da pesquisa ("order by grupo, nome"), pelo NomeComGrupo.
    const QList<TItemLista>& CaixasPesquisa() const { return caixas_; }

    // "&Salvar": grava o que mudou e aplica os efeitos e o skin do usuário na janela principal.
    bool Salva();
    std::function<void()> AplicaConfiguracoes;

    // A linha do usuário que esta tela criou (0 quando ela já existia).
    qint64 LinhaCriada = 0;

private:
    // Escreve sobre a linha guardada os campos em que Editado difere de Original; falso quando a
    // gravação falhou. Sem diferença, não grava nada.
    bool GravaMudancas(TSQLRecordBase& Editado, TSQLRecordBase& Original);

    TSessaoCliente& sessao_;
    TSQLConfigUsuario usuarioOriginal_;
    TSQLConfigGlobal globalOriginal_;
    QList<TItemLista> caixas_;
};
