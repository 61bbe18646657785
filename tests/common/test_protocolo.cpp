// Etiqueta de protocolo dos tickets e o conversor de bases que a forma.
#include "common/untBaseConverter.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/scripted_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The fixture puts a scripted bridge in place of the UI before each test, so what the converter
// shows ends up in ponte->messages() and can be compared as text. TearDown sets the bridge back to
// null, which keeps one test's bridge from reaching the next.
class ConversorTest : public ::testing::Test {
protected:
    void SetUp() override { ui::setBridge(ponte); }
    void TearDown() override { ui::setBridge(nullptr); }

    // As mensagens mostradas (cada uma respondida com OK).
    QStringList mensagens() const {
        QStringList textos;
        for (const auto& m : ponte->messages())
            textos << m.text;
        return textos;
    }

    // Built by the member initializer, so it already exists when SetUp hands it over. The table
    // tests below replace it for each row.
    std::shared_ptr<ui::ScriptedBridge> ponte = std::make_shared<ui::ScriptedBridge>();
};

// The label holds the last two digits of the year as two hexadecimal digits, then the ID as six
// base 36 digits padded with zeros, with a dot after the second of them. For 2147483647 in 2025,
// 25 becomes 19 and the ID becomes ZIK0ZJ, giving {19ZI.K0ZJ}. In 2100 the year part wraps to 00.
TEST(GeraProtocolo, EtiquetaDoIdEmBase36ComOAnoEmHexadecimal) {
    struct Caso {
        // Wider than the accepted range on purpose: 2147483648 has to reach GeraProtocolo
        // unwrapped to be refused there.
        qint64 id;
        int ano;
        const char* etiqueta; // nullptr: recusado
    };
    const Caso casos[] = {
        {1, 2025, "{1900.0001}"},     {35, 2025, "{1900.000Z}"},         {36, 2025, "{1900.0010}"},
        {46656, 2025, "{1900.1000}"}, {2147483647, 2025, "{19ZI.K0ZJ}"}, {1, 2026, "{1A00.0001}"},
        {1, 2099, "{6300.0001}"},     {1, 2100, "{0000.0001}"},          {0, 2025, nullptr},
        {-5, 2025, nullptr},          {2147483648LL, 2025, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "ID " << c.id << " em " << c.ano);
        const QDate dia(c.ano, 6, 15);
        // IDs below 1 or above 2147483647 raise std::invalid_argument, so no label exists for them
        // to compare.
        if (!c.etiqueta) {
            EXPECT_THROW(GeraProtocolo(c.id, dia), std::invalid_argument);
            continue;
        }
        const QString etiqueta = GeraProtocolo(c.id, dia);
        EXPECT_EQ(etiqueta, QString::fromLatin1(c.etiqueta));
        EXPECT_EQ(etiqueta.size(), 11);
    }
}

// One ID on two consecutive days. The first three characters are the brace and the year digits,
// and the rest must match because it depends on the ID alone.
TEST(GeraProtocolo, ViradaDoAnoMudaSoOsDigitosDoAno) {
    const QString dezembro = GeraProtocolo(777, QDate(2025, 12, 31));
    const QString janeiro = GeraProtocolo(777, QDate(2026, 1, 1));
    EXPECT_EQ(dezembro.left(3), "{19");
    EXPECT_EQ(janeiro.left(3), "{1A");
    EXPECT_EQ(dezembro.mid(3), janeiro.mid(3));
    // Sem data: a de hoje.
    EXPECT_EQ(GeraProtocolo(777), GeraProtocolo(777, QDate::currentDate()));
}

// BaseNum pads with zeros up to the width but does not cut: 255 at width 8 gives 000000FF, while
// 12345 at width 3 keeps its five digits. A negative number is written as a minus sign and its
// magnitude.
TEST_F(ConversorTest, LeituraDeBaseNum) {
    struct Caso {
        quint8 base;
        quint8 largura;
        qint32 numero;
        const char* texto;
    };
    const Caso casos[] = {
        {36, 0, 0, "0"},
        {36, 0, 35, "Z"},
        {36, 0, 36, "10"},
        {36, 0, 46656, "1000"},
        {36, 0, 2147483647, "ZIK0ZJ"},
        {2, 0, 5, "101"},
        {2, 0, 2147483647, "1111111111111111111111111111111"},
        {16, 8, 255, "000000FF"},
        {10, 3, 12345, "12345"},
        {16, 0, -255, "-FF"},
    };
    for (const Caso& c : casos) {
        // A quint8 streams as a character, hence the conversion to int to show the base as a
        // number.
        SCOPED_TRACE(testing::Message() << c.numero << " na base " << int(c.base));
        TBaseConverter conversor;
        conversor.SetBase(c.base);
        conversor.SetWidth(c.largura);
        conversor.SetNumber(c.numero);
        EXPECT_EQ(conversor.BaseNum(), QString::fromLatin1(c.texto));
    }
    EXPECT_EQ(ConverteBase(35, 36), "Z");
    EXPECT_EQ(ConverteBase(255, 16), "FF");
    EXPECT_TRUE(ponte->messages().empty());
}

