// Date editors that take a date typed as a person writes it: the text read against the display
// format's numeric fields, and the keys typed into the editor after a click or a Tab.
#include "platform/widgets/DateEdit.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral("dd/MM/yyyy");
const QString kDataHora = QStringLiteral("dd/MM/yyyy HH:mm");
const QDateTime kBase(QDate(2026, 12, 18), QTime(9, 45));

struct CasoTexto {
    const char* texto;
    const char* formato;
    bool completo;
    QDateTime esperado; // invalid: no date
};

void PrintTo(const CasoTexto& c, std::ostream* os) {
    *os << '"' << c.texto << "\" " << c.formato << (c.completo ? " complete" : " on leaving");
}

class TextoDigitado : public testing::TestWithParam<CasoTexto> {};

TEST_P(TextoDigitado, ReadAgainstTheFormat) {
    const CasoTexto& c = GetParam();
    const QDateTime r = widgets::ParseTypedDateTime(QString::fromUtf8(c.texto), QString::fromUtf8(c.formato),
                                                    kBase, c.completo);
    EXPECT_EQ(r.isValid(), c.esperado.isValid());
    if (c.esperado.isValid())
        EXPECT_EQ(r, c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoDigitado,
    testing::Values(
        CasoTexto{"11/01/2026", "dd/MM/yyyy", true, QDateTime(QDate(2026, 1, 11), QTime(9, 45))},
        CasoTexto{"1/2/2026", "dd/MM/yyyy", true, QDateTime(QDate(2026, 2, 1), QTime(9, 45))},
        CasoTexto{"11012026", "dd/MM/yyyy", true, QDateTime(QDate(2026, 1, 11), QTime(9, 45))},
        // While typing, "11/01/20" is no date yet (the year goes on); on leaving, 2020.
        CasoTexto{"11/01/20", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"11/01/26", "dd/MM/yyyy", false, QDateTime(QDate(2026, 1, 11), QTime(9, 45))},
        CasoTexto{"110126", "dd/MM/yyyy", false, QDateTime(QDate(2026, 1, 11), QTime(9, 45))},
        CasoTexto{"110126", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"12/02/5", "dd/MM/yyyy", false, QDateTime()},
        CasoTexto{"31/02/2026", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"11/13/2026", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"11/01/2026/3", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"11-01-2026", "dd/MM/yyyy", true, QDateTime()},
        CasoTexto{"", "dd/MM/yyyy", false, QDateTime()},
        // Date and time: the time may be left out (the current one stays) or typed whole.
        CasoTexto{"11/01/2026", "dd/MM/yyyy HH:mm", true, QDateTime(QDate(2026, 1, 11), QTime(9, 45))},
        CasoTexto{"11/01/2026 14:30", "dd/MM/yyyy HH:mm", true, QDateTime(QDate(2026, 1, 11), QTime(14, 30))},
        CasoTexto{"11/01/2026 14", "dd/MM/yyyy HH:mm", true, QDateTime()},
        CasoTexto{"11/01/2026 14", "dd/MM/yyyy HH:mm", false, QDateTime(QDate(2026, 1, 11), QTime(14, 0))},
        CasoTexto{"11/01/2026 25:00", "dd/MM/yyyy HH:mm", true, QDateTime()},
        // Month names are not numeric fields: the editors leave such formats to Qt.
        CasoTexto{"11/01/2026", "dd MMM yyyy", true, QDateTime()}));

TEST(TextoParcial, DigitsAndSeparatorsOfTheFormatOnly) {
    for (const char* t : {"", "1", "11/", "11/0", "11/01/", "11/01/202", "1101202"})
        EXPECT_TRUE(widgets::MayBecomeDateTime(QString::fromUtf8(t), kData)) << t;
    for (const char* t : {"a", "11/01/20261", "111/", "11/01/2026/1", "110120261", "11.01"})
        EXPECT_FALSE(widgets::MayBecomeDateTime(QString::fromUtf8(t), kData)) << t;
    EXPECT_TRUE(widgets::MayBecomeDateTime(QStringLiteral("11/01/2026 14:3"), kDataHora));
}

// A window with something to leave to, and the editor under test.
class EditorDeData : public testing::Test {
protected:
    void SetUp() override {
        auto* l = new QVBoxLayout(&janela);
        antes = new QLineEdit(&janela);
        l->addWidget(antes);
        data = new widgets::DateEdit(kBase.date(), &janela);
        data->setDisplayFormat(kData);
        data->setCalendarPopup(true);
        l->addWidget(data);
        dataHora = new widgets::DateTimeEdit(kBase, &janela);
        dataHora->setDisplayFormat(kDataHora);
        l->addWidget(dataHora);
        depois = new QLineEdit(&janela);
        l->addWidget(depois);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        QObject::connect(data, &QDateEdit::dateChanged, [this](const QDate& d) { mudancas << d; });
    }

    // How a person gets into the editor: Tab from the field before, or a click at its start or end.
    void Entra(QDateTimeEdit* e, int modo) {
        antes->setFocus();
        QLineEdit* texto = e->findChild<QLineEdit*>();
        if (modo == 0)
            QTest::keyClick(antes, Qt::Key_Tab);
        else
            QTest::mouseClick(texto, Qt::LeftButton, {},
                              QPoint(modo == 1 ? 4 : texto->width() - 4, texto->height() / 2));
        ASSERT_TRUE(e->hasFocus());
    }

    QWidget janela;
    QLineEdit* antes = nullptr;
    QLineEdit* depois = nullptr;
    widgets::DateEdit* data = nullptr;
    widgets::DateTimeEdit* dataHora = nullptr;
    QList<QDate> mudancas;
};

TEST_F(EditorDeData, TypedKeysGiveTheDateTyped) {
    struct Caso {
        const char* teclas;
        QDate esperada; // invalid: the date before stays
    };
    const Caso casos[] = {
        {"11/01/2026", QDate(2026, 1, 11)},
        {"12/02/5", QDate()},
        {"05/03/2026", QDate(2026, 3, 5)},
        {"1/2/2026", QDate(2026, 2, 1)},
        {"11012026", QDate(2026, 1, 11)},
        {"12/02/26", QDate(2026, 2, 12)},
        {"31/02/2026", QDate()},
    };
    for (int modo = 0; modo < 3; ++modo) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.teclas) + (modo == 0   ? " after Tab"
                                                  : modo == 1 ? " click at start"
                                                              : " click at end"));
            data->setDate(kBase.date());
            mudancas.clear();
            Entra(data, modo);
            QTest::keyClicks(data, QString::fromUtf8(c.teclas));
            QTest::keyClick(data, Qt::Key_Tab);
            const QDate esperada = c.esperada.isValid() ? c.esperada : kBase.date();
            EXPECT_EQ(data->date(), esperada);
            EXPECT_EQ(data->findChild<QLineEdit*>()->text(), esperada.toString(kData));
            // Only a whole date is a value: no passing dates while typing.
            for (const QDate& d : std::as_const(mudancas))
                EXPECT_EQ(d, esperada) << d.toString(kData).toStdString();
        }
    }
}

