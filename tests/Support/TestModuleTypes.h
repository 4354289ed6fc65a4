#pragma once

// In-process module component types for tests: what a loaded game module
// would declare, backed by plain state the test inspects.

#include "Scene/Entity.h"
#include "Modules/GameComponent.h"
#include "Modules/GameComponentType.h"
#include "Modules/SVValue.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SolvarinTest {

/// State of a bonus-session component.
struct SessionState {
    bool active = false;
    std::string controlled;
    bool controlledIsText = true;
    bool beginSucceeds = true;
    bool actionSucceeds = true;
    std::vector<std::string> invoked;
    std::vector<float> ticks;
    /// The type's action names, in registration order; set by `makeSessionType`.
    std::vector<std::string> actionNames;
};

/// A session component: offers `actions` and "session.end", reports "active"
/// and "controlled", and runs a "session.frame" presentation session. Its
/// begin action turns "active" on, "session.end" turns it off. Built from descriptor and registration
/// tables read by the module loader; the instance is `state`, which must outlive the type. At most
/// seven actions besides "session.end".
std::shared_ptr<Solvarin::GameComponentType> makeSessionType(
    SessionState& state, std::vector<std::string> actions, const std::string& typeId = "test.session");

/// Attaches a game component of `type` to `entity`; returns it.
Solvarin::GameComponent* attachGameComponent(
    Solvarin::Entity* entity, std::shared_ptr<const Solvarin::GameComponentType> type);

} // namespace SolvarinTest