TEST_F(ConversorTest, BaseELarguraForaDosLimitesFicamComOValorAnterior) {
    struct Caso {
        quint8 base;
        quint8 largura;
        const char* mensagem; // nullptr: aceito
    };
    const Caso casos[] = {
        {1, 0, "Invalid Base."}, {37, 0, "Invalid Base."}, {2, 0, nullptr},
        {36, 0, nullptr},        {16, 32, nullptr},        {16, 33, "Width must be between 0 and 36."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "base " << int(c.base) << ", largura " << int(c.largura));
        // A fresh bridge for each row, or messages from earlier rows would still be in the list.
        // An answer is queued just for the rows that expect a message.
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        if (c.mensagem)
            ponte->answerMessage(IDOK);
        TBaseConverter conversor; // base 16, largura 0
        conversor.SetBase(c.base);
        conversor.SetWidth(c.largura);
        if (c.mensagem) {
            // Comparing the whole list also proves that the message came once. Each refused row
            // breaks a single limit, so the other setter has nothing to report.
            EXPECT_EQ(mensagens(), QStringList{QString::fromLatin1(c.mensagem)});
            EXPECT_EQ(ponte->messages().front().flags & ui::MB_ICONMASK, MB_ICONINFORMATION);
        } else {
            EXPECT_TRUE(mensagens().isEmpty());
        }
        const bool baseAceita = c.base >= 2 && c.base <= 36;
        // A refused base leaves the converter at its initial 16, so 1 and 37 both read back as 16,
        // while 2 and 36 are kept.
        EXPECT_EQ(conversor.Base(), baseAceita ? c.base : 16);
        EXPECT_EQ(conversor.Width(), c.largura <= 32 ? c.largura : 0);
    }
}

// Reading a text back into Number. The limit is on the value and not on the length: 22 characters
// with leading zeros give 1, while ZZZZZZ, which is 2176782335, passes 2147483647 and is refused.
// An empty text counts as 0.
TEST_F(ConversorTest, EscritaDeBaseNum) {
    struct Caso {
        quint8 base;
        const char* texto;
        std::optional<qint32> numero; // vazio: Number fica como estava
        const char* mensagem;
    };
    const Caso casos[] = {
        {36, "ZIK0ZJ", 2147483647, nullptr},
        {36, "10", 36, nullptr},
        {2, "1111", 15, nullptr},
        {36, "", 0, nullptr},
        {36, "0000000000000000000001", 1, nullptr},
        {10, "2147483647", 2147483647, nullptr},
        {16, "G", 16, nullptr}, // o dígito não é conferido contra a base
        {36, "ZZZZZZ", std::nullopt, "Number too large."},
        {36, "10000000", std::nullopt, "Number too large."},
        {10, "2147483648", std::nullopt, "Number too large."},
        {36, "zz", std::nullopt, "Invalid Input:z"},
        {10, "12 3", std::nullopt, "Invalid Input: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << '"' << c.texto << "\" na base " << int(c.base));
        ponte = std::make_shared<ui::ScriptedBridge>();
        ui::setBridge(ponte);
        if (c.mensagem)
            ponte->answerMessage(IDOK);
        TBaseConverter conversor;
        conversor.SetBase(c.base);
        // No accepted row yields 77, so finding it afterwards shows that a refused text left
        // Number untouched.
        conversor.SetNumber(77);
        conversor.SetBaseNum(QString::fromLatin1(c.texto));
        EXPECT_EQ(conversor.Number(), c.numero.value_or(77));
        EXPECT_EQ(mensagens(), c.mensagem ? QStringList{QString::fromLatin1(c.mensagem)} : QStringList{});
    }
}

} // namespace
