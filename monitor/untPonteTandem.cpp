#include "monitor/untPonteTandem.h"

#include "common/untFuncoesGerais.h"
#include "model/dbTickets.h"
#include "platform/crypto/SecretBox.h"
#include "platform/orm/DateTime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <memory>
#include <mutex>

#include <stdexcept>

#include <zip.h>

namespace {

// Valores fixos do Tandem.
constexpr int kWorkspace = 11;
constexpr int kWorkspaceClientes = 0;
constexpr int kOwner = 31;

QString DataHora(const QDateTime& Momento) {
    return Momento.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Compacta o arquivo com o nome Entrada dentro de Destino (trocando um que exista).
void Compacta(const QString& Arquivo, const QString& Entrada, const QString& Destino) {
    int erro = 0;
    zip_t* zip = zip_open(QFile::encodeName(Destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!zip)
        throw std::runtime_error(("Não foi possível criar " + Destino).toStdString());
    zip_source_t* fonte = zip_source_file(zip, QFile::encodeName(Arquivo).constData(), 0, -1);
    if (!fonte ||
        zip_file_add(zip, Entrada.toUtf8().constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        if (fonte)
            zip_source_free(fonte);
        const QString motivo = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw std::runtime_error(("Não foi possível compactar " + Arquivo + ": " + motivo).toStdString());
    }
    if (zip_close(zip) != 0) {
        const QString motivo = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(Destino);
        throw std::runtime_error(("Não foi possível gravar " + Destino + ": " + motivo).toStdString());
    }
}

} // namespace

std::optional<TConfigTandem> LeConfigTandem(QString* Erro) {
    TConfigTandem c;
    c.Banco.database = TslCFG(QStringLiteral("PathTandem"), QString());
    c.Banco.user = QStringLiteral("SYSDBA");
    c.Banco.charset = QStringLiteral("WIN1252");
    c.Banco.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
    const QString pasta = TslCFG(QStringLiteral("PastaTandem"), QString());
    c.Destinatario = TslCFG(QStringLiteral("DestinatarioTandem"), QString());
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
    c.Pasta = AddSlash(pasta);
    return c;
}

TPonteTandem::TPonteTandem(TConfigTandem Config) : config_(std::move(Config)) {}

QString TPonteTandem::NomeArquivo(const QString& Protocolo) {
    QString p = Protocolo;
    p.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('.'));
    return p;
}

void TPonteTandem::Conecta() {
    if (!banco_.connected())
        banco_.connect(config_.Banco);
}

void TPonteTandem::Desvia(const TSQLTicketsItem& Item, const QString& PastaItem) {
    const QString p = NomeArquivo(Item.Protocolo());
    if (p.isEmpty() || p.contains(QLatin1Char('/')) || p.contains(QLatin1Char('\\')) ||
        p.contains(QStringLiteral("..")))
        throw std::runtime_error("Protocolo inválido para o Tandem: " + Item.Protocolo().toStdString());
    Conecta();
    banco_.begin();
    QString arquivo;
    try {
        const QDateTime agora = QDateTime::currentDateTime();
        const QString hoje = agora.date().toString(QStringLiteral("yyyy-MM-dd"));
        const qint64 cliente = banco_.nextValue(QStringLiteral("GEN_CLIENTES_ID"));
        banco_.execute(QStringLiteral("insert into CLIENTES (id, id_workspace, Nome) values (?, ?, ?)"),
                       {cliente, kWorkspaceClientes, Item.Cliente});
        banco_.execute(
            QStringLiteral("insert into CLIENTES_EMAILS (id_cliente, id_workspace, email) values (?, ?, ?)"),
            {cliente, kWorkspaceClientes, Item.Cliente});
        banco_.execute(
            QStringLiteral("insert into PROTOCOLOS (id_cliente, id_workspace, id_owner, protocolo, assunto, "
                           "aberto_em, status, nro_emails) values (?, ?, ?, ?, ?, ?, ?, ?)"),
            {cliente, kWorkspace, kOwner, Item.Protocolo(), Item.Assunto,
             DataHora(orm::fromDayCount(Item.Criado_EM)), QStringLiteral("OPEN"), 1});
        const qint64 entrada = banco_.nextValue(QStringLiteral("GEN_ARQUIVO_ID"));
        banco_.execute(
            QStringLiteral("insert into INBOX (ID, ID_WORKSPACE, ID_OWNER, ID_CLIENTE, PROTOCOLO, DE, "
                           "DE_EMAIL, ASSUNTO, DATA, RECEBIDO_EM, ENVIADO_EM, PARA) values "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {entrada, kWorkspace, kOwner, cliente, Item.Protocolo(), Item.Cliente, Item.Cliente, Item.Assunto,
             hoje, DataHora(agora), DataHora(agora), config_.Destinatario});
        banco_.execute(
            QStringLiteral("insert into PROTOCOLOS_HISTORICO (id_workspace, protocolo, tipo, data, aux, "
                           "nome_arquivo) values (?, ?, ?, ?, ?, ?)"),
            {kWorkspace, Item.Protocolo(), QStringLiteral("0"), hoje, entrada,
             QStringLiteral("W000011\\") + p + QStringLiteral(".CTX")});

        // O texto: vazio fora das mensagens do sistema de pedidos.
        const QString texto = AddSlash(PastaItem) + QStringLiteral("texto");
        QSaveFile saida(texto);
        if (!saida.open(QIODevice::WriteOnly) || !saida.commit())
            throw std::runtime_error("Não foi possível gravar " + texto.toStdString());
        const QString pasta = config_.Pasta + QStringLiteral("dataN/W000011/");
        if (!QDir().mkpath(pasta))
            throw std::runtime_error("Não foi possível criar a pasta " + pasta.toStdString());
        const QString zip = pasta + p + QStringLiteral(".zip");
        arquivo = pasta + p + QStringLiteral(".ctx");
        Compacta(texto, QStringLiteral("texto"), zip);
        QFile::remove(arquivo);
        if (!QFile::rename(zip, arquivo)) {
            QFile::remove(zip);
            throw std::runtime_error("Não foi possível renomear " + zip.toStdString());
        }
        banco_.commit();
    } catch (...) {
        banco_.rollback();
        if (!arquivo.isEmpty())
            QFile::remove(arquivo);
        // Uma conexão perdida é refeita na próxima vez.
        banco_.disconnect();
        throw;
    }
}

void DesviaParaTandem(const TSQLTicketsItem& Item) {
    static std::mutex trava;
    static std::unique_ptr<TPonteTandem> ponte;
    std::scoped_lock lock(trava);
    if (!ponte) {
        QString erro;
        auto config = LeConfigTandem(&erro);
        if (!config)
            throw std::runtime_error(erro.toStdString());
        ponte = std::make_unique<TPonteTandem>(std::move(*config));
    }
    ponte->Desvia(Item, MontaDestino(Item));
}
