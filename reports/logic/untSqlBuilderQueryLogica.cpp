/*
 * Holds the working state behind the query generator window: the query object, its parameter
 * blocks, the data model and a background run of the SQL. In the generator, each path that
 * replaces the query ends by rebuilding or clearing the parameter blocks, so text and conditions
 * stay in step. The runner takes the SQL and a parameter count and posts the rows into a grid
 * model. The model editor works on a copy of the tables on offer and their joins, and the query
 * data dialog splits the parameter text into blocks, edits them in place and joins them again.
 */
#include "reports/logic/untSqlBuilderQueryLogica.h"

#include "common/untFuncoesGerais.h"
#include "reports/logic/untLeituraSQL.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

TSqlBuilderQueryLogica::TSqlBuilderQueryLogica(TModeloDados Modelo) : modelo_(std::move(Modelo)) {}

// The blocks stored in the query go into parametros_ first, because AtualizaParametros uses
// whatever is there as the source of the choices already made. If reading throws, neither member
// has been touched yet.
void TSqlBuilderQueryLogica::CarregaRelatorio(const QString& QueryTexto) {
    consulta_ = TConsulta::Le(QueryTexto.toUtf8());
    parametros_ = consulta_.Parametros;
    AtualizaParametros();
}

// The current blocks are both input and output: they are passed in so that conditions which still
// exist keep their choices.
void TSqlBuilderQueryLogica::AtualizaParametros() {
    parametros_ = consulta_.BlocosParametros(modelo_, parametros_);
}

QString TSqlBuilderQueryLogica::TestaConsulta() const {
    return consulta_.GeraSQL(modelo_);
}

int TSqlBuilderQueryLogica::QtdParametros() const {
    int n = 0;
    // One condition can carry two parameters, so names are counted, not conditions. Three entries
    // with both names, only Nome1 and neither give 2 + 1 + 0 = 3.
    for (const TParametroConsulta& p : consulta_.ParametrosDaConsulta(modelo_))
        n += int(!p.Nome1.isEmpty()) + int(!p.Nome2.isEmpty());
    return n;
}

void TSqlBuilderQueryLogica::LimpaConsulta() {
    consulta_.Limpa();
    parametros_.clear();
}

void TSqlBuilderQueryLogica::Salva(const QString& Nome, const QString& Descricao,
                                   const QString& ParametrosEditados) {
    // The SQL is generated before any assignment because it can throw. Moved lower, a failure
    // would leave the result fields half updated.
    const QString sql = consulta_.GeraSQL(modelo_);
    parametros_ = ParametrosEditados;
    consulta_.Parametros = parametros_;
    sNomeAmigavel = Nome;
    sDescricao = Descricao;
    sParametros = parametros_;
    sSQL_Texto = sql;
    // Written last, since the saved text must include the edited blocks just copied into
    // consulta_.Parametros.
    sQuery_Texto = QString::fromUtf8(consulta_.Grava());
}

// Not const: the live blocks are kept in parametros_, so they are copied into the query before it
// is written. Without the copy the file would carry the blocks of the last load or save.
QByteArray TSqlBuilderQueryLogica::ArquivoQry() {
    consulta_.Parametros = parametros_;
    return consulta_.Grava();
}

void TSqlBuilderQueryLogica::AbreQry(const QByteArray& Texto) {
    CarregaRelatorio(QString::fromUtf8(Texto));
}

QStringList TSqlBuilderQueryLogica::LeSQL(const QString& Sql) {
    QStringList avisos;
    // Read into a local so that an exception leaves the current query as it was. parametros_ still
    // holds the old blocks when AtualizaParametros runs, which is how earlier choices reach the
    // new conditions.
    TConsulta lida = LeConsultaSQL(Sql, modelo_, &avisos);
    consulta_ = std::move(lida);
    AtualizaParametros();
    return avisos;
}

