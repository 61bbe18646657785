/*
 * Opens new cases and registers new clients through server methods, and searches for the client a
 * case belongs to. For a case, the records are filled in locally and sent in one GravaNovoCaso
 * call; the protocol in the reply then helps decide the folder where email.txt is written. If
 * something fails after the call, the created rows, the file and the new folders are removed
 * again. The functions whose names start with Pede run the blocking ones as jobs of a TTrabalhos
 * and hand the result to the Pronto callback.
 */
#include "client/cases/logic/untNovoCasoLogica.h"

#include "platform/orm/Fold.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untBaseLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "platform/orm/DateTime.h"
#include "platform/rest/Client.h"
#include "platform/rest/Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// The comparison is exact, including case; other texts, the empty one among them, count as
// ttEmail.
TTicketTipo TipoDoTextoNovoCaso(const QString& Texto) {
    if (Texto == QLatin1String("Telefone"))
        return ttFone;
    if (Texto == QLatin1String("Presencial"))
        return ttPresencial;
    return ttEmail;
}

// ---------------------------------------------------------------------------------------------
// Novo caso

TNovoCasoLogica::TNovoCasoLogica(TSessaoCliente& Sessao) : sessao_(Sessao) {}

// Reads only what is asked for: an ID of zero or less skips its query and leaves that part of the
// result at its default. A failed read ends the function with an error, while an ID that matches
// no row is not an error and just leaves the fields unfilled.
TResultadoDe<TDadosNovoCaso> LeDadosNovoCaso(TSessaoCliente& Sessao, qint64 IDCliente, qint64 IDTicket,
                                             bool ComCaixas) {
    TEscopoSessao escopo(Sessao);
    const QString oque = QStringLiteral("Não foi possível carregar os dados do caso");
    TDadosNovoCaso d;
    if (IDCliente > 0) {
        auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {IDCliente}, QStringLiteral("ID,Nome"));
        if (!c->fillTable())
            return FalhaDoServidor(oque);
        if (c->fillOne())
            d.NomeCliente = c->Nome;
    }
    if (IDTicket > 0) {
        auto t = TSQLTickets::CriaEPopula(QStringLiteral("ID=?"), {IDTicket},
                                          QStringLiteral("ID,Protocolo,Assunto,ID_Caixa"));
        if (!t->fillTable())
            return FalhaDoServidor(oque);
        if (t->fillOne()) {
            d.ProtocoloCaso = t->Protocolo;
            d.AssuntoCaso = t->Assunto;
            d.CaixaCaso = t->ID_Caixa;
        }
    }
    if (ComCaixas) {
        auto cx = PegaCaixasUsuario(Sessao);
        if (!cx->fillTable())
            return FalhaDoServidor(oque);
        while (cx->fillOne())
            d.Caixas.push_back({cx->NomeComGrupo(), cx->ID});
    }
    return d;
}

void TNovoCasoLogica::AplicaDados(const TDadosNovoCaso& Dados) {
    NomeCliente = Dados.NomeCliente;
    ProtocoloCaso = Dados.ProtocoloCaso;
    AssuntoCaso = Dados.AssuntoCaso;
    CaixaCaso = Dados.CaixaCaso;
    // The box of the case replaces IDCaixa only when an item is being added to an existing case.
    // For a new case the box already chosen stays.
    if (idTicket_ > 0 && CaixaCaso > 0)
        IDCaixa = CaixaCaso;
}

// Reads in the calling thread. Ticket 0 and no boxes are passed so that only the client query
// runs.
void TNovoCasoLogica::SetaIDCliente(qint64 ID) {
    idCliente_ = ID;
    NomeCliente = LeDadosNovoCaso(sessao_, ID, 0, false).Valor().NomeCliente;
}

void TNovoCasoLogica::SetaIDTicket(qint64 ID) {
    idTicket_ = ID;
    // Cleared before the read, so that switching to an ID of zero or less leaves nothing of the
    // previous case behind. IDCaixa is not cleared: it changes only when the case read has a box.
    ProtocoloCaso.clear();
    AssuntoCaso.clear();
    CaixaCaso = 0;
    if (ID <= 0)
        return;
    const TDadosNovoCaso d = LeDadosNovoCaso(sessao_, 0, ID, false).Valor();
    ProtocoloCaso = d.ProtocoloCaso;
    AssuntoCaso = d.AssuntoCaso;
    CaixaCaso = d.CaixaCaso;
    if (CaixaCaso > 0)
        IDCaixa = CaixaCaso;
}

