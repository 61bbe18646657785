/*
 * Maps tickets, their e-mail items and their history to tables, and decides which folder on disk
 * holds an item's files. The item's year, month and protocol feed both Path_Completo, rebuilt by
 * their setters, and the folder worked out by MontaDestino, which adds a name made of origin, kind
 * and ID. MontaDestino creates the folder, or one under Erros when the item cannot be placed;
 * PastaDoItem only looks. Errors go to a shared logger set through DefineRegistraLogErro, or to
 * the text log until then. The readers of an item are kept as one dotted string.
 */
#include "model/dbTickets.h"

#include "common/untFuncoesGerais.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>
#include <time.h>

namespace {
// Milliseconds since system start, as the 32-bit tick counter (wraps after about 49 days).
quint32 TicksDesdeInicio() {
    // The monotonic clock does not jump when the wall clock is set. Fractions of a millisecond are
    // cut: 12 s and 345678901 ns give 12345.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
    return static_cast<quint32>(ms);
}
} // namespace

const orm::TableDef& TSQLTicketsItemPivot::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLTicketsItemPivot>(
        "TSQLTicketsItemPivot", "TicketsItemPivot",
        {
            orm::field<&orm::PivotRecord::Source>("Source"),
            orm::field<&orm::PivotRecord::Dest>("Dest"),
            orm::field<&orm::PivotRecord::AssociationTime>("AssociationTime"),
        });
    return d;
}

const orm::TableDef& TSQLTicketsHistoricoPivot::Def() {
    static const orm::TableDef d = orm::makeTable<TSQLTicketsHistoricoPivot>(
        "TSQLTicketsHistoricoPivot", "TicketsHistoricoPivot",
        {
            orm::field<&orm::PivotRecord::Source>("Source"),
            orm::field<&orm::PivotRecord::Dest>("Dest"),
            orm::field<&orm::PivotRecord::AssociationTime>("AssociationTime"),
        });
    return d;
}

// ---------------------------------------------------------------------------------------------
// TSQLTicketsItem

const orm::TableDef& TSQLTicketsItem::Def() {
    using C = TSQLTicketsItem;
    // Protocolo, Path_Ano and Path_Mes are mapped through their setters, so reading a row also
    // rebuilds the full path; as plain fields they would leave it stale.
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTicketsItem", "TicketsItem",
        {
            orm::field<&C::TicketItem_Pai>("TicketItem_Pai", Atrib("TicketItem_Pai", "", false, ftInteger)),
            orm::field<&C::Cliente>("Cliente", Atrib("Cliente", "", false, ftString, 255)),
            orm::field<&C::ID_Ticket>("ID_Ticket", Atrib("ID_Ticket", "", false, ftInteger)),
            orm::field<&C::ID_Atendente>("ID_Atendente",
                                         Atrib("ID_Atendente", "Código do Atendente", true, ftInteger)),
            orm::field<&C::ID_Caixa>("ID_Caixa", Atrib("ID_Caixa", "", false, ftInteger)),
            orm::field<&C::ID_Cliente>("ID_Cliente", Atrib("ID_Cliente", "", false, ftInteger)),
            orm::field<&C::Para>("Para", Atrib("Para", "", false, ftMemo)),
            orm::field<&C::CopiaCarbono>("CopiaCarbono", Atrib("CopiaCarbono", "Cc", false, ftMemo)),
            orm::field<&C::CopiaOculta>("CopiaOculta", Atrib("CopiaOculta", "Bcc", false, ftMemo)),
            orm::field<&C::Status>("Status", Atrib("Status", "", false, ftString, 50)),
            orm::field<&C::Definicao>("Definicao", Atrib("Definicao", "Definicao", false, ftString, 50)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "Criado Em", false, ftDateTime)),
            orm::field<&C::Criado_Por>("Criado_Por", Atrib("Criado_Por", "Criado Por", false, ftString, 50)),
            orm::field<&C::Enviado_EM>("Enviado_EM", Atrib("Enviado_EM", "Enviado Em", false, ftDateTime)),
            orm::field<&C::Localizacao>("Localizacao",
                                        Atrib("Localizacao", "Localização", false, ftString, 50)),
            orm::property<&C::Protocolo, &C::SetProtocolo>("Protocolo",
                                                           Atrib("Protocolo", "", false, ftString, 15)),
            orm::field<&C::Assunto>("Assunto", Atrib("Assunto", "", false, ftString, 50)),
            orm::field<&C::Tamanho>("Tamanho", Atrib("Tamanho", "", false, ftFloat)),
            orm::field<&C::Comentario>("Comentario", Atrib("Comentario", "Comentário", false, ftMemo)),
            orm::field<&C::Anexos>("Anexos", Atrib("Anexos", "", false, ftMemo)),
            orm::property<&C::Path_Ano, &C::SetPath_Ano>("Path_Ano",
                                                         Atrib("Path_Ano", "", false, ftString, 4)),
            orm::property<&C::Path_Mes, &C::SetPath_Mes>("Path_Mes",
                                                         Atrib("Path_Mes", "", false, ftString, 15)),
            orm::property<&C::Path_Completo, &C::SetPath_CompletoColuna>(
                "Path_Completo", Atrib("Path_Completo", "", false, ftMemo)),
            orm::field<&C::UIDL>("UIDL", Atrib("UIDL", "", false, ftString, 255)),
            orm::field<&C::LidoPor>("LidoPor", Atrib("LidoPor", "", false, ftMemo)),
            orm::field<&C::Prioridade>("Prioridade", Atrib("Prioridade", "", true, ftString, 50)),
            orm::field<&C::SituacaoAuditoria>("SituacaoAuditoria"),
            orm::field<&C::ID_Categoria>("ID_Categoria",
                                         Atrib("ID_Categoria", "ID Categoria", true, ftInteger)),
            orm::field<&C::FechadoManualmente>(
                "FechadoManualmente", Atrib("FechadoManualmente", "Fechado Manualmente", true, ftBoolean)),
            orm::field<&C::MessageID>("MessageID", Atrib("MessageID", "", false, ftString, 255)),
            orm::field<&C::Referencias>("Referencias", Atrib("Referencias", "", false, ftMemo)),
        });
    return d;
}

