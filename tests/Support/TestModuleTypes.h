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
};

/// A session component: offers `actions` and "session.end", reports "active"
/// and "controlled", and runs a "session.frame" presentation session. Its
/// begin action turns "active" on, "session.end" turns it off. `state` must outlive the type.
std::shared_ptr<Solvarin::GameComponentType> makeSessionType(
    SessionState& state, std::vector<std::string> actions, const std::string& typeId = "test.session");

/// Attaches a game component of `type` to `entity`; returns it.
Solvarin::GameComponent* attachGameComponent(
    Solvarin::Entity* entity, std::shared_ptr<const Solvarin::GameComponentType> type);

} // namespace SolvarinTest
