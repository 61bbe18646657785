/*
 * Holds the data behind a list of canned answers and behind the editor of one answer, with no
 * window of its own. The list is a two-level Qt model, groups above and answers below; the editor
 * keeps the fields, box marks and attachments of one answer. Server and file work runs in jobs: a
 * first lambda works on captured copies, and a second one applies the result to the model or
 * editor and reports the end by signal or callback. Both halves share the attachment folder
 * derived from the answer ID and the comma-separated box list. When saving, the row comes before
 * the files, because a new answer has no folder until it has an ID.
 */
#include "client/cases/logic/untRespostasProntasLogica.h"

#include "platform/orm/Fold.h"

#include "client/logic/untBaseLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbGruposAcesso.h"
#include "platform/ui/message_box.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>

#include <algorithm>

namespace {

// Without an active user nothing is granted. An administrator passes before the group is looked
// at, so no access group is needed for one; anybody else needs an active group whose rights for
// this screen contain the one asked for.
bool TemDireito(const TSessaoCliente& Sessao, TAcesso Acesso) {
    if (!Sessao.UsuarioAtivo)
        return false;
    if (Sessao.UsuarioAtivo->Administrador)
        return true;
    return Sessao.GrupoAcessoAtivo &&
           Sessao.GrupoAcessoAtivo->AcessosATela(IDTelaRespostasProntas).contains(Acesso);
}

QString SoNome(const QString& Caminho) {
    return QFileInfo(Caminho).fileName();
}

} // namespace

QString PastaAnexosResposta(TSessaoCliente& Sessao, qint64 IDResposta) {
    QString raiz = Sessao.RaizArquivos;
    if (raiz.isEmpty())
        raiz = LocalizacaoArquivosAtual();
    // The ID is padded to at least six digits: 42 gives "_RespostasProntas/000042/", while 1234567
    // keeps its seven digits. Grava relies on the final slash, since it appends the file name
    // directly.
    const QString pasta = AddSlash(raiz) + QStringLiteral("_RespostasProntas/") +
                          QStringLiteral("%1").arg(IDResposta, 6, 10, QLatin1Char('0')) + u'/';
    // Even a caller that only wants to read gets the folder created, so listing the attachments of
    // an answer that has none yields an empty list.
    QDir().mkpath(pasta);
    return pasta;
}

QStringList ArquivosDaPasta(const QString& Pasta) {
    QStringList lista;
    // Hidden files are listed too, otherwise Grava would leave them behind when it empties the
    // folder of a new answer.
    const QFileInfoList itens =
        QDir(Pasta).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& f : itens)
        lista << f.absoluteFilePath();
    return lista;
}

// Compares whole items, not substrings: with "1,12," box 12 matches and box 2 does not. An empty
// list matches no box.
bool RespostaNaCaixa(const QString& Caixas, qint64 IDCaixa) {
    // The list written by gravacao() ends in a comma; skipping empty parts drops the blank item
    // this would produce.
    const QStringList itens = Caixas.split(u',', Qt::SkipEmptyParts);
    for (const QString& item : itens)
        if (item.trimmed() == QString::number(IDCaixa))
            return true;
    return false;
}

QString TextoTamanhoAnexos(double TotalKB) {
    // The limit itself stays in KB: 1024 gives "1024 KB", while 1536 is divided by 1024 and shown
    // as 1.5 MB.
    const QString valor = TotalKB > 1024 ? fValor(TotalKB / 1024) + QStringLiteral(" MB")
                                         : QString::number(qRound64(TotalKB)) + QStringLiteral(" KB");
    return QStringLiteral("Tamanho dos anexos: ~") + valor;
}

// ---------------------------------------------------------------------------------------------
// Lista

TListaRespostas::TListaRespostas(TSessaoCliente& Sessao, QObject* Dono)
    : QAbstractItemModel(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível ler as respostas prontas");
    // The rights are read once, here. A change of user or group in the session does not reach a
    // list that already exists.
    incluir_ = TemDireito(Sessao, acInclui);
    alterar_ = TemDireito(Sessao, acAltera);
    apagar_ = TemDireito(Sessao, acApaga);
    // The filter has its "all" entry from the start, so it can be used before CarregaCaixasAsync
    // ends or when it fails.
    caixas_ << TCaixa{0, QStringLiteral("Todas as acessíveis")};
}

