/*
 * Reads and edits a client's data: ticket summary, e-mails, phones, document mask and the list of
 * attendants. TClientesTela and TClientesEditaOutros run their reads as jobs through trabalhos_
 * and replace their members when a good result returns, so a failure keeps what was there. In
 * TClientesEditaOutros edits stay in memory: linhas_ holds the current rows, excluidos_ the stored
 * IDs to remove, and an id above 0 marks a row that exists on the server. SalvaAsync sends both;
 * GravaLista writes phones as an ORM batch and e-mails through a server service. An IDCliente
 * below 1 means no client and causes no request.
 */
#include "client/cases/logic/untClientesLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// The position is the value of Tipo: LeResumo uses it as an index, so the order has to follow the
// ticket types from ttEmail to ttPresencial.
const QStringList& TiposResumo() {
    static const QStringList t{QStringLiteral("E-mails"), QStringLiteral("Telefonemas"),
                               QStringLiteral("Chats On-line"), QStringLiteral("Atendimentos Presenciais")};
    return t;
}

orm::ResultTable Lista(TSessaoCliente& Sessao, const orm::TableDef& Tabela, const QString& Campo,
                       const QString& Where, qint64 IDCliente) {
    // Both a missing client and a failed read give this empty table, with the same ID and Campo
    // columns as a real answer, so a grid fed by it keeps its shape.
    orm::ResultTable vazia({orm::Column{QStringLiteral("ID"), orm::FieldKind::Id, ftInteger, 0, nullptr},
                            orm::Column{Campo, orm::FieldKind::Text, ftString, 255, nullptr}});
    if (IDCliente < 1)
        return vazia;
    TEscopoSessao escopo(Sessao);
    std::unique_ptr<orm::ResultTable> linhas;
    try {
        linhas = ModuloDados().Dados().select(Tabela, {Campo}, Where + QStringLiteral(" order by ID"),
                                              {IDCliente});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Lista de %1: %2").arg(Tabela.tableName, QString::fromUtf8(e.what())));
    }
    return linhas ? std::move(*linhas) : vazia;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Resumo

TResultadoDe<QList<TLinhaResumo>> LeResumo(TSessaoCliente& Sessao, qint64 IDCliente) {
    // Starts with one zeroed line per type, because the grouped query returns no row for a type
    // without tickets; with no client these zeros are the answer.
    QList<TLinhaResumo> resumo;
    for (const QString& t : TiposResumo())
        resumo << TLinhaResumo{t, 0, 0};
    if (IDCliente < 1)
        return resumo;
    TEscopoSessao escopo(Sessao);
    // Uma consulta só, contada no servidor: um cliente pode ter milhares de casos.
    std::unique_ptr<orm::ResultTable> linhas = ModuloDados().Dados().readOnlyQuery(
        QStringLiteral("select Tipo, Status, count(*) from Tickets where ID_Cliente=? group by Tipo, Status"),
        {IDCliente});
    if (!linhas)
        return FalhaDoServidor(QStringLiteral("Não foi possível montar o resumo do cliente"),
                               ModuloDados().Dados().lastErrorText());
    for (int r = 0; r < linhas->rowCount(); ++r) {
        const int tipo = linhas->value(r, 0).toInt();
        const int status = linhas->value(r, 1).toInt();
        const int n = linhas->value(r, 2).toInt();
        // Guards the index into resumo. For one type, a row with tsAberto and count 3 plus a row
        // with another status and count 5 give Abertos 3 and Total 8.
        if (tipo < int(ttEmail) || tipo > int(ttPresencial))
            throw std::runtime_error("$CL414 tipo não especificado");
        resumo[tipo].Total += n;
        if (status == int(tsAberto))
            resumo[tipo].Abertos += n;
    }
    return resumo;
}

QList<TLinhaResumo> MontaResumo(TSessaoCliente& Sessao, qint64 IDCliente) {
    TAmpulheta ampulheta;
    TResultadoDe<QList<TLinhaResumo>> r = LeResumo(Sessao, IDCliente);
    if (!r.Ok()) {
        Loga(QStringLiteral("MontaResumo: %1").arg(r.Erro()));
        // With client 0 LeResumo returns its zeroed lines before any query, so Valor() is there to
        // read and the caller still gets four lines. The exception for an unknown type isn't
        // caught here.
        return LeResumo(Sessao, 0).Valor();
    }
    return r.Valor();
}

TResultadoDe<TDetalhesCliente> LeDetalhesCliente(TSessaoCliente& Sessao, qint64 IDCliente) {
    TDetalhesCliente d;
    TResultadoDe<QList<TLinhaResumo>> resumo = LeResumo(Sessao, IDCliente);
    if (!resumo)
        return TResultado(resumo);
    d.Resumo = std::move(resumo.Valor());
    if (IDCliente < 1)
        return d;
    TEscopoSessao escopo(Sessao);
    // Os endereços e os telefones numa instrução.
    std::unique_ptr<orm::ResultTable> linhas = ModuloDados().Dados().readOnlyQuery(
        QStringLiteral("select 0, ID, Email from %1 where ID_Cliente=? union all "
                       "select 1, ID, Numero from %2 where IDCliente=? order by 1, 2")
            .arg(TSQLClientesEmails::Def().tableName, TSQLClientesFones::Def().tableName),
        {IDCliente, IDCliente});
    if (!linhas)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler os e-mails e telefones do cliente"),
                               ModuloDados().Dados().lastErrorText());
    // The leading 0 or 1 tells which half of the union a row came from: (1, 7, number) goes to
    // Fones as the pair of 7 and number. Ordering by 1, 2 keeps both lists in ID order.
    for (int r = 0; r < linhas->rowCount(); ++r)
        (linhas->value(r, 0).toInt() == 0 ? d.Emails : d.Fones)
            << qMakePair(linhas->value(r, 1).toLongLong(), linhas->value(r, 2).toString());
    return d;
}

