/*
 * Feeds the report screen in four stages: list, conditions, generation and output. Abre asks
 * TdmRel for the list, and its BuscaTerminou signal leads to MontaArvore, which fills a tree model
 * whose views see the filtered children. Choosing a report reads its queries in a job and turns
 * them into panels, whose values LeCondicoes later writes as parameter lines. Gera copies what it
 * needs into a second job, which posts new pages back as they are rendered and then saves or
 * prints them. The run number geracao_ and the shared flag interrompe_ tie these threads together:
 * the first discards late deliveries, the second asks the job to stop.
 */
#include "client/cases/logic/untRelatoriosClienteLogica.h"

#include "common/untFuncoesGerais.h"
#include "common/untTextosUsuario.h"
#include "model/dbRelatorios.h"
#include "reports/logic/untConsulta.h"
#include "reports/untParametrosRelatorio.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <functional>

// ---------------------------------------------------------------------------------------------
// Árvore

TModeloArvoreRelatorios::TModeloArvoreRelatorios(QObject* Dono) : QAbstractItemModel(Dono) {
    // Filtra tests the name of a node that is not a folder and returns without visiting its
    // children, so an unmarked root would leave the whole tree empty.
    raiz_.Pasta = true;
}

// Visiveis, pastas_ and the model indexes hold raw pointers to nodes owned by Filhos, so they are
// all dropped inside the same reset.
void TModeloArvoreRelatorios::Limpa() {
    beginResetModel();
    raiz_.Filhos.clear();
    raiz_.Visiveis.clear();
    pastas_.clear();
    quantidade_ = 0;
    endResetModel();
}

// Walks Grupo one part at a time, creating the folders that don't exist yet, and returns the
// deepest one. "A@B" gives ".A" under the root and ".A.B" under it; an empty Grupo yields no part
// and returns the root itself, so the report sits at the top level.
TNoRelatorio* TModeloArvoreRelatorios::pasta(const QString& Grupo) {
    TNoRelatorio* pai = &raiz_;
    QString caminho;
    for (const QString& parte : Grupo.split(u'@')) {
        // "@" no fim (ou dois seguidos) não faz pasta sem nome.
        if (parte.isEmpty())
            continue;
        // The key is the full path, not the name, so "X" under "A" and "X" under "B" stay two
        // folders. The comparison is case-sensitive, unlike the sort order below.
        caminho += u'.' + parte;
        // operator[] inserts a null pointer for a new path, and the reference lets the new node be
        // stored below. It stays valid because nothing else is inserted in pastas_ during this
        // pass.
        TNoRelatorio*& no = pastas_[caminho];
        if (!no) {
            auto nova = std::make_unique<TNoRelatorio>();
            nova->Nome = parte;
            nova->Arquivo = caminho;
            nova->Pasta = true;
            nova->Pai = pai;
            // Taken before ownership moves into Filhos. The node lives on the heap, so its address
            // survives later insertions that shift or reallocate the vector.
            no = nova.get();
            // Entre as pastas irmãs, em ordem de nome (as pastas vêm antes dos relatórios).
            auto& f = pai->Filhos;
            // Binary search that relies on folders standing before reports in Filhos. Monta
            // appends reports at the end and folders are inserted no later than this boundary,
            // which keeps that true.
            const auto fimPastas = std::partition_point(
                f.begin(), f.end(), [](const std::unique_ptr<TNoRelatorio>& n) { return n->Pasta; });
            const auto onde = std::upper_bound(
                f.begin(), fimPastas, parte, [](const QString& nome, const std::unique_ptr<TNoRelatorio>& n) {
                    return QString::compare(nome, n->Nome, Qt::CaseInsensitive) < 0;
                });
            // With "Caixa" and "Vendas" already there, "estoque" lands between them, whatever its
            // case.
            f.insert(onde, std::move(nova));
        }
        pai = no;
    }
    return pai;
}

