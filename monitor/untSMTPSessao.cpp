/*
 * Runs one mailbox's outgoing mail as an event-driven sequence: Conecta loads the queue and opens
 * the connection, then PedidoFeito starts the next SMTP command each time one finishes.
 * PreparaItem turns the current queue row into recipients and message bytes through the GMime
 * helpers, and ItemEnviado or FalhaItem records the outcome in the database. EmailsEnvio,
 * FTemItemAtual and FEmSessao are shared by these steps, so the order in which they change
 * matters. Sessions end in Termina, which drops the queue and announces the end; when the mailbox
 * asks for it, a POP3 login comes before the SMTP connection.
 */
#include "monitor/untSMTPSessao.h"

#include "common/untAnexos.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "monitor/untFuncoesEmail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QTime>

#include <gmime/gmime.h>

#include <mutex>
#include <stdexcept>

namespace {

// Called at the start of the public functions that use GMime, so callers need no setup of their
// own. The once_flag keeps the initialisation to a single run per process, even with several
// threads.
void IniciaGMime() {
    static std::once_flag feito;
    std::call_once(feito, [] { g_mime_init(); });
}

QString HoraLog() {
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

// Libera um objeto do GMime ao sair do escopo.
template <class T> struct Ref {
    T* p = nullptr;
    // Takes over a reference the caller already owns and adds none. Do not wrap borrowed pointers,
    // such as the lists returned by g_mime_message_get_to, or they would be released too early.
    explicit Ref(T* x) : p(x) {}
    ~Ref() {
        if (p)
            g_object_unref(p);
    }
    // A copy would release the same reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p; }
};

// Os elementos de uma lista de destinatários (";" entre eles), limpos.
QStringList ElementosDaLista(const QString& Lista) {
    // Controls become spaces before the split, so a line break inside the text cannot reach the
    // address parser. Empty pieces are dropped: "A; ;B" gives A and B. Commas are left for the
    // GMime parser to handle.
    QStringList elementos;
    for (const QString& parte : LimpaValorCabecalho(Lista).split(QLatin1Char(';'))) {
        const QString e = parte.trimmed();
        if (!e.isEmpty())
            elementos << e;
    }
    return elementos;
}

// As caixas (endereço e nome) de uma lista interpretada, grupos abertos.
void ColetaCaixas(InternetAddressList* Lista, QList<InternetAddressMailbox*>& Caixas) {
    // Walks the list in order and calls itself for each group, so nested members come out flat.
    // The pointers collected are borrowed from Lista and are valid only while it lives.
    const int n = internet_address_list_length(Lista);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(Lista, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            Caixas << INTERNET_ADDRESS_MAILBOX(a);
        else if (INTERNET_ADDRESS_IS_GROUP(a))
            ColetaCaixas(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), Caixas);
    }
}

// Requires an "@" that is neither the first nor the last character, on top of the SMTP client's
// own check. This is what drops a bare name that the parser accepted as a mailbox.
bool EnderecoUsavel(const QString& Endereco) {
    return Endereco.contains(QLatin1Char('@')) && !Endereco.startsWith(QLatin1Char('@')) &&
           !Endereco.endsWith(QLatin1Char('@')) && mail::SmtpSession::isUsableAddress(Endereco);
}

// Põe na lista do cabeçalho as caixas utilizáveis do texto.
void AcrescentaEnderecos(InternetAddressList* Destino, const QString& Lista) {
    // Each element is parsed on its own, so one that cannot be parsed is skipped without losing
    // the others.
    for (const QString& elemento : ElementosDaLista(Lista)) {
        InternetAddressList* lida = internet_address_list_parse(nullptr, elemento.toUtf8().constData());
        if (!lida)
            continue;
        QList<InternetAddressMailbox*> caixas;
        ColetaCaixas(lida, caixas);
        for (InternetAddressMailbox* c : caixas) {
            const QString endereco = QString::fromUtf8(internet_address_mailbox_get_addr(c));
            if (!EnderecoUsavel(endereco))
                continue;
            // Null when the address has no display name; the new mailbox then carries the address
            // alone.
            const char* nome = internet_address_get_name(INTERNET_ADDRESS(c));
            // Builds a fresh mailbox because those in caixas belong to lida, which is released
            // below. The destination list takes its own reference, hence the unref right after
            // adding.
            InternetAddress* nova = internet_address_mailbox_new(nome, endereco.toUtf8().constData());
            internet_address_list_add(Destino, nova);
            g_object_unref(nova);
        }
        g_object_unref(lida);
    }
}

// Reads the whole file into memory and returns a part the caller must release, or null when the
// file cannot be opened; MontaMensagemSaida leaves out a null part.
GMimePart* ParteAnexo(const QString& Arquivo) {
    QFile f(Arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray dados = f.readAll();
    const QString tipo = QMimeDatabase().mimeTypeForFile(Arquivo).name();
    const QStringList partes = tipo.split(QLatin1Char('/'));
    // A type such as "image/png" splits into "image" and "png"; the defaults cover a name with a
    // missing half.
    const QByteArray t = partes.value(0, QStringLiteral("application")).toLatin1();
    const QByteArray s = partes.value(1, QStringLiteral("octet-stream")).toLatin1();
    GMimePart* parte = g_mime_part_new_with_type(t.constData(), s.constData());
    // The memory stream copies the buffer, so dados may go out of scope while the part lives on.
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(dados.constData(), static_cast<size_t>(dados.size())));
    // DEFAULT here says the stream holds plain, not yet encoded bytes. The base64 set further down
    // applies only when the message is written out.
    Ref<GMimeDataWrapper> conteudo(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(parte, conteudo.get());
    g_mime_part_set_content_encoding(parte, GMIME_CONTENT_ENCODING_BASE64);
    // Only the file name goes into the message, not the local folder path.
    g_mime_part_set_filename(parte, QFileInfo(Arquivo).fileName().toUtf8().constData());
    return parte;
}

} // namespace

// Replaces character by character, so the length stays the same and a CR LF pair becomes two
// spaces. Without this, a line break in a value taken from received mail could begin a new header.
QString LimpaValorCabecalho(const QString& Valor) {
    QString r = Valor;
    for (QChar& c : r)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return r;
}

// Builds a temporary list with the same filter used for the headers, so envelope and header agree
// on which addresses count. Order and duplicates are kept; PreparaItem removes the repeats. Text
// with no usable address gives an empty list.
QStringList EnderecosDaLista(const QString& Lista) {
    IniciaGMime();
    Ref<InternetAddressList> lista(internet_address_list_new());
    AcrescentaEnderecos(lista.get(), Lista);
    QList<InternetAddressMailbox*> caixas;
    ColetaCaixas(lista.get(), caixas);
    QStringList enderecos;
    for (InternetAddressMailbox* c : caixas)
        enderecos << QString::fromUtf8(internet_address_mailbox_get_addr(c));
    return enderecos;
}

// The rule of underscores and the protocol line, with no line break at the end; PreparaItem adds
// that one.
QString RodapeProtocolo(const QString& Protocolo) {
    return QString(71, QLatin1Char('_')) + QStringLiteral("\r\nPor favor, não remova esta linha - ") +
           Protocolo;
}

// Builds the GMime tree, then serialises it to bytes. TMensagemSaida has no field for blind
// copies: those recipients exist only in the envelope and must not be added to a header here.
QByteArray MontaMensagemSaida(const TMensagemSaida& Mensagem) {
    IniciaGMime();
    Ref<GMimeMessage> msg(g_mime_message_new(TRUE));
    GMimeObject* objeto = GMIME_OBJECT(msg.get());

    // The getters return lists owned by the message, so adding to them fills the headers directly
    // and nothing is released here.
    AcrescentaEnderecos(g_mime_message_get_from(msg.get()), Mensagem.De);
    AcrescentaEnderecos(g_mime_message_get_to(msg.get()), Mensagem.Para);
    AcrescentaEnderecos(g_mime_message_get_cc(msg.get()), Mensagem.CopiaCarbono);
    g_mime_message_set_subject(msg.get(), LimpaValorCabecalho(Mensagem.Assunto).toUtf8().constData(),
                               "utf-8");
    GDateTime* agora = g_date_time_new_now_local();
    g_mime_message_set_date(msg.get(), agora);
    g_date_time_unref(agora);
    // The Message-ID uses the part after the last "@" of the first From address; "localhost"
    // stands in when From has no usable address.
    QString dominio = QStringLiteral("localhost");
    const QStringList de = EnderecosDaLista(Mensagem.De);
    if (!de.isEmpty())
        dominio = de.first().section(QLatin1Char('@'), -1);
    // Returns an allocated string that the caller frees, after the message has received the id.
    char* id = g_mime_utils_generate_message_id(dominio.toUtf8().constData());
    g_mime_message_set_message_id(msg.get(), id);
    g_free(id);
    for (const auto& [nome, valor] : Mensagem.Cabecalhos)
        g_mime_object_append_header(objeto, nome.toLatin1().constData(),
                                    LimpaValorCabecalho(valor).toUtf8().constData(), "utf-8");

    // O corpo em UTF-8 com quebras LF; o quoted-printable guarda cada linha inteira.
    QString corpo = Mensagem.Corpo;
    // CR LF must be replaced before the lone CR, otherwise each CR LF would turn into two line
    // breaks. "a\r\nb\rc" becomes "a\nb\nc".
    corpo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    corpo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray bytes = corpo.toUtf8();
    Ref<GMimeTextPart> texto(g_mime_text_part_new_with_subtype("plain"));
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    Ref<GMimeDataWrapper> conteudo(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(texto.get()), conteudo.get());
    g_mime_text_part_set_charset(texto.get(), "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(texto.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

    // Without attachments the text part is the whole message. With them, a multipart/mixed holds
    // the text first and then the files in the order given.
    if (Mensagem.Anexos.isEmpty()) {
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(texto.get()));
    } else {
        Ref<GMimeMultipart> mista(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mista.get(), GMIME_OBJECT(texto.get()));
        for (const QString& arquivo : Mensagem.Anexos) {
            // The multipart takes its own reference when the part is added, so each Ref can
            // release its own at the end of the iteration.
            Ref<GMimePart> parte(ParteAnexo(arquivo));
            if (parte.get())
                g_mime_multipart_add(mista.get(), GMIME_OBJECT(parte.get()));
        }
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mista.get()));
    }

    GMimeFormatOptions* formato = g_mime_format_options_new();
    // Writes every line ending as CR LF, the form SMTP requires; the body was reduced to LF above
    // so that this conversion starts from a single form.
    g_mime_format_options_set_newline_format(formato, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> saida(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(objeto, formato, saida.get());
    g_mime_format_options_free(formato);
    // The array still belongs to the stream. The QByteArray built in the return copies it before
    // saida is released.
    GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(saida.get()));
    return QByteArray(reinterpret_cast<const char*>(ba->data), static_cast<qsizetype>(ba->len));
}

