/*
 * Gives scene tests components that write down the hooks they receive. Each hook override passes
 * its name to `log`, which appends to the shared `hookLog` and then runs the action if `actOn`
 * names that hook. Each `Kind` is a separate class with its own type identity.
 */
#pragma once

#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <functional>
#include <string>
#include <vector>

namespace SolvarinTest {

/// Shared hook log: "label:Hook" lines in call order. Tests clear it in their set-up.
std::vector<std::string>& hookLog();

/// Logs every hook it receives; an optional action runs inside one hook.
template<int Kind> class Recorder : public Solvarin::Component {
public:
    std::string getTypeName() const override { return "Recorder" + std::to_string(Kind); }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Recorder)); }
    uint64_t getFastTypeId() const override { return Solvarin::ComponentFastTypeId<Recorder>(); }

    std::string label = "R" + std::to_string(Kind);
    // Returned as it stands by `lifecyclePhases`; zero unless a test sets it.
    uint32_t mask = 0;
    // The bare hook name, such as "OnStart", without the label.
    std::string actOn;
    std::function<void(Recorder&)> action;
    /// Appended with the label when the component is deleted.
    std::vector<std::string>* deletions = nullptr;

    ~Recorder() override
    {
        // The vector must outlive the component, since it is written during destruction.
        if (deletions)
            deletions->push_back(label);
    }

    void OnCreate() override { log("OnCreate"); }
    void OnStart() override { log("OnStart"); }
    void OnDestroy() override { log("OnDestroy"); }
    void OnEnable() override { log("OnEnable"); }
    void OnDisable() override { log("OnDisable"); }
    void OnUpdate(float) override { log("OnUpdate"); }
    void OnFixedUpdate(float) override { log("OnFixedUpdate"); }
    void OnDamageImpact(const Solvarin::BallisticImpactContext&) override { log("OnDamageImpact"); }
    void OnCollisionEnter(const Solvarin::PhysicsContact&) override { log("OnCollisionEnter"); }
    void OnTriggerExit(const Solvarin::PhysicsContact&) override { log("OnTriggerExit"); }
    uint32_t lifecyclePhases() const override { return mask; }

private:
    void log(const char* hook)
    {
        hookLog().push_back(label + ":" + hook);
        if (action && actOn == hook) {
            // Taken out and cleared before the call, so the action runs once even if it triggers
            // the same hook again, and it may install a new action. The local copy also keeps the
            // callable alive while it runs.
            auto run = action;
            action = nullptr;
            run(*this);
        }
    }
};

using RecorderA = Recorder<0>;
using RecorderB = Recorder<1>;
using RecorderC = Recorder<2>;

} // namespace SolvarinTest
