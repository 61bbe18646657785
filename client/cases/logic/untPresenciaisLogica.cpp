/*
 * Loads, shows and edits one customer's phone and in-person cases, and loads and searches chats.
 * In both halves a free function reads the server and the files inside a job, taking plain values
 * and returning a list of rows. The object's callback then swaps the list in, reloads the table
 * model and focuses the first row. ItensDosTickets is the shared step that turns ticket IDs into
 * their item rows. The phone half also has an edit mode: while it is on, focus changes and reloads
 * are refused, and only a successful save or a cancel ends it.
 */
#include "client/cases/logic/untPresenciaisLogica.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "common/untTextosUsuario.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "platform/orm/DateTime.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace {

// Upper limit of IDs in one IN list, so the number of bound markers stays bounded however long the
// period is. 1200 tickets are read as 500, 500 and 200.
constexpr int kBloco = 500;

// A plain copy of the item fields the two screens need, so the rows outlive the ORM cursor that
// read them.
struct TItemLido {
    qint64 ID = 0;
    qint64 ID_Cliente = 0;
    QString Protocolo;
    QString Assunto;
    double Criado_EM = 0;
    qint64 ID_Atendente = 0;
    QString Arquivo;
};

// Os desdobramentos dos tickets (na ordem dos tickets), em blocos de IN.
QHash<qint64, QVector<TItemLido>> ItensDosTickets(const QList<qint64>& Tickets, QString* Erro) {
    // Keyed by ticket because the blocks come back in no promised order; callers walk their own
    // sorted ID list and look the items up here. With no tickets the loop never runs, and the
    // result is empty with Erro untouched.
    QHash<qint64, QVector<TItemLido>> r;
    for (qsizetype i = 0; i < Tickets.size(); i += kBloco) {
        const QList<qint64> parte = Tickets.mid(i, kBloco);
        QVariantList params;
        for (qint64 id : parte)
            params << id;
        auto it = TSQLTicketsItem::CriaEPopula(
            QStringLiteral("ID_Ticket in (%1)").arg(Marcadores(int(parte.size()))), params,
            QStringLiteral(
                "ID,ID_Ticket,ID_Cliente,Protocolo,Assunto,Criado_EM,ID_Atendente,Path_Ano,Path_Mes,"
                "Criado_Por,Definicao"));
        // One failed block discards the blocks already read. The empty hash alone does not show a
        // failure, since tickets may have no items, so callers must test Erro.
        if (!it->fillTable()) {
            *Erro = ModuloDados().UltimoErro(rueString);
            return {};
        }
        while (it->fillOne()) {
            TItemLido l;
            l.ID = it->ID;
            l.ID_Cliente = it->ID_Cliente;
            l.Protocolo = it->Protocolo();
            l.Assunto = it->Assunto;
            l.Criado_EM = it->Criado_EM;
            l.ID_Atendente = it->ID_Atendente;
            l.Arquivo = ArquivoTextoItem(*it);
            // The first item of a ticket creates its list; later ones are appended in the order
            // the query returns them.
            r[it->ID_Ticket].push_back(std::move(l));
        }
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Telefones e presenciais

TPresenciaisLogica::TPresenciaisLogica(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao) {
    // The period starts as today only. The queries widen it to the start of the first day and the
    // end of the last, so both days are included.
    Inicio = Fim = QDate::currentDate();
    // The header order and the case numbers in the lambda below must be changed together. The
    // lambdas read linhas_ directly, so the model has to be told of each change to it.
    modelo_ = new TModeloLista(
        {QStringLiteral("Protocolo"), QStringLiteral("Assunto"), QStringLiteral("Atualizado Em"),
         QStringLiteral("Corpo"), QString(), QStringLiteral("IDTicket"), QStringLiteral("IDTicketItem"),
         QStringLiteral("Criado Em"), QStringLiteral("Usuário")},
        [this] { return int(linhas_.size()); },
        [this](int l, int c, int p) -> QVariant {
            const TLinhaPresencial& x = linhas_.at(l);
            // Column 4 has no title and no text: it only carries the colour, green for a phone
            // case and yellow for the other type. Its DisplayRole falls through to the default
            // branch.
            if ((p == Qt::DecorationRole || p == Qt::BackgroundRole) && c == 4)
                return x.Tipo == ttFone ? sessao_.corVerde : sessao_.corAmarelo;
            if (p != Qt::DisplayRole)
                return {};
            switch (c) {
            case 0:
                return x.Protocolo;
            case 1:
                return x.Assunto;
            case 2:
                return fDataHora(x.AtualizadoEm, QStringLiteral("default"), true);
            case 3:
                return x.Arquivo;
            case 5:
                return QString::number(x.IDTicket);
            case 6:
                return QString::number(x.IDItem);
            case 7:
                return fDataHora(x.CriadoEm, QStringLiteral("default"), true);
            case 8:
                return x.Usuario;
            default:
                return {};
            }
        },
        this);
}

TResultadoDe<QVector<TLinhaPresencial>> LeCasosPresenciais(TSessaoCliente& Sessao, qint64 IDCliente,
                                                           int Visualizar, const QDate& Inicio,
                                                           const QDate& Fim) {
    // The type filter is built from enum integers, never from typed text, so it can go into the
    // SQL directly. Any value of Visualizar other than the two single ones means both types.
    QString tipo;
    if (Visualizar == vpPresenciais)
        tipo = QStringLiteral(" and Tipo=%1").arg(int(ttPresencial));
    else if (Visualizar == vpTelefones)
        tipo = QStringLiteral(" and Tipo=%1").arg(int(ttFone));
    else
        tipo = QStringLiteral(" and Tipo in (%1,%2) ").arg(int(ttPresencial)).arg(int(ttFone));
    auto t = TSQLTickets::CriaEPopula(
        QStringLiteral("ID_Cliente=?") + tipo + QStringLiteral(" and Atualizado_EM between ? and ?"),
        {IDCliente, InicioDoDia(Inicio), FimDoDia(Fim)}, QStringLiteral("ID,Tipo,Atualizado_EM"));
    if (!t->fillTable())
        return TResultado::Falha(ModuloDados().UltimoErro(rueString));
    // Sorting has to come before the fillOne loop: ids takes this order, and the final list
    // follows ids.
    t->Ordena(QStringLiteral("Atualizado_EM"), true);
    QList<qint64> ids;
    // Type and update date belong to the ticket, so they are kept by ticket ID and copied later to
    // each of its items.
    QHash<qint64, QPair<int, double>> dados;
    while (t->fillOne()) {
        ids << t->ID;
        dados.insert(t->ID, {int(t->Tipo), double(t->Atualizado_EM)});
    }
    QString erro;
    const auto itens = ItensDosTickets(ids, &erro);
    if (!erro.isEmpty())
        return TResultado::Falha(erro);
    QList<qint64> atendentes;
    for (qint64 id : ids)
        for (const TItemLido& it : itens.value(id))
            atendentes << it.ID_Atendente;
    CarregaNomes(atendentes, {}); // os nomes que faltam numa consulta só
    // One row per item, not per ticket: a ticket with three items gives three rows with the same
    // update date, and a ticket without items gives none.
    QVector<TLinhaPresencial> novas;
    for (qint64 id : ids)
        for (const TItemLido& it : itens.value(id)) {
            TLinhaPresencial l;
            l.Protocolo = it.Protocolo;
            l.Assunto = it.Assunto;
            l.AtualizadoEm = dados.value(id).second;
            l.Arquivo = it.Arquivo;
            l.Tipo = dados.value(id).first;
            l.IDTicket = id;
            l.IDItem = it.ID;
            l.CriadoEm = it.Criado_EM;
            l.Usuario = NomeUsuario(it.ID_Atendente);
            novas.push_back(std::move(l));
        }
    return novas;
}

bool TPresenciaisLogica::CarregaCasos(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto) {
    ErroCarga.clear();
    if (IDCliente <= 0 || emEdicao_)
        return false;
    // The job gets copies of the filters, because the fields of this object can change on screen
    // while it runs.
    TSessaoCliente* sessao = &sessao_;
    const qint64 cliente = IDCliente;
    const int visualizar = Visualizar;
    const QDate inicio = Inicio, fim = Fim;
    Trabalhos.Roda<QVector<TLinhaPresencial>>(
        QStringLiteral("casos"),
        [sessao, cliente, visualizar, inicio, fim] {
            return LeCasosPresenciais(*sessao, cliente, visualizar, inicio, fim);
        },
        [this, cliente, Pronto = std::move(Pronto)](TResultadoDe<QVector<TLinhaPresencial>> r) {
            // Outro cliente ou uma edição começada no meio: a lista fica como está.
            if (r.Ok() && (cliente != IDCliente || emEdicao_))
                return;
            if (r.Ok())
                AplicaCasos(std::move(r.Valor()));
            else
                ErroCarga = r.Erro();
            if (Pronto)
                Pronto(r);
        });
    return true;
}

void TPresenciaisLogica::AplicaCasos(QVector<TLinhaPresencial> Linhas) {
    linhas_ = std::move(Linhas);
    // The old index refers to the list just replaced, so it is cleared before the model reloads
    // and its listeners can ask for the focus. SetaFoco then sets the real one.
    foco_ = -1;
    modelo_->Recarregou();
    SetaFoco(linhas_.isEmpty() ? -1 : 0);
}

bool TPresenciaisLogica::SetaFoco(int Linha) {
    if (emEdicao_)
        return false;
    // An index outside the list becomes -1, meaning no focus. With 3 rows, 3 and -5 both end as
    // -1, and the call still returns true and emits the signal.
    foco_ = Linha >= 0 && Linha < linhas_.size() ? Linha : -1;
    // Um arquivo que falta esvazia o texto: F6/F7 nunca gravam o texto de outro desdobramento.
    Texto = foco_ >= 0 ? LeTextoItem(linhas_.at(foco_).Arquivo).value_or(QString()) : QString();
    Q_EMIT FocoMudou();
    return true;
}

bool TPresenciaisLogica::FocaProtocolo(const QString& Protocolo) {
    for (int i = 0; i < linhas_.size(); ++i)
        if (linhas_.at(i).Protocolo == Protocolo)
            return SetaFoco(i);
    return false;
}

const TLinhaPresencial* TPresenciaisLogica::LinhaFocada() const {
    // The pointer goes into linhas_ and is good only until the list is replaced or changed; copy
    // the IDs before handing work to a job.
    return foco_ >= 0 && foco_ < linhas_.size() ? &linhas_.at(foco_) : nullptr;
}

QString TPresenciaisLogica::TextoBotaoDesdobramento() const {
    const TLinhaPresencial* l = LinhaFocada();
    return l ? QStringLiteral("Novo caso ligado ao protocolo ") + l->Protocolo
             : QStringLiteral("(nenhum caso selecionado)");
}

bool TPresenciaisLogica::PodeAlterar() const {
    // Tested before the administrator shortcut, so nobody can enter an edit without a focused row.
    if (!LinhaFocada())
        return false;
    if (sessao_.Administrador())
        return true;
    return sessao_.UsuarioAtivo && sessao_.GrupoAcessoAtivo &&
           sessao_.GrupoAcessoAtivo->AcessosATela(IDTelaPresenciais).contains(acAltera);
}

bool TPresenciaisLogica::Alterar() {
    if (emEdicao_ || !PodeAlterar())
        return false;
    emEdicao_ = true;
    Q_EMIT EdicaoMudou(true);
    return true;
}

TResultadoDe<TGravacaoPresencial> GravaPresencial(TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem,
                                                  const QString& NovoTexto) {
    TEscopoSessao escopo(Sessao);
    orm::Rest& d = ModuloDados().Dados();
    TSQLTicketsItem item;
    // The item must exist and also belong to the given ticket, otherwise the batch below would
    // date one case and change an item of another. In the mismatch case the server reports no
    // error, hence the fallback text.
    if (!d.retrieve(item, IDItem) || item.ID_Ticket != IDTicket) {
        const QString erro = d.lastErrorText();
        return TResultado::Falha(erro.isEmpty() ? QStringLiteral("O caso não foi encontrado.") : erro);
    }
    TGravacaoPresencial g;
    // The path is worked out from the item just read, not taken from the row on screen, whose
    // Arquivo is empty when the folder did not exist at load time.
    g.Arquivo = MontaDestino(item) + QStringLiteral("email.txt");
    // Taken once, so the value written to the ticket and the one shown on screen after the save
    // are the same.
    g.AtualizadoEm = orm::nowDayCount();
    // O arquivo primeiro (o anterior guardado); depois as duas linhas num lote só, que só muda o
    // agente do desdobramento e a data do caso (o resto das linhas fica como o servidor tem).
    const std::optional<QString> anterior = LeTextoItem(g.Arquivo);
    try {
        // Nothing has been sent to the server yet, so a failure here can return at once with no
        // rows to undo.
        GravaTextoAtomico(g.Arquivo, NovoTexto);
    } catch (const std::exception& e) {
        return TResultado::Falha(QString::fromUtf8(e.what()));
    }
    // Only the ID and the date are filled in. The field list given to the update is what keeps the
    // other, default values of this object from overwriting the row.
    TSQLTickets ticket;
    ticket.ID = IDTicket;
    ticket.Atualizado_EM = g.AtualizadoEm;
    item.ID_Atendente = int(Sessao.IDUsuario());
    orm::Batch lote;
    lote.update(ticket, {QStringLiteral("Atualizado_EM")});
    lote.update(item, {QStringLiteral("ID_Atendente")});
    if (d.sendBatch(lote, nullptr))
        return g;
    const QString erro = d.lastErrorText();
    // O lote recusado: o arquivo volta ao que era.
    try {
        // No earlier text means the save created the file, so undoing it is deleting it.
        if (anterior)
            GravaTextoAtomico(g.Arquivo, *anterior);
        else
            QFile::remove(g.Arquivo);
    } catch (const std::exception& e2) {
        // A failed restore is only logged; the caller still receives the server's refusal, which
        // is the cause of the failed save.
        Loga(QStringLiteral("Falha ao restaurar %1: %2").arg(g.Arquivo, QString::fromUtf8(e2.what())));
    }
    return TResultado::Falha(erro.isEmpty() ? QStringLiteral("o servidor recusou a gravação") : erro);
}

bool TPresenciaisLogica::Salvar(const QString& NovoTexto, QString* Erro) {
    const TLinhaPresencial* l = LinhaFocada();
    if (!emEdicao_ || !l) {
        *Erro = QStringLiteral("Nenhum caso em edição.");
        return false;
    }
    // Runs in the caller's thread. On failure emEdicao_ stays true, so the user can try again or
    // cancel.
    TResultadoDe<TGravacaoPresencial> r = GravaPresencial(sessao_, l->IDTicket, l->IDItem, NovoTexto);
    if (!r.Ok()) {
        *Erro = r.Erro();
        return false;
    }
    AplicaSalvar(l->IDItem, NovoTexto, r.Valor());
    return true;
}

bool TPresenciaisLogica::Salvar(const QString& NovoTexto, TTrabalhos& Trabalhos,
                                std::function<void(const TResultado&)> Pronto) {
    const TLinhaPresencial* l = LinhaFocada();
    if (!emEdicao_ || !l)
        return false;
    TSessaoCliente* sessao = &sessao_;
    // The IDs are copied because l points into linhas_, which may have changed by the time the job
    // ends.
    const qint64 ticket = l->IDTicket, item = l->IDItem;
    Trabalhos.Roda<TGravacaoPresencial>(
        QString(),
        [sessao, ticket, item, NovoTexto] { return GravaPresencial(*sessao, ticket, item, NovoTexto); },
        [this, item, NovoTexto, Pronto = std::move(Pronto)](TResultadoDe<TGravacaoPresencial> r) {
            // The new state is applied before Pronto runs, so the callback already sees the edit
            // closed. After a failure the edit is still open.
            if (r.Ok())
                AplicaSalvar(item, NovoTexto, r.Valor());
            if (Pronto)
                Pronto(r);
        });
    return true;
}

void TPresenciaisLogica::AplicaSalvar(qint64 IDItem, const QString& NovoTexto, const TGravacaoPresencial& G) {
    // Em edição o foco não anda: a linha focada é a gravada (a conferência cobre uma lista relida).
    if (!emEdicao_ || !LinhaFocada() || LinhaFocada()->IDItem != IDItem)
        return;
    TLinhaPresencial& linha = linhas_[foco_];
    linha.AtualizadoEm = G.AtualizadoEm;
    linha.Usuario = sessao_.UsuarioAtivo ? sessao_.UsuarioAtivo->Nome : QString();
    linha.Arquivo = G.Arquivo;
    // As outras linhas do mesmo caso mostram a mesma data.
    for (int i = 0; i < linhas_.size(); ++i)
        if (linhas_[i].IDTicket == linha.IDTicket) {
            // The focused row has the same ticket, so this loop also announces its new agent and
            // file. The rows are not sorted again, so the focus index stays right.
            linhas_[i].AtualizadoEm = G.AtualizadoEm;
            modelo_->LinhaMudou(i);
        }
    // Set before the signal, so whoever reacts to the end of the edit already reads the saved
    // text.
    Texto = NovoTexto;
    emEdicao_ = false;
    Q_EMIT EdicaoMudou(false);
}

void TPresenciaisLogica::Cancelar() {
    if (!emEdicao_)
        return;
    // Must be cleared before SetaFoco, which refuses to act during an edit. SetaFoco then reads
    // the file again, which drops the typed text.
    emEdicao_ = false;
    Q_EMIT EdicaoMudou(false);
    SetaFoco(foco_);
}

// ---------------------------------------------------------------------------------------------
// Chats

QString TextoNroRegistrosChats(int Linhas) {
    if (Linhas <= 0)
        return QStringLiteral("Nenhum registro visualizado");
    if (Linhas == 1)
        return QStringLiteral("1 registro visualizado");
    return QStringLiteral("%1 registros visualizados").arg(Linhas);
}

TChatsLogica::TChatsLogica(TSessaoCliente& Sessao, QObject* Dono) : QObject(Dono), sessao_(Sessao) {
    Inicio = Fim = QDate::currentDate();
    modelo_ = new TModeloLista(
        {QStringLiteral("Protocolo"), QStringLiteral("Criado Em"), QStringLiteral("Cliente")},
        [this] { return int(linhas_.size()); },
        [this](int l, int c, int p) -> QVariant {
            if (p != Qt::DisplayRole)
                return {};
            const TLinhaChat& x = linhas_.at(l);
            switch (c) {
            case 0:
                return x.Protocolo;
            case 1:
                return fDataHora(x.CriadoEm, QStringLiteral("default"), true);
            case 2:
                return EnderecoLegivel(x.Cliente);
            default:
                return {};
            }
        },
        this);
}

QVector<QPair<QString, qint64>> TChatsLogica::Contas() const {
    // Reads the server in the caller's thread. Valor() can be used even after a failure, because
    // LeContasChat puts the "<Todas>" entry in the failed result too.
    return LeContasChat(sessao_).Valor();
}

void PedeContasChat(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                    std::function<void(TResultadoDe<QVector<QPair<QString, qint64>>>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<QVector<QPair<QString, qint64>>>(
        QStringLiteral("contas"), [sessao] { return LeContasChat(*sessao); }, std::move(Pronto));
}

TResultadoDe<QVector<QPair<QString, qint64>>> LeContasChat(TSessaoCliente& Sessao) {
    // The -1 is not a real ID: LeChats filters by account only when the ID is above 0, so this
    // entry means no filter.
    QVector<QPair<QString, qint64>> r{{QStringLiteral("<Todas>"), -1}};
    TEscopoSessao escopo(Sessao);
    auto c = TSQLCaixas::CriaEPopula(QStringLiteral("EhRetornoDeChat=?"), {true}, QStringLiteral("ID,Nome"));
    if (!c->fillTable()) {
        TResultadoDe<QVector<QPair<QString, qint64>>> falha =
            FalhaDoServidor(QStringLiteral("Não foi possível carregar as contas"));
        falha.Valor() = r;
        return falha;
    }
    while (c->fillOne())
        r.push_back({c->Nome, c->ID});
    return r;
}

TResultadoDe<QVector<TLinhaChat>> LeChats(TSessaoCliente& Sessao, qint64 IDConta, qint64 IDCliente,
                                          const QDate& Inicio, const QDate& Fim) {
    // The values in params must follow the order of the markers in the text. With account 7 and
    // customer 3 the markers are ID_Caixa, the two dates and ID_Cliente, so the list is 7, start,
    // end, 3.
    QString where;
    QVariantList params;
    if (IDConta > 0) {
        where = QStringLiteral("ID_Caixa=? and ");
        params << IDConta;
    }
    where += QStringLiteral("Tipo=%1 and Criado_EM between ? and ?").arg(int(ttChat));
    params << InicioDoDia(Inicio) << FimDoDia(Fim);
    if (IDCliente > 0) {
        where += QStringLiteral(" and ID_Cliente=?");
        params << IDCliente;
    }
    auto t = TSQLTickets::CriaEPopula(where, params, QStringLiteral("ID,Criado_EM"));
    if (!t->fillTable())
        return TResultado::Falha(ModuloDados().UltimoErro(rueString));
    t->Ordena(QStringLiteral("Criado_EM"), true);
    QList<qint64> ids;
    while (t->fillOne())
        ids << t->ID;
    QString erro;
    const auto itens = ItensDosTickets(ids, &erro);
    if (!erro.isEmpty())
        return TResultado::Falha(erro);
    // Os nomes dos clientes numa consulta (IN) para a lista inteira.
    QSet<qint64> clientes;
    for (const auto& lista : itens)
        for (const TItemLido& it : lista)
            clientes.insert(it.ID_Cliente);
    QHash<qint64, QString> nomes;
    const QList<qint64> idsClientes(clientes.begin(), clientes.end());
    for (qsizetype i = 0; i < idsClientes.size(); i += kBloco) {
        const QList<qint64> parte = idsClientes.mid(i, kBloco);
        QVariantList p;
        for (qint64 id : parte)
            p << id;
        auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID in (%1)").arg(Marcadores(int(parte.size()))), p,
                                           QStringLiteral("ID,Nome"));
        while (c->fillOne())
            nomes.insert(c->ID, c->Nome);
    }
    QVector<TLinhaChat> novas;
    for (qint64 id : ids)
        for (const TItemLido& it : itens.value(id)) {
            TLinhaChat l;
            l.Protocolo = it.Protocolo;
            l.CriadoEm = it.Criado_EM;
            l.IDCliente = it.ID_Cliente;
            // A customer whose name was not read leaves this column empty; the chat is still
            // listed.
            l.Cliente = nomes.value(l.IDCliente);
            l.IDTicket = id;
            l.IDItem = it.ID;
            l.Arquivo = it.Arquivo;
            // Every conversation is read here, inside the job, so moving the focus and searching
            // later use memory only. A missing file gives an empty text and does not fail the
            // load.
            l.Texto = LeTextoItem(l.Arquivo).value_or(QString());
            // Computed once per load with the same function Filtra applies to the typed search, so
            // the two can be compared directly.
            l.Chave = ChaveBusca(l.Texto);
            novas.push_back(std::move(l));
        }
    return novas;
}

void TChatsLogica::CarregaChats(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto) {
    ErroCarga.clear();
    TSessaoCliente* sessao = &sessao_;
    const qint64 conta = IDConta, cliente = IDCliente;
    const QDate inicio = Inicio, fim = Fim;
    Trabalhos.Roda<QVector<TLinhaChat>>(
        QStringLiteral("chats"),
        [sessao, conta, cliente, inicio, fim] { return LeChats(*sessao, conta, cliente, inicio, fim); },
        [this, Pronto = std::move(Pronto)](TResultadoDe<QVector<TLinhaChat>> r) {
            // On failure the old rows and focus stay, and only ErroCarga changes.
            if (r.Ok())
                AplicaChats(std::move(r.Valor()));
            else
                ErroCarga = r.Erro();
            if (Pronto)
                Pronto(r);
        });
}

void TChatsLogica::AplicaChats(QVector<TLinhaChat> Linhas) {
    // The new rows start with Visivel true, so a filter applied to the old list does not carry
    // over.
    linhas_ = std::move(Linhas);
    foco_ = -1;
    modelo_->Recarregou();
    SetaFoco(linhas_.isEmpty() ? -1 : 0);
}

void TChatsLogica::SetaFoco(int Linha) {
    foco_ = Linha >= 0 && Linha < linhas_.size() ? Linha : -1;
    // Replaces whatever text Filtra had put in the box.
    TextoMostrado = foco_ >= 0 ? linhas_.at(foco_).Texto : QString();
    Q_EMIT FocoMudou();
}

bool TChatsLogica::FocaProtocolo(const QString& Protocolo) {
    // Looks at all rows, including those the last filter hid.
    for (int i = 0; i < linhas_.size(); ++i)
        if (linhas_.at(i).Protocolo == Protocolo) {
            SetaFoco(i);
            return true;
        }
    return false;
}

// Rows are only marked, never removed, so the indexes and the focus stay valid. If rows 0 and 2 of
// three match, it returns 2 and shows the text of row 2; with no match it returns 0 and empties
// the box.
int TChatsLogica::Filtra(const QString& Busca) {
    const QString chave = ChaveBusca(Busca.trimmed());
    int visiveis = 0;
    int ultima = -1;
    for (int i = 0; i < linhas_.size(); ++i) {
        TLinhaChat& l = linhas_[i];
        // A blank search gives an empty key, which makes every row visible again and shows the
        // last one's text.
        l.Visivel = chave.isEmpty() || l.Chave.contains(chave);
        if (l.Visivel) {
            ++visiveis;
            ultima = i;
        }
    }
    TextoMostrado = ultima >= 0 ? linhas_.at(ultima).Texto : QString();
    return visiveis;
}
