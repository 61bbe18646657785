// untEmails_AcoesItem: as ações da faixa sobre os itens da lista da tela de e-mails (fechar caso,
// apagar / restaurar, designar, comentários, prioridade, categorias, enviar agora, cliente e
// tickets) e o menu da linha focada. O que cada ação faz está em logic/untAcoesEmailLogica; aqui
// só a ligação com a janela.
#pragma once

#include <QString>

#include <functional>

// As telas de outras partes do programa que as ações abrem; o programa as instala. Sem elas a
// ação não faz nada.
struct TGanchosAcoesItem {
    // "Abrir Cliente": o cadastro de clientes no cliente.
    std::function<void(qint64 IDCliente)> AbreCliente;
    // "Abrir Tickets": a tela de tickets do cliente, com o protocolo ("{...}") em foco.
    std::function<void(qint64 IDCliente, const QString& Protocolo)> AbreTicketsCliente;
    // "Acompanhar Cliente": o bloco de acompanhamento da janela principal conta de novo.
    std::function<void()> AtualizaAcompanhamento;
};
TGanchosAcoesItem& GanchosAcoesItem();
