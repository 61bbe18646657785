// Qt's own texts in the programs' language: the standard buttons of a message box and the labels
// of Qt's own file dialog come out in Brazilian Portuguese once the translations are installed; the
// file dialogs a program opens are Qt's own (a desktop's native one ignores the translations); every
// button set the Qt bridge shows speaks Portuguese.
#include "platform/ui/guarded_application.h"
#include "platform/ui/qt_bridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The texts of a dialog's buttons, without their mnemonics.
QStringList ButtonTexts(const QWidget* dialog) {
    // findChildren searches the whole widget tree, so nested buttons count too. Buttons without
    // text, such as icon-only ones, are left out, and "&Sim" becomes "Sim".
    QStringList texts;
    for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty())
            texts << b->text().remove(u'&');
    return texts;
}

// Words that must not turn up once the translations are in. "OK" is not listed because the
// Portuguese sets use it as well.
const QStringList kEnglish{QStringLiteral("Cancel"),    QStringLiteral("Yes"),      QStringLiteral("No"),
                           QStringLiteral("Abort"),     QStringLiteral("Retry"),    QStringLiteral("Ignore"),
                           QStringLiteral("Try Again"), QStringLiteral("Continue"), QStringLiteral("Choose"),
                           QStringLiteral("Open"),      QStringLiteral("Save")};

} // namespace

TEST(QtTranslations, MessageBoxButtonsAndFileDialogsInPortuguese) {
    QTranslator* translator = ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_NE(translator, nullptr);
    {
        // The widgets are created after the translator is installed, so their texts are looked up
        // in Portuguese, and this block destroys them before the translator goes.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirme"), QStringLiteral("Fechar?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Sim"));
        EXPECT_EQ(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Não"));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));

        QFileDialog dialog;
        // Only Qt's own dialog has child widgets whose labels and buttons can be read here.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        QStringList labels;
        for (const QLabel* l : dialog.findChildren<QLabel*>())
            labels << l->text();
        EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(u'|').toStdString();
        for (const QPushButton* b : dialog.findChildren<QPushButton*>())
            EXPECT_NE(b->text().remove(u'&'), QStringLiteral("Cancel"));
    }
    // The translator is installed for the whole application, so it is taken out again to keep
    // Portuguese texts from reaching later tests. The test then deletes it.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// Every set of buttons the programs ask for through the bridge, with Qt's translations installed.
TEST(QtTranslations, EveryButtonSetOfTheBridgeInPortuguese) {
    QTranslator* translator = ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_NE(translator, nullptr);
    struct Case {
        int flags;
        QStringList texts;
    };
    // The order within a set doesn't matter, as both sides are sorted before comparing. Abort is
    // expected as "Cancelar", the same word as Cancel.
    const std::vector<Case> cases{
        {ui::MB_OK, {QStringLiteral("OK")}},
        {ui::MB_OKCANCEL, {QStringLiteral("OK"), QStringLiteral("Cancelar")}},
        {ui::MB_ABORTRETRYIGNORE,
         {QStringLiteral("Cancelar"), QStringLiteral("Repetir"), QStringLiteral("Ignorar")}},
        {ui::MB_YESNOCANCEL, {QStringLiteral("Sim"), QStringLiteral("Não"), QStringLiteral("Cancelar")}},
        {ui::MB_YESNO, {QStringLiteral("Sim"), QStringLiteral("Não")}},
        {ui::MB_RETRYCANCEL, {QStringLiteral("Repetir"), QStringLiteral("Cancelar")}},
        {ui::MB_CANCELTRYCONTINUE,
         {QStringLiteral("Cancelar"), QStringLiteral("Tentar Novamente"), QStringLiteral("Continuar")}},
    };
    ui::QtBridge bridge;
    for (const Case& c : cases) {
        QStringList texts;
        // Queued before message() because that call blocks. The zero timer fires once the box's
        // modal loop runs, and its reference to `texts` holds because message() returns within the
        // same pass.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            texts = ButtonTexts(box);
            // Closes the box so that message() returns and the loop can go on to the next set. The
            // answer itself is not checked here.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        bridge.message(QStringLiteral("Texto"), QStringLiteral("Título"), c.flags);
        for (const QString& t : texts)
            EXPECT_FALSE(kEnglish.contains(t)) << c.flags << " " << t.toStdString();
        // Button order depends on the platform's style, so sorted copies are compared: "Sim",
        // "Não" and "Não", "Sim" both become "Não", "Sim".
        QStringList sorted = texts, expected = c.texts;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected) << c.flags << " " << texts.join(u'|').toStdString();
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// A program's file dialog is Qt's own, so it is in Portuguese whatever the desktop's language.
TEST(QtTranslations, TheProgramsFileDialogsAreQtsOwnAndInPortuguese) {
    QTranslator* translator = ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_NE(translator, nullptr);
    // The test doesn't set this attribute itself. With it on, Qt draws the file dialog, which is
    // what lets the timer below find a QFileDialog as the active modal widget.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    QStringList texts;
    QTimer::singleShot(0, [&] {
        // The cast gives null both when no modal widget is active and when it is of another class.
        // `texts` then stays empty and the checks for the two Portuguese buttons fail.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        texts = ButtonTexts(dialog);
        dialog->reject();
    });
    // Blocks until the timer's slot rejects the dialog. The returned path is ignored, since only
    // the button texts matter.
    QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Destino"), QDir::tempPath());
    // Checked with contains, not equality, because ButtonTexts collects every button with a text
    // in the dialog, not just these two.
    EXPECT_TRUE(texts.contains(QStringLiteral("Escolher"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Cancelar"))) << texts.join(u'|').toStdString();
    for (const QString& t : texts)
        EXPECT_FALSE(kEnglish.contains(t)) << t.toStdString();
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
