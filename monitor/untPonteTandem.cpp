/*
 * Exchanges tickets with a second system through its Firebird database and zip packages in a
 * shared folder. Outbound, DesviaGrupo prepares the items, writes a package for each accepted one,
 * inserts their rows in one transaction, and commits after the files have been synchronised to
 * disk. Inbound, ImportaSaida turns rows of the "saida" table into outgoing items of the local
 * database and deletes those rows afterwards. The two databases have separate transactions, so a
 * mark stored in the new item is what keeps a row from being imported twice. The free functions at
 * the end share one bridge and one connection for the process, guarded by a mutex.
 */
#include "monitor/untPonteTandem.h"

#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/dbTickets.h"
#include "platform/crypto/SecretBox.h"
#include "platform/orm/DateTime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <vector>

#include <memory>
#include <mutex>

#include <stdexcept>

#include <zip.h>

namespace {

// Valores fixos do Tandem.
constexpr int kWorkspace = 11;
// Client and client e-mail rows are written under this workspace; the protocol, inbox and history
// rows use kWorkspace.
constexpr int kWorkspaceClientes = 0;
constexpr int kOwner = 31;

// Case matters in the format: MM is the month and mm the minutes. The text has no fraction and no
// time zone.
QString DataHora(const QDateTime& Momento) {
    return Momento.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// As linhas de um item num só comando: os dois números, o cliente, o protocolo, a entrada e o
// histórico. Cada valor chega com o tipo da sua coluna (um valor que não cabe falha como num
// insert), e um erro desfaz o comando inteiro.
const QString& ComandoDoItem() {
    // The 18 question marks are filled by position from the list in DesviaGrupo, in groups of 6, 8
    // and 4, so a parameter added or moved here must change there too. The generated client id
    // links the client, e-mail, protocol and inbox rows, and the inbox id goes into the history
    // row's aux. Generator values are not given back on rollback, so gaps in the ids are normal.
    static const QString comando =
        QStringLiteral("execute block ("
                       " nome type of column CLIENTES.Nome = ?,"
                       " email type of column CLIENTES_EMAILS.email = ?,"
                       " protocolo type of column PROTOCOLOS.protocolo = ?,"
                       " assunto type of column PROTOCOLOS.assunto = ?,"
                       " aberto_em type of column PROTOCOLOS.aberto_em = ?,"
                       " status type of column PROTOCOLOS.status = ?,"
                       " e_protocolo type of column INBOX.PROTOCOLO = ?,"
                       " e_de type of column INBOX.DE = ?,"
                       " e_de_email type of column INBOX.DE_EMAIL = ?,"
                       " e_assunto type of column INBOX.ASSUNTO = ?,"
                       " e_data type of column INBOX.DATA = ?,"
                       " e_recebido type of column INBOX.RECEBIDO_EM = ?,"
                       " e_enviado type of column INBOX.ENVIADO_EM = ?,"
                       " e_para type of column INBOX.PARA = ?,"
                       " h_protocolo type of column PROTOCOLOS_HISTORICO.protocolo = ?,"
                       " h_tipo type of column PROTOCOLOS_HISTORICO.tipo = ?,"
                       " h_data type of column PROTOCOLOS_HISTORICO.data = ?,"
                       " h_arquivo type of column PROTOCOLOS_HISTORICO.nome_arquivo = ?) as"
                       " declare variable cliente bigint;"
                       " declare variable entrada bigint;"
                       " begin"
                       " cliente = gen_id(GEN_CLIENTES_ID, 1);"
                       " entrada = gen_id(GEN_ARQUIVO_ID, 1);"
                       " insert into CLIENTES (id, id_workspace, Nome) values (:cliente, %1, :nome);"
                       " insert into CLIENTES_EMAILS (id_cliente, id_workspace, email)"
                       " values (:cliente, %1, :email);"
                       " insert into PROTOCOLOS (id_cliente, id_workspace, id_owner, protocolo, assunto,"
                       " aberto_em, status, nro_emails)"
                       " values (:cliente, %2, %3, :protocolo, :assunto, :aberto_em, :status, 1);"
                       " insert into INBOX (ID, ID_WORKSPACE, ID_OWNER, ID_CLIENTE, PROTOCOLO, DE, DE_EMAIL,"
                       " ASSUNTO, DATA, RECEBIDO_EM, ENVIADO_EM, PARA)"
                       " values (:entrada, %2, %3, :cliente, :e_protocolo, :e_de, :e_de_email, :e_assunto,"
                       " :e_data, :e_recebido, :e_enviado, :e_para);"
                       " insert into PROTOCOLOS_HISTORICO (id_workspace, protocolo, tipo, data, aux,"
                       " nome_arquivo) values (%2, :h_protocolo, :h_tipo, :h_data, :entrada, :h_arquivo);"
                       " end")
            .arg(kWorkspaceClientes)
            .arg(kWorkspace)
            .arg(kOwner);
    return comando;
}

// Compacta o arquivo com o nome Entrada dentro de Destino (trocando um que exista).
void Compacta(const QString& Arquivo, const QString& Entrada, const QString& Destino) {
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!zip)
        throw std::runtime_error(("Não foi possível criar " + Destino).toStdString());
    // libzip reads the source when the archive is closed, not here, so Arquivo must stay in place
    // until zip_close returns.
    zip_source_t* fonte = zip_source_file(zip, QFile::encodeName(Arquivo).constData(), 0, -1);
    if (!fonte ||
        zip_file_add(zip, Entrada.toUtf8().constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // A successful zip_file_add hands the source over to the archive; after a failure it still
        // belongs to this function and must be freed.
        if (fonte)
            zip_source_free(fonte);
        // The message belongs to the archive handle, so it is copied before zip_discard destroys
        // it.
        const QString motivo = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw std::runtime_error(("Não foi possível compactar " + Arquivo + ": " + motivo).toStdString());
    }
    if (zip_close(zip) != 0) {
        const QString motivo = QString::fromUtf8(zip_strerror(zip));
        // A failed zip_close leaves the handle open, so it still has to be discarded.
        zip_discard(zip);
        QFile::remove(Destino);
        throw std::runtime_error(("Não foi possível gravar " + Destino + ": " + motivo).toStdString());
    }
}

QByteArray TextoDoPacote(const QString& Pacote) {
    // The lookup ignores case, so an entry named "texto" is found as well.
    return LeEntradaPacote(Pacote, QStringLiteral("Texto"));
}

// O caminho do pacote de uma linha de saída, preso à pasta "dataN" do Tandem; "" quando o nome
// sai dela.
QString CaminhoPacote(const QString& Pasta, QString Nome) {
    // Backslashes are converted first, so the tests below see the segments of a Windows path too.
    // "W000011\X.CTX" becomes "dataN/W000011/X.CTX" under Pasta, while "..\X.CTX" gives an empty
    // result. A name such as "a..b" passes, because just a whole ".." segment is refused.
    Nome.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (Nome.isEmpty() || Nome.startsWith(QLatin1Char('/')) ||
        Nome.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    return Pasta + QStringLiteral("dataN/") + Nome;
}

// A marca de uma linha de saída do Tandem no item que ela virou (no UIDL, que um item de saída
// não usa): gravada na mesma transação do item, diz que a linha já foi tomada mesmo quando
// apagá-la do Tandem falhou depois.
QString MarcaSaida(qint64 IdSaida) {
    // Row 42 gives "tandem-saida:42". ItemDaSaida searches for this exact text, so changing the
    // format would make items already imported unrecognisable.
    return QStringLiteral("tandem-saida:%1").arg(IdSaida);
}

// O item já feito da linha de saída, quando há um.
qint64 ItemDaSaida(const TSQLTickets& Ticket, qint64 IdSaida) {
    auto item = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID_Ticket=? and UIDL=?"),
                                             {Ticket.ID, MarcaSaida(IdSaida)});
    // 0 stands for "not imported yet", which ImportaSaida relies on when it tests the result as a
    // condition.
    return item->fillOne() ? item->ID : 0;
}

// O item de saída da linha, com o seu email.txt e ligado ao ticket; o primeiro item do protocolo
// vai para o arquivo morto. Tudo numa transação, com a marca da linha no item.
void CriaItemDeSaida(const TSQLTickets& Ticket, qint64 IdSaida, const QString& Para, const QString& Assunto,
                     const QByteArray& Texto) {
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.transactionBegin())
        throw std::runtime_error("Não foi possível iniciar a transação: " +
                                 dados.lastErrorText().toStdString());
    QString pasta;
    try {
        auto primeiro = TSQLTicketsItem::CriaEPopula(QStringLiteral("Protocolo=?"), {Ticket.Protocolo});
        // A protocol without an earlier item is accepted: nothing is archived and the new item is
        // still created.
        if (primeiro->fillOne() && primeiro->ID > 0) {
            primeiro->Localizacao = tilArquivo;
            if (!primeiro->Salva())
                throw std::runtime_error("Não foi possível arquivar o item " + std::to_string(primeiro->ID));
        }
        const QDateTime agora = QDateTime::currentDateTime();
        TSQLTicketsItem novo;
        novo.ID_Ticket = static_cast<int>(Ticket.ID);
        novo.Para = Para;
        novo.Cliente = Para;
        novo.ID_Caixa = Ticket.ID_Caixa;
        novo.Definicao = tidNormal;
        novo.Localizacao = tilSaida;
        novo.Criado_EM = orm::toDayCount(agora);
        novo.Enviado_EM = novo.Criado_EM;
        novo.Criado_Por = tioInterno;
        novo.Assunto = Assunto;
        novo.SetProtocolo(Ticket.Protocolo);
        novo.SetPath_Ano(agora.date().toString(QStringLiteral("yyyy")));
        novo.SetPath_Mes(NomeMes(agora.date()));
        novo.LidoPor = QStringLiteral(".0.");
        // The mark goes in with the insert itself, so there is never a committed item from this
        // function without it.
        novo.UIDL = MarcaSaida(IdSaida);
        novo.ID = novo.Insere(true, false);
        if (novo.ID < 1)
            throw std::runtime_error("Não foi possível gravar o item de saída");
        // Until this point pasta is empty, which tells the catch block that there is nothing on
        // disk to remove.
        pasta = MontaDestino(novo);
        // QSaveFile writes to a temporary file and puts email.txt in place on commit, so a failed
        // write leaves no partial file under that name. This happens before the database commit,
        // so a committed item has had its text written.
        QSaveFile email(pasta + QStringLiteral("email.txt"));
        if (!email.open(QIODevice::WriteOnly) || email.write(Texto) != Texto.size() || !email.commit())
            throw std::runtime_error("Não foi possível gravar " + pasta.toStdString() + "email.txt");
        if (!TSQLTickets().Associa(QStringLiteral("Itens"), Ticket.ID, novo.ID))
            throw std::runtime_error("Não foi possível ligar o item ao ticket " +
                                     Ticket.Protocolo.toStdString());
        if (!dados.commit())
            throw std::runtime_error("Não foi possível concluir a transação: " +
                                     dados.lastErrorText().toStdString());
    } catch (...) {
        dados.rollback();
        // The rollback does not reach the disk, so the file and folder are removed by hand. rmdir
        // deletes an empty folder and leaves one with other content alone. The exception goes on
        // to ImportaSaida, which then keeps the row.
        if (!pasta.isEmpty()) {
            QFile::remove(pasta + QStringLiteral("email.txt"));
            QDir().rmdir(pasta);
        }
        throw;
    }
}

} // namespace

