/*
 * Finds the cases of a client or of a protocol, reads the items and histories of the focused case,
 * and feeds two list models with them. The filters become a TConsultaTickets, LeCasos and
 * LeItensCaso turn query rows into plain structs, and aplicaCasos and aplicaItens put those into
 * the object and reset the models. The models read casos_ and itens_ through lambdas, while foco_
 * and focoItem_ are row indexes into the same vectors, so vector, index and model have to change
 * together. Loads exist in a direct form and in an Async form, whose job works on copied filters
 * and whose callback updates the members.
 */
#include "client/cases/logic/untTicketsLogica.h"

#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "common/untTextosUsuario.h"
#include "model/dbClientes.h"
#include "platform/orm/DateTime.h"

#include <QFont>
#include <QHash>
#include <QLocale>

// A protocol decides the search alone: client, types and period are then ignored. Otherwise the
// client and the period always apply, and the types narrow them.
TConsultaTickets MontaConsultaTickets(qint64 IDCliente, const QString& Protocolo, const TFiltroTipos& Tipos,
                                      const QDate& Inicio, const QDate& Fim) {
    TConsultaTickets c;
    if (!Protocolo.isEmpty()) {
        c.Where = QStringLiteral("Protocolo=?");
        c.Params << Protocolo;
        return c;
    }
    QStringList tipos;
    if (Tipos.Emails)
        tipos << QString::number(ttEmail);
    if (Tipos.Fones)
        tipos << QString::number(ttFone);
    if (Tipos.Chats)
        tipos << QString::number(ttChat);
    if (Tipos.Presenciais)
        tipos << QString::number(ttPresencial);
    // With no type marked the condition is left out, so cases of all types match instead of none.
    // With Emails and Chats marked, Where becomes "Tipo in (x,y) and ID_Cliente=? and
    // Atualizado_EM between ? and ?", x and y being the numbers of ttEmail and ttChat.
    if (!tipos.isEmpty())
        c.Where = QStringLiteral("Tipo in (%1) and ").arg(tipos.join(QLatin1Char(',')));
    c.Where += QStringLiteral("ID_Cliente=? and Atualizado_EM between ? and ?");
    // The order of the values follows the order of the question marks in Where. The type numbers
    // take no parameter because they are already in the text.
    c.Params << IDCliente << InicioDoDia(Inicio) << FimDoDia(Fim);
    return c;
}

QString TextoNroCasos(int Linhas) {
    if (Linhas <= 0)
        return QStringLiteral("Nenhum caso visualizado.");
    if (Linhas == 1)
        return QStringLiteral("1 caso visualizado.");
    return QStringLiteral("%1 casos visualizados").arg(Linhas);
}

// Returns a piece to append to an existing where, hence the leading " and " and the trailing
// space. With 1 and 3 in range and Apelido "i.", {1, 3} gives " and i.Definicao in (1,3) ". Values
// outside tidNormal to tidRascunho are dropped, and if none is left the result is empty, which
// means no filter at all.
QString FiltroDefinicoes(const QList<int>& Definicoes, const QString& Apelido) {
    QStringList l;
    for (int d : Definicoes)
        if (d >= tidNormal && d <= tidRascunho)
            l << QString::number(d);
    if (l.isEmpty())
        return {};
    return QStringLiteral(" and %1Definicao in (%2) ").arg(Apelido, l.join(QLatin1Char(',')));
}

// The number is the position in the list, so the order of the texts must not change: 0 gives
// "Entrada", 5 gives "Rascunho", and -1 or 6 an empty text.
QString TextoLocalizacao(int Localizacao) {
    static const QStringList t{QStringLiteral("Entrada"), QStringLiteral("Saída"),
                               QStringLiteral("Lixeira"), QStringLiteral("Arquivo"),
                               QStringLiteral("SPAM"),    QStringLiteral("Rascunho")};
    return Localizacao >= 0 && Localizacao < t.size() ? t.at(Localizacao) : QString();
}

