/*
 * Builds the e-mail folder tree and keeps each folder's total and read numbers right between
 * counts. LeCaixasUsuario reads the boxes and Monta turns them into folders; IDsCaixa, ContaPastas
 * and RecebeContagem then bring the numbers in with one query and hand them to each TInfoCaixa,
 * which adjusts them item by item as mail arrives, leaves or is read. Monta has to run before a
 * count, because a count given as a vector is matched to the folders by position. The folder rules
 * exist twice, in ConsultaDaPasta over the items and in InstrucaoContagem over the grouped
 * counters, and both must change together or a folder's number stops matching its items.
 */
#include "client/email/logic/untPastasEmailLogica.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCaixasFavoritas.h"
#include "model/dbCategorias.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <type_traits>

namespace {

// O tipo do ticket do item, pela subconsulta sobre o ticket.
const QString kTipoTicket = QStringLiteral("(select t.Tipo from Tickets t where t.ID=i.ID_Ticket)");

const QString kCaptionSpam = QStringLiteral("SPAM");
const QString kCaptionLixeira = QStringLiteral("Lixeira");
const QString kCaptionSaida = QStringLiteral("Caixa de Saída");
const QString kCaptionRascunhos = QStringLiteral("Rascunhos");

// Administrators and auditors see the outbox items of all attendants; anyone else, or a session
// without an active user, sees only their own. ConsultaDaPasta and InstrucaoContagem both ask
// here, so list and count apply the same limit.
bool VeTodaSaida(const TSessaoCliente& S) {
    return S.Administrador() || (S.UsuarioAtivo && S.UsuarioAtivo->Auditoria == uaAuditor);
}

} // namespace

// One int carries both box folders: box 7 is the user's own folder, and 7 + DeslocamentoEntrada is
// the whole inbox of that same box. This only works while real box IDs stay below
// DeslocamentoEntrada. An ID that is not one of the four special ones and is below the offset
// counts as a box.
TTipoPasta TipoDaPasta(int IDCaixa) {
    switch (IDCaixa) {
    case IDPastaSpam:
        return TTipoPasta::Spam;
    case IDPastaLixeira:
        return TTipoPasta::Lixeira;
    case IDPastaSaida:
        return TTipoPasta::Saida;
    case IDPastaRascunhos:
        return TTipoPasta::Rascunhos;
    default:
        return IDCaixa > DeslocamentoEntrada - 1 ? TTipoPasta::EntradaCompleta : TTipoPasta::Caixa;
    }
}

// With 10 items and 4 read the suffix is " (6/10)", unread first; drafts show just " (10)". An
// empty folder gets no suffix.
QString SufixoContagem(TTipoPasta Tipo, int Total, int Lidos) {
    if (Total <= 0)
        return {};
    if (Tipo == TTipoPasta::Rascunhos)
        return QStringLiteral(" (%1)").arg(Total);
    // The floor at zero keeps a negative unread number off the screen if the read count is ever
    // above the total.
    return QStringLiteral(" (%1/%2)").arg(std::max(0, Total - Lidos)).arg(Total);
}

// ---------------------------------------------------------------------------------------------
// TInfoCaixa

TInfoCaixa::TEstado TInfoCaixa::estado(qint64 ID) const {
    // What was seen one by one goes before the count: an item added after the count has an ID
    // above maiorID_ and would be taken as outside by the test below. An entry without a value
    // means the item is known to have left the folder.
    if (const auto it = vistos_.find(ID); it != vistos_.end())
        return !it->second ? TEstado::Fora : *it->second ? TEstado::Lido : TEstado::NaoLido;
    // Mais novo que a contagem, ou a contagem já não tem item que a pasta não tenha visto.
    if (ID > maiorID_ || vistosDaContagem_ >= totalContagem_)
        return TEstado::Fora;
    // The ID is old enough to be in the count, but the count brings only totals, so nothing tells
    // whether this item is one of them.
    return TEstado::NaoSabe;
}

bool TInfoCaixa::Sabe(qint64 ID) const {
    return estado(ID) != TEstado::NaoSabe;
}

bool TInfoCaixa::Tem(qint64 ID) const {
    const TEstado e = estado(ID);
    return e == TEstado::Lido || e == TEstado::NaoLido;
}