QStringList CategoriasResumo() {
    return {QStringLiteral("Casos Abertos"), QStringLiteral("Total de Casos")};
}

// A series holds the open count first and the total second, the order of CategoriasResumo;
// changing one requires changing the other.
QList<TSerieGrafico> SeriesResumo(const QList<TLinhaResumo>& Resumo) {
    QList<TSerieGrafico> series;
    for (const TLinhaResumo& l : Resumo)
        series << TSerieGrafico{l.Tipo, {double(l.Abertos), double(l.Total)}};
    return series;
}

// ---------------------------------------------------------------------------------------------
// CPF / CNPJ

QString FormataDocumento(const QString& Texto, bool* Valido) {
    // The size after cleaning picks the mask: "12345678901" becomes "123.456.789-01" and
    // "11222333444455" becomes "11.222.333/4444-55". Other sizes return the cleaned text unmasked.
    // Valido, which may be null, reports just whether the size is 11 or 14.
    const QString s = TiraCaracteresEspeciais(Texto);
    if (Valido)
        *Valido = true;
    if (s.size() == 11)
        return s.left(3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6, 3) + u'-' + s.mid(9);
    if (s.size() == 14)
        return s.left(2) + u'.' + s.mid(2, 3) + u'.' + s.mid(5, 3) + u'/' + s.mid(8, 4) + u'-' + s.mid(12);
    if (Valido)
        *Valido = false;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Listas

orm::ResultTable EmailsDoCliente(TSessaoCliente& Sessao, qint64 IDCliente) {
    // The column names differ between the two tables: ID_Cliente for e-mails, IDCliente for
    // phones.
    return Lista(Sessao, TSQLClientesEmails::Def(), QStringLiteral("Email"), QStringLiteral("ID_Cliente=?"),
                 IDCliente);
}

orm::ResultTable FonesDoCliente(TSessaoCliente& Sessao, qint64 IDCliente) {
    return Lista(Sessao, TSQLClientesFones::Def(), QStringLiteral("Numero"), QStringLiteral("IDCliente=?"),
                 IDCliente);
}

namespace {

QPair<QString, qint64> NenhumAtendente() {
    // ID 0 stands for nobody; LeAtendentes reads ID>0, so no user it lists can clash with it.
    return qMakePair(QStringLiteral("(nenhum específico, seguir a fila de distribuição)"), qint64(0));
}

} // namespace

TResultadoDe<QList<QPair<QString, qint64>>> LeAtendentes(TSessaoCliente& Sessao) {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> linhas =
        dados.select(TSQLUsuarios::Def(), {QStringLiteral("Nome")}, QStringLiteral("ID>0 order by ID"), {});
    if (!linhas)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler os atendentes"), dados.lastErrorText());
    QList<QPair<QString, qint64>> lista;
    lista << NenhumAtendente();
    const int cID = linhas->columnIndex(QStringLiteral("ID")),
              cNome = linhas->columnIndex(QStringLiteral("Nome"));
    for (int r = 0; r < linhas->rowCount(); ++r)
        lista << qMakePair(linhas->value(r, cNome).toString(), linhas->value(r, cID).toLongLong());
    return lista;
}

// ---------------------------------------------------------------------------------------------
// TClientesTela

TClientesTela::TClientesTela(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar o cliente");
    detalhes_ = LeDetalhesCliente(Sessao, 0).Valor(); // sem cliente: nada vai ao servidor
    // The list holds this entry before CarregaAtendentes answers and keeps it if that read fails.
    atendentes_ << NenhumAtendente();
}

void TClientesTela::CarregaDetalhes(qint64 IDCliente) {
    if (IDCliente < 1) {
        // Drops a read still under way for the former client, whose late answer would otherwise
        // replace the empty details set here.
        trabalhos_.Descarta(QStringLiteral("detalhes"));
        detalhes_ = LeDetalhesCliente(sessao_, 0).Valor();
        idDetalhes_ = 0;
        Q_EMIT DetalhesCarregados(TResultado());
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TDetalhesCliente>(
        QStringLiteral("detalhes"), [sessao, IDCliente] { return LeDetalhesCliente(*sessao, IDCliente); },
        [this, IDCliente](TResultadoDe<TDetalhesCliente> r) {
            if (r.Ok()) {
                // The details and idDetalhes_ change together, so after a failure both still
                // describe the former client.
                detalhes_ = std::move(r.Valor());
                idDetalhes_ = IDCliente;
            }
            Q_EMIT DetalhesCarregados(r);
        });
}

void TClientesTela::CarregaAtendentes() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<QPair<QString, qint64>>>(
        QStringLiteral("atendentes"), [sessao] { return LeAtendentes(*sessao); },
        [this](TResultadoDe<QList<QPair<QString, qint64>>> r) {
            if (r.Ok())
                atendentes_ = std::move(r.Valor());
            Q_EMIT AtendentesCarregados(r);
        });
}

// ---------------------------------------------------------------------------------------------
// TClientesEditaOutros

TClientesEditaOutros::TClientesEditaOutros(TSessaoCliente& Sessao, TListaCliente Lista, QObject* Dono)
    : QAbstractTableModel(Dono), sessao_(Sessao), lista_(Lista), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível gravar");
}

