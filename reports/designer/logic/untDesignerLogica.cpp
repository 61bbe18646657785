/*
 * Provides the logic of a report designer without its screens. A tree model offers the data fields
 * for dragging, and TEventoScript addresses a script by target name and event name. The free
 * functions resolve that address in a plain Layout by walking its bands, while the designer
 * resolves it in its LayoutModel to an id and edits through undo commands. Previews and saving
 * both check the model first and then work on its serialised form. Only one preview runs at a
 * time, and requests made meanwhile are merged into a single further run.
 */
#include "reports/designer/logic/untDesignerLogica.h"

#include "common/untFuncoesGerais.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QUndoCommand>

#include <algorithm>

using namespace report;

namespace {

using TVisitaBanda = std::function<void(Band&)>;

// Declared ahead because the two visits call each other: a band can hold a sub-report, which has
// bands of its own.
void VisitaBandas(ReportDef& R, const TVisitaBanda& F);

// A banda, os sub-relatórios dos seus componentes e as suas bandas filhas.
void VisitaBanda(Band& B, const TVisitaBanda& F) {
    // The band comes before its sub-reports and child bands, so a search meets the outer band
    // first.
    F(B);
    for (Component& c : B.components)
        if (c.subReport)
            VisitaBandas(*c.subReport, F);
    for (Band& filha : B.children)
        VisitaBanda(filha, F);
}

// As bandas na ordem em que saem numa página.
void VisitaBandas(ReportDef& R, const TVisitaBanda& F) {
    if (R.title)
        VisitaBanda(*R.title, F);
    if (R.pageHeader)
        VisitaBanda(*R.pageHeader, F);
    for (Group& g : R.groups)
        if (g.header)
            VisitaBanda(*g.header, F);
    if (R.detail)
        VisitaBanda(*R.detail, F);
    // Footers close in the reverse order of the headers: groups A and B give header A, header B,
    // detail, footer B, footer A.
    for (auto g = R.groups.rbegin(); g != R.groups.rend(); ++g)
        if (g->footer)
            VisitaBanda(*g->footer, F);
    if (R.pageFooter)
        VisitaBanda(*R.pageFooter, F);
    if (R.summary)
        VisitaBanda(*R.summary, F);
}

// Uma banda sem nome é achada pelo nome do tipo.
QString NomeBanda(const Band& B) {
    return B.name.isEmpty() ? bandTypeName(B.type) : B.name;
}

// O texto do evento no alvo (nullptr quando o alvo não existe).
QString* TextoDoEvento(Layout& L, const TEventoScript& E) {
    // The event name is not looked at for the report: whatever it says, the target is the report
    // script.
    if (E.Alvo == TEventoScript::TAlvo::Relatorio)
        return &L.script;
    QString* achado = nullptr;
    // The visit cannot be stopped early, so once a target is found the remaining calls return at
    // once and the first match wins. The pointer leads into L and is valid only while its bands
    // and components stay in place.
    VisitaBandas(L.report, [&](Band& b) {
        if (achado)
            return;
        if (E.Alvo == TEventoScript::TAlvo::Banda) {
            if (NomeBanda(b) == E.Nome && E.Evento == QStringLiteral("beforePrint"))
                achado = &b.beforePrint;
            return;
        }
        for (Component& c : b.components) {
            // Sub-report components are skipped, in line with EventosScript(), which does not list
            // them.
            if (c.name != E.Nome || c.type == ComponentType::SubReport)
                continue;
            if (E.Evento == QStringLiteral("beforePrint"))
                achado = &c.beforePrint;
            else if (E.Evento == QStringLiteral("onPrint"))
                achado = &c.onPrint;
            return;
        }
    });
    return achado;
}

// O alvo do evento no modelo: o id da banda ou do componente (0 para o relatório); -1 quando ele
// não existe mais.
int AlvoNoModelo(const LayoutModel& M, const TEventoScript& E) {
    switch (E.Alvo) {
    case TEventoScript::TAlvo::Relatorio:
        return E.Evento == QStringLiteral("script") ? 0 : -1;
    case TEventoScript::TAlvo::Banda:
        if (E.Evento != QStringLiteral("beforePrint"))
            return -1;
        // With two bands of the same name the first one in the order of M.bands() is taken.
        for (const BandInfo& b : M.bands())
            if (NomeBanda(M.band(b.id)) == E.Nome)
                return b.id;
        return -1;
    case TEventoScript::TAlvo::Componente: {
        if (E.Evento != QStringLiteral("beforePrint") && E.Evento != QStringLiteral("onPrint"))
            return -1;
        const int id = M.componentByName(E.Nome);
        // Only a positive id counts as found, which keeps components apart from the 0 that stands
        // for the report.
        return id > 0 && M.component(id).type != ComponentType::SubReport ? id : -1;
    }
    }
    return -1;
}

// Alvo must be a result of AlvoNoModelo() that is not negative. For the report it is not used.
QString ScriptNoModelo(const LayoutModel& M, const TEventoScript& E, int Alvo) {
    if (E.Alvo == TEventoScript::TAlvo::Relatorio)
        return M.reportProperty(E.Evento).toString();
    if (E.Alvo == TEventoScript::TAlvo::Banda)
        return LayoutModel::bandProperty(M.band(Alvo), E.Evento).toString();
    return LayoutModel::property(M.component(Alvo), E.Evento).toString();
}

// Troca o script de um evento pelas alterações do modelo (o alvo guardado pelo id, que não muda
// quando a banda ou o componente são renomeados depois).
class TComandoScript : public QUndoCommand {
public:
    TComandoScript(LayoutModel& M, TEventoScript E, int Alvo, QString Antes, QString Depois)
        : FModelo(M), FEvento(std::move(E)), FAlvo(Alvo), FAntes(std::move(Antes)),
          FDepois(std::move(Depois)) {
        // Reads FEvento and not E, because E has already been moved from.
        setText(QStringLiteral("Script de %1").arg(FEvento.Texto()));
    }
    // QUndoStack::push() calls redo(), so the first write to the model happens there and not when
    // the command is created.
    void redo() override { grava(FDepois); }
    void undo() override { grava(FAntes); }
    // O que se digita seguido no mesmo evento se desfaz de uma vez.
    int id() const override { return 0x5C01; }
    bool mergeWith(const QUndoCommand* Outro) override {
        // QUndoStack offers only commands with the same id() for merging, so the cast holds as
        // long as no other command class on the stack uses this id.
        const auto* o = static_cast<const TComandoScript*>(Outro);
        if (&o->FModelo != &FModelo || !(o->FEvento == FEvento) || o->FAlvo != FAlvo)
            return false;
        // FAntes stays as it was, so "a" to "ab" followed by "ab" to "abc" becomes one step from
        // "a" to "abc".
        FDepois = o->FDepois;
        // Typing back to the starting text leaves nothing to undo, and the stack drops an obsolete
        // command.
        setObsolete(FDepois == FAntes);
        return true;
    }

private:
    // Bands and components are reached by FAlvo, and the name in FEvento is not used. The setters
    // only describe the change; the model is altered by apply(), which is left out when they
    // report an error.
    void grava(const QString& Script) {
        LayoutChange c;
        if (FEvento.Alvo == TEventoScript::TAlvo::Relatorio)
            c = FModelo.setReportProperty(FEvento.Evento, Script);
        else if (FEvento.Alvo == TEventoScript::TAlvo::Banda)
            c = FModelo.setBandProperty(FAlvo, FEvento.Evento, Script);
        else
            c = FModelo.setProperty({FAlvo}, FEvento.Evento, Script);
        if (c.error.isEmpty())
            FModelo.apply(c);
    }

