#pragma once

namespace Solvarin {
class ActorRulesHost;
}

/// The module side of the creature's rules clients, installed as `ActorRulesHost` when the runtime loads:
/// project services looked up through the host, every slot run inside the crash guard.
namespace Solvarin::Modules::Actors {

/// The installed host; lives for the process. Scene execution thread.
ActorRulesHost& actorRulesHost();

} // namespace Solvarin::Modules::Actors
