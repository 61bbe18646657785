// Skins applied by name, the standard look kept for an unknown name; icons from an icon font.
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Skins.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Puts the standard look back whatever a test did.
class Skins : public testing::Test {
protected:
    // The skin lives in the process-wide QApplication, not in a widget. Without this reset the
    // palette and style sheet of one test would still be on when the next one starts, and the
    // baseline read in AnUnknownNameChangesNothing would be wrong.
    void TearDown() override { widgets::applyStandardLook(); }
};

} // namespace

// The names are compared with a sorted copy, so skinNames() has to return them in QStringList's
// own case-sensitive order.
TEST_F(Skins, ListsTheirNamesSorted) {
    const QStringList names = widgets::skinNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Office2013White")));
    EXPECT_GE(names.size(), 4);
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    for (const QString& name : names) {
        const auto skin = widgets::findSkin(name);
        // An assertion, not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE(skin.has_value()) << name.toStdString();
        EXPECT_EQ(skin->name, name);
        EXPECT_FALSE(skin->styleSheet.isEmpty());
        EXPECT_TRUE(skin->accent.isValid());
        // Text reads on its window and base colours.
        const QColor text = skin->palette.color(QPalette::Text);
        const QColor base = skin->palette.color(QPalette::Base);
        // Lightness runs from 0 to 255, so black text (0) on a white base (255) differs by 255 and
        // passes, while mid grey (128) on white differs by 127 and fails.
        EXPECT_GT(std::abs(text.lightness() - base.lightness()), 150) << name.toStdString();
        // The dark flag has to agree with the palette: a window colour in the lower half of the
        // lightness range means dark.
        EXPECT_EQ(skin->dark, skin->palette.color(QPalette::Window).lightness() < 128);
    }
}

TEST_F(Skins, ApplyChangesTheWholeApplicationAtOnce) {
    QWidget existing; // a window already on screen follows too
    existing.show();
    ASSERT_TRUE(widgets::applySkin(QStringLiteral("Dark")));
    EXPECT_EQ(widgets::currentSkin(), QStringLiteral("Dark"));
    const auto dark = widgets::findSkin(QStringLiteral("Dark"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), dark->palette.color(QPalette::Window));
    EXPECT_EQ(qApp->styleSheet(), dark->styleSheet);
    // qWaitFor runs the event loop between checks, so a palette that reaches the widget through a
    // queued event still counts. The 5000 ms are a ceiling, not a fixed delay.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return existing.palette().color(QPalette::Window) == dark->palette.color(QPalette::Window); },
        5000));

    // Goes from one skin straight to another, with no standard look in between, so nothing of the
    // dark palette may remain.
    ASSERT_TRUE(widgets::applySkin(QStringLiteral("Office2013White")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              widgets::findSkin(QStringLiteral("Office2013White"))->palette.color(QPalette::Window));
}

TEST_F(Skins, AnUnknownNameChangesNothing) {
    // The baseline is read with no skin on. The end of the test compares against it again after a
    // skin has come and gone.
    const QColor before = QApplication::palette().color(QPalette::Window);
    const QString sheet = qApp->styleSheet();
    // The last name differs from a real skin only in the case of its letters, so the lookup has to
    // be exact.
    for (const QString& name : {QString(), QStringLiteral("NoSuchSkin"), QStringLiteral("office2013white")}) {
        EXPECT_FALSE(widgets::applySkin(name)) << name.toStdString();
        EXPECT_FALSE(widgets::findSkin(name).has_value());
    }
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(widgets::currentSkin(), QString());

    // With a skin on, an unknown name keeps that skin.
    ASSERT_TRUE(widgets::applySkin(QStringLiteral("Blue")));
    EXPECT_FALSE(widgets::applySkin(QStringLiteral("NoSuchSkin")));
    EXPECT_EQ(widgets::currentSkin(), QStringLiteral("Blue"));

    widgets::applyStandardLook();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(widgets::currentSkin(), QString());
}

TEST(Glyphs, DrawsAFontCharacterAndIsNullForAMissingFont) {
    EXPECT_TRUE(widgets::fontGlyphIcon(QStringLiteral("No Such Icon Font"), 0xf0e0).isNull());
    const QIcon icon = widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf0e0, Qt::red);
    // Stops here when the font is not installed, since the pixel checks below would then say
    // nothing about the drawing.
    ASSERT_FALSE(icon.isNull()) << "the FontAwesome font (fonts-font-awesome) is missing";
    // ARGB32 stores colours that are not multiplied by alpha, so a pixel can be compared directly
    // with qRgb below.
    const QImage image = icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(48, 48));
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                // Only fully opaque pixels are counted and compared. The smoothed edge of a glyph
                // is partly transparent and would not match pure red reliably.
                ++painted;
                EXPECT_EQ(image.pixel(x, y), qRgb(255, 0, 0));
            }
    // Integer arithmetic: 48 * 48 is 2304, divided by 5 gives 460, so at least 461 opaque pixels
    // are needed.
    EXPECT_GT(painted, 48 * 48 / 5); // a glyph fills its box, not a dot in a corner
}