    // Held by reference, so the model must outlive the undo stack that owns this command.
    LayoutModel& FModelo;
    TEventoScript FEvento;
    int FAlvo;
    QString FAntes, FDepois;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Árvore de dados

TArvoreDados::TArvoreDados(QObject* parent) : QAbstractItemModel(parent) {}

// Tables named in Ordem come first, without repeats or names that have no table, and the rest
// follow. Ordem B, X, B with tables A and B gives B, A. The reset tells views to drop the indexes
// they hold, which would otherwise point into the old list.
void TArvoreDados::Define(const DataSet& Dados, const QStringList& Ordem) {
    beginResetModel();
    pipelines_.clear();
    QStringList nomes;
    for (const QString& n : Ordem)
        if (Dados.tables.count(n) && !nomes.contains(n))
            nomes << n;
    for (const auto& [n, tabela] : Dados.tables)
        if (!nomes.contains(n))
            nomes << n;
    for (const QString& n : nomes) {
        TPipeline p;
        p.Nome = n;
        // A null table still appears in the tree, without fields.
        if (const auto& t = Dados.tables.at(n))
            for (const orm::Column& c : t->columns())
                p.Campos << c.name;
        pipelines_.push_back(std::move(p));
    }
    endResetModel();
}

// Gives "pipeline.field" for a field and an empty string for a pipeline or an invalid index;
// mimeData() relies on this to skip pipelines.
QString TArvoreDados::Campo(const QModelIndex& Indice) const {
    if (!Indice.isValid() || Indice.internalId() == 0)
        return QString();
    const TPipeline& p = pipelines_.at(size_t(Indice.internalId() - 1));
    return p.Nome + u'.' + p.Campos.at(Indice.row());
}

// The internal id tells the two levels apart: 0 marks a pipeline, and a field carries the row of
// its pipeline plus 1. The third field of the first pipeline has row 2 and id 1, from which
// parent() gets row 0 back. The other methods decode the id in the same way.
QModelIndex TArvoreDados::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(pipelines_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.row() >= int(pipelines_.size()))
        return {};
    const TPipeline& p = pipelines_[size_t(parent.row())];
    return row < p.Campos.size() ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

QModelIndex TArvoreDados::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TArvoreDados::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(pipelines_.size());
    // Fields have no children, and a row beyond the list counts as empty.
    if (parent.internalId() != 0 || parent.row() >= int(pipelines_.size()))
        return 0;
    return int(pipelines_[size_t(parent.row())].Campos.size());
}

int TArvoreDados::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TArvoreDados::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (index.internalId() == 0)
        return pipelines_.at(size_t(index.row())).Nome;
    // The field is shown by its bare name, and the tooltip adds the pipeline. A pipeline shows its
    // name for both roles.
    if (role == Qt::ToolTipRole)
        return Campo(index);
    return pipelines_.at(size_t(index.internalId() - 1)).Campos.at(index.row());
}

