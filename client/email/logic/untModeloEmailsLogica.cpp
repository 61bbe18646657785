/*
 * Reads the messages of a mail folder from the server and serves them to the view as a Qt table
 * model. Full and incremental reads both fill a TListaPasta: LinhaDoResultado turns each result
 * row into a TLinhaEmail, and the version and generation kept from one read tell LePastaDesde
 * where the next one starts. The model keeps rows in slots that stay put when a row leaves, and a
 * Fenwick tree over the slots converts row numbers to slots and back. A change of slots must
 * update occupancy, tree, ID index and row count together, between the matching Qt begin and end
 * calls.
 */
#include "client/email/logic/untModeloEmailsLogica.h"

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
TResultadoDe<std::map<int, QColor>> LeCategorias(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    std::map<int, QColor> cores;
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("id>?"), QVariantList{0});
    if (!c || !c->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as categorias"));
    // The stored number has red in its low byte: 255 becomes pure red and 16711680 (255 shifted by
    // 16) pure blue.
    while (c->fillOne())
        cores[int(c->ID)] = QColor(c->Cor & 0xFF, (c->Cor >> 8) & 0xFF, (c->Cor >> 16) & 0xFF);
    return cores;
}

// Same read as LePastaInteira, but version and generation are dropped, so the caller cannot
// continue from this list with LePastaDesde.
TResultadoDe<std::vector<TLinhaEmail>> LePasta(TSessaoCliente& Sessao, int IDCaixa) {
    TResultadoDe<TListaPasta> r = LePastaInteira(Sessao, IDCaixa);
    if (!r)
        return TResultado(r);
    return std::move(r.Valor().Linhas);
}

TResultadoDe<TListaPasta> LePastaInteira(TSessaoCliente& Sessao, int IDCaixa) {
    TEscopoSessao escopo(Sessao);
    const TConsultaPasta c = ConsultaDaPasta(Sessao, IDCaixa, true);
    // A maior versão e a geração vêm na mesma instrução (o mesmo retrato do banco que as linhas),
    // avaliadas uma vez só; a pasta vazia não as traz, e a próxima leitura é inteira de novo.
    std::unique_ptr<orm::ResultTable> r = ModuloDados().Dados().readOnlyQuery(
        SqlDaPasta(ColunasLista() + QStringLiteral(", (select max(Versao) from VersaoItens), "
                                                   "(select Geracao from GeracaoItens where ID=1)"),
                   c) +
            QStringLiteral(" order by i.ID"),
        c.Parametros);
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível abrir a pasta"));
    TListaPasta lista;
    const qint64 eu = Sessao.IDUsuario();
    lista.Linhas.reserve(size_t(r->rowCount()));
    for (int l = 0; l < r->rowCount(); ++l) {
        const std::vector<QVariant> valores = r->row(l);
        lista.Linhas.push_back(LinhaDoResultado(valores, eu));
        // The two subqueries were appended after ColunasLista(), so they are the last two values
        // whatever the number of columns. They repeat on every row; with no rows Versao stays 0,
        // which LePastaDesde answers with another full read.
        lista.Versao = valores[valores.size() - 2].toLongLong();
        lista.Geracao = valores.back().toLongLong();
    }
    return lista;
}

TInstrucao InstrucaoMudancas(const TSessaoCliente& Sessao, int IDCaixa, qint64 Desde, int Limite) {
    const TConsultaPasta c = ConsultaDaPasta(Sessao, IDCaixa, true);
    // A geração (uma linha, pela chave) à esquerda: a primeira linha vem mesmo sem mudança. Os
    // itens de versão maior, cada um com a sua linha quando está na pasta (a condição da pasta na
    // junção: fora dela, a linha vem nula).
    QVariantList params{Desde};
    // Parameters follow the order of the question marks in the text below: the version in the
    // first join, the folder condition in the second, then the limit. Moving a piece of the SQL
    // means moving its parameter too.
    params += c.Parametros;
    params << Limite;
    return {QStringLiteral("select g.Geracao, (select max(Versao) from VersaoItens), v.Versao, ") +
                ColunasLista() +
                QStringLiteral(", v.ID_Item from GeracaoItens g left join VersaoItens v on v.Versao>? "
                               "left join TicketsItem i on i.ID=v.ID_Item and ") +
                c.Condicao + QStringLiteral(" where g.ID=1 order by v.Versao limit ?"),
            params};
}