QString TListaRespostas::TextoQuantidade() const {
    return QString::number(quantidade_) + QStringLiteral(" registro(s) encontrado(s)");
}

// The row keeps only what the tree shows. The box list of the record is dropped, so filtering by
// box has to happen before this conversion.
TListaRespostas::TLinha TListaRespostas::LinhaDe(const TSQLRespostasProntas& R) {
    return TLinha{R.ID, R.Descricao, R.Texto, R.Grupo, R.BaseConhecimento};
}

namespace {

// A condição da pesquisa (texto preso a um "?"; no modo de escolha, sem a base de conhecimento).
void MontaCondicao(const QString& Valor, bool Incremental, bool ComRetorno, QStringList& Condicoes,
                   QVariantList& Params) {
    // Blank text adds no condition, so a search for spaces lists everything. Each condition adds
    // exactly one parameter, in the same order, which keeps every "?" paired with its value.
    const QString valor = Valor.trimmed();
    if (!valor.isEmpty()) {
        // Sem diferença de maiúsculas e acentos.
        Condicoes << QStringLiteral("fold(descricao) like ?");
        Params << orm::foldedLikePattern(valor, !Incremental);
    }
    if (ComRetorno) {
        Condicoes << QStringLiteral("baseconhecimento=?");
        Params << false;
    }
}

// As linhas de um resultado, da caixa (0: todas), por grupo e título.
template <class Linha, class Registro>
QList<Linha> LinhasDaCaixa(Registro& R, qint64 IDCaixa, Linha (*De)(const TSQLRespostasProntas&)) {
    QList<Linha> linhas;
    // The box filter runs here and not in the query, because the boxes of an answer are items
    // inside one text column.
    while (R.fillOne())
        if (IDCaixa == 0 || RespostaNaCaixa(R.Caixas, IDCaixa))
            linhas << De(R);
    // aplicaLinhas needs this order: it opens a group whenever the name changes, so answers of the
    // same group must arrive next to each other.
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
        const int g = QString::localeAwareCompare(a.Grupo, b.Grupo);
        return g != 0 ? g < 0 : QString::localeAwareCompare(a.Descricao, b.Descricao) < 0;
    });
    return linhas;
}

} // namespace

// Replaces the whole tree inside a model reset, so indexes taken before this call are no longer
// valid. The rows must come sorted by group.
void TListaRespostas::aplicaLinhas(const QList<TLinha>& Linhas) {
    beginResetModel();
    grupos_.clear();
    for (const TLinha& l : Linhas) {
        // Looks only at the last group. Rows with groups A, A, B give two groups, the first with
        // two answers; A, B, A would give three.
        if (grupos_.isEmpty() || grupos_.last().Nome != l.Grupo)
            grupos_ << TGrupo{l.Grupo, {}};
        grupos_.last().Respostas << l;
    }
    quantidade_ = int(Linhas.size());
    endResetModel();
}

void TListaRespostas::PesquisaAsync(const QString& Valor, bool Incremental, qint64 IDCaixa) {
    QStringList condicoes;
    QVariantList params;
    MontaCondicao(Valor, Incremental, comRetorno_, condicoes, params);
    // With the text "pix" in choosing mode this becomes "fold(descricao) like ? and
    // baseconhecimento=?" with two parameters; with no conditions it is empty.
    const QString where = condicoes.join(QStringLiteral(" and "));
    trabalhos_.Roda<QList<TLinha>>(
        QStringLiteral("pesquisa"),
        [where, params, IDCaixa]() -> TResultadoDe<QList<TLinha>> {
            orm::Rest& dados = ModuloDados().Dados();
            std::unique_ptr<orm::ResultTable> linhas =
                dados.select(TSQLRespostasProntas::Def(), {}, where, params);
            if (!linhas)
                return FalhaDoServidor(QStringLiteral("Não foi possível pesquisar as respostas prontas"),
                                       dados.lastErrorText());
            TSQLRespostasProntas r;
            r.setFillTable(std::move(linhas));
            return LinhasDaCaixa<TLinha>(r, IDCaixa, &TListaRespostas::LinhaDe);
        },
        [this](TResultadoDe<QList<TLinha>> r) {
            if (r.Ok())
                aplicaLinhas(r.Valor());
            // Emitted after the tree is filled, so a receiver already reads the new Quantidade().
            // It is emitted on failure too, with the tree untouched.
            Q_EMIT Pesquisou(r);
        });
}

