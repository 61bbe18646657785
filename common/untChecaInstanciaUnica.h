// untChecaInstanciaUnica: impede que uma segunda cópia do mesmo programa rode para o mesmo
// usuário.
#pragma once

#include <QString>

// Chamada por cada programa logo no início, com o nome da instância ("V2Servidor_v10",
// "V2Monitor_v10", "V2Cliente_v10") e o título do programa.
//
// - Quando o tsl.cfg dá "1" para a chave "pmi_" + NomeInstancia, volta sem checar: várias cópias
//   podem rodar.
// - Senão trava (flock) o arquivo NomeInstancia + ".lock" na pasta de execução do usuário
//   (XDG_RUNTIME_DIR) e guarda o descritor até o fim do processo; o sistema solta a trava em
//   qualquer fim do processo, inclusive por sinal.
// - Quando a trava já é de outro processo (ou o arquivo não pode ser criado), mostra
//   "O " + Titulo + " já se encontra em execução !!" e encerra com KillApplication, sem reinício.
// Exceções dos passos acima são ignoradas (o programa segue).
//
// PastaTrava, quando dada, é onde fica o arquivo da trava (criada quando falta) em vez da pasta
// de execução: o servidor passa a sua pasta de dados, de modo que a trava protege um banco e
// duas instalações (teste e produção, cada uma com sua pasta de dados) rodam lado a lado.
void VerificaInstanciaUnica(const QString& NomeInstancia, const QString& Titulo,
                            const QString& PastaTrava = QString());
