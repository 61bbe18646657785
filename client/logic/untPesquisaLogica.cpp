/*
 * Searches one model table by the text typed for a field and holds the rows in a Qt table model.
 * SetaPesquisa must come first: it resolves the names against the model and sets the columns, and
 * both searches refuse to run without a table and a resolved search field. montaConsulta then
 * builds the WHERE, its values and the field list, which Pesquisa runs at once and PesquisaAsync
 * runs in a job that ends in Pesquisou. The rows go to TModeloPesquisa, which ties display columns
 * to row columns by name, and Retorno reads the return column of a chosen row.
 */
#include "client/logic/untPesquisaLogica.h"

#include "platform/orm/Fold.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/bridge.h"

namespace {

// Fallback for fields whose metadata gives no type. Ids and enums count as integers here, and a
// kind without a case becomes text.
TFieldType TipoDoKind(orm::FieldKind Kind) {
    switch (Kind) {
    case orm::FieldKind::Integer:
    case orm::FieldKind::Id:
    case orm::FieldKind::Enum:
        return ftInteger;
    case orm::FieldKind::Boolean:
        return ftBoolean;
    case orm::FieldKind::DateTime:
        return ftDateTime;
    case orm::FieldKind::Float:
        return ftFloat;
    default:
        return ftString;
    }
}

} // namespace

std::optional<TCampoPesquisa> AchaCampoPesquisa(const orm::TableDef& Tabela, const QString& Nome) {
    const QString nome = Nome.trimmed();
    if (nome.isEmpty())
        return std::nullopt;
    // "ID" is answered before the fields are looked at, with Def left null, which is the mark EhID
    // tests.
    if (nome.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
        TCampoPesquisa c;
        c.Coluna = QStringLiteral("ID");
        c.NomeCampo = QStringLiteral("ID");
        c.Titulo = QStringLiteral("ID");
        c.Tipo = ftInteger;
        return c;
    }
    // Primeiro pelo nome do atributo (o nome que as telas usam), depois pela coluna.
    const orm::FieldDef* achado = nullptr;
    // The first field in definition order wins. Fields without a column are skipped, since there
    // would be nothing to select.
    for (const orm::FieldDef& f : Tabela.fields)
        if (f.hasColumn() && f.meta.present && f.meta.dataSetName.compare(nome, Qt::CaseInsensitive) == 0) {
            achado = &f;
            break;
        }
    // The column name is tried only after the attribute names fail, so an attribute name beats
    // another field's equal column name.
    if (!achado) {
        const orm::FieldDef* f = Tabela.field(nome);
        if (f && f->hasColumn())
            achado = f;
    }
    if (!achado)
        return std::nullopt;
    TCampoPesquisa c;
    c.Def = achado;
    c.Coluna = achado->name;
    if (achado->meta.present) {
        c.NomeCampo = achado->meta.dataSetName;
        c.Titulo = achado->meta.caption.isEmpty() ? achado->meta.dataSetName : achado->meta.caption;
        c.Tipo = achado->meta.type;
    } else {
        c.NomeCampo = achado->name;
        c.Titulo = achado->name;
    }
    // The type is still unknown here when the field has no metadata and also when its metadata
    // says so; the kind decides both cases.
    if (c.Tipo == ftUnknown)
        c.Tipo = TipoDoKind(achado->kind);
    return c;
}

