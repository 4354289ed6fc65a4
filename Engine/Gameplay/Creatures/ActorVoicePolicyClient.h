#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <string>

namespace Solvarin {

class Entity;
class Scene;

/// The voice and sound policy of a voice profile: the module's voice policy service (version 2 under
/// the voice rules identifier) or the built-in table. A module is asked at most once per key. Scene
/// execution thread only.
class ActorVoicePolicyClient {
public:
    /// The policy for the key; never fails. The reference lives until the next `resolve`.
    const SVActorVoicePolicy& resolve(
        Entity* entity, const std::string& identifier, const std::string& voiceProfile, bool forLeap);
    /// The last resolved policy came from the module.
    bool fromModule() const { return m_fromModule; }

    /// The built-in policy: `forLeap` chooses the column, a profile of exactly "mutant" its values.
    static SVActorVoicePolicy defaults(const std::string& voiceProfile, bool forLeap);

private:
    bool m_cached = false;
    Entity* m_entity = nullptr;
    Scene* m_scene = nullptr;
    std::string m_identifier;
    std::string m_voiceProfile;
    bool m_forLeap = false;
    bool m_fromModule = false;
    SVActorVoicePolicy m_policy {};
};

/// Every rule of the policy table holds, the three orderings included.
bool validActorVoicePolicy(const SVActorVoicePolicy& policy);

} // namespace Solvarin
