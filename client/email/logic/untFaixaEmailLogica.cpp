/*
 * Reads and changes two lists for the e-mail ribbon, the favourite mailboxes and the most used
 * replies, without blocking the caller. Each request becomes a job on one of two runners passed in
 * by reference, and its result comes back as a signal. A request that changes something also
 * rereads the list in the same job, so the receiver gets the new state in one answer.
 */
#include "client/email/logic/untFaixaEmailLogica.h"

#include "client/logic/untBaseLogica.h"

TFaixaEmail::TFaixaEmail(TSessaoCliente& Sessao, TTrabalhos& Paineis, TTrabalhos& MaisUsadas, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), paineis_(Paineis), maisUsadas_(MaisUsadas) {}

void TFaixaEmail::CarregaFavoritas(int Adiciona, int Apaga) {
    TSessaoCliente* sessao = &sessao_;
    // An addition needs a positive Adiciona, while an Apaga other than zero deletes: (0, -3) is a
    // deletion, (-3, 0) a plain read.
    const bool muda = Adiciona > 0 || Apaga != 0;
    paineis_.Roda<TFavoritasLidas>(
        muda ? QString() : QStringLiteral("favoritas"),
        [sessao, Adiciona, Apaga]() -> TResultadoDe<TFavoritasLidas> {
            TFavoritasLidas lidas;
            if (Adiciona > 0) {
                const TResultadoFavorita a = AdicionaFavorita(*sessao, Adiciona);
                if (a == TResultadoFavorita::Falhou)
                    return FalhaDoServidor(QStringLiteral("Não foi possível adicionar a caixa às favoritas"));
                // A mailbox that was already a favourite is not a failure; the list is still read
                // and the flag travels with it.
                lidas.JaExiste = a == TResultadoFavorita::JaExiste;
            }
            if (Apaga != 0 && !ApagaFavorita(*sessao, Apaga))
                return FalhaDoServidor(QStringLiteral("Não foi possível apagar a caixa das favoritas"));
            TResultadoDe<QList<TFavorita>> lista = LeFavoritas(*sessao);
            if (!lista.Ok())
                return TResultado(lista);
            lidas.Lista = std::move(lista.Valor());
            return lidas;
        },
        [this, Adiciona, Apaga](TResultadoDe<TFavoritasLidas> r) {
            Q_EMIT FavoritasLidas(Adiciona, Apaga, r);
        });
}

void TFaixaEmail::CarregaMaisUsadas() {
    TSessaoCliente* sessao = &sessao_;
    maisUsadas_.Roda<QList<TRespostaMaisUsada>>(
        QStringLiteral("maisusadas"),
        [sessao] { return TResultadoDe<QList<TRespostaMaisUsada>>(::CarregaMaisUsadas(*sessao)); },
        [this](TResultadoDe<QList<TRespostaMaisUsada>> r) { Q_EMIT MaisUsadasLidas(r.Valor()); });
}

void TFaixaEmail::RegistraUso(qint64 IDResposta) {
    TSessaoCliente* sessao = &sessao_;
    maisUsadas_.Roda<QList<TRespostaMaisUsada>>(
        QStringLiteral("maisusadas"),
        [sessao, IDResposta] {
            // Counted before the list is read, so the gallery that comes back can already reflect
            // this use.
            RegistraUsoResposta(*sessao, IDResposta);
            return TResultadoDe<QList<TRespostaMaisUsada>>(::CarregaMaisUsadas(*sessao));
        },
        [this](TResultadoDe<QList<TRespostaMaisUsada>> r) { Q_EMIT MaisUsadasLidas(r.Valor()); });
}