void TListaRespostas::CarregaCaixasAsync() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TCaixa>>(
        QStringLiteral("caixas"),
        [sessao]() -> TResultadoDe<QList<TCaixa>> {
            QList<TCaixa> caixas;
            // The result replaces caixas_ as a whole, so the "all" entry has to be put in again at
            // the front.
            caixas << TCaixa{0, QStringLiteral("Todas as acessíveis")};
            auto c = PegaCaixasUsuario(*sessao);
            if (!c || !c->fillTable())
                return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"));
            while (c->fillOne())
                caixas << TCaixa{c->ID, c->Nome};
            return caixas;
        },
        [this](TResultadoDe<QList<TCaixa>> r) {
            if (r.Ok())
                caixas_ = std::move(r.Valor());
            Q_EMIT CaixasCarregadas(r);
        });
}

bool TListaRespostas::EscolheAsync(const QModelIndex& Indice) {
    // A group row yields ID 0 and is refused below, as is an answer whose text is blank.
    const qint64 id = IDDaLinha(Indice);
    const QString texto = TextoDaLinha(Indice);
    // Cleared before the checks, so a refused or failed choice never leaves the previous answer in
    // Escolhida().
    escolhida_.reset();
    if (id <= 0 || texto.trimmed().isEmpty())
        return false;
    // The job keeps only the address of the session, which therefore has to outlive it. ID and
    // text are copied now, so a search that replaces the tree meanwhile does not change what was
    // chosen.
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TRespostaEscolhida>(
        QStringLiteral("escolha"),
        [sessao, id, texto]() -> TResultadoDe<TRespostaEscolhida> {
            // O uso que não foi contado fica no registro do programa: a escolha vale do mesmo jeito.
            RegistraUsoResposta(*sessao, id);
            TRespostaEscolhida e;
            e.ID = id;
            e.Texto = texto;
            e.Arquivos = ArquivosDaPasta(PastaAnexosResposta(*sessao, id));
            return e;
        },
        [this](TResultadoDe<TRespostaEscolhida> r) {
            if (r.Ok())
                escolhida_ = std::move(r.Valor());
            Q_EMIT Escolheu(r);
        });
    return true;
}

// Finds the group by its exact name or appends it. Appending leaves the rows of the existing
// groups where they are; the new group stays last until a search or a sort.
int TListaRespostas::PegaGrupo(const QString& Nome) {
    for (int g = 0; g < grupos_.size(); ++g)
        if (grupos_[g].Nome == Nome)
            return g;
    beginInsertRows({}, int(grupos_.size()), int(grupos_.size()));
    grupos_ << TGrupo{Nome, {}};
    endInsertRows();
    return int(grupos_.size()) - 1;
}