// Indexed by position like TextoLocalizacao, but with its own numbering: "Rascunho" is 4 here and
// 5 there.
QString TextoDefinicao(int Definicao) {
    static const QStringList t{QStringLiteral("Normal"), QStringLiteral("SPAM"),
                               QStringLiteral("Auto-Resposta"), QStringLiteral("Pesquisa de Satisfação"),
                               QStringLiteral("Rascunho")};
    return Definicao >= 0 && Definicao < t.size() ? t.at(Definicao) : QString();
}

TTicketsLogica::TTicketsLogica(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar os casos");
    // The order of the titles is the column numbering that CelulaCaso switches on, so both must
    // change together. Column 5 has no title because it shows the colour of the type instead of
    // text.
    modeloCasos_ = new TModeloLista(
        {QStringLiteral("Protocolo"), QStringLiteral("Assunto"), QStringLiteral("Atualizado Em"),
         QStringLiteral("Usuário"), QStringLiteral("ID"), QString(), QStringLiteral("Caixa")},
        [this] { return int(casos_.size()); }, [this](int l, int c, int p) { return CelulaCaso(l, c, p); },
        this);
    // Same contract with CelulaItem: a title moved here needs its case number moved there.
    modeloItens_ = new TModeloLista(
        {QStringLiteral("Cliente"), QStringLiteral("Assunto"), QStringLiteral("Enviado Em"),
         QStringLiteral("Corpo"), QStringLiteral("Localização"), QStringLiteral("Definição"),
         QStringLiteral("ID")},
        [this] { return int(itens_.size()); }, [this](int l, int c, int p) { return CelulaItem(l, c, p); },
        this);
    // Until the caller sets another period, a search by client covers today alone.
    Inicio = Fim = QDate::currentDate();
}

// Uses no TTicketsLogica member, so the direct load and the job share it. Returns the rows in
// query order, or the failure when no table came back.
TResultadoDe<QVector<TLinhaCaso>> LeCasos(TSessaoCliente& Sessao, const TConsultaTickets& c) {
    TEscopoSessao escopo(Sessao);
    auto t = TSQLTickets::CriaEPopula(
        c.Where, c.Params, QStringLiteral("ID,Protocolo,Assunto,Atualizado_EM,ID_Atendente,Tipo,ID_Caixa"));
    const orm::ResultTable* r = t->fillTable();
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os casos"));
    // The positions are looked up by name once, before the loop, so the rows are read by index and
    // do not depend on the column order of the select.
    const int cID = ColunaObrigatoria(*r, QStringLiteral("ID")),
              cProt = ColunaObrigatoria(*r, QStringLiteral("Protocolo")),
              cAss = ColunaObrigatoria(*r, QStringLiteral("Assunto")),
              cAt = ColunaObrigatoria(*r, QStringLiteral("Atualizado_EM")),
              cUs = ColunaObrigatoria(*r, QStringLiteral("ID_Atendente")),
              cTipo = ColunaObrigatoria(*r, QStringLiteral("Tipo")),
              cCx = ColunaObrigatoria(*r, QStringLiteral("ID_Caixa"));
    QVector<TLinhaCaso> novos;
    novos.reserve(r->rowCount());
    {
        // Os nomes das linhas numa consulta por tabela, antes de percorrê-las.
        QList<qint64> idsUsuarios, idsCaixas;
        // The IDs go in as they come, repeated ones and zeros included.
        for (int i = 0; i < r->rowCount(); ++i) {
            idsUsuarios << r->value(i, cUs).toLongLong();
            idsCaixas << r->value(i, cCx).toLongLong();
        }
        CarregaNomes(idsUsuarios, idsCaixas);
    }
    // Os nomes vêm dos caches; um ID sem nome (apagado) é procurado uma vez só nesta carga.
    QHash<qint64, QString> usuarios, caixas;
    // Keeps empty answers too, which is what stops a second search for a nameless ID. An ID of
    // zero or less gets an empty name without calling busca.
    const auto nome = [](QHash<qint64, QString>& memo, qint64 id, QString (*busca)(qint64)) {
        auto it = memo.constFind(id);
        if (it != memo.constEnd())
            return *it;
        const QString n = id > 0 ? busca(id) : QString();
        memo.insert(id, n);
        return n;
    };
    for (int i = 0; i < r->rowCount(); ++i) {
        TLinhaCaso l;
        l.ID = r->value(i, cID).toLongLong();
        l.Protocolo = r->value(i, cProt).toString();
        l.Assunto = r->value(i, cAss).toString();
        l.AtualizadoEm = DiaDaCelula(r->value(i, cAt));
        l.Usuario = nome(usuarios, r->value(i, cUs).toLongLong(), &NomeUsuario);
        l.Tipo = r->value(i, cTipo).toInt();
        l.Cor = CorDoTipo(Sessao, l.Tipo);
        // An unknown type is logged but does not drop the case: the row stays in the list without
        // a colour, and CelulaCaso tests for that.
        if (!l.Cor)
            Loga(QStringLiteral("Ticket %1 (%2) com tipo desconhecido: %3")
                     .arg(l.ID)
                     .arg(l.Protocolo)
                     .arg(l.Tipo));
        l.Caixa = nome(caixas, r->value(i, cCx).toLongLong(), &NomeCaixaComGrupo);
        novos.push_back(std::move(l));
    }
    return novos;
}

