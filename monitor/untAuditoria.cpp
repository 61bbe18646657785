/*
 * Finds the attendants' replies that call for an audit e-mail and writes that e-mail as an
 * outgoing ticket item. MontaAuditoria walks the mailboxes due today, AuditaCaixa walks one
 * mailbox's replies and guards each client's date, and CriaEmailAuditoria builds the item, its
 * email.txt and its link to the ticket. A failed reply becomes Falhou or a logged exception,
 * AuditaCaixa turns that into false, and MontaAuditoria then leaves the mailbox date alone. The
 * mailbox date sets where the search starts; the client date stops a second e-mail when the same
 * replies are read again.
 */
#include "monitor/untAuditoria.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "monitor/dmDados_Monitor.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <stdexcept>

namespace {

std::runtime_error Falha(const QString& Texto) {
    return std::runtime_error(Texto.toStdString());
}

// As respostas de atendentes (Criado_Por tioInterno, Definicao tidNormal) arquivadas (Localizacao
// tilArquivo) nos tickets da caixa, criadas depois do início, com o cliente do ticket. A caixa e
// o início vão como parâmetros.
const QString kConsultaRespostas = QStringLiteral(
    "SELECT TicketsItem.Para, Clientes.id, TicketsItem.ID FROM Tickets "
    "INNER JOIN TicketsItem ON (Tickets.ID = TicketsItem.ID_Ticket) "
    "INNER JOIN Clientes ON (Tickets.ID_Cliente = Clientes.ID) "
    "WHERE (Tickets.ID_Caixa in (?) ) and (TicketsItem.Localizacao=3) and (TicketsItem.Definicao=0) "
    "and (TicketsItem.Criado_Por=1) and (TicketsItem.Criado_EM>?) ORDER BY TicketsItem.ID");

// O texto com a primeira ocorrência de Marca trocada por Valor.
QString TrocaPrimeira(const QString& Texto, const QString& Marca, const QString& Valor) {
    // A text without the marker comes back unchanged, so the configured text may leave out any of
    // the three markers; a second copy of the same marker stays as it is.
    const qsizetype i = Texto.indexOf(Marca);
    if (i < 0)
        return Texto;
    QString resultado = Texto;
    return resultado.replace(i, Marca.size(), Valor);
}

// O registro do ID, carregado por WHERE (uma linha que não existe não é erro); nullptr quando ele
// não existe. Uma falha do servidor lança.
template <class T> std::unique_ptr<T> CarregaPorID(qint64 ID, const char* Oque) {
    auto registro = T::CriaEPopula(QStringLiteral("ID=?"), {ID});
    // A false fillOne may mean no row or a failed query; the last error text read below tells the
    // two apart.
    if (registro->fillOne() && registro->ID == ID)
        return registro;
    const QString erro = ModuloDados().PegaUltimoErro();
    if (!erro.isEmpty())
        throw Falha(
            QStringLiteral("Não foi possível ler %1 %2: %3").arg(QLatin1String(Oque)).arg(ID).arg(erro));
    return nullptr;
}

} // namespace

TAuditoria::TAuditoria(const TSQLConfigGlobal& Config) : FConfig(Config) {}

QDateTime TAuditoria::Agora() const {
    return Relogio ? Relogio() : QDateTime::currentDateTime();
}

