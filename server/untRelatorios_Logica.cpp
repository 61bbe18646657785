/*
 * Turns the rows of Relatorios into a folder tree and carries out changes on it; a folder has no
 * record of its own and exists as a text path inside the report rows. Segmentos and Caminho
 * convert between such a path and its names. Work on several records runs inside EmTransacao,
 * where Falha throws to undo it and the error comes back to the caller as text. Mudou runs after
 * the change is stored and outside the transaction, so the listener can read the new rows. The two
 * Pede methods hand slow work to TTrabalhos and answer through a callback.
 */
#include "server/untRelatorios_Logica.h"
#include "common/untTextosUsuario.h"

#include "model/dbGruposAcesso.h"
#include "model/dbRelatorios.h"
#include "platform/orm/DateTime.h"
#include "platform/report/Layout.h"
#include "reports/untParametrosRelatorio.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Leaves a transaction block from any depth. The text is copied into the exception as UTF-8, which
// EmTransacao turns back into a QString.
[[noreturn]] void Falha(const QString& Texto) {
    throw std::runtime_error(Texto.toStdString());
}

// Uma transação que volta atrás quando o bloco sai por exceção.
template <typename F> QString EmTransacao(orm::Database& Dados, F&& Trabalho) {
    // A failed begin returns before the try, so no rollback is issued for a transaction that was
    // not opened here.
    if (!Dados.transactionBegin())
        return Dados.lastErrorText();
    try {
        Trabalho();
        // The commit is inside the try as well, so a refused commit also ends in a rollback.
        if (!Dados.commit())
            Falha(Dados.lastErrorText());
    } catch (const std::exception& e) {
        // The message was copied into the exception when it was thrown, so the rollback cannot
        // replace it with an error of its own.
        Dados.rollback();
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

TRelatoriosLogica::TRelatoriosLogica(orm::Database& Dados, std::function<void()> AoMudar)
    : FDados(Dados), FAoMudar(std::move(AoMudar)) {}

void TRelatoriosLogica::Mudou() {
    if (FAoMudar)
        FAoMudar();
}

// Accepts paths with or without the final "@". "A@B@" splits into A, B and an empty piece, which
// is dropped; "A@B" splits into A and B and stays as it is. One empty piece at most is removed,
// and an empty path gives an empty list.
QStringList TRelatoriosLogica::Segmentos(const QString& Pasta) {
    if (!Pasta.contains(u'@'))
        return Pasta.isEmpty() ? QStringList{} : QStringList{Pasta};
    QStringList partes = Pasta.split(u'@');
    if (partes.last().isEmpty())
        partes.removeLast();
    return partes;
}

// Closes each name with "@", the last one included, so Caminho(Segmentos(x)) brings "A@B" and
// "A@B@" to the same text "A@B@". Comparisons of paths depend on this form.
QString TRelatoriosLogica::Caminho(const QStringList& Nomes) {
    QString c;
    for (const QString& n : Nomes)
        c += n + u'@';
    return c;
}

QString TRelatoriosLogica::Legenda(int Relatorios) {
    return LegendaRelatoriosDisponiveis(Relatorios);
}

// Trimming serves the emptiness test alone: a name with spaces around it is accepted and stored
// with them. Duplicates are not looked at here; RenomeiaRelatorio does that by itself.
QString TRelatoriosLogica::ValidaNome(const QString& Nome) {
    if (Nome.trimmed().isEmpty())
        return QStringLiteral("O nome não pode ficar vazio.");
    if (Nome.contains(u'@') || Nome.contains(u'|') || Nome.contains(u'\n') || Nome.contains(u'\r'))
        return QStringLiteral("O nome não pode conter \"@\", \"|\" nem quebras de linha.");
    return QString();
}

// Each row walks down from the root, creating the folders it does not find, and is then added to
// the last level reached. A failed query gives an empty tree and a count of 0.
std::vector<TNoRelatorio> TRelatoriosLogica::MontaArvore(int* Relatorios) const {
    std::vector<TNoRelatorio> raiz;
    int n = 0;
    const auto t = FDados.query(QStringLiteral("select ID, Nome, Pasta, Descricao from Relatorios where ID>0 "
                                               "order by Pasta asc, Nome asc"));
    for (int i = 0; t && i < t->rowCount(); ++i) {
        // Points at the list of children being searched. It restarts at the root for each row,
        // because an insertion in an upper level may move the nodes and leave older pointers
        // dangling.
        std::vector<TNoRelatorio>* nivel = &raiz;
        QString chave;
        for (const QString& segmento : Segmentos(t->value(i, 2).toString())) {
            // The key accumulates on the way down: "A@B@" looks for ".A" at the root and then for
            // ".A.B" among its children. Two folders called B under different parents therefore
            // have different keys.
            chave += u'.' + segmento;
            auto it = std::find_if(nivel->begin(), nivel->end(),
                                   [&](const TNoRelatorio& no) { return no.Pasta() && no.Chave == chave; });
            if (it == nivel->end()) {
                TNoRelatorio pasta;
                pasta.Texto = segmento;
                pasta.Chave = chave;
                nivel->push_back(std::move(pasta));
                // push_back may reallocate the vector and invalidate the iterator, so it is taken
                // again before use.
                it = nivel->end() - 1;
            }
            nivel = &it->Filhos;
        }
        // With an empty path the loop above does not run and the report lands at the root. Its ID
        // is above 0 by the query's filter, which is what tells it from a folder.
        TNoRelatorio no;
        no.Texto = t->value(i, 1).toString();
        no.ID = t->value(i, 0).toLongLong();
        no.Descricao = t->value(i, 3).toString();
        nivel->push_back(std::move(no));
        ++n;
    }
    if (Relatorios)
        *Relatorios = n;
    return raiz;
}

QString TRelatoriosLogica::RenomeiaPasta(const QString& CaminhoAntigo, const QString& NovoNome,
                                         QString* NovoCaminho) {
    const QString erro = ValidaNome(NovoNome);
    if (!erro.isEmpty())
        return erro;
    QStringList nomes = Segmentos(CaminhoAntigo);
    if (nomes.isEmpty())
        return QStringLiteral("Pasta inválida.");
    // Rebuilt from the names to guarantee the final "@". Without it, renaming "A" would also catch
    // the folder "AB".
    const QString antigo = Caminho(nomes);
    nomes.last() = NovoNome;
    const QString novo = Caminho(nomes);
    const QString falha = EmTransacao(FDados, [&] {
        const auto t = FDados.query(QStringLiteral("select ID, Pasta from Relatorios where ID>0"));
        // Throwing here, rather than returning, is what makes EmTransacao roll back; a plain
        // return from the lambda would lead to the commit.
        if (!t)
            Falha(FDados.lastErrorText());
        for (int i = 0; i < t->rowCount(); ++i) {
            // A pasta e as suas sub-pastas: o caminho (com o "@" final) começa pelo antigo.
            const QString pasta = Caminho(Segmentos(t->value(i, 1).toString()));
            if (!pasta.startsWith(antigo))
                continue;
            TSQLRelatorios r;
            if (!FDados.retrieve(r, t->value(i, 0).toLongLong()))
                Falha(FDados.lastErrorText());
            // Swaps the prefix and keeps the rest. With "A@B@" renamed to C, the new path is
            // "A@C@", and a report in "A@B@D@" keeps "D@" and moves to "A@C@D@".
            r.Pasta = novo + pasta.mid(antigo.size());
            if (!FDados.update(r))
                Falha(FDados.lastErrorText());
        }
    });
    if (!falha.isEmpty())
        return falha;
    // Written after the commit, so on failure the caller's variable keeps its earlier value.
    if (NovoCaminho)
        *NovoCaminho = novo;
    Mudou();
    return QString();
}

qint64 TRelatoriosLogica::NovoRelatorio(const QString& Nome, const QString& Pasta, QString* Erro) {
    QString erro = ValidaNome(Nome);
    // An invalid name takes precedence over the missing folder, so a single message is reported.
    if (erro.isEmpty() && Segmentos(Pasta).isEmpty())
        erro = MsgSemPasta;
    if (!erro.isEmpty()) {
        if (Erro)
            *Erro = erro;
        return 0;
    }
    TSQLRelatorios r;
    r.Nome = Nome;
    r.Pasta = Pasta;
    r.AlteradoEm = orm::nowDayCount();
    const qint64 id = FDados.add(r, true, false);
    // IDs start above 0, which leaves 0 free to mean failure in the return value.
    if (id <= 0) {
        if (Erro)
            *Erro = FDados.lastErrorText();
        return 0;
    }
    Mudou();
    return id;
}

QString TRelatoriosLogica::RenomeiaRelatorio(qint64 ID, const QString& NovoNome) {
    const QString erro = ValidaNome(NovoNome);
    if (!erro.isEmpty())
        return erro;
    TSQLRelatorios r;
    if (!FDados.retrieve(r, ID))
        return QStringLiteral("O relatório não existe mais.");
    // Keeping the name ends here, before the duplicate search, with nothing written and no notice
    // to the service.
    if (r.Nome == NovoNome)
        return QString();
    // The search covers the report's own folder and leaves the report itself out, so the same name
    // may exist in another folder.
    const auto t =
        FDados.query(QStringLiteral("select ID from Relatorios where Nome=? and Pasta=? and ID<>?"),
                     {NovoNome, r.Pasta, ID});
    if (!t)
        return FDados.lastErrorText();
    if (t->rowCount() > 0)
        return MsgNomeExiste;
    r.Nome = NovoNome;
    if (!FDados.update(r))
        return FDados.lastErrorText();
    Mudou();
    return QString();
}

QString TRelatoriosLogica::SalvaTemplate(qint64 ID, const QByteArray& Template) {
    try {
        // Parsed just for the exception it may throw: the result is discarded and the text
        // received is what gets stored. Errors other than LayoutError go up to the caller.
        report::Layout::fromJson(Template);
    } catch (const report::LayoutError& e) {
        return QStringLiteral("O desenho não pode ser salvo: %1").arg(QString::fromUtf8(e.what()));
    }
    TSQLRelatorios r;
    if (!FDados.retrieve(r, ID))
        return QStringLiteral("O relatório não existe mais.");
    r.Template = QString::fromUtf8(Template);
    r.AlteradoEm = orm::nowDayCount();
    if (!FDados.update(r))
        return FDados.lastErrorText();
    Mudou();
    return QString();
}

// The queries, the group permissions and the report are removed in one transaction, so a failure
// at any step leaves them as they were.
QString TRelatoriosLogica::ApagaRelatorio(qint64 ID) {
    const QString falha = EmTransacao(FDados, [&] {
        const auto consultas =
            FDados.query(QStringLiteral("select ID from Consultas where ID_Relatorio=?"), {ID});
        if (!consultas)
            Falha(FDados.lastErrorText());
        for (int i = 0; i < consultas->rowCount(); ++i)
            if (!FDados.remove(TSQLConsultas::Def(), consultas->value(i, 0).toLongLong()))
                Falha(FDados.lastErrorText());
        // Um relatório novo que reaproveite o ID não herda a liberação deste.
        const auto grupos =
            FDados.query(QStringLiteral("select ID from GruposAcesso where Relatorios like ?"),
                         {QStringLiteral("%.%1.%").arg(ID)});
        if (!grupos)
            Falha(FDados.lastErrorText());
        for (int i = 0; i < grupos->rowCount(); ++i) {
            TSQLGruposAcesso g;
            if (!FDados.retrieve(g, grupos->value(i, 0).toLongLong()))
                Falha(FDados.lastErrorText());
            // The list is rebuilt without the deleted ID, with a dot on both sides of each number:
            // from 3, 7 and 9, deleting 7 leaves ".3..9.". Those dots let the search for ".7."
            // skip 17 and 71.
            QString lista;
            for (const qint64 id : IDsDaLista(g.Relatorios))
                if (id != ID)
                    lista += QStringLiteral(".%1.").arg(id);
            g.Relatorios = lista;
            if (!FDados.update(g))
                Falha(FDados.lastErrorText());
        }
        if (!FDados.remove(TSQLRelatorios::Def(), ID))
            Falha(FDados.lastErrorText());
    });
    if (!falha.isEmpty())
        return falha;
    Mudou();
    return QString();
}

// A failed query gives an empty list, the same as a report without queries. The order by ID
// matches the one in LinhasParametros.
std::vector<TConsultaRelatorio> TRelatoriosLogica::Consultas(qint64 IDRelatorio) const {
    std::vector<TConsultaRelatorio> lista;
    const auto t = FDados.query(
        QStringLiteral("select ID, Nome from Consultas where ID_Relatorio=? order by ID"), {IDRelatorio});
    for (int i = 0; t && i < t->rowCount(); ++i)
        lista.push_back({t->value(i, 0).toLongLong(), t->value(i, 1).toString()});
    return lista;
}

QString TRelatoriosLogica::ApagaConsulta(qint64 ID) {
    if (!FDados.remove(TSQLConsultas::Def(), ID))
        return FDados.lastErrorText();
    return QString();
}

// Joins two sources by RowID: the query text gives the conditions, their order and operator, and
// the stored block gives the friendly name, the field type and the lookup table.
std::vector<TLinhaParametro> TRelatoriosLogica::LinhasParametros(qint64 IDRelatorio,
                                                                 const TModeloDados& Modelo) const {
    std::vector<TLinhaParametro> linhas;
    const auto t = FDados.query(
        QStringLiteral("select Parametros, Query_Texto from Consultas where ID_Relatorio=? order by ID"),
        {IDRelatorio});
    for (int i = 0; t && i < t->rowCount(); ++i) {
        const QString parametros = t->value(i, 0).toString();
        if (parametros.isEmpty())
            continue;
        std::vector<TParametroConsulta> condicoes;
        try {
            condicoes = TConsulta::Le(t->value(i, 1).toString().toUtf8()).ParametrosDaConsulta(Modelo);
        } catch (const std::exception&) {
            continue; // uma consulta ilegível não dá linhas
        }
        for (const TParametroConsulta& c : condicoes) {
            // The friendly name decides whether the user is asked: a condition whose block has
            // none yields no line.
            const TCondicaoAux bloco = LeBloco(PegaRowByID(c.RowID, parametros));
            if (bloco.NomeAmigavel.isEmpty())
                continue;
            TLinhaParametro l;
            l.RowID = c.RowID;
            l.NomeAmigavel = bloco.NomeAmigavel;
            // The operator comes from the query text and must be set before the type, since
            // TipoEntrada receives it.
            l.Operador = TextoOperador(c.Operador);
            l.Tipo = TipoEntrada(bloco.Param1_TipoCampo, l.Operador);
            if (l.Tipo.isEmpty())
                continue;
            l.Nome1 = bloco.Param1_Nome.isEmpty() ? c.Nome1 : bloco.Param1_Nome;
            l.Entre = c.Operador == TOperador::Entre;
            if (l.Entre)
                l.Nome2 = bloco.Param2_Nome.isEmpty() ? c.Nome2 : bloco.Param2_Nome;
            // Numbers without a lookup table start as 1 and 9999, a wide range for "está entre".
            // Inicial2 is filled even when the line has a single entry, so Entre is what tells
            // whether it applies.
            if ((l.Tipo == QLatin1String("INTEIRO") || l.Tipo == QLatin1String("FLOAT")) &&
                bloco.Procura_Tabela.isEmpty()) {
                l.Inicial1 = QStringLiteral("1");
                l.Inicial2 = QStringLiteral("9999");
            }
            linhas.push_back(l);
        }
    }
    return linhas;
}

void TRelatoriosLogica::PedeRelatorio(
    TTrabalhos& Trabalhos, const TValoresRelatorio& Valores, const QString& PastaTemplates, qint64 Limite,
    std::function<void(TResultadoDe<std::shared_ptr<TRelatorioPronto>>)> Pronto) {
    // The job captures this pointer and copies of the other values, not the object itself. The
    // database must therefore outlive the job.
    orm::Database* dados = &FDados;
    Trabalhos.Roda<std::shared_ptr<TRelatorioPronto>>(
        QString(),
        [dados, PastaTemplates, Valores, Limite]() -> TResultadoDe<std::shared_ptr<TRelatorioPronto>> {
            try {
                // Must stay alive while PreparaRelatorio runs, so that the limit covers the
                // queries of the report together. Going past it arrives as an exception and
                // becomes the failure given to Pronto.
                const orm::Database::RowLimitScope linhas(
                    Limite, QStringLiteral("O relatório passa do limite de %1 linhas").arg(Limite));
                return std::make_shared<TRelatorioPronto>(
                    TdmRel(*dados, PastaTemplates).PreparaRelatorio(Valores));
            } catch (const std::exception& e) {
                return TResultado::Falha(QString::fromUtf8(e.what()));
            }
        },
        std::move(Pronto));
}

// The bool is there because Roda needs a result type; Pronto ignores it and gets no word on
// success. Both functions are called without a test, so neither may be empty.
void TRelatoriosLogica::PedeReinicio(TTrabalhos& Trabalhos, std::function<void()> Reinicia,
                                     std::function<void()> Pronto) {
    Trabalhos.Roda<bool>(
        QString(),
        [Reinicia = std::move(Reinicia)]() -> TResultadoDe<bool> {
            Reinicia();
            return true;
        },
        [Pronto = std::move(Pronto)](TResultadoDe<bool>) { Pronto(); });
}
