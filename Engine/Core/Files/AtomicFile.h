#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace Solvarin {

/// Publishes whole files atomically: the bytes go to a temporary file beside
/// the target, which is flushed, closed and then renamed over the target. A
/// reader never sees a partial file and an existing target survives any
/// failure. Thread-safe; never throws.
class AtomicFile {
public:
    AtomicFile() = delete;

    /// The step of a publication that failed.
    enum class Step { Create, Write, Flush, Close, Produce, BeforeRename, Rename };

    /// Why a publication failed: the step, a short reason and, where the
    /// system gave one, its error code.
    struct Failure {
        Step step = Step::Create;
        std::string message;
        std::error_code code;
    };

    /// How a publication is made; the defaults are those of the plain `write`.
    struct Options {
        /// Temporary path; empty for a fresh unique one (`temporaryPathFor`).
        std::filesystem::path temporary;
        /// Extension of a fresh temporary path.
        std::string extension = ".tmp";
        /// Permission bits of a temporary that `write` creates.
        unsigned mode = 0644;
        /// `write` truncates a leftover temporary instead of failing on it.
        bool reuseTemporary = false;
        /// `write` flushes the bytes to disk before the rename.
        bool syncFile = true;
        /// The folder is flushed after the rename (best effort), so the
        /// rename itself survives a crash.
        bool syncFolder = false;
        /// Runs once the temporary is complete, just before the rename; false
        /// stops the publication.
        std::function<bool()> beforeRename;
    };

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

    /// `write` with options. On failure returns false, removes the temporary
    /// and fills `failure` when given. An exception from `beforeRename` removes
    /// the temporary and propagates.
    static bool write(const std::filesystem::path& target, std::span<const uint8_t> bytes,
        const Options& options, Failure* failure);

    /// Publishes a file that `produce` writes at the temporary path it is
    /// given (a copy, another program's output): then `beforeRename`, then the
    /// rename. `produce` returning false, or any failure, removes the
    /// temporary; `produce` makes the file durable itself if it must be. An
    /// exception from a callback removes the temporary and propagates.
    static bool publish(const std::filesystem::path& target,
        const std::function<bool(const std::filesystem::path& temporary)>& produce, const Options& options,
        Failure* failure = nullptr);

    /// A fresh temporary path beside `target` (same folder, unique per process
    /// and call), ending in `extension` so that tools which look at the
    /// extension treat it like the target.
    static std::filesystem::path temporaryPathFor(const std::filesystem::path& target,
                                                  const std::string& extension = ".tmp");
};

} // namespace Solvarin