// With Substitui false the tree is not searched for the ID, so pass false only for an answer that
// is not in it yet.
QModelIndex TListaRespostas::MostraResposta(const TSQLRespostasProntas& Resposta, bool Substitui) {
    const TLinha linha = LinhaDe(Resposta);
    if (Substitui) {
        const QModelIndex atual = IndiceDoID(Resposta.ID);
        if (atual.isValid()) {
            const int g = atual.parent().row();
            // Within the same group the row is overwritten in place, so its index stays valid and
            // the count does not change. It may then be out of alphabetical order until the next
            // sort or search.
            if (grupos_[g].Nome == linha.Grupo) {
                grupos_[g].Respostas[atual.row()] = linha;
                Q_EMIT dataChanged(index(atual.row(), 0, atual.parent()),
                                   index(atual.row(), NumColunas - 1, atual.parent()));
                return atual;
            }
            // When the group changed, the row is taken out here and added again below; the
            // decrement and the increment of the count cancel out. The old group may be left
            // empty, which RemoveGruposVazios cleans up afterwards.
            beginRemoveRows(atual.parent(), atual.row(), atual.row());
            grupos_[g].Respostas.removeAt(atual.row());
            endRemoveRows();
            --quantidade_;
        }
    }
    const int g = PegaGrupo(linha.Grupo);
    const QModelIndex pai = index(g, 0);
    const int n = int(grupos_[g].Respostas.size());
    beginInsertRows(pai, n, n);
    grupos_[g].Respostas << linha;
    endInsertRows();
    ++quantidade_;
    return index(n, 0, pai);
}

void TListaRespostas::RemoveGruposVazios() {
    // Goes from the last group to the first, so a removal only shifts rows that were already
    // checked.
    for (int g = int(grupos_.size()) - 1; g >= 0; --g)
        if (grupos_[g].Respostas.isEmpty()) {
            beginRemoveRows({}, g, g);
            grupos_.removeAt(g);
            endRemoveRows();
        }
}

void TListaRespostas::RecarregaRespostaAsync(qint64 ID, std::function<void(const QModelIndex&)> Depois) {
    if (ID <= 0)
        return;
    trabalhos_.Roda<std::shared_ptr<TSQLRespostasProntas>>(
        QStringLiteral("resposta%1").arg(ID),
        [ID]() -> TResultadoDe<std::shared_ptr<TSQLRespostasProntas>> {
            auto r = std::make_shared<TSQLRespostasProntas>();
            orm::Rest& dados = ModuloDados().Dados();
            if (!dados.retrieve(*r, ID)) {
                // An answer that no longer exists is not an error: the job succeeds with a null
                // pointer, and the caller's function gets an invalid index.
                if (dados.lastErrorText().startsWith(QLatin1String("404")))
                    return std::shared_ptr<TSQLRespostasProntas>(); // apagada no meio
                return FalhaDoServidor(QStringLiteral("Não foi possível ler a resposta"),
                                       dados.lastErrorText());
            }
            return r;
        },
        [this, ID, Depois = std::move(Depois)](TResultadoDe<std::shared_ptr<TSQLRespostasProntas>> r) {
            // On failure the message is shown and Depois is not called.
            if (!MostraResultado(r))
                return;
            QModelIndex i;
            if (r.Valor() && r.Valor()->ID == ID) {
                MostraResposta(*r.Valor(), true);
                RemoveGruposVazios();
                // The index is looked up again instead of using the one MostraResposta returned,
                // because dropping an empty group shifts the ones after it: an answer placed in
                // group row 3 is in row 2 once group row 0 is gone.
                i = IndiceDoID(ID);
            }
            if (Depois)
                Depois(i);
        });
}

QModelIndex TListaRespostas::IndiceDoID(qint64 ID) const {
    for (int g = 0; g < grupos_.size(); ++g)
        for (int r = 0; r < grupos_[g].Respostas.size(); ++r)
            if (grupos_[g].Respostas[r].ID == ID)
                return index(r, 0, index(g, 0));
    return {};
}

// Returns 0 for an invalid index or a group row, which callers treat as "no answer". For an answer
// row the index must belong to the current tree, since the positions are used without a range
// check.
qint64 TListaRespostas::IDDaLinha(const QModelIndex& Indice) const {
    if (!Indice.isValid() || !Indice.parent().isValid())
        return 0;
    return grupos_[Indice.parent().row()].Respostas[Indice.row()].ID;
}

QString TListaRespostas::TextoDaLinha(const QModelIndex& Indice) const {
    if (!Indice.isValid() || !Indice.parent().isValid())
        return {};
    return grupos_[Indice.parent().row()].Respostas[Indice.row()].Texto;
}

