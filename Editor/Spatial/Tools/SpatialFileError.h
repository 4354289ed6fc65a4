#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

namespace Solvarin {

/// What an operation shows for a file whose bytes are not JSON at all.
inline constexpr const char* kNotJSONText
    = "The data couldn't be read because it isn't in the correct format.";

/// Why a file the workbench reads (a task, a run report, a tool's report) gave no value.
struct SpatialFileError {
    enum class Kind {
        /// Nothing at the path.
        Missing,
        /// Refused before or after reading: not a regular file, reached through a link, out of its size
        /// bounds, or outside the format's counts. Carries no message of its own.
        Corrupt,
        /// The file system failed to answer or to read.
        Unreadable,
        /// The bytes are not the JSON the reader expects; `message` is the decoder's.
        Decode,
    };
    Kind kind = Kind::Corrupt;
    std::string message;

    static SpatialFileError corrupt() { return {Kind::Corrupt, {}}; }
    /// The error of a failed file-system query on `path`.
    static SpatialFileError fromSystem(const std::filesystem::path& path, const std::error_code& code);
    /// The text an operation shows for it.
    std::string description() const;
    bool operator==(const SpatialFileError&) const = default;
};

/// A value read from a file, or why there is none.
template <typename T>
class SpatialFileResult {
public:
    SpatialFileResult(T value) : m_state(std::move(value)) {}
    SpatialFileResult(SpatialFileError error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    /// Only on success.
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T* operator->() const { return &std::get<0>(m_state); }
    /// Only on failure.
    const SpatialFileError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, SpatialFileError> m_state;
};

} // namespace Solvarin
