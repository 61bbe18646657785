// untFaixaEmailLogica: as listas da faixa da tela de e-mails sem a janela: as caixas favoritas
// ("Caixas Favoritas") e as respostas mais usadas do agente (a galeria "Mais usadas"), lidas em
// trabalhos da tela; o que volta chega por sinal.
#pragma once

#include "client/email/logic/untComposicaoLogica.h"
#include "client/email/logic/untEmailsLogica.h"

#include <QObject>

struct TFavoritasLidas {
    bool JaExiste = false; // a caixa pedida já era favorita
    QList<TFavorita> Lista;
};

class TFaixaEmail : public QObject {
    Q_OBJECT
public:
    // Favoritas nos trabalhos dos painéis; as mais usadas nos seus.
    TFaixaEmail(TSessaoCliente& Sessao, TTrabalhos& Paineis, TTrabalhos& MaisUsadas, QObject* Dono = nullptr);

    // A caixa Adiciona entra ou a Apaga sai, e a lista é lida, num trabalho só. A mudança não tem
    // assunto (uma leitura mais nova não a cancela); a leitura só, sim.
    void CarregaFavoritas(int Adiciona = 0, int Apaga = 0);
    void CarregaMaisUsadas();
    // A contagem do uso de uma resposta e a galeria de novo, num trabalho só.
    void RegistraUso(qint64 IDResposta);

Q_SIGNALS:
    void FavoritasLidas(int Adiciona, int Apaga, const TResultadoDe<TFavoritasLidas>& Resultado);
    void MaisUsadasLidas(const QList<TRespostaMaisUsada>& Lista);

private:
    TSessaoCliente& sessao_;
    TTrabalhos& paineis_;
    TTrabalhos& maisUsadas_;
};