// ---------------------------------------------------------------------------------------------

TSessaoSMTP::TSessaoSMTP(QObject* Dono) : QObject(Dono), FCaixa(std::make_unique<TSQLCaixas>()) {
    // Both clients are children of this object and Qt deletes them with it. Their results arrive
    // through requestDone, while trace feeds the session log.
    SMTP = new mail::SmtpSession(this);
    SMTP->setTimeout(TimeOutCliente);
    connect(SMTP, &mail::SmtpSession::requestDone, this, &TSessaoSMTP::PedidoFeito);
    connect(SMTP, &mail::SmtpSession::trace, this, &TSessaoSMTP::EscreveLog);
    connect(SMTP, &mail::SmtpSession::connected, this, &TSessaoSMTP::Conectado);
    connect(SMTP, &mail::SmtpSession::closed, this, [this] {
        Q_EMIT Fechado();
        // Uma conexão que cai sem pedido em andamento encerra a sessão aqui; com um pedido, o
        // requestDone dele vem em seguida e decide.
        if (FEmSessao && !SMTP->isBusy() && !POP3->isConnected())
            Termina();
    });
    POP3 = new mail::Pop3Session(this);
    POP3->setTimeout(TimeOutCliente);
    connect(POP3, &mail::Pop3Session::requestDone, this, &TSessaoSMTP::POP3Feito);
    connect(POP3, &mail::Pop3Session::trace, this, &TSessaoSMTP::EscreveLog);
}

