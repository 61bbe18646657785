/*
 * Runs a REST service that lists the stored reports and renders them page by page, and keeps a
 * daily XML log. Inicia builds the lists and starts the server; Reinicia replaces the server once
 * no report is in progress. Each request method asks AcessoDoPedido what the session may see.
 * Relatorio prepares the data during the call and leaves the rendering to the response's
 * afterSent, which feeds a stream. FEmCurso and FReiniciando, under FTravaServico, make restarts
 * wait for reports; FLinhasLivres is the row budget the reports share; FTravaListas and FTravaLog
 * guard the lists and the log file.
 */
#include "server/untRelatorios_Servidor.h"
#include "server/untSessaoUsuario.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/DateTime.h"
#include "platform/orm/ResultTable.h"
#include "platform/report/PageStream.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// List lines use "|" between fields and a line break between reports, so either one inside a name
// would shift the fields or split the line. Each becomes one blank; a CR LF pair becomes two.
QString SemSeparadores(QString s) {
    s.replace(u'|', u' ');
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// Um valor de atributo XML: caracteres que o XML não admite viram brancos.
QString TextoXml(QString s) {
    // Tab and line breaks are the only control characters that XML 1.0 allows. Surrogates are left
    // alone, so characters outside the basic plane survive.
    for (QChar& c : s)
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c.unicode() == 0xFFFE ||
            c.unicode() == 0xFFFF)
            c = u' ';
    return s;
}

// O pedido de reinício remoto ("/reset,login,senha" em Template), em maiúsculas ou minúsculas e
// com "/" ou "\\".
bool PedidoDeReset(const QString& Template) {
    // Searches the whole text, not only its start, so "x\RESET,a,b" counts as well.
    QString t = Template;
    t.replace(u'\\', u'/');
    return t.contains(QLatin1String("/reset"), Qt::CaseInsensitive);
}

// O estilo como vai ao log: um texto com vírgulas pode levar login e senha (a forma de "/reset");
// só o que vem antes da primeira vírgula é gravado.
QString EstiloParaLog(const QString& Template) {
    // "Azul,x,y" becomes "Azul,..."; a style without a comma is logged whole.
    const qsizetype virgula = Template.indexOf(u',');
    return virgula < 0 ? Template : Template.left(virgula) + QStringLiteral(",...");
}

// Um número como o log e as mensagens o mostram (200.000).
QString Numero(qint64 n) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// RegistraLog looks for these exact bytes at the end of the file, so changing them makes it treat
// existing logs as cut short.
const QByteArray FimLog = "</LogServidorRelatorios>\n";

QJsonArray ParaJson(const QStringList& l) {
    QJsonArray a;
    for (const QString& s : l)
        a.append(s);
    return a;
}

} // namespace

// The initializer of FdmRel reads FOpcoes, not the parameter, which has been moved from; FOpcoes
// therefore has to be declared before FdmRel in the class.
TRelatorios_Servidor::TRelatorios_Servidor(orm::Database& Dados, Opcoes opcoes, QObject* parent)
    : QObject(parent), FDados(Dados), FOpcoes(std::move(opcoes)),
      FdmRel(Dados, (FOpcoes.PastaPrograma.isEmpty() ? PathExe() : FOpcoes.PastaPrograma + u'/') +
                        QStringLiteral("Templates")) {
    // The budget starts full. Reports take rows from it while they read and give them back when
    // their data is released: with a limit of 1,000 and a report holding 300, the others can read
    // 700.
    FLinhasLivres = FOpcoes.LimiteLinhasServico;
    // From here on the folder ends in "/"; ArquivoLista and ArquivoLog append their names directly
    // and depend on it.
    if (FOpcoes.PastaPrograma.isEmpty())
        FOpcoes.PastaPrograma = PathExe();
    if (!FOpcoes.PastaPrograma.endsWith(u'/'))
        FOpcoes.PastaPrograma += u'/';
    // Every 30 seconds, but only once Inicia has started the timer.
    tmrTrimMemory.setInterval(30000);
    connect(&tmrTrimMemory, &QTimer::timeout, this, [] { LiberaMemoria(); });
}

