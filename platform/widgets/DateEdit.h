// DateEdit: date and date-time editors that take a date typed as a person writes it.
//
// Qt's QDateTimeEdit edits one section at a time: a typed separator jumps a section, a click leaves
// the cursor inside a section that then keeps its old digits, so "11/01/2026" typed into a field that
// showed 18/12/2026 becomes 18/01/2026 or 11/12/0000. These editors read the typed text as a whole
// against the display format's numeric fields (day, month, year, hour, minute, second, in the
// format's order): the first key typed after the editor got the focus replaces the whole text, the
// text is a value as soon as it is a complete date (four-digit year; the time fields may be left
// out and keep the current time), and on leaving (or Enter) a two-digit year or the digits without
// separators ("110126", "11012026") are read too. A text that is no date when the editor is left
// goes back to the last value. Arrows, the calendar popup and formats with non-numeric fields keep
// Qt's behaviour.
#pragma once

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>

namespace widgets {

// Reads Text as a date-time against the numeric fields of Format. Complete: only the form a typing
// person ends with (all date fields, a four-digit year when the format has one); otherwise also a
// two-digit year (20yy) and the digits without separators. Fields of the format that the text leaves
// out (the time) come from Base. Invalid QDateTime when the text is no date.
QDateTime ParseTypedDateTime(const QString& Text, const QString& Format, const QDateTime& Base,
                             bool Complete);
// Whether Text may still become a date of Format by typing more (digits and the format's separators,
// no more fields or digits than the format has).
bool MayBecomeDateTime(const QString& Text, const QString& Format);
// Whether Format has only numeric fields (the editors take typed text only then).
bool HasNumericFieldsOnly(const QString& Format);

template <class Base> class TypedDateEditor : public Base {
public:
    using Base::Base;

protected:
    QValidator::State validate(QString& Text, int& Pos) const override {
        if (!HasNumericFieldsOnly(this->displayFormat()))
            return Base::validate(Text, Pos);
        const QDateTime v = ParseTypedDateTime(Text, this->displayFormat(), this->dateTime(), true);
        if (v.isValid() && v >= this->minimumDateTime() && v <= this->maximumDateTime())
            return QValidator::Acceptable;
        return MayBecomeDateTime(Text, this->displayFormat()) ? QValidator::Intermediate
                                                              : QValidator::Invalid;
    }
    void fixup(QString& Text) const override {
        if (!HasNumericFieldsOnly(this->displayFormat()))
            return Base::fixup(Text);
        const QDateTime v = ParseTypedDateTime(Text, this->displayFormat(), this->dateTime(), false);
        if (v.isValid() && v >= this->minimumDateTime() && v <= this->maximumDateTime())
            Text = this->textFromDateTime(v);
    }
    QDateTime dateTimeFromText(const QString& Text) const override {
        if (!HasNumericFieldsOnly(this->displayFormat()))
            return Base::dateTimeFromText(Text);
        const QDateTime v = ParseTypedDateTime(Text, this->displayFormat(), this->dateTime(), false);
        return v.isValid() ? v : this->dateTime();
    }
    void focusInEvent(QFocusEvent* Event) override {
        Base::focusInEvent(Event);
        fresh_ = true;
    }
    void focusOutEvent(QFocusEvent* Event) override {
        settle();
        Base::focusOutEvent(Event);
    }
    void keyPressEvent(QKeyEvent* Event) override {
        if (!HasNumericFieldsOnly(this->displayFormat()) || this->isReadOnly())
            return Base::keyPressEvent(Event);
        const QString t = Event->text();
        const bool typed = t.size() == 1 && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                           (t[0].isDigit() || (t[0].isPrint() && !t[0].isLetterOrNumber() &&
                                               this->displayFormat().contains(t[0])));
        if (typed) {
            // The first key after the focus came starts a new date.
            if (fresh_)
                this->lineEdit()->selectAll();
            fresh_ = false;
            QAbstractSpinBox::keyPressEvent(Event);
            return;
        }
        if (Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete) {
            fresh_ = false;
            QAbstractSpinBox::keyPressEvent(Event);
            return;
        }
        if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
            settle();
            fresh_ = true;
        }
        Base::keyPressEvent(Event);
    }

private:
    // On leaving (or Enter) a text that is no complete date yet is read the lenient way; Qt's own
    // handling afterwards keeps the result or goes back to the last value.
    void settle() {
        if (!HasNumericFieldsOnly(this->displayFormat()))
            return;
        QString t = this->lineEdit()->text();
        int pos = 0;
        if (validate(t, pos) == QValidator::Acceptable)
            return;
        fixup(t);
        if (validate(t, pos) == QValidator::Acceptable)
            this->lineEdit()->setText(t);
    }

    bool fresh_ = true;
};

using DateEdit = TypedDateEditor<QDateEdit>;
using DateTimeEdit = TypedDateEditor<QDateTimeEdit>;

} // namespace widgets
