#include "server/dmDados_Servidor.h"
#include "server/untRelatorios_Pacote.h"

#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Auth.h"
#include "platform/ui/crash.h"
#include "platform/ui/program_shell.h"
#include "server/untAcoesEmail_Servidor.h"
#include "server/untApagaPastas.h"
#include "server/untCasosServidor.h"
#include "server/untClientes_Servidor.h"
#include "server/untComInt_Servidor.h"
#include "server/untEntradaEmail_Servidor.h"
#include "server/untGlobais_Servidor.h"
#include "server/untSessaoUsuario.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

TDM* DM = nullptr;

namespace {

// ---------------------------------------------------------------------------------------------
// Arquivos

// Grava o conteúdo inteiro no descritor; false numa falha.
bool GravaTudo(int fd, const QByteArray& Conteudo) {
    const char* p = Conteudo.constData();
    qint64 falta = Conteudo.size();
    while (falta > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(falta));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        falta -= n;
    }
    return true;
}

// Cria ou sobrescreve o arquivo, legível só pelo dono.
void GravaArquivoPrivado(const QString& Arquivo, const QByteArray& Conteudo) {
    const int fd = ::open(QFile::encodeName(Arquivo).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    GravaTudo(fd, Conteudo);
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Serviços de método

QByteArray DecodificaURL(QByteArray Texto) {
    Texto.replace('+', ' ');
    return QByteArray::fromPercentEncoding(Texto);
}

// Entradas do pedido por nome em minúsculas: as do corpo, depois as da consulta (que prevalecem).
QHash<QString, QByteArray> EntradasDoPedido(const rest::Request& Pedido) {
    QHash<QString, QByteArray> entradas;
    if (!Pedido.body.isEmpty()) {
        for (const QByteArray& par : Pedido.body.split('&')) {
            if (par.isEmpty())
                continue;
            const qsizetype igual = par.indexOf('=');
            const QByteArray nome = igual < 0 ? par : par.left(igual);
            const QByteArray valor = igual < 0 ? QByteArray() : par.mid(igual + 1);
            entradas.insert(QString::fromUtf8(DecodificaURL(nome)).toLower(), DecodificaURL(valor));
        }
    }
    for (const auto& [nome, valor] : Pedido.arguments)
        entradas.insert(nome.toLower(), valor.toUtf8());
    return entradas;
}

bool EhVerdadeiro(const QByteArray& Valor) {
    return Valor.compare("True", Qt::CaseInsensitive) == 0;
}

rest::Response NaoEncontrado() {
    rest::Response r;
    r.status = 404;
    r.contentType = "text/plain; charset=UTF-8";
    return r;
}

// Os únicos arquivos que o serviço de arquivos entrega, todos do primeiro nível da pasta do
// programa: o programa do cliente da atualização e a sua assinatura. Sobras que ficam na pasta
// (cópias de editor, .orig, .save, core, nohup.out, cópias do banco ou das configurações) nunca
// saem, qualquer que seja o nome que tenham.
const QStringList& ArquivosServidos() {
    static const QStringList nomes{QStringLiteral("VDesk_Cliente.exe"),
                                   QStringLiteral("VDesk_Cliente.exe.sig")};
    return nomes;
}

// Conteúdo de um arquivo do banco, qualquer que seja o nome: o arquivo principal ou o seu WAL.
bool ConteudoDeBanco(const QByteArray& Dados) {
    static const QByteArray sqlite("SQLite format 3\0", 16);
    static const QByteArray wal1("\x37\x7f\x06\x82", 4), wal2("\x37\x7f\x06\x83", 4);
    return Dados.startsWith(sqlite) || Dados.startsWith(wal1) || Dados.startsWith(wal2);
}

// Caminho do arquivo pedido (relativo à pasta do programa) quando o serviço de arquivos o entrega:
// o nome é um dos ArquivosServidos e o arquivo fica direto na pasta do programa. "" para qualquer
// outro nome (com pasta, "..", "\\", NUL ou absoluto): nada é lido.
QString ArquivoServido(const QString& Nome) {
    if (!ArquivosServidos().contains(Nome))
        return {};
    const QString pasta = QFileInfo(PathExe()).canonicalFilePath();
    if (pasta.isEmpty())
        return {};
    return pasta + u'/' + Nome;
}

// Abre um arquivo comum para leitura, sem seguir links; -1 quando não dá. Tamanho em *Tamanho.
int AbreArquivoComum(const QString& Arquivo, qint64* Tamanho) {
    const int fd =
        ::open(QFile::encodeName(Arquivo).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *Tamanho = st.st_size;
    return fd;
}

// Lê até Maximo bytes do descritor (menos só no fim do arquivo); nullopt numa falha.
std::optional<QByteArray> LeParte(int fd, qint64 Maximo) {
    QByteArray parte(Maximo, Qt::Uninitialized);
    qint64 lidos = 0;
    while (lidos < Maximo) {
        const ssize_t n = ::read(fd, parte.data() + lidos, static_cast<size_t>(Maximo - lidos));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        lidos += n;
    }
    parte.truncate(lidos);
    return parte;
}

// Zip com uma entrada (o arquivo aberto em fd), gravado em Destino; o arquivo é lido em partes
// pela libzip, nunca inteiro na memória. false numa falha.
bool GravaZipComUmArquivo(const QString& NomeEntrada, int fd, const QString& Destino) {
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!zip)
        return false;
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* arquivo = copia < 0 ? nullptr : ::fdopen(copia, "rb");
    if (!arquivo) {
        if (copia >= 0)
            ::close(copia);
        zip_discard(zip);
        return false;
    }
    zip_source_t* fonte = zip_source_filep(zip, arquivo, 0, -1); // fecha o arquivo quando liberada
    if (!fonte) {
        ::fclose(arquivo);
        zip_discard(zip);
        return false;
    }
    if (zip_file_add(zip, NomeEntrada.toUtf8().constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(fonte);
        zip_discard(zip);
        return false;
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

// Tipo do conteúdo pelos primeiros bytes do corpo e pela extensão do arquivo.
QByteArray TipoConteudo(const QString& Arquivo, const QByteArray& Corpo) {
    static const struct {
        QByteArray inicio;
        const char* tipo;
    } assinaturas[] = {
        {QByteArray("PK\x03\x04", 4), "application/zip"},
        {QByteArray("%PDF"), "application/pdf"},
        {QByteArray("\x89PNG"), "image/png"},
        {QByteArray("\xFF\xD8\xFF"), "image/jpeg"},
        {QByteArray("GIF8"), "image/gif"},
    };
    for (const auto& a : assinaturas)
        if (Corpo.startsWith(a.inicio))
            return a.tipo;
    static const QHash<QString, QByteArray> extensoes{
        {QStringLiteral("zip"), "application/zip"},   {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("png"), "image/png"},         {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},       {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("txt"), "text/plain"},        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("html"), "text/html"},        {QStringLiteral("xml"), "application/xml"},
        {QStringLiteral("json"), "application/json"},
    };
    return extensoes.value(QFileInfo(Arquivo).suffix().toLower(), "application/octet-stream");
}

// ---------------------------------------------------------------------------------------------
// Log do servidor HTTP e do banco (mensagens da plataforma), todos os níveis, com a thread; passa
// de 10 MB e roda, guardando 4 arquivos (o log de mensagens do Qt do casco de programa).

void IniciaLogFramework() {
    ui::installQtMessageLog(PathAppData() + QStringLiteral("Logs/") + NomePrograma() +
                            QStringLiteral(".log"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// cfg_servidor.ini

quint16 PortaRelatoriosConfigurada() {
    constexpr quint16 padrao = 15265;
    bool ok = false;
    const uint porta =
        GetCfgIni(QStringLiteral("PortaRelatorios"), QString::number(padrao)).trimmed().toUInt(&ok);
    return ok && porta > 0 && porta <= 65535 ? quint16(porta) : padrao;
}

QString EnderecosContaServico() {
    return GetCfgIni(QStringLiteral("EnderecosContaServico"), QString());
}

QString GetCfgIni(const QString& Chave, const QString& Padrao) {
    QDir().mkpath(PathAppData());
    return LeValorIni(PathAppData() + QStringLiteral("cfg_servidor.ini"), QStringLiteral("Configuracoes"),
                      Chave, Padrao);
}

namespace {

// 32 letras e algarismos do gerador do sistema (cabem numa linha de ini e num campo de senha).
QString SenhaAleatoria() {
    static const char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString senha;
    for (int i = 0; i < 32; ++i)
        senha += QLatin1Char(alfabeto[QRandomGenerator::system()->bounded(int(sizeof alfabeto) - 1)]);
    return senha;
}

// Grava o arquivo novo com as linhas dadas, só do dono; nunca troca um arquivo existente.
bool GravaIniNovo(const QString& Arquivo, const QStringList& Linhas) {
    QDir().mkpath(QFileInfo(Arquivo).absolutePath());
    const QByteArray nome = QFile::encodeName(Arquivo);
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const QByteArray conteudo =
        (QStringLiteral("[Configuracoes]\r\n") + Linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
            .toUtf8();
    const bool ok = GravaTudo(fd, conteudo) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(nome.constData());
    return ok;
}

} // namespace

bool CriaConfiguracaoPrimeiroInicio() {
    const QString ini = PathAppData() + QStringLiteral("cfg_servidor.ini");
    if (QFileInfo::exists(ini) || QFileInfo(ini).isSymLink())
        return false;
    const QString porta = QStringLiteral("8080");
    const QString senhaServico = SenhaAleatoria();
    if (!GravaIniNovo(ini, {QStringLiteral("PathDB=") + PathAppData() + QStringLiteral("V2.db3"),
                            QStringLiteral("Porta=") + porta,
                            QStringLiteral("SenhaAdminInicial=") + SenhaAleatoria(),
                            QStringLiteral("SenhaAdmin=") + senhaServico})) {
        Loga(QStringLiteral("Não foi possível criar ") + ini);
        return false;
    }
    Loga(QStringLiteral("Primeiro início: criado ") + ini +
         QStringLiteral(" (a primeira senha do usuário ADMIN é a SenhaAdminInicial desse arquivo; a "
                        "senha do serviço, para o monitor e os clientes, é a SenhaAdmin)"));

    // O monitor desta máquina entra no serviço com a mesma senha.
    const QString iniMonitor =
        QDir::cleanPath(PathAppData() + QStringLiteral("../VDesk_Monitor/cfg_monitor.ini"));
    if (!QFileInfo::exists(iniMonitor) && !QFileInfo(iniMonitor).isSymLink()) {
        if (GravaIniNovo(iniMonitor, {QStringLiteral("Servidor=localhost"), QStringLiteral("Porta=") + porta,
                                      QStringLiteral("SenhaAdmin=") + senhaServico}))
            Loga(QStringLiteral("Primeiro início: criado ") + iniMonitor);
        else
            Loga(QStringLiteral("Não foi possível criar ") + iniMonitor);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Gatilhos

const TSQLTrigger TRIGGER_ClientesBeforeDelete{
    false,
    teDelete,
    ttBefore,
    tkForEachRow,
    QString(),
    QStringLiteral("DELETE from ClientesEmails where id_cliente=OLD.Id;\r\n"
                   "DELETE from ClientesEmailsPivot where source=OLD.Id;")};

const TSQLTrigger TRIGGER_TicketsBeforeDelete{
    false,
    teDelete,
    ttBefore,
    tkForEachRow,
    QString(),
    QStringLiteral("DELETE from TicketsItem where id_ticket=OLD.Id;\r\n"
                   "DELETE from TicketsItemPivot where source=OLD.Id;\r\n"
                   "DELETE from TicketsHistorico where id_ticket=OLD.Id;\r\n"
                   "DELETE from TicketsHistoricoPivot where source=OLD.Id;\r\n")};

// ---------------------------------------------------------------------------------------------
// TDB

TDB::TDB(const QString& Arquivo, const orm::Model& Modelo)
    : orm::Database(Arquivo, Modelo,
                    orm::Database::Options{true, false, orm::Database::Options::Sync::Normal}) {}

rest::Response TDB::PegaArquivoDoServidor(const rest::Request& Pedido) {
    const QHash<QString, QByteArray> entradas = EntradasDoPedido(Pedido);
    const auto nome = entradas.constFind(QStringLiteral("nomearquivo"));
    const auto comprime = entradas.constFind(QStringLiteral("comprime"));
    const auto binario = entradas.constFind(QStringLiteral("binario"));
    if (nome == entradas.cend() || comprime == entradas.cend() || binario == entradas.cend())
        return NaoEncontrado();

    const QString nomeArquivo = QString::fromUtf8(*nome);
    const QString arquivo = ArquivoServido(nomeArquivo);
    if (arquivo.isEmpty())
        return NaoEncontrado();
    qint64 tamanho = 0;
    int fd = AbreArquivoComum(arquivo, &tamanho);
    if (fd < 0)
        return NaoEncontrado();
    struct Fecha {
        int& fd;
        ~Fecha() {
            if (fd >= 0)
                ::close(fd);
        }
    } fecha{fd};
    const std::optional<QByteArray> inicio = LeParte(fd, 16);
    if (!inicio || inicio->isEmpty() || ConteudoDeBanco(*inicio) || ::lseek(fd, 0, SEEK_SET) != 0)
        return NaoEncontrado();

    // Zipado: o zip vai para um arquivo temporário do pedido, apagado assim que aberto (a
    // resposta o lê pelo descritor; nada fica para trás, nem numa queda).
    QString servido = arquivo;
    QByteArray primeiros = *inicio;
    if (EhVerdadeiro(*comprime)) {
        QTemporaryDir pastaZip(TempDir() + QStringLiteral("zip-XXXXXX"));
        const QString zip = pastaZip.filePath(QStringLiteral("arquivo.zip"));
        if (!pastaZip.isValid() || !GravaZipComUmArquivo(QFileInfo(nomeArquivo).fileName(), fd, zip))
            return NaoEncontrado();
        ::close(fd);
        fd = AbreArquivoComum(zip, &tamanho);
        if (fd < 0)
            return NaoEncontrado();
        servido = QStringLiteral("arquivo.zip");
        primeiros = QByteArray("PK\x03\x04", 4);
    }
    const bool base64 = EhVerdadeiro(*binario);

    // O corpo sai em partes enquanto é lido: cada pedido segura na memória só as partes que o seu
    // cliente ainda não leu (até PendentesMaximo), nunca o arquivo inteiro nem a sua cópia em Base64.
    constexpr qint64 Parte = 3 * 64 * 1024; // múltiplo de 3: o Base64 das partes emenda sem "="
    constexpr qint64 PendentesMaximo = 2 * 1024 * 1024;
    auto fluxo = std::make_shared<rest::ResponseStream>();
    rest::Response r;
    r.contentType = TipoConteudo(servido, base64 ? primeiros.toBase64() : primeiros);
    r.stream = fluxo;
    r.afterSent = [fluxo, fd = std::exchange(fd, -1), base64]() {
        struct FechaNoFim {
            int fd;
            ~FechaNoFim() { ::close(fd); }
        } fecha{fd};
        for (;;) {
            const std::optional<QByteArray> parte = LeParte(fd, Parte);
            if (!parte)
                return; // o cliente vê a resposta cortada, nunca uma inteira errada
            if (parte->size() < Parte) {
                fluxo->finish(base64 ? parte->toBase64() : *parte);
                fluxo->waitSent();
                return;
            }
            fluxo->write(base64 ? parte->toBase64() : *parte);
            if (!fluxo->waitForRoom(PendentesMaximo))
                return;
        }
    };
    return r;
}

rest::Response TDB::MandaArquivoParaServidor(const rest::Request& Pedido) {
    const QHash<QString, QByteArray> entradas = EntradasDoPedido(Pedido);
    const auto nome = entradas.constFind(QStringLiteral("nomearquivo"));
    const auto conteudo = entradas.constFind(QStringLiteral("conteudo"));
    if (nome == entradas.cend() || conteudo == entradas.cend() || conteudo->size() > TamanhoMaximoEnvio)
        return NaoEncontrado();
    const QString nomeArquivo = QString::fromUtf8(*nome);
    if (nomeArquivo.isEmpty() || nomeArquivo.contains(u'/') || nomeArquivo.contains(u'\\') ||
        nomeArquivo.contains(QChar(0)) || nomeArquivo.contains(QStringLiteral("..")))
        return NaoEncontrado();

    const QString pasta = PathAppData() + QStringLiteral("Arquivos");
    if (!QFileInfo(pasta).isDir())
        return NaoEncontrado();
    const QString alvo = pasta + u'/' + nomeArquivo;

    // Grava num arquivo novo da mesma pasta e troca pelo nome: um link com o nome do alvo é
    // substituído, nunca seguido.
    QByteArray modelo = QFile::encodeName(pasta + QStringLiteral("/.envio-XXXXXX"));
    const int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
    if (fd < 0)
        return NaoEncontrado();
    const bool gravou = GravaTudo(fd, *conteudo) && ::fsync(fd) == 0;
    ::close(fd);
    if (!gravou || ::rename(modelo.constData(), QFile::encodeName(alvo).constData()) != 0) {
        ::unlink(modelo.constData());
        return NaoEncontrado();
    }
    if (!QFileInfo::exists(alvo))
        return NaoEncontrado();
    rest::Response r;
    r.contentType = "text/plain; charset=UTF-8";
    r.body = nomeArquivo.toUtf8();
    return r;
}

rest::Response TDB::MarcaLido(const rest::Request& Pedido) {
    return MarcaLidoNoBanco(*this, Pedido);
}

rest::Response MarcaLidoNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    const qint64 id = o.value(QStringLiteral("ID")).toInteger();
    rest::Response recusaAutor;
    const std::optional<qint64> autor =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(),
                      QStringLiteral("MarcaLido"), &recusaAutor);
    if (!autor)
        return recusaAutor;
    const qint64 usuario = *autor;
    const QJsonValue lido = o.value(QStringLiteral("Lido"));
    if (id <= 0 || usuario <= 0 || !lido.isBool())
        return rest::Response::error(400, QStringLiteral("MarcaLido: ID, IDUsuario e Lido são obrigatórios"));
    // A sessão que já tem uma transação aberta marca dentro dela; as outras, numa transação própria.
    std::optional<orm::Database::Transaction> tr;
    if (Banco.transactionOwner() == 0 || Banco.transactionOwner() != orm::Database::currentOwner()) {
        try {
            tr.emplace(Banco);
        } catch (const std::exception& e) {
            return rest::Response::error(503, QString::fromUtf8(e.what()));
        }
    }
    TSQLTicketsItem item;
    if (!Banco.retrieve(item, id))
        return rest::Response::error(404, QStringLiteral("MarcaLido: o item %1 não existe").arg(id));
    const QString novo = MudaLidoPor(item.LidoPor, usuario, lido.toBool());
    if (novo != item.LidoPor) {
        item.LidoPor = novo;
        if (!Banco.update(item))
            return rest::Response::error(500, Banco.lastErrorText());
    }
    if (tr && !tr->commit())
        return rest::Response::error(500, Banco.lastErrorText());
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("LidoPor"), novo}}).toJson(QJsonDocument::Compact));
}

rest::Response TDB::PausaUsuario(const rest::Request& Pedido) {
    return PausaUsuarioNoBanco(*this, Pedido);
}

rest::Response PausaUsuarioNoBanco(orm::Database& Banco, const rest::Request& Pedido) {
    // A tela do fluxo de e-mails, cujo direito de alterar permite pausar.
    constexpr int IDTelaFluxo = 10;
    const QJsonObject o = QJsonDocument::fromJson(Pedido.body).object();
    const qint64 id = o.value(QStringLiteral("ID")).toInteger();
    rest::Response recusaAutor;
    const std::optional<qint64> autorDoPedido =
        AutorDoPedido(Banco, Pedido, o.value(QStringLiteral("IDUsuario")).toInteger(),
                      QStringLiteral("PausaUsuario"), &recusaAutor);
    if (!autorDoPedido)
        return recusaAutor;
    const qint64 quem = *autorDoPedido;
    const QJsonValue pausa = o.value(QStringLiteral("EmPausa"));
    if (id <= 0 || quem <= 0 || !pausa.isBool())
        return rest::Response::error(
            400, QStringLiteral("PausaUsuario: ID, EmPausa e IDUsuario são obrigatórios"));
    std::optional<orm::Database::Transaction> tr;
    if (Banco.transactionOwner() == 0 || Banco.transactionOwner() != orm::Database::currentOwner()) {
        try {
            tr.emplace(Banco);
        } catch (const std::exception& e) {
            return rest::Response::error(503, QString::fromUtf8(e.what()));
        }
    }
    TSQLUsuarios autor;
    bool pode = Banco.retrieve(autor, quem) && !autor.Inativo;
    if (pode && !autor.Administrador) {
        TSQLGruposAcesso grupo;
        pode = autor.IDGrupo > 0 && Banco.retrieve(grupo, autor.IDGrupo) &&
               grupo.AcessosATela(IDTelaFluxo).contains(acAltera);
    }
    if (!pode)
        return rest::Response::error(
            409, QStringLiteral("PausaUsuario: Seu usuário não tem permissão para pausar ou retomar a "
                                "distribuição de e-mails!"));
    TSQLUsuarios u;
    if (!Banco.retrieve(u, id))
        return rest::Response::error(404, QStringLiteral("PausaUsuario: o usuário %1 não existe").arg(id));
    if (u.Inativo)
        return rest::Response::error(409, QStringLiteral("PausaUsuario: o usuário está inativo."));
    // A linha foi lida dentro da transação: só os campos da pausa mudam ao gravá-la.
    u.EmPausa = pausa.toBool();
    u.EmPausaPor = u.EmPausa ? int(quem) : 0;
    u.EmPausaEm = u.EmPausa ? orm::nowDayCount() : 0.0;
    if (!Banco.update(u))
        return rest::Response::error(500, Banco.lastErrorText());
    if (tr && !tr->commit())
        return rest::Response::error(500, Banco.lastErrorText());
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("EmPausa"), u.EmPausa},
                                  {QStringLiteral("EmPausaPor"), u.EmPausaPor},
                                  {QStringLiteral("EmPausaEm"), orm::dayCountToIso(u.EmPausaEm)}})
            .toJson(QJsonDocument::Compact));
}

