// DataInternetParaLocal sobre texto qualquer (inválida, ou uma data local válida), e sobre datas
// RFC 2822 montadas a partir da entrada, comparadas com a leitura do próprio Qt.
#include "monitor/untFuncoesEmail.h"

#include <QLocale>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QDateTime r =
        DataInternetParaLocal(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (r.isValid() && r.timeSpec() != Qt::LocalTime)
        std::abort();

    if (size < 10)
        return 0;
    const QDate dia(1970 + data[0] % 120, 1 + data[1] % 12, 1 + data[2] % 31);
    if (!dia.isValid())
        return 0;
    const QTime hora(data[3] % 24, data[4] % 60, data[5] % 60);
    const int zona = (data[6] % 24 - 12) * 3600 + (data[7] % 4) * 15 * 60;
    const QDateTime original(dia, hora, Qt::OffsetFromUTC, zona);
    QString texto = original.toString(Qt::RFC2822Date);
    if (data[8] & 1) // com o dia da semana
        texto.prepend(QLocale::c().dayName(dia.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", "));
    if (data[9] & 1)
        texto.replace(u' ', QStringLiteral("  "));
    const QDateTime lida = DataInternetParaLocal(texto);
    if (!lida.isValid() || lida != original || lida.timeSpec() != Qt::LocalTime)
        std::abort();
    return 0;
}