namespace {

// A linha a focar depois de uma carga: a primeira, ou a última do protocolo pedido.
int AlvoDoFoco(const QVector<TLinhaCaso>& Casos, const QString& FocaProtocolo) {
    // Searching from the end finds the last match first: with the protocol in rows 2 and 5, the
    // answer is 5. When the protocol is not in the list the first row is used, and -1 when the
    // list is empty.
    int alvo = Casos.isEmpty() ? -1 : 0;
    if (!FocaProtocolo.isEmpty())
        for (int i = int(Casos.size()) - 1; i >= 0; --i)
            if (Casos.at(i).Protocolo == FocaProtocolo)
                return i;
    return alvo;
}

} // namespace

// The direct form. False with ErroCarga empty means there was nothing to search by; false with a
// text means the read failed, and the previous list is then kept. True speaks for the cases: a
// failure reading the items of the focused one is still left in ErroCarga.
bool TTicketsLogica::AbreTickets() {
    ErroCarga.clear();
    if (Protocolo.isEmpty() && IDCliente <= 0)
        return false;
    TResultadoDe<QVector<TLinhaCaso>> r =
        LeCasos(sessao_, MontaConsultaTickets(IDCliente, Protocolo, Tipos, Inicio, Fim));
    if (!r.Ok()) {
        ErroCarga = r.Erro();
        return false;
    }
    aplicaCasos(std::move(r.Valor()));
    SetaFoco(AlvoDoFoco(casos_, FocaProtocolo));
    return true;
}

// Empties the items and both focuses along with the cases, since the old indexes mean nothing in
// the new list. The models are told last, when the vectors they read already hold their new
// content. The caller sets the new focus afterwards.
void TTicketsLogica::aplicaCasos(QVector<TLinhaCaso> Casos) {
    casos_ = std::move(Casos);
    itens_.clear();
    historicos_.clear();
    focoItem_ = -1;
    foco_ = -1;
    modeloItens_->Recarregou();
    modeloCasos_->Recarregou();
}