void TSQLTicketsItem::SetProtocolo(const QString& Valor) {
    // Each of the three setters rebuilds the whole path, so year, month and protocol can be set in
    // any order.
    fProtocolo = Valor;
    MontaPathCompleto();
}

void TSQLTicketsItem::SetPath_Ano(const QString& Valor) {
    fPath_Ano = Valor;
    MontaPathCompleto();
}

void TSQLTicketsItem::SetPath_Mes(const QString& Valor) {
    fPath_Mes = Valor;
    MontaPathCompleto();
}

// For {A1B2}, 2024 and 05 the result is 2024/05/A1B2/. A protocol of two characters or fewer gives
// an empty middle part, and the three slashes are written even when the parts are empty.
void TSQLTicketsItem::MontaPathCompleto() {
    // The protocol's first and last characters (its braces) are dropped, whatever they are.
    // Montado de uma vez (roda a cada campo lido de um item).
    const QStringView meio =
        fProtocolo.size() > 2 ? QStringView(fProtocolo).mid(1, fProtocolo.size() - 2) : QStringView();
    QString p;
    p.reserve(fPath_Ano.size() + fPath_Mes.size() + meio.size() + 3);
    p += fPath_Ano;
    p += QLatin1Char('/');
    p += fPath_Mes;
    p += QLatin1Char('/');
    p += meio;
    p += QLatin1Char('/');
    fPath_Completo = std::move(p);
}

void TSQLTicketsItem::SalvaCampoEnumerado(const QString& Campo, const QString& Valor,
                                          const orm::FieldDef& Rtti) {
    SalvaCampoEnumeradoDe({"Localizacao", "Definicao", "Criado_Por", "Prioridade"}, Campo, Valor, Rtti);
}

// ---------------------------------------------------------------------------------------------
// TSQLTickets

const orm::TableDef& TSQLTickets::Def() {
    using C = TSQLTickets;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTickets", "Tickets",
        {
            orm::field<&C::Protocolo>("Protocolo", Atrib("Protocolo", "", false, ftString, 15)),
            orm::field<&C::Tipo>("Tipo", Atrib("Tipo", "", false, ftString, 50)),
            orm::field<&C::ID_Caixa>("ID_Caixa", Atrib("ID_Caixa", "", false, ftInteger)),
            orm::field<&C::ID_Atendente>("ID_Atendente", Atrib("ID_Atendente", "", false, ftInteger)),
            orm::field<&C::ID_Cliente>("ID_Cliente", Atrib("ID_Cliente", "", false, ftInteger)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "", false, ftDateTime)),
            orm::field<&C::Atualizado_EM>("Atualizado_EM", Atrib("Atualizado_EM", "", false, ftDateTime)),
            orm::field<&C::Assunto>("Assunto", Atrib("Assunto", "", false, ftString, 255)),
            orm::field<&C::Descricao>("Descricao", Atrib("Descricao", "Descrição", false, ftString, 255)),
            orm::field<&C::Resolucao>("Resolucao", Atrib("Resolucao", "Resolução", false, ftMemo)),
            orm::field<&C::Status>("Status", Atrib("Status", "", false, ftString, 50)),
            orm::field<&C::Fluxo>("Fluxo", Atrib("Fluxo", "", false, ftMemo)),
            orm::pivot<TSQLTicketsItemPivot>("Itens", Atrib("Itens", "", false, ftUnknown)),
            orm::pivot<TSQLTicketsHistoricoPivot>("Historico", Atrib("Historico", "", false, ftUnknown)),
        });
    return d;
}

