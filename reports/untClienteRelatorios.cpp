#include "reports/untClienteRelatorios.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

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

std::optional<QStringList> TClienteRelatorios::Diretorio() {
    const auto r = FCliente->callMethod(QStringLiteral("Diretorio"), QByteArray());
    if (!r) {
        FErro = FCliente->lastErrorText();
        return std::nullopt;
    }
    FErro.clear();
    return Textos(QJsonDocument::fromJson(*r).object().value(QStringLiteral("Report Files")));
}

std::optional<report::PageList> TClienteRelatorios::GeraRelatorio(const TValoresRelatorio& V) {
    QJsonObject o{{QStringLiteral("Template"), V.sTemplate},
                  {QStringLiteral("Titulo"), V.sTitulo},
                  {QStringLiteral("Descricao"), V.sDescricao},
                  {QStringLiteral("Parametros"), V.sParametros},
                  {QStringLiteral("Parametros_Descricao"), V.sParametros_Descricao},
                  {QStringLiteral("IdRel"), V.sIdRel}};
    if (!V.sEmpresas.isEmpty())
        o.insert(QStringLiteral("Empresas"), V.sEmpresas);
    if (!V.sOrdem.isEmpty())
        o.insert(QStringLiteral("Ordem"), V.sOrdem);
    const auto r =
        FCliente->callMethod(QStringLiteral("Relatorio"), QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!r) {
        FErro = FCliente->lastErrorText();
        return std::nullopt;
    }
    if (V.sIdRel.isEmpty()) {
        FErro.clear();
        return report::PageList{};
    }
    try {
        report::PageList p = report::PageList::fromBinary(*r);
        FErro.clear();
        return p;
    } catch (const std::exception& e) {
        FErro = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QString TClienteRelatorios::UltimoErro() const {
    return FErro;
}
