// Funções comuns que mexem em widgets.
#include "common/untFuncoesInterface.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextEdit>

TEST(VaiParaLinha, AcrescentaUmaLinhaQuandoFaltaEPoeOCursorNoComeco) {
    QTextEdit editor;
    editor.setPlainText("primeira\nsegunda");
    VaiParaLinha(&editor, 2);
    EXPECT_EQ(editor.textCursor().blockNumber(), 1);
    EXPECT_EQ(editor.textCursor().positionInBlock(), 0);

    VaiParaLinha(&editor, 3);
    EXPECT_EQ(editor.document()->blockCount(), 3);
    EXPECT_EQ(editor.textCursor().blockNumber(), 2);
    EXPECT_EQ(editor.toPlainText(), "primeira\nsegunda\n");

    VaiParaLinha(&editor, 1);
    EXPECT_EQ(editor.textCursor().position(), 0);
}