// Rebuilds the tree inside one model reset. The nodes are destroyed first, so pointers and indexes
// obtained earlier are no longer valid, and a filter applied before has to be applied again.
int TModeloArvoreRelatorios::Monta(const std::map<QString, TDadosRelatorio>& Dicionario, bool Administrador,
                                   const QString& Liberados) {
    beginResetModel();
    raiz_.Filhos.clear();
    pastas_.clear();
    quantidade_ = 0;
    // The map iterates in key order and reports are appended, so within a folder they keep that
    // order without sorting.
    for (const auto& [chave, r] : Dicionario) {
        // The dots on both sides stop partial matches: ID 12 is found in ".3.12." but not in
        // ".112.". The list must therefore start and end with a dot for its first and last IDs to
        // count.
        if (!Administrador && !Liberados.contains(u'.' + r.Arquivo + u'.'))
            continue;
        // Called only after the permission test, so a folder whose reports are all denied is not
        // created.
        TNoRelatorio* pai = pasta(r.Grupo);
        auto no = std::make_unique<TNoRelatorio>();
        no->Nome = r.Nome;
        no->Arquivo = r.Arquivo;
        no->Descricao = r.Descricao;
        no->Ordem = r.Ordem;
        no->Pai = pai;
        pai->Filhos.push_back(std::move(no));
        ++quantidade_;
    }
    // Tudo visível.
    std::function<void(TNoRelatorio&)> mostra = [&mostra](TNoRelatorio& n) {
        n.Visivel = true;
        // The root still holds pointers to the destroyed nodes until this pass rebuilds its list,
        // which is why the pass runs before endResetModel.
        n.Visiveis.clear();
        n.Visiveis.reserve(n.Filhos.size());
        for (auto& f : n.Filhos) {
            mostra(*f);
            n.Visiveis.push_back(f.get());
        }
    };
    mostra(raiz_);
    endResetModel();
    return quantidade_;
}

// Recomputes Visiveis from the bottom up and leaves Filhos untouched, so a shorter text can bring
// nodes back. Quantidade keeps counting all loaded reports, not the visible ones.
void TModeloArvoreRelatorios::Filtra(const QString& Texto) {
    beginResetModel();
    // Devolve se o nó fica visível.
    std::function<bool(TNoRelatorio&)> aplica = [&](TNoRelatorio& n) {
        n.Visiveis.clear();
        if (!n.Pasta) {
            n.Visivel = Texto.isEmpty() || n.Nome.contains(Texto, Qt::CaseInsensitive);
            return n.Visivel;
        }
        // The loop doesn't stop at the first match, since each child must rebuild its own list. A
        // folder's own name is not compared: it shows through its reports.
        for (auto& f : n.Filhos)
            if (aplica(*f))
                n.Visiveis.push_back(f.get());
        // With an empty text a folder stays visible even without children; with any other text it
        // needs at least one visible child.
        n.Visivel = !n.Visiveis.empty() || (Texto.isEmpty() && &n != &raiz_);
        return n.Visivel;
    };
    aplica(raiz_);
    endResetModel();
}

// The pointer is the one stored by createIndex, so an index is usable only until the next reset
// that destroys the nodes.
const TNoRelatorio* TModeloArvoreRelatorios::No(const QModelIndex& Indice) const {
    return Indice.isValid() ? static_cast<const TNoRelatorio*>(Indice.internalPointer()) : nullptr;
}

// The row is the position in the parent's Visiveis, not in Filhos: with A, B and C and B filtered
// out, C is row 1. The root, and a node hidden by the filter, give an invalid index.
QModelIndex TModeloArvoreRelatorios::indiceDe(const TNoRelatorio* No) const {
    if (!No || No == &raiz_ || !No->Pai)
        return {};
    const auto& irmaos = No->Pai->Visiveis;
    const auto it = std::find(irmaos.begin(), irmaos.end(), No);
    if (it == irmaos.end())
        return {};
    return createIndex(int(it - irmaos.begin()), 0, const_cast<TNoRelatorio*>(No));
}

// Depth-first search over visible nodes. Folders are descended into but not compared, as their
// Arquivo is a path rather than an ID.
QModelIndex TModeloArvoreRelatorios::IndiceDoRelatorio(const QString& ID) const {
    std::function<const TNoRelatorio*(const TNoRelatorio&)> acha =
        [&](const TNoRelatorio& n) -> const TNoRelatorio* {
        for (const TNoRelatorio* f : n.Visiveis) {
            if (!f->Pasta && f->Arquivo == ID)
                return f;
            if (f->Pasta)
                if (const TNoRelatorio* r = acha(*f))
                    return r;
        }
        return nullptr;
    };
    return indiceDe(acha(raiz_));
}