QString TextoDoValor(const orm::Column& Coluna, const QVariant& Valor) {
    if (!Valor.isValid() || Valor.isNull())
        return QString();
    switch (Coluna.kind) {
    case orm::FieldKind::Enum: {
        const int n = Valor.toInt();
        // An index outside the list of names is shown as its number: 7 in a list of three names
        // gives "7".
        if (Coluna.enumNames && n >= 0 && n < Coluna.enumNames->size())
            return Coluna.enumNames->at(n);
        return QString::number(n);
    }
    case orm::FieldKind::Boolean:
        return Valor.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case orm::FieldKind::DateTime: {
        // The value is a day count whose fraction is the time of day.
        const double d = Valor.toDouble();
        if (d == 0.0)
            return QString();
        const QDateTime dt = orm::fromDayCount(d);
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case orm::FieldKind::Float:
        // Up to 15 significant digits with a decimal comma: 0.5 becomes "0,5".
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(Valor.toDouble(), 'g', 15);
    default:
        return Valor.toString();
    }
}

QString TextoNroRegistros(int Quantidade) {
    if (Quantidade <= 0)
        return QStringLiteral("[ Nenhum registro encontrado ]");
    if (Quantidade == 1)
        return QStringLiteral("[ 1 registro encontrado ]");
    return QStringLiteral("[ %1 registros encontrados ]").arg(Quantidade);
}

// ---------------------------------------------------------------------------------------------
// TModeloPesquisa

void TModeloPesquisa::SetaColunas(const QList<TCampoPesquisa>& Colunas) {
    // The old rows go together with the old columns, so they are not shown under the new headings
    // until the next SetaLinhas.
    beginResetModel();
    colunas_ = Colunas;
    linhas_ = orm::ResultTable();
    Mapeia();
    endResetModel();
}

void TModeloPesquisa::SetaLinhas(orm::ResultTable Linhas) {
    beginResetModel();
    linhas_ = std::move(Linhas);
    Mapeia();
    endResetModel();
}

void TModeloPesquisa::Limpa() {
    beginResetModel();
    colunas_.clear();
    linhas_ = orm::ResultTable();
    mapa_.clear();
    endResetModel();
}

// Adds one entry per display column, in the same order, so the size of mapa_ also bounds Coluna in
// Texto. Both setters call it, because either change can move the positions. Two display columns
// may point to the same row column, as when the searched field is also the returned one.
void TModeloPesquisa::Mapeia() {
    mapa_.clear();
    for (const TCampoPesquisa& c : std::as_const(colunas_))
        mapa_ << linhas_.columnIndex(c.Coluna);
}

QString TModeloPesquisa::Texto(int Linha, int Coluna) const {
    if (Linha < 0 || Linha >= linhas_.rowCount() || Coluna < 0 || Coluna >= mapa_.size())
        return QString();
    const int c = mapa_.at(Coluna);
    if (c < 0)
        return QString();
    return TextoDoValor(linhas_.columns()[size_t(c)], linhas_.value(Linha, c));
}

int TModeloPesquisa::rowCount(const QModelIndex& Pai) const {
    // The list is flat: a valid parent is a cell, and cells have no children.
    return Pai.isValid() ? 0 : linhas_.rowCount();
}

int TModeloPesquisa::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(colunas_.size());
}

QVariant TModeloPesquisa::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid())
        return QVariant();
    if (Papel == Qt::DisplayRole)
        return Texto(Indice.row(), Indice.column());
    if (Papel == Qt::TextAlignmentRole && Indice.column() < colunas_.size()) {
        const TFieldType t = colunas_.at(Indice.column()).Tipo;
        if (t == ftInteger || t == ftFloat)
            return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

QVariant TModeloPesquisa::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao == Qt::Horizontal && Papel == Qt::DisplayRole && Secao >= 0 && Secao < colunas_.size())
        return colunas_.at(Secao).Titulo;
    return QAbstractTableModel::headerData(Secao, Orientacao, Papel);
}

// ---------------------------------------------------------------------------------------------
// TPesquisa

TPesquisa::TPesquisa(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível pesquisar");
}

bool TPesquisa::SetaPesquisa(const QString& Tabela, const QString& PesquisarCampo,
                             const QString& CampoRetorno, const QString& MostrarCamposNaPesquisa,
                             const QString& WhereExtra) {
    // tabela_ points into this model, as do the Def pointers of the columns, so the model must
    // outlive their use here.
    const orm::Model& modelo =
        (sessao_.dm && sessao_.dm->ModeloDB) ? *sessao_.dm->ModeloDB : ModuloDados().Dados().model();
    tabela_ = modelo.table(Tabela);
    campoPesquisa_.reset();
    colunaRetorno_ = -1;
    // The parentheses keep an "or" inside the extra condition from undoing the search: "A=1 or
    // B=2" becomes " and (A=1 or B=2) ".
    whereExtra_ = WhereExtra.trimmed().isEmpty() ? QString() : QStringLiteral(" and (%1) ").arg(WhereExtra);
    QList<TCampoPesquisa> colunas;
    if (tabela_) {
        campoPesquisa_ = AchaCampoPesquisa(*tabela_, PesquisarCampo);
        if (campoPesquisa_)
            colunas << *campoPesquisa_;
        QStringList outros;
        Split(QLatin1Char(';'), MostrarCamposNaPesquisa, outros);
        for (const QString& nome : std::as_const(outros))
            if (auto c = AchaCampoPesquisa(*tabela_, nome))
                colunas << *c;
        // Appended even when the field is already shown, so its index is the last one: a search
        // field, two others and the return field give 3.
        if (auto c = AchaCampoPesquisa(*tabela_, CampoRetorno)) {
            colunas << *c;
            colunaRetorno_ = int(colunas.size()) - 1;
        }
    }
    modelo_.SetaColunas(colunas);
    return tabela_ != nullptr;
}