// Returns the whole entry in memory and throws when the package cannot be opened, the entry is
// missing or too large, or the read comes up short. An entry of zero bytes is valid and gives an
// empty array.
QByteArray LeEntradaPacote(const QString& Pacote, const QString& Entrada) {
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Pacote).constData(), ZIP_RDONLY, &erro);
    if (!zip)
        throw std::runtime_error(("Pacote ilegível: " + Pacote).toStdString());
    zip_stat_t st;
    const zip_int64_t indice =
        zip_name_locate(zip, Entrada.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
    // The order matters: a negative index must not reach zip_stat_index, and st.size is meaningful
    // after that call succeeds. The limit is 64 MiB, or 67,108,864 bytes, checked before the
    // buffer is allocated.
    if (indice < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(indice), 0, &st) != 0 ||
        st.size > 64ull * 1024 * 1024) {
        zip_discard(zip);
        throw std::runtime_error(("Pacote sem o arquivo " + Entrada + ": " + Pacote).toStdString());
    }
    zip_file_t* arquivo = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    const bool ok = arquivo && zip_fread(arquivo, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (arquivo)
        zip_fclose(arquivo);
    // The archive was opened for reading, so there is nothing to save; discarding just releases
    // it, after the entry has been closed.
    zip_discard(zip);
    if (!ok)
        throw std::runtime_error(("Pacote ilegível: " + Pacote).toStdString());
    return bytes;
}

