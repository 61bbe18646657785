// untDecode: decodificação do texto que viaja em cabeçalhos e corpos de e-mail: palavras
// codificadas de cabeçalho, quoted-printable, Base64 e linhas uuencoded.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// Decodifica as palavras codificadas ("=?" charset "?" codificação "?" texto "?=") de um texto de
// cabeçalho, que é aparado antes. Codificações B, Q e U (maiúsculas ou minúsculas); sem a letra
// da codificação vale Q. Palavras codificadas vizinhas se juntam (o espaço entre elas some) e,
// quando têm o mesmo charset, seus bytes se juntam antes da conversão: um caractere partido entre
// duas palavras sai inteiro. ISO-8859-1 e US-ASCII são lidos como Windows-1252; charset
// desconhecido, ou UTF-8 que não é UTF-8 válido, também byte a byte como Windows-1252. Palavra
// fora da forma, ou cujo texto não decodifica, fica como está.
QString DecodificaPalavra(const QString& Palavra);

// Quoted-printable: "=" e dois dígitos hexadecimais (0-9 e A-F, só maiúsculas) viram o caractere
// desse código (0 a 255); "=" antes de CR LF, LF CR, CR ou LF é quebra suave e sai junto com a
// quebra; um "=" no fim do texto sai; qualquer outro "=" fica.
QString DecodificaQuotedPrintable(const QString& Texto);

// Base64 padrão. Espaços e quebras são pulados; "=" completa o último grupo e pode faltar.
// Qualquer outro caractere fora do alfabeto torna o texto inválido: *ok fica false e o resultado
// vazio. Caso contrário *ok (quando dado) fica true.
QByteArray DecodificaBase64(QStringView Texto, bool* ok = nullptr);

// Uma linha uuencoded: o primeiro caractere dá o número de bytes, cada caractere seguinte seis
// bits. Caracteres que faltam no fim de uma linha curta (espaços finais cortados pelo remetente)
// valem zero. Lança std::runtime_error("UUCODE: Message format error") para caractere fora da
// codificação.
QByteArray DecodificaLinhaUU(QStringView Linha);

// Valor de seis bits de um caractere uuencoded: "!" a "_" valem 1 a 63, o espaço e "`" valem 0.
// Lança std::runtime_error("UUCODE: Message format error") para qualquer outro.
int ValorCaractereUU(QChar c);

// O caractere do byte `codigo` em Windows-1252 (os cinco códigos indefinidos nessa página ficam
// com o próprio valor).
QChar CaractereWindows1252(unsigned char codigo);

// O texto de `bytes` no `charset` (nome MIME). ISO-8859-1 e US-ASCII são lidos como Windows-1252;
// charset desconhecido, e UTF-8 inválido, também como Windows-1252.
QString TextoNoCharset(const QByteArray& bytes, QStringView charset);