// Needs campoPesquisa_ filled, which both callers check first. The query is counted here, before
// it runs, so a failed one counts too.
QStringList TPesquisa::montaConsulta(const QString& Texto, bool QualquerParte) {
    // Sem diferença de maiúsculas e acentos ("joao" acha "João"). O começo do texto vira uma faixa
    // de valores dobrados, que o índice sobre fold(coluna) responde; qualquer parte, um like.
    const QString& coluna = campoPesquisa_->Coluna;
    const orm::FoldedRange faixa = orm::foldedPrefixRange(Texto);
    // A text that yields an empty lower bound has no range to search and takes the like branch,
    // even for a search by the beginning.
    if (!QualquerParte && !faixa.low.isEmpty()) {
        ultimoWhere_ = QStringLiteral("fold(%1)>=? and fold(%1)<?").arg(coluna) + whereExtra_;
        ultimosValores_ = {faixa.low, faixa.high};
    } else {
        ultimoWhere_ = QStringLiteral("fold(%1) like ?").arg(coluna) + whereExtra_;
        ultimosValores_ = {orm::foldedLikePattern(Texto, QualquerParte)};
    }
    QStringList campos;
    // A repeated column is requested once, and ID is named only when nothing else is: columns
    // Nome, Nome and ID request just Nome.
    for (const TCampoPesquisa& c : modelo_.Colunas())
        if (!c.EhID() && !campos.contains(c.Coluna, Qt::CaseInsensitive))
            campos << c.Coluna;
    if (campos.isEmpty())
        campos << QStringLiteral("ID");
    ++consultas_;
    return campos;
}

bool TPesquisa::Pesquisa(const QString& Texto, bool QualquerParte) {
    // The list is emptied before any check, so a refusal or a failure leaves it empty, while
    // PesquisaAsync keeps the old rows in both cases.
    modelo_.SetaLinhas(orm::ResultTable());
    if (!tabela_ || !campoPesquisa_)
        return false;
    TAmpulheta ampulheta;
    const QStringList campos = montaConsulta(Texto, QualquerParte);
    std::unique_ptr<orm::ResultTable> linhas;
    TEscopoSessao escopo(sessao_);
    try {
        linhas = ModuloDados().Dados().select(*tabela_, campos, ultimoWhere_, ultimosValores_);
    } catch (const std::exception& e) {
        // The exception ends here: linhas stays null and the caller receives false, just as for a
        // null answer.
        Loga(QStringLiteral("Pesquisa em %1: %2").arg(tabela_->tableName, QString::fromUtf8(e.what())));
    }
    if (!linhas)
        return false;
    modelo_.SetaLinhas(std::move(*linhas));
    return true;
}

bool TPesquisa::PesquisaAsync(const QString& Texto, bool QualquerParte) {
    if (!tabela_ || !campoPesquisa_)
        return false;
    const QStringList campos = montaConsulta(Texto, QualquerParte);
    // The job works on copies, because a newer search may rewrite ultimoWhere_ and ultimosValores_
    // while it runs.
    const orm::TableDef* tabela = tabela_;
    const QString where = ultimoWhere_;
    const QVariantList valores = ultimosValores_;
    trabalhos_.Roda<orm::ResultTable>(
        QStringLiteral("pesquisa"),
        [tabela, campos, where, valores]() -> TResultadoDe<orm::ResultTable> {
            orm::Rest& dados = ModuloDados().Dados();
            std::unique_ptr<orm::ResultTable> linhas = dados.select(*tabela, campos, where, valores);
            if (!linhas)
                return FalhaDoServidor(QStringLiteral("Não foi possível pesquisar"), dados.lastErrorText());
            return std::move(*linhas);
        },
        [this](TResultadoDe<orm::ResultTable> r) {
            // The rows are moved out of the result before the signal goes out, so a listener reads
            // them from Modelo(). Pesquisou is emitted on failure too, and the listener must check
            // the result.
            if (r.Ok())
                modelo_.SetaLinhas(std::move(r.Valor()));
            Q_EMIT Pesquisou(r);
        });
    return true;
}

QString TPesquisa::Retorno(int Linha) const {
    if (colunaRetorno_ < 0 || Linha < 0 || Linha >= modelo_.rowCount())
        return QString();
    return modelo_.Texto(Linha, colunaRetorno_);
}