TResultadoDe<TListaPasta> LePastaDesde(TSessaoCliente& Sessao, int IDCaixa, qint64 Geracao, qint64 Desde,
                                       int Limite) {
    if (Desde <= 0)
        return LePastaInteira(Sessao, IDCaixa);
    TEscopoSessao escopo(Sessao);
    // One row more than the limit is requested to detect an overflow. With Limite 2000, a result
    // of 2001 rows means the changes did not fit, and the folder is read whole instead of being
    // applied in part.
    const TInstrucao instrucao = InstrucaoMudancas(Sessao, IDCaixa, Desde, Limite + 1);
    std::unique_ptr<orm::ResultTable> r =
        ModuloDados().Dados().readOnlyQuery(instrucao.Sql, instrucao.Parametros);
    // The left joins start from the generation row, so even an unchanged folder yields one row.
    // Zero rows means that row itself is absent, which is treated as a failure and not as "no
    // changes".
    if (!r || r->rowCount() == 0)
        return FalhaDoServidor(QStringLiteral("Não foi possível atualizar a pasta"));
    // Outra geração, ou um banco que nem chega à versão da lista: as versões de lá não dizem o que
    // mudou desde a leitura (o banco voltou a um backup), e a pasta é lida inteira.
    if (r->value(0, 0).toLongLong() != Geracao || r->value(0, 1).toLongLong() < Desde ||
        r->rowCount() > Limite)
        return LePastaInteira(Sessao, IDCaixa);
    TListaPasta lista;
    lista.Completa = false;
    // Starting from Desde keeps the version valid when nothing changed; the loop can only raise
    // it.
    lista.Versao = Desde;
    lista.Geracao = Geracao;
    const qint64 eu = Sessao.IDUsuario();
    for (int l = 0; l < r->rowCount(); ++l) {
        std::vector<QVariant> valores = r->row(l);
        if (valores[2].isNull())
            continue; // nada mudou
        lista.Versao = std::max(lista.Versao, valores[2].toLongLong());
        // Column 3 is the first of ColunasLista(), the item ID. It is null when the item changed
        // but no longer meets the folder condition, so the ID has to come from v.ID_Item, the last
        // column.
        if (valores[3].isNull()) {
            lista.Saem.push_back(valores.back().toLongLong());
            continue;
        }
        // LinhaDoResultado reads by fixed position, so the three leading columns must go first.
        // The trailing ID_Item can stay, because it lies beyond the positions read there.
        valores.erase(valores.begin(), valores.begin() + 3);
        lista.Linhas.push_back(LinhaDoResultado(valores, eu));
    }
    return lista;
}

// ---------------------------------------------------------------------------------------------
// Linhas

QString TLinhaEmail::EnviadoEmTexto() const {
    // "yyyy-MM-ddThh:mm..." recortado sem passar por QDateTime (a lista tem dezenas de milhares).
    if (EnviadoEm.size() < 16 || EnviadoEm[4] != u'-' || EnviadoEm[7] != u'-')
        return {};
    // For example, "2031-03-05T14:07:59" becomes "05/03/2031 14:07". The length check above
    // guarantees the 16 characters these cuts need.
    return EnviadoEm.mid(8, 2) + u'/' + EnviadoEm.mid(5, 2) + u'/' + EnviadoEm.left(4) + u' ' +
           EnviadoEm.mid(11, 5);
}

bool TLinhaEmail::Spam() const {
    return Definicao == int(tidSPAM) || Localizacao == int(tilSPAM);
}

QString TLinhaEmail::De() const {
    // "Loja <x>" gives "Loja". Without "<" the whole text comes back untrimmed, and a text that
    // starts with "<" gives an empty name.
    const qsizetype p = Cliente.indexOf(QLatin1Char('<'));
    return p < 0 ? Cliente : Cliente.left(p).trimmed();
}