namespace {

using TLinhasLista = QList<TClientesEditaOutros::TLinha>;

// As linhas de uma lista do cliente, por ordem de ID; a falha da leitura no resultado.
TResultadoDe<TLinhasLista> LeLinhasLista(TSessaoCliente& Sessao, TListaCliente Lista, qint64 IDCliente) {
    TLinhasLista linhas;
    if (IDCliente < 1)
        return linhas;
    const bool emails = Lista == TListaCliente::Emails;
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t =
        emails ? dados.select(TSQLClientesEmails::Def(), {QStringLiteral("Email")},
                              QStringLiteral("ID_Cliente=? order by ID"), {IDCliente})
               : dados.select(TSQLClientesFones::Def(), {QStringLiteral("Numero")},
                              QStringLiteral("IDCliente=? order by ID"), {IDCliente});
    if (!t)
        return FalhaDoServidor(emails ? QStringLiteral("Não foi possível ler os e-mails do cliente")
                                      : QStringLiteral("Não foi possível ler os telefones do cliente"),
                               dados.lastErrorText());
    // Column 0 is the ID, which select returns ahead of the one field asked for.
    for (int r = 0; r < t->rowCount(); ++r)
        linhas << TClientesEditaOutros::TLinha{t->value(r, 0).toLongLong(), t->value(r, 1).toString()};
    return linhas;
}

// A gravação da lista num pedido só (ver TClientesEditaOutros::SalvaAsync), pela conexão do trabalho.
TResultado GravaLista(TSessaoCliente& Sessao, TListaCliente Lista, qint64 IDCliente,
                      const TLinhasLista& Linhas, const QList<qint64>& Excluidos);

} // namespace

void TClientesEditaOutros::aplicaLinhas(qint64 IDCliente, QList<TLinha> Linhas) {
    // The reset calls must enclose the swap so that views drop their old indexes. excluidos_ is
    // emptied because its IDs refer to the rows being replaced.
    beginResetModel();
    idCliente_ = IDCliente;
    linhas_ = std::move(Linhas);
    excluidos_.clear();
    endResetModel();
}

void TClientesEditaOutros::CarregaAsync(qint64 IDCliente) {
    TSessaoCliente* sessao = &sessao_;
    const TListaCliente lista = lista_;
    trabalhos_.Roda<TLinhasLista>(
        QStringLiteral("linhas"),
        [sessao, lista, IDCliente] { return LeLinhasLista(*sessao, lista, IDCliente); },
        [this, IDCliente](TResultadoDe<TLinhasLista> r) {
            // idCliente_ changes together with its rows; until the answer comes, SalvaAsync still
            // works on the former client with the former rows.
            if (r.Ok())
                aplicaLinhas(IDCliente, std::move(r.Valor()));
            Q_EMIT Carregou(r);
        });
}

