// untAuditoria: os e-mails de auditoria do atendimento. Depois que os atendentes responderam aos
// clientes, cada cliente pode receber um e-mail fixo sobre o atendimento (com o nome do atendente,
// a caixa e a data da resposta). A janela principal roda uma passada ao ser criada e depois pelo
// seu timer: para cada caixa com auditoria ligada (EnviaAuditoria) cujo dia da semana está em
// Auditoria_DiasEnvio, acha as respostas dos atendentes arquivadas desde a última passada da caixa
// e põe na fila da caixa de auditoria um e-mail por cliente, no máximo um a cada
// Auditoria_Intervalo dias.
//
// Uma passada que falha numa caixa (servidor fora do ar, gravação recusada) não avança a data da
// caixa (Auditoria_Ultima) nem a do cliente (UltimaAuditoria): a próxima passada tenta de novo.
// Clientes marcados com NaoEnviaAuditoria não recebem o e-mail.
#pragma once

#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TAuditoria {
public:
    // O intervalo do timer da janela: 30 s até a primeira passada em que alguma caixa tem o dia,
    // uma hora dali em diante.
    static constexpr int IntervaloInicial = 30000;
    static constexpr int IntervaloDepois = 3600000;

    enum class TResultado {
        Enviado,     // o e-mail está na fila
        SemEndereco, // nada a enviar (sem endereço, sem item ou sem ticket)
        Falhou       // não ficou nada; a passada tenta de novo depois
    };

    // Config: a linha de configurações do programa (CaixaAuditoria, AssuntoAuditoria,
    // TextoAuditoria).
    explicit TAuditoria(const TSQLConfigGlobal& Config);

    // Relógio da passada; vazio: a hora do sistema (os testes trocam).
    std::function<QDateTime()> Relogio;

    int Intervalo() const { return FIntervalo; }

    // A passada (timer tmrMontaAuditoria da janela principal).
    void MontaAuditoria();

    // Põe na fila o e-mail de auditoria da resposta IDItem (o ticket dela diz o cliente); IDNovo
    // recebe o ID do item criado. Uma falha não deixa item pela metade.
    TResultado CriaEmailAuditoria(const TSQLClientes& Cliente, qint64 IDItem, qint64* IDNovo = nullptr);

    // O início da primeira passada de uma caixa sem passada: DataUltimaAuditoria do
    // cfg_monitor.ini (dd/mm/aaaa hh:nn:ss), ou 30 dias antes de Agora.
    static QDateTime InicioPadrao(const QDateTime& Agora);

private:
    QDateTime Agora() const;
    // false quando alguma resposta da caixa não pôde ser tratada.
    bool AuditaCaixa(qint64 IDCaixa, const QDateTime& Inicio, int IntervaloDias, const QDateTime& Agora);

    const TSQLConfigGlobal& FConfig;
    int FIntervalo = IntervaloInicial;
};