void TLinhaEmail::PreencheItem(TSQLTicketsItem& Item) const {
    Item.ID = ID;
    Item.SetProtocolo(ProtocoloCompleto);
    Item.SetPath_Ano(PathAno);
    Item.SetPath_Mes(PathMes);
    Item.Criado_Por = TTicketItemOrigem(CriadoPor);
    Item.Definicao = TTicketItemDefinicao(Definicao);
    Item.Anexos = Anexos;
}

TLinhaEmail LinhaDoResultado(const std::vector<QVariant>& v, qint64 IDUsuario) {
    TLinhaEmail l;
    l.ID = v[0].toLongLong();
    l.ProtocoloCompleto = v[1].toString();
    // Removes the first and last character without looking at them: "{AB12}" becomes "AB12". Texts
    // shorter than two characters give an empty protocol.
    l.Protocolo = l.ProtocoloCompleto.size() >= 2 ? l.ProtocoloCompleto.mid(1, l.ProtocoloCompleto.size() - 2)
                                                  : QString();
    l.Definicao = v[2].toInt();
    l.Localizacao = v[3].toInt();
    l.Prioridade = v[4].toInt();
    l.Anexos = v[5].toString();
    l.LidoPor = v[6].toString();
    // The marker is the same for all rows of a read, so each thread keeps the last one built
    // instead of formatting it again per row. It is rebuilt when the user changes.
    thread_local qint64 usuarioMarca = -1;
    thread_local QString marca;
    if (usuarioMarca != IDUsuario) {
        usuarioMarca = IDUsuario;
        marca = QStringLiteral(".%1.").arg(IDUsuario);
    }
    // The dots on both sides keep IDs apart: ".7." is not found in ".17.", while a bare 7 would
    // be.
    l.Lido = l.LidoPor.contains(marca);
    l.Assunto = v[7].toString();
    l.Cliente = v[8].toString();
    l.Tamanho = v[9].toDouble();
    l.EnviadoEm = v[10].toString();
    l.PathAno = v[11].toString();
    l.PathMes = v[12].toString();
    l.PathCompleto = v[13].toString();
    l.CriadoPor = v[14].toInt();
    l.IDCaixa = v[15].toInt();
    l.SituacaoAuditoria = v[16].toInt();
    l.IDAtendente = v[17].toInt();
    l.IDTicket = v[18].toInt();
    l.Status = v[19].toInt();
    l.IDCategoria = v[20].toInt();
    // Positions 21 to 23 hold the names, so they are read only when the row is long enough. A
    // folder with group "Vendas" and name "Entrada" shows as "Vendas - Entrada"; with a blank
    // group, just "Entrada".
    if (v.size() > 23) {
        l.NomeAtendente = l.IDAtendente > 0 ? v[21].toString() : QString();
        const QString caixa = v[22].toString(), grupo = v[23].toString();
        l.NomeCaixa = l.IDCaixa <= 0 || caixa.isEmpty() ? QString()
                      : grupo.trimmed().isEmpty()       ? caixa
                                                        : grupo + QStringLiteral(" - ") + caixa;
    }
    return l;
}

// ---------------------------------------------------------------------------------------------
// TModeloEmails

const std::vector<TModeloEmails::TColuna>& TModeloEmails::ColunasPadrao() {
    // The entries must stay in the order of the Coluna enum, because headerData uses the section
    // number as an index here. The third value is the display position and is independent of that
    // order.
    static const std::vector<TColuna> c{
        {QStringLiteral("Grid_Protocolo"), QStringLiteral("Protocolo"), 6, 100, false},
        {QStringLiteral("Grid_Spam"), QString(), 2, 25, true},
        {QStringLiteral("grid_Prioridade"), QString(), 5, 25, true},
        {QStringLiteral("grid_Anexos"), QString(), 8, 25, true},
        {QStringLiteral("Grid_Lido"), QString(), 1, 25, true},
        {QStringLiteral("Grid_Assunto"), QStringLiteral("Assunto"), 3, 182, false},
        {QStringLiteral("Grid_De"), QStringLiteral("De"), 4, 160, false},
        {QStringLiteral("Grid_Tamanho"), QStringLiteral("Tamanho"), 7, 80, true},
        {QStringLiteral("grid_EnviadoEm"), QStringLiteral("Enviado Em"), 9, 130, false},
        {QStringLiteral("grid_Usuario"), QStringLiteral("Atendente"), 14, 160, true},
        {QStringLiteral("grid_CaixaNome"), QStringLiteral("Pasta"), 17, 200, false},
        {QStringLiteral("Grid_Auditar"), QStringLiteral("??"), 13, 22, true},
        {QStringLiteral("Grid_CategoriaCor"), QString(), 0, 20, true},
    };
    return c;
}