// Returns nullopt with the reason in Erro, when given, instead of throwing. All missing required
// settings are collected into one message. RemetenteSistemaPedidos is not among them: left blank,
// it turns off RegraSistemaPedidos.
std::optional<TConfigTandem> LeConfigTandem(QString* Erro) {
    TConfigTandem c;
    c.Banco.database = TslCFG(QStringLiteral("PathTandem"), QString());
    c.Banco.user = QStringLiteral("SYSDBA");
    c.Banco.charset = QStringLiteral("WIN1252");
    // Text columns travel in Windows-1252, so the codec converts in both directions between that
    // and the program's strings.
    c.Banco.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
    const QString pasta = TslCFG(QStringLiteral("PastaTandem"), QString());
    c.Destinatario = TslCFG(QStringLiteral("DestinatarioTandem"), QString());
    c.RemetentePedidos = TslCFG(QStringLiteral("RemetenteSistemaPedidos"), QString()).trimmed();
    const QString senha = TslCFG(QStringLiteral("SenhaTandem"), QString());
    QStringList faltam;
    if (c.Banco.database.isEmpty())
        faltam << QStringLiteral("PathTandem");
    if (senha.isEmpty())
        faltam << QStringLiteral("SenhaTandem");
    if (pasta.isEmpty())
        faltam << QStringLiteral("PastaTandem");
    if (c.Destinatario.isEmpty())
        faltam << QStringLiteral("DestinatarioTandem");
    if (!faltam.isEmpty()) {
        if (Erro)
            *Erro = QStringLiteral("Configuração ausente no tsl.cfg: ") + faltam.join(QStringLiteral(", "));
        return std::nullopt;
    }
    QString erro;
    const auto aberta = crypto::SecretBox(crypto::KeyScope::Machine).openOrPlain(senha, &erro);
    if (!aberta) {
        if (Erro)
            *Erro = QStringLiteral("A senha SenhaTandem não pôde ser lida: ") + erro;
        return std::nullopt;
    }
    c.Banco.password = *aberta;
    // The other functions append "dataN/" directly to this path, so it has to end in a slash.
    c.Pasta = AddSlash(pasta);
    return c;
}