// Each call reads the list from the server again; nothing is cached in the object.
QVector<QPair<QString, qint64>> TNovoCasoLogica::Caixas() const {
    return LeDadosNovoCaso(sessao_, 0, 0, true).Valor().Caixas;
}

namespace {

// As pastas que a gravação criou, para desfazer: só pastas vazias são removidas.
struct TPastasNovas {
    QStringList ancestrais; // as que não existiam antes, da mais rasa à mais funda
    QString pasta;          // a pasta do item
    QString arquivo;        // o arquivo gravado

    // Has to run before the item's folders are created, because it notes which of them do not
    // exist yet. It walks from the root through year, month and protocol part, so ancestrais ends
    // up ordered from shallow to deep, as Desfaz expects. An empty name ends the walk.
    void Anota(const TSQLTicketsItem& Item) {
        const QString configurada = LocalizacaoArquivosAtual();
        QString atual =
            configurada.isEmpty() ? PathExe() + QStringLiteral("Arquivo/") : AddSlash(configurada);
        const QString& p = Item.Protocolo();
        // Takes the protocol without its first and last characters: "A1234B" gives "1234". With
        // two characters or fewer the part is empty and the loop stops after the month.
        const QString meio = p.size() > 2 ? p.mid(1, p.size() - 2) : QString();
        for (const QString& nome : {Item.Path_Ano(), Item.Path_Mes(), meio}) {
            if (nome.isEmpty())
                break;
            atual += nome;
            if (!QFileInfo::exists(atual))
                ancestrais << atual;
            atual += QLatin1Char('/');
        }
    }
    // The order matters, since rmdir removes only an empty folder: first the file, then the item's
    // folder, then the ancestors from the deepest up. An ancestor that meanwhile received
    // something else stays in place.
    void Desfaz() {
        if (!arquivo.isEmpty())
            QFile::remove(arquivo);
        QDir d;
        if (!pasta.isEmpty())
            d.rmdir(pasta);
        for (auto it = ancestrais.crbegin(); it != ancestrais.crend(); ++it)
            d.rmdir(*it);
    }
};

} // namespace

namespace {

// A conexão da thread como cliente do serviço; nullptr sem conexão com o servidor.
rest::Client* ClienteDoServico() {
    return dynamic_cast<rest::Client*>(&ModuloDados().Dados());
}

// Apaga as linhas que um serviço criou (de trás para frente), num lote só: o que o servidor gravou
// não fica sem o seu arquivo.
void DesfazCriados(rest::Client& Cliente, const QJsonArray& Criados) {
    // Nothing was created, or the call failed before a list arrived, so no batch is sent.
    if (Criados.isEmpty())
        return;
    orm::Batch lote;
    // A later row may refer to an earlier one, so the last row created is the first to go.
    for (qsizetype i = Criados.size() - 1; i >= 0; --i) {
        const QJsonObject c = Criados.at(i).toObject();
        // A table name that the local model does not know is skipped, and the remaining rows still
        // enter the batch.
        if (const orm::TableDef* t = Cliente.model().table(c.value(QStringLiteral("Tabela")).toString()))
            lote.remove(*t, c.value(QStringLiteral("ID")).toInteger());
    }
    // A failed undo is only logged, so the caller still reports the error that led to it.
    if (!Cliente.sendBatch(lote, nullptr))
        Loga(QStringLiteral("Novo Ticket: não foi possível desfazer as linhas gravadas: %1")
                 .arg(Cliente.lastErrorText()));
}

// Goes through the JSON text that the REST layer produces, so the record can be nested as an
// object inside a larger request.
QJsonObject ObjetoDoRegistro(const orm::Record& Registro) {
    return QJsonDocument::fromJson(rest::recordToJson(Registro)).object();
}

} // namespace