TSessaoSMTP::~TSessaoSMTP() {
    // Disconnects before aborting, so that signals raised while the connections close cannot run
    // slots on an object that is being destroyed.
    SMTP->disconnect(this);
    POP3->disconnect(this);
    SMTP->abort();
    POP3->abort();
}

// Replaces the mailbox object, so a reference obtained earlier from Caixa() is no longer valid
// after this call.
void TSessaoSMTP::SetIDCaixa(qint64 ID) {
    FIDCaixa = ID;
    FCaixa = TSQLCaixas::CriaEPopula(ID);
}

bool TSessaoSMTP::EnviandoEmail() const {
    return SMTP->isConnected();
}

// Client trace lines start with "<" or ">" and get the time plus "Rcvd" or "Sent"; "<250 OK" is
// logged as the time, "Rcvd:" and "250 OK". Other text passes unchanged. The signal carries the
// line in its final form, so the window needs no formatting.
void TSessaoSMTP::EscreveLog(const QString& Linha) {
    QString texto = Linha;
    if (Linha.startsWith(QLatin1Char('<')))
        texto = QLatin1Char('\t') + HoraLog() + QStringLiteral(" Rcvd: \t") + Linha.mid(1).trimmed();
    else if (Linha.startsWith(QLatin1Char('>')))
        texto = QLatin1Char('\t') + HoraLog() + QStringLiteral(" Sent: \t") + Linha.mid(1).trimmed();
    FLog << texto;
    // Drops the oldest lines once the limit is passed; views fed by LinhaLog keep their own copy.
    while (FLog.size() > MaxLinhasLog)
        FLog.removeFirst();
    Q_EMIT LinhaLog(texto);
}

// Called from catch blocks, so a failure of AddLog itself is caught here and sent to Loga instead
// of escaping into the session flow.
void TSessaoSMTP::RegistraErro(const QString& Texto) {
    try {
        AddLog(Titulo + QStringLiteral("\r\n") + Texto, QStringLiteral("Erro"));
    } catch (const std::exception& e) {
        Loga(QString::fromUtf8(e.what()));
    }
}