// Returns the number of items created, leaving out rows that had already become items earlier. A
// failure in one row is logged and the loop goes on; database errors while reading or deleting the
// rows are thrown to the caller.
int TPonteTandem::ImportaSaida(const std::function<void(const QString&)>& Log) {
    auto log = [&Log](const QString& Linha) {
        Loga(Linha);
        if (Log)
            Log(Linha);
    };
    QList<firebird::Row> linhas;
    try {
        Conecta();
        linhas = banco_.query(QStringLiteral("select * from saida where id_workspace=?"), {kWorkspace});
    } catch (const firebird::Error&) {
        // Dropping the connection makes the next Conecta open a new one, since it does nothing
        // while connected() is true.
        banco_.disconnect();
        throw;
    }
    // Holds the ids that may be deleted: rows whose item is committed, now or in an earlier run.
    // Rows that failed stay out and are read again next time.
    QList<firebird::Value> tratadas;
    int criados = 0;
    for (const firebird::Row& linha : linhas) {
        const QString id = linha[QStringLiteral("id")].text();
        const QString protocolo = linha[QStringLiteral("protocolo")].text();
        auto ticket = TSQLTickets::CriaEPopula(QStringLiteral("protocolo=?"), {protocolo});
        // The row is kept rather than discarded, so it can still be imported once a ticket with
        // that protocol exists.
        if (!ticket->fillOne() || ticket->ID < 1) {
            log(QStringLiteral("Saída do Tandem %1 mantida: nenhum ticket com o protocolo %2")
                    .arg(id, protocolo));
            continue;
        }
        try {
            const qint64 idSaida = linha[QStringLiteral("id")].toInt();
            // Tomada numa sessão anterior cuja exclusão falhou: sai da tabela sem virar outro item.
            if (const qint64 feito = ItemDaSaida(*ticket, idSaida)) {
                log(QStringLiteral("Saída do Tandem %1 já era o item %2: só sai da tabela")
                        .arg(id)
                        .arg(feito));
                tratadas << firebird::Value(idSaida);
                continue;
            }
            const QString pacote = CaminhoPacote(config_.Pasta, linha[QStringLiteral("nome_arquivo")].text());
            if (pacote.isEmpty())
                throw std::runtime_error("nome de pacote fora da pasta do Tandem");
            CriaItemDeSaida(*ticket, idSaida, linha[QStringLiteral("Para")].text(),
                            linha[QStringLiteral("Assunto")].text(), TextoDoPacote(pacote));
            // Reached after CriaItemDeSaida has committed. Adding the id before that could delete
            // a row that has no item.
            ++criados;
            tratadas << firebird::Value(idSaida);
        } catch (const std::exception& E) {
            log(QStringLiteral("Saída do Tandem %1 mantida: %2").arg(id, QString::fromUtf8(E.what())));
        }
    }
    // An empty list would produce "in ()", which is not valid SQL. Three ids give "in (?,?,?)",
    // with the values bound in the same order.
    if (!tratadas.isEmpty()) {
        QStringList marcas;
        for (int i = 0; i < tratadas.size(); ++i)
            marcas << QStringLiteral("?");
        try {
            banco_.execute(QStringLiteral("delete from saida where id in (") + marcas.join(QLatin1Char(',')) +
                               QLatin1Char(')'),
                           tratadas);
        } catch (const firebird::Error&) {
            banco_.disconnect();
            // The items made in this run stay. On the next run their marks are found, and the rows
            // are just deleted.
            throw;
        }
    }
    return criados;
}

