// untSenhas: as senhas da aplicação guardadas como resumo Argon2id (libsodium crypto_pwhash_str,
// com sal próprio e os limites interativos), usadas pelo servidor e pelo cliente.
#pragma once

#include <QString>

// O resumo da senha, na forma de texto "$argon2id$...". std::runtime_error quando a libsodium
// não pôde ser iniciada ou falta memória.
QString GeraHashSenha(const QString& Senha);

// O valor guardado já está na forma de resumo.
bool SenhaEmResumo(const QString& Guardada);

// Confere a senha digitada com o valor guardado: um resumo é conferido pela libsodium; um valor
// guardado que ainda não está na forma de resumo é comparado como digitado (quem confere troca-o
// pelo resumo depois do primeiro acesso certo).
bool ConfereSenha(const QString& Digitada, const QString& Guardada);