QModelIndex TListaRespostas::PrimeiraResposta() const {
    if (grupos_.isEmpty() || grupos_.first().Respostas.isEmpty())
        return {};
    return index(0, 0, index(0, 0));
}

bool TListaRespostas::ApagaAsync(const QModelIndex& Indice) {
    const qint64 id = IDDaLinha(Indice);
    if (id <= 0 || !apagar_ || apagando_.contains(id))
        return false;
    // The second button, "No", is the default, so pressing Enter by reflex does not delete
    // anything.
    if (Mensagem(QStringLiteral(
                     "Confirma a exclusão da resposta selecionada? Essa operação não poderá ser desfeita!"),
                 QStringLiteral("Atenção"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return false;
    // Marked only after the confirmation, so a refusal leaves nothing to undo. The end of the job
    // removes the mark on success and on failure, which lets a failed deletion be tried again.
    apagando_.insert(id);
    // Sem assunto: uma exclusão pedida nunca é passada por outro pedido.
    trabalhos_.Roda<bool>(
        QString(),
        [id]() -> TResultadoDe<bool> {
            orm::Rest& dados = ModuloDados().Dados();
            if (!dados.remove(TSQLRespostasProntas::Def(), id))
                return FalhaDoServidor(QStringLiteral("Não foi possível apagar a resposta"),
                                       dados.lastErrorText());
            return true;
        },
        [this, id](TResultadoDe<bool> r) {
            apagando_.remove(id);
            // The row is searched by ID again, because a search or an edit may have moved or
            // removed it while the job ran; if it is gone there is nothing left to remove.
            const QModelIndex i = IndiceDoID(id);
            if (r.Ok() && i.isValid()) {
                beginRemoveRows(i.parent(), i.row(), i.row());
                grupos_[i.parent().row()].Respostas.removeAt(i.row());
                endRemoveRows();
                --quantidade_;
                RemoveGruposVazios();
            }
            Q_EMIT Apagou(r);
        });
    return true;
}

QModelIndex TListaRespostas::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= NumColunas)
        return {};
    // Internal ID 0 marks a group row. An answer row carries its group's row plus one: an answer
    // in group row 2 has internal ID 3. parent(), rowCount() and data() all rely on this.
    if (!parent.isValid())
        return row < grupos_.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Answers have no children, so an index under an answer row is refused.
    if (parent.parent().isValid() || parent.row() >= grupos_.size())
        return {};
    if (row >= grupos_[parent.row()].Respostas.size())
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TListaRespostas::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Undoes the "plus one" of index(): internal ID 3 leads back to group row 2. The parent is
    // given in column 0, the only column under which rowCount() reports children.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TListaRespostas::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(grupos_.size());
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= grupos_.size())
        return 0;
    return int(grupos_[parent.row()].Respostas.size());
}

int TListaRespostas::columnCount(const QModelIndex&) const {
    return NumColunas;
}