// Refuses new reports and waits for those in progress, because their rendering still uses this
// object's members. The lock is released before the server goes, so a request that arrives
// meanwhile can take it and get its refusal.
TRelatorios_Servidor::~TRelatorios_Servidor() {
    std::unique_lock trava(FTravaServico);
    FReiniciando = true;
    FFimRenderizacao.wait(trava, [this] { return FEmCurso == 0; });
    trava.unlock();
    rsServer.reset();
}

std::optional<rest::auth::StoredKey> TRelatorios_Servidor::ContaDeUsuario(const QString& Login) const {
    return ContaDoUsuario(FDados, Login);
}

bool TRelatorios_Servidor::TAcesso::Pode(qint64 IDRelatorio) const {
    return Todos || (Erro.isEmpty() && IDRelatorio > 0 &&
                     Relatorios.contains(u'.' + QString::number(IDRelatorio) + u'.'));
}

// Works out from the database, at each request, what the session may see, so a changed group or a
// deactivated user takes effect without a new login. The caller has to test Erro first.
TRelatorios_Servidor::TAcesso TRelatorios_Servidor::AcessoDoPedido(const rest::Request& Pedido) const {
    TAcesso a;
    if (!Pedido.hostAccount) {
        a.Todos = true; // a conta do serviço
        return a;
    }
    // The login is looked up trimmed and in upper case, and a null Inativo counts as active.
    const auto usuario = FDados.readOnlyQuery(
        QStringLiteral("select ID, Administrador, IDGrupo from Usuarios where Login=? and "
                       "coalesce(Inativo,0)=0"),
        {Pedido.user.trimmed().toUpper()});
    // A failed query and a user not found are told apart: the first gives the database's text, the
    // second the text for inactive users.
    if (!usuario || usuario->rowCount() != 1) {
        a.Erro = usuario ? TextoUsuarioInativo : FDados.lastErrorText();
        return a;
    }
    a.IDUsuario = usuario->value(0, 0).toLongLong();
    // Administrators are answered before the group is read, so their group does not limit them.
    if (usuario->value(0, 1).toBool()) {
        a.Todos = true;
        return a;
    }
    const qint64 grupo = usuario->value(0, 2).toLongLong();
    // No group, or one whose row is gone, is not an error: the list stays empty and the user sees
    // no reports.
    if (grupo > 0) {
        const auto relatorios =
            FDados.readOnlyQuery(QStringLiteral("select Relatorios from GruposAcesso where ID=?"), {grupo});
        if (!relatorios)
            a.Erro = FDados.lastErrorText();
        else if (relatorios->rowCount() > 0)
            a.Relatorios = relatorios->value(0, 0).toString();
    }
    return a;
}

// Only builds the server and registers its methods; the caller starts it. It reads FOpcoes.Porta,
// which Reinicia changes for the duration of the call.
void TRelatorios_Servidor::CriaServidor() {
    rest::Server::Options o;
    o.root = FOpcoes.Raiz;
    o.bindAddress = FOpcoes.Endereco;
    o.port = FOpcoes.Porta;
    o.threads = 32;
    // 30,000 seconds, that is 8 hours and 20 minutes.
    o.sessionTimeoutSec = 500 * 60;
    // Só os serviços de relatório: registros, consultas e transações são do serviço principal.
    o.recordRoutes = false;
    // Além da conta do serviço, cada usuário entra com a sua própria conta.
    o.hostAccounts = [this](const QString& Login) { return ContaDeUsuario(Login); };
    // A conta do serviço só gera relatórios da máquina do servidor.
    LimitaContaServico(o, {}, FOpcoes.EnderecosContaServico);
    rsServer = std::make_unique<rest::Server>(FDados, o);
    rsServer->registerMethod(QStringLiteral("ParametrosSessao"),
                             [this](const rest::Request& r) { return ParametrosSessao(r); });
    rsServer->registerMethod(QStringLiteral("Diretorio"),
                             [this](const rest::Request& r) { return Diretorio(r); });
    rsServer->registerMethod(QStringLiteral("Relatorio"),
                             [this](const rest::Request& r) { return Relatorio(r); });
}