TModeloEmails::TModeloEmails(QObject* Dono) : QAbstractTableModel(Dono) {
    refaz({}, 16);
}

int TModeloEmails::rowCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : linhas_;
}

int TModeloEmails::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(QuantasColunas);
}

QVariant TModeloEmails::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao != Qt::Horizontal || Secao < 0 || Secao >= QuantasColunas)
        return {};
    if (Papel == Qt::DisplayRole)
        return Secao == Grid_De ? captionDe_ : ColunasPadrao()[size_t(Secao)].Caption;
    if (Papel == Qt::TextAlignmentRole && Secao == Grid_Tamanho)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TModeloEmails::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid() || Indice.row() >= rowCount())
        return {};
    const TLinhaEmail& l = Linha(Indice.row());
    switch (Papel) {
    case PapelID:
        return l.ID;
    case PapelApagado:
        return l.Apagado;
    case PapelLido:
        return l.Lido;
    case Qt::ToolTipRole:
        if (Indice.column() == Grid_Lido)
            return l.Lido ? QStringLiteral("Lido") : QStringLiteral("Não Lido");
        if (Indice.column() == Grid_Spam)
            return l.Spam() ? QStringLiteral("SPAM") : QStringLiteral("Normal");
        if (Indice.column() == grid_Anexos)
            return l.TemAnexos() ? QStringLiteral("Tem") : QString();
        return {};
    case Qt::TextAlignmentRole:
        if (Indice.column() == Grid_Tamanho)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        if (Indice.column() == Grid_CategoriaCor) {
            const auto it = categorias_.find(l.IDCategoria);
            if (it != categorias_.end() && l.IDCategoria != 0)
                return it->second;
        }
        return {};
    case PapelImagem:
        switch (Indice.column()) {
        case Grid_Lido:
            return l.Lido ? 0 : 1;
        case Grid_Spam:
            return l.Spam() ? 21 : -1;
        case grid_Prioridade:
            // Values outside 0 to 2 are clamped, so the image index stays between 9 and 11:
            // priority 5 gives 11.
            return 9 + std::clamp(l.Prioridade, 0, 2);
        case grid_Anexos:
            return l.TemAnexos() ? 2 : -1;
        case Grid_Auditar:
            return l.SituacaoAuditoria == 0 ? 4 : l.SituacaoAuditoria == 1 ? 5 : 3;
        default:
            return -1;
        }
    case Qt::EditRole:
        // Para ordenar: o valor sem formatação.
        switch (Indice.column()) {
        case Grid_Tamanho:
            return l.Tamanho;
        case grid_EnviadoEm:
            return l.EnviadoEm;
        case Grid_Lido:
            return l.Lido;
        case Grid_Spam:
            return l.Spam();
        case grid_Prioridade:
            return l.Prioridade;
        case grid_Anexos:
            return l.TemAnexos();
        case Grid_Auditar:
            return l.SituacaoAuditoria;
        case Grid_CategoriaCor:
            return l.IDCategoria;
        default:
            return data(Indice, Qt::DisplayRole);
        }
    case Qt::DisplayRole:
        switch (Indice.column()) {
        case Grid_Protocolo:
            return l.Protocolo;
        case Grid_Assunto:
            return l.Assunto;
        case Grid_De:
            return l.De();
        case Grid_Tamanho:
            return FormataTamanho(l.Tamanho);
        case grid_EnviadoEm:
            return l.EnviadoEmTexto();
        case grid_Usuario:
            return l.NomeAtendente;
        case grid_CaixaNome:
            return l.NomeCaixa;
        default:
            return {};
        }
    default:
        return {};
    }
}

