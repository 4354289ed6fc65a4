#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Solvarin {

/// Module save, load and checkpoint jobs. Storage work finishes elsewhere;
/// completions are delivered on the scene execution thread by `process`, between
/// frames, where they may replace the active scene.
class ModuleSaves {
public:
    /// (success, error text). Runs on the scene execution thread.
    using Completion = std::function<void(bool, const std::string&)>;

    /// Queues a job whose completion `process` delivers. Refused (false) after
    /// `shutdown` until the next `start`.
    static bool submit(Completion completion);
    /// Delivers every finished job, in submission order.
    static void process();
    /// Fails pending jobs with "Save service stopped" and stops taking new ones.
    static void shutdown();
    /// Accepts jobs again after a `shutdown`.
    static void start();
    static size_t pendingCount();

    /// Where one project's module saves live.
    struct Config {
        std::string identity;
        /// Weakly canonical project root.
        std::string projectRoot;
        /// Weakly canonical save root joined with the identity.
        std::string saveDirectory;
    };
    /// The save configuration of the project at `projectRoot`, from its "saveIdentity" (else
    /// "bundleIdentifier"); null without a project file, a JSON object or a valid bundle identity.
    /// Throws for an oversized or unreadable project file and for an invalid "saveIdentity".
    static std::shared_ptr<const Config> prepare(const std::string& projectRoot);
};

} // namespace Solvarin
