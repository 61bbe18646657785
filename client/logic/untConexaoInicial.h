// untConexaoInicial: a conexão do início do programa (a entrada no serviço e a conferência de
// versão, que pode levar à atualização pelo servidor) numa thread própria, para que a janela de
// espera continue atendendo (repinta, move) enquanto o servidor responde. As perguntas da conexão
// (reconectar, procurar uma versão nova) chegam à pessoa pela ponte da interface, que as leva à
// thread da janela; a atualização, quando aceita, segue com as suas conferências e recomeça o
// programa como sempre.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>

class QThread;
class Tdm;

class TConexaoInicial : public QObject {
    Q_OBJECT
public:
    explicit TConexaoInicial(Tdm& Dm, QObject* Dono = nullptr);
    // Espera a thread (a conexão termina sempre: ela tem o seu próprio tempo-limite).
    ~TConexaoInicial() override;

    // Começa a conexão; o fim chega por Terminada, na thread deste objeto.
    void Inicia();
    bool Terminou() const { return terminou_; }
    bool Conectou() const { return conectou_; }

Q_SIGNALS:
    void Terminada(bool Conectou);

private:
    Tdm& dm_;
    QThread* thread_ = nullptr;
    std::atomic<bool> resultado_{false};
    bool terminou_ = false;
    bool conectou_ = false;
};