// A ticket without a protocol is stored with TMP_ plus the tick count, such as TMP_12345; a
// protocol already filled in is kept.
qint64 TSQLTickets::Insere() {
    if (Protocolo.isEmpty())
        Protocolo = QStringLiteral("TMP_") + QString::number(TicksDesdeInicio());
    return TSQLRecordBase::Insere(true, false);
}

void TSQLTickets::SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti) {
    SalvaCampoEnumeradoDe({"Status", "Tipo"}, Campo, Valor, Rtti);
}

// ---------------------------------------------------------------------------------------------
// TSQLTicketsHistorico

const orm::TableDef& TSQLTicketsHistorico::Def() {
    using C = TSQLTicketsHistorico;
    static const orm::TableDef d = orm::makeTable<C>(
        "TSQLTicketsHistorico", "TicketsHistorico",
        {
            orm::field<&C::ID_Ticket>("ID_Ticket", Atrib("ID_Ticket", "", false, ftInteger)),
            orm::field<&C::ID_TicketItem>("ID_TicketItem", Atrib("ID_TicketItem", "", false, ftInteger)),
            orm::field<&C::ID_Usuario>("ID_Usuario", Atrib("ID_Usuario", "", false, ftInteger)),
            orm::field<&C::Tipo>("Tipo", Atrib("Tipo", "", false, ftString, 50)),
            orm::field<&C::Texto>("Texto", Atrib("Texto", "", false, ftMemo)),
            orm::field<&C::Criado_EM>("Criado_EM", Atrib("Criado_EM", "", false, ftMemo)),
            orm::field<&C::CaixaAnterior>("CaixaAnterior", Atrib("CaixaAnterior", "", false, ftInteger)),
            // The data sets name this one "CaixaAnterior" as well.
            orm::field<&C::CaixaNovo>("CaixaNovo", Atrib("CaixaAnterior", "", false, ftInteger)),
            orm::field<&C::UsuarioAnterior>("UsuarioAnterior",
                                            Atrib("UsuarioAnterior", "", false, ftInteger)),
            orm::field<&C::UsuarioNovo>("UsuarioNovo", Atrib("UsuarioNovo", "", false, ftInteger)),
        });
    return d;
}

// One map for the whole process, created at the first call. Callers get a reference and change it
// in place; it has no lock of its own.
QMap<int, THistoricoEmails>& HistoricoEmailsPendentes() {
    static QMap<int, THistoricoEmails> pendentes;
    return pendentes;
}

// ---------------------------------------------------------------------------------------------
// Item folders

namespace {

// Null until DefineRegistraLogErro is called. Atomic, so the logger can be replaced while another
// thread is reporting an error.
std::atomic<TRegistraLogErro> g_registraLogErro{nullptr};

// The caller of MontaDestino is not told about an item that cannot be placed, and a failure to
// write the log row does not change that: the text then goes to the text log.
void RegistraErro(const QString& texto) {
    // Read once into a local, so the test and the call use the same function even if it is
    // replaced in between.
    TRegistraLogErro registra = g_registraLogErro.load();
    if (registra) {
        try {
            registra(texto, QStringLiteral("Erro"));
            return;
        } catch (const std::exception& e) {
            Loga(QStringLiteral("Falha ao gravar o log de erros (%1): %2")
                     .arg(QString::fromUtf8(e.what()), texto));
            // The text has just gone to the text log together with the reason; going on would
            // write it twice.
            return;
        }
    }
    Loga(texto);
}

// Origin prefix + kind prefix + the ID with at least six digits.
QString NomePastaItem(const TSQLTicketsItem& item) {
    // An internal auto-reply with ID 42 becomes SMTP.AUTO.000042; longer IDs are not cut. The name
    // is worked out on each call, so changing Criado_Por or Definicao can make the item point to
    // another folder.
    const QString origem = item.Criado_Por == tioInterno ? QStringLiteral("SMTP.") : QStringLiteral("POP3.");
    QString tipo;
    switch (item.Definicao) {
    case tidAutoResposta:
        tipo = QStringLiteral("AUTO.");
        break;
    case tidAuditoria:
        tipo = QStringLiteral("AUDIT.");
        break;
    default:
        tipo = QStringLiteral("EMAIL.");
        break;
    }
    return origem + tipo + QStringLiteral("%1").arg(item.ID, 6, 10, QLatin1Char('0'));
}

// A value that can be one folder name and nothing more.
bool NomeSimples(const QString& parte) {
    // A slash of either kind could split the value into more levels, the dot names would stay put
    // or climb up, and a NUL would cut the name short when mkdir reads it as a C string.
    return !parte.isEmpty() && parte != QLatin1String(".") && parte != QLatin1String("..") &&
           !parte.contains(QLatin1Char('/')) && !parte.contains(QLatin1Char('\\')) &&
           !parte.contains(QChar(0));
}

std::runtime_error ErroPasta(const QString& pasta, int codigo) {
    return std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1: %2")
                                  .arg(pasta, qt_error_string(codigo))
                                  .toStdString());
}