Qt::ItemFlags TArvoreDados::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only fields can be dragged, and the second flag tells views that they need not look for
    // children below them.
    if (index.internalId() != 0)
        f |= Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    return f;
}

QStringList TArvoreDados::mimeTypes() const {
    return {QString::fromLatin1(kMimeCampo)};
}

// Carries the first field of the selection only, both under the designer's own type and as plain
// text. Without a field it returns nullptr, so there is nothing to drag. The caller owns the
// object returned.
QMimeData* TArvoreDados::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& i : indexes) {
        const QString campo = Campo(i);
        if (campo.isEmpty())
            continue;
        auto* m = new QMimeData;
        m->setData(QString::fromLatin1(kMimeCampo), campo.toUtf8());
        m->setText(campo);
        return m;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scripts

QString TEventoScript::Texto() const {
    if (Alvo == TAlvo::Relatorio)
        return QStringLiteral("Relatório (declarações)");
    return Nome + u'.' + Evento;
}

// Lists the report script first, then each band followed by its components, in visiting order. One
// band with two named components gives 1 + 1 + 2 * 2 = 6 events.
std::vector<TEventoScript> EventosScript(const Layout& L) {
    std::vector<TEventoScript> eventos;
    eventos.push_back({TEventoScript::TAlvo::Relatorio, QString(), QStringLiteral("script")});
    // A visita não muda nada; ela só recebe bandas mutáveis.
    VisitaBandas(const_cast<ReportDef&>(L.report), [&](Band& b) {
        eventos.push_back({TEventoScript::TAlvo::Banda, NomeBanda(b), QStringLiteral("beforePrint")});
        std::vector<const Component*> comps;
        for (const Component& c : b.components)
            if (!c.name.isEmpty() && c.type != ComponentType::SubReport)
                comps.push_back(&c);
        for (const Component* c : comps)
            for (const char* e : {"beforePrint", "onPrint"})
                eventos.push_back({TEventoScript::TAlvo::Componente, c->name, QString::fromLatin1(e)});
    });
    return eventos;
}

// An empty result can mean an empty script or a target that does not exist. The const_cast only
// serves the shared search; the text is just read.
QString LeScript(const Layout& L, const TEventoScript& E) {
    const QString* t = TextoDoEvento(const_cast<Layout&>(L), E);
    return t ? *t : QString();
}

// Returns false and changes nothing when the target is not found.
bool GravaScript(Layout& L, const TEventoScript& E, const QString& Script) {
    QString* t = TextoDoEvento(L, E);
    if (!t)
        return false;
    *t = Script;
    return true;
}

QStringList DeclaracoesFuncoes() {
    QStringList d;
    // A function registered without a declaration is listed as "function Name;", a form
    // ChamadaDaDeclaracao() can also read.
    for (const ScriptFunction& f : FunctionRegistry::all())
        d << (f.declaration.isEmpty() ? QStringLiteral("function %1;").arg(f.name) : f.declaration);
    return d;
}

// Turns a declaration into a call with the parameter names as arguments: "function Copia(const S:
// string; I, N: Integer): string;" gives "Copia(S, I, N)". Without parameters the parentheses
// stay, as in "Agora()". Text that does not match is returned trimmed.
QString ChamadaDaDeclaracao(const QString& Declaracao) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:function|procedure)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:\((.*)\))?)"));
    const QRegularExpressionMatch m = re.match(Declaracao);
    if (!m.hasMatch())
        return Declaracao.trimmed();
    QStringList nomes;
    for (QString grupo : m.captured(2).split(u';', Qt::SkipEmptyParts)) {
        // Cutting at the colon drops the type and a default value after it. What is left may still
        // name several parameters, so the split at commas comes after the prefix is removed.
        grupo = grupo.section(u':', 0, 0).trimmed();
        for (const char* prefixo : {"const ", "var ", "out "})
            if (grupo.startsWith(QString::fromLatin1(prefixo), Qt::CaseInsensitive))
                grupo = grupo.mid(int(qstrlen(prefixo))).trimmed();
        for (const QString& n : grupo.split(u',', Qt::SkipEmptyParts))
            nomes << n.trimmed();
    }
    return m.captured(1) + u'(' + nomes.join(QStringLiteral(", ")) + u')';
}