// Checks the input, sends the records in one server call and then writes the text file from the
// client. Erro must not be null, because it is written without a test. The result is true only
// when both the rows and the file are in place; after a failure idTicket_ and IDItem are
// unchanged, although NomeCliente may have been filled in.
bool TNovoCasoLogica::Grava(QString* Erro) {
    const auto passo = [this](const QString& p) {
        if (AntesDoPasso)
            AntesDoPasso(p);
    };
    if (idCliente_ <= 0) {
        *Erro = QStringLiteral("É necessário selecionar um cliente antes de lançar um novo caso!");
        return false;
    }
    // The box is required only when a new case is opened. With idTicket_ set no ticket record is
    // sent, so IDCaixa is not used.
    if (idTicket_ <= 0 && IDCaixa <= 0) {
        *Erro = QStringLiteral("Você deve preencher o campo Caixa!");
        return false;
    }
    TEscopoSessao escopo(sessao_);
    rest::Client* cliente = ClienteDoServico();
    if (!cliente) {
        *Erro = QStringLiteral("sem conexão com o servidor");
        return false;
    }
    if (NomeCliente.isEmpty()) {
        // Ok antes de a leitura do diálogo voltar: o nome vai no item do mesmo jeito.
        TResultadoDe<TDadosNovoCaso> d = LeDadosNovoCaso(sessao_, idCliente_, 0, false);
        if (!d.Ok()) {
            *Erro = d.Erro();
            return false;
        }
        NomeCliente = d.Valor().NomeCliente;
    }
    // Read once, so that the ticket's Atualizado_EM and the item's Enviado_EM carry exactly the
    // same moment.
    const double agora = orm::nowDayCount();
    // As linhas como este agente as monta; o servidor dá os IDs, o protocolo e as ligações, e grava
    // tudo numa transação sua (nenhuma transação segura do cliente através da rede).
    QJsonObject pedido;
    // An existing case is sent just as its ID; otherwise a whole ticket record goes along for the
    // server to create.
    if (idTicket_ > 0) {
        pedido.insert(QStringLiteral("IDTicket"), idTicket_);
    } else {
        TSQLTickets ticket;
        ticket.Tipo = TipoDoTextoNovoCaso(Tipo);
        ticket.ID_Caixa = int(IDCaixa);
        ticket.ID_Atendente = int(sessao_.IDUsuario());
        // The creation moment is the one held in DataCadastro, while the update moment is the
        // current time, so the two can differ.
        ticket.Criado_EM = orm::toDayCount(DataCadastro);
        ticket.Atualizado_EM = agora;
        ticket.Assunto = Assunto;
        ticket.ID_Cliente = int(idCliente_);
        ticket.Status = tsAberto;
        pedido.insert(QStringLiteral("Ticket"), ObjetoDoRegistro(ticket));
    }
    TSQLTicketsItem item;
    item.Cliente = NomeCliente;
    item.ID_Cliente = int(idCliente_);
    item.Status = tisNormal;
    item.Definicao = tidNormal;
    item.Criado_EM = orm::toDayCount(DataCadastro);
    item.Criado_Por = tioInterno;
    item.Enviado_EM = agora;
    item.Localizacao = tilEntrada;
    item.Assunto = Assunto;
    // The year and month folders follow DataCadastro and not the current day: a case dated last
    // December but entered in January gets last year's folder name.
    item.SetPath_Ano(DataCadastro.date().toString(QStringLiteral("yyyy")));
    item.SetPath_Mes(NomeMes(DataCadastro.date()));
    pedido.insert(QStringLiteral("Item"), ObjetoDoRegistro(item));
    TSQLTicketsHistorico historico;
    MontaHistorico(historico, 0, 0, thtCriou, QString(), 0, 0, 0, 0);
    pedido.insert(QStringLiteral("Historico"), ObjetoDoRegistro(historico));

    // Declared outside the try so that the handler can undo whatever was reached. If the call
    // itself fails, both are still empty and undoing does nothing.
    TPastasNovas pastas;
    QJsonArray criados;
    try {
        // The hook runs inside the try, so a std::exception thrown by it takes the same undo path
        // as a real failure at that step.
        passo(QStringLiteral("GravaNovoCaso"));
        const std::optional<QByteArray> r = cliente->callMethod(
            QStringLiteral("GravaNovoCaso"), QJsonDocument(pedido).toJson(QJsonDocument::Compact));
        if (!r)
            throw orm::Error(cliente->lastErrorText());
        const QJsonObject resposta = QJsonDocument::fromJson(*r).object();
        // Taken from the reply before the IDs are checked, so that a reply rejected below still
        // tells the handler which rows to remove.
        criados = resposta.value(QStringLiteral("Criados")).toArray();
        item.ID = resposta.value(QStringLiteral("IDItem")).toInteger();
        item.ID_Ticket = int(resposta.value(QStringLiteral("IDTicket")).toInteger());
        item.SetProtocolo(resposta.value(QStringLiteral("Protocolo")).toString());
        // A reply that is not a JSON object reads as an empty one, giving zero IDs and an empty
        // protocol, and is refused here before any folder is touched.
        if (item.ID <= 0 || item.ID_Ticket <= 0 || item.Protocolo().isEmpty())
            throw orm::Error(QStringLiteral("resposta inválida do servidor"));

        // O texto: nome temporário trocado pelo definitivo; sem ele, as linhas gravadas saem.
        pastas.Anota(item);
        pastas.pasta = MontaDestino(item);
        passo(QStringLiteral("email.txt"));
        // The path is stored before the write, so Desfaz also covers a write that throws. The file
        // name is appended directly, which requires the folder to end in a separator.
        pastas.arquivo = pastas.pasta + QStringLiteral("email.txt");
        GravaTextoAtomico(pastas.arquivo, Texto);
    } catch (const std::exception& e) {
        DesfazCriados(*cliente, criados);
        pastas.Desfaz();
        *Erro = QString::fromUtf8(e.what());
        // The text comes from the exception, so an error met while undoing does not replace the
        // original cause.
        Loga(QStringLiteral("Novo Ticket: %1").arg(*Erro));
        return false;
    }
    // From here on the object stands for the saved case: another Grava on it would add an item to
    // this case and not open a second one.
    idTicket_ = item.ID_Ticket;
    IDItem = item.ID;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pesquisa de clientes

namespace {

// Limits the IDs, and so the bound parameters, of one query: 1200 IDs are read in blocks of 500,
// 500 and 200.
constexpr int kBloco = 500;

// Clientes e endereços dos IDs, em blocos de IN; falso quando uma leitura falhou.
bool CarregaClientes(const QList<qint64>& IDs, QHash<qint64, TClienteEncontrado>& Clientes, bool ComEmails) {
    // After a failed read the result stays false, but the loop goes on and Clientes keeps the rows
    // it already has, so a caller can still use a partial result.
    bool ok = true;
    for (qsizetype i = 0; i < IDs.size(); i += kBloco) {
        const QList<qint64> parte = IDs.mid(i, kBloco);
        QVariantList params;
        for (qint64 id : parte)
            params << id;
        auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID in (%1)").arg(Marcadores(int(parte.size()))),
                                           params, QStringLiteral("ID,Nome,RazaoSocial"));
        ok = ok && c->fillTable();
        while (c->fillOne()) {
            TClienteEncontrado& e = Clientes[c->ID];
            e.ID = c->ID;
            e.Nome = c->Nome;
            e.RazaoSocial = c->RazaoSocial;
        }
        if (!ComEmails)
            continue;
        auto em = TSQLClientesEmails::CriaEPopula(
            QStringLiteral("ID_Cliente in (%1)").arg(Marcadores(int(parte.size()))), params,
            QStringLiteral("ID,ID_Cliente,Email"));
        ok = ok && em->fillTable();
        while (em->fillOne()) {
            // Looked up with find because operator[] would insert an entry with no name for an
            // address whose client was not read.
            auto it = Clientes.find(em->ID_Cliente);
            if (it != Clientes.end())
                it->Emails << em->Email;
        }
    }
    return ok;
}

// Drops repeated IDs and keeps the order in which they first appear: 7, 3, 7, 5 becomes 7, 3, 5.
QList<qint64> Unicos(const QList<qint64>& IDs) {
    QList<qint64> r;
    QSet<qint64> vistos;
    for (qint64 id : IDs)
        if (!vistos.contains(id)) {
            vistos.insert(id);
            r << id;
        }
    return r;
}

} // namespace