// The opening line is logged even when the call is then refused. Past that check, the queue is
// loaded first and a connection is opened only if there is something to send.
void TSessaoSMTP::Conecta(int EnviaEsteItem) {
    EscreveLog(QStringLiteral("Iniciou nova sessão : ") +
               fDataHora(QDateTime::currentDateTime(), QStringLiteral("dd/mm/yyyy hh:nn")));
    if (FEmSessao || SMTP->isConnected() || POP3->isConnected())
        return;
    // Must be set before the queue is loaded, because Termina does nothing, not even its signal,
    // while this flag is off.
    FEmSessao = true;
    bPOP3Conectado = false;
    FTemItemAtual = false;
    try {
        // The import runs before the query, so outgoing items it creates can still enter this
        // session. It is also inside the try, so its exceptions end the session like a database
        // error.
        if (QString::number(FIDCaixa) ==
                TslCFG(QStringLiteral("DetourTandem_IDCaixa"), QStringLiteral("-9999")) &&
            ImportaSaidaTandem)
            ImportaSaidaTandem();
        if (EnviaEsteItem <= 0) {
            EmailsEnvio =
                TSQLTicketsItem::CriaEPopula(QStringLiteral("id_caixa=? and Localizacao=? and Status=?"),
                                             {FIDCaixa, int(tilSaida), int(tisNormal)});
        } else {
            // The status and location are still checked for a single item: one already archived or
            // marked with an error gives an empty queue and no connection.
            EscreveLog(QStringLiteral("Enviado \"agora\" email ") + QString::number(EnviaEsteItem));
            EmailsEnvio = TSQLTicketsItem::CriaEPopula(QStringLiteral("id=? and Localizacao=? and Status=?"),
                                                       {EnviaEsteItem, int(tilSaida), int(tisNormal)});
        }
        if (EmailsEnvio->RecordCount() > 0)
            EmailsEnvio->Ordena(QStringLiteral("Prioridade"), false);
    } catch (const std::exception& e) {
        const QString texto = QString::fromUtf8(e.what());
        RegistraErro(texto);
        Q_EMIT Erro();
        EscreveLog(texto);
        Termina();
        return;
    }
    const qint64 total = EmailsEnvio->RecordCount();
    if (total == 0) {
        // An empty queue is a normal end: SessaoTerminada goes out, but Erro does not.
        EscreveLog(QStringLiteral("Sem novos emails para enviar..."));
        Termina();
        return;
    }
    EscreveLog(QStringLiteral("Emails para envio: ") + QString::number(total));
    if (FCaixa->SMTP_Pop3Before)
        IniciaPOP3AntesSMTP();
    else
        ConectaSMTP();
}

void TSessaoSMTP::IniciaPOP3AntesSMTP() {
    EscreveLog(QStringLiteral("Autenticando : Pop3 before..."));
    // Conecta does not clear this value, and POP3Feito reads anything other than zero as a
    // failure, so the result of an earlier session must be erased here.
    FErroPOP3 = 0;
    bPOP3Conectado = false;
    POP3->abort();
    mail::ServerSettings s;
    // A porta é sempre a do POP3 da caixa; com SMTP_P3BUsaCfgPOP a conta é a do POP3, senão a do
    // SMTP no host do SMTP.
    const bool contaPOP = FCaixa->SMTP_P3BUsaCfgPOP;
    s.host = contaPOP ? FCaixa->POP3_Host : FCaixa->SMTP_Host;
    s.port = static_cast<quint16>(FCaixa->POP3_Porta.trimmed().toUInt());
    const int tipo = FCaixa->POP3_SSLTipo;
    // 1 selects implicit TLS, 2 explicit, and any other value, such as 0, none. ConectaSMTP reads
    // its own setting in the same way.
    s.tls = tipo == 1 ? mail::TlsMode::Implicit : tipo == 2 ? mail::TlsMode::Explicit : mail::TlsMode::None;
    s.caFile = ArquivoCAEmail(ArquivoCA);
    s.timeoutMs = TimeOutCliente;
    POP3->setServer(s);
    if (contaPOP)
        POP3->setCredentials(FCaixa->POP3_Usuario, FCaixa->POP3_Senha);
    else
        POP3->setCredentials(FCaixa->SMTP_Usuario, FCaixa->SMTP_Senha);
    // False means the attempt failed at once and the session ends here. Otherwise the outcome
    // arrives later in POP3Feito.
    if (!POP3->connectToHost()) {
        const QString texto = POP3->errorText();
        RegistraErro(texto);
        Q_EMIT Erro();
        EscreveLog(texto);
        Termina();
    }
}

// Each good result starts the next step: Connect, USER, PASS, QUIT. Only the end of QUIT sets
// bPOP3Conectado and leads on to SMTP. Results that arrive after the session ended, or after that
// flag is set, are ignored.
void TSessaoSMTP::POP3Feito(int Rq, mail::Result Resultado) {
    if (!FEmSessao || bPOP3Conectado)
        return;
    bool iniciou = true;
    if (Resultado != mail::Result::Ok) {
        FErroPOP3 = Rq == mail::Pop3Session::Connect ? -1 : static_cast<int>(Resultado);
        // Zero means "no error" in this field, so a failure must never be stored as zero.
        if (FErroPOP3 == 0)
            FErroPOP3 = -1;
        EscreveLog(QStringLiteral("Erro ao conectar POP3!!"));
        if (!POP3->errorText().isEmpty())
            EscreveLog(POP3->errorText());
        POP3->abort();
    } else {
        switch (Rq) {
        case mail::Pop3Session::Connect:
            iniciou = POP3->user();
            break;
        case mail::Pop3Session::User:
            iniciou = POP3->pass();
            break;
        case mail::Pop3Session::Pass:
            iniciou = POP3->quit();
            break;
        case mail::Pop3Session::Quit:
            bPOP3Conectado = true;
            break;
        default:
            break;
        }
        // A command that could not be started will bring no requestDone, so it is treated as a
        // failure here instead of being waited for.
        if (!iniciou) {
            FErroPOP3 = -1;
            EscreveLog(QStringLiteral("Erro ao conectar POP3!!"));
            POP3->abort();
        }
    }
    if (FErroPOP3 == 0 && !bPOP3Conectado)
        return; // o passo continua
    // Written on failure as well; the number tells them apart. "Autenticado...0" is success,
    // "Autenticado...-1" is not.
    EscreveLog(QStringLiteral("Autenticado...") + QString::number(FErroPOP3));
    // Without the POP3 login SMTP is not tried, and the items keep their status for another
    // session.
    if (FErroPOP3 != 0) {
        Termina();
        return;
    }
    // O próximo pedido começa depois que o POP3 terminar de fechar.
    QMetaObject::invokeMethod(
        this, [this] { ConectaSMTP(); }, Qt::QueuedConnection);
}

