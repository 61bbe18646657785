/*
 * Keeps the shared dictionary's word list and runs its search, release, add, delete and authorship
 * requests as jobs of one queue. Each request copies what it needs on the calling side, works on
 * the server inside the job, and changes the model or shows an error in the end callback. The view
 * last loaded, not the view currently requested, decides the button texts and what the actions
 * mean. Comecou and Terminou bracket each job to report the busy state, so a new request must call
 * both.
 */
#include "client/email/logic/untGerenciadorDicionarioLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbPalavrasDicionario.h"
#include "platform/ui/bridge.h"
#include "platform/ui/message_box.h"

#include <QSet>

namespace {

orm::Rest& Conexao() {
    return ModuloDados().Dados();
}

// The connection's own error text comes first; the data module's last error is used just when that
// text is empty.
QString ErroConexao() {
    const QString e = Conexao().lastErrorText();
    return e.isEmpty() ? ModuloDados().PegaUltimoErro() : e;
}

struct TPesquisa {
    bool Ok = false;
    QString Erro;
    QList<TPalavraLinha> Linhas;
};

struct TAcao {
    bool Ok = false;
    QString Erro;
    QList<qint64> IDs;
};

struct TQuem {
    bool Ok = false;
    QString Erro;
    QString Texto;
};

// Builds the placeholders for an "in (...)" clause and appends the IDs to Params in the same
// order: IDs 4 and 9 give "?,?" and the values 4, 9. An empty list would give "in ()", so callers
// return before reaching here with no IDs.
QString ListaIDs(const QList<qint64>& IDs, QVariantList* Params) {
    QStringList marcas;
    for (qint64 id : IDs) {
        marcas << QStringLiteral("?");
        *Params << id;
    }
    return marcas.join(QLatin1Char(','));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Modelo

int TModeloPalavras::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(linhas_.size());
}

QVariant TModeloPalavras::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= linhas_.size())
        return {};
    const TPalavraLinha& l = linhas_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return l.Palavra;
    case Qt::CheckStateRole:
        return l.Marcada ? Qt::Checked : Qt::Unchecked;
    case Qt::UserRole:
        return l.ID;
    default:
        return {};
    }
}

bool TModeloPalavras::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= linhas_.size())
        return false;
    // Qt::PartiallyChecked counts as unmarked, since just Qt::Checked sets the flag.
    linhas_[index.row()].Marcada = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TModeloPalavras::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                           : Qt::NoItemFlags;
}

// The reset makes attached views drop their indexes and selection, and the marks of the old rows
// go with them.
void TModeloPalavras::Troca(QList<TPalavraLinha> Linhas) {
    beginResetModel();
    linhas_ = std::move(Linhas);
    endResetModel();
}

QList<qint64> TModeloPalavras::Marcadas() const {
    QList<qint64> ids;
    for (const TPalavraLinha& l : linhas_)
        if (l.Marcada)
            ids << l.ID;
    return ids;
}

void TModeloPalavras::RemoveIDs(const QList<qint64>& IDs) {
    const QSet<qint64> fora(IDs.cbegin(), IDs.cend());
    // Goes from the last row to the first so that a removal does not shift the rows still to be
    // visited. Each row is announced separately because the removed ones need not be adjacent.
    for (int r = int(linhas_.size()) - 1; r >= 0; --r) {
        if (!fora.contains(linhas_.at(r).ID))
            continue;
        beginRemoveRows({}, r, r);
        linhas_.removeAt(r);
        endRemoveRows();
    }
}

void TModeloPalavras::MarcaTudo(bool Marca) {
    for (TPalavraLinha& l : linhas_)
        l.Marcada = Marca;
    // With no rows, index(size - 1) would be index(-1), an invalid range for the signal.
    if (!linhas_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(linhas_.size()) - 1), {Qt::CheckStateRole});
}

void TModeloPalavras::InverteSelecao() {
    for (TPalavraLinha& l : linhas_)
        l.Marcada = !l.Marcada;
    if (!linhas_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(linhas_.size()) - 1), {Qt::CheckStateRole});
}