bool TRelatorios_Servidor::Inicia(QString* Erro) {
    std::scoped_lock reinicio(FTravaReinicio);
    // As listas ficam prontas antes de o serviço atender: um cliente que chegue logo depois da
    // partida nunca recebe uma lista vazia de relatórios ou de estilos.
    MontaListaRelatorios();
    CriaServidor();
    if (!rsServer->start(Erro)) {
        // Erro may be null; the field is then empty and RegistraLog leaves it out.
        RegistraLog(QStringLiteral("Inicio"), nullptr, {{QStringLiteral("Erro"), Erro ? *Erro : QString()}});
        return false;
    }
    FPortaAtual = rsServer->port();
    RegistraLog(QStringLiteral("Inicio"), nullptr, {{QStringLiteral("Porta"), QString::number(Porta())}});
    // Entre um relatório e outro a memória fica com o processo; a limpeza de 30 s a devolve.
    AdiaDevolucaoMemoria();
    tmrTrimMemory.start();
    return true;
}

// Takes FTravaReinicio for the whole operation, so a start and a restart, or two restarts, do not
// overlap. FTravaServico is held only to change the flag and wait, so that requests can still see
// the flag and be refused.
bool TRelatorios_Servidor::Reinicia(QString* Erro) {
    std::scoped_lock reinicio(FTravaReinicio);
    {
        std::unique_lock trava(FTravaServico);
        FReiniciando = true;
        // The wait releases FTravaServico while it sleeps, which lets finishing reports lower
        // FEmCurso. It has no time limit: a long report delays the restart until it ends.
        FFimRenderizacao.wait(trava, [this] { return FEmCurso == 0; });
    }
    // Sem renderizações em curso e recusando novas: o serviço pode ser desligado.
    const quint16 porta = rsServer ? rsServer->port() : FOpcoes.Porta;
    FPortaAtual = 0;
    // The old server has to go first, since it holds the port that the new one will bind. Its port
    // was read above for the same reason.
    rsServer.reset();
    const quint16 portaOriginal = FOpcoes.Porta;
    FOpcoes.Porta = porta; // uma porta livre escolhida no início continua a mesma
    CriaServidor();
    // The configured value comes back afterwards: with 0 configured and 51000 in use, the new
    // server gets 51000 and the option is 0 again.
    FOpcoes.Porta = portaOriginal;
    const bool ok = rsServer->start(Erro);
    FPortaAtual = ok ? rsServer->port() : 0;
    RegistraLog(QStringLiteral("Reinicio"), nullptr,
                {{QStringLiteral("Porta"), QString::number(Porta())},
                 {QStringLiteral("Erro"), ok || !Erro ? QString() : *Erro}});
    // Reports are accepted again only after the new server has been tried and the event logged.
    std::scoped_lock trava(FTravaServico);
    FReiniciando = false;
    return ok;
}

// Reads a separate field instead of asking rsServer, which Reinicia destroys and replaces. It is 0
// during a restart and after one that failed.
quint16 TRelatorios_Servidor::Porta() const {
    return FPortaAtual;
}

QString TRelatorios_Servidor::ArquivoLista() const {
    return FOpcoes.PastaPrograma + QStringLiteral("ListaRelatorios.txt");
}

QString TRelatorios_Servidor::ArquivoLog(const QDate& Dia) const {
    return FOpcoes.PastaPrograma + QStringLiteral("LogFiles/Relatorios_") +
           Dia.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".xml");
}

