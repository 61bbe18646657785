#pragma once
// Leitor pequeno de RTF: devolve o texto do documento (parágrafos, quebras, tabulações,
// caracteres \'hh em Windows-1252 e \uN em Unicode), sem formatação. Tabelas de fontes, cores,
// estilos, informações, figuras e destinos "\*" são ignorados.
#include <QByteArray>
#include <QString>

namespace tarvo {

// Lança ErroTarvo quando o texto não começa com "{\rtf".
QString RtfParaTexto(const QByteArray& rtf);

} // namespace tarvo