// The shape of the result depends on the field. A protocol search gives one entry per case, an
// e-mail search one per client with just the addresses that matched, and a name search one per
// client with all the addresses read. Erro may be null. If the first query fails the result is
// empty; if the later client read fails, Erro is set and the entries that could be built are still
// returned.
QVector<TClienteEncontrado> PesquisaClientes(TSessaoCliente& Sessao, TCampoPesquisaClientes Campo,
                                             const QString& Valor, bool SomenteFonesEPresenciais,
                                             QString* Erro) {
    TEscopoSessao escopo(Sessao);
    // Matches the text at any position. The name searches do not use it, as they build their own
    // folded pattern.
    const QString busca = QLatin1Char('%') + Valor + QLatin1Char('%');
    QVector<TClienteEncontrado> r;
    QHash<qint64, TClienteEncontrado> clientes;
    // This is also what runs the query: fillTable fetches the rows that the fillOne loops then
    // walk, so it must come before them. It returns true on failure.
    const auto falhou = [&](const TSQLRecordBase& reg) {
        if (reg.fillTable())
            return false;
        if (Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        return true;
    };
    switch (Campo) {
    case cpProtocolo: {
        QString where = QStringLiteral("Protocolo like ?");
        // The restriction to phone and in-person cases applies to the protocol search alone, since
        // the other fields do not query tickets.
        if (SomenteFonesEPresenciais)
            where += QStringLiteral(" and Tipo in (%1,%2)").arg(int(ttFone)).arg(int(ttPresencial));
        auto t = TSQLTickets::CriaEPopula(where, {busca}, QStringLiteral("ID,ID_Cliente,Protocolo"));
        if (falhou(*t))
            return r;
        // Keeps the order and the repeats of the ticket rows, while each client is read only once.
        // A client with three matching cases gives three entries that differ in the protocol.
        QList<QPair<qint64, QString>> achados;
        QList<qint64> ids;
        while (t->fillOne()) {
            achados << qMakePair(qint64(t->ID_Cliente), t->Protocolo);
            ids << t->ID_Cliente;
        }
        if (!CarregaClientes(Unicos(ids), clientes, true) && Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        for (const auto& [id, protocolo] : achados) {
            auto it = clientes.constFind(id);
            // A case whose client could not be found is left out of the result.
            if (it == clientes.constEnd())
                continue;
            // Copied before the protocol is set, because the entry in the map may serve further
            // cases of the same client.
            TClienteEncontrado c = *it;
            c.Protocolo = protocolo;
            r.push_back(c);
        }
        break;
    }
    case cpEmail: {
        auto e = TSQLClientesEmails::CriaEPopula(QStringLiteral("Email like ?"), {busca},
                                                 QStringLiteral("ID,ID_Cliente,Email"));
        if (falhou(*e))
            return r;
        // The grouping below compares a row only with the last client added, so the addresses of
        // one client must be next to each other.
        e->Ordena(QStringLiteral("ID_Cliente"), true);
        QList<QPair<qint64, QString>> enderecos;
        QList<qint64> ids;
        while (e->fillOne()) {
            enderecos << qMakePair(qint64(e->ID_Cliente), e->Email);
            ids << e->ID_Cliente;
        }
        const QList<qint64> unicos = Unicos(ids);
        // Addresses are not loaded here: the entries receive only those that matched the search.
        if (!CarregaClientes(unicos, clientes, false) && Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        qint64 anterior = -1;
        for (const auto& [id, email] : enderecos) {
            auto it = clientes.constFind(id);
            if (it == clientes.constEnd())
                continue;
            // A change of ID opens a new entry, and the following addresses join it through
            // r.back(). Rows of clients 4, 4 and 9 give two entries, the first with two addresses
            // and the second with one.
            if (id != anterior) {
                r.push_back(*it);
                anterior = id;
            }
            r.back().Emails << email;
        }
        break;
    }
    case cpNome:
    case cpRazaoSocial: {
        // Nomes sem diferença de maiúsculas e acentos ("joao" acha "João").
        auto c = TSQLClientes::CriaEPopula(Campo == cpNome ? QStringLiteral("fold(Nome) like ?")
                                                           : QStringLiteral("fold(RazaoSocial) like ?"),
                                           {orm::foldedLikePattern(Valor, true)}, QStringLiteral("ID"));
        if (falhou(*c))
            return r;
        QList<qint64> ids;
        while (c->fillOne())
            ids << c->ID;
        if (!CarregaClientes(ids, clientes, true) && Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        // Walks the ID list and not the hash, which has no defined order, so the clients come out
        // as the query returned them.
        for (qint64 id : ids) {
            auto it = clientes.constFind(id);
            if (it != clientes.constEnd())
                r.push_back(*it);
        }
        break;
    }
    }
    return r;
}

// Keeps three outcomes apart: a failed read is an error, a client that does not exist is a success
// with an empty optional, and a client found comes with its addresses.
TResultadoDe<std::optional<TClienteEncontrado>> ClienteLidoPorID(TSessaoCliente& Sessao, qint64 ID) {
    QHash<qint64, TClienteEncontrado> clientes;
    if (!CarregaClientes({ID}, clientes, true))
        return FalhaDoServidor(QStringLiteral("Não foi possível ler o cliente"));
    auto it = clientes.constFind(ID);
    if (it == clientes.constEnd())
        return std::optional<TClienteEncontrado>();
    return std::optional<TClienteEncontrado>(*it);
}

// Returns the ID of the new client, or zero or less when nothing valid came back, with the reason
// in Erro, which must not be null. The name and at least one address are required; the company
// name and the telephone may be empty.
qint64 GravaNovoCliente(TSessaoCliente& Sessao, const QString& Nome, const QString& RazaoSocial,
                        const QString& Telefone, const QString& Emails, QString* Erro) {
    QStringList enderecos;
    // One address per line. Blank lines are dropped before the check, so a text made only of
    // spaces counts as no address.
    for (const QString& linha : SeparaLinhas(Emails))
        if (!linha.trimmed().isEmpty())
            enderecos << linha.trimmed();
    // Trimmed only for this test; the name is sent as it was typed.
    if (Nome.trimmed().isEmpty()) {
        *Erro = QStringLiteral("Você deve preencher o campo Nome!");
        return 0;
    }
    if (enderecos.isEmpty()) {
        *Erro = QStringLiteral("Você deve preencher o campo E-mails!");
        return 0;
    }
    TEscopoSessao escopo(Sessao);
    rest::Client* cliente = ClienteDoServico();
    if (!cliente) {
        *Erro = QStringLiteral("sem conexão com o servidor");
        return 0;
    }
    // O cliente, os endereços (ligados a ele) e o telefone numa transação do servidor.
    TSQLClientes cliente_;
    cliente_.Nome = Nome;
    cliente_.RazaoSocial = RazaoSocial;
    cliente_.DataCadastro = orm::toDayCount(QDate::currentDate());
    const QJsonObject pedido{{QStringLiteral("Cliente"), ObjetoDoRegistro(cliente_)},
                             {QStringLiteral("Emails"), QJsonArray::fromStringList(enderecos)},
                             {QStringLiteral("Telefone"), Telefone.trimmed()}};
    const std::optional<QByteArray> r = cliente->callMethod(
        QStringLiteral("GravaNovoCliente"), QJsonDocument(pedido).toJson(QJsonDocument::Compact));
    if (!r) {
        *Erro = cliente->lastErrorText();
        return 0;
    }
    const qint64 id = QJsonDocument::fromJson(*r).object().value(QStringLiteral("ID")).toInteger();
    // A reply without an ID reads as zero and ends up here.
    if (id <= 0)
        *Erro = QStringLiteral("resposta inválida do servidor");
    return id;
}

void PedeDiaAtualizacaoProtocolo(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Assunto,
                                 const QString& Protocolo, std::function<void(std::optional<QDate>)> Pronto) {
    // The job keeps a pointer to the session, so the session must outlive it; the text is captured
    // by value. The other functions below that take a session do the same.
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<std::optional<QDate>>(
        Assunto,
        [sessao, Protocolo]() -> TResultadoDe<std::optional<QDate>> {
            return DiaAtualizacaoProtocolo(*sessao, Protocolo);
        },
        [Pronto = std::move(Pronto)](TResultadoDe<std::optional<QDate>> r) {
            // A failed job and a protocol without a day look the same to the caller: both arrive
            // as nullopt.
            Pronto(r.Ok() ? r.Valor() : std::nullopt);
        });
}

// Gives the day of the last update without its time. An empty protocol returns nullopt with no
// query, and so does one for which no row can be read.
std::optional<QDate> DiaAtualizacaoProtocolo(TSessaoCliente& Sessao, const QString& Protocolo) {
    if (Protocolo.isEmpty())
        return std::nullopt;
    TEscopoSessao escopo(Sessao);
    auto t = TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), {Protocolo},
                                      QStringLiteral("ID,Atualizado_EM"));
    if (!t->fillOne())
        return std::nullopt;
    return orm::fromDayCount(t->Atualizado_EM).date();
}

// ---------------------------------------------------------------------------------------------
// Os mesmos pedidos em trabalhos

void PedeDadosNovoCaso(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDCliente, qint64 IDTicket,
                       bool ComCaixas, std::function<void(TResultadoDe<TDadosNovoCaso>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<TDadosNovoCaso>(
        QStringLiteral("dados"),
        [sessao, IDCliente, IDTicket, ComCaixas] {
            return LeDadosNovoCaso(*sessao, IDCliente, IDTicket, ComCaixas);
        },
        std::move(Pronto));
}

void TNovoCasoLogica::PedeGravacao(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto) {
    // The save works on a copy, so the original object is not touched by the job and changes made
    // to it meanwhile do not enter the save. Both lambdas share the copy, which keeps it alive
    // until the end. On success AplicaGravacao brings the result back before Pronto runs; this
    // must still exist at that point.
    auto copia = std::make_shared<TNovoCasoLogica>(*this);
    Trabalhos.Roda<bool>(
        QString(),
        [copia]() -> TResultadoDe<bool> {
            QString erro;
            if (!copia->Grava(&erro))
                return TResultado::Falha(QStringLiteral("Não foi possível gravar o caso:\n%1").arg(erro));
            return true;
        },
        [this, copia, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (r.Ok())
                AplicaGravacao(*copia);
            Pronto(r);
        });
}

void PedePesquisaClientes(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, TCampoPesquisaClientes Campo,
                          const QString& Valor, bool SomenteFonesEPresenciais,
                          std::function<void(TResultadoDe<QVector<TClienteEncontrado>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<QVector<TClienteEncontrado>>(
        QStringLiteral("pesquisa"),
        [sessao, Campo, Valor, SomenteFonesEPresenciais]() -> TResultadoDe<QVector<TClienteEncontrado>> {
            QString erro;
            auto r = PesquisaClientes(*sessao, Campo, Valor, SomenteFonesEPresenciais, &erro);
            // PesquisaClientes can return entries and an error together. Here an error turns the
            // whole job into a failure, and the partial entries are discarded.
            if (!erro.isEmpty())
                return TResultado::Falha(erro);
            return r;
        },
        std::move(Pronto));
}

void PedeClientePorID(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 ID,
                      std::function<void(TResultadoDe<std::optional<TClienteEncontrado>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<std::optional<TClienteEncontrado>>(
        QStringLiteral("pesquisa"), [sessao, ID] { return ClienteLidoPorID(*sessao, ID); },
        std::move(Pronto));
}

void PedeNovoCliente(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Nome,
                     const QString& RazaoSocial, const QString& Telefone, const QString& Emails,
                     std::function<void(TResultadoDe<qint64>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<qint64>(
        QString(),
        [sessao, Nome, RazaoSocial, Telefone, Emails]() -> TResultadoDe<qint64> {
            QString erro;
            const qint64 id = GravaNovoCliente(*sessao, Nome, RazaoSocial, Telefone, Emails, &erro);
            // An ID of zero or less is the sign of failure, and erro then holds the message to
            // show.
            if (id <= 0)
                return TResultado::Falha(erro);
            return id;
        },
        std::move(Pronto));
}