// Exact, case-sensitive match; the first row wins and -1 means not found.
int TModeloPalavras::Linha(const QString& Palavra) const {
    for (int r = 0; r < linhas_.size(); ++r)
        if (linhas_.at(r).Palavra == Palavra)
            return r;
    return -1;
}

// ---------------------------------------------------------------------------------------------

QString PadraoPalavra(const QString& Trecho) {
    QString t = Trecho;
    // The backslash has to be doubled first; done later, it would also double the ones put before
    // % and _. For example, 5%_a becomes %5\%\_a%.
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

QString NomeQuem(qint64 ID) {
    return ID <= 0 ? QStringLiteral("(Sistema)") : NomeUsuario(ID);
}

TGerenciadorDicionario::TGerenciadorDicionario(TSessaoCliente& Sessao, QObject* parent)
    : QObject(parent), sessao_(Sessao), fila_(Sessao) {
    tmrZeraQuem_.setInterval(4000);
    tmrZeraQuem_.setSingleShot(true);
    connect(&tmrZeraQuem_, &QTimer::timeout, this, &TGerenciadorDicionario::ZeraQuem);
}

QString TGerenciadorDicionario::TextoBotaoAdd() const {
    return vistaLiberadas_ ? QStringLiteral("Nova") : QStringLiteral("Adicionar");
}

QString TGerenciadorDicionario::TextoBotaoQuem() const {
    return vistaLiberadas_ ? QStringLiteral("Quem liberou essa palavra?")
                           : QStringLiteral("Quem cadastrou essa palavra?");
}

QString TGerenciadorDicionario::TituloLista() const {
    return QStringLiteral("Palavras ") +
           (vistaLiberadas_ ? QStringLiteral("liberadas") : QStringLiteral("aguardando liberação"));
}

void TGerenciadorDicionario::Comecou() {
    // Call it after Roda, when the new job is already counted. The signal goes out when the count
    // is exactly one, so a second job queued behind a running one does not announce busy again.
    if (fila_.Pendentes() == 1)
        Q_EMIT OcupadoMudou(true);
}

void TGerenciadorDicionario::Terminou() {
    // Silent while other jobs are still pending, so the window stays busy until the last one ends.
    if (fila_.Pendentes() == 0)
        Q_EMIT OcupadoMudou(false);
}

void TGerenciadorDicionario::MostraErro(const QString& Oque, const QString& Erro) {
    Mensagem(Oque + QStringLiteral("\n\n") + Erro, QStringLiteral("Erro"), ui::MB_OK | ui::MB_ICONERROR);
}

void TGerenciadorDicionario::Pesquisa() {
    // Both are public fields the window may change at any time, so the job gets copies made now
    // and never reads them from its own thread.
    const bool liberadas = Liberadas;
    const QString trecho = Trecho.trimmed();
    // Uma pesquisa nova vale mais que a anterior ainda em andamento.
    fila_.Descarta();
    fila_.Roda<TPesquisa>(
        QString(),
        [liberadas, trecho]() -> TResultadoDe<TPesquisa> {
            TPesquisa p;
            QString where = QStringLiteral("Liberada=?");
            // The values must follow the order of the question marks in the where text: the view
            // first, then the pattern.
            QVariantList params{liberadas};
            if (!trecho.isEmpty()) {
                where += QStringLiteral(" and Palavra like ? escape '\\'");
                params << PadraoPalavra(trecho);
            }
            where += QStringLiteral(" order by Palavra");
            auto t =
                Conexao().select(TSQLPalavrasDicionario::Def(), {QStringLiteral("Palavra")}, where, params);
            if (!t) {
                p.Erro = ErroConexao();
                return p;
            }
            // The select names just Palavra, so this relies on the result carrying the ID column
            // as well.
            const int colID = t->columnIndex(u"ID");
            const int colPalavra = t->columnIndex(u"Palavra");
            for (int r = 0; r < t->rowCount(); ++r)
                p.Linhas << TPalavraLinha{t->value(r, colID).toLongLong(), t->value(r, colPalavra).toString(),
                                          false};
            p.Ok = true;
            return p;
        },
        [this, liberadas](TResultadoDe<TPesquisa> r_) {
            // Two failures can arrive here: the query's, carried in p.Erro, and the job's, carried
            // in r_. p.Ok starts false and is set at the very end of a good read, so one test
            // covers both.
            TPesquisa p = std::move(r_.Valor());
            if (!r_.Ok())
                p.Erro = r_.Erro();
            if (p.Ok) {
                // Changed together with the rows and left alone on failure, so the button texts
                // and the meaning of Adiciona keep matching the list on screen. Setting it when
                // the search is requested would break that while the job runs.
                vistaLiberadas_ = liberadas;
                modelo_.Troca(std::move(p.Linhas));
            } else {
                MostraErro(QStringLiteral("Não foi possível pesquisar as palavras."), p.Erro);
            }
            Q_EMIT Pesquisou(p.Ok);
            Terminou();
        });
    Comecou();
}

void TGerenciadorDicionario::Adiciona() {
    // Decided by the view on screen, not by Liberadas: with the radio button changed but no new
    // search done, the button still acts on the listed words.
    if (vistaLiberadas_)
        NovaPalavra();
    else
        LiberaPalavras();
}

void TGerenciadorDicionario::LiberaPalavras() {
    // The IDs are fixed before the question and the job, so marks changed while it runs do not
    // alter what is released or which rows leave the list.
    const QList<qint64> ids = modelo_.Marcadas();
    if (ids.isEmpty())
        return;
    if (Mensagem(QStringLiteral("Confirma a inclusão das palavras selecionadas?"), QStringLiteral("Confirme"),
                 ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Read here so that the job does not need to touch the session object.
    const qint64 usuario = sessao_.IDUsuario();
    fila_.Roda<TAcao>(
        QString(),
        [ids, usuario]() -> TResultadoDe<TAcao> {
            TAcao a;
            QVariantList params;
            const QString lista = ListaIDs(ids, &params);
            auto linhas =
                TSQLPalavrasDicionario::CriaEPopula(QStringLiteral("ID in (%1)").arg(lista), params);
            if (!linhas->fillTable()) {
                a.Erro = ErroConexao();
                return a;
            }
            // Todas no mesmo lote: liberadas todas, ou nenhuma.
            orm::Batch lote;
            while (linhas->fillOne()) {
                linhas->Liberada = true;
                linhas->UsuarioLiberou = int(usuario);
                lote.update(*linhas);
            }
            // The batch is empty when none of the marked words exists any more; nothing is sent
            // and that counts as success.
            if (!lote.empty() && !Conexao().sendBatch(lote, nullptr)) {
                a.Erro = ErroConexao();
                return a;
            }
            // The requested IDs, not the ones found: with 4 and 9 marked and 4 already deleted by
            // someone else, one update is sent and both rows leave the pending list.
            a.IDs = ids;
            a.Ok = true;
            return a;
        },
        [this](TResultadoDe<TAcao> r_) {
            TAcao a = std::move(r_.Valor());
            if (!r_.Ok())
                a.Erro = r_.Erro();
            if (a.Ok)
                modelo_.RemoveIDs(a.IDs);
            else
                MostraErro(QStringLiteral("As palavras não foram liberadas; nada mudou."), a.Erro);
            Q_EMIT AcaoTerminou(a.Ok);
            Terminou();
        });
    Comecou();
}

void TGerenciadorDicionario::NovaPalavra() {
    const std::optional<QString> resposta = ui::bridge()->inputBox(
        QStringLiteral("Insira a palavra"), QStringLiteral("Insira a palavra"), QString(), false);
    // Cancelling the box and typing only spaces both end as an empty word, and nothing is queued.
    const QString palavra = resposta ? resposta->trimmed() : QString();
    if (palavra.isEmpty())
        return;
    fila_.Roda<TAcao>(
        QString(),
        [palavra]() -> TResultadoDe<TAcao> {
            TAcao a;
            AdicionaPalavraDicionario(palavra);
            // The outcome is judged from the module's last error, so no other data call may come
            // between the addition and this line.
            a.Erro = ModuloDados().PegaUltimoErro();
            a.Ok = a.Erro.isEmpty();
            return a;
        },
        [this](TResultadoDe<TAcao> r_) {
            TAcao a = std::move(r_.Valor());
            if (!r_.Ok())
                a.Erro = r_.Erro();
            if (!a.Ok)
                MostraErro(QStringLiteral("A palavra não foi gravada."), a.Erro);
            Q_EMIT AcaoTerminou(a.Ok);
            Terminou();
            // Comes after Terminou, so with nothing else pending the busy signal goes false and
            // then true again. The search uses the current Liberadas and Trecho, so the new word
            // appears just when it fits them.
            if (a.Ok)
                Pesquisa();
        });
    Comecou();
}

void TGerenciadorDicionario::Apaga() {
    const QList<qint64> ids = modelo_.Marcadas();
    if (ids.isEmpty())
        return;
    if (Mensagem(QStringLiteral("Confirma a exclusão das palavras selecionadas?"), QStringLiteral("Confirme"),
                 ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    fila_.Roda<TAcao>(
        QString(),
        [ids]() -> TResultadoDe<TAcao> {
            TAcao a;
            orm::Batch lote;
            // Deletes by ID without loading the rows. The list was checked above, so the batch has
            // at least one removal, unlike in LiberaPalavras.
            for (qint64 id : ids)
                lote.remove(TSQLPalavrasDicionario::Def(), id);
            if (!Conexao().sendBatch(lote, nullptr)) {
                a.Erro = ErroConexao();
                return a;
            }
            a.IDs = ids;
            a.Ok = true;
            return a;
        },
        [this](TResultadoDe<TAcao> r_) {
            TAcao a = std::move(r_.Valor());
            if (!r_.Ok())
                a.Erro = r_.Erro();
            if (a.Ok)
                modelo_.RemoveIDs(a.IDs);
            else
                MostraErro(QStringLiteral("As palavras não foram apagadas; nada mudou."), a.Erro);
            Q_EMIT AcaoTerminou(a.Ok);
            Terminou();
        });
    Comecou();
}

void TGerenciadorDicionario::Quem(int Linha) {
    if (Linha < 0 || Linha >= modelo_.Linhas().size())
        return;
    const qint64 id = modelo_.Linhas().at(Linha).ID;
    // Copied now because a search finishing before this job ends may change the view.
    const bool liberou = vistaLiberadas_;
    fila_.Roda<TQuem>(
        QString(),
        [id, liberou]() -> TResultadoDe<TQuem> {
            TQuem q;
            auto p = TSQLPalavrasDicionario::CriaEPopula(id);
            // A word that was not found leaves the object without the requested ID. The
            // connection's error tells a failed read from a deleted word: an empty text means the
            // word is gone.
            if (p->ID != id) {
                q.Erro = ErroConexao();
                if (q.Erro.isEmpty())
                    q.Erro = QStringLiteral("A palavra não existe mais.");
                return q;
            }
            q.Texto = QStringLiteral("Adicionado por: ") + NomeQuem(p->UsuarioAdicionou);
            if (liberou)
                q.Texto += QStringLiteral(" / Liberado por: ") + NomeQuem(p->UsuarioLiberou);
            q.Ok = true;
            return q;
        },
        [this](TResultadoDe<TQuem> r_) {
            TQuem q = std::move(r_.Valor());
            if (!r_.Ok())
                q.Erro = r_.Erro();
            if (q.Ok) {
                // The old countdown must not clear the new text: with answers shown at 0 s and 3
                // s, the text goes at 7 s, not at 4 s.
                tmrZeraQuem_.stop();
                textoQuem_ = q.Texto;
                Q_EMIT QuemMudou(textoQuem_);
                tmrZeraQuem_.start();
            } else {
                MostraErro(QStringLiteral("Não foi possível ler a palavra."), q.Erro);
            }
            Terminou();
        });
    Comecou();
}

void TGerenciadorDicionario::ZeraQuem() {
    // This also runs when called directly, and a countdown left going would clear the text and
    // emit the signal a second time.
    tmrZeraQuem_.stop();
    textoQuem_.clear();
    Q_EMIT QuemMudou(textoQuem_);
}
