#pragma once
// Extração dos arquivos compactados das mensagens (libzip).
#include <QString>
#include <QStringList>

namespace tarvo {

struct TResultadoExtracao {
    QStringList Entradas;  // nomes de todas as entradas, na ordem do arquivo
    QStringList Extraidas; // caminhos relativos dos arquivos gravados
};

// Extrai todas as entradas do zip para a pasta (criada quando falta). Entradas cujo caminho
// sairia da pasta (absolutas, com "..", com NUL) são puladas; só arquivos comuns são gravados.
// O total extraído e o número de entradas têm limite. Lança ErroTarvo quando o arquivo não
// abre ou passa dos limites.
TResultadoExtracao ExtraiZip(const QString& arquivoZip, const QString& pasta);

// Caminho relativo seguro da entrada ("" quando ela sairia da pasta).
QString CaminhoSeguro(const QString& nomeEntrada);

} // namespace tarvo