bool TDB::ReiniciaServidorRelatorios() {
    std::function<void()> reinicio;
    {
        std::lock_guard trava(travaRelatorios_);
        reinicio = reinicioRelatorios_;
    }
    if (!reinicio)
        return false;
    reinicio();
    return true;
}

rest::Response TDB::ResetaServidorRelatorios(const rest::Request&) {
    // O reinício espera as renderizações em curso: roda aqui, na thread do pedido, e a thread
    // principal (descoberta de eventos, janelas, temporizadores) segue atendendo.
    ReiniciaServidorRelatorios();
    rest::Response r;
    r.contentType = "text/plain; charset=UTF-8";
    return r;
}

namespace {

// As conferências de senha do servidor (Argon2id de 64 MB cada): poucas ao mesmo tempo no servidor
// todo e uma por sessão. Um pedido que não acha vez é recusado na hora, sem esperar: uma enxurrada
// não junta memória nem prende as threads do serviço.
class TVezDeConferirSenha {
public:
    static constexpr int Maximo = 4;

    // Vazio quando a vez foi tomada (Solta devolve); senão a resposta de recusa.
    std::optional<rest::Response> Toma(quint64 Sessao) {
        std::scoped_lock trava(trava_);
        if (sessoes_.contains(Sessao))
            return rest::Response::error(
                429, QStringLiteral("Uma conferência de senha desta sessão já está em curso; tente de novo "
                                    "em instantes"));
        if (sessoes_.size() >= Maximo)
            return rest::Response::error(
                503, QStringLiteral("O servidor está conferindo outras senhas; tente de novo em instantes"));
        sessoes_.insert(Sessao);
        return std::nullopt;
    }
    void Solta(quint64 Sessao) {
        std::scoped_lock trava(trava_);
        sessoes_.remove(Sessao);
    }

private:
    std::mutex trava_;
    QSet<quint64> sessoes_;
};

TVezDeConferirSenha VezDeConferirSenha;

} // namespace