bool TInfoCaixa::Lido(qint64 ID) const {
    return estado(ID) == TEstado::Lido;
}

// True only when the numbers changed. An item already in the folder is left as it is, including
// its read mark, so a repeated notice does not count twice.
bool TInfoCaixa::Adiciona(qint64 ID, bool Lido) {
    switch (estado(ID)) {
    case TEstado::NaoSabe:
        // The item may already be inside total_, so adding it could count it twice. The numbers
        // stay and the folder is marked uncertain until Recebe or Zera clears the mark.
        incerta_ = true;
        return false;
    case TEstado::Fora:
        vistos_[ID] = Lido;
        ++total_;
        lidos_ += Lido ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool TInfoCaixa::Remove(qint64 ID) {
    const TEstado e = estado(ID);
    if (e == TEstado::NaoSabe)
        incerta_ = true;
    if (e != TEstado::Lido && e != TEstado::NaoLido)
        return false;
    // The entry stays, without a value, instead of being erased: without it an old ID would fall
    // back to NaoSabe. This way a second Remove changes nothing, and Adiciona can still bring the
    // item back.
    vistos_[ID] = std::nullopt;
    --total_;
    lidos_ -= e == TEstado::Lido ? 1 : 0;
    return true;
}

// For callers that know the item was in the folder and whether it was read. With 10 items and 4
// read, removing an unseen unread item leaves 9 and 4; had it been read, 9 and 3. The uncertain
// mark is not set.
bool TInfoCaixa::Remove(qint64 ID, bool Antes) {
    if (estado(ID) == TEstado::NaoSabe) {
        // Um item da contagem, com a leitura que quem chama viu.
        vistos_[ID] = Antes;
        // total_ does not change here, as the item is already part of it. This counter lets
        // estado() notice when each counted item has been identified: with a count of 3 and 3
        // seen, another unseen ID is surely outside.
        ++vistosDaContagem_;
    }
    return Remove(ID);
}

bool TInfoCaixa::MudaLido(qint64 ID, bool Lido) {
    const TEstado e = estado(ID);
    if (e == TEstado::NaoSabe)
        incerta_ = true;
    // Only an item in the opposite state goes on. An item outside the folder, unknown or already
    // in the requested state leaves lidos_ alone, so repeating the call is harmless to the
    // numbers.
    if (e != (Lido ? TEstado::NaoLido : TEstado::Lido))
        return false;
    vistos_[ID] = Lido;
    lidos_ += Lido ? 1 : -1;
    return true;
}

// Antes is the read state before the change and must be what the count saw. If it equals Lido, the
// item becomes known but the call returns false and the numbers stay.
bool TInfoCaixa::MudaLido(qint64 ID, bool Lido, bool Antes) {
    if (estado(ID) == TEstado::NaoSabe) {
        vistos_[ID] = Antes;
        ++vistosDaContagem_;
    }
    return MudaLido(ID, Lido);
}

void TInfoCaixa::Zera() {
    // Nada fica: nem o que a contagem trouxe.
    vistos_.clear();
    // With both count fields at zero, estado() answers Fora for any unseen ID, whatever maiorID_
    // still holds, so the next Adiciona counts normally.
    total_ = lidos_ = totalContagem_ = vistosDaContagem_ = 0;
    incerta_ = false;
}

// Replaces everything learned item by item. total_ follows later changes, while totalContagem_
// keeps the number as it came, because estado() compares it with the counted items already seen.
void TInfoCaixa::Recebe(const TContagemPasta& Contagem) {
    vistos_.clear();
    total_ = totalContagem_ = Contagem.Total;
    lidos_ = Contagem.Lidos;
    maiorID_ = Contagem.MaiorID;
    vistosDaContagem_ = 0;
    incerta_ = false;
}

// ---------------------------------------------------------------------------------------------
// Consultas

TConsultaPasta ConsultaDaPasta(const TSessaoCliente& Sessao, int IDCaixa, bool ParaLista) {
    // Parametros must follow the order of the question marks in Condicao, since they are bound by
    // position.
    const qint64 eu = Sessao.IDUsuario();
    const int email = int(ttEmail);
    TConsultaPasta c;
    switch (TipoDaPasta(IDCaixa)) {
    case TTipoPasta::Spam:
    case TTipoPasta::Lixeira:
        c.Condicao = QStringLiteral("i.Localizacao=?");
        c.Parametros = {int(TipoDaPasta(IDCaixa) == TTipoPasta::Spam ? tilSPAM : tilLixeira)};
        // The list is limited to e-mail tickets; without ParaLista the condition takes items of
        // all ticket types, as InstrucaoContagem does for these two folders.
        if (ParaLista) {
            c.Condicao += QStringLiteral(" and ") + kTipoTicket + QStringLiteral("=?");
            c.Parametros << email;
        }
        break;
    case TTipoPasta::Saida:
        c.Condicao = QStringLiteral("i.Localizacao=? and i.Definicao=?");
        c.Parametros = {int(tilSaida), int(tidNormal)};
        if (!VeTodaSaida(Sessao)) {
            c.Condicao = QStringLiteral("i.ID_Atendente=? and ") + c.Condicao;
            // The attendant condition was placed in front of the text, so its value has to go in
            // front of the parameters too.
            c.Parametros.prepend(eu);
        }
        break;
    case TTipoPasta::Rascunhos:
        // O rascunho de um e-mail novo só se liga ao ticket quando é enviado.
        c.Condicao = QStringLiteral("i.Localizacao=? and i.ID_Atendente=? and coalesce(") + kTipoTicket +
                     QStringLiteral(", ?)=?");
        c.Parametros = {int(tilRascunho), eu, email, email};
        break;
    case TTipoPasta::Caixa:
        c.Condicao = QStringLiteral("i.ID_Caixa=? and i.Localizacao=? and i.ID_Atendente=? and ") +
                     kTipoTicket + QStringLiteral("=?");
        c.Parametros = {IDCaixa, int(tilEntrada), eu, email};
        break;
    case TTipoPasta::EntradaCompleta:
        c.Condicao =
            QStringLiteral("i.ID_Caixa=? and i.Localizacao=? and ") + kTipoTicket + QStringLiteral("=?");
        c.Parametros = {IDCaixa - DeslocamentoEntrada, int(tilEntrada), email};
        break;
    }
    return c;
}

// The columns rely on the alias i that SqlDaPasta gives to TicketsItem. The names come from
// subqueries, so an item whose user or box no longer exists still appears, with a null name.
QString ColunasLista() {
    return QStringLiteral("i.ID, i.Protocolo, i.Definicao, i.Localizacao, i.Prioridade, i.Anexos, i.LidoPor, "
                          "i.Assunto, i.Cliente, i.Tamanho, i.Enviado_EM, i.Path_Ano, i.Path_Mes, "
                          "i.Path_Completo, i.Criado_Por, i.ID_Caixa, i.SituacaoAuditoria, i.ID_Atendente, "
                          "i.ID_Ticket, i.Status, i.ID_Categoria, "
                          "(select u.Nome from Usuarios u where u.ID=i.ID_Atendente), "
                          "(select c.Nome from Caixas c where c.ID=i.ID_Caixa), "
                          "(select c.Grupo from Caixas c where c.ID=i.ID_Caixa)");
}

// Returns text only; the caller binds Consulta.Parametros in the order they come.
QString SqlDaPasta(const QString& Colunas, const TConsultaPasta& Consulta) {
    return QStringLiteral("select ") + Colunas + QStringLiteral(" from TicketsItem i where ") +
           Consulta.Condicao;
}

namespace {

// A chave da linha que traz o maior ID de item (as das pastas especiais são os seus IDs, as das
// caixas ID*2 ou ID*2+1, nunca negativas).
constexpr int kChaveMaiorID = -1;

} // namespace

const std::vector<int>& PastasEspeciais() {
    static const std::vector<int> e{IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos};
    return e;
}

QString NomePastaEspecial(int IDCaixa) {
    switch (IDCaixa) {
    case IDPastaSpam:
        return kCaptionSpam;
    case IDPastaSaida:
        return kCaptionSaida;
    case IDPastaLixeira:
        return kCaptionLixeira;
    case IDPastaRascunhos:
        return kCaptionRascunhos;
    default:
        return {};
    }
}

// Caixas without a value means all boxes; an empty list means none, and the box part is then left
// out. The order of params must match the order of the parts and, inside each part, the order of
// its question marks.
TInstrucao InstrucaoContagem(const TSessaoCliente& Sessao, const std::optional<std::vector<int>>& Caixas,
                             const std::vector<int>& Especiais) {
    const qint64 eu = Sessao.IDUsuario();
    const int email = int(ttEmail);
    // Uma linha por parte: a chave, o total e os lidos. Todas as partes numa instrução só: um
    // retrato do banco, o mesmo para todas as pastas e para o maior ID. Os totais e os lidos vêm
    // dos contadores que o banco mantém por grupo (localização, caixa, atendente, definição, tipo
    // do ticket; nulo é -1) na transação que grava os itens: a leitura não cresce com as pastas.
    QStringList partes{
        QStringLiteral("select %1, coalesce(max(i.ID), 0), 0 from TicketsItem i").arg(kChaveMaiorID)};
    QVariantList params;
    // The left join keeps groups in which this user has read nothing; their null read count
    // becomes 0 in totalELidos. Each part that uses this text must supply the user ID for its
    // first question mark.
    const QString deGrupos = QStringLiteral(
        " from ContagemItens c left join ContagemLidos l on l.Usuario=? and l.Localizacao=c.Localizacao "
        "and l.Caixa=c.Caixa and l.Atendente=c.Atendente and l.Definicao=c.Definicao "
        "and l.TipoTicket=c.TipoTicket where ");
    const QString totalELidos = QStringLiteral("coalesce(sum(c.Total), 0), coalesce(sum(l.Lidos), 0)");
    // A entrada das caixas numa parte agrupada: cada caixa dá uma linha por lado (chave ID*2+1 os
    // itens do usuário, ID*2 os dos outros).
    if (!Caixas || !Caixas->empty()) {
        // For box 7 the user's own items come under key 15 and those of others under 14. Items
        // without a box are left out: -1 would give the keys -2 and -1, and the latter is
        // kChaveMaiorID.
        QString sql = QStringLiteral("select c.Caixa*2+(c.Atendente=?), ") + totalELidos + deGrupos +
                      QStringLiteral("c.Localizacao=? and c.TipoTicket=? and c.Caixa<>-1");
        // The user ID goes in twice, once for the comparison inside the key and once for the join
        // with the read counters.
        params << eu << eu << int(tilEntrada) << email;
        if (Caixas) {
            QStringList marcas;
            for (const int c : *Caixas) {
                marcas << QStringLiteral("?");
                params << c;
            }
            sql += QStringLiteral(" and c.Caixa in (") + marcas.join(QLatin1Char(',')) + u')';
        }
        sql += QStringLiteral(" group by 1");
        partes << sql;
    }
    // As pastas especiais, uma parte cada, com a condição da própria pasta sobre os grupos.
    for (const int id : Especiais) {
        QString condicao;
        // Starts with the user ID because the join comes before the condition in the text. For the
        // same reason the attendant of the outbox is appended here, not prepended as in
        // ConsultaDaPasta.
        QVariantList p{eu};
        switch (TipoDaPasta(id)) {
        case TTipoPasta::Spam:
        case TTipoPasta::Lixeira:
            condicao = QStringLiteral("c.Localizacao=?");
            p << int(TipoDaPasta(id) == TTipoPasta::Spam ? tilSPAM : tilLixeira);
            break;
        case TTipoPasta::Saida:
            condicao = QStringLiteral("c.Localizacao=? and c.Definicao=?");
            p << int(tilSaida) << int(tidNormal);
            if (!VeTodaSaida(Sessao)) {
                condicao += QStringLiteral(" and c.Atendente=?");
                p << eu;
            }
            break;
        case TTipoPasta::Rascunhos:
            // O rascunho de um e-mail novo só se liga ao ticket quando é enviado.
            condicao = QStringLiteral("c.Localizacao=? and c.Atendente=? and c.TipoTicket in (?, -1)");
            p << int(tilRascunho) << eu << email;
            break;
        default:
            // An ID that is not a special folder adds neither text nor parameters, which keeps the
            // two in step.
            continue;
        }
        partes << QStringLiteral("select %1, ").arg(id) + totalELidos + deGrupos + condicao;
        params += p;
    }
    return {partes.join(QStringLiteral(" union all ")), params};
}

TResultadoDe<TContagemPastas> ContaPastasDasCaixas(TSessaoCliente& Sessao,
                                                   const std::optional<std::vector<int>>& Caixas,
                                                   const std::vector<int>& Especiais) {
    TEscopoSessao escopo(Sessao);
    const TInstrucao instrucao = InstrucaoContagem(Sessao, Caixas, Especiais);
    std::unique_ptr<orm::ResultTable> r =
        ModuloDados().Dados().readOnlyQuery(instrucao.Sql, instrucao.Parametros);
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível contar as pastas"));
    qint64 maior = 0;
    TContagemPastas contagem;
    // As pastas pedidas começam zeradas: a que não tem item não vem no agrupamento.
    if (Caixas)
        for (const int c : *Caixas) {
            // Merely indexing creates the entry, for the user's own folder and for the whole
            // inbox.
            contagem[c];
            contagem[c + DeslocamentoEntrada];
        }
    for (const int id : Especiais)
        contagem[id];
    for (int l = 0; l < r->rowCount(); ++l) {
        if (r->value(l, 0).isNull())
            continue;
        const qint64 chave = r->value(l, 0).toLongLong();
        const int total = r->value(l, 1).toInt(), lidos = r->value(l, 2).toInt();
        if (chave == kChaveMaiorID) {
            // In this row the second column is an item ID, not a total, so it is read again in 64
            // bits instead of using the int above.
            maior = r->value(l, 1).toLongLong();
        } else if (chave < 0) {
            contagem[int(chave)] = {total, lidos};
        } else {
            // Os itens do usuário contam na sua pasta e na caixa inteira; os dos outros, só nela.
            const int caixa = int(chave / 2);
            // Rows 15 with 4 items and 1 read, and 14 with 6 and 5, give the whole inbox of box 7
            // 10 items and 6 read, and the user's folder 4 and 1. The reference is held while
            // another entry is inserted, so the map type must keep references valid.
            TContagemPasta& inteira = contagem[caixa + DeslocamentoEntrada];
            inteira.Total += total;
            inteira.Lidos += lidos;
            // Taken before the test so that a box with items of other attendants only still gets a
            // zeroed folder for the user, even when no box list was given.
            TContagemPasta& propria = contagem[caixa];
            if (chave % 2 == 1) {
                propria.Total += total;
                propria.Lidos += lidos;
            }
        }
    }
    // All folders get the highest ID of the same snapshot; TInfoCaixa uses it to tell that a
    // higher ID arrived after the count.
    for (auto& [pasta, c] : contagem)
        c.MaiorID = maior;
    return contagem;
}

// No value means no limit and an empty list means no box at all; InstrucaoContagem treats the two
// in opposite ways. A user without an access group gets the empty list.
std::optional<std::vector<int>> CaixasDoUsuario(const TSessaoCliente& Sessao) {
    if (Sessao.Administrador())
        return std::nullopt;
    std::vector<int> caixas;
    if (Sessao.GrupoAcessoAtivo)
        for (const qint64 id : Sessao.GrupoAcessoAtivo->AcessaCaixasArray())
            caixas.push_back(int(id));
    return caixas;
}

std::vector<TContagemPasta> ContagemNaOrdem(const TContagemPastas& Contagem,
                                            const std::vector<int>& IDsCaixa) {
    std::vector<TContagemPasta> c(IDsCaixa.size());
    qint64 maior = Contagem.empty() ? 0 : Contagem.begin()->second.MaiorID;
    for (size_t p = 0; p < IDsCaixa.size(); ++p) {
        const auto it = Contagem.find(IDsCaixa[p]);
        // A folder missing from the count becomes an empty one but keeps the highest ID, which
        // ContaPastasDasCaixas gives equally to every entry.
        c[p] = it != Contagem.end() ? it->second : TContagemPasta{0, 0, maior};
    }
    return c;
}

// The result has one position for each ID asked, in the same order, repeated IDs included.
TResultadoDe<std::vector<TContagemPasta>> ContaPastas(TSessaoCliente& Sessao,
                                                      const std::vector<int>& IDsCaixa) {
    std::vector<int> caixas, especiais;
    for (const int id : IDsCaixa) {
        switch (TipoDaPasta(id)) {
        case TTipoPasta::Caixa:
            caixas.push_back(id);
            break;
        case TTipoPasta::EntradaCompleta:
            caixas.push_back(id - DeslocamentoEntrada);
            break;
        default:
            especiais.push_back(id);
        }
    }
    // A box and its whole inbox lead to the same box ID, and one query row set serves both, so
    // repeats are dropped before the query is built.
    std::sort(caixas.begin(), caixas.end());
    caixas.erase(std::unique(caixas.begin(), caixas.end()), caixas.end());
    std::sort(especiais.begin(), especiais.end());
    especiais.erase(std::unique(especiais.begin(), especiais.end()), especiais.end());
    TResultadoDe<TContagemPastas> r = ContaPastasDasCaixas(Sessao, caixas, especiais);
    if (!r)
        return TResultado(r);
    return ContagemNaOrdem(r.Valor(), IDsCaixa);
}

TResultadoDe<std::vector<TCaixaUsuario>> LeCaixasUsuario(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    std::vector<TCaixaUsuario> caixas;
    std::unique_ptr<TSQLCaixas> c = PegaCaixasUsuario(Sessao);
    if (!c || !c->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"));
    while (c->fillOne())
        caixas.push_back({c->Nome, c->Grupo, int(c->ID)});
    return caixas;
}

// ---------------------------------------------------------------------------------------------
// TArvorePastas

TArvorePastas::TArvorePastas(TSessaoCliente& Sessao) : sessao_(Sessao) {}

// Name and position together identify a group: the same name above and below makes two groups. The
// name is compared exactly, case included. An index is returned because it stays good when grupos_
// grows.
int TArvorePastas::grupoDe(const QString& Hint, bool Embaixo) {
    for (int g = 0; g < grupos_.size(); ++g)
        if (grupos_[g].Hint == Hint && grupos_[g].Embaixo == Embaixo)
            return g;
    TGrupoPastas novo;
    novo.Hint = Hint;
    novo.Embaixo = Embaixo;
    grupos_ << novo;
    return int(grupos_.size()) - 1;
}

// Grupo must be an index that grupoDe returned; it is not checked. Each folder has its own
// allocation, so its address does not change when pastas_ grows.
int TArvorePastas::adicionaPasta(const QString& Nome, int IDCaixa, int Grupo) {
    auto p = std::make_unique<TInfoCaixa>();
    p->Nome = Nome;
    p->IDCaixa = IDCaixa;
    p->Grupo = grupos_[Grupo].Hint;
    pastas_.push_back(std::move(p));
    const int indice = int(pastas_.size()) - 1;
    grupos_[Grupo].Pastas << indice;
    return indice;
}

void TArvorePastas::CriaCaixas() {
    TResultadoDe<std::vector<TCaixaUsuario>> caixas = LeCaixasUsuario(sessao_);
    Monta(std::move(caixas.Valor()));
}

// Discards the old folders with their numbers, so earlier indexes and references to folders no
// longer hold and a new count is needed.
void TArvorePastas::Monta(std::vector<TCaixaUsuario> caixas) {
    pastas_.clear();
    grupos_.clear();
    CaixaEntradaIndex = SpamIndex = LixeiraIndex = SaidaIndex = RascunhoIndex = -1;
    using TCaixa = TCaixaUsuario;
    // As caixas de cada grupo por nome; os grupos na ordem em que aparecem.
    std::sort(caixas.begin(), caixas.end(), [](const TCaixa& a, const TCaixa& b) {
        // The ID breaks ties between equal names, so the order is the same each time. Groups
        // follow from it: if "Ana" is in group B and "Bia" in group A, B comes first.
        const int n = QString::compare(a.Nome, b.Nome, Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a.ID < b.ID;
    });
    for (const TCaixa& c : caixas)
        adicionaPasta(c.Nome, c.ID, grupoDe(c.Grupo, false));

    std::vector<std::pair<QString, int>> inteiras;
    for (const TCaixa& c : caixas)
        inteiras.emplace_back(c.Grupo + QStringLiteral(" - ") + c.Nome, c.ID);
    std::sort(inteiras.begin(), inteiras.end(), [](const auto& a, const auto& b) {
        const int n = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a.second < b.second;
    });
    // This is the index of a group, while SpamIndex, LixeiraIndex, SaidaIndex and RascunhoIndex
    // are indexes of folders; they cannot be used in place of one another.
    CaixaEntradaIndex = grupoDe(QStringLiteral("Caixa de Entrada"), true);
    for (const auto& [nome, id] : inteiras)
        adicionaPasta(nome, id + DeslocamentoEntrada, CaixaEntradaIndex);

    const int outras = grupoDe(QStringLiteral("Outras Caixas"), true);
    SpamIndex = adicionaPasta(kCaptionSpam, IDPastaSpam, outras);
    LixeiraIndex = adicionaPasta(kCaptionLixeira, IDPastaLixeira, outras);
    SaidaIndex = adicionaPasta(kCaptionSaida, IDPastaSaida, outras);
    RascunhoIndex = adicionaPasta(kCaptionRascunhos, IDPastaRascunhos, outras);
}

// On failure the folder keeps its previous numbers.
bool TArvorePastas::ContaPasta(int Indice) {
    if (!Valido(Indice))
        return false;
    TInfoCaixa& p = Pasta(Indice);
    // A mesma contagem de todas as pastas, só com esta.
    TResultadoDe<std::vector<TContagemPasta>> r = ContaPastas(sessao_, {p.IDCaixa});
    if (!r.Ok() || r.Valor().size() != 1)
        return false;
    p.Recebe(r.Valor().front());
    return true;
}

// Returns how many folders were left uncounted. One query serves them all, so it is either 0 or
// the whole number of folders.
int TArvorePastas::ContaTodas() {
    TResultadoDe<std::vector<TContagemPasta>> r = ContaPastas(sessao_, IDsCaixa());
    if (!r.Ok() || !RecebeContagem(r.Valor()))
        return Quantas();
    return 0;
}

std::vector<int> TArvorePastas::IDsCaixa() const {
    std::vector<int> ids;
    ids.reserve(pastas_.size());
    for (const auto& p : pastas_)
        ids.push_back(p->IDCaixa);
    return ids;
}

// The order must be that of IDsCaixa() for the current tree; only the size is compared here. A
// different size changes no folder.
bool TArvorePastas::RecebeContagem(const std::vector<TContagemPasta>& Contagem) {
    if (Contagem.size() != pastas_.size())
        return false;
    for (size_t i = 0; i < Contagem.size(); ++i)
        pastas_[i]->Recebe(Contagem[i]);
    return true;
}

// Matches by ID, not by position, so it accepts a partial count or one in another order; folders
// absent from it keep their numbers.
void TArvorePastas::RecebeContagem(const TContagemPastas& Contagem) {
    for (const auto& p : pastas_)
        if (const auto it = Contagem.find(p->IDCaixa); it != Contagem.end())
            p->Recebe(it->second);
}

int TArvorePastas::PegaIndexPeloIDCaixa(int IDCaixa) const {
    for (int i = 0; i < Quantas(); ++i)
        if (pastas_[size_t(i)]->IDCaixa == IDCaixa)
            return i;
    return -1;
}

// The other folder that shows the same box: from 7 to 7 + DeslocamentoEntrada and back. An item of
// the user counts in both. Special folders, and a twin not in the tree, give -1.
int TArvorePastas::Gemea(int Indice) const {
    if (!Valido(Indice))
        return -1;
    const TTipoPasta t = Pasta(Indice).Tipo();
    if (t == TTipoPasta::Caixa)
        return PegaIndexPeloIDCaixa(Pasta(Indice).IDCaixa + DeslocamentoEntrada);
    if (t == TTipoPasta::EntradaCompleta)
        return PegaIndexPeloIDCaixa(Pasta(Indice).IDCaixa - DeslocamentoEntrada);
    return -1;
}

int TArvorePastas::SomaGrupo(int G) const {
    int soma = 0;
    // Soma o total das legendas "(não lidos/total)"; os rascunhos, só com "(total)", ficam fora.
    for (int i : grupos_[G].Pastas)
        if (Pasta(i).Tipo() != TTipoPasta::Rascunhos)
            soma += Pasta(i).Total();
    return soma;
}

QString TArvorePastas::CaptionGrupo(int G) const {
    const TGrupoPastas& g = grupos_[G];
    // Open, the group shows just its name. Closed, it adds the sum: with 3 in SPAM, 5 in Lixeira,
    // 2 in the outbox and 4 drafts, the caption is "Outras Caixas (10)".
    if (g.Expandido)
        return g.Hint;
    return g.Hint + QStringLiteral(" (%1)").arg(SomaGrupo(G));
}
