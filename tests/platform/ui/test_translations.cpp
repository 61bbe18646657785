// Qt's own texts in the programs' language: the standard buttons of a message box and the labels
// of Qt's own file dialog come out in Brazilian Portuguese once the translations are installed.
#include "platform/ui/guarded_application.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(QtTranslations, MessageBoxButtonsAndFileDialogsInPortuguese) {
    QTranslator* translator = ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_NE(translator, nullptr);
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirme"), QStringLiteral("Fechar?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Sim"));
        EXPECT_EQ(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Não"));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));

        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        QStringList labels;
        for (const QLabel* l : dialog.findChildren<QLabel*>())
            labels << l->text();
        EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(u'|').toStdString();
        for (const QPushButton* b : dialog.findChildren<QPushButton*>())
            EXPECT_NE(b->text().remove(u'&'), QStringLiteral("Cancel"));
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
