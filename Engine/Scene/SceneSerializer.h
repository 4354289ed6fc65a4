#pragma once

#include <string>

namespace Solvarin {

/// Writes and reads scene documents. Used on the scene execution thread.
class SceneSerializer {
public:
    /// Publishes `text` at `targetPath`: writes a temporary file beside the
    /// target (target + ".saving-" + a monotonic clock count), keeps a non-empty
    /// existing target as target + ".bak", then renames the temporary file over
    /// the target. False (target untouched, temporary file removed) for empty
    /// text, a parent folder that cannot be created, a short write, a failed
    /// backup or a failed rename.
    static bool WriteScenePayloadAtomically(const std::string& targetPath, const std::string& text);
};

} // namespace Solvarin
