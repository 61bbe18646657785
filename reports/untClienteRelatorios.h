// untClienteRelatorios: o lado do cliente do serviço de relatórios do servidor (porta 15265): a
// sessão assinada (com a conta do próprio usuário: o Login e a senha com que ele entra no cliente;
// a conta do serviço fica para o servidor), as listas de relatórios e de estilos, o diretório
// "Report Files" e o pedido de um relatório renderizado no servidor, que volta como lista de
// páginas do motor de relatórios.
#pragma once

#include "platform/report/PageList.h"
#include "platform/rest/Client.h"
#include "reports/untValoresRelatorio.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TClienteRelatorios {
public:
    TClienteRelatorios(const orm::Model& Modelo, const QString& Servidor, quint16 Porta,
                       const QString& Raiz = QStringLiteral("root"));
    ~TClienteRelatorios();

    // A conta da sessão: o Login e a senha do usuário (o serviço só lista e gera o que o grupo dele
    // libera), ou a conta do serviço.
    void DefineConta(const QString& Usuario, const QString& Senha);
    void DefineTempos(int ConexaoMs, int TotalMs);
    // Entra no serviço; false com UltimoErro().
    bool Conecta();

    // Os parâmetros de sessão: as linhas de "Lista" e os estilos de "Templates_Lista".
    bool ParametrosSessao(QStringList& Lista, QStringList& Templates);
    // Os nomes (IDs como texto) do volume "Report Files".
    std::optional<QStringList> Diretorio();
    // O relatório Valores.sIdRel renderizado no servidor com os valores dados; nullopt com
    // UltimoErro() (o texto do servidor quando ele recusou). AoChegar, quando dado, vê as páginas
    // lidas até ali a cada parte que traz páginas novas; devolver false interrompe o pedido.
    using TAoChegar = std::function<bool(const report::PageList& Parcial)>;
    std::optional<report::PageList> GeraRelatorio(const TValoresRelatorio& Valores,
                                                  const TAoChegar& AoChegar = {});

    QString UltimoErro() const;

private:
    std::unique_ptr<rest::Client> FCliente;
    QString FErro;
};
