/*
 * Hands the record operations the client held in cliente_, reports its last error and reconnects
 * it; while no client is set, Dados raises and the other calls answer empty or false.
 */
#include "model/dbModeloRemoto.h"

#include "common/untFuncoesGerais.h"

QString TModuloDadosRemoto::UltimoErro(TRetornaUltimoErro TipoRetorno) {
    const QString erro = PegaUltimoErro();
    // Text made only of blanks counts as no error, because PegaUltimoErro trims it.
    if (erro.isEmpty())
        return QString();
    if (TipoRetorno == rueMensagem) {
        Mensagem(QStringLiteral("($LE) ") + erro, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return QString();
    }
    return erro;
}

orm::Rest& TModuloDadosRemoto::Dados() {
    if (!cliente_)
        throw std::logic_error("a conexão com o servidor ainda não foi criada");
    return *cliente_;
}

QString TModuloDadosRemoto::PegaUltimoErro() {
    return cliente_ ? cliente_->lastErrorText().trimmed() : QString();
}

bool TModuloDadosRemoto::ConectaServidor() {
    return cliente_ && cliente_->connect();
}
