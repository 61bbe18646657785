// untCasos: as telas de casos no programa: o registro das telas 8 ("Todos os Tickets"), 17
// ("Atendimentos Telefônicos e Presenciais") e 18 ("Chats Online"), a janela de comentários de
// AdicionaComentario e os ganchos para telas de outras partes do programa.
#pragma once

#include "client/logic/untPrincipal_ClienteLogica.h"

#include <QDate>
#include <QString>

#include <functional>

class QWidget;

struct TGanchosCasos {
    // "Mesclar Clientes": a mescla do cliente com outro; devolve o ID que ficou (> 0 recarrega).
    std::function<qint64(qint64 IDCliente, QWidget* Dono)> MesclaClientes;
    // "Novo E-mail": uma mensagem nova para o endereço.
    std::function<void(const QString& Endereco)> NovoEmailPara;
    // Ativa o bloco da tela na janela principal (mostra a página da tela).
    std::function<void(int IDTela)> AtivaTela;
};
TGanchosCasos& GanchosCasos();

void RegistraTelasCasos(TRegistroTelas& Registro, TSessaoCliente& Sessao);

// A tela de tickets no cliente: ativa o bloco, põe o cliente (nome no rótulo) e, com as duas datas,
// o período livre; depois carrega os casos. Nada acontece sem a tela registrada ou sem o cliente.
void AbreTicketsCliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, qint64 IDCliente,
                        const QDate& DataI = QDate(), const QDate& DataF = QDate());