void TClientesEditaOutros::SalvaAsync() {
    if (idCliente_ < 1) {
        // Answers by the same signal, but already during this call, so a slot must be connected
        // beforehand.
        Q_EMIT Salvou(TResultado::Falha(QStringLiteral("Nenhum cliente escolhido!")));
        return;
    }
    TSessaoCliente* sessao = &sessao_;
    const TListaCliente lista = lista_;
    const qint64 id = idCliente_;
    // Copies taken now: the job doesn't read the members, and later edits stay out of this save.
    const TLinhasLista linhas = linhas_;
    const QList<qint64> excluidos = excluidos_;
    trabalhos_.Roda<bool>(
        QString(),
        [sessao, lista, id, linhas, excluidos]() -> TResultadoDe<bool> {
            const TResultado r = GravaLista(*sessao, lista, id, linhas, excluidos);
            if (!r.Ok())
                return r;
            return true;
        },
        [this](TResultadoDe<bool> r) {
            // After a failure the list stays, so the next attempt asks for the same removals.
            if (r.Ok())
                excluidos_.clear();
            Q_EMIT Salvou(r);
        });
}

QString TClientesEditaOutros::Titulo() const {
    return lista_ == TListaCliente::Emails ? QStringLiteral("E-mails do Cliente")
                                           : QStringLiteral("Telefones do Cliente");
}

QString TClientesEditaOutros::TituloColuna() const {
    return lista_ == TListaCliente::Emails ? QStringLiteral("Endereço") : QStringLiteral("Número");
}

void TClientesEditaOutros::SetIDCliente(qint64 IDCliente) {
    CarregaAsync(IDCliente);
}

int TClientesEditaOutros::Insere(const QString& Valor) {
    const int pos = int(linhas_.size());
    beginInsertRows(QModelIndex(), pos, pos);
    // The temporary ID is zero or below, computed before the append: 0 for an empty list, -3 when
    // there are three rows. Apaga and GravaLista take such an ID as a row not yet on the server.
    linhas_ << TLinha{0 - qint64(linhas_.size()), Valor};
    endInsertRows();
    return pos;
}

void TClientesEditaOutros::SetaValor(int Linha, const QString& Valor) {
    if (Linha < 0 || Linha >= linhas_.size())
        return;
    linhas_[Linha].Valor = Valor;
    Q_EMIT dataChanged(index(Linha, 0), index(Linha, 0));
}

void TClientesEditaOutros::Apaga(int Linha) {
    if (Linha < 0 || Linha >= linhas_.size())
        return;
    // A row that was never stored simply disappears; a stored one must be noted before removeAt,
    // while its ID can still be read.
    if (linhas_.at(Linha).id > 0)
        excluidos_ << linhas_.at(Linha).id;
    beginRemoveRows(QModelIndex(), Linha, Linha);
    linhas_.removeAt(Linha);
    endRemoveRows();
}