QVariant TListaRespostas::data(const QModelIndex& i, int role) const {
    if (!i.isValid())
        return {};
    // Group rows show their name under both the title and the group column, and "-1" as ID, a
    // value that no answer with a positive ID can have.
    if (i.internalId() == 0) {
        const TGrupo& g = grupos_[i.row()];
        if (role == Qt::DisplayRole) {
            switch (i.column()) {
            case colDescricao:
            case colGrupo:
                return g.Nome;
            case colID:
                return QStringLiteral("-1");
            default:
                return {};
            }
        }
        if (role == Qt::FontRole && i.column() == colDescricao) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    // Internal ID minus one is the position of the group, and the row is the position within it.
    const TLinha& l = grupos_[int(i.internalId() - 1)].Respostas[i.row()];
    if (role == Qt::DisplayRole) {
        switch (i.column()) {
        case colDescricao:
            return l.Descricao;
        case colID:
            return l.ID;
        case colResposta:
            return l.Texto;
        case colGrupo:
            return l.Grupo;
        default:
            return {};
        }
    }
    // The knowledge base flag appears as a check mark only; the display role gives no text for
    // that column.
    if (role == Qt::CheckStateRole && i.column() == colBaseConhecimento)
        return l.Base ? Qt::Checked : Qt::Unchecked;
    return {};
}

void TListaRespostas::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= NumColunas)
        return;
    auto chave = [column](const TLinha& l) -> QString {
        switch (column) {
        case colID:
            // Keys are compared as text, so the ID is padded with zeros to 20 digits, enough for
            // any positive qint64. Without it "10" would sort before "9".
            return QStringLiteral("%1").arg(l.ID, 20, 10, QLatin1Char('0'));
        case colResposta:
            return l.Texto;
        case colGrupo:
            return l.Grupo;
        case colBaseConhecimento:
            return l.Base ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return l.Descricao;
        }
    };
    auto antes = [order](const QString& a, const QString& b) {
        const int c = QString::localeAwareCompare(a, b);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    // Rows move across the whole tree, so the model is reset rather than reporting moves; the sort
    // does not carry selected or current indexes over.
    beginResetModel();
    // Os grupos seguem pelo nome quando a coluna é a do título ou a do grupo.
    if (column == colDescricao || column == colGrupo)
        std::stable_sort(grupos_.begin(), grupos_.end(),
                         [&](const TGrupo& a, const TGrupo& b) { return antes(a.Nome, b.Nome); });
    for (TGrupo& g : grupos_)
        std::stable_sort(g.Respostas.begin(), g.Respostas.end(),
                         [&](const TLinha& a, const TLinha& b) { return antes(chave(a), chave(b)); });
    endResetModel();
}

QVariant TListaRespostas::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colDescricao:
        return QStringLiteral("Grupo / Título");
    case colID:
        return QStringLiteral("ID");
    case colResposta:
        return QStringLiteral("Resposta");
    case colGrupo:
        return QStringLiteral("Grupo");
    case colBaseConhecimento:
        return QStringLiteral("Base Conhec.?");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Editor

TEditorResposta::TEditorResposta(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível abrir a resposta pronta");
}

QString TEditorResposta::Titulo() const {
    return idResposta_ == 0 ? QStringLiteral("Nova Resposta Padrão")
                            : QStringLiteral("Editar Resposta Padrão");
}

// Static, with the session as its only shared object: it runs inside the job and fills a
// TAbertura, which AplicaAbertura later copies into the editor.
TResultadoDe<TEditorResposta::TAbertura> TEditorResposta::LeAbertura(TSessaoCliente& Sessao, qint64 ID) {
    const QString oque = QStringLiteral("Não foi possível abrir a resposta pronta");
    TAbertura a;
    auto c = PegaCaixasUsuario(Sessao);
    if (!c->fillTable())
        return FalhaDoServidor(oque);
    while (c->fillOne())
        a.Caixas << TCaixa{c->ID, c->Grupo + QStringLiteral(" - ") + c->Nome, false};
    auto g = TSQLRespostasProntas::CriaEPopula(QStringLiteral("Grupo<>'' group by Grupo order by Grupo"),
                                               QStringLiteral("Grupo"));
    if (!g->fillTable())
        return FalhaDoServidor(oque);
    while (g->fillOne())
        if (!a.Grupos.contains(g->Grupo))
            a.Grupos << g->Grupo;
    // The database order is replaced by the locale's order, the same comparison the list uses.
    std::sort(a.Grupos.begin(), a.Grupos.end(),
              [](const QString& x, const QString& y) { return QString::localeAwareCompare(x, y) < 0; });
    if (ID <= 0)
        return a;
    auto r = TSQLRespostasProntas::CriaEPopula(QStringLiteral("ID=?"), {ID});
    if (!r->fillTable())
        return FalhaDoServidor(oque);
    // The returned opening keeps Resposta.ID at 0, which AplicaAbertura takes as a new answer.
    if (!r->fillOne() || r->ID != ID)
        return a; // não existe mais: abre como nova
    a.Resposta = TCampos{ID, r->Descricao, r->Grupo, r->Texto, r->Caixas, r->BaseConhecimento, {}};
    a.Resposta.Arquivos = ArquivosDaPasta(PastaAnexosResposta(Sessao, ID));
    return a;
}

