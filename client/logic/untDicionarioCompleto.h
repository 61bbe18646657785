// untDicionarioCompleto: o dicionário completo do corretor (o pt_BR do Hunspell do sistema),
// carregado uma vez por execução numa thread própria (TCarregarDicionario) enquanto o resto do
// cliente sobe. Existe responde Falso enquanto carrega; o dicionário é publicado inteiro (o
// Status passa a dcsPronto só depois dele pronto) e não muda mais.
#pragma once

#include "platform/spell/Dictionary.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

enum TDicionarioCompletoStatus { dcsPronto = 0, dcsCarregando = 1 };

// O dicionário do sistema (sem a extensão: .aff e .dic).
QString ArquivoDicionarioCompleto();

class TDicionarioCompleto : public QObject {
    Q_OBJECT
public:
    TDicionarioCompleto();
    ~TDicionarioCompleto() override;

    // Falso enquanto carrega; depois, se a palavra (em minúsculas, sem brancos em volta) está
    // escrita certo segundo o dicionário completo. Pode ser chamado de qualquer thread.
    bool Existe(const QString& APalavra) const;
    TDicionarioCompletoStatus Status() const {
        return TDicionarioCompletoStatus(status_.load(std::memory_order_acquire));
    }
    // O dicionário carregado (nulo enquanto carrega ou quando o arquivo falta).
    std::shared_ptr<const spell::Dictionary> Dicionario() const;

    // Guarda o dicionário e só então passa a dcsPronto (uma vez; chamado pela thread de carga).
    void Publica(std::shared_ptr<const spell::Dictionary> Dicionario);

Q_SIGNALS:
    // Emitido (da thread de carga) quando o Status passa a dcsPronto.
    void Pronto();

private:
    std::shared_ptr<const spell::Dictionary> dicionario_;
    std::atomic<int> status_{dcsCarregando};
};

// A instância do processo (nula antes de TCarregarDicionario::Inicia).
TDicionarioCompleto* DicionarioCompleto();

class TCarregarDicionario : public QThread {
    Q_OBJECT
public:
    // Cria a instância do processo (dcsCarregando) antes de tudo, liga AdicionaPalavraDicionario
    // a ela e inicia a carga do arquivo numa thread que se libera ao terminar. Chamadas seguintes
    // devolvem a mesma instância.
    static TDicionarioCompleto& Inicia(const QString& Base = ArquivoDicionarioCompleto());

protected:
    void run() override;

private:
    TCarregarDicionario(TDicionarioCompleto& Dicionario, const QString& Base);
    TDicionarioCompleto& dicionario_;
    QString base_;
};