// Creates raiz (with its parents) and then each name below it, one level at a time. A level that
// already exists is fine when it is a real folder (another program may have just created it); a
// link or a file there answers false and nothing below it is created. Other failures raise.
bool CriaPastaSob(const QString& raiz, const QStringList& nomes) {
    // The root may already exist and may be reached through links; the rule against links starts
    // with the names below it.
    if (!QDir().mkpath(raiz))
        throw ErroPasta(raiz, errno);
    QString atual = AddSlash(raiz);
    for (const QString& nome : nomes) {
        atual += nome;
        const QByteArray local = QFile::encodeName(atual);
        // Creating first and checking afterwards leaves no gap between test and creation for
        // another program to step into. The process umask narrows the mode 0777.
        if (::mkdir(local.constData(), 0777) != 0) {
            const int codigo = errno;
            if (codigo != EEXIST)
                throw ErroPasta(atual, codigo);
            struct stat st {};
            // lstat looks at the link itself, where stat would follow it, so even a link to a
            // folder is refused.
            if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
        // Added only after the check, because a trailing slash would make lstat follow a link.
        atual += QLatin1Char('/');
    }
    return true;
}

QString PastaErros() {
    // Stays under PathExe() even when another storage location is configured. Callers append names
    // directly, so the closing slash is needed.
    return PathExe() + QStringLiteral("Arquivo/Erros/");
}

// A folder of its own under Erros: the item's name, or a fresh folder for an item without ID.
QString PastaPropriaEmErros(const TSQLTicketsItem& item) {
    const QString erros = PastaErros();
    // With an ID the name can be worked out again, so repeated calls get the same folder; without
    // one, each call makes a new folder.
    if (item.ID > 0) {
        const QString nome = NomePastaItem(item);
        if (!CriaPastaSob(erros, {nome}))
            throw std::runtime_error(
                QStringLiteral("A pasta %1 não é uma pasta comum").arg(erros + nome).toStdString());
        return erros + nome + QLatin1Char('/');
    }
    if (!QDir().mkpath(erros))
        throw ErroPasta(erros, errno);
    // mkdtemp writes over the six X in this buffer to form an unused name and creates the folder,
    // so modelo must be writable and holds the real name afterwards.
    QByteArray modelo = QFile::encodeName(erros + QStringLiteral("SemID.XXXXXX"));
    if (!::mkdtemp(modelo.data()))
        throw ErroPasta(erros, errno);
    return AddSlash(QFile::decodeName(modelo));
}

// Where the item's folder lies in the store: the root and the names below it, one per level.
// False when the item cannot be placed there (see MontaDestino).
bool LocalNoArmazenamento(const TSQLTicketsItem& item, QString& raiz, QStringList& nomes) {
    // {A1B2}, 2024, 05 and a non-internal ordinary e-mail with ID 42 give the levels 2024, 05,
    // A1B2 and POP3.EMAIL.000042. The protocol is trimmed as in MontaPathCompleto; keep both in
    // step.
    const QString& protocolo = item.Protocolo();
    const QString meio = protocolo.size() > 2 ? protocolo.mid(1, protocolo.size() - 2) : QString();
    const QString& ano = item.Path_Ano();
    const QString& mes = item.Path_Mes();
    if (ano.isEmpty() || mes.isEmpty() || meio.isEmpty())
        return false;
    if (!NomeSimples(ano) || !NomeSimples(mes) || !NomeSimples(meio))
        return false;
    const QString configurada = LocalizacaoArquivosAtual();
    raiz = configurada.isEmpty() ? PathExe() + QStringLiteral("Arquivo/") : AddSlash(configurada);
    nomes = QStringList{ano, mes, meio, NomePastaItem(item)};
    const QString pasta = raiz + nomes.join(QLatin1Char('/'));
    // After cleaning, the joined path must still lie below the root; the added slash keeps
    // /dados/Arquivo2 from passing as /dados/Arquivo. Both output values are already filled here,
    // so use them only when the answer is true.
    return QDir::cleanPath(pasta).startsWith(AddSlash(QDir::cleanPath(raiz)));
}

} // namespace

