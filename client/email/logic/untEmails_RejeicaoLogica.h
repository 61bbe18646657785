// untEmails_RejeicaoLogica: o aviso dos e-mails rejeitados do agente supervisionado, sem a janela.
//
// O aviso abre quando chega o EMAIL_REJEITADO do supervisor para este usuário e, depois, pelo
// relógio tmrRejeicoes (TimerAvisoEmailsRejeitados minutos, só para usuários supervisionados),
// enquanto restar um e-mail rejeitado na caixa de saída. Um aviso de cada vez: com um aberto o
// relógio fica parado e uma nova rejeição só troca o texto; fechado o aviso, o relógio volta a
// contar do começo. A leitura de cada volta do relógio roda num trabalho, fora da thread da janela.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QObject>
#include <QString>
#include <QTimer>

class TLembreteRejeicoes : public QObject {
    Q_OBJECT
public:
    explicit TLembreteRejeicoes(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    // Liga o relógio quando o usuário é supervisionado (Auditoria uaEhAuditado); intervalo de
    // TimerAvisoEmailsRejeitados minutos (0 vale 5). Falso quando o relógio não foi ligado.
    bool Inicia();
    // Um EMAIL_REJEITADO para este usuário (Valor: o motivo).
    void Rejeitado(const QString& Motivo);
    // Uma volta do relógio: o motivo do e-mail rejeitado mais antigo ainda na caixa de saída.
    void Passada();
    // O aviso foi fechado: o relógio volta a contar.
    void AvisoFechado();

    bool AvisoAberto() const { return avisoAberto_; }
    // A leitura de uma volta do relógio (testes: Espera).
    TTrabalhos& Trabalhos() { return trabalhos_; }
    QString Motivo() const { return motivo_; }

    QTimer tmrRejeicoes;

Q_SIGNALS:
    // Abre o aviso com o texto, ou troca o texto do aviso aberto.
    void MostraAviso(const QString& Motivo);

private:
    void mostra(const QString& Motivo);

    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
    bool avisoAberto_ = false;
    bool ligado_ = false;
    QString motivo_;
};