// Stores the settings without connecting; the connection is opened by the first operation that
// needs it.
TPonteTandem::TPonteTandem(TConfigTandem Config) : config_(std::move(Config)) {}

// Strips braces and dots, so "{AB.12}" becomes "AB12". The result names the package on disk and in
// the history row.
QString TPonteTandem::NomeArquivo(const QString& Protocolo) {
    QString p = Protocolo;
    p.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('.'));
    return p;
}

void TPonteTandem::Conecta() {
    if (!banco_.connected())
        banco_.connect(config_.Banco);
}

// Applies to items whose client equals the configured sender, ignoring case, and also contains the
// fixed text tested below. For others it returns an empty list and changes nothing. When it
// applies, it finds or creates the client, updates the ticket and the stored item, puts the
// client's name in Item and returns the message lines that become the package text.
QStringList TPonteTandem::RegraSistemaPedidos(TSQLTicketsItem& Item, const QString& PastaItem) {
    if (config_.RemetentePedidos.isEmpty() ||
        Item.Cliente.trimmed().compare(config_.RemetentePedidos, Qt::CaseInsensitive) != 0 ||
        !Item.Cliente.toUpper().contains(QStringLiteral("VEXOR")))
        return {};
    const QString pasta = AddSlash(PastaItem);
    // QFile::copy refuses to overwrite, so a "texto" left by an earlier attempt must go first.
    QFile::remove(pasta + QStringLiteral("texto"));
    if (!QFile::copy(pasta + QStringLiteral("email.txt"), pasta + QStringLiteral("texto")))
        throw std::runtime_error("Não foi possível copiar o email.txt do item " + std::to_string(Item.ID));
    const QStringList linhas = FileToStringList(pasta + QStringLiteral("texto"));
    auto depoisDosDoisPontos = [&linhas](const QString& Marca) {
        for (const QString& l : linhas)
            if (l.contains(Marca))
                return l.section(QLatin1Char(':'), 1).trimmed();
        return QString();
    };
    QString endereco = depoisDosDoisPontos(QStringLiteral("Email para envio da CHAVE:"));
    if (endereco.isEmpty())
        endereco = Item.Cliente.trimmed();
    QString nome = depoisDosDoisPontos(QStringLiteral("Razao Social :"));
    if (nome.isEmpty())
        nome = endereco;

    qint64 idCliente = 0;
    auto emails = TSQLClientesEmails::CriaEPopula(QStringLiteral("Email=?"), {endereco});
    // For a known address the registered name replaces the one read from the message, so the
    // message does not rename an existing client.
    if (emails->fillOne() && emails->ID_Cliente > 0) {
        idCliente = emails->ID_Cliente;
        auto cliente = TSQLClientes::CriaEPopula(idCliente);
        if (cliente->ID > 0)
            nome = cliente->Nome;
    } else {
        TSQLClientes cliente;
        cliente.Nome = nome;
        cliente.DataCadastro = orm::toDayCount(QDate::currentDate());
        idCliente = cliente.Insere(true, false);
        TSQLClientesEmails novo;
        novo.ID_Cliente = static_cast<int>(idCliente);
        novo.Email = endereco;
        novo.ID = novo.Insere(true, false);
        if (idCliente < 1 || novo.ID < 1 ||
            !TSQLClientes().Associa(QStringLiteral("Emails"), idCliente, novo.ID))
            throw std::runtime_error("Não foi possível gravar o cliente " + endereco.toStdString());
    }
    auto ticket = TSQLTickets::CriaEPopula(Item.ID_Ticket);
    if (ticket->ID > 0) {
        ticket->ID_Cliente = static_cast<int>(idCliente);
        if (!ticket->Salva())
            throw std::runtime_error("Não foi possível gravar o ticket " + ticket->Protocolo.toStdString());
    }
    // The stored row is loaded again rather than saving Item, because DesviaGrupo fills Item with
    // just a few fields.
    auto gravado = TSQLTicketsItem::CriaEPopula(Item.ID);
    if (gravado->ID > 0) {
        gravado->Cliente = nome;
        if (!gravado->Salva())
            throw std::runtime_error("Não foi possível gravar o item " + std::to_string(Item.ID));
    }
    // DesviaGrupo sends this name, not the sender's address, in the client and sender columns.
    Item.Cliente = nome;
    return linhas;
}