// Reached directly from Conecta, or from the event loop after the POP3 step. If the attempt
// starts, PedidoFeito receives the Connect result and carries on.
void TSessaoSMTP::ConectaSMTP() {
    EscreveLog(QStringLiteral("Connectando..."));
    mail::ServerSettings s;
    s.host = FCaixa->SMTP_Host;
    s.port = static_cast<quint16>(FCaixa->SMTP_Porta.trimmed().toUInt());
    const int tipo = FCaixa->SMTP_SSLTipo;
    s.tls = tipo == 1 ? mail::TlsMode::Implicit : tipo == 2 ? mail::TlsMode::Explicit : mail::TlsMode::None;
    s.caFile = ArquivoCAEmail(ArquivoCA);
    s.timeoutMs = TimeOutCliente;
    SMTP->setServer(s);
    // O nome do HELO/EHLO é o usuário do SMTP, quando ele serve como nome.
    const QString nome = FCaixa->SMTP_Usuario.trimmed();
    if (!nome.isEmpty() && mail::SmtpSession::isUsableAddress(nome))
        SMTP->setHeloName(nome);
    if (!SMTP->connectToHost()) {
        const QString texto =
            SMTP->errorText().isEmpty() ? QStringLiteral("Não foi possível conectar") : SMTP->errorText();
        RegistraErro(texto);
        Q_EMIT Erro();
        SMTP->abort();
        EscreveLog(texto);
        Termina();
    }
}

// Receives the return value of a command that was already issued as the argument, so the command
// has been tried by the time this runs. A command that started needs nothing here: its requestDone
// continues the session.
void TSessaoSMTP::Pede(bool Iniciou) {
    // Um comando que não pôde começar deixa a sessão como está; sem conexão, ela acaba aqui.
    if (!Iniciou && !SMTP->isBusy() && !SMTP->isConnected() && FEmSessao)
        Termina();
}

// The central step of the session: failures go to ErroNoPedido, successes choose the next command.
// Results that arrive after Termina are dropped, since the queue no longer exists by then.
void TSessaoSMTP::PedidoFeito(int Rq, mail::Result Resultado) {
    if (!FEmSessao)
        return;
    if (Resultado != mail::Result::Ok) {
        ErroNoPedido(Rq);
        return;
    }
    switch (Rq) {
    case mail::SmtpSession::Connect:
        EscreveLog(QStringLiteral("Conectado !!"));
        // The account decides the greeting: with authentication, EHLO is needed to learn the
        // mechanisms offered; without it, HELO is enough. The credentials are stored now and used
        // when AUTH starts.
        if (const TSQLCaixas::TContaSMTP conta = FCaixa->ContaSMTP(); conta.Autentica) {
            SMTP->setCredentials(conta.Usuario, conta.Senha);
            EscreveLog(QStringLiteral("Enviando Ehlo..."));
            Pede(SMTP->ehlo());
        } else {
            EscreveLog(QStringLiteral("Enviando Helo..."));
            Pede(SMTP->helo());
        }
        break;
    // Three ways of being ready for a message: greeted without login, logged in, or reset after a
    // refused item.
    case mail::SmtpSession::Helo:
    case mail::SmtpSession::Auth:
    case mail::SmtpSession::Rset:
        EnviaProximo();
        break;
    case mail::SmtpSession::Ehlo: {
        // Preference is PLAIN, then LOGIN, then a mechanism with MD5 in its name. When none is
        // offered, the value left by an earlier session still counts, and AUTH is skipped only if
        // that is Nenhum.
        const QStringList oferecidos = SMTP->authMethods();
        if (oferecidos.contains(QLatin1String("PLAIN")))
            FMecanismo = TMecanismo::Plain;
        else if (oferecidos.contains(QLatin1String("LOGIN")))
            FMecanismo = TMecanismo::Login;
        else if (!oferecidos.filter(QLatin1String("MD5")).isEmpty())
            FMecanismo = TMecanismo::CramMd5;
        EscreveLog(QStringLiteral("Enviando Auth..."));
        if (FMecanismo == TMecanismo::Nenhum)
            EnviaProximo(); // nenhum mecanismo conhecido: o servidor decide no MAIL FROM
        else
            Autentica(FMecanismo);
        break;
    }
    case mail::SmtpSession::MailFrom:
        Pede(SMTP->rcptTo(Destinatarios));
        break;
    case mail::SmtpSession::RcptTo:
        EscreveLog(QStringLiteral("Enviando dados do Email..."));
        Pede(SMTP->data(FMensagem));
        break;
    case mail::SmtpSession::Data:
        // Must come before EnviaProximo, which loads the next row over the fields ItemEnviado
        // reads.
        ItemEnviado();
        EnviaProximo();
        break;
    case mail::SmtpSession::Quit:
        Termina();
        break;
    default:
        break;
    }
}

