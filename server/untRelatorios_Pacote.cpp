/*
 * Moves reports and their queries between database rows, TRelatorioPacote values in memory and a
 * zip that holds one JSON document. On the way out LeRelatorios reads the rows and GravaPacote
 * writes them. On the way in LePacote checks and decodes the whole package before the database is
 * touched, and then Importa or ImportaOriginais stores the list through Guarda. The helpers signal
 * failure by throwing through Falha; Importa turns that into one error text per report and goes
 * on, while ImportaOriginais gives up at the first one and returns false.
 */
#include "server/untRelatorios_Pacote.h"

#include "model/dbRelatorios.h"
#include "platform/orm/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <zip.h>

#include <memory>

namespace pacote_relatorios {

namespace {

// GravaPacote writes this entry name and LePacote looks for it, so changing it makes the packages
// already exported unreadable.
const QString Entrada = QStringLiteral("Pacote.json");

// The callers rely on this not returning: they dereference the checked pointer right after the
// call. The text travels as UTF-8 inside the exception, and the catch blocks turn it back with
// fromUtf8.
[[noreturn]] void Falha(const QString& Texto) {
    throw ErroPacoteRelatorios(Texto.toStdString());
}

// A column that the result lacks gives an empty text instead of an error.
QString Texto(const orm::ResultTable& t, int linha, const char* coluna) {
    const int c = t.columnIndex(QString::fromLatin1(coluna));
    return c < 0 ? QString() : t.value(linha, c).toString();
}

// The inverse of DeJson; a field added here has to be read there too. The ID goes as a double
// because JSON numbers are read back that way, which is exact up to 2^53. AlteradoEm goes as ISO
// text, not as a day count.
QJsonObject ParaJson(const TRelatorioPacote& r) {
    QJsonArray consultas;
    for (const TConsultaPacote& c : r.Consultas)
        consultas.append(QJsonObject{{QStringLiteral("Nome"), c.Nome},
                                     {QStringLiteral("Descricao"), c.Descricao},
                                     {QStringLiteral("Query"), c.Query},
                                     {QStringLiteral("SQL"), c.SQL},
                                     {QStringLiteral("Parametros"), c.Parametros},
                                     {QStringLiteral("SQL_Texto"), c.SQL_Texto},
                                     {QStringLiteral("Query_Texto"), c.Query_Texto}});
    return QJsonObject{{QStringLiteral("ID"), double(r.ID)},
                       {QStringLiteral("Nome"), r.Nome},
                       {QStringLiteral("Pasta"), r.Pasta},
                       {QStringLiteral("Descricao"), r.Descricao},
                       {QStringLiteral("Ligacoes"), r.Ligacoes},
                       {QStringLiteral("Template"), r.Template},
                       {QStringLiteral("AlteradoEm"), orm::dayCountToIso(r.AlteradoEm)},
                       {QStringLiteral("Consultas"), consultas}};
}

// An absent or null field reads as empty text, so "Descricao": null gives "". A value of another
// type is refused by name: "Nome": 5 throws with "campo Nome".
QString Campo(const QJsonObject& o, const char* nome) {
    const QJsonValue v = o.value(QString::fromLatin1(nome));
    if (!v.isUndefined() && !v.isNull() && !v.isString())
        Falha(QStringLiteral("O pacote de relatórios está danificado (campo %1).")
                  .arg(QString::fromLatin1(nome)));
    return v.toString();
}

// Decodes one report or throws; a partly decoded one is not returned, so the import starts only
// from complete values.
TRelatorioPacote DeJson(const QJsonValue& valor) {
    if (!valor.isObject())
        Falha(QStringLiteral("O pacote de relatórios está danificado."));
    const QJsonObject o = valor.toObject();
    TRelatorioPacote r;
    // A missing or non-numeric ID becomes 0 without complaint. The import does not use this value:
    // the row to write comes from the conflict found, or is a new one.
    r.ID = qint64(o.value(QStringLiteral("ID")).toDouble());
    r.Nome = Campo(o, "Nome");
    r.Pasta = Campo(o, "Pasta");
    r.Descricao = Campo(o, "Descricao");
    r.Ligacoes = Campo(o, "Ligacoes");
    r.Template = Campo(o, "Template");
    r.AlteradoEm = orm::isoToDayCount(Campo(o, "AlteradoEm"));
    // The trim serves only this test; the name is kept with its blanks.
    if (r.Nome.trimmed().isEmpty())
        Falha(QStringLiteral("O pacote de relatórios está danificado (relatório sem nome)."));
    // An absent "Consultas", or one that is not an array, counts as an empty list, and the report
    // is accepted without queries.
    for (const QJsonValue& vc : o.value(QStringLiteral("Consultas")).toArray()) {
        if (!vc.isObject())
            Falha(QStringLiteral("O pacote de relatórios está danificado."));
        const QJsonObject c = vc.toObject();
        // The values are matched to the fields of TConsultaPacote by position. They are all
        // QString, so a swapped pair would compile and store the wrong text; keep the order of the
        // struct.
        r.Consultas.push_back(TConsultaPacote{Campo(c, "Nome"), Campo(c, "Descricao"), Campo(c, "Query"),
                                              Campo(c, "SQL"), Campo(c, "Parametros"), Campo(c, "SQL_Texto"),
                                              Campo(c, "Query_Texto")});
    }
    return r;
}

// Nome de entrada que sairia de uma pasta de extração.
bool EntradaSuspeita(const QString& nome) {
    // Covers absolute paths with either slash, drive forms such as "C:x", embedded NULs and the
    // empty name.
    if (nome.isEmpty() || nome.startsWith(u'/') || nome.startsWith(u'\\') || nome.contains(QChar(0)) ||
        (nome.size() > 1 && nome.at(1) == u':'))
        return true;
    // Backslashes count as separators too, so "a\..\b" splits into "a", ".." and "b" and is
    // refused. Only a whole part equal to ".." matches; a name like "a..b" passes.
    const QStringList partes = QString(nome).replace(u'\\', u'/').split(u'/');
    return partes.contains(QStringLiteral(".."));
}

// Finds the stored report with this name and folder; nullopt means there is none. A failed query
// throws, so that it cannot be mistaken for "no conflict" and lead to an insert. If several rows
// match, the first one returned is used.
std::optional<TConflito> Existente(orm::Database& Dados, const QString& Nome, const QString& Pasta) {
    const auto t = Dados.query(
        QStringLiteral(
            "select ID, Nome, Pasta, AlteradoEm from Relatorios where Nome=? and Pasta=? and ID>0"),
        {Nome, Pasta});
    if (!t)
        Falha(Dados.lastErrorText());
    if (t->rowCount() == 0)
        return std::nullopt;
    TConflito c;
    c.ID = t->value(0, 0).toLongLong();
    c.Nome = t->value(0, 1).toString();
    c.Pasta = t->value(0, 2).toString();
    c.AlteradoEm = orm::isoToDayCount(t->value(0, 3).toString());
    return c;
}

// Grava o relatório e as suas consultas; ID 0 insere uma linha nova, outro ID substitui a linha
// (e todas as consultas dela). Numa transação própria, ou na de quem chama (Propria falso).
void Guarda(orm::Database& Dados, const TRelatorioPacote& r, qint64 IDDestino, const QString& Nome,
            bool Propria = true) {
    if (Propria && !Dados.transactionBegin())
        Falha(Dados.lastErrorText());
    // Any failure from here on, including a refused commit, goes through the catch below. With
    // Propria false nothing is undone here: the exception reaches the owner of the transaction,
    // which must not commit.
    try {
        TSQLRelatorios linha;
        // The conflict was found before the user's choice was asked for, so the row may have been
        // deleted since. Loading it first turns that case into a clear error.
        if (IDDestino > 0 && !Dados.retrieve(linha, IDDestino))
            Falha(QStringLiteral("O relatório %1 não existe mais.").arg(IDDestino));
        linha.Nome = Nome;
        linha.Pasta = r.Pasta;
        linha.Descricao = r.Descricao;
        linha.Template = r.Template;
        linha.Ligacoes = r.Ligacoes;
        // The date is the one in the package, not the moment of the import, so a later conflict
        // compares the dates of the contents.
        linha.AlteradoEm = r.AlteradoEm;
        qint64 id = IDDestino;
        if (IDDestino > 0) {
            if (!Dados.update(linha))
                Falha(Dados.lastErrorText());
            // The old queries are all removed, not matched by name: a report with 5 queries
            // replaced by one with 2 ends up with 2.
            const auto antigas =
                Dados.query(QStringLiteral("select ID from Consultas where ID_Relatorio=?"), {id});
            if (!antigas)
                Falha(Dados.lastErrorText());
            for (int i = 0; i < antigas->rowCount(); ++i)
                if (!Dados.remove(TSQLConsultas::Def(), antigas->value(i, 0).toLongLong()))
                    Falha(Dados.lastErrorText());
        } else {
            // The new ID is needed before the queries can be stored, since each one points to its
            // report through ID_Relatorio. An ID of 0 or less is taken as failure.
            id = Dados.add(linha, true, false);
            if (id <= 0)
                Falha(Dados.lastErrorText());
        }
        // Inserted in package order. LeRelatorios reads them back by ID, so growing IDs preserve
        // that order through export and import.
        for (const TConsultaPacote& c : r.Consultas) {
            TSQLConsultas q;
            q.ID_Relatorio = int(id);
            q.Nome = c.Nome;
            q.Descricao = c.Descricao;
            q.Query = c.Query;
            q.SQL = c.SQL;
            q.Parametros = c.Parametros;
            q.SQL_Texto = c.SQL_Texto;
            q.Query_Texto = c.Query_Texto;
            if (Dados.add(q, true, false) <= 0)
                Falha(Dados.lastErrorText());
        }
        if (Propria && !Dados.commit())
            Falha(Dados.lastErrorText());
    } catch (...) {
        if (Propria)
            Dados.rollback();
        throw;
    }
}

} // namespace

QString PastaLegivel(const QString& Pasta) {
    QString p = Pasta;
    p.replace(u'@', u'\\');
    // Only one trailing bar is dropped: "A@" shows as "A", but "A@@" shows as "A\".
    if (p.endsWith(u'\\'))
        p.chop(1);
    return p;
}

QString TextoItem(const QString& Nome, const QString& Pasta) {
    return Nome + QStringLiteral(" na pasta ") + u'"' + PastaLegivel(Pasta) + u'"';
}

// Runs two queries per ID, one for the report and one for its queries. An ID given twice yields
// the report twice.
std::vector<TRelatorioPacote> LeRelatorios(orm::Database& Dados, const std::vector<qint64>& IDs) {
    std::vector<TRelatorioPacote> lista;
    for (const qint64 id : IDs) {
        const auto t = Dados.query(QStringLiteral("select ID, Nome, Pasta, Descricao, Ligacoes, Template, "
                                                  "AlteradoEm from Relatorios where ID=? and ID>0"),
                                   {id});
        if (!t)
            Falha(Dados.lastErrorText());
        if (t->rowCount() == 0)
            continue;
        TRelatorioPacote r;
        r.ID = id;
        r.Nome = Texto(*t, 0, "Nome");
        r.Pasta = Texto(*t, 0, "Pasta");
        r.Descricao = Texto(*t, 0, "Descricao");
        r.Ligacoes = Texto(*t, 0, "Ligacoes");
        r.Template = Texto(*t, 0, "Template");
        r.AlteradoEm = orm::isoToDayCount(Texto(*t, 0, "AlteradoEm"));
        // The explicit order makes two exports of the same report list its queries in the same
        // sequence.
        const auto c =
            Dados.query(QStringLiteral("select Nome, Descricao, Query, SQL, Parametros, SQL_Texto, "
                                       "Query_Texto from Consultas where ID_Relatorio=? order by ID"),
                        {id});
        if (!c)
            Falha(Dados.lastErrorText());
        for (int i = 0; i < c->rowCount(); ++i)
            r.Consultas.push_back(TConsultaPacote{
                Texto(*c, i, "Nome"), Texto(*c, i, "Descricao"), Texto(*c, i, "Query"), Texto(*c, i, "SQL"),
                Texto(*c, i, "Parametros"), Texto(*c, i, "SQL_Texto"), Texto(*c, i, "Query_Texto")});
        lista.push_back(std::move(r));
    }
    return lista;
}

// An empty list still produces a valid package, with an empty "Relatorios" array.
void GravaPacote(const std::vector<TRelatorioPacote>& Relatorios, const QString& Arquivo) {
    QJsonArray lista;
    for (const TRelatorioPacote& r : Relatorios)
        lista.append(ParaJson(r));
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("Formato"), Formato},
                                                      {QStringLiteral("Versao"), Versao},
                                                      {QStringLiteral("Relatorios"), lista}})
                                .toJson(QJsonDocument::Indented);
    // O zip nasce ao lado do destino e só toma o lugar dele quando está completo.
    const QString temporario = Arquivo + QStringLiteral(".novo");
    // Clears what an interrupted export may have left under the temporary name.
    QFile::remove(temporario);
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(temporario).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z)
        Falha(QStringLiteral("Não foi possível criar o arquivo %1.").arg(Arquivo));
    // The last argument, 0, leaves the buffer with us: libzip does not copy it and reads it only
    // in zip_close. So json has to stay alive and unchanged until then.
    zip_source_t* fonte = zip_source_buffer(z, json.constData(), zip_uint64_t(json.size()), 0);
    // Once added, the source belongs to the archive. When adding fails it is still ours and must
    // be freed here, before the archive is discarded.
    if (!fonte || zip_file_add(z, Entrada.toUtf8().constData(), fonte, ZIP_FL_ENC_UTF_8) < 0) {
        if (fonte)
            zip_source_free(fonte);
        zip_discard(z);
        Falha(QStringLiteral("Não foi possível criar o arquivo %1.").arg(Arquivo));
    }
    // The file is really written at this point, so a full disk shows up here. After a failed
    // zip_close the archive is still open and has to be discarded.
    if (zip_close(z) != 0) {
        zip_discard(z);
        QFile::remove(temporario);
        Falha(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(Arquivo));
    }
    // QFile::rename does not overwrite an existing file, so the old package has to go first.
    QFile::remove(Arquivo);
    if (!QFile::rename(temporario, Arquivo)) {
        QFile::remove(temporario);
        Falha(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(Arquivo));
    }
}