rest::Response TDB::AdminComSenhaInicial(const rest::Request& Pedido) {
    if (std::optional<rest::Response> recusa = VezDeConferirSenha.Toma(Pedido.session))
        return std::move(*recusa);
    struct Solta {
        quint64 Sessao;
        ~Solta() { VezDeConferirSenha.Solta(Sessao); }
    } solta{Pedido.session};
    bool inicial = false;
    const QString senha = GetCfgIni(QStringLiteral("SenhaAdminInicial"), QString());
    if (!senha.isEmpty()) {
        const std::unique_ptr<orm::ResultTable> admin =
            query(QStringLiteral("SELECT Senha FROM Usuarios WHERE Login=?"), {QStringLiteral("ADMIN")});
        inicial = admin && admin->rowCount() > 0 && ConfereSenha(senha, admin->value(0, 0).toString());
    }
    return rest::Response::json(
        QJsonDocument(QJsonObject{{QStringLiteral("result"), inicial}}).toJson(QJsonDocument::Compact));
}

void TDB::DefineReinicioRelatorios(std::function<void()> Reinicio) {
    std::lock_guard trava(travaRelatorios_);
    reinicioRelatorios_ = std::move(Reinicio);
}

// ---------------------------------------------------------------------------------------------
// TDM

namespace {
// A fila de pastas a apagar do módulo de dados; o gancho a lê nas threads do serviço HTTP.
std::unique_ptr<TApagaPastas> FilaApagaPastas;
std::atomic<TApagaPastas*> ApagaPastasAtiva{nullptr};
} // namespace