void TSessaoSMTP::Autentica(TMecanismo Mecanismo) {
    using M = mail::SmtpSession::AuthMethod;
    const M m = Mecanismo == TMecanismo::Plain   ? M::Plain
                : Mecanismo == TMecanismo::Login ? M::Login
                                                 : M::CramMd5;
    Pede(SMTP->auth(m));
}

// Decides how far a failure reaches: connection and login problems end the session with the queue
// untouched, while a refusal tied to a message costs only that item.
void TSessaoSMTP::ErroNoPedido(int Rq) {
    if (!SMTP->errorText().isEmpty())
        EscreveLog(SMTP->errorText());
    switch (Rq) {
    case mail::SmtpSession::Connect:
        EscreveLog(QStringLiteral("Não foi possível conectar ao host de destino... "));
        Termina();
        return;
    case mail::SmtpSession::Auth:
        if (SMTP->isConnected()) {
            // A refused login moves to the next mechanism, whatever the server listed: PLAIN, then
            // LOGIN, then CRAM-MD5. It only moves forward, so the third refusal falls through to
            // the error below instead of looping.
            if (FMecanismo == TMecanismo::Plain) {
                FMecanismo = TMecanismo::Login;
                Autentica(FMecanismo);
                return;
            }
            if (FMecanismo == TMecanismo::Login) {
                FMecanismo = TMecanismo::CramMd5;
                Autentica(FMecanismo);
                return;
            }
        }
        // Nenhum mecanismo aceitou a conta: a fila fica como está.
        EscreveLog(QStringLiteral("Falha na autenticação SMTP: a fila fica para a próxima sessão."));
        RegistraErro(QStringLiteral("Falha na autenticação SMTP (") + FCaixa->SMTP_Host +
                     QStringLiteral(")"));
        Q_EMIT Erro();
        Encerra();
        return;
    case mail::SmtpSession::RcptTo:
        if (FTemItemAtual)
            FalhaItem(true);
        RsetOuReconecta();
        return;
    case mail::SmtpSession::Quit:
        // The messages were already dealt with, so a failed QUIT ends the session just like a good
        // one.
        Termina();
        return;
    default:
        EscreveLog(QStringLiteral("Erro enviando email. Erro.: ") + QString::number(Rq));
        // Covers MAIL FROM and DATA, where an item is in progress, as well as HELO, EHLO and RSET,
        // where the flag is off.
        if (FTemItemAtual) {
            FalhaItem(false);
            RsetOuReconecta();
        } else {
            // Recusado antes do primeiro item (HELO, EHLO, RSET): nenhum item muda.
            Q_EMIT Erro();
            Encerra();
        }
        return;
    }
}

void TSessaoSMTP::RsetOuReconecta() {
    // Cleared before RSET, so that a failure of the RSET itself is not charged to the same item
    // again.
    FTemItemAtual = false;
    if (SMTP->isConnected()) {
        Pede(SMTP->rset());
    } else {
        // Termina has to come first because Conecta refuses to start while FEmSessao is on. The
        // new session loads the whole queue, even if this one was for a single item; an item
        // FalhaItem marked or deleted no longer matches the query.
        Termina();
        Conecta(0);
    }
}

// When QUIT starts, its result calls Termina later, whether good or bad. Otherwise the connection
// is dropped and the session ends at once.
void TSessaoSMTP::Encerra() {
    if (SMTP->isConnected() && SMTP->quit())
        return;
    SMTP->abort();
    Termina();
}

void TSessaoSMTP::Termina() {
    // Makes repeated calls harmless: abort may already have ended the session through the closed
    // handler, and SessaoTerminada goes out once per session.
    if (!FEmSessao)
        return;
    // Turned off before the signal, so a slot that asks EmSessao() sees the session as finished.
    // EmailsEnvio is null from here on, and callers must not touch the current item after this
    // returns.
    FEmSessao = false;
    FTemItemAtual = false;
    EmailsEnvio.reset();
    Q_EMIT SessaoTerminada();
}

// Needs a current row in EmailsEnvio. LogaErro controls only the log line, not what happens to the
// item. Database errors are logged and not passed on, so the session can continue with the next
// item.
void TSessaoSMTP::FalhaItem(bool LogaErro) {
    const qint64 id = EmailsEnvio->ID;
    try {
        if (EmailsEnvio->Definicao == tidAutoResposta) {
            TSQLTicketsItem().Apaga(id);
        } else {
            if (LogaErro)
                EscreveLog(QStringLiteral("Erro ao enviar o email"));
            // Loads a separate object to save, leaving the queue and its current row as they are.
            // The ID check skips an item that no longer exists in the database.
            auto item = TSQLTicketsItem::CriaEPopula(id);
            if (item->ID == id) {
                item->Status = tisErroSMTP;
                item->Salva();
            }
        }
    } catch (const std::exception& e) {
        RegistraErro(QString::fromUtf8(e.what()));
        EscreveLog(QString::fromUtf8(e.what()));
    }
}