// Runs a group of one and turns its error text into an exception.
void TPonteTandem::Desvia(const TSQLTicketsItem& Item, const QString& PastaItem) {
    const QStringList erros = DesviaGrupo({{&Item, PastaItem}});
    if (!erros.value(0).isEmpty())
        throw std::runtime_error(erros.value(0).toStdString());
}

// The result has one entry per item, in the order of Itens, and an empty string means success.
// Items fail one by one while being prepared and packed, but a failure to synchronise or commit
// fails all that were still good. The item pointers must stay valid during the call.
QStringList TPonteTandem::DesviaGrupo(const QList<TItemDesvio>& Itens) {
    QStringList erros(Itens.size());
    // O que cada item leva ao Tandem: o item (com o cliente da regra do sistema de pedidos), o nome
    // do arquivo e as linhas do texto.
    struct TPreparado {
        // Position in Itens, needed because rejected items are left out of preparados: if item 1
        // of 0, 1, 2 is refused, the second entry here still reports to slot 2.
        int Indice = 0;
        TSQLTicketsItem Item;
        QString P;
        QString Pasta;
        QStringList Linhas;
        QString Arquivo; // o pacote na pasta do Tandem, depois de gravado
    };
    // Held by pointer so that the addresses kept in enviados do not depend on where the vector
    // stores its elements.
    std::vector<std::unique_ptr<TPreparado>> preparados;
    for (int i = 0; i < Itens.size(); ++i) {
        const TSQLTicketsItem& original = *Itens.at(i).Item;
        auto d = std::make_unique<TPreparado>();
        d->Indice = i;
        // A working copy of the fields used below, so the order-system rule can change Cliente
        // without touching the caller's item.
        d->Item.ID = original.ID;
        d->Item.ID_Ticket = original.ID_Ticket;
        d->Item.Cliente = original.Cliente;
        d->Item.Assunto = original.Assunto;
        d->Item.Criado_EM = original.Criado_EM;
        d->Item.SetProtocolo(original.Protocolo());
        d->Pasta = AddSlash(Itens.at(i).Pasta);
        try {
            d->P = NomeArquivo(d->Item.Protocolo());
            // P becomes part of a path, so separators are refused. A protocol of just braces and
            // dots, such as "{}", ends up empty and is refused as well.
            if (d->P.isEmpty() || d->P.contains(QLatin1Char('/')) || d->P.contains(QLatin1Char('\\')) ||
                d->P.contains(QStringLiteral("..")))
                throw std::runtime_error("Protocolo inválido para o Tandem: " +
                                         d->Item.Protocolo().toStdString());
            d->Linhas = RegraSistemaPedidos(d->Item, d->Pasta);
            preparados.push_back(std::move(d));
        } catch (const std::exception& E) {
            erros[i] = QString::fromUtf8(E.what());
        }
    }
    if (preparados.empty())
        return erros;
    auto falhamTodos = [&](const QString& Motivo) {
        for (const auto& d : preparados)
            if (erros.at(d->Indice).isEmpty())
                erros[d->Indice] = Motivo;
    };

    // Uma transação do Tandem para o grupo. Uma conexão antiga que não abre a transação (o servidor
    // do Tandem foi reiniciado) é refeita uma vez: nada foi enviado ainda.
    const bool conectado = banco_.connected();
    try {
        try {
            Conecta();
            banco_.begin();
        } catch (const firebird::Error&) {
            banco_.disconnect();
            if (!conectado)
                throw;
            Conecta();
            banco_.begin();
        }
    } catch (const std::exception& E) {
        banco_.disconnect();
        falhamTodos(QString::fromUtf8(E.what()));
        return erros;
    }

    const QString pasta = config_.Pasta + QStringLiteral("dataN/W000011/");
    const QDateTime agora = QDateTime::currentDateTime();
    const QString hoje = agora.date().toString(QStringLiteral("yyyy-MM-dd"));
    // The folder is synchronised along with the files, because a new file's name is recorded in
    // the directory.
    QStringList arquivosDoDisco, pastasDoDisco{pasta};
    std::vector<TPreparado*> enviados;
    for (const auto& d : preparados) {
        try {
            // O texto, cada linha com "<br>": vazio fora das mensagens do sistema de pedidos.
            const QString texto = d->Pasta + QStringLiteral("texto");
            QString corpo;
            for (const QString& l : std::as_const(d->Linhas))
                corpo += l + QStringLiteral("<br>\r\n");
            const QByteArray bytes = ParaWindows1252(corpo);
            // For order-system items this overwrites the copy of email.txt, whose lines are
            // already in memory. For other items it leaves an empty file, which is still packed.
            QFile saida(texto);
            if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                saida.write(bytes) != bytes.size() || !saida.flush())
                throw std::runtime_error("Não foi possível gravar " + texto.toStdString());
            // Flushed and closed before Compacta opens the same file, so the package gets the
            // complete text.
            saida.close();
            if (!QDir().mkpath(pasta))
                throw std::runtime_error("Não foi possível criar a pasta " + pasta.toStdString());
            const QString zip = pasta + d->P + QStringLiteral(".zip");
            const QString arquivo = pasta + d->P + QStringLiteral(".ctx");
            Compacta(texto, QStringLiteral("texto"), zip);
            // QFile::rename does not replace an existing file, so a package from an earlier
            // attempt is removed first. Building under .zip means the .ctx name appears once the
            // archive is finished.
            QFile::remove(arquivo);
            if (!QFile::rename(zip, arquivo)) {
                QFile::remove(zip);
                throw std::runtime_error("Não foi possível renomear " + zip.toStdString());
            }
            d->Arquivo = arquivo;
            // The values follow the order of the question marks in ComandoDoItem. The client's
            // text fills four of them: name, e-mail, sender and sender e-mail.
            banco_.execute(ComandoDoItem(),
                           {d->Item.Cliente, d->Item.Cliente, d->Item.Protocolo(), d->Item.Assunto,
                            DataHora(orm::fromDayCount(d->Item.Criado_EM)), QStringLiteral("OPEN"),
                            d->Item.Protocolo(), d->Item.Cliente, d->Item.Cliente, d->Item.Assunto, hoje,
                            DataHora(agora), DataHora(agora), config_.Destinatario, d->Item.Protocolo(),
                            QStringLiteral("0"), hoje,
                            QStringLiteral("W000011\\") + d->P + QStringLiteral(".CTX")});
            arquivosDoDisco << d->Arquivo;
            enviados.push_back(d.get());
        } catch (const std::exception& E) {
            // Arquivo is set after the rename, so here it means the package exists but its rows
            // were not inserted; the file is removed so none is left without rows.
            if (!d->Arquivo.isEmpty())
                QFile::remove(d->Arquivo);
            d->Arquivo.clear();
            erros[d->Indice] = QString::fromUtf8(E.what());
        }
    }

    // Os pacotes (e a pasta deles) chegam ao disco juntos, e só então as linhas de todos são
    // confirmadas. O "texto" da pasta do item só serve de fonte do pacote.
    try {
        if (enviados.empty()) {
            // Ends the open transaction but keeps the connection, since the items failed and not
            // necessarily the link.
            banco_.rollback();
            return erros;
        }
        const QString falhou = SincronizaNoDisco(arquivosDoDisco, pastasDoDisco);
        if (!falhou.isEmpty())
            throw std::runtime_error("Não foi possível gravar no disco " + falhou.toStdString());
        banco_.commit();
    } catch (const std::exception& E) {
        banco_.rollback();
        // Items that failed earlier are not in enviados and keep their own message. With items 0,
        // 1, 2, if 1 failed while being packed and the commit fails, 0 and 2 get the commit's
        // error.
        for (TPreparado* d : enviados) {
            QFile::remove(d->Arquivo);
            erros[d->Indice] = QString::fromUtf8(E.what());
        }
        // Uma conexão perdida é refeita na próxima vez.
        banco_.disconnect();
    }
    return erros;
}