// The cases and the items of the row to focus are read in one job, so the screen gets both at
// once. With neither protocol nor client it returns without emitting TicketsAbertos.
void TTicketsLogica::AbreTicketsAsync() {
    ErroCarga.clear();
    if (Protocolo.isEmpty() && IDCliente <= 0)
        return;
    struct TCarga {
        QVector<TLinhaCaso> Casos;
        int Alvo = -1;
        TItensCaso Itens;
    };
    // The job receives copies of the filters and not this object, so a filter changed while it
    // runs does not mix into the load.
    TSessaoCliente* sessao = &sessao_;
    const TConsultaTickets consulta = MontaConsultaTickets(IDCliente, Protocolo, Tipos, Inicio, Fim);
    const QString foca = FocaProtocolo;
    const QList<int> definicoes = Definicoes;
    // An item load still pending belongs to the list about to be replaced.
    trabalhos_.Descarta(QStringLiteral("itens"));
    trabalhos_.Roda<TCarga>(
        QStringLiteral("casos"),
        [sessao, consulta, foca, definicoes]() -> TResultadoDe<TCarga> {
            TCarga c;
            TResultadoDe<QVector<TLinhaCaso>> casos = LeCasos(*sessao, consulta);
            if (!casos)
                return TResultado(casos);
            c.Casos = std::move(casos.Valor());
            c.Alvo = AlvoDoFoco(c.Casos, foca);
            // Without a case to focus there is nothing more to read, and Itens stays empty.
            if (c.Alvo >= 0) {
                TResultadoDe<TItensCaso> itens = LeItensCaso(*sessao, c.Casos.at(c.Alvo).ID, definicoes);
                if (!itens)
                    return TResultado(itens);
                c.Itens = std::move(itens.Valor());
            }
            return c;
        },
        [this](TResultadoDe<TCarga> r) {
            if (r.Ok()) {
                aplicaCasos(std::move(r.Valor().Casos));
                // Must come after aplicaCasos, which sets foco_ to -1, and before FocoMudou, whose
                // listeners look at the focused case.
                foco_ = r.Valor().Alvo;
                aplicaItens(std::move(r.Valor().Itens));
                Q_EMIT FocoMudou();
            } else {
                ErroCarga = r.Erro();
            }
            // Emitted on success and on failure, once the lists or ErroCarga are up to date.
            Q_EMIT TicketsAbertos(r);
        });
}