// ---------------------------------------------------------------------------------------------
// Designer

TDesignerLogica::TDesignerLogica(TRelatorioPronto Pronto, QString NomeRelatorio, QObject* parent)
    : QObject(parent), pronto_(std::move(Pronto)), nome_(std::move(NomeRelatorio)) {
    // From here on the model holds the design, and the copy in pronto_ is emptied so that it
    // cannot be used by mistake. The data and options in pronto_ stay, as each preview reads them.
    modelo_.setLayout(pronto_.Layout);
    pronto_.Layout = report::Layout();
    arvore_.Define(pronto_.Dados, pronto_.Pipelines);
}

// A prévia que ainda roda trabalha sobre cópias; o resultado dela é descartado (TTrabalhos).
TDesignerLogica::~TDesignerLogica() = default;

QString TDesignerLogica::Script(const TEventoScript& Evento) const {
    const int alvo = AlvoNoModelo(modelo_, Evento);
    return alvo < 0 ? QString() : ScriptNoModelo(modelo_, Evento, alvo);
}

// Returns nullptr when the target no longer exists or the text is unchanged, so no empty step
// reaches the undo list. The model is not touched here. The old text is captured now, so the
// command should be pushed before the script changes again. The caller owns it until then.
QUndoCommand* TDesignerLogica::ComandoScript(const TEventoScript& Evento, const QString& Script) {
    const int alvo = AlvoNoModelo(modelo_, Evento);
    if (alvo < 0)
        return nullptr;
    const QString atual = ScriptNoModelo(modelo_, Evento, alvo);
    if (atual == Script)
        return nullptr;
    return new TComandoScript(modelo_, Evento, alvo, atual, Script);
}