namespace {

// A ponte do processo, feita na primeira vez com as configurações do tsl.cfg.
std::mutex travaPonte;
// Callers of PonteDoProcesso must hold travaPonte. If reading the settings fails this stays null,
// so the next call reads them again; once built, the bridge keeps the settings it started with.
std::unique_ptr<TPonteTandem> ponteDoProcesso;

TPonteTandem& PonteDoProcesso() {
    if (!ponteDoProcesso) {
        QString erro;
        auto config = LeConfigTandem(&erro);
        if (!config)
            throw std::runtime_error(erro.toStdString());
        ponteDoProcesso = std::make_unique<TPonteTandem>(std::move(*config));
    }
    return *ponteDoProcesso;
}

} // namespace

// The lock covers the whole transfer, because both directions use the same connection. Besides the
// errors in the list, missing settings are reported by an exception, so callers must handle both.
QStringList DesviaParaTandem(const QList<const TSQLTicketsItem*>& Itens) {
    std::scoped_lock lock(travaPonte);
    QList<TItemDesvio> desvios;
    for (const TSQLTicketsItem* item : Itens)
        desvios.push_back({item, MontaDestino(*item)});
    return PonteDoProcesso().DesviaGrupo(desvios);
}

// Log is called while the lock is held and the mutex is not recursive, so it must not call this
// function or DesviaParaTandem.
int ImportaSaidaTandem(const std::function<void(const QString&)>& Log) {
    std::scoped_lock lock(travaPonte);
    return PonteDoProcesso().ImportaSaida(Log);
}