// The new model is installed in either case; only the query may be dropped. Generating the SQL
// serves purely as the test of fit, and its text is discarded. An empty query is not tested and
// counts as fitting, so the result is true.
bool TSqlBuilderQueryLogica::DefineModelo(TModeloDados Modelo) {
    modelo_ = std::move(Modelo);
    bool cabe = true;
    const bool vazia =
        consulta_.Raiz.Itens.empty() && consulta_.Campos.empty() && consulta_.TabelaPrincipal.isEmpty();
    if (!vazia) {
        try {
            consulta_.GeraSQL(modelo_);
        } catch (const TErroConsulta&) {
            cabe = false;
        }
    }
    if (!cabe)
        LimpaConsulta();
    else
        AtualizaParametros();
    return cabe;
}

// ---------------------------------------------------------------------------------------------

TAtivaConsulta::TAtivaConsulta(TExecuta Executa, QObject* parent)
    : QObject(parent), executa_(std::move(Executa)) {}

TAtivaConsulta::~TAtivaConsulta() = default;

void TAtivaConsulta::Espera() {
    trabalhos_.Espera();
}

// Refuses while a run is in course, without an executor or with blank SQL; in those cases Rodou is
// not emitted. ocupado_ is raised before the work is queued, and the closing lambda lowers it.
bool TAtivaConsulta::Roda(const QString& Sql, int QtdParametros) {
    if (ocupado_ || !executa_ || Sql.trimmed().isEmpty())
        return false;
    ocupado_ = true;
    // The executor, SQL and nulls are copied into the work lambda, which therefore uses no member
    // of this object while it runs on the other thread.
    const TExecuta executa = executa_;
    const QVariantList nulos(std::max(0, QtdParametros), QVariant());
    using TTabela = std::shared_ptr<orm::ResultTable>;
    trabalhos_.Roda<TTabela>(
        QString(),
        [executa, Sql, nulos]() -> TResultadoDe<TTabela> {
            QString erro;
            TTabela tabela = executa(Sql, nulos, &erro);
            // A null table without a message is turned into a failure. The closing lambda relies
            // on this: when Ok() is true it dereferences the table to count its rows. An error
            // text wins even if a table came with it.
            if (!tabela && erro.isEmpty())
                erro = QStringLiteral("A consulta não devolveu linhas");
            if (!erro.isEmpty())
                return TResultado::Falha(erro);
            return tabela;
        },
        [this](TResultadoDe<TTabela> Pronto) {
            // Cleared before the signal, so a slot connected to Rodou can start another run at
            // once.
            ocupado_ = false;
            // A failure also empties the grid, so rows of the previous query do not stay beside
            // the new error.
            resultado_.Define(Pronto.Ok() ? Pronto.Valor() : nullptr);
            Q_EMIT Rodou(Pronto.Ok() ? FormataMilhar(Pronto.Valor()->rowCount()) + QStringLiteral(" reg.")
                                     : QString(),
                         Pronto.Erro());
        });
    return true;
}

// ---------------------------------------------------------------------------------------------

TEditorModeloLogica::TEditorModeloLogica(TModeloDados Completo, const TModeloDados& Atual)
    : completo_(std::move(Completo)) {
    // Tables that the complete model does not have are dropped, and names are taken in its
    // spelling. This must come before the joins, whose filter asks Oferecida.
    for (const TTabelaModelo& t : Atual.Tabelas)
        if (const TTabelaModelo* c = completo_.Tabela(t.Nome))
            oferecidas_ << c->Nome;
    for (const TJuncao& j : Atual.Juncoes)
        if (Oferecida(j.Tabela1) && Oferecida(j.Tabela2))
            juncoes_.push_back(j);
}

QStringList TEditorModeloLogica::Tabelas() const {
    QStringList l;
    for (const TTabelaModelo& t : completo_.Tabelas)
        l << t.Nome;
    l.sort(Qt::CaseInsensitive);
    return l;
}

bool TEditorModeloLogica::Oferecida(const QString& Tabela) const {
    return oferecidas_.contains(Tabela, Qt::CaseInsensitive);
}

