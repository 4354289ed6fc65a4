#include "Support/TestModuleTypes.h"

namespace SolvarinTest {

std::shared_ptr<Solvarin::GameComponentType> makeSessionType(
    SessionState& state, std::vector<std::string> actions, const std::string& typeId)
{
    using namespace Solvarin;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = typeId;
    type->name = typeId;
    type->actions = std::move(actions);
    type->actions.push_back("session.end");
    type->action = [&state](GameComponent&, const std::string& name) {
        state.invoked.push_back(name);
        if (!state.actionSucceeds)
            return false;
        state.active = name != "session.end";
        return true;
    };
    type->fields.push_back({"active", SVValueBool,
        [&state](const GameComponent&, SVValue& v) {
            v.kind = SVValueBool;
            v.integer = state.active ? 1 : 0;
            return true;
        },
        nullptr});
    type->fields.push_back({"controlled", SVValueText,
        [&state](const GameComponent&, SVValue& v) {
            v.kind = state.controlledIsText ? SVValueText : SVValueBool;
            v.text = state.controlled.c_str();
            return true;
        },
        nullptr});
    type->presentationSessionName = "session.frame";
    type->beginPresentation = [&state](GameComponent&, uint64_t) { return state.beginSucceeds; };
    type->tickPresentation = [&state](GameComponent&, float dt) {
        state.ticks.push_back(dt);
        return true;
    };
    return type;
}

Solvarin::GameComponent* attachGameComponent(
    Solvarin::Entity* entity, std::shared_ptr<const Solvarin::GameComponentType> type)
{
    auto component = std::make_unique<Solvarin::GameComponent>(std::move(type));
    return static_cast<Solvarin::GameComponent*>(entity->attachComponent(std::move(component)));
}

} // namespace SolvarinTest