// Out-of-range rows and columns other than 0 give an invalid index. It must read the same list as
// rowCount and indiceDe, otherwise views would get rows that disagree with the parents.
QModelIndex TModeloArvoreRelatorios::index(int row, int column, const QModelIndex& parent) const {
    const TNoRelatorio* pai = parent.isValid() ? No(parent) : &raiz_;
    if (!pai || column != 0 || row < 0 || row >= int(pai->Visiveis.size()))
        return {};
    return createIndex(row, 0, pai->Visiveis[size_t(row)]);
}

// A top-level node has the root as Pai, and indiceDe turns the root into an invalid index, which
// is how Qt expects a top-level parent to be reported.
QModelIndex TModeloArvoreRelatorios::parent(const QModelIndex& child) const {
    const TNoRelatorio* n = No(child);
    return n ? indiceDe(n->Pai) : QModelIndex();
}

// Reports have no children, so their empty Visiveis gives 0 without a special case.
int TModeloArvoreRelatorios::rowCount(const QModelIndex& parent) const {
    const TNoRelatorio* n = parent.isValid() ? No(parent) : &raiz_;
    return n ? int(n->Visiveis.size()) : 0;
}

int TModeloArvoreRelatorios::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TModeloArvoreRelatorios::data(const QModelIndex& index, int role) const {
    const TNoRelatorio* n = No(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->Nome;
    case Qt::ToolTipRole:
        // A null QVariant instead of an empty string tells the view there is no tooltip.
        return n->Descricao.isEmpty() ? QVariant() : QVariant(n->Descricao);
    case Qt::UserRole:
        return n->Arquivo;
    case Qt::UserRole + 1:
        return n->Pasta ? 0 : 1; // o índice da imagem: 0 pasta, 1 relatório
    default:
        return {};
    }
}

QVariant TModeloArvoreRelatorios::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Relatórios");
    return {};
}

// ---------------------------------------------------------------------------------------------
// Condições