void Exporta(orm::Database& Dados, const std::vector<qint64>& IDs, const QString& Arquivo) {
    GravaPacote(LeRelatorios(Dados, IDs), Arquivo);
}

// The checks go from cheap to costly: number of entries, names, declared size, bytes read, and
// only then JSON, format, version and counts. Each refusal throws, and the two handles below close
// themselves.
std::vector<TRelatorioPacote> LePacote(const QString& Arquivo) {
    int erro = 0;
    // zip_discard closes without saving, which suits an archive that is only read.
    std::unique_ptr<zip_t, void (*)(zip_t*)> z(
        zip_open(QFile::encodeName(Arquivo).constData(), ZIP_RDONLY, &erro), &zip_discard);
    if (!z)
        Falha(QStringLiteral("O arquivo %1 não é um pacote de relatórios válido (pacotes do formato antigo "
                             "não podem ser lidos: exporte-os de novo).")
                  .arg(QFileInfo(Arquivo).fileName()));
    // Exactly 16 entries still pass; 17 are refused before any name is looked at.
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    if (n < 0 || n > EntradasMaximas)
        Falha(QStringLiteral("O pacote de relatórios foi recusado: entradas demais."));
    zip_int64_t indice = -1;
    // The loop does not stop at the wanted entry, because each name has to pass the path check. If
    // the name occurs more than once, the last index is kept. A name that libzip cannot give
    // counts as empty and is therefore refused.
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* bruto = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString nome = bruto ? QString::fromUtf8(bruto) : QString();
        if (EntradaSuspeita(nome))
            Falha(QStringLiteral("O pacote de relatórios foi recusado: entrada com caminho inválido."));
        if (nome == Entrada)
            indice = i;
    }
    if (indice < 0)
        Falha(QStringLiteral("O arquivo %1 não é um pacote de relatórios deste formato (pacotes do formato "
                             "antigo não podem ser lidos: exporte-os de novo).")
                  .arg(QFileInfo(Arquivo).fileName()));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), zip_uint64_t(indice), 0, &st) != 0)
        Falha(QStringLiteral("O pacote de relatórios está danificado."));
    // Refuses early, before anything is decompressed, when the archive itself declares more than
    // 67,108,864 bytes. The field is only meaningful when its valid bit is set.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(TamanhoMaximo))
        Falha(QStringLiteral("O pacote de relatórios foi recusado: conteúdo grande demais."));
    // Declared after z, so it is closed before the archive it reads from.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z.get(), zip_uint64_t(indice), 0),
                                                        &zip_fclose);
    if (!f)
        Falha(QStringLiteral("O pacote de relatórios está danificado."));
    // O tamanho declarado não basta: a leitura para ao passar do limite.
    QByteArray dados;
    char buffer[65536];
    for (;;) {
        const zip_int64_t lidos = zip_fread(f.get(), buffer, sizeof buffer);
        if (lidos < 0)
            Falha(QStringLiteral("O pacote de relatórios está danificado."));
        if (lidos == 0)
            break;
        // Tested before appending, so dados does not grow beyond the limit; content of exactly the
        // limit passes.
        if (dados.size() + lidos > TamanhoMaximo)
            Falha(QStringLiteral("O pacote de relatórios foi recusado: conteúdo grande demais."));
        dados.append(buffer, qsizetype(lidos));
    }
    QJsonParseError erroJson;
    const QJsonDocument doc = QJsonDocument::fromJson(dados, &erroJson);
    // Unparsable text yields a null document, which is not an object, so this one test also covers
    // syntax errors.
    if (!doc.isObject())
        Falha(QStringLiteral("O pacote de relatórios está danificado."));
    const QJsonObject raiz = doc.object();
    if (raiz.value(QStringLiteral("Formato")).toString() != Formato)
        Falha(QStringLiteral("O arquivo não é um pacote de relatórios deste formato."));
    // An absent or non-integer version reads as 0 and is refused along with the numbers above
    // Versao.
    const int versao = raiz.value(QStringLiteral("Versao")).toInt();
    if (versao < 1 || versao > Versao)
        Falha(QStringLiteral("O pacote de relatórios é de uma versão mais nova (%1) que esta não lê.")
                  .arg(versao));
    const QJsonArray relatorios = raiz.value(QStringLiteral("Relatorios")).toArray();
    if (relatorios.size() > RelatoriosMaximos)
        Falha(QStringLiteral("O pacote de relatórios foi recusado: mais de %1 relatórios.")
                  .arg(RelatoriosMaximos));
    std::vector<TRelatorioPacote> lista;
    qsizetype consultas = 0;
    for (const QJsonValue& v : relatorios) {
        lista.push_back(DeJson(v));
        // The limit applies to the sum over the package, checked after each report: 4,990 queries
        // so far plus 11 more make 5,001 and are refused.
        consultas += qsizetype(lista.back().Consultas.size());
        if (consultas > ConsultasMaximas)
            Falha(QStringLiteral("O pacote de relatórios foi recusado: mais de %1 consultas.")
                      .arg(ConsultasMaximas));
    }
    return lista;
}