// Moves the focus at once and lets the items follow: FocoMudou goes out now, ItensCarregados when
// the read ends. Until then itens_ still holds the items of the previous case.
void TTicketsLogica::SetaFocoAsync(int Linha) {
    foco_ = Linha >= 0 && Linha < casos_.size() ? Linha : -1;
    const TLinhaCaso* caso = CasoFocado();
    if (!caso) {
        // With no case focused, a pending read must not bring items back into the emptied list.
        trabalhos_.Descarta(QStringLiteral("itens"));
        aplicaItens({});
        Q_EMIT FocoMudou();
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    const qint64 id = caso->ID;
    const QList<int> definicoes = Definicoes;
    trabalhos_.Roda<TItensCaso>(
        QStringLiteral("itens"), [sessao, id, definicoes] { return LeItensCaso(*sessao, id, definicoes); },
        [this, id](TResultadoDe<TItensCaso> r) {
            // Compares the case ID and not the row, because after a reload the same row may hold
            // another case.
            const TLinhaCaso* agora = CasoFocado();
            if (!agora || agora->ID != id)
                return; // o foco mudou no meio
            if (r.Ok())
                aplicaItens(std::move(r.Valor()));
            else
                ErroCarga = r.Erro();
            Q_EMIT ItensCarregados(r);
        });
    Q_EMIT FocoMudou();
}

// Resets the model before moving the focus, so that whoever hears FocoItemMudou finds the new
// rows. The first item gets the focus, or none when the list is empty.
void TTicketsLogica::aplicaItens(TItensCaso Itens) {
    itens_ = std::move(Itens.Itens);
    historicos_ = std::move(Itens.Historicos);
    modeloItens_->Recarregou();
    SetaFocoItem(itens_.isEmpty() ? -1 : 0);
}

// The direct form: the items are read before FocoMudou is emitted, so listeners already see those
// of the new case. A row out of range clears the focus.
void TTicketsLogica::SetaFoco(int Linha) {
    foco_ = Linha >= 0 && Linha < casos_.size() ? Linha : -1;
    CarregaItens();
    Q_EMIT FocoMudou();
}

// Points into casos_, so the pointer must not be kept past a reload of the cases.
const TLinhaCaso* TTicketsLogica::CasoFocado() const {
    return foco_ >= 0 && foco_ < casos_.size() ? &casos_.at(foco_) : nullptr;
}

int TTicketsLogica::LinhasVisiveis() const {
    int n = 0;
    for (const TLinhaCaso& l : casos_)
        n += l.Visivel ? 1 : 0;
    return n;
}

bool TTicketsLogica::PodeNovoDesdobramento() const {
    const TLinhaCaso* c = CasoFocado();
    return c && c->Tipo == ttFone;
}

// Marks rows as visible or not instead of removing them, so row numbers and foco_ stay valid. Both
// sides are upper-cased by Brazilian rules: "ação" finds "AÇÃO", but "acao" does not. The text
// must fit inside a single column; an empty one shows all rows again.
void TTicketsLogica::Filtra(const QString& Texto) {
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    const QString alvo = pt.toUpper(Texto.trimmed());
    for (TLinhaCaso& l : casos_) {
        if (alvo.isEmpty()) {
            l.Visivel = true;
            continue;
        }
        // As colunas visíveis: protocolo, assunto, data, usuário e caixa.
        const QStringList colunas{l.Protocolo, l.Assunto,
                                  fData(l.AtualizadoEm, QStringLiteral("default"), true), l.Usuario, l.Caixa};
        l.Visivel = false;
        for (const QString& c : colunas)
            if (pt.toUpper(c).contains(alvo)) {
                l.Visivel = true;
                break;
            }
    }
    modeloCasos_->Recarregou();
    // The focus may not stay on a hidden row: it goes to the first visible one, or to none, and
    // SetaFoco reads the items again. A focused row that is still visible keeps its items without
    // a new read.
    if (foco_ >= 0 && !casos_.at(foco_).Visivel) {
        int novo = -1;
        for (int i = 0; i < casos_.size(); ++i)
            if (casos_.at(i).Visivel) {
                novo = i;
                break;
            }
        SetaFoco(novo);
    }
}

namespace {

// Uma entrada do histórico como a tela a mostra: a linha da entrada e, nos comentários e nas
// rejeições, o texto numa linha a mais.
QString EntradaHistorico(const TSQLTicketsHistorico& h) {
    QString entrada = MontaLinhaHistorico(h);
    if (h.Tipo == thtAdicionouComentario || h.Tipo == thtRejeitouEmail)
        entrada += QLatin1Char('\n') + h.Texto;
    return entrada;
}

QString JuntaHistorico(const QStringList& Entradas) {
    return Entradas.join(QStringLiteral("\n----\n"));
}

} // namespace

// Folds the joined rows back into items. Rows (item 7, entry A), (item 7, entry B), (item 9, no
// entry) give items 7 and 9, and a single history, under 7, with A and B joined.
TResultadoDe<TItensCaso> LeItensCaso(TSessaoCliente& Sessao, qint64 IDCaso, const QList<int>& Definicoes) {
    // Os desdobramentos e o histórico de todos eles numa consulta só (uma linha por entrada do
    // histórico, o desdobramento repetido nelas): focar um desdobramento não lê nada.
    static const QString colunasItem = [] {
        // The prefixes i_ and h_ keep apart columns that exist in both tables, such as ID, and
        // tell each TColunasRegistro which ones are its own.
        QStringList l;
        for (const char* c : {"ID", "Cliente", "Assunto", "Enviado_EM", "Localizacao", "Definicao", "Anexos",
                              "Protocolo", "Path_Ano", "Path_Mes", "Criado_Por"})
            l << QStringLiteral("i.%1 as i_%1").arg(QLatin1String(c));
        return l.join(QStringLiteral(", "));
    }();
    static const QString colunasHistorico =
        TColunasRegistro::ListaSelect(TSQLTicketsHistorico::Def(), QStringLiteral("h"), QStringLiteral("h_"));
    // The left join keeps items that have no history. Ordering by i.ID first puts the rows of an
    // item together, which the loop below relies on; the entries then follow by date, with the ID
    // settling ties.
    const QString sql =
        QStringLiteral("select %1, %2 from %3 i left join %4 h on h.ID_TicketItem=i.ID "
                       "where i.ID_Ticket=?%5 order by i.ID, h.Criado_EM, h.ID")
            .arg(colunasItem, colunasHistorico, TSQLTicketsItem::Def().tableName,
                 TSQLTicketsHistorico::Def().tableName, FiltroDefinicoes(Definicoes, QStringLiteral("i.")));
    TEscopoSessao escopo(Sessao);
    const std::unique_ptr<orm::ResultTable> r = ModuloDados().Dados().readOnlyQuery(sql, {IDCaso});
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os desdobramentos"));
    TItensCaso c;
    const TColunasRegistro colItem(*r, TSQLTicketsItem::Def(), QStringLiteral("i_")),
        colHist(*r, TSQLTicketsHistorico::Def(), QStringLiteral("h_"));
    TSQLTicketsItem it;
    TSQLTicketsHistorico h;
    QStringList entradas;
    // Files the gathered entries under the last item of the list. An item without entries gets no
    // key, and HistoricoItem then returns an empty text.
    const auto fechaItem = [&] {
        if (!c.Itens.isEmpty() && !entradas.isEmpty())
            c.Historicos.insert(c.Itens.constLast().ID, JuntaHistorico(entradas));
        entradas.clear();
    };
    for (int i = 0; i < r->rowCount(); ++i) {
        const orm::ResultTable::Row& linha = r->row(i);
        // A change of ID starts a new item; the other rows of the same item bring just one more
        // entry.
        if (c.Itens.isEmpty() || colItem.IDDaLinha(linha) != c.Itens.constLast().ID) {
            // Has to run before the push_back below, or the entries of the previous item would be
            // filed under the new one.
            fechaItem();
            colItem.Preenche(linha, it);
            TLinhaItem l;
            l.ID = it.ID;
            l.Cliente = it.Cliente;
            l.Assunto = it.Assunto;
            l.EnviadoEm = it.Enviado_EM;
            l.Localizacao = int(it.Localizacao);
            l.Definicao = int(it.Definicao);
            l.Anexos = it.Anexos;
            l.Pasta = PastaDoItem(it);
            c.Itens.push_back(std::move(l));
        }
        // In an item without history the left join leaves the h_ columns null, so there is no ID
        // above zero and no entry to add.
        if (colHist.IDDaLinha(linha) > 0) {
            colHist.Preenche(linha, h);
            entradas << EntradaHistorico(h);
        }
    }
    // No later row closes the last item, so it is closed here.
    fechaItem();
    return c;
}

// Reads the items of the focused case directly. Having no focused case counts as success, with an
// empty list.
bool TTicketsLogica::CarregaItens() {
    // Otherwise an earlier SetaFocoAsync could finish later and replace what is read here.
    trabalhos_.Descarta(QStringLiteral("itens"));
    const TLinhaCaso* caso = CasoFocado();
    if (!caso) {
        aplicaItens({});
        return true;
    }
    TResultadoDe<TItensCaso> r = LeItensCaso(sessao_, caso->ID, Definicoes);
    if (!r.Ok())
        ErroCarga = r.Erro();
    aplicaItens(std::move(r.Valor()));
    return r.Ok();
}

// Emits even when the row number is the same, because after a reload row 0 may be another item.
void TTicketsLogica::SetaFocoItem(int Linha) {
    focoItem_ = Linha >= 0 && Linha < itens_.size() ? Linha : -1;
    Q_EMIT FocoItemMudou();
}

const TLinhaItem* TTicketsLogica::ItemFocado() const {
    return focoItem_ >= 0 && focoItem_ < itens_.size() ? &itens_.at(focoItem_) : nullptr;
}

// The file name is glued straight onto Pasta, which therefore has to end with a separator. A text
// that cannot be read gives an empty body.
QString TTicketsLogica::CorpoItem() const {
    const TLinhaItem* i = ItemFocado();
    if (!i || i->Pasta.isEmpty())
        return {};
    return LeTextoItem(i->Pasta + QStringLiteral("email.txt")).value_or(QString());
}

// Maps each item ID to its joined history; items without entries are absent from the result. Here
// the entries come without the items, whereas LeItensCaso reads both together.
QHash<qint64, QString> TextosHistoricoItens(TSessaoCliente& Sessao, const QVariantList& IDs) {
    QHash<qint64, QStringList> partes;
    TEscopoSessao escopo(Sessao);
    // Blocks of 500 limit the parameters of one query: 1200 IDs make three queries, of 500, 500
    // and 200. An empty list makes none.
    for (qsizetype i = 0; i < IDs.size(); i += 500) {
        const QVariantList bloco = IDs.mid(i, 500);
        auto h = TSQLTicketsHistorico::CriaEPopula(
            QStringLiteral("ID_TicketItem in (%1) order by Criado_EM").arg(Marcadores(int(bloco.size()))),
            bloco);
        // The rows of different items come interleaved by date; appending to the list of their own
        // item keeps the date order within it.
        while (h->fillOne())
            partes[h->ID_TicketItem] << EntradaHistorico(*h);
    }
    QHash<qint64, QString> r;
    for (auto it = partes.cbegin(); it != partes.cend(); ++it)
        r.insert(it.key(), JuntaHistorico(it.value()));
    return r;
}

QString TextoHistoricoItem(TSessaoCliente& Sessao, qint64 IDItem) {
    return TextosHistoricoItens(Sessao, {IDItem}).value(IDItem);
}

QString TTicketsLogica::HistoricoItem() const {
    const TLinhaItem* i = ItemFocado();
    return i ? historicos_.value(i->ID) : QString();
}

// Reads again just the history of the focused item, directly, and replaces its entry in
// historicos_. It emits nothing, so the caller has to refresh what it shows.
void TTicketsLogica::RecarregaHistorico() {
    const TLinhaItem* i = ItemFocado();
    if (i)
        historicos_.insert(i->ID, TextoHistoricoItem(sessao_, i->ID));
}

// Writes the comment and reads the item's history again in the same job, so the text that comes
// back already includes it. Depois runs only after success.
void TTicketsLogica::ComentaAsync(qint64 IDItem, qint64 IDCaso, const QString& Texto,
                                  std::function<void()> Depois) {
    TSessaoCliente* sessao = &sessao_;
    // Taken before the job starts, so the comment carries the user who was logged in when it was
    // asked for.
    const qint64 usuario = sessao_.IDUsuario();
    trabalhos_.Roda<QString>(
        QString(),
        [sessao, IDItem, IDCaso, Texto, usuario]() -> TResultadoDe<QString> {
            TSQLTicketsHistorico h;
            MontaHistorico(h, int(IDCaso), int(IDItem), thtAdicionouComentario, Texto, 0, 0, 0, 0);
            h.ID_Usuario = int(usuario);
            orm::Batch lote;
            AdicionaHistoricoNoLote(lote, h);
            orm::Rest& dados = ModuloDados().Dados();
            if (!dados.sendBatch(lote, nullptr))
                return FalhaDoServidor(QStringLiteral("Não foi possível gravar o comentário"),
                                       dados.lastErrorText());
            return TextoHistoricoItem(*sessao, IDItem);
        },
        [this, IDItem, Depois = std::move(Depois)](TResultadoDe<QString> r) {
            if (!MostraResultado(r))
                return;
            // Filed under the item that was commented, not the focused one, as the focus may have
            // moved meanwhile.
            historicos_.insert(IDItem, r.Valor());
            if (Depois)
                Depois();
        });
}

QList<TAnexoItem> TTicketsLogica::AnexosItem() const {
    const TLinhaItem* i = ItemFocado();
    return i ? ListaAnexos(i->Pasta, i->Anexos) : QList<TAnexoItem>();
}

// Reads name and e-mails in a job and keeps them in cliente_ before calling Aplica. On failure, or
// when the client does not exist, cliente_ stays as it was and Aplica does not run.
void TTicketsLogica::LeClienteAsync(qint64 ID, std::function<void(const TDadosCliente&)> Aplica) {
    if (ID <= 0)
        return;
    trabalhos_.Roda<TDadosCliente>(
        QStringLiteral("cliente"),
        [ID]() -> TResultadoDe<TDadosCliente> {
            orm::Rest& dados = ModuloDados().Dados();
            auto c =
                dados.select(TSQLClientes::Def(), {QStringLiteral("Nome")}, QStringLiteral("ID=?"), {ID});
            if (!c)
                return FalhaDoServidor(QStringLiteral("Não foi possível ler o cliente"),
                                       dados.lastErrorText());
            TDadosCliente d;
            // Returned without an ID, which the callback takes as a client not found and ends
            // without a message.
            if (c->rowCount() == 0)
                return d;
            d.ID = ID;
            // The requested column is read at index 1, not 0; the e-mails below follow the same
            // rule.
            d.Nome = c->value(0, 1).toString();
            auto e = dados.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                                  QStringLiteral("ID_Cliente=? order by ID"), {ID});
            if (!e)
                return FalhaDoServidor(QStringLiteral("Não foi possível ler os e-mails do cliente"),
                                       dados.lastErrorText());
            for (int r = 0; r < e->rowCount(); ++r)
                d.Emails << e->value(r, 1).toString();
            return d;
        },
        [this, Aplica = std::move(Aplica)](TResultadoDe<TDadosCliente> r) {
            if (!r.Ok()) {
                MostraResultado(r);
                return;
            }
            if (r.Valor().ID <= 0)
                return;
            cliente_ = std::move(r.Valor());
            if (Aplica)
                Aplica(cliente_);
        });
}