namespace {

// O texto que o serviço pôs depois do seu nome ("Servico: motivo"), ou vazio.
QString MotivoDoServico(const QString& Servico, const QString& Erro) {
    const QString marca = Servico + QStringLiteral(": ");
    // For the service "X" and the error "erro X: motivo" the result is "motivo"; without the mark
    // it is empty, and ChamaServicoClientes then falls back to FalhaDoServidor.
    const int i = int(Erro.indexOf(marca));
    return i < 0 ? QString() : Erro.mid(i + marca.size());
}

TResultado GravaLista(TSessaoCliente& Sessao, TListaCliente Lista, qint64 IDCliente,
                      const TLinhasLista& Linhas, const QList<qint64>& Excluidos) {
    const QString oque = QStringLiteral("Não foi possível gravar");
    if (IDCliente < 1)
        return TResultado::Falha(QStringLiteral("Nenhum cliente escolhido!"));
    orm::Rest& dados = ModuloDados().Dados();
    if (Lista == TListaCliente::Fones) {
        // Os telefones num lote: um pedido, uma transação do servidor.
        orm::Batch lote;
        for (const TClientesEditaOutros::TLinha& l : Linhas) {
            const QString valor = l.Valor.trimmed();
            // A blank new row is skipped, but a stored row that was blanked goes on as an update
            // with empty text; removal happens just through Excluidos.
            if (valor.isEmpty() && l.id <= 0)
                continue;
            TSQLClientesFones f;
            f.Numero = valor;
            if (l.id > 0) {
                f.ID = l.id;
                // Naming the field limits the update to Numero, so the IDCliente left unset in f
                // isn't written over the stored one.
                lote.update(f, {QStringLiteral("Numero")});
            } else {
                f.IDCliente = int(IDCliente);
                lote.add(f);
            }
        }
        for (qint64 id : Excluidos)
            if (id > 0)
                lote.remove(TSQLClientesFones::Def(), id);
        // With nothing to send, the save counts as a success without a request.
        if (!lote.empty() && !dados.sendBatch(lote, nullptr))
            return FalhaDoServidor(oque, dados.lastErrorText());
        return TResultado();
    }
    // Os e-mails pelo serviço do servidor: cada endereço novo precisa do seu ID para a ligação ao
    // cliente, o que um lote não dá.
    QJsonArray linhas, excluidos;
    for (const TClientesEditaOutros::TLinha& l : Linhas) {
        const QString valor = l.Valor.trimmed();
        if (valor.isEmpty() && l.id <= 0)
            continue;
        // New rows travel with ID 0, whatever temporary negative ID they hold here.
        linhas.append(
            QJsonObject{{QStringLiteral("ID"), l.id > 0 ? l.id : 0}, {QStringLiteral("Email"), valor}});
    }
    for (qint64 id : Excluidos)
        if (id > 0)
            excluidos.append(id);
    const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("IDCliente"), IDCliente},
                                                       {QStringLiteral("Linhas"), linhas},
                                                       {QStringLiteral("Excluidos"), excluidos}})
                                 .toJson(QJsonDocument::Compact);
    // The reply body is dropped: the caller needs just success or failure.
    return ChamaServicoClientes(Sessao, QStringLiteral("GravaEmailsCliente"), corpo, oque);
}

} // namespace

TResultadoDe<QByteArray> ChamaServicoClientes(TSessaoCliente& Sessao, const QString& Servico,
                                              const QByteArray& Corpo, const QString& Oque) {
    // callMethod is reached through rest::Client, while Dados() gives an orm::Rest; with another
    // implementation behind it the function fails here without a call.
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return TResultado::Falha(Oque + QStringLiteral(": sem conexão com o servidor"));
    const std::optional<QByteArray> r = cliente->callMethod(Servico, Corpo, false);
    // The test is on the optional, so an empty reply body still counts as success.
    if (r)
        return *r;
    const QString erro = cliente->lastErrorText();
    Loga(QStringLiteral("%1: %2").arg(Servico, erro));
    // A recusa do próprio serviço vem com o seu texto; as outras falhas, pelo motivo da conexão.
    const QString motivo = MotivoDoServico(Servico, erro);
    if (!motivo.isEmpty())
        return TResultado::Falha(Oque + QStringLiteral(": ") + motivo);
    return FalhaDoServidor(Oque, erro);
}

int TClientesEditaOutros::rowCount(const QModelIndex& Pai) const {
    // The table is flat: Qt passes a valid parent to ask for the children of a cell, and the
    // answer must be 0.
    return Pai.isValid() ? 0 : int(linhas_.size());
}

int TClientesEditaOutros::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : 1;
}

QVariant TClientesEditaOutros::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid() || Indice.row() >= linhas_.size())
        return QVariant();
    // The edit role returns the same text, so an editor opens with the current value.
    if (Papel == Qt::DisplayRole || Papel == Qt::EditRole)
        return linhas_.at(Indice.row()).Valor;
    return QVariant();
}

bool TClientesEditaOutros::setData(const QModelIndex& Indice, const QVariant& Valor, int Papel) {
    if (!Indice.isValid() || Papel != Qt::EditRole || Indice.row() >= linhas_.size())
        return false;
    // Goes through SetaValor, which emits dataChanged; views depend on that signal to repaint.
    SetaValor(Indice.row(), Valor.toString());
    return true;
}

Qt::ItemFlags TClientesEditaOutros::flags(const QModelIndex& Indice) const {
    // Without ItemIsEditable a view would not open an editor for the cell.
    return QAbstractTableModel::flags(Indice) | Qt::ItemIsEditable;
}

QVariant TClientesEditaOutros::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    // Other sections and roles, such as the row numbers, keep Qt's default.
    if (Orientacao == Qt::Horizontal && Papel == Qt::DisplayRole && Secao == 0)
        return TituloColuna();
    return QAbstractTableModel::headerData(Secao, Orientacao, Papel);
}