TDM::TDM() {
    DM = this;
    DefineModuloDados(this);
    try {
        IniciaLogFramework();
        // As datas saem sempre no formato curto "dd/mm/yyyy": as rotinas de formatação usam um
        // formato fixo, nunca o do processo.
        PathDB = GetCfgIni(QStringLiteral("PathDB"), PathExe() + QStringLiteral("V2.db3"));
        PortaServidor = GetCfgIni(QStringLiteral("Porta"), QStringLiteral("8080"));
        FModeloDB.reset(CriaModeloDB());
        CriaDB();
        IniciaServidor();
        AbreConfigGlobal();
        // A fila de pastas a apagar (com seu temporizador) e a lista das caixas que deixam os
        // e-mails no servidor POP3.
        FilaApagaPastas = std::make_unique<TApagaPastas>(*FDados);
        FilaApagaPastas->Inicia();
        FilaApagaPastas->VerificaCaixasQueDeixamEmailNoServidor();
        ApagaPastasAtiva = FilaApagaPastas.get();
    } catch (...) {
        ApagaPastasAtiva = nullptr;
        FilaApagaPastas.reset();
        FServidorHttp.reset();
        DefineModuloDados(nullptr);
        DM = nullptr;
        throw;
    }
}

TDM::~TDM() {
    FServidorHttp.reset();
    if (FDados)
        FDados->setChangeHook({});
    ApagaPastasAtiva = nullptr;
    FilaApagaPastas.reset();
    if (DM == this) {
        DefineModuloDados(nullptr);
        DM = nullptr;
    }
}