// The comparison with the current name ignores case and outer blanks, so "VENDAS " is the same as
// "Vendas". The parameter's trailing underscore keeps the function Existente callable inside. A
// blank name is not tested here; Importa does that before calling.
QString ValidaNovoNome(orm::Database& Dados, const TConflito& Existente_, const QString& Novo) {
    if (Novo.trimmed().toLower() == Existente_.Nome.trimmed().toLower())
        return QStringLiteral("O novo nome não pode ser igual ao nome atual!!");
    if (Existente(Dados, Novo, Existente_.Pasta))
        return QStringLiteral("Já existe um relatório com este nome!!");
    return QString();
}

// Each report ends up in exactly one place: Importados, Ignorados or Erros. A failure does not
// stop the ones after it.
TResultadoImportacao Importa(orm::Database& Dados, const std::vector<TRelatorioPacote>& Relatorios,
                             const TImportacao& Como) {
    TResultadoImportacao resultado;
    for (const TRelatorioPacote& r : Relatorios) {
        try {
            const std::optional<TConflito> conflito = Existente(Dados, r.Nome, r.Pasta);
            TAcaoTomada acao = TAcaoTomada::atNone;
            // An action other than atNone implies that conflito is set, which is what allows the
            // cases below to dereference it.
            if (conflito)
                acao = Como.Decide ? Como.Decide(r, *conflito) : TAcaoTomada::atIgnora;
            QString nome = r.Nome;
            qint64 destino = 0;
            switch (acao) {
            case TAcaoTomada::atNone:
                break;
            case TAcaoTomada::atIgnora:
                ++resultado.Ignorados;
                continue;
            case TAcaoTomada::atSubstitui:
                destino = conflito->ID;
                break;
            case TAcaoTomada::atRenomeia: {
                // O nome vem antes de qualquer gravação; cancelar deixa o relatório de fora.
                QString erro;
                bool cancelado = false;
                // Asks until a name is accepted or the choice is cancelled; without PedeNome it
                // counts as cancelled at once. A refused name goes back to the callback with its
                // reason, a blank one with no reason.
                for (;;) {
                    const std::optional<QString> novo =
                        Como.PedeNome ? Como.PedeNome(*conflito, erro) : std::nullopt;
                    if (!novo) {
                        cancelado = true;
                        break;
                    }
                    if (novo->trimmed().isEmpty()) {
                        erro.clear();
                        continue;
                    }
                    erro = ValidaNovoNome(Dados, *conflito, *novo);
                    if (erro.isEmpty()) {
                        nome = *novo;
                        break;
                    }
                }
                if (cancelado) {
                    ++resultado.Ignorados;
                    continue;
                }
                break;
            }
            }
            // destino is the conflicting row when replacing and 0, a new row, otherwise.
            Guarda(Dados, r, destino, nome);
            ++resultado.Importados;
        } catch (const std::exception& e) {
            resultado.Erros << QStringLiteral("%1: %2").arg(r.Nome, QString::fromUtf8(e.what()));
        }
    }
    return resultado;
}

