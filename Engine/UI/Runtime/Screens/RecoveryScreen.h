#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <optional>
#include <utility>

struct SVRecoveryServiceInput;
struct SVRecoveryServiceOutput;

namespace Solvarin {

/// The game module's recovery service the project names: bound per scene and called once a frame, it decides
/// what happens when the player dies (continue from the latest save or restart).
struct RecoveryScreen : virtual RuntimeUIState {
    void resetRecoveryService() override;
    void forgetRecoveryService() override;
    void releaseRecoveryScene() override;
    void updateRecoveryService(Scene* scene) override;
    /// Binds the service the project names for `scene` ("recoveryOwner", "recoveryService").
    virtual void bindRecoveryService(Scene* scene);
    /// The bound service exists and its owner entity is live.
    virtual bool recoveryServiceLive() const;
    /// One call of the bound service; false for an exception or a result other than 1.
    virtual bool callRecoveryService(const SVRecoveryServiceInput& input, SVRecoveryServiceOutput& output);
    /// The player's health in `scene` as {fraction, dead}; empty without one.
    virtual std::optional<std::pair<float, bool>> recoveryPlayerHealth(Scene* scene) const;
    struct RecoveryBinding {
        bool bound = false;
        Scene* scene = nullptr;
        uint64_t owner = 0;
        const void* service = nullptr;
    };
    RecoveryBinding recovery;
};

} // namespace Solvarin