QString TDM::UltimoErro(TRetornaUltimoErro) {
    return QString();
}

QString TDM::PegaUltimoErro() {
    return QString();
}

void TDM::CriaDB() {
    try {
        FDados = std::make_unique<TDB>(PathDB, *FModeloDB);
        FDados->open();
        FDados->createMissingTables();
        const std::unique_ptr<orm::ResultTable> versao = FDados->query(QStringLiteral("PRAGMA user_version"));
        if (!versao)
            throw orm::Error(FDados->lastErrorText());
        if (versao->rowCount() == 0 || versao->value(0, 0).toInt() == 0) {
            if (!CreateSQLTrigger(TSQLClientes::Def(), TRIGGER_ClientesBeforeDelete) ||
                !CreateSQLTrigger(TSQLTickets::Def(), TRIGGER_TicketsBeforeDelete))
                throw orm::Error(QStringLiteral("Não foi possível criar os gatilhos: ") +
                                 FDados->lastErrorText());
            if (!FDados->execute(QStringLiteral("PRAGMA user_version=1")))
                throw orm::Error(FDados->lastErrorText());
        }
        CriaIndices(*FDados);
        CriaGatilhosAdministrador();
    } catch (const std::exception& E) {
        Mensagem(QStringLiteral("Erro ao inicializar o Servidor !! Erro:") + QString::fromUtf8(E.what()),
                 QStringLiteral("Erro"), MB_ICONERROR);
        KillApplication(false);
    }

    FDados->setChangeHook([this](orm::Change Alteracao, const orm::TableDef& Tabela, qint64 ID) {
        UpdateDados(Alteracao, Tabela, ID);
    });
    CriaAdministrador();
    // Uma senha de usuário guardada como digitada (instalações antigas) vira resumo: a entrada de
    // cada agente no serviço só conhece o resumo.
    const int convertidas = ConverteSenhasAntigas(*FDados);
    if (convertidas < 0)
        Loga(QStringLiteral("Não foi possível converter as senhas antigas: ") + FDados->lastErrorText());
}