void TSessaoSMTP::ItemEnviado() {
    const qint64 id = EmailsEnvio->ID;
    const int caixa = EmailsEnvio->ID_Caixa;
    // The server has accepted this message, so a later failure must not mark it as an error.
    FTemItemAtual = false;
    try {
        // An automatic reply is deleted only if the mailbox asks for it; otherwise it is archived
        // like any other item.
        if (EmailsEnvio->Definicao == tidAutoResposta && FCaixa->AutoResposta_ApagaAposEnvio) {
            TSQLTicketsItem().Apaga(id);
        } else {
            auto item = TSQLTicketsItem::CriaEPopula(id);
            if (item->ID == id) {
                item->Localizacao = tilArquivo;
                item->Salva();
            }
        }
    } catch (const std::exception& e) {
        RegistraErro(QString::fromUtf8(e.what()));
        EscreveLog(QString::fromUtf8(e.what()));
    }
    // Sent after the database step, also for a deleted automatic reply, so receivers may find no
    // row for this ID.
    EnviaMensagemInterna(TipoMensagem::ENVIOU_EMAIL_SAIDA, QString::number(id), caixa, 0, 0);
}

// Tries three sources in order: the SMTPPara setting, the item's own Para, and the e-mail
// registered for the ticket's client. The list may still be empty at the end, and PreparaItem then
// rejects the item.
void TSessaoSMTP::DefineDestinatarios() {
    Destinatarios.clear();
    // A filled setting replaces the real recipients altogether. If it holds no usable address
    // there is no fallback to Para, so the item is not sent to the client.
    const QString desvio = TslCFG(QStringLiteral("SMTPPara"), QString());
    if (!desvio.isEmpty()) {
        Destinatarios = EnderecosDaLista(desvio);
        return;
    }
    EscreveLog(sPara);
    Destinatarios = EnderecosDaLista(sPara);
    if (!Destinatarios.isEmpty())
        return;
    EscreveLog(QStringLiteral("Buscando email correto.."));
    EscreveLog(QStringLiteral("Ticket=") + QString::number(EmailsEnvio->ID_Ticket));
    // Reached when Para has no usable address, for example just a name like "Maria". Only the
    // first address found for the client is used.
    auto ticket = TSQLTickets::CriaEPopula(EmailsEnvio->ID_Ticket);
    EscreveLog(QStringLiteral("Cliente=") + QString::number(ticket->ID_Cliente));
    auto emails = TSQLClientesEmails::CriaEPopula(QStringLiteral("id_cliente=?"), {ticket->ID_Cliente});
    if (ticket->ID_Cliente > 0 && emails->fillOne()) {
        Destinatarios = EnderecosDaLista(emails->Email);
        EscreveLog(emails->Email);
    }
}

