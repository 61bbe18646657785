/*
 * Keeps the local message store in tarvo.db3: opens the SQLite file, brings the Mensagens table up
 * to the expected shape, and reads and writes message rows. The constructor catches its own
 * failures, so an object can exist without a database; PegaBlob then answers false, while Carrega
 * and GravaRetorno go through Banco(), which throws. The Arquivo blob travels apart from the
 * mapped row object: GravaRetorno adds it with an UPDATE after the insert, and PegaBlob selects it
 * straight into a file.
 */
#include "tarvo/untConexaoBD.h"

#include "tarvo/untTarvoComum.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tarvo {

TConexaoBancoDados::TConexaoBancoDados(const QString& arquivoBancoDados) {
    arquivo_ = ComBarra(arquivoBancoDados) + QStringLiteral("tarvo.db3");
    // Records how far the opening got, so that errobd.txt can tell building the model (1), opening
    // the file (2) and preparing the tables (3) apart.
    int passo = 1;
    try {
        modelo_ = std::make_unique<orm::Model>(QStringLiteral("root"));
        modelo_->add(TSQLMensagens::Def());
        passo = 2;
        orm::Database::Options opcoes;
        opcoes.exclusiveLocking = false; // vários processos podem abrir o mesmo arquivo
        db_ = std::make_unique<orm::Database>(arquivo_, *modelo_, opcoes);
        db_->open();
        passo = 3;
        // Makes SQLite wait up to one second for a lock held by another process instead of failing
        // at once. It is set before the schema statements because they need locks too.
        sqlite3_busy_timeout(db_->handle(), 1000);
        db_->createMissingTables();
        auto colunas = db_->query(QStringLiteral("PRAGMA table_info(Mensagens)"));
        bool temArquivo = false;
        if (colunas)
            for (int i = 0; i < colunas->rowCount(); ++i)
                if (colunas->value(i, colunas->columnIndex(u"name"))
                        .toString()
                        .compare(QLatin1String("Arquivo"), Qt::CaseInsensitive) == 0)
                    temArquivo = true;
        // SQLite rejects adding a column that already exists, so the ALTER runs only when
        // table_info did not list Arquivo. This lets a table created without the column receive
        // blobs.
        if (!temArquivo && !db_->execute(QStringLiteral("ALTER TABLE Mensagens ADD COLUMN Arquivo BLOB")))
            throw ErroTarvo(db_->lastErrorText());
        db_->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IdxMensagensIDWeb ON Mensagens(IDWeb)"));
    } catch (const std::exception& e) {
        // Makes Aberto() false even when the file itself opened and only a later step failed, so a
        // half-prepared database is not used.
        db_.reset();
        GravaLinhas(
            QFileInfo(arquivo_).absolutePath() + QStringLiteral("/errobd.txt"),
            {QStringLiteral("($CBD50) Erro ao criar banco (%1)").arg(passo), QString::fromUtf8(e.what())});
    }
}

// Members are destroyed in reverse order of declaration, so db_ goes before the modelo_ it was
// built from; keep that order in the class.
TConexaoBancoDados::~TConexaoBancoDados() = default;

orm::Database& TConexaoBancoDados::Banco() {
    if (!Aberto())
        throw ErroTarvo(QStringLiteral("Banco local não disponível: %1").arg(arquivo_));
    return *db_;
}

bool TConexaoBancoDados::PegaBlob(const QString& tabela, qint64 idRegistro, const QString& salvarEm,
                                  const QString& campoBlob) {
    if (!Aberto())
        return false;
    // Só a tabela e o campo do modelo; nenhum texto de fora entra no SQL.
    if (tabela.compare(QLatin1String("Mensagens"), Qt::CaseInsensitive) != 0 &&
        tabela.compare(QLatin1String("TSQLMensagens"), Qt::CaseInsensitive) != 0)
        return false;
    if (campoBlob.compare(QLatin1String("Arquivo"), Qt::CaseInsensitive) != 0)
        return false;
    auto r = db_->query(QStringLiteral("SELECT Arquivo FROM Mensagens WHERE ID=?"), {idRegistro});
    if (!r || r->rowCount() == 0)
        return false;
    const QByteArray dados = r->value(0, 0).toByteArray();
    QFile f(salvarEm);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Comparing the count turns a short write into a failure, and the flush brings out errors that
    // buffering would hide. An empty blob counts as success and leaves an empty file.
    return f.write(dados) == dados.size() && f.flush();
}

