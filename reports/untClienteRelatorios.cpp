/*
 * Talks to the report service through one REST client and turns its JSON or streamed replies into
 * lists and pages. The account and timeouts are handed to that client, Conecta opens the session,
 * and the calls then ask for lists or a rendered report. Failures are reported by the return
 * value, with the text kept in FErro until a later call replaces or clears it.
 */
#include "reports/untClienteRelatorios.h"

#include "platform/report/PageStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A value that is missing or not an array gives an empty list, and an element that is not a string
// gives an empty text, so positions are kept.
QStringList Textos(const QJsonValue& v) {
    QStringList l;
    for (const QJsonValue& e : v.toArray())
        l << e.toString();
    return l;
}

} // namespace

TClienteRelatorios::TClienteRelatorios(const orm::Model& Modelo, const QString& Servidor, quint16 Porta,
                                       const QString& Raiz)
    : FCliente(std::make_unique<rest::Client>(Modelo, Servidor, Porta, Raiz)) {}

TClienteRelatorios::~TClienteRelatorios() = default;

void TClienteRelatorios::DefineConta(const QString& Usuario, const QString& Senha) {
    FCliente->setCredentials(Usuario, Senha);
}

void TClienteRelatorios::DefineTempos(int ConexaoMs, int TotalMs) {
    FCliente->setTimeouts(ConexaoMs, TotalMs);
}

bool TClienteRelatorios::Conecta() {
    const bool ok = FCliente->connect();
    FErro = ok ? QString() : FCliente->lastErrorText();
    return ok;
}

// Both output lists are left untouched when the call fails. They are replaced only after a reply
// arrives, and a key absent from it gives an empty list.
bool TClienteRelatorios::ParametrosSessao(QStringList& Lista, QStringList& Templates) {
    const auto r = FCliente->callMethod(QStringLiteral("ParametrosSessao"), QByteArray());
    if (!r) {
        FErro = FCliente->lastErrorText();
        return false;
    }
    const QJsonObject o = QJsonDocument::fromJson(*r).object();
    Lista = Textos(o.value(QStringLiteral("Lista")));
    Templates = Textos(o.value(QStringLiteral("Templates_Lista")));
    FErro.clear();
    return true;
}

// An empty list means the service answered with no names; nullopt means the call itself failed.
std::optional<QStringList> TClienteRelatorios::Diretorio() {
    const auto r = FCliente->callMethod(QStringLiteral("Diretorio"), QByteArray());
    if (!r) {
        FErro = FCliente->lastErrorText();
        return std::nullopt;
    }
    FErro.clear();
    return Textos(QJsonDocument::fromJson(*r).object().value(QStringLiteral("Report Files")));
}

std::optional<report::PageList> TClienteRelatorios::GeraRelatorio(const TValoresRelatorio& V,
                                                                  const TAoChegar& AoChegar) {
    QJsonObject o{{QStringLiteral("Template"), V.sTemplate},
                  {QStringLiteral("Titulo"), V.sTitulo},
                  {QStringLiteral("Descricao"), V.sDescricao},
                  {QStringLiteral("Parametros"), V.sParametros},
                  {QStringLiteral("Parametros_Descricao"), V.sParametros_Descricao},
                  {QStringLiteral("IdRel"), V.sIdRel}};
    // These three keys are left out when empty, while the ones above are sent even if blank.
    if (!V.sEmpresas.isEmpty())
        o.insert(QStringLiteral("Empresas"), V.sEmpresas);
    if (!V.sOrdem.isEmpty())
        o.insert(QStringLiteral("Ordem"), V.sOrdem);
    if (!V.sUsuario.isEmpty())
        o.insert(QStringLiteral("Usuario"), V.sUsuario);
    const QByteArray pedido = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (V.sIdRel.isEmpty()) {
        // Sem relatório o serviço só registra o pedido.
        if (!FCliente->callMethod(QStringLiteral("Relatorio"), pedido)) {
            FErro = FCliente->lastErrorText();
            return std::nullopt;
        }
        FErro.clear();
        return report::PageList{};
    }
    // As páginas chegam em partes enquanto o servidor renderiza; cada parte é lida ao chegar.
    report::PageStreamReader leitor;
    QString erroLeitura;
    bool interrompido = false;
    int vistas = 0;
    const bool ok =
        FCliente->callMethodStreaming(QStringLiteral("Relatorio"), pedido, [&](QByteArrayView parte) {
            // Exceptions from the reader or from AoChegar are caught here and kept as text, so
            // they do not travel through the client's streaming code. Returning false asks it to
            // stop.
            try {
                leitor.add(parte);
                // A part may complete no page, so the callback runs only when the count grows.
                // With totals of 0, 2, 2 and 5 after four parts, it is called twice, with 2 and
                // then 5 pages.
                if (AoChegar && leitor.pagesSoFar().pageCount() > vistas) {
                    vistas = leitor.pagesSoFar().pageCount();
                    if (!AoChegar(leitor.pagesSoFar())) {
                        interrompido = true;
                        return false;
                    }
                }
                return true;
            } catch (const std::exception& e) {
                erroLeitura = QString::fromUtf8(e.what());
                return false;
            }
        });
    // The reasons recorded by the lambda are checked before ok, because stopping the stream early
    // may also make the call report failure, and the client's text would then hide the real cause.
    if (interrompido) {
        FErro = QStringLiteral("O relatório foi interrompido");
        return std::nullopt;
    }
    if (!erroLeitura.isEmpty()) {
        FErro = erroLeitura;
        return std::nullopt;
    }
    if (!ok) {
        FErro = FCliente->lastErrorText();
        return std::nullopt;
    }
    // A call can succeed although the page stream lacks its end, so a partial report is refused
    // here instead of being returned as whole.
    if (!leitor.finished()) {
        FErro = QStringLiteral("A resposta do serviço de relatórios chegou incompleta");
        return std::nullopt;
    }
    FErro.clear();
    return leitor.take();
}

QString TClienteRelatorios::UltimoErro() const {
    return FErro;
}
