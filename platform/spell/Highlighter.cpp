/*
 * Formats each block's misspelt spans as Checker reports them, and does nothing once the checker
 * is gone.
 */
#include "platform/spell/Highlighter.h"

namespace spell {

Highlighter::Highlighter(Checker* checker, QTextDocument* document)
    : QSyntaxHighlighter(document), checker_(checker) {
    format_.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format_.setUnderlineColor(Qt::red);
    // Queued, so rehighlighting waits until the code that changed the checker has returned to the
    // event loop.
    if (checker_)
        connect(checker_, &Checker::changed, this, &QSyntaxHighlighter::rehighlight, Qt::QueuedConnection);
}

void Highlighter::highlightBlock(const QString& text) {
    if (!checker_)
        return;
    for (const WordSpan& span : checker_->misspelt(text))
        setFormat(span.start, span.length, format_);
}

} // namespace spell
