#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace Solvarin {

/// Publishes whole files atomically: the bytes go to a temporary file beside
/// the target, which is flushed, closed and then renamed over the target. A
/// reader never sees a partial file and an existing target survives any
/// failure. Thread-safe; never throws.
class AtomicFile {
public:
    AtomicFile() = delete;

    /// Writes `bytes` to `target`, creating no folders. On failure returns
    /// false, removes the temporary file and, when `error` is given, stores a
    /// short reason there.
    static bool write(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                      std::string* error = nullptr);

    /// The same for text.
    static bool write(const std::filesystem::path& target, std::string_view text, std::string* error = nullptr)
    {
        return write(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
    }

    /// A fresh temporary path beside `target` (same folder, unique per process
    /// and call), ending in `extension` so that tools which look at the
    /// extension treat it like the target.
    static std::filesystem::path temporaryPathFor(const std::filesystem::path& target,
                                                  const std::string& extension = ".tmp");
};

} // namespace Solvarin