// Monta o item atual; false quando ele não pode ir (sem destinatário, sem Para, sem email.txt).
bool TSessaoSMTP::PreparaItem() {
    // Counts items attempted, including those rejected below, and is not reset between sessions.
    ++iContadorDeEmails;
    sDe = FCaixa->Email_Resposta.trimmed().isEmpty() ? FCaixa->Email : FCaixa->Email_Resposta;
    sCopiaCarbono = EmailsEnvio->CopiaCarbono;
    sCopiaOculta = EmailsEnvio->CopiaOculta;
    sPara = EmailsEnvio->Para;
    DefineDestinatarios();

    // The file name is appended with no separator, so this path must already end in one.
    const QString pasta = MontaDestino(*EmailsEnvio);
    const QString arquivoCorpo = pasta + QStringLiteral("email.txt");
    // Para must have text even when SMTPPara supplies the recipients.
    if (Destinatarios.isEmpty() || sPara.trimmed().isEmpty() || !QFileInfo(arquivoCorpo).isFile())
        return false;

    const QString corpo = FileToString(arquivoCorpo);
    Q_EMIT EmailAtual(corpo, EmailsEnvio->Anexos);

    TMensagemSaida m;
    QStringList anexos;
    for (const QString& linha : SeparaLinhas(EmailsEnvio->Anexos)) {
        if (linha.trimmed().isEmpty())
            continue;
        // An empty result means the line was not accepted as a file of the item's folder. Only
        // that attachment is skipped, with a record in both logs; the message still goes out.
        const QString arquivo = AnexoDaPasta(pasta, linha);
        if (arquivo.isEmpty()) {
            const QString aviso = QStringLiteral("Anexo ignorado (fora da pasta do item ou inexistente): ") +
                                  LimpaValorCabecalho(linha);
            EscreveLog(aviso);
            RegistraErro(aviso + QStringLiteral("\r\nItem: ") + QString::number(EmailsEnvio->ID));
            continue;
        }
        m.Anexos << arquivo;
    }

    m.De = sDe;
    const bool desviado = !TslCFG(QStringLiteral("SMTPPara"), QString()).isEmpty();
    // Quotes and backslashes are removed from the name because they would break the quoted form.
    // Para "Maria \"M\"" with client address a@b becomes "Maria M" <a@b>.
    if (EnderecosDaLista(sPara).isEmpty() && !desviado && !Destinatarios.isEmpty())
        // Para com um nome sem endereço: o cabeçalho leva o nome com o endereço do cliente.
        m.Para =
            QStringLiteral("\"%1\" <%2>")
                .arg(LimpaValorCabecalho(sPara).remove(QLatin1Char('"')).remove(QLatin1Char('\\')).trimmed(),
                     Destinatarios.first());
    else
        m.Para = sPara;
    m.CopiaCarbono = sCopiaCarbono;
    // Under a diversion the copies are left out of the envelope, so the real addressees receive
    // nothing, although the Cc header still shows them. Blind copies are added here and nowhere in
    // the headers.
    if (!desviado) {
        for (const QString& lista : {sCopiaCarbono, sCopiaOculta})
            if (!lista.trimmed().isEmpty())
                Destinatarios << EnderecosDaLista(lista);
    }
    // Um endereço repetido recebe uma cópia só.
    QSet<QString> vistos;
    // Compares in lower case but keeps the first spelling and the order: A@b, c@d, a@b becomes
    // A@b, c@d.
    QStringList unicos;
    for (const QString& d : std::as_const(Destinatarios))
        if (!vistos.contains(d.toLower())) {
            vistos.insert(d.toLower());
            unicos << d;
        }
    Destinatarios = unicos;

    const bool autoResposta = EmailsEnvio->Definicao == tidAutoResposta;
    const QString protocolo = EmailsEnvio->Protocolo();
    // The protocol goes in front of the subject only when there is one and the item is not an
    // automatic reply.
    m.Assunto = autoResposta || protocolo.isEmpty() ? EmailsEnvio->Assunto
                                                    : protocolo + QLatin1Char(' ') + EmailsEnvio->Assunto;
    m.Cabecalhos << qMakePair(QStringLiteral("X-Mailer"), QStringLiteral("Vexor Desk"));
    if (!protocolo.isEmpty())
        m.Cabecalhos << qMakePair(QStringLiteral("X-V2-Protocolo"), protocolo);
    m.Cabecalhos << qMakePair(QStringLiteral("X-V2-MsgID"),
                              QString::number(EmailsEnvio->ID) + QLatin1Char('#'));
    // Uma resposta leva o Message-ID e as References da mensagem respondida: o programa de e-mail
    // do cliente a põe na mesma conversa.
    if (EmailsEnvio->TicketItem_Pai > 0) {
        auto pai = TSQLTicketsItem::CriaEPopula(EmailsEnvio->TicketItem_Pai);
        // Only the first id found in the parent's MessageID is used. If the parent is gone or has
        // none, the reply goes out without the threading headers.
        const QString idPai = pai && pai->ID > 0 ? IdsDeMensagem(pai->MessageID).value(0) : QString();
        if (!idPai.isEmpty()) {
            m.Cabecalhos << qMakePair(QStringLiteral("In-Reply-To"), idPai);
            m.Cabecalhos << qMakePair(QStringLiteral("References"),
                                      ReferenciasDaResposta(idPai, pai->Referencias));
        }
    }
    if (autoResposta) {
        const QDateTime agora = QDateTime::currentDateTime();
        m.Cabecalhos << qMakePair(QStringLiteral("X-AutoResposta"),
                                  fDataHora(agora, QStringLiteral("dddddd")) + QLatin1Char(' ') +
                                      fDataHora(agora, QStringLiteral("hh:nn:ss")));
        // A marca padrão de resposta automática: os respondedores automáticos de fora não respondem.
        m.Cabecalhos << qMakePair(QStringLiteral("Auto-Submitted"), QStringLiteral("auto-replied"));
    }
    // As linhas do email.txt, depois o rodapé (ou uma linha vazia).
    QString texto = corpo;
    // Ends the last line of the body so the footer starts on its own line. "Oi" with a protocol
    // becomes "Oi", the footer and a final line break; without one, "Oi" followed by an empty
    // line.
    if (!texto.isEmpty() && !texto.endsWith(QLatin1Char('\n')))
        texto += QStringLiteral("\r\n");
    texto += (!autoResposta && !protocolo.isEmpty() ? RodapeProtocolo(protocolo) : QString()) +
             QStringLiteral("\r\n");
    m.Corpo = texto;
    // Kept in a member because DATA is sent only after the replies to MAIL FROM and RCPT TO, long
    // after this method has returned.
    FMensagem = MontaMensagemSaida(m);
    return true;
}

// Loops over items that cannot be prepared, marking each one, and returns as soon as a MAIL FROM
// is issued; PedidoFeito takes that item further and calls back here for the next.
void TSessaoSMTP::EnviaProximo() {
    for (;;) {
        EscreveLog(QStringLiteral("Enviando Email..."));
        // Off while the queue advances, so that at its end the closing QUIT runs with no item to
        // blame.
        FTemItemAtual = false;
        if (!EmailsEnvio || !EmailsEnvio->fillOne()) {
            EscreveLog(QStringLiteral("Finalizou Envio !!"));
            Encerra();
            return;
        }
        FTemItemAtual = true;
        bool pronto = false;
        try {
            pronto = PreparaItem();
        } catch (const std::exception& e) {
            // An exception while preparing counts as an item that cannot go: it is logged, marked
            // by FalhaItem and the queue moves on.
            const QString texto = QString::fromUtf8(e.what());
            RegistraErro(texto);
            EscreveLog(texto);
        }
        if (!pronto) {
            FalhaItem(false);
            continue;
        }
        // The envelope sender is the mailbox's own address, which is where delivery failures
        // return, while the From header may show Email_Resposta.
        const QStringList envelope = EnderecosDaLista(FCaixa->Email);
        Pede(SMTP->mailFrom(envelope.value(0)));
        return;
    }
}