// Appends one event to the day's file and keeps that file a complete XML document after each
// write. Fields with an empty value are left out, so callers can pass them without testing. Pedido
// is null for events of the service itself.
void TRelatorios_Servidor::RegistraLog(const QString& Tipo, const rest::Request* Pedido,
                                       const TCamposLog& Campos) {
    try {
        // The same instant gives the event's date and the file's name, so an event close to
        // midnight lands in the file of its own day.
        const QDateTime agora = QDateTime::currentDateTime();
        QByteArray evento;
        {
            // The writer has its own block, so it is done with the buffer before the indentation
            // is put in front.
            QXmlStreamWriter x(&evento);
            x.writeEmptyElement(QStringLiteral("Evento"));
            x.writeAttribute(QStringLiteral("Data"),
                             agora.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            x.writeAttribute(QStringLiteral("Tipo"), Tipo);
            if (Pedido) {
                x.writeAttribute(QStringLiteral("Sessao"), QString::number(Pedido->session));
                x.writeAttribute(QStringLiteral("Usuario"), TextoXml(Pedido->user));
                x.writeAttribute(QStringLiteral("Endereco"), QString::fromLatin1(Pedido->clientAddress));
            }
            for (const auto& [nome, valor] : Campos)
                if (!valor.isEmpty())
                    x.writeAttribute(nome, TextoXml(valor));
            x.writeCharacters(QStringLiteral("\n")); // fecha o elemento
        }
        evento.prepend("  ");

        // Taken only once the event is ready. It covers finding the end and writing, since two
        // threads that found the same position would overwrite each other's event.
        std::scoped_lock trava(FTravaLog);
        const QString nome = ArquivoLog(agora.date());
        QDir().mkpath(QFileInfo(nome).absolutePath());
        QFile f(nome);
        // ReadWrite creates a missing file and keeps the content of an existing one. Without the
        // Text flag the line break stays one byte, which the size arithmetic below needs.
        if (!f.open(QIODevice::ReadWrite)) {
            Loga(QStringLiteral("Não foi possível gravar o log do serviço de relatórios: ") + nome);
            return;
        }
        if (f.size() == 0) {
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LogServidorRelatorios>\n");
        } else {
            // O evento entra antes do fechamento do documento; um arquivo sem ele (cortado) recebe o
            // evento no fim, sem perder o que já tinha.
            const qint64 fim = f.size() - FimLog.size();
            // The closing tag with its line break is 25 bytes. In a file of 1,000 bytes the last
            // 25 are read from 975; if they match, the position goes back to 975 and the event
            // overwrites the tag, which is then written again after it. A file shorter than 25
            // bytes gives a negative position and goes to the append case.
            if (fim >= 0 && f.seek(fim) && f.read(FimLog.size()) == FimLog)
                f.seek(fim);
            else
                f.seek(f.size());
        }
        f.write(evento);
        f.write(FimLog);
        // Cuts the file right after the closing tag, where the next event will look for it.
        f.resize(f.pos());
    } catch (...) {
        // O log nunca derruba um pedido.
    }
}

// Builds "ID=Nome|Pasta|Descricao|data|ORDEM", for example "7=Vendas|Mensais@|Resumo||ORDEM" when
// there is no date. The number before "=" matters: ParametrosSessao reads it back to filter the
// list by access.
QString TRelatorios_Servidor::LinhaRelatorio(qint64 ID, const QString& Nome, const QString& Pasta,
                                             const QString& Descricao, const QString& AlteradoEmIso) {
    const double dia = orm::isoToDayCount(AlteradoEmIso);
    const QString data = dia == 0 ? QString() : orm::fromDayCount(dia).toString(QStringLiteral("dd/MM/yyyy"));
    return QString::number(ID) + u'=' + SemSeparadores(Nome) + u'|' + SemSeparadores(Pasta) + u'|' +
           SemSeparadores(Descricao) + u'|' + data + QStringLiteral("|ORDEM");
}

// The lists are built without the lock and swapped in at the end, so requests do not wait for the
// query or the style search. Readers get the old pair or the new one, not a mix.
void TRelatorios_Servidor::MontaListaRelatorios() {
    QStringList relatorios;
    const auto linhas = FDados.readOnlyQuery(
        QStringLiteral("select ID, Nome, Pasta, Descricao, AlteradoEm from Relatorios where ID>0"), {});
    if (!linhas) {
        Loga(QStringLiteral("Não foi possível montar a lista de relatórios: ") + FDados.lastErrorText());
    } else {
        for (int i = 0; i < linhas->rowCount(); ++i)
            relatorios << LinhaRelatorio(linhas->value(i, 0).toLongLong(), linhas->value(i, 1).toString(),
                                         linhas->value(i, 2).toString(), linhas->value(i, 3).toString(),
                                         linhas->value(i, 4).toString());
    }
    const QStringList templates = FdmRel.Estilos();
    {
        std::scoped_lock trava(FTravaListas);
        strRelatorios = relatorios;
        strTemplates = templates;
    }
    // QSaveFile writes to a temporary file and replaces the list only at commit, so an interrupted
    // write leaves the previous list in place.
    QSaveFile f(ArquivoLista());
    if (f.open(QIODevice::WriteOnly)) {
        for (const QString& l : relatorios)
            f.write(l.toUtf8() + "\r\n");
        if (!f.commit())
            Loga(QStringLiteral("Não foi possível gravar ") + ArquivoLista());
    }
    LiberaMemoria();
}

// Returns a copy made under the lock, so the caller can go through it while the list is being
// rebuilt.
QStringList TRelatorios_Servidor::Relatorios() const {
    std::scoped_lock trava(FTravaListas);
    return strRelatorios;
}

QStringList TRelatorios_Servidor::Templates() const {
    std::scoped_lock trava(FTravaListas);
    return strTemplates;
}

// Sends the report lines and the styles. The shared lists are copied under the lock, and the
// access filter then works on the copy, so one user's restrictions do not affect the next request.
rest::Response TRelatorios_Servidor::ParametrosSessao(const rest::Request& Pedido) {
    QStringList relatorios, templates;
    {
        std::scoped_lock trava(FTravaListas);
        // Antes da primeira montagem (ou sem relatórios no banco) vale a lista gravada.
        if (strRelatorios.isEmpty()) {
            QFile f(ArquivoLista());
            // The file was written with CR LF; splitting at LF leaves the CR, which the trim
            // removes. The lines stay in strRelatorios, so the file is not read again while the
            // list has content.
            if (f.open(QIODevice::ReadOnly))
                for (const QString& l : QString::fromUtf8(f.readAll()).split(u'\n'))
                    if (!l.trimmed().isEmpty())
                        strRelatorios << l.trimmed();
        }
        relatorios = strRelatorios;
        templates = strTemplates;
    }
    const TAcesso acesso = AcessoDoPedido(Pedido);
    if (!acesso.Erro.isEmpty()) {
        RegistraLog(QStringLiteral("ParametrosSessao"), &Pedido, {{QStringLiteral("Erro"), acesso.Erro}});
        return rest::Response::error(422, acesso.Erro);
    }
    // "7=Vendas|..." yields 7, which is tested against the user's group. The styles are not
    // filtered.
    if (!acesso.Todos)
        relatorios.removeIf([&acesso](const QString& l) {
            return !acesso.Pode(QStringView(l).left(l.indexOf(u'=')).toLongLong());
        });
    RegistraLog(QStringLiteral("ParametrosSessao"), &Pedido,
                {{QStringLiteral("Relatorios"), QString::number(relatorios.size())},
                 {QStringLiteral("Estilos"), QString::number(templates.size())}});
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("Lista"), ParaJson(relatorios)},
                                  {QStringLiteral("Templates_Lista"), ParaJson(templates)}})
            .toJson(QJsonDocument::Compact));
}