std::optional<std::unique_ptr<TSQLMensagens>> TConexaoBancoDados::Carrega(const QString& where,
                                                                          const QVariantList& parametros) {
    // The where text goes in as SQL, and callers also use it to carry "order by" and "limit";
    // values belong in parametros. A failed query throws, whereas a query without rows gives
    // nullopt.
    auto tabela = Banco().select(TSQLMensagens::Def(), {}, where, parametros);
    if (!tabela)
        throw ErroTarvo(Banco().lastErrorText());
    auto m = std::make_unique<TSQLMensagens>();
    m->setFillTable(std::move(tabela));
    if (!m->fillOne())
        return std::nullopt;
    return m;
}

qint64 TConexaoBancoDados::GravaRetorno(const TRetorno& retorno, const QString& pastaTemporaria) {
    orm::Database& db = Banco();
    if (retorno.Arquivo.size() > kTamanhoMaximoArquivo)
        throw ErroTarvo(QStringLiteral("Arquivo da mensagem %1 grande demais (%2 bytes)")
                            .arg(retorno.ID)
                            .arg(retorno.Arquivo.size()));
    // Looks the message up by IDWeb before any file or row is written, so receiving the same
    // message twice returns the first row's ID and leaves its stored content alone.
    if (auto existente = Carrega(QStringLiteral("IDWeb=?"), {retorno.ID}))
        return (*existente)->ID;

    TSQLMensagens m;
    switch (retorno.TipoAviso) {
    case taNews:
        m.Tipo = tmNews;
        break;
    case taBanner:
        m.Tipo = tmBanner;
        break;
    case taMensagem:
        m.Tipo = tmTexto;
        break;
    }
    // An invalid date is stored as 0.0 rather than rejecting the message.
    m.Validade = retorno.Validade.isValid() ? orm::toDayCount(retorno.Validade) : 0.0;
    m.Intervalo = retorno.Intervalo;
    m.Hint = retorno.Hint;
    bool ok = false;
    // Prioridade arrives as text: " 3 " is stored as 3, while an empty or non-numeric value
    // becomes 0.
    m.Prioridade = retorno.Prioridade.trimmed().toInt(&ok);
    if (!ok)
        m.Prioridade = 0;
    m.IDWeb = retorno.ID;
    m.Visualizado = false;

    // O arquivo passa pela pasta temporária como o recebido, e é lido de volta para o blob.
    const QString temporario =
        ComBarra(pastaTemporaria) + QStringLiteral("arquivobaixado%1.zip").arg(retorno.ID);
    QByteArray blob;
    {
        QFile f(temporario);
        // A short write is treated as a failure. The enclosing block closes the file before it is
        // reopened for reading below.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(retorno.Arquivo) != retorno.Arquivo.size())
            throw ErroTarvo(QStringLiteral("Não foi possível gravar %1").arg(temporario));
    }
    {
        QFile f(temporario);
        if (f.open(QIODevice::ReadOnly))
            blob = f.readAll();
    }
    QFile::remove(temporario);

    // The insert and the blob update share one transaction, so a row is committed only together
    // with its file.
    orm::Database::Transaction transacao(db);
    const qint64 id = db.add(m, true, false);
    if (id <= 0)
        throw ErroTarvo(db.lastErrorText());
    if (!db.execute(QStringLiteral("UPDATE Mensagens SET Arquivo=? WHERE ID=?"), {blob, id}))
        throw ErroTarvo(db.lastErrorText());
    if (!transacao.commit())
        throw ErroTarvo(db.lastErrorText());
    return id;
}

} // namespace tarvo