// The package is read completely before the transaction opens, so a damaged file does not reach
// the database.
bool ImportaOriginais(orm::Database& Dados, const QString& Arquivo, QString* Erro) {
    try {
        const std::vector<TRelatorioPacote> relatorios = LePacote(Arquivo);
        // Tudo numa transação: quem lê vê a lista de antes ou a completa, e uma partida
        // interrompida não deixa metade para trás.
        orm::Database::Transaction tr(Dados);
        for (const TRelatorioPacote& r : relatorios) {
            try {
                // A report repeated inside the package finds its first copy here, already inserted
                // in this transaction, and is skipped.
                if (Existente(Dados, r.Nome, r.Pasta))
                    continue;
                Guarda(Dados, r, 0, r.Nome, false);
            } catch (const std::exception& e) {
                // Adds the report's name to the reason and leaves the loop; tr is then abandoned
                // without a commit.
                Falha(QStringLiteral("%1: %2").arg(r.Nome, QString::fromUtf8(e.what())));
            }
        }
        if (!tr.commit())
            Falha(Dados.lastErrorText());
    } catch (const std::exception& e) {
        if (Erro)
            *Erro = QString::fromUtf8(e.what());
        return false;
    }
    // Só um pacote consumido por inteiro sai; senão a próxima partida tenta de novo.
    if (!QFile::remove(Arquivo)) {
        // The import is already committed at this point. Trying again at the next start is
        // harmless, since the reports then exist and are skipped.
        if (Erro)
            *Erro = QStringLiteral("Não foi possível apagar %1.").arg(Arquivo);
        return false;
    }
    return true;
}

} // namespace pacote_relatorios
