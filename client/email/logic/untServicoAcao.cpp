#include "client/email/logic/untServicoAcao.h"

#include "common/untFuncoesGerais.h"
#include "platform/rest/Client.h"

#include <QJsonDocument>

TResultadoDe<QJsonObject> ChamaServico(const QString& Servico, const QJsonObject& Corpo,
                                       const QString& Oque) {
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return TResultado::Falha(Oque + QStringLiteral(": sem conexão com o servidor"));
    const auto r = cliente->callMethod(Servico, QJsonDocument(Corpo).toJson(QJsonDocument::Compact));
    if (!r) {
        const QString erro = cliente->lastErrorText();
        Loga(QStringLiteral("%1: %2").arg(Servico, erro));
        // A recusa do serviço (direito, usuário inativo) vem com o seu texto.
        const QString marca = Servico + QStringLiteral(": ");
        if (erro.contains(marca))
            return TResultado::Falha(erro.mid(erro.indexOf(marca) + marca.size()));
        // A ligação perdida é reconhecida (a pergunta de reconexão vale), o resto em palavras de gente.
        return FalhaDoServidor(Oque, erro);
    }
    return QJsonDocument::fromJson(*r).object();
}
