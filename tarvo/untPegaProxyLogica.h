#pragma once
// O que o diálogo de proxy faz, sem a janela: o endereço e a porta sugeridos pelo proxy do
// ambiente e a gravação do bnm_prx.tsl.
#include <QString>

namespace tarvo {

struct TSugestaoProxy {
    QString Endereco;
    QString Porta;
};

// Separa um valor de proxy ("http://host:8080", "host:8080", "host") em endereço e porta;
// credenciais e a barra final de uma URL são descartadas.
TSugestaoProxy SeparaProxy(const QString& valor);
// A sugestão pelo proxy do ambiente (https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY).
TSugestaoProxy SugestaoDoAmbiente();
// Grava as configurações na pasta (senha selada); lança ErroTarvo na falha.
void SalvaProxy(const QString& pasta, const QString& endereco, const QString& porta, const QString& usuario,
                const QString& senha);

} // namespace tarvo
