#pragma once
// What `SolvarinDemo play` prints of a scene with interactables: each change of what the player would see
// (prompt, modal request, HUD hint, cinematic caption) and, at the end, the key, the quest and the door.

#include <cstdint>
#include <string>

namespace Solvarin {
class Scene;
}

class DemoInteractions {
public:
    /// Watches while the played scene has interactables; the HUD hint and caption seen now are the start.
    explicit DemoInteractions(const Solvarin::Scene& scene);
    /// Looks at the scene play switched to afresh: it is watched when it has interactables.
    void watch(const Solvarin::Scene& scene);
    /// With the runtime UI on, the UI takes the interaction record: no prompt or modal lines.
    void setPresentedByUI(bool presented) { m_presentedByUI = presented; }
    /// Takes the frame's presentation as the runtime UI would and prints what changed.
    void frame(long frame, Solvarin::Scene& scene);
    /// The end lines: the actor's cellar key, the door quest's state, whether the door is open.
    void finish(Solvarin::Scene& scene) const;

private:
    bool m_watching = false;
    bool m_presentedByUI = false;
    std::string m_prompt;
    uint64_t m_hudRevision = 0;
    std::string m_caption;
};