// Reads the IDs from the database at each call, not from the list in memory, so it includes
// reports saved since that list was built. They go out as texts, in ascending order.
rest::Response TRelatorios_Servidor::Diretorio(const rest::Request& Pedido) {
    const TAcesso acesso = AcessoDoPedido(Pedido);
    if (!acesso.Erro.isEmpty()) {
        RegistraLog(QStringLiteral("Diretorio"), &Pedido, {{QStringLiteral("Erro"), acesso.Erro}});
        return rest::Response::error(422, acesso.Erro);
    }
    const auto ids =
        FDados.readOnlyQuery(QStringLiteral("select ID from Relatorios where ID>0 order by ID"), {});
    if (!ids) {
        const QString erro = FDados.lastErrorText();
        RegistraLog(QStringLiteral("Diretorio"), &Pedido, {{QStringLiteral("Erro"), erro}});
        return rest::Response::error(500, erro);
    }
    QJsonArray nomes;
    for (int i = 0; i < ids->rowCount(); ++i)
        if (acesso.Pode(ids->value(i, 0).toLongLong()))
            nomes.append(QString::number(ids->value(i, 0).toLongLong()));
    RegistraLog(QStringLiteral("Diretorio"), &Pedido,
                {{QStringLiteral("Relatorios"), QString::number(nomes.size())}});
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("Report Files"), nomes}}).toJson(QJsonDocument::Compact));
}