void TDM::CriaGatilhosAdministrador() {
    // O último administrador ativo fica, qualquer que seja o caminho da gravação (registro, campo,
    // lote, exclusão, serviço): a gravação que o tiraria é desfeita com este texto.
    const QString fica =
        QStringLiteral("WHEN coalesce(OLD.Administrador,0)<>0 AND coalesce(OLD.Inativo,0)=0 AND NOT EXISTS "
                       "(SELECT 1 FROM Usuarios WHERE coalesce(Administrador,0)<>0 AND "
                       "coalesce(Inativo,0)=0) BEGIN SELECT RAISE(ABORT, '%1'); END")
            .arg(TextoUltimoAdministrador);
    for (const QString& gatilho :
         {QStringLiteral("CREATE TRIGGER IF NOT EXISTS Usuarios_UltimoAdministrador_Altera AFTER UPDATE ON "
                         "Usuarios ") +
              fica,
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS Usuarios_UltimoAdministrador_Apaga AFTER DELETE ON "
                         "Usuarios ") +
              fica})
        if (!FDados->execute(gatilho))
            throw orm::Error(QStringLiteral("Não foi possível criar os gatilhos: ") +
                             FDados->lastErrorText());
}

void TDM::UpdateDados(orm::Change Alteracao, const orm::TableDef& Tabela, qint64 ID) {
    // Itens apagados: a pasta do item vai para a fila de pastas a apagar e, quando a caixa deixa
    // os e-mails no servidor POP3, o pedido de apagar a mensagem lá é registrado.
    if (TApagaPastas* fila = ApagaPastasAtiva.load())
        fila->UpdateDados(Alteracao, Tabela, ID);
}

void TDM::CriaAdministrador() {
    const auto existente =
        TSQLUsuarios::CriaEPopula(QStringLiteral("LOGIN=?"), QVariantList{QStringLiteral("ADMIN")});
    if (existente->fillOne())
        return;
    const QString senha = GetCfgIni(QStringLiteral("SenhaAdminInicial"), QString());
    if (senha.isEmpty()) {
        Loga(QStringLiteral(
            "O usuário ADMIN não foi criado: a configuração SenhaAdminInicial de cfg_servidor.ini "
            "está vazia ou ausente."));
        return;
    }
    TSQLUsuarios admin;
    admin.Login = QStringLiteral("ADMIN");
    admin.Nome = QStringLiteral("Administrador");
    admin.Senha = GeraHashSenha(senha);
    admin.Administrador = true;
    if (FDados->add(admin, true, false) <= 0)
        Loga(QStringLiteral("Não foi possível criar o usuário ADMIN: ") + FDados->lastErrorText());
}