void TModeloEmails::refaz(std::vector<TLinhaEmail> Linhas, size_t Capacidade) {
    // The capacity is rounded up to a power of two (20 gives 32), which the halving steps in
    // slotDaLinha depend on. Capacidade must be at least the number of rows, or the tree could not
    // count all of them.
    size_t cap = 16;
    while (cap < Capacidade)
        cap *= 2;
    slots_ = std::move(Linhas);
    linhas_ = int(slots_.size());
    slots_.reserve(cap);
    ocupada_.assign(slots_.size(), 1);
    slotDoID_.clear();
    slotDoID_.reserve(slots_.size());
    // emplace keeps the first entry, so if the loaded rows repeat an ID, LinhaDoID finds the
    // earliest one.
    for (size_t i = 0; i < slots_.size(); ++i)
        slotDoID_.emplace(slots_[i].ID, int(i));
    // A árvore montada em O(n): cada nó soma o seu intervalo.
    arvore_.assign(cap + 1, 0);
    for (size_t i = 1; i <= cap; ++i) {
        arvore_[i] += i <= slots_.size() ? 1 : 0;
        // i & (~i + 1) isolates the lowest set bit; adding it gives the node that covers this one.
        // For i = 6 the bit is 2 and the parent is 8.
        const size_t pai = i + (i & (~i + 1));
        if (pai <= cap)
            arvore_[pai] += arvore_[i];
    }
}

void TModeloEmails::conta(int S, int Delta) {
    // Tree positions start at 1, hence S + 1. Slot 2 with capacity 16 updates nodes 3, 4, 8 and
    // 16, the ones whose ranges include it.
    for (size_t i = size_t(S) + 1; i < arvore_.size(); i += i & (~i + 1))
        arvore_[i] += Delta;
}

int TModeloEmails::slotDaLinha(int L) const {
    // A vaga da (L+1)-ésima ocupada: uma descida pela árvore.
    size_t pos = 0;
    int falta = L + 1;
    // Steps halve from the full capacity, moving forward while the occupied slots passed are fewer
    // than those needed. With slots 0 and 2 occupied and 1 free, row 1 needs two: step 2 is taken
    // (one passed, one left), step 1 is refused, and pos 2 is the slot. L must be an existing row.
    for (size_t passo = (arvore_.size() - 1); passo > 0; passo /= 2)
        if (pos + passo < arvore_.size() && arvore_[pos + passo] < falta) {
            pos += passo;
            falta -= arvore_[pos];
        }
    return int(pos);
}

int TModeloEmails::linhaDoSlot(int S) const {
    int antes = 0;
    // Sums the occupied slots before S by clearing the lowest bit each time: S = 6 adds nodes 6
    // and 4. That count is the row number.
    for (size_t i = size_t(S); i > 0; i -= i & (~i + 1))
        antes += arvore_[i];
    return antes;
}

std::vector<TLinhaEmail> TModeloEmails::Linhas() const {
    std::vector<TLinhaEmail> v;
    v.reserve(size_t(linhas_));
    for (size_t i = 0; i < slots_.size(); ++i)
        if (ocupada_[i])
            v.push_back(slots_[i]);
    return v;
}

std::vector<qint64> TModeloEmails::IDs() const {
    std::vector<qint64> v;
    v.reserve(size_t(linhas_));
    for (size_t i = 0; i < slots_.size(); ++i)
        if (ocupada_[i])
            v.push_back(slots_[i].ID);
    return v;
}

std::vector<qint64> TModeloEmails::IDsApagados() const {
    std::vector<qint64> v;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (ocupada_[i] && slots_[i].Apagado)
            v.push_back(slots_[i].ID);
    return v;
}

void TModeloEmails::Carrega(std::vector<TLinhaEmail> Linhas) {
    beginResetModel();
    // The size is taken before the vector is moved away. The extra quarter leaves room for
    // additions: 100 rows ask for 125 and get capacity 128.
    const size_t n = Linhas.size();
    refaz(std::move(Linhas), n + n / 4);
    endResetModel();
}