QDateTime TAuditoria::InicioPadrao(const QDateTime& Agora) {
    // The full formats come first, then a date alone, which counts from midnight. An empty or
    // unreadable setting matches none of them and falls to the 30 days at the end.
    const QString texto = LeConfigMonitor(QStringLiteral("DataUltimaAuditoria"), QString()).trimmed();
    for (const char* formato :
         {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy H:mm:ss", "d/M/yyyy H:mm"}) {
        const QDateTime data = QDateTime::fromString(texto, QString::fromLatin1(formato));
        if (data.isValid())
            return data;
    }
    const QDate dia = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    if (dia.isValid())
        return QDateTime(dia, QTime(0, 0));
    return Agora.addDays(-30);
}

void TAuditoria::MontaAuditoria() {
    const QDateTime agora = Agora();
    const QDate hoje = agora.date();
    // Qt numbers Monday 1 to Sunday 7, so the remainder gives Sunday 0 and Saturday 6: "0111110"
    // in Auditoria_DiasEnvio means Monday to Friday.
    const int diaDaSemana = hoje.dayOfWeek() % 7; // domingo é o primeiro caractere

    std::unique_ptr<TSQLCaixas> caixas;
    try {
        caixas = TSQLCaixas::CriaEPopula(QStringLiteral("EnviaAuditoria=?"), {1});
    } catch (const std::exception& E) {
        // Without the list there is nothing to walk; FIntervalo is not touched, so the timer keeps
        // its present pace.
        Loga(QStringLiteral("Auditoria: não foi possível ler as caixas: ") + QString::fromUtf8(E.what()));
        return;
    }
    while (caixas->fillOne()) {
        TSQLCaixas& caixa = *caixas;
        const QString dias = caixa.Auditoria_DiasEnvio;
        // A string too short to reach today's position counts as a day off, and the size test
        // keeps at() within its range.
        if (dias.size() <= diaDaSemana || dias.at(diaDaSemana) != QLatin1Char('1'))
            continue;
        // Set as soon as one mailbox is due, before its audit is tried, so a failing mailbox also
        // waits the longer interval.
        FIntervalo = IntervaloDepois;
        const QDateTime inicio =
            caixa.Auditoria_Ultima > 0 ? orm::fromDayCount(caixa.Auditoria_Ultima) : InicioPadrao(agora);
        try {
            // False leaves Auditoria_Ultima as it was, and the next pass searches from the same
            // start. Clients already served in this pass are held back then by their own
            // UltimaAuditoria.
            if (!AuditaCaixa(caixa.ID, inicio, caixa.Auditoria_Intervalo, agora)) {
                Loga(QStringLiteral(
                         "Auditoria da caixa %1: há respostas não tratadas; a caixa fica para a próxima "
                         "passada")
                         .arg(caixa.ID));
                continue;
            }
            // Only the day is stored, not the hour, so a later pass on the same day reads today's
            // replies again from midnight and picks up the new ones.
            caixa.Auditoria_Ultima = orm::toDayCount(hoje);
            if (!caixa.Salva())
                Loga(QStringLiteral("Auditoria da caixa %1: não foi possível gravar a data da passada")
                         .arg(caixa.ID));
        } catch (const std::exception& E) {
            Loga(QStringLiteral("Auditoria da caixa %1: %2").arg(caixa.ID).arg(QString::fromUtf8(E.what())));
        }
    }
}

bool TAuditoria::AuditaCaixa(qint64 IDCaixa, const QDateTime& Inicio, int IntervaloDias,
                             const QDateTime& Agora) {
    orm::Rest& dados = ModuloDados().Dados();
    auto respostas =
        dados.readOnlyQuery(kConsultaRespostas, {IDCaixa, orm::dayCountToIso(orm::toDayCount(Inicio))});
    // Thrown outside the per-reply try, so it ends this mailbox only: MontaAuditoria logs it and
    // goes on to the next one.
    if (!respostas)
        throw Falha(QStringLiteral("consulta das respostas: ") + dados.lastErrorText());

    // Um cliente recebe no máximo um e-mail a cada IntervaloDias dias, contados de hoje (meia-noite).
    const double limite = orm::toDayCount(Agora.date()) - IntervaloDias;
    bool tudoTratado = true;
    for (int i = 0; i < respostas->rowCount(); ++i) {
        const qint64 idCliente = respostas->value(i, 1).toLongLong();
        const qint64 idItem = respostas->value(i, 2).toLongLong();
        try {
            // Loaded anew for each reply, so when one client has several replies the second load
            // already sees the date stored for the first, and the client gets one e-mail.
            auto cliente = CarregaPorID<TSQLClientes>(idCliente, "o cliente");
            if (!cliente)
                continue;
            // Take an interval of 7 and today as day 107: limite is 100. A client served on day
            // 100 at noon has 100.5 and is skipped; on day 108 limite is 101 and the client
            // passes. With an interval of 0 the fraction still blocks a second e-mail later the
            // same day.
            if (cliente->NaoEnviaAuditoria || !(limite > double(cliente->UltimaAuditoria)))
                continue;
            // A data do cliente vai antes do e-mail; sem e-mail ela volta ao que era.
            const TDateTime anterior = cliente->UltimaAuditoria;
            cliente->UltimaAuditoria = orm::toDayCount(Agora);
            // A client whose date cannot be stored gets no e-mail; otherwise each pass could send
            // another one.
            if (!cliente->Salva())
                throw Falha(QStringLiteral("não foi possível gravar a data de auditoria do cliente %1")
                                .arg(idCliente));
            const TResultado resultado = CriaEmailAuditoria(*cliente, idItem);
            if (resultado != TResultado::Enviado) {
                cliente->UltimaAuditoria = anterior;
                if (!cliente->Salva())
                    Loga(QStringLiteral("Auditoria: a data de auditoria do cliente %1 não voltou")
                             .arg(idCliente));
            }
            // SemEndereco does not hold the mailbox back: trying again would find the same reply
            // with nowhere to send.
            if (resultado == TResultado::Falhou)
                tudoTratado = false;
        } catch (const std::exception& E) {
            Loga(QStringLiteral("Auditoria da resposta %1: %2").arg(idItem).arg(QString::fromUtf8(E.what())));
            tudoTratado = false;
        }
    }
    return tudoTratado;
}

TAuditoria::TResultado TAuditoria::CriaEmailAuditoria(const TSQLClientes& Cliente, qint64 IDItem,
                                                      qint64* IDNovo) {
    Q_UNUSED(Cliente);
    if (IDNovo)
        *IDNovo = 0;
    // Declared outside the try so that the catch knows how far the work got: an ID above 0 means
    // there is a row to delete, a filled pasta means there may be a file and a folder.
    qint64 idNovo = 0;
    QString pasta;
    try {
        auto item = CarregaPorID<TSQLTicketsItem>(IDItem, "a resposta");
        if (!item)
            return TResultado::SemEndereco;
        auto ticket = CarregaPorID<TSQLTickets>(item->ID_Ticket, "o ticket");
        if (!ticket)
            return TResultado::SemEndereco;

        // The address kept in the reply wins; only when it has no "@" is the first address
        // registered for the ticket's client used.
        QString para = item->Cliente;
        if (!para.contains(QLatin1Char('@'))) {
            auto emails =
                TSQLClientesEmails::CriaEPopula(QStringLiteral("id_cliente=?"), {ticket->ID_Cliente});
            if (emails->fillOne())
                para = emails->Email;
            else if (!ModuloDados().PegaUltimoErro().isEmpty())
                throw Falha(QStringLiteral("endereços do cliente: ") + ModuloDados().PegaUltimoErro());
        }
        if (!para.contains(QLatin1Char('@')))
            return TResultado::SemEndereco;

        const QDateTime agora = Agora();
        TSQLTicketsItem novo;
        novo.Para = para;
        novo.Cliente = item->Cliente;
        novo.ID_Caixa = FConfig.CaixaAuditoria;
        novo.ID_Atendente = item->ID_Atendente;
        novo.Definicao = tidAuditoria;
        novo.Tamanho = 0;
        novo.ID_Ticket = static_cast<int>(ticket->ID);
        novo.Localizacao = tilSaida;
        novo.Criado_EM = orm::toDayCount(agora);
        novo.Enviado_EM = novo.Criado_EM;
        novo.Criado_Por = tioInterno;
        novo.Assunto = FConfig.AssuntoAuditoria;
        novo.SetProtocolo(ticket->Protocolo);
        novo.SetPath_Ano(agora.date().toString(QStringLiteral("yyyy")));
        novo.SetPath_Mes(NomeMes(agora.date()));
        // When this throws, idNovo is still 0 and the catch below has no row to delete.
        idNovo = novo.Insere(true, false); // lança quando não grava
        novo.ID = idNovo;

        QString texto = FConfig.TextoAuditoria;
        texto = TrocaPrimeira(texto, QStringLiteral("</atendente>"), NomeUsuario(item->ID_Atendente));
        texto = TrocaPrimeira(texto, QStringLiteral("</caixa>"), NomeCaixa(item->ID_Caixa));
        texto = TrocaPrimeira(texto, QStringLiteral("</data>"),
                              fData(double(item->Enviado_EM), QStringLiteral("dd/mm/yyyy")));
        // Comes after the ID and the year and month are filled in, since the folder is worked out
        // from the item.
        pasta = MontaDestino(novo);
        StringToFile(pasta + QStringLiteral("email.txt"), texto);

        // A refused link throws, so the catch removes the item and its text instead of leaving an
        // e-mail that no ticket shows.
        if (!ticket->Associa(QStringLiteral("Itens"), ticket->ID, idNovo))
            throw Falha(QStringLiteral("não foi possível ligar o e-mail de auditoria ao ticket ") +
                        ticket->Protocolo);
        // O e-mail já está na fila e no ticket: sem a linha de histórico ele sai do mesmo jeito.
        try {
            if (RegistraHistorico(static_cast<int>(ticket->ID), static_cast<int>(idNovo), thtEnviouAuditoria,
                                  QString(), 0, 0, 0, 0) < 1)
                Loga(QStringLiteral("Auditoria: histórico do item %1 não gravado").arg(idNovo));
        } catch (const std::exception& E) {
            Loga(QStringLiteral("Auditoria: histórico do item %1 não gravado: %2")
                     .arg(idNovo)
                     .arg(QString::fromUtf8(E.what())));
        }
    } catch (const std::exception& E) {
        Loga(QStringLiteral("Auditoria: e-mail da resposta %1 não criado: %2")
                 .arg(IDItem)
                 .arg(QString::fromUtf8(E.what())));
        if (idNovo > 0) {
            // Nada pela metade na fila de saída.
            TSQLTicketsItem().Apaga(idNovo);
            if (!pasta.isEmpty()) {
                QFile::remove(pasta + QStringLiteral("email.txt"));
                // rmdir removes only an empty folder, so the file has to go first and a folder
                // with other content stays.
                QDir().rmdir(pasta);
            }
        }
        return TResultado::Falhou;
    }
    // Reached only on success; the other returns leave the 0 written at the start.
    if (IDNovo)
        *IDNovo = idNovo;
    return TResultado::Enviado;
}