void TEditorModeloLogica::Oferece(const QString& Tabela, bool Sim) {
    const TTabelaModelo* t = completo_.Tabela(Tabela);
    // Unknown tables and requests that change nothing stop here, which also prevents a table from
    // being listed twice.
    if (!t || Oferecida(Tabela) == Sim)
        return;
    if (Sim) {
        oferecidas_ << t->Nome;
        return;
    }
    oferecidas_.removeIf([&](const QString& n) { return n.compare(Tabela, Qt::CaseInsensitive) == 0; });
    // Joins that touch the withdrawn table on either side go with it; otherwise Modelo() would
    // return a join to a table it no longer lists.
    std::erase_if(juncoes_, [&](const TJuncao& j) {
        return j.Tabela1.compare(Tabela, Qt::CaseInsensitive) == 0 ||
               j.Tabela2.compare(Tabela, Qt::CaseInsensitive) == 0;
    });
}

// Yields entries in the form AdicionaJuncao takes, tables in name order and fields in model order.
QStringList TEditorModeloLogica::Campos() const {
    QStringList l;
    for (const QString& t : Tabelas())
        if (Oferecida(t))
            for (const TCampoModelo& c : completo_.Tabela(t)->Campos)
                l << t + u'.' + c.Nome;
    return l;
}

QString TEditorModeloLogica::TextoJuncao(const TJuncao& J) {
    return J.Tabela1 + u'.' + J.Campo1 + QStringLiteral(" = ") + J.Tabela2 + u'.' + J.Campo2;
}

// Only exceptions derived from std::exception become a failure; others pass through. Whatever the
// action changed before throwing is not undone here.
TResultado ResultadoDaAcao(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const std::exception& e) {
        return TResultado::Falha(QString::fromUtf8(e.what()));
    }
    return TResultado();
}

TResultado TEditorModeloLogica::AdicionaJuncao(const QString& De, const QString& Para) {
    // Splits at the first dot: in "Pedido.ID_Cliente" the dot is at 6, giving "Pedido" and
    // "ID_Cliente". A missing dot (-1) or a leading one (0) is refused. The pair returned uses the
    // model's spelling, not the typed one, so the duplicate check compares like with like.
    auto parte = [this](const QString& Texto) -> std::optional<std::pair<QString, QString>> {
        const qsizetype p = Texto.indexOf(u'.');
        if (p <= 0)
            return std::nullopt;
        const TCampoModelo* c = completo_.Campo(Texto.left(p), Texto.mid(p + 1));
        if (!c || !Oferecida(Texto.left(p)))
            return std::nullopt;
        return std::pair{completo_.Tabela(Texto.left(p))->Nome, c->Nome};
    };
    const auto a = parte(De), b = parte(Para);
    QString erro;
    if (!a || !b)
        erro = QStringLiteral("Escolha dois campos das tabelas oferecidas.");
    else if (a->first.compare(b->first, Qt::CaseInsensitive) == 0)
        erro = QStringLiteral("Uma junção liga duas tabelas diferentes.");
    else {
        const TJuncao j{a->first, a->second, b->first, b->second};
        // A join has no direction: A.x = B.y and B.y = A.x are the same, so both orders are
        // searched.
        const TJuncao inversa{b->first, b->second, a->first, a->second};
        if (std::find(juncoes_.begin(), juncoes_.end(), j) != juncoes_.end() ||
            std::find(juncoes_.begin(), juncoes_.end(), inversa) != juncoes_.end())
            erro = QStringLiteral("Esta junção já existe.");
        else
            juncoes_.push_back(j);
    }
    return erro.isEmpty() ? TResultado() : TResultado::Falha(erro);
}

void TEditorModeloLogica::RemoveJuncao(int Indice) {
    if (Indice >= 0 && Indice < int(juncoes_.size()))
        juncoes_.erase(juncoes_.begin() + Indice);
}

// Replaces the whole list, so joins added by hand are lost unless they are inferred too.
void TEditorModeloLogica::JuncoesInferidas() {
    juncoes_ = TModeloDados::InfereJuncoes(Modelo().Tabelas);
}

TModeloDados TEditorModeloLogica::Modelo() const {
    TModeloDados m;
    for (const TTabelaModelo& t : completo_.Tabelas)
        if (Oferecida(t.Nome))
            m.Tabelas.push_back(t);
    m.Juncoes = juncoes_;
    return m;
}

TResultado TEditorModeloLogica::Salva(const QString& Arquivo) const {
    QString erro;
    // Both texts go in through one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    if (!Modelo().SalvaArquivo(Arquivo, &erro))
        return TResultado::Falha(QStringLiteral("Não foi possível gravar %1: %2").arg(Arquivo, erro));
    return TResultado();
}

