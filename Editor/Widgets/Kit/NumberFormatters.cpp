/*
 * Converts numbers to and from locale text, and builds on that a line edit that always returns to
 * a well-formed number once editing finishes.
 */
#include "Widgets/Kit/NumberFormatters.h"

#include <QLocale>

#include <cmath>

namespace Solvarin {

QString NumberFormatters::formatFloat(double value)
{
    QString text = QLocale().toString(value, 'f', 3);
    const QChar point = QLocale().decimalPoint().front();
    // Only fraction digits are trimmed, since the loop stops at the point: "2.500" becomes "2.5",
    // and "100.000" loses its zeros and then the point, giving "100".
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    return text;
}

QString NumberFormatters::formatInt(qint64 value) { return QLocale().toString(value); }

std::optional<double> NumberFormatters::parseFloat(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // Infinity and NaN are refused even where the locale parser accepts them.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<qint64> NumberFormatters::parseInt(const QString& text)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

NumberField::NumberField(Kind kind, QWidget* parent) : QLineEdit(parent), m_kind(kind)
{
    connect(this, &QLineEdit::editingFinished, this, [this] {
        const std::optional<double> parsed = m_kind == Kind::Float
            ? NumberFormatters::parseFloat(text())
            : (NumberFormatters::parseInt(text()) ? std::optional<double>(double(*NumberFormatters::parseInt(text()))) : std::nullopt);
        if (!parsed) {
            setValue(m_value); // not a number: the field keeps its value
            return;
        }
        // The value is stored and the text reformatted before the callback, so onCommit already
        // sees the new value().
        setValue(*parsed);
        if (onCommit)
            onCommit(*parsed);
    });
    setValue(0);
}

void NumberField::setValue(double value)
{
    m_value = value;
    // An Int field rounds only what it shows; m_value keeps any fraction.
    setText(m_kind == Kind::Float ? NumberFormatters::formatFloat(value) : NumberFormatters::formatInt(qint64(std::llround(value))));
}

} // namespace Solvarin