// cliente_ may still hold a client read earlier, so its e-mails count only while its ID matches
// IDCliente.
QStringList TTicketsLogica::EmailsCliente() const {
    return IDCliente > 0 && cliente_.ID == IDCliente ? cliente_.Emails : QStringList();
}

// Linha has to be a valid row of casos_, as at() has no fallback. Roles and columns not handled
// here return an empty QVariant.
QVariant TTicketsLogica::CelulaCaso(int Linha, int Coluna, int Papel) const {
    const TLinhaCaso& l = casos_.at(Linha);
    if (Papel == Qt::DisplayRole) {
        switch (Coluna) {
        case 0:
            return l.Protocolo;
        case 1:
            return l.Assunto;
        case 2:
            return fData(l.AtualizadoEm, QStringLiteral("default"), true);
        case 3:
            return l.Usuario;
        case 4:
            return QString::number(l.ID);
        case 6:
            return l.Caixa;
        default:
            return {};
        }
    }
    // Column 5 has no text: the colour of the type goes out as decoration and as background, and a
    // case of unknown type gets neither.
    if ((Papel == Qt::DecorationRole || Papel == Qt::BackgroundRole) && Coluna == 5 && l.Cor)
        return *l.Cor;
    if (Papel == Qt::FontRole && Coluna == 0) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

// Column 3, "Corpo", falls into the default and stays empty: the body is in a file, which
// CorpoItem reads for the focused item.
QVariant TTicketsLogica::CelulaItem(int Linha, int Coluna, int Papel) const {
    const TLinhaItem& l = itens_.at(Linha);
    if (Papel != Qt::DisplayRole)
        return {};
    switch (Coluna) {
    case 0:
        return EnderecoLegivel(l.Cliente);
    case 1:
        return l.Assunto;
    case 2:
        return fDataHora(l.EnviadoEm, QStringLiteral("default"), true);
    case 4:
        return TextoLocalizacao(l.Localizacao);
    case 5:
        return TextoDefinicao(l.Definicao);
    case 6:
        return QString::number(l.ID);
    default:
        return {};
    }
}
