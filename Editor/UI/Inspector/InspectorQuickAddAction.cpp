#include "UI/Inspector/InspectorQuickAddAction.h"

#include "UI/State/EditorServices.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace Solvarin {

namespace {

using A = InspectorQuickAddAction;
using S = InspectorEntitySnapshot;

struct QuickAddRow {
    A action;
    const char* id;
    const char* title;
    const char* icon;
    bool S::*installed;
    bool (EditorBridge::*add)(const std::string&);
};

const QuickAddRow kQuickAddRows[] = {
    {A::Rigidbody, "rigidbody", "Rigidbody", "circle.hexagongrid.fill", &S::hasRigidbody, &EditorBridge::addRigidbody},
    {A::Collider, "collider", "Collider", "square.dashed", &S::hasCollider, &EditorBridge::addCollider},
    {A::Health, "health", "Health", "heart.text.square.fill", &S::hasHealth, &EditorBridge::addHealth},
    {A::Door, "door", "Door", "door.left.hand.open", &S::hasDoor, &EditorBridge::addDoor},
    {A::Inventory, "inventory", "Inventory", "shippingbox.fill", &S::hasInventory, &EditorBridge::addInventory},
    {A::InteractionController, "interactionController", "Interaction Controller", "hand.tap.fill",
        &S::hasInteractionController, &EditorBridge::addInteractionController},
    {A::CharacterController, "characterController", "Character Controller", "figure.stand",
        &S::hasCharacterController, &EditorBridge::addCharacterController},
    {A::FirstPersonController, "firstPersonController", "First Person Controller", "scope",
        &S::hasFirstPersonController, &EditorBridge::addFirstPersonController},
    {A::ThirdPersonController, "thirdPersonController", "Third Person Controller", "figure.run",
        &S::hasThirdPersonController, &EditorBridge::addThirdPersonController},
    {A::BoneAttachment, "boneAttachment", "Bone Attachment", "link.circle.fill", &S::hasBoneAttachment,
        &EditorBridge::addBoneAttachment},
    {A::AudioSource, "audioSource", "Audio Source", "speaker.wave.2.fill", &S::hasAudioSource,
        &EditorBridge::addAudioSource},
    {A::VolumeEffect, "volumeEffect", "Volume Effect", "flame.fill", &S::hasVolumeEffect, &EditorBridge::addVolumeEffect},
};

const QuickAddRow& row(A action) { return kQuickAddRows[size_t(action)]; }

} // namespace

const std::array<InspectorQuickAddAction, 12>& InspectorQuickAdd::allActions()
{
    static const std::array<A, 12> all = [] {
        std::array<A, 12> out {};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = kQuickAddRows[i].action;
        return out;
    }();
    return all;
}

std::string_view InspectorQuickAdd::id(A action) { return row(action).id; }
std::string_view InspectorQuickAdd::title(A action) { return row(action).title; }
std::string_view InspectorQuickAdd::icon(A action) { return row(action).icon; }

std::optional<A> InspectorQuickAdd::fromId(std::string_view id)
{
    for (const QuickAddRow& r : kQuickAddRows)
        if (id == r.id)
            return r.action;
    return std::nullopt;
}

bool InspectorQuickAdd::isInstalled(A action, const S& snapshot) { return snapshot.*(row(action).installed); }

bool InspectorQuickAdd::install(A action, const std::string& uuid, EditorBridge& bridge)
{
    return (bridge.*(row(action).add))(uuid);
}

std::vector<A> InspectorQuickAdd::supportedActions(const S& snapshot)
{
    if (snapshot.hasLight)
        return {A::AudioSource, A::VolumeEffect};
    return {allActions().begin(), allActions().end()};
}

namespace {

std::string textMember(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

const nlohmann::json& listMember(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json none = nlohmann::json::array();
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : none;
}

} // namespace

std::vector<InspectorQuickAdd::Item> InspectorQuickAdd::menuItems(const S& snapshot, const nlohmann::json& projectInfo)
{
    std::vector<Item> out;
    for (A action : supportedActions(snapshot))
        out.push_back({std::string(id(action)), std::string(title(action)), std::string(icon(action)),
            std::string(kBuiltInGroup), isInstalled(action, snapshot), action});

    std::set<std::string> attached;
    for (const nlohmann::json& record : listMember(projectInfo, "attached"))
        attached.insert(textMember(record, "type"));
    // By module, then name; equal names keep the engine's id order.
    std::map<std::string, std::vector<Item>> byModule;
    for (const nlohmann::json& entry : listMember(projectInfo, "catalog")) {
        const std::string typeId = textMember(entry, "id");
        if (typeId.empty())
            continue;
        const std::string name = textMember(entry, "name");
        byModule[textMember(entry, "module")].push_back(
            {typeId, name.empty() ? typeId : name, "cube.transparent", "", attached.count(typeId) > 0, std::nullopt});
    }
    for (auto& [module, items] : byModule) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.title < b.title; });
        for (Item& item : items) {
            item.group = module.empty() ? "Project" : module;
            out.push_back(std::move(item));
        }
    }
    return out;
}

std::vector<InspectorQuickAdd::Item> InspectorQuickAdd::filter(const std::vector<Item>& items, std::string_view query)
{
    const auto first = query.find_first_not_of(" \t");
    const std::string needle = first == std::string_view::npos
        ? std::string()
        : lowered(query.substr(first, query.find_last_not_of(" \t") - first + 1));
    std::vector<Item> out;
    for (const Item& item : items)
        if (needle.empty() || lowered(item.title).find(needle) != std::string::npos)
            out.push_back(item);
    return out;
}

std::optional<InspectorQuickAdd::Item> InspectorQuickAdd::returnChoice(const std::vector<Item>& shown)
{
    for (const Item& item : shown)
        if (!item.installed)
            return item;
    return std::nullopt;
}

bool InspectorQuickAdd::install(const Item& item, const std::string& uuid, EditorBridge& bridge)
{
    return item.builtIn ? install(*item.builtIn, uuid, bridge) : bridge.addProjectComponent(uuid, item.id);
}

void InspectorQuickAdd::choose(const Item& item, const std::string& uuid, EditorBridge& bridge,
    const std::function<void()>& onApplied)
{
    if (install(item, uuid, bridge) && onApplied)
        onApplied();
}

void InspectorQuickAdd::choose(A action, const std::string& uuid, EditorBridge& bridge, const std::function<void()>& onApplied)
{
    if (install(action, uuid, bridge) && onApplied)
        onApplied();
}

} // namespace Solvarin
