#pragma once
// The data module part of a program that reaches the server over HTTP (monitor, client): the
// record operations' connection, its last error and the reconnection.
#include "model/dbModelo.h"
#include "platform/rest/Client.h"

class TModuloDadosRemoto : public IModuloDados {
public:
    explicit TModuloDadosRemoto(rest::Client& cliente) : cliente_(&cliente) {}

    orm::Rest& Dados() override;
    // Empty when the last request succeeded; rueMensagem shows the error ("($LE) " + text) and
    // returns empty, rueString returns it.
    QString UltimoErro(TRetornaUltimoErro TipoRetorno) override;
    QString PegaUltimoErro() override;
    bool ConectaServidor() override;

    rest::Client& Cliente() { return static_cast<rest::Client&>(Dados()); }

protected:
    // For data modules that build their connection later.
    TModuloDadosRemoto() = default;
    void DefineCliente(rest::Client* cliente) { cliente_ = cliente; }

private:
    rest::Client* cliente_ = nullptr;
};