void TDM::DefineContaServico() {
    // A conta Admin do serviço HTTP fica com a senha da configuração SenhaAdmin; guardada só como
    // verificador (quem lê o banco não entra com ele). Só é trocada quando a senha mudou, para
    // que os programas que guardaram a chave derivada continuem entrando (a forma antiga, que
    // guardava a própria chave, vira verificador com o mesmo sal quando o serviço inicia).
    const QString senha = GetCfgIni(QStringLiteral("SenhaAdmin"), QStringLiteral("draklim"));
    const auto atual = FDados->query(
        QStringLiteral("SELECT PasswordHashHexa FROM AuthUser WHERE LogonName=?"), {QStringLiteral("Admin")});
    if (atual && atual->rowCount() > 0) {
        const rest::auth::StoredKey chave = rest::auth::parseStoredKey(atual->value(0, 0).toString());
        if (rest::auth::matches(chave, senha))
            return;
    }
    if (!FServidorHttp->setAccount(QStringLiteral("Admin"), senha))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar a conta Admin: %1")
                                     .arg(FDados->lastErrorText())
                                     .toStdString());
}

void TDM::IniciaServidor() {
    bool ok = false;
    const uint porta = PortaServidor.trimmed().toUInt(&ok);
    if (!ok || porta > 65535)
        throw std::runtime_error(
            QStringLiteral("Porta inválida em cfg_servidor.ini: \"%1\"").arg(PortaServidor).toStdString());

    rest::Server::Options opcoes;
    opcoes.root = FModeloDB->root();
    opcoes.port = static_cast<quint16>(porta);
    opcoes.threads = 32;
    // Cada thread do serviço com a pilha do relatório de falhas: um estouro de pilha nela ainda
    // grava o relatório.
    opcoes.threadStarted = [] { ui::installThreadSignalStack(); };
    // Cada agente entra com a sua conta; a do serviço fica para os programas do servidor.
    DefineContasDeUsuarios(opcoes, *FDados);
    // De outra máquina, a conta do serviço só confere a versão e baixa a atualização do cliente.
    LimitaContaServico(opcoes, {NomeIVersao, QStringLiteral("PegaArquivoDoServidor")},
                       EnderecosContaServico());
    FServidorHttp = std::make_unique<rest::Server>(*FDados, opcoes);

    rest::InterfaceService versao;
    versao.name = NomeIVersao;
    versao.contract = ContratoIVersao;
    versao.methods[QStringLiteral("PegaVersao")] = [](const rest::Request&) {
        return rest::Response::json(QJsonDocument(QJsonObject{{QStringLiteral("result"), VersaoIVersao}})
                                        .toJson(QJsonDocument::Compact));
    };
    FServidorHttp->registerInterface(std::move(versao));
    TDB* db = FDados.get();
    // A atualização do cliente vem antes da entrada do agente (o cliente confere a versão ao se
    // conectar, e a máquina do agente não guarda a senha do serviço): o serviço entrega sem sessão,
    // e só o programa do cliente e a sua assinatura (ArquivosServidos), que a assinatura garante.
    FServidorHttp->registerMethod(
        QStringLiteral("PegaArquivoDoServidor"),
        [db](const rest::Request& r) { return db->PegaArquivoDoServidor(r); }, false);
    FServidorHttp->registerMethod(QStringLiteral("MandaArquivoParaServidor"),
                                  [db](const rest::Request& r) { return db->MandaArquivoParaServidor(r); });
    FServidorHttp->registerMethod(QStringLiteral("MarcaLido"),
                                  [db](const rest::Request& r) { return db->MarcaLido(r); });
    FServidorHttp->registerMethod(QStringLiteral("PausaUsuario"),
                                  [db](const rest::Request& r) { return db->PausaUsuario(r); });
    FServidorHttp->registerMethod(QStringLiteral("MesclaClientes"),
                                  [db](const rest::Request& r) { return MesclaClientesNoBanco(*db, r); });
    FServidorHttp->registerMethod(QStringLiteral("GravaEmailsCliente"),
                                  [db](const rest::Request& r) { return GravaEmailsClienteNoBanco(*db, r); });
    FServidorHttp->registerMethod(QStringLiteral("GravaNovoCaso"),
                                  [db](const rest::Request& r) { return GravaNovoCasoNoBanco(*db, r); });
    FServidorHttp->registerMethod(QStringLiteral("GravaNovoCliente"),
                                  [db](const rest::Request& r) { return GravaNovoClienteNoBanco(*db, r); });
    FServidorHttp->registerMethod(QStringLiteral("ResetaServidorRelatorios"),
                                  [db](const rest::Request& r) { return db->ResetaServidorRelatorios(r); });
    FServidorHttp->registerMethod(QStringLiteral("AdminComSenhaInicial"),
                                  [db](const rest::Request& r) { return db->AdminComSenhaInicial(r); });
    // Onde o serviço de relatórios desta instalação atende: o cliente não precisa de configuração
    // própria para achá-lo.
    FServidorHttp->registerMethod(QStringLiteral("PortaRelatorios"), [](const rest::Request&) {
        return rest::Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("result"), int(PortaRelatoriosConfigurada())}})
                .toJson(QJsonDocument::Compact));
    });
    RegistraAcoesEmail(*FServidorHttp, *db);
    RegistraEntradaEmail(*FServidorHttp, *db);
    RegistraBilheteEventos(*FServidorHttp, *db);
    DefineContaServico();

    // Nenhuma sessão de cliente sobrevive a um início do servidor; limpa antes de atender.
    if (!FDados->execute(QStringLiteral("delete from UsuariosLogados")))
        Loga(QStringLiteral("Não foi possível limpar UsuariosLogados: ") + FDados->lastErrorText());

    // Os relatórios originais entram antes de o serviço atender: nenhum cliente vê a lista pela
    // metade nem o pacote ainda não consumido. O pacote tem tamanho limitado e entra numa
    // transação só, com buscas por índice: a espera é de instantes.
    VerificaRelatoriosOriginais();

    QString erro;
    if (!FServidorHttp->start(&erro))
        throw std::runtime_error(QStringLiteral("Não foi possível iniciar o servidor HTTP na porta %1: %2")
                                     .arg(PortaServidor, erro)
                                     .toStdString());
}

