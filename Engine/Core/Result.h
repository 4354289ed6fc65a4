#pragma once

#include <optional>
#include <string>
#include <utility>

namespace Solvarin {

/// A value or a message saying why there is none. For new code that reports
/// failures as values; never throws except from `value()` on a failure,
/// which is a programmer error.
template<typename T> class Result {
public:
    /// A success holding `value`.
    Result(T value)
        : m_value(std::move(value))
    {
    }

    /// A failure with `message`.
    static Result failure(std::string message)
    {
        Result result;
        result.m_error = std::move(message);
        return result;
    }

    /// True when a value is held.
    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    /// The value; only on success.
    T& value() & { return m_value.value(); }
    const T& value() const& { return m_value.value(); }
    T&& value() && { return std::move(m_value).value(); }
    T* operator->() { return &m_value.value(); }
    const T* operator->() const { return &m_value.value(); }
    T& operator*() & { return *m_value; }
    const T& operator*() const& { return *m_value; }

    /// The value, or `fallback` on failure.
    T valueOr(T fallback) const& { return m_value ? *m_value : std::move(fallback); }

    /// The failure message; empty on success.
    const std::string& error() const { return m_error; }

private:
    Result() = default;

    std::optional<T> m_value;
    std::string m_error;
};

/// Success or a message, for operations that return nothing.
template<> class Result<void> {
public:
    /// A success.
    Result() = default;

    /// A failure with `message`.
    static Result failure(std::string message)
    {
        Result result;
        result.m_failed = true;
        result.m_error = std::move(message);
        return result;
    }

    /// True on success.
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    /// The failure message; empty on success.
    const std::string& error() const { return m_error; }

private:
    bool m_failed = false;
    std::string m_error;
};

} // namespace Solvarin