void DefineRegistraLogErro(TRegistraLogErro Registra) {
    g_registraLogErro.store(Registra);
}

// Returns the folder with a closing slash, creating it if needed. A value that cannot be placed
// and a link or file in the way both lead to Erros; a failed creation raises instead and skips the
// log entry.
QString MontaDestino(const TSQLTicketsItem& Item) {
    const QString& protocolo = Item.Protocolo();
    const QString& ano = Item.Path_Ano();
    const QString& mes = Item.Path_Mes();

    QString raiz;
    QStringList nomes;
    if (LocalNoArmazenamento(Item, raiz, nomes) && CriaPastaSob(raiz, nomes))
        return AddSlash(raiz + nomes.join(QLatin1Char('/')));

    RegistraErro(QStringLiteral("Erro ao montar path completo") + pl(2) + QStringLiteral("Path_Ano:") + ano +
                 pl(1) + QStringLiteral("Path_Mes:") + mes + pl(1) + QStringLiteral("Protocolo:") +
                 protocolo);
    return PastaPropriaEmErros(Item);
}

// Counterpart of MontaDestino that creates and logs nothing: it answers empty when a level is
// missing or is not a real folder.
QString PastaDoItem(const TSQLTicketsItem& Item) {
    QString raiz;
    QStringList nomes;
    if (LocalNoArmazenamento(Item, raiz, nomes)) {
        // Every level below the root must be a real folder (MontaDestino does not follow links).
        QString atual = AddSlash(raiz);
        bool pastas = true;
        for (const QString& nome : nomes) {
            atual += nome;
            struct stat st {};
            if (::lstat(QFile::encodeName(atual).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                pastas = false;
                break;
            }
            atual += QLatin1Char('/');
        }
        return pastas ? atual : QString();
    }
    // Without an ID the folder under Erros got a random ending, which cannot be worked out again
    // from the record.
    if (Item.ID <= 0)
        return {};
    const QString propria = PastaErros() + NomePastaItem(Item);
    struct stat st {};
    if (::lstat(QFile::encodeName(propria).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return propria + QLatin1Char('/');
}

bool EhPastaDeErros(const QString& Pasta) {
    // QDir takes an empty path as the current folder, so it has to be turned away before the
    // comparison.
    if (Pasta.isEmpty())
        return false;
    // Both sides are compared as cleaned text, without resolving links; a relative path counts
    // from the current folder. Erros itself matches, as does what lies below it, and the added
    // slash keeps out a sibling such as Erros2.
    const QString erros = QDir::cleanPath(PastaErros());
    const QString pasta = QDir::cleanPath(QDir(Pasta).absolutePath());
    return pasta == erros || pasta.startsWith(erros + QLatin1Char('/'));
}

// Goes through MontaDestino, so reading the body also creates a missing folder and logs an item
// that cannot be placed.
QString TSQLTicketsItem::CorpoEmail() const {
    return FileToString(MontaDestino(*this) + QStringLiteral("email.txt"));
}

// The list looks like .3.15. with a dot on both sides of each ID. Searching with both dots keeps
// user 5 from matching 15.
bool LidoPorUsuario(const QString& LidoPor, qint64 IDUsuario) {
    return LidoPor.contains(QStringLiteral(".%1.").arg(IDUsuario));
}

// Adding 7 to .3.5. gives .3.5..7. and then collapses to .3.5.7.; removing 5 from that leaves
// .3.7. A user already listed is not added again.
QString MudaLidoPor(const QString& LidoPor, qint64 IDUsuario, bool Lido) {
    const QString marca = QStringLiteral(".%1.").arg(IDUsuario);
    QString r = LidoPor;
    if (Lido) {
        if (!r.contains(marca))
            r += marca;
    } else {
        // One dot is put back because neighbouring IDs share it; without it .3.5.7. would shrink
        // to .37.
        r.replace(marca, QStringLiteral("."));
    }
    // Repeated because one pass only halves a longer run: four dots become two, then one.
    while (r.contains(QStringLiteral("..")))
        r.replace(QStringLiteral(".."), QStringLiteral("."));
    // Removing the last reader leaves a single dot; an empty text stands for nobody.
    if (r == QLatin1String("."))
        r.clear();
    return r;
}