void TDM::VerificaRelatoriosOriginais() {
    // O pacote de relatórios originais (Relatorios.orig, ao lado do programa) é importado uma vez,
    // sem perguntar: um relatório de mesmo nome e pasta fica como está. O arquivo só sai depois de
    // uma importação completa; senão a próxima partida tenta de novo.
    const QString arquivo = PathExe() + pacote_relatorios::NomeOriginais;
    if (!QFile::exists(arquivo))
        return;
    QString erro;
    if (!pacote_relatorios::ImportaOriginais(*FDados, arquivo, &erro))
        Loga(QStringLiteral("Não foi possível importar os relatórios originais: ") + erro);
}

void TDM::AbreConfigGlobal() {
    const auto linha = TSQLConfigGlobal::CriaEPopula(QStringLiteral("id>?"), QVariantList{0});
    TSQLConfigGlobal& config = ConfigGlobal();
    if (linha->fillOne()) {
        config.copyFieldsFrom(*linha);
    } else {
        const TSQLConfigGlobal vazia;
        config.copyFieldsFrom(vazia);
    }
    if (config.LocalizacaoArquivos.isEmpty())
        config.LocalizacaoArquivos = PathExe() + QStringLiteral("Arquivo");
    const QString doTsl = TslCFG(QStringLiteral("LocalizacaoArquivos"), QString());
    if (!doTsl.isEmpty())
        config.LocalizacaoArquivos = doTsl;
    DefineProvedorLocalizacaoArquivos([] { return ConfigGlobal().LocalizacaoArquivos; });
}

QString TDM::ExecutaSQL(const QString& ASql, const QString& ARetorno) {
    try {
        const std::unique_ptr<orm::ResultTable> resultado = FDados->readOnlyQuery(ASql, {});
        if (!resultado || resultado->rowCount() == 0)
            return QString();
        const int coluna = resultado->columnIndex(ARetorno);
        return coluna < 0 ? QString() : resultado->value(0, coluna).toString();
    } catch (...) {
        return QString();
    }
}

bool TDM::EngineExecuteAll(const QString& SQL) {
    return FDados->executeAll(SQL);
}

void TDM::DerrubaSessoes() {
    FServidorHttp->dropAllSessions();
}

bool TDM::CopiaBancoOnline(const QString& Destino, const std::function<bool(int, int)>& Progresso,
                           QString* Erro) {
    return FDados->backupTo(Destino, 1024, Progresso, Erro);
}

void TDM::FechaBancoParaRestauracao() {
    FServidorHttp.reset();
    ApagaPastasAtiva = nullptr;
    FilaApagaPastas.reset();
    FDados->setChangeHook({});
    FDados->close();
}

bool TDM::CreateSQLTrigger(const orm::TableDef& aTable, const TSQLTrigger& Trigger) {
    if (FModeloDB->table(aTable.tableName) != &aTable)
        return false;
    static const char* const eventos[] = {"INSERT", "UPDATE", "DELETE", "UPDATE OF"};
    static const char* const momentos[] = {"BEFORE", "AFTER"};
    static const char* const tipos[] = {"FOR EACH ROW", "FOR EACH STATEMENT"};
    const QString evento = QLatin1String(eventos[Trigger.TriggerEvent]);
    const QString momento = QLatin1String(momentos[Trigger.TriggerTime]);
    const QString nome =
        QStringLiteral("TRG_") + aTable.tableName + u'_' + momento.front() + evento.front() + u'R';
    const QChar cr(13);
    const QString sql = QStringLiteral("DROP TRIGGER IF EXISTS [") + nome + QStringLiteral("];") + cr +
                        QStringLiteral("CREATE ") +
                        (Trigger.IsTemporary ? QStringLiteral("TEMPORARY ") : QString()) +
                        QStringLiteral("TRIGGER IF NOT EXISTS [") + nome + u']' + cr + momento + u' ' +
                        evento + cr + QStringLiteral("ON ") + aTable.tableName + cr +
                        QLatin1String(tipos[Trigger.TriggerKind]) + cr + Trigger.WhenClause + cr +
                        QStringLiteral("BEGIN") + cr + Trigger.TriggerSQL + cr + QStringLiteral("END") + cr;
    return FDados->executeAll(sql);
}

// ---------------------------------------------------------------------------------------------
// Relatório de falhas

void InstalaRelatorioFalhas_Servidor() {
    const QString arquivo = PathAppData() + QStringLiteral("vbugreport.txt");
    QDir().mkpath(PathAppData());
    ui::installCrashHandlers(arquivo);
    ui::setExceptionHandler([arquivo](const QString&, const QString& Relatorio) {
        GravaArquivoPrivado(arquivo, Relatorio.toUtf8());
    });
}