void TModeloEmails::Adiciona(TLinhaEmail Linha) {
    if (slotDoID_.count(Linha.ID))
        return;
    const int n = rowCount();
    beginInsertRows({}, n, n);
    // Sem vaga no fim: as vagas são refeitas com o dobro (e sem as desocupadas).
    if (slots_.size() + 1 >= arvore_.size())
        refaz(Linhas(), size_t(n + 1) * 2);
    // The slot number is read after the possible rebuild, which compacts the slots and changes
    // their count. The rebuild keeps the row count at n, so the row announced to the view is still
    // the one added here.
    slotDoID_.emplace(Linha.ID, int(slots_.size()));
    slots_.push_back(std::move(Linha));
    ocupada_.push_back(1);
    conta(int(slots_.size()) - 1, 1);
    ++linhas_;
    endInsertRows();
}

void TModeloEmails::Remove(int L) {
    if (L < 0 || L >= rowCount())
        return;
    beginRemoveRows({}, L, L);
    // The slot must be found while the tree still counts this row; after conta the same row number
    // would lead to the next occupied slot.
    const int s = slotDaLinha(L);
    ocupada_[size_t(s)] = 0;
    conta(s, -1);
    --linhas_;
    // Erased before the slot is reset, because the key is read from the slot. The reset then
    // releases the row's texts.
    slotDoID_.erase(slots_[size_t(s)].ID);
    slots_[size_t(s)] = TLinhaEmail{};
    endRemoveRows();
}

int TModeloEmails::LinhaDoID(qint64 ID) const {
    const auto it = slotDoID_.find(ID);
    return it == slotDoID_.end() ? -1 : linhaDoSlot(it->second);
}

// Single-row edits go through here. The ID is restored after the edit because slotDoID_ is keyed
// by it, and the whole row is announced as changed. A row number out of range is ignored without a
// signal.
template <typename F> void TModeloEmails::muda(int L, F&& Edita) {
    if (L < 0 || L >= rowCount())
        return;
    TLinhaEmail& l = slots_[size_t(slotDaLinha(L))];
    const qint64 id = l.ID;
    Edita(l);
    l.ID = id;
    Q_EMIT dataChanged(index(L, 0), index(L, QuantasColunas - 1));
}

// Apagado is replaced too, so a row marked as gone becomes normal again when Nova has it false.
void TModeloEmails::Troca(int L, const TLinhaEmail& Nova) {
    muda(L, [&Nova](TLinhaEmail& l) { l = Nova; });
}

void TModeloEmails::MudaLeitura(int L, bool Lido, const QString& LidoPor) {
    muda(L, [&](TLinhaEmail& l) {
        l.Lido = Lido;
        l.LidoPor = LidoPor;
    });
}

void TModeloEmails::MarcaApagada(int L) {
    muda(L, [](TLinhaEmail& l) { l.Apagado = true; });
}

void TModeloEmails::MudaAtendente(int L, int IDAtendente, const QString& Nome) {
    muda(L, [&](TLinhaEmail& l) {
        l.IDAtendente = IDAtendente;
        l.NomeAtendente = Nome;
    });
}

void TModeloEmails::MudaAuditoria(int L, int Situacao, int Status) {
    muda(L, [&](TLinhaEmail& l) {
        l.SituacaoAuditoria = Situacao;
        l.Status = Status;
    });
}

void TModeloEmails::MudaDefinicao(int L, int Definicao, int Localizacao) {
    muda(L, [&](TLinhaEmail& l) {
        l.Definicao = Definicao;
        l.Localizacao = Localizacao;
    });
}

void TModeloEmails::SetaCategorias(std::map<int, QColor> Cores) {
    categorias_ = std::move(Cores);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, Grid_CategoriaCor), index(rowCount() - 1, Grid_CategoriaCor));
}

void TModeloEmails::SetaCaptionDe(const QString& Caption) {
    if (captionDe_ == Caption)
        return;
    captionDe_ = Caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, Grid_De, Grid_De);
}