void TEditorResposta::AplicaAbertura(const TAbertura& Abertura) {
    Caixas = Abertura.Caixas;
    grupos_ = Abertura.Grupos;
    aberto_ = true;
    const TCampos& r = Abertura.Resposta;
    // For a new answer only the box list, the group names and the open flag are set.
    if (r.ID <= 0)
        return;
    idResposta_ = r.ID;
    Descricao = r.Descricao;
    Grupo = r.Grupo;
    Texto = r.Texto;
    BaseConhecimento = r.BaseConhecimento;
    // Turns the stored text back into marks: "3,7," checks boxes 3 and 7 among those the user can
    // see.
    for (TCaixa& c : Caixas)
        c.Marcada = RespostaNaCaixa(r.Caixas, c.ID);
    anexos_.clear();
    apagados_.clear();
    for (const QString& a : r.Arquivos)
        IncluiAnexo(a);
}

void TEditorResposta::AbreAsync(qint64 ID) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TAbertura>(
        QStringLiteral("abre"), [sessao, ID] { return LeAbertura(*sessao, ID); },
        [this](TResultadoDe<TAbertura> r) {
            if (r.Ok())
                AplicaAbertura(r.Valor());
            Q_EMIT Abriu(r);
        });
}

void TEditorResposta::IncluiAnexo(const QString& Caminho) {
    // Paths are made absolute before comparing, so the same file given once by a relative and once
    // by a full path is listed only once.
    const QString completo = QFileInfo(Caminho).absoluteFilePath();
    for (const TAnexo& a : std::as_const(anexos_))
        if (a.Caminho == completo)
            return;
    anexos_ << TAnexo{SoNome(completo), completo};
}

// Only changes the lists; the file itself is dealt with by Grava. The path has to be exactly as
// stored in Anexos(), that is, absolute.
void TEditorResposta::RemoveAnexo(const QString& Caminho) {
    for (int i = 0; i < anexos_.size(); ++i)
        if (anexos_[i].Caminho == Caminho) {
            apagados_ << Caminho;
            anexos_.removeAt(i);
            return;
        }
}

double TEditorResposta::TotalKB() const {
    double total = 0;
    for (const TAnexo& a : anexos_) {
        // The sizes are read from disk on every call. A result of zero or less adds nothing; 1536
        // bytes add 1.5 KB.
        const qint64 bytes = PegaTamanhoArquivo(a.Caminho);
        if (bytes > 0)
            total += double(bytes) / 1024.0;
    }
    return total;
}

// Returns the first missing field in the order checked, and text made only of spaces counts as
// missing.
QString TEditorResposta::CampoFaltando() const {
    if (Descricao.trimmed().isEmpty())
        return QStringLiteral("Descrição");
    if (Grupo.trimmed().isEmpty())
        return QStringLiteral("Grupo");
    if (Texto.trimmed().isEmpty())
        return QStringLiteral("Texto");
    return {};
}

TEditorResposta::TGravacao TEditorResposta::gravacao() const {
    TGravacao g;
    // The ID is 0 for an answer not yet saved, and Grava uses that to choose between inserting and
    // updating.
    g.Resposta = TCampos{idResposta_, Descricao, Grupo, Texto, QString(), BaseConhecimento, {}};
    for (const TCaixa& c : Caixas)
        if (c.Marcada)
            g.Resposta.Caixas += QString::number(c.ID) + u',';
    g.Anexos = anexos_;
    g.Apagados = apagados_;
    return g;
}

