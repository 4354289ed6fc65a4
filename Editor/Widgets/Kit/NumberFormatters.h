#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

namespace Solvarin {

/// The editor's two shared number formats, in the current locale: floats with at most three fraction
/// digits and no trailing zeros, integers with grouping and no fraction. Main thread.
class NumberFormatters {
public:
    NumberFormatters() = delete;
    static QString formatFloat(double value);
    static QString formatInt(qint64 value);
    /// None for text that is not a number in the locale (grouping accepted).
    static std::optional<double> parseFloat(const QString& text);
    /// None for text with a fraction or that is not a whole number.
    static std::optional<qint64> parseInt(const QString& text);
};

/// A text field for one number: shows the value in its format and reports a committed edit (Return or
/// focus loss) that parses; other text puts the shown value back and reports nothing.
class NumberField final : public QLineEdit {
public:
    enum class Kind { Float, Int };
    explicit NumberField(Kind kind, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    std::function<void(double)> onCommit;

private:
    Kind m_kind;
    double m_value = 0;
};

} // namespace Solvarin