TEST_F(EditorDeData, EnterTakesTheDateAndTheArrowsStillStep) {
    Entra(data, 0);
    QTest::keyClicks(data, QStringLiteral("3/4/26"));
    QTest::keyClick(data, Qt::Key_Return);
    EXPECT_EQ(data->date(), QDate(2026, 4, 3));
    // After Enter the next keys start a new date.
    QTest::keyClicks(data, QStringLiteral("07/08/2026"));
    EXPECT_EQ(data->date(), QDate(2026, 8, 7));
    data->setDate(QDate(2026, 12, 18));
    data->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(data, Qt::Key_Up);
    EXPECT_EQ(data->date(), QDate(2026, 12, 19));
}

TEST_F(EditorDeData, DateAndTimeTypedTogetherOrTheDateAlone) {
    Entra(dataHora, 1);
    QTest::keyClicks(dataHora, QStringLiteral("11/01/2026 14:30"));
    QTest::keyClick(dataHora, Qt::Key_Tab);
    EXPECT_EQ(dataHora->dateTime(), QDateTime(QDate(2026, 1, 11), QTime(14, 30)));
    Entra(dataHora, 2);
    QTest::keyClicks(dataHora, QStringLiteral("02/03/2026"));
    QTest::keyClick(dataHora, Qt::Key_Tab);
    EXPECT_EQ(dataHora->dateTime(), QDateTime(QDate(2026, 3, 2), QTime(14, 30)));
}

} // namespace