TResultadoDe<TEditorResposta::TGravado> TEditorResposta::Grava(TSessaoCliente& Sessao, const TGravacao& G) {
    const QString oque = QStringLiteral("Não foi possível gravar a resposta pronta");
    std::unique_ptr<TSQLRespostasProntas> r;
    const bool nova = G.Resposta.ID == 0;
    if (!nova) {
        // An existing answer is read again before it is changed, so columns the editor does not
        // hold keep their current values, and a row deleted meanwhile is noticed instead of being
        // written.
        r = TSQLRespostasProntas::CriaEPopula(QStringLiteral("ID=?"), {G.Resposta.ID});
        if (!r->fillTable())
            return FalhaDoServidor(oque);
        if (!r->fillOne() || r->ID != G.Resposta.ID)
            return TResultado::Falha(oque + QStringLiteral(": ela foi apagada por outro usuário."));
    } else {
        r = std::make_unique<TSQLRespostasProntas>();
    }
    r->Descricao = G.Resposta.Descricao;
    r->Grupo = G.Resposta.Grupo;
    r->Texto = G.Resposta.Texto;
    r->BaseConhecimento = G.Resposta.BaseConhecimento;
    r->Caixas = G.Resposta.Caixas;
    TGravado feito;
    if (nova) {
        try {
            feito.ID = r->Insere(true, false);
        } catch (const std::exception& e) {
            return FalhaDoServidor(oque, QString::fromUtf8(e.what()));
        }
        if (feito.ID <= 0)
            return FalhaDoServidor(oque);
    } else {
        if (!r->Salva())
            return FalhaDoServidor(oque);
        feito.ID = G.Resposta.ID;
    }
    // A linha está gravada: agora os arquivos.
    feito.Anexos = G.Anexos;
    // Uses the ID just obtained, so for a new answer this cannot run before the insert.
    const QString pasta = PastaAnexosResposta(Sessao, feito.ID);
    try {
        if (nova) // o ID pode ser de uma resposta apagada: os arquivos dela não são desta
            for (const QString& velho : ArquivosDaPasta(pasta))
                ApagaArquivo(velho);
        // Primeiro os removidos (só os que são desta pasta), depois os novos: um anexo trocado por
        // outro do mesmo nome fica com o novo.
        for (const QString& apagado : G.Apagados)
            if (QFileInfo(apagado).absoluteDir() == QDir(pasta))
                ApagaArquivo(apagado);
        for (TAnexo& a : feito.Anexos) {
            const QString destino = pasta + a.Nome;
            // An attachment already in the answer's folder needs no copy and keeps its path.
            if (QFileInfo(a.Caminho).absoluteDir() == QDir(pasta))
                continue;
            if (!QFileInfo::exists(destino))
                CopiaArquivo(a.Caminho, destino, false);
            a.Caminho = destino;
        }
    } catch (const std::exception& e) {
        // The row is already saved, so a file error does not turn the result into a failure: it
        // travels in ErroArquivos. Attachments not reached yet keep their original path.
        feito.ErroArquivos = QString::fromUtf8(e.what());
        Loga(QStringLiteral("Anexos da resposta %1: %2").arg(feito.ID).arg(feito.ErroArquivos));
    }
    return feito;
}

void TEditorResposta::aplicaGravado(const TGravado& G) {
    // From here on the answer counts as existing: Titulo() changes, and another save updates the
    // row instead of inserting a second one.
    idResposta_ = G.ID;
    anexos_ = G.Anexos;
    apagados_.clear();
    ErroArquivos = G.ErroArquivos;
}

bool TEditorResposta::SalvaAsync() {
    if (gravando_ || !CampoFaltando().isEmpty())
        return false;
    ErroArquivos.clear();
    // Set before the job is requested and cleared at its end whatever the result, so a failed save
    // can be repeated.
    gravando_ = true;
    TSessaoCliente* sessao = &sessao_;
    // Sem assunto: uma gravação pedida nunca é passada por outra.
    trabalhos_.Roda<TGravado>(
        QString(), [sessao, g = gravacao()] { return Grava(*sessao, g); },
        [this](TResultadoDe<TGravado> r) {
            gravando_ = false;
            if (r.Ok())
                aplicaGravado(r.Valor());
            Q_EMIT Salvou(r);
        });
    return true;
}
