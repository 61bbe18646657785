// ValorCabecalho sobre linhas quaisquer: a primeira linha da entrada é o nome procurado.
#include "monitor/untFuncoesEmail.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString entrada = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype quebra = entrada.indexOf(u'\n');
    const QString nome = quebra < 0 ? entrada : entrada.left(quebra);
    const QString texto = quebra < 0 ? QString() : entrada.mid(quebra + 1);
    const QString valor = ValorCabecalho(nome, texto);
    if (valor.contains(u'\t'))
        std::abort();
    return 0;
}