namespace {

// As condições de um grupo, na ordem, até a primeira linha de grupo.
void CondicoesDoGrupo(const TCondicao& Grupo, std::vector<const TCondicao*>& Saida) {
    // The pointers refer to items inside Grupo, so the parsed query must outlive Saida. Simple
    // conditions placed after the first group line are left out as well.
    for (const TCondicao& c : Grupo.Itens) {
        if (c.Grupo)
            return;
        Saida.push_back(&c);
    }
}

// Text for the description shown to the user, hence the day-first date; LinhasData writes the same
// date in ISO form for the service.
QString ValorLegivel(const TPainelCondicao& P, bool Segundo) {
    if (P.Tipo == QLatin1String("DATA")) {
        const QDate d = Segundo ? P.Data2 : P.Data1;
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return Segundo ? P.Texto2 : P.Texto1;
}

// As linhas de uma condição de data: o início do período é a data, o fim é a data com a última
// hora do dia; assim uma coluna gravada com hora cai no dia certo.
TResultadoDe<QStringList> LinhasData(const TPainelCondicao& P) {
    const auto op = OperadorDoTexto(P.Operador);
    const auto linha = [](const QString& Nome, const QDate& D, bool Fim) {
        // For example, Param1 on 5 March 2024 becomes Param1="2024-03-05", or
        // Param1="2024-03-05T23:59:59" when it closes a period.
        return Nome + QStringLiteral("=\"") + D.toString(QStringLiteral("yyyy-MM-dd")) +
               (Fim ? QStringLiteral("T23:59:59") : QString()) + u'"';
    };
    // The second date is required only for a range; in other cases its content is ignored.
    if (!P.Data1.isValid() || (P.Entre && !P.Data2.isValid()))
        return TResultado::Falha(TextoCondicoesNaoPreenchidas);
    if (P.Entre)
        return QStringList{linha(P.Nome1, P.Data1, false), linha(P.Nome2, P.Data2, true)};
    // Comparações com o dia: "maior que" passa do dia inteiro, "menor ou igual" o inclui.
    const bool fim = op && (*op == TOperador::Maior || *op == TOperador::MenorIgual);
    return QStringList{linha(P.Nome1, P.Data1, fim)};
}

} // namespace

// A condition becomes a panel only if it has a parameter block, a friendly name and an input type;
// otherwise it is skipped in silence. Panels follow the order of the queries and of the conditions
// in them, which LeCondicoes relies on for hidden ones.
std::vector<TPainelCondicao> MontaPaineis(const std::vector<TConsultaRelatorio>& Consultas,
                                          const QDate& Hoje) {
    std::vector<TPainelCondicao> paineis;
    // Declared outside the loop so that a Conector links panels from different queries of the same
    // report.
    QSet<QString> conectores;
    for (const TConsultaRelatorio& q : Consultas) {
        if (q.Parametros.trimmed().isEmpty())
            continue;
        TConsulta consulta;
        try {
            consulta = TConsulta::Le(q.Query_Texto);
        } catch (const std::exception& e) {
            Loga(QStringLiteral("Condições do relatório: %1").arg(QString::fromUtf8(e.what())));
            continue;
        }
        std::vector<const TCondicao*> condicoes;
        // condicoes points into consulta, so both live for just this pass of the loop.
        CondicoesDoGrupo(consulta.Raiz, condicoes);
        for (const TCondicao* c : condicoes) {
            const QString bloco = PegaRowByID(c->RowID, q.Parametros);
            if (bloco.isEmpty())
                continue;
            const TCondicaoAux aux = LeBloco(bloco);
            if (aux.NomeAmigavel.isEmpty())
                continue;
            TPainelCondicao p;
            p.Operador = TextoOperador(c->Operador);
            p.Tipo = TipoEntrada(aux.Param1_TipoCampo, p.Operador);
            if (p.Tipo.isEmpty())
                continue;
            QString id = c->RowID;
            id.replace(u'.', u'_');
            p.Nome = QStringLiteral("Cond_Con_") + id;
            // The label is rendered as HTML, so the friendly name is escaped: a "<" in it must
            // show as a character and not open a tag. TextoRotulo keeps the plain form.
            p.Rotulo = QStringLiteral("<b></b><FONT color=\"#004080\">") + aux.NomeAmigavel.toHtmlEscaped() +
                       QStringLiteral("</FONT> ") + p.Operador;
            p.TextoRotulo = aux.NomeAmigavel + u' ' + p.Operador;
            p.Nome1 = aux.Param1_Nome;
            p.Nome2 = aux.Param2_Nome;
            p.Entre = ValoresDoOperador(c->Operador) == 2 && p.Tipo != QLatin1String("BOOLEAN");
            p.ProcuraTabela = aux.Procura_Tabela;
            p.ProcuraMostraCampo = aux.Procura_MostraCampo;
            p.ProcuraUsaCampo = aux.Procura_UsaCampo;
            p.Conector = aux.Conector;
            if (!p.Conector.isEmpty()) {
                // The first panel with a given Conector is shown and the following ones are
                // hidden, so the user types the value once.
                p.Oculto = conectores.contains(p.Conector);
                conectores.insert(p.Conector);
            }
            if (p.Tipo == QLatin1String("BOOLEAN")) {
                p.Texto1 = QStringLiteral("Verdadeiro");
            } else if (p.Tipo == QLatin1String("DATA")) {
                // Both dates are filled even when there is only one input; LinhasData reads the
                // second just for a range.
                p.Data1 = p.Data2 = Hoje;
            } else if ((p.Tipo == QLatin1String("INTEIRO") || p.Tipo == QLatin1String("FLOAT")) &&
                       p.ProcuraTabela.isEmpty()) {
                // Typed numbers start at 1, or at the range 1 to 9999. When a lookup table is set
                // the field stays empty.
                p.Texto1 = QStringLiteral("1");
                if (p.Entre)
                    p.Texto2 = QStringLiteral("9999");
            }
            paineis.push_back(std::move(p));
        }
    }
    return paineis;
}

// Turns the panels into parameter lines for the service and a readable description. The first
// panel that fails ends the reading, so the caller gets either a complete set of lines or an
// error.
TResultadoDe<TLinhasCondicoes> LeCondicoes(const std::vector<TPainelCondicao>& Paineis) {
    TLinhasCondicoes r;
    QStringList linhas;
    for (size_t i = 0; i < Paineis.size(); ++i) {
        // A copy, because a hidden panel has its values replaced below while its own parameter
        // names and operator remain. If 7 is typed in the visible panel, both parameters receive
        // 7. Looking only at earlier panels is enough, as MontaPaineis leaves the first of each
        // Conector visible.
        TPainelCondicao p = Paineis[i];
        // Um painel oculto vale o que o painel visível do mesmo agrupamento recebeu.
        if (p.Oculto)
            for (size_t j = 0; j < i; ++j)
                if (!Paineis[j].Oculto && Paineis[j].Conector == p.Conector) {
                    p.Texto1 = Paineis[j].Texto1;
                    p.Texto2 = Paineis[j].Texto2;
                    p.Data1 = Paineis[j].Data1;
                    p.Data2 = Paineis[j].Data2;
                    break;
                }
        if (p.Tipo == QLatin1String("DATA")) {
            TResultadoDe<QStringList> d = LinhasData(p);
            if (!d)
                return TResultado(d);
            linhas << d.Valor();
        } else {
            TEntradaParametro e;
            e.Tipo = p.Tipo;
            e.Operador = p.Operador;
            e.Nome1 = p.Nome1;
            e.Nome2 = p.Nome2;
            e.Texto1 = p.Texto1;
            e.Texto2 = p.Texto2;
            try {
                // SetaParametros reports a bad value by throwing; the exception is turned into a
                // failed result here so that Gera has a single error path.
                linhas << SetaParametros({e});
            } catch (const ErroParametros& erro) {
                return TResultado::Falha(QString::fromUtf8(erro.what()));
            }
        }
        // A hidden panel contributes its parameter line but not its text, which would repeat the
        // same value in the description.
        if (p.Oculto)
            continue;
        r.Descricao += p.TextoRotulo + u' ' + ValorLegivel(p, false);
        if (p.Entre)
            r.Descricao += QStringLiteral(" e ") + ValorLegivel(p, true);
        r.Descricao += u' ';
    }
    // Makes lists readable: "1,2,3" becomes "1 e 2 e 3". It runs over the finished description
    // only, so the parameter lines keep their commas.
    r.Descricao.replace(u',', QStringLiteral(" e "));
    r.Parametros = linhas.join(QStringLiteral("\r\n"));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Destinos

const std::vector<TDefDestino>& Destinos() {
    // Built once and kept until the program ends, so references to its items, such as the one Gera
    // holds, remain valid.
    static const std::vector<TDefDestino> d{
        {TDestino::Video, QStringLiteral("Vídeo"), {}, {}},
        {TDestino::Impressora, QStringLiteral("Impressora"), {}, {}},
        // O motor grava XLSX: a extensão padrão é a dele.
        {TDestino::Excel, QStringLiteral("Arquivo Excel"), QStringLiteral(".xlsx"),
         QStringLiteral("Arquivos Excel (*.xlsx *.XLSX);;Todos Arquivos (*)")},
        {TDestino::Bitmap, QStringLiteral("Arquivo Bitmap"), QStringLiteral(".bmp"),
         QStringLiteral("Arquivos BMP (*.bmp *.BMP)")},
        {TDestino::Jpeg, QStringLiteral("Arquivo JPEG"), QStringLiteral(".jpg"),
         QStringLiteral("Arquivos JPEG (*.jpg *.JPG)")},
        {TDestino::Html, QStringLiteral("Arquivo HTML"), QStringLiteral(".htm"),
         QStringLiteral("Arquivos HTML (*.htm *.HTM);;Todos Arquivos (*)")},
        {TDestino::Rtf, QStringLiteral("Arquivo RTF"), QStringLiteral(".rtf"),
         QStringLiteral("Arquivos RTF (*.rtf *.RTF);;Todos Arquivos (*)")},
        {TDestino::Pdf, QStringLiteral("Arquivo PDF"), QStringLiteral(".pdf"),
         QStringLiteral("Arquivos PDF (*.pdf *.PDF)")},
        {TDestino::Texto, QStringLiteral("Arquivo Texto"), QStringLiteral(".txt"),
         QStringLiteral("Arquivos Texto (*.txt)")},
        {TDestino::Doc, QStringLiteral("Arquivo DOC"), QStringLiteral(".doc"),
         QStringLiteral("Arquivos DOC (*.doc *.DOC)")},
    };
    return d;
}

const TDefDestino& DefDestino(TDestino Destino) {
    for (const TDefDestino& d : Destinos())
        if (d.Destino == Destino)
            return d;
    // A value missing from the table falls back to the first entry, the screen, which needs
    // neither a file nor Saida.
    return Destinos().front();
}

QString ArquivoMRU() {
    // The name is joined without adding a separator, so PathAppData has to end with one.
    return PathAppData() + QStringLiteral("MRU_Rel.txt");
}

// A missing file counts as an empty list. When the title is already there, nothing is rewritten
// and the earlier path stays, even if Saida differs.
bool AtualizaMRU(const QString& Arquivo, const QString& Titulo, const QString& Saida) {
    QStringList linhas;
    QFile f(Arquivo);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The file ends with CR LF, so a plain split would produce an empty last item and writing
        // it back would add a blank line.
        linhas = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        f.close();
    }
    // The "=" is part of the comparison, so "Vendas" is not taken as present because of a "Vendas
    // Mensais=" line.
    const QString prefixo = Titulo + u'=';
    for (const QString& l : std::as_const(linhas))
        if (l.startsWith(prefixo))
            return true;
    linhas << prefixo + Saida;
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed write
    // leaves the previous list intact. commit also returns false if write failed, which is why
    // write isn't checked.
    QSaveFile s(Arquivo);
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.write((linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return s.commit();
}

// ---------------------------------------------------------------------------------------------
// A tela

TRelatoriosCliente::TRelatoriosCliente(TSessaoCliente& Sessao, TdmRel& dmRel, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), dmRel_(dmRel), arvore_(this), trabalhos_(Sessao, this),
      relatorio_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível ler as condições do relatório");
    relatorio_.Oque = QStringLiteral("Não foi possível gerar o relatório");
    // The signal's bool is ignored: the tree is rebuilt from whatever the dictionary holds. With
    // this as context, the connection ends together with the screen.
    connect(&dmRel_, &TdmRel::BuscaTerminou, this, [this](bool) { MontaArvore(); });
}

TRelatoriosCliente::~TRelatoriosCliente() {
    // Only raises the flag. The job owns a share of it, so it can still read the flag after this
    // object is gone.
    Interrompe();
}

void TRelatoriosCliente::Abre() {
    // Emptied before the request, so the old reports can't be chosen while the new list is on its
    // way.
    arvore_.Limpa();
    dmRel_.BuscaRelatoriosServidor(true);
}

void TRelatoriosCliente::MontaArvore() {
    // Without an active group the list is empty, so a user who is not an administrator sees no
    // report.
    const QString liberados = sessao_.GrupoAcessoAtivo ? sessao_.GrupoAcessoAtivo->Relatorios : QString();
    arvore_.Monta(dmRel_.Dicionario(), sessao_.Administrador(), liberados);
    Q_EMIT ListaPronta();
}

QString TRelatoriosCliente::Titulo() const {
    return LegendaRelatoriosDisponiveis(arvore_.Quantidade());
}

// Clears the previous choice before looking at the new one, so a folder or an unknown ID leaves
// id_ empty and PodeGerar false. CondicoesProntas is emitted on these early exits too, letting the
// window refresh in one place.
void TRelatoriosCliente::EscolheRelatorio(const QString& Arquivo) {
    paineis_.clear();
    trabalhos_.Descarta();
    id_.clear();
    nome_.clear();
    descricao_.clear();
    carregandoCondicoes_ = false;
    // Uma pasta (".A.B") ou nada.
    if (Arquivo.isEmpty() || Arquivo.contains(u'.')) {
        Q_EMIT CondicoesProntas();
        return;
    }
    const TDadosRelatorio* r = dmRel_.Relatorio(Arquivo.toLongLong());
    if (!r) {
        Q_EMIT CondicoesProntas();
        return;
    }
    id_ = Arquivo;
    nome_ = r->Nome;
    descricao_ = r->Descricao;
    // Blocks Gera until the panels exist; otherwise the report could be requested without its
    // conditions.
    carregandoCondicoes_ = true;
    // The job takes the number by value rather than the pointer r, which belongs to the dictionary
    // of TdmRel and isn't protected while the job runs.
    const qint64 id = r->ID;
    trabalhos_.Roda<std::vector<TConsultaRelatorio>>(
        QStringLiteral("condicoes"),
        [id]() -> TResultadoDe<std::vector<TConsultaRelatorio>> {
            // Ordering by ID fixes the order of the panels, and with it which panel of a shared
            // Conector is the visible one.
            auto q = TSQLConsultas::CriaEPopula(QStringLiteral("ID_Relatorio=? order by ID"), {id},
                                                QStringLiteral("ID,Parametros,Query_Texto"));
            std::vector<TConsultaRelatorio> v;
            while (q->fillOne())
                v.push_back({q->Query_Texto.toUtf8(), q->Parametros});
            return v;
        },
        [this](TResultadoDe<std::vector<TConsultaRelatorio>> r) {
            carregandoCondicoes_ = false;
            if (r)
                paineis_ = MontaPaineis(r.Valor());
            else
                MostraResultado(r);
            Q_EMIT CondicoesProntas();
        });
}

bool TRelatoriosCliente::Gera(TDestino Destino, const QString& Estilo, const QString& Arquivo) {
    // One report at a time: gerando_ stays true until the final callback, even after Interrompe.
    // The refusals here and in the next two tests show no message.
    if (id_.isEmpty() || gerando_ || carregandoCondicoes_)
        return false;
    const TDefDestino& def = DefDestino(Destino);
    if (def.Arquivo() && Arquivo.isEmpty())
        return false;
    if (Destino != TDestino::Video && !Saida)
        return false;
    // Read before any state of the run changes, so an invalid condition keeps the pages of the
    // previous report on display.
    TResultadoDe<TLinhasCondicoes> c = LeCondicoes(paineis_);
    if (!c) {
        MostraResultado(c);
        return false;
    }
    sParametros_Descricao = c.Valor().Descricao;
    TValoresRelatorio v;
    v.sIdRel = id_;
    v.sTitulo = nome_;
    v.sDescricao = descricao_;
    v.sParametros = c.Valor().Parametros;
    v.sParametros_Descricao = sParametros_Descricao;
    v.sTemplate = Estilo;
    // Entrando com a conta do agente, o serviço confere que o usuário dos valores é o da sessão e
    // que o grupo dele libera o relatório (a conta do serviço não é de um usuário).
    if (sessao_.UsuarioAtivo && dmRel_.Conta.Usuario == sessao_.UsuarioAtivo->Login)
        v.sUsuario = QString::number(sessao_.IDUsuario());

    gerando_ = true;
    // Must be empty before the first part, since recebeParcial accepts a part only if it starts at
    // the current page count.
    paginas_ = report::PageList{};
    // Identifies this run. Queued parts and the final callback carry the number and are dropped
    // when it is no longer the current one.
    const quint64 geracao = ++geracao_;
    // A new flag for each run: reusing the old one would start this report already interrupted
    // after a previous Interrompe.
    interrompe_ = std::make_shared<std::atomic<bool>>(false);
    auto interrompe = interrompe_;
    // The job works on these copies instead of reading members from another thread. The shared
    // pointers also keep the model and the sessions alive if the screen closes midway.
    const std::shared_ptr<const orm::Model> modelo = dmRel_.Modelo();
    const TContaRelatorios conta = dmRel_.Conta;
    const std::shared_ptr<TSessoesRelatorios> sessoes = dmRel_.Sessoes();
    const QString impressora = dmRel_.UsarEstaImpressora;
    const std::shared_ptr<ISaidaRelatorio> saida = Destino == TDestino::Video ? nullptr : Saida;
    const QString titulo = nome_;
    // The posted parts may run after the screen is destroyed; QPointer becomes null then, whereas
    // a plain this would dangle.
    QPointer<TRelatoriosCliente> eu(this);
    relatorio_.Roda<report::PageList>(
        QStringLiteral("relatorio"),
        [=]() -> TResultadoDe<report::PageList> {
            // Pages already sent to the window. Each Parcial holds everything rendered so far, so
            // if 3 were sent and 5 arrive, pages 3 and 4 (counting from 0) go out with inicio 3.
            int entregues = 0;
            TResultadoDe<report::PageList> r = TdmRel::GeraRelatorio(
                *modelo, conta, v,
                [&](const report::PageList& Parcial) {
                    if (interrompe->load())
                        return false;
                    // Só as páginas novas atravessam para a janela.
                    report::PageList novas;
                    novas.title = Parcial.title;
                    novas.width = Parcial.width;
                    novas.height = Parcial.height;
                    // Images travel whole each time, not just the new ones, and recebeParcial
                    // replaces its set with them.
                    novas.images = Parcial.images;
                    novas.pages.assign(Parcial.pages.begin() + entregues, Parcial.pages.end());
                    const int inicio = entregues;
                    entregues = Parcial.pageCount();
                    // Pela aplicação, que sempre existe: a tela pode fechar enquanto a parte viaja.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [eu, novas = std::move(novas), inicio, geracao]() mutable {
                            // Checked when the call runs, not when it is posted, because the
                            // screen may close or start another run in between.
                            if (eu && eu->geracao_ == geracao)
                                eu->recebeParcial(std::move(novas), inicio);
                        },
                        Qt::QueuedConnection);
                    return true;
                },
                sessoes);
            // Saving happens only with the complete report; on the screen destination saida is
            // null and the pages are returned directly.
            if (!r || !saida)
                return r;
            // Still in the job, so writing or printing doesn't block the window. A failure here
            // makes the whole run fail, although its pages may already be on display.
            const TResultado gravou = saida->Grava(r.Valor(), Destino, Arquivo, impressora);
            if (!gravou)
                return gravou;
            return r;
        },
        [this, geracao, titulo, Arquivo](TResultadoDe<report::PageList> r) {
            if (geracao != geracao_)
                return;
            // Cleared before anything is emitted, so a slot reacting to RelatorioTerminou can call
            // Gera again. It also makes recebeParcial ignore parts still in the queue.
            gerando_ = false;
            if (!r) {
                MostraResultado(r);
                Q_EMIT RelatorioTerminou(false, r.Erro());
                return;
            }
            // The complete list replaces the one assembled from parts, so the result doesn't
            // depend on every part having been delivered.
            paginas_ = std::move(r.Valor());
            Q_EMIT PaginasChegaram(paginas_.pageCount());
            // Só uma saída que deu certo entra nos recentes.
            if (!AtualizaMRU(ArquivoMRU_, titulo, Arquivo))
                Loga(QStringLiteral("Não foi possível gravar %1").arg(ArquivoMRU_));
            // Failing to record the recent file is only logged; the report itself still ends as a
            // success.
            Q_EMIT RelatorioTerminou(true, QString());
        });
    return true;
}

void TRelatoriosCliente::recebeParcial(report::PageList Novas, int Inicio) {
    // A part is accepted only if it continues exactly where the list ends: with 3 pages held,
    // Inicio must be 3. That prevents gaps and repeated pages.
    if (!gerando_ || Inicio != paginas_.pageCount())
        return;
    // Title and page size come from the first part; later ones don't change them.
    if (paginas_.pages.empty()) {
        paginas_.title = Novas.title;
        paginas_.width = Novas.width;
        paginas_.height = Novas.height;
    }
    paginas_.images = std::move(Novas.images);
    std::move(Novas.pages.begin(), Novas.pages.end(), std::back_inserter(paginas_.pages));
    Q_EMIT PaginasChegaram(paginas_.pageCount());
}

void TRelatoriosCliente::Interrompe() {
    // There is no flag before the first Gera. Raising it takes effect at the next part, when the
    // callback returns false; gerando_ is left for the final callback to clear.
    if (interrompe_)
        interrompe_->store(true);
}