// ---------------------------------------------------------------------------------------------

TDadosConsultaLogica::TDadosConsultaLogica(const QString& Parametros, const TModeloDados& Modelo)
    : modelo_(Modelo) {
    // Cada bloco vai da linha "Hash=" até a linha vazia.
    QString bloco;
    // Blank text adds no block, so repeated empty lines do no harm.
    auto fecha = [&] {
        if (!bloco.trimmed().isEmpty())
            blocos_.push_back(LeBloco(bloco));
        bloco.clear();
    };
    for (QString linha : Parametros.split(u'\n')) {
        // Accepts both LF and CRLF input; each line is put back with CRLF before LeBloco sees it.
        if (linha.endsWith(u'\r'))
            linha.chop(1);
        if (linha.isEmpty())
            fecha();
        else
            bloco += linha + QStringLiteral("\r\n");
    }
    // Closes a last block that has no empty line after it.
    fecha();
    // Unnamed blocks stay in blocos_ but out of the list. If only block 1 of 0, 1 and 2 is
    // unnamed, itens_ is {0, 2} and Item(1) gives block 2.
    for (int i = 0; i < int(blocos_.size()); ++i)
        if (!blocos_[size_t(i)].Param1_NomeCampo.isEmpty())
            itens_.push_back(i);
}

QStringList TDadosConsultaLogica::Itens() const {
    QStringList l;
    for (int i : itens_)
        l << blocos_[size_t(i)].Param1_NomeCampo;
    return l;
}

// The pointer leads into blocos_, so edits through it appear in Parametros(). It stays valid while
// this object is neither changed as a whole nor destroyed, since blocos_ is not resized after
// construction.
TCondicaoAux* TDadosConsultaLogica::Item(int Indice) {
    if (Indice < 0 || Indice >= int(itens_.size()))
        return nullptr;
    return &blocos_[size_t(itens_[size_t(Indice)])];
}

QStringList TDadosConsultaLogica::Tabelas() const {
    QStringList l;
    for (const TTabelaModelo& t : modelo_.Tabelas)
        l << t.Nome;
    return l;
}

QStringList TDadosConsultaLogica::CamposDaTabela(const QString& Tabela) const {
    QStringList l;
    if (const TTabelaModelo* t = modelo_.Tabela(Tabela))
        for (const TCampoModelo& c : t->Campos)
            l << c.Nome;
    return l;
}

// Writes all the blocks in their original order, including those the list does not show.
QString TDadosConsultaLogica::Parametros() const {
    QString s;
    for (const TCondicaoAux& c : blocos_)
        s += EscreveBloco(c);
    return s;
}

int TDadosConsultaLogica::TipoDoTexto(const QString& Texto) {
    if (Texto == QStringLiteral("Texto"))
        return tcTexto;
    if (Texto == QStringLiteral("Data"))
        return tcData;
    if (Texto == QStringLiteral("Inteiro"))
        return tcInteiro;
    if (Texto == QStringLiteral("Real"))
        return tcReal;
    return -1;
}

QString TDadosConsultaLogica::TextoDoTipo(int Tipo) {
    switch (Tipo) {
    case tcTexto:
        return QStringLiteral("Texto");
    case tcData:
        return QStringLiteral("Data");
    case tcInteiro:
        return QStringLiteral("Inteiro");
    case tcReal:
        return QStringLiteral("Real");
    default:
        return QString();
    }
}

// NomeFinal is written only on success and Erro only on failure; the pointer for the outcome must
// not be null.
bool TDadosConsultaLogica::ConfereNome(const QString& Nome, QString* NomeFinal, QString* Erro) {
    static const QString proibidos = QStringLiteral("`~;:,.!@#$%^&*()_+ <>?\"'");
    for (const QChar c : Nome)
        if (proibidos.contains(c)) {
            *Erro = QStringLiteral(
                "Apenas letras sem acentuação e números podem ser usados no nome da consulta!!");
            return false;
        }
    *NomeFinal = TiraAcentos(Nome);
    return true;
}
