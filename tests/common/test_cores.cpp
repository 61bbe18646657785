// A paleta de cores do cliente.
#include "common/untCores.h"

#include <gtest/gtest.h>

#include <utility>

// Checks the client's palette and the conversion of stored colour numbers in both directions. The
// palette fields are compared as hex strings through QColor::name; CorDoWindows then turns numbers
// into colours, and CorParaWindows has to give the same number back for each real colour.
TEST(Cores, AsNoveCoresDaPaleta) {
    const TCoresPermitidas cores;
    const std::pair<QColor, const char*> casos[] = {
        {cores.Preto, "#47464b"},      {cores.Branco, "#ffffff"},     {cores.Azul, "#55c4cf"},
        {cores.AzulClaro, "#bfe5f0"},  {cores.AzulEscuro, "#36517c"}, {cores.Verde, "#4db755"},
        {cores.VerdeClaro, "#a5cf49"}, {cores.Amarelo, "#dfad3d"},    {cores.Vermelho, "#dc5551"},
    };
    for (const auto& [cor, esperado] : casos)
        EXPECT_EQ(cor.name(), QLatin1String(esperado));
}

// Stored colours are Windows colour numbers (0x00BBGGRR); a few numbers mean "no colour".
TEST(Cores, WindowsColourNumbers) {
    const QColor padrao(1, 2, 3);
    const struct {
        qint64 numero;
        const char* esperado; // nullptr: the default comes back
    } casos[] = {
        {0x000000FF, "#ff0000"}, {0x0000FF00, "#00ff00"}, {0x00FF0000, "#0000ff"},
        {16777215, "#ffffff"},   {0, "#000000"},          {0x00336699, "#996633"},
        {536870911, nullptr},    {-16777201, nullptr},    {0x01000000, nullptr},
    };
    // The low byte is red, so 0x00336699 reads 99, 66, 33 and becomes #996633. 0x01000000 is one
    // past white and, like the negative number, gives back the default.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        const QColor cor = CorDoWindows(c.numero, padrao);
        EXPECT_EQ(cor.name(), c.esperado ? QString::fromLatin1(c.esperado) : padrao.name());
        if (c.esperado) {
            EXPECT_EQ(CorParaWindows(cor), c.numero);
        }
    }
    // With no default passed, the result is an invalid colour, which converts back to the same
    // number.
    EXPECT_FALSE(CorDoWindows(CorWindowsNenhuma).isValid());
    EXPECT_EQ(CorParaWindows(QColor()), CorWindowsNenhuma);
}