bool TDesignerLogica::PreviaRodando() const {
    return trabalhos_.Ocupado();
}

void TDesignerLogica::Previa() {
    // A request during a run is only remembered. Three calls while one preview runs lead to one
    // further run, made from the design as it is by then.
    if (trabalhos_.Ocupado()) {
        outraPrevia_ = true;
        return;
    }
    // O desenho vai como texto: a tela pode mudar o seu enquanto a prévia roda.
    const QString erro = modelo_.check();
    // A design with an error is reported at once and no job is started.
    if (!erro.isEmpty()) {
        Q_EMIT PreviaFalhou(QStringLiteral("O desenho tem um erro: %1").arg(erro));
        return;
    }
    const QByteArray desenho = modelo_.save();
    // The job captures its own copies of the design, data and options and does not use this
    // object, so editing can go on meanwhile.
    const DataSet dados = pronto_.Dados;
    RenderOptions opcoes = pronto_.Opcoes;
    opcoes.scriptTimeoutMs = TempoScriptMs;
    // The preview takes its pages from the return value of render(), not through a sink set in the
    // prepared options.
    opcoes.sink = nullptr;
    trabalhos_.Roda<TResultadoPrevia>(
        QString(),
        [desenho, dados, opcoes]() -> TResultadoDe<TResultadoPrevia> {
            // Exceptions become an error text in the result, so PreviaTerminou() can tell the
            // outcome by whether Paginas is set.
            try {
                const report::Layout l = report::Layout::fromJson(desenho);
                return TResultadoPrevia{std::make_shared<const PageList>(render(l, dados, opcoes)),
                                        QString()};
            } catch (const std::exception& e) {
                return TResultadoPrevia{
                    nullptr, QStringLiteral("Erro na prévia: %1").arg(QString::fromUtf8(e.what()))};
            }
        },
        [this](TResultadoDe<TResultadoPrevia> r) { PreviaTerminou(std::move(r.Valor())); });
}

void TDesignerLogica::PreviaTerminou(TResultadoPrevia r) {
    // The finished result is older than the last request, so it is dropped without a signal. Were
    // the flag left set, each finished run would start another and no result would be emitted.
    if (outraPrevia_) {
        outraPrevia_ = false;
        Previa();
        return;
    }
    if (r.Paginas)
        Q_EMIT PreviaPronta(r.Paginas);
    else
        Q_EMIT PreviaFalhou(r.Erro);
}

QString TDesignerLogica::Salva() {
    // Salvar is a callable set from outside and may be empty. That is tested first, as calling an
    // empty std::function throws.
    if (!Salvar)
        return QStringLiteral("Este desenho não tem onde ser salvo.");
    const QString erro = modelo_.check();
    if (!erro.isEmpty())
        return QStringLiteral("O desenho tem um erro e não foi salvo: %1").arg(erro);
    // The string from Salvar is passed on unchanged, so the caller gets its messages and those
    // above in the same way.
    return Salvar(modelo_.save());
}

QString TDesignerLogica::ArquivoConfiguracoes() {
    // The name is appended directly, so PathAppData() has to end with a separator.
    return PathAppData() + QStringLiteral("Designer.ini");
}
