// untAdministracaoComum: o que as telas de administração (caixas, alteração em lote, usuários,
// grupos de acesso e configurações) dividem: o item de uma lista (ID e texto), o aviso
// ATUALIZA_CAIXA ao monitor e a conferência de um direito numa tela.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbGruposAcesso.h"

#include <QList>
#include <QString>

// IDs das telas de administração.
inline constexpr int IDTelaConfiguracoes = 2;
inline constexpr int IDTelaCaixas = 3;
inline constexpr int IDTelaUsuarios = 5;
inline constexpr int IDTelaGruposAcesso = 6;

// Um item de lista: o ID e o texto mostrado.
struct TItemLista {
    qint64 ID = 0;
    QString Texto;
    bool operator==(const TItemLista&) const = default;
};

// O direito na tela: administrador, todos; os outros, pelo grupo.
bool TemDireito(const TSessaoCliente& Sessao, int IDTela, TAcesso Acesso);

// Lê uma coluna de texto de uma consulta pela conexão da sessão: uma linha por registro, na ordem
// lida. Vazia quando a consulta falha.
QList<TItemLista> LeLista(TSessaoCliente& Sessao, const orm::TableDef& Tabela, const QString& CampoTexto,
                          const QString& Where, const QVariantList& Params = {});
// O mesmo num trabalho de tela (pela conexão da sessão, que o trabalho dá), com a falha da leitura
// no resultado ("Oque: motivo").
TResultadoDe<QList<TItemLista>> LeListaDoServidor(TSessaoCliente& Sessao, const orm::TableDef& Tabela,
                                                  const QString& CampoTexto, const QString& Where,
                                                  const QVariantList& Params, const QString& Oque);
