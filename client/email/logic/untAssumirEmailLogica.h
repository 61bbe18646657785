// untAssumirEmailLogica: "Responder" numa linha de outro agente, sem a janela: o direito de
// designar, a pergunta e a gravação que passa o item ao agente.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QString>

// Como "Responder" segue numa linha de outro agente (AssumeEmailParaResponder).
enum class TAssumirEmail { Abre, Recusa, Assume };

// "Responder" numa linha de outro agente: pergunta se o agente quer assumir o e-mail. Sem o
// direito de designar, a recusa aparece e nada se abre. Verdadeiro quando a composição pode abrir
// (a linha já é do agente, a auditoria está editando, ou o agente assumiu; uma gravação que falhou
// ao assumir também deixa abrir).
bool AssumeEmailParaResponder(TSessaoCliente& Sessao, qint64 IDItem, const QString& UsuarioDaLinha,
                              bool EditadoPelaAuditoria);
// A parte da janela: o direito e a pergunta.
TAssumirEmail PerguntaAssumirEmail(TSessaoCliente& Sessao, const QString& UsuarioDaLinha,
                                   bool EditadoPelaAuditoria);
// O trabalho: o item e o ticket passam ao agente e o histórico é gravado, numa requisição só.
TResultado GravaAssumirEmail(TSessaoCliente& Sessao, qint64 IDItem, const QString& UsuarioDaLinha);
