#pragma once
// Underlines the misspelt words of a text document as it is typed (a wavy red line), block by
// block, and again everywhere when the checker changes (the dictionary arrived, a word was added).
#include "platform/spell/Checker.h"

#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace spell {

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    Highlighter(Checker* checker, QTextDocument* document);

    Checker* checker() const { return checker_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    QPointer<Checker> checker_;
    QTextCharFormat format_;
};

} // namespace spell
