// untValoresRelatorio: os valores de um pedido de relatório, que o cliente manda e o serviço de
// relatórios usa (à parte do módulo de dados do serviço, que o cliente não conhece).
#pragma once

#include <QString>

// Os valores de um pedido de relatório (parâmetros de sessão do serviço de relatórios).
struct TValoresRelatorio {
    QString sTemplate;
    QString sIdRel;
    QString sEmpresas;
    QString sOrdem;
    QString sDescricao;
    QString sParametros;
    QString sParametros_Descricao;
    QString sTitulo;
    // O ID do usuário que pede (o serviço confere que é o da sessão); vazio: não vai.
    QString sUsuario;
};