// The order matters: the body is parsed, a reset is turned away before its text can reach the log,
// access is checked, and only then does the report count as in progress. Queries run inside this
// call, so their errors return as a plain 422; rendering errors come later and travel in the page
// stream.
rest::Response TRelatorios_Servidor::Relatorio(const rest::Request& Pedido) {
    QJsonParseError erroJson;
    const QJsonDocument doc = QJsonDocument::fromJson(Pedido.body, &erroJson);
    if (erroJson.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString erro = QStringLiteral("Pedido de relatório ilegível");
        RegistraLog(QStringLiteral("Relatorio"), &Pedido, {{QStringLiteral("Erro"), erro}});
        return rest::Response::error(400, erro);
    }
    const QJsonObject o = doc.object();
    // An absent field, or one that is not a text, gives an empty text.
    auto valor = [&o](const char* nome) { return o.value(QLatin1String(nome)).toString(); };

    TValoresRelatorio v;
    v.sTemplate = valor("Template");
    if (PedidoDeReset(v.sTemplate)) {
        // O texto de "/reset" leva login e senha: fica fora do log.
        RegistraLog(
            QStringLiteral("Relatorio"), &Pedido,
            {{QStringLiteral("Template"), QStringLiteral("/reset")}, {QStringLiteral("Erro"), TextoReset}});
        return rest::Response::error(400, TextoReset);
    }
    v.sIdRel = valor("IdRel");
    // Goes through QVariant so that the user may come as a number or as a text: 12 and "12" both
    // give "12".
    v.sUsuario = o.value(QLatin1String("Usuario")).toVariant().toString();
    // O usuário do pedido, quando vem, é o da sessão; o relatório, um que ela pode gerar.
    const TAcesso acesso = AcessoDoPedido(Pedido);
    auto recusa = [&](const QString& erro) {
        RegistraLog(QStringLiteral("Relatorio"), &Pedido,
                    {{QStringLiteral("IdRel"), v.sIdRel},
                     {QStringLiteral("Usuario"), v.sUsuario},
                     {QStringLiteral("Erro"), erro}});
        return rest::Response::error(422, erro);
    };
    if (!acesso.Erro.isEmpty())
        return recusa(acesso.Erro);
    if (!v.sUsuario.isEmpty()) {
        bool numero = false;
        const qint64 id = v.sUsuario.trimmed().toLongLong(&numero);
        // A session without a user ID, such as the service account's, cannot name a user at all;
        // leaving the field empty is accepted.
        if (!numero || acesso.IDUsuario == 0 || id != acesso.IDUsuario)
            return recusa(TextoOutroUsuario);
    }
    // Without a report there is nothing to render: the answer is an empty object, and the request
    // does not enter the count of reports in progress.
    if (v.sIdRel.isEmpty()) {
        RegistraLog(QStringLiteral("Relatorio"), &Pedido,
                    {{QStringLiteral("Template"), EstiloParaLog(v.sTemplate)}});
        return rest::Response::json(QByteArray("{}"));
    }
    // Only restricted sessions need the ID as a number here; text that is not a number is refused
    // as lacking the right.
    if (!acesso.Todos) {
        bool numero = false;
        const qint64 id = v.sIdRel.trimmed().toLongLong(&numero);
        if (!numero || !acesso.Pode(id))
            return recusa(TextoSemDireito);
    }
    v.sEmpresas = valor("Empresas");
    v.sOrdem = valor("Ordem");
    v.sDescricao = valor("Descricao");
    v.sParametros = valor("Parametros");
    v.sParametros_Descricao = valor("Parametros_Descricao");
    v.sTitulo = valor("Titulo");

    {
        std::scoped_lock trava(FTravaServico);
        // The test and the increment share one lock. Otherwise a restart could find a count of
        // zero between them and shut the server down under this report.
        if (FReiniciando) {
            const QString erro = QStringLiteral("O serviço de relatórios está reiniciando");
            RegistraLog(QStringLiteral("Relatorio"), &Pedido,
                        {{QStringLiteral("IdRel"), v.sIdRel}, {QStringLiteral("Erro"), erro}});
            return rest::Response::error(503, erro);
        }
        ++FEmCurso;
    }
    // Até a última página sair (ou a renderização falhar) o relatório conta como em curso: um
    // reinício espera por ele. As linhas que os dados dele leram voltam ao limite do serviço
    // quando os dados são liberados.
    struct EmCurso {
        explicit EmCurso(TRelatorios_Servidor* servico) : s(servico) { duracao.start(); }
        EmCurso(const EmCurso&) = delete;
        EmCurso& operator=(const EmCurso&) = delete;
        TRelatorios_Servidor* s;
        qint64 linhas = 0; // tiradas de FLinhasLivres
        QElapsedTimer duracao;
        // Zeroing linhas makes a second call harmless: with 300 rows the first call returns 300
        // and the one in the destructor returns 0.
        void LiberaLinhas() {
            s->FLinhasLivres += linhas;
            linhas = 0;
        }
        // Notifies while still holding the lock. The service's destructor may be the one waiting,
        // and it must not go on to destroy the condition variable before this call is over.
        ~EmCurso() {
            LiberaLinhas();
            std::scoped_lock trava(s->FTravaServico);
            --s->FEmCurso;
            s->FFimRenderizacao.notify_all();
        }
    };
    // Shared by this call and by the afterSent function. The count goes down when the last holder
    // is gone, which also covers the early return after a failed preparation.
    auto emCurso = std::make_shared<EmCurso>(this);
    // Holds copies, since it is used again after this method has returned. A style with commas is
    // also cut wherever the error text quotes it, so what follows the first comma stays out of the
    // log.
    auto campos = [v, emCurso](const QString& paginas, const QString& erro) -> TCamposLog {
        return {{QStringLiteral("IdRel"), v.sIdRel},
                {QStringLiteral("Template"), EstiloParaLog(v.sTemplate)},
                {QStringLiteral("Titulo"), v.sTitulo},
                {QStringLiteral("Paginas"), paginas},
                {QStringLiteral("Ms"), QString::number(emCurso->duracao.elapsed())},
                {QStringLiteral("Erro"), v.sTemplate.contains(u',')
                                             ? QString(erro).replace(v.sTemplate, EstiloParaLog(v.sTemplate))
                                             : erro}};
    };
    std::shared_ptr<const TRelatorioPronto> pronto;
    try {
        // As consultas param no limite do relatório ou quando os relatórios em curso juntos
        // chegam ao do serviço: nenhuma linha além deles chega à memória.
        orm::Database::RowLimitScope limite(
            FOpcoes.LimiteLinhasRelatorio,
            QStringLiteral("O relatório passa do limite de %1 linhas por relatório")
                .arg(Numero(FOpcoes.LimiteLinhasRelatorio)),
            &FLinhasLivres,
            QStringLiteral("Os relatórios em curso chegaram ao limite de %1 linhas do serviço de relatórios; "
                           "tente de novo em instantes")
                .arg(Numero(FOpcoes.LimiteLinhasServico)));
        // Records the rows read even when the preparation throws, so that they can be given back.
        // It is declared after limite and thus destroyed before it, while the count still belongs
        // to this report.
        struct Conta {
            EmCurso& e;
            ~Conta() { e.linhas = orm::Database::RowLimitScope::rowsRead(); }
        } conta{*emCurso};
        // Numa sessão de usuário as consultas do relatório leem os segredos como nulos.
        const orm::Database::WithheldColumnsScope retidas(Pedido.hostAccount ? &ColunasRetidas() : nullptr);
        pronto = std::make_shared<const TRelatorioPronto>(FdmRel.PreparaRelatorio(v));
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        RegistraLog(QStringLiteral("Relatorio"), &Pedido, campos(QString(), erro));
        return rest::Response::error(422, erro);
    }
    // As páginas saem em partes enquanto o relatório renderiza: o cliente lê cada parte enquanto
    // as seguintes renderizam. As que ele ainda não leu ficam em memória até LimiteBytesPendentes;
    // daí a renderização espera por ele, e para quando ele vai embora.
    auto fluxo = std::make_shared<rest::ResponseStream>();
    rest::Response r;
    r.contentType = "application/x-vdesk-page-stream";
    r.stream = fluxo;
    // Runs after this method has returned, so what it uses is captured by value, the request
    // included. It is mutable because it drops its hold on pronto before it ends.
    r.afterSent = [this, pedido = Pedido, campos, pronto, fluxo, emCurso,
                   pendentes = FOpcoes.LimiteBytesPendentes]() mutable {
        report::PageStreamWriter paginas(pronto->Opcoes.title, pronto->Layout.page.width,
                                         pronto->Layout.page.height,
                                         [&fluxo, pendentes](QByteArray bytes, bool ultimos) {
                                             // The last bytes end the stream and do not wait for
                                             // room, since no further page depends on it.
                                             if (ultimos) {
                                                 fluxo->finish(std::move(bytes));
                                                 return;
                                             }
                                             // After each write the rendering waits until the
                                             // client has read enough. A false answer means that
                                             // it has gone, and the exception unwinds the
                                             // rendering to the catch below.
                                             fluxo->write(std::move(bytes));
                                             if (!fluxo->waitForRoom(pendentes))
                                                 throw ErroRelatorio("O cliente desistiu do relatório");
                                         });
        // Um cliente que foi embora para a renderização na página seguinte.
        struct AteOClienteDesistir : report::PageSink {
            report::PageStreamWriter& w;
            const rest::ResponseStream& f;
            AteOClienteDesistir(report::PageStreamWriter& w, const rest::ResponseStream& f) : w(w), f(f) {}
            void image(int i, const QByteArray& b) override { w.image(i, b); }
            void page(report::PageContent&& p) override {
                if (f.cancelled())
                    throw ErroRelatorio("O cliente desistiu do relatório");
                w.page(std::move(p));
            }
            void pageTexts(std::vector<report::PageText> t) override { w.pageTexts(std::move(t)); }
        } destino(paginas, *fluxo);
        QString erro;
        try {
            // The scope opened for the preparation has ended by now; without a second one,
            // anything read during the rendering would come without the withholding.
            const orm::Database::WithheldColumnsScope retidas(pedido.hostAccount ? &ColunasRetidas()
                                                                                 : nullptr);
            TdmRel::Renderiza(*pronto, &destino);
            paginas.finish();
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
            // The failure text goes through the same callback as the pages, which throws again if
            // the client is gone.
            try {
                paginas.fail(erro);
            } catch (const std::exception&) {
                // O cliente já foi embora: o erro não tem a quem chegar.
            }
        }
        // Ends the stream on every path, including the one where fail() threw, before waitSent()
        // below waits for the sending.
        fluxo->finish();
        // The data is let go first and its rows are returned after. Both happen before the wait
        // for the client, so a slow reader does not keep rows away from other reports.
        pronto.reset();
        emCurso->LiberaLinhas();
        // O log diz o que o cliente recebeu: as páginas só quando a resposta saiu inteira.
        const bool entregue = fluxo->waitSent();
        if (erro.isEmpty() && !entregue)
            erro = QStringLiteral("O cliente não recebeu o relatório inteiro");
        // If 12 pages were rendered but the client left at the fifth, Paginas is empty and so left
        // out, while Erro and PaginasFeitas=12 are logged. Bytes goes in either way.
        TCamposLog c = campos(erro.isEmpty() ? QString::number(paginas.pages()) : QString(), erro);
        c.emplace_back(QStringLiteral("Bytes"), QString::number(fluxo->sentBytes()));
        if (!erro.isEmpty())
            c.emplace_back(QStringLiteral("PaginasFeitas"), QString::number(paginas.pages()));
        RegistraLog(QStringLiteral("Relatorio"), &pedido, c);
    };
    return r;
}
