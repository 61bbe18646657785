#include "model/dbModeloRemoto.h"

#include "common/untFuncoesGerais.h"

QString TModuloDadosRemoto::UltimoErro(TRetornaUltimoErro TipoRetorno) {
    const QString erro = PegaUltimoErro();
    if (erro.isEmpty())
        return QString();
    if (TipoRetorno == rueMensagem) {
        Mensagem(QStringLiteral("($LE) ") + erro, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return QString();
    }
    return erro;
}

QString TModuloDadosRemoto::PegaUltimoErro() {
    return cliente_.lastErrorText().trimmed();
}

bool TModuloDadosRemoto::ConectaServidor() {
    return cliente_.connect();
}
