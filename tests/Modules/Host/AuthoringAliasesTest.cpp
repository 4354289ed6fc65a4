/*
 * Checks how GameModules::authoringAliasRecords turns authored components, keyed by an alias, into
 * records of the module component behind it. alias builds one alias description and publish
 * installs a list of them in the shared module registry, where a scene picks them up. The first
 * test runs a table of inputs against the expected records and the names reported as consumed; the
 * second shows that a scene keeps its aliases when others are published later. The registry
 * outlives each test, so both end by publishing an empty list.
 */
#include "Support/TestModuleTypes.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// The flags are bits: 1 sets always, 2 consumed and 4 merge, so lamp(6) both consumes and merges.
// The schema version is fixed at 2 and reappears as "version" in the expected records.
AuthoringAlias alias(const char* name, const char* component, std::vector<std::string> fields, int flags = 0,
    json defaults = json::object(), bool version3 = false)
{
    AuthoringAlias a;
    a.alias = name;
    a.componentId = component;
    a.schemaVersion = 2;
    a.fields = std::move(fields);
    a.always = flags & 1;
    a.consumed = flags & 2;
    a.merge = flags & 4;
    a.version3 = version3;
    a.defaults = std::make_shared<const json>(std::move(defaults));
    return a;
}

void publish(std::vector<AuthoringAlias> aliases)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // The whole list is replaced by a new constant one under the registry's lock, never edited in
    // place, so a holder of the old pointer still sees the old aliases. An empty list is stored as
    // null.
    registry.authoringAliases
        = aliases.empty() ? nullptr : std::make_shared<const std::vector<AuthoringAlias>>(std::move(aliases));
}

} // namespace

TEST(AuthoringAliases, AuthoredRecordsBecomeComponentRecords)
{
    struct Case {
        const char* name;
        std::vector<AuthoringAlias> aliases;
        json components;
        json records;
        std::vector<std::string> consumed;
    };
    const auto lamp = [](int flags, json defaults = json::object(), bool v3 = false) {
        return alias("Lamp", "game.Lamp", {"color", "label"}, flags, std::move(defaults), v3);
    };
    // A record the entity already has for the same type and version, with only color set. Merging
    // color 3 and label "x" against it leaves just the label; with color alone nothing is left and
    // no record results.
    const json own = {{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"color", 1}}}};
    // A null pointer as expected records means JSON null, not an empty array. A field authored as
    // null counts as absent: with a default for label the record holds just that default, without
    // any default there is no record. Names that are not fields of the alias, such as "other", are
    // dropped.
    const std::vector<Case> cases = {
        {"no aliases", {}, {{"Lamp", {{"color", 3}}}}, nullptr, {}},
        {"authored values", {lamp(2)}, {{"Lamp", {{"color", 3}, {"other", 1}}}},
            json::array({{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"color", 3}}}}}), {"Lamp"}},
        {"not an object", {lamp(2)}, {{"Lamp", 5}}, nullptr, {}},
        {"all fields absent or null", {lamp(2, {{"label", "x"}})}, {{"Lamp", {{"color", nullptr}}}},
            json::array({{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"label", "x"}}}}}), {"Lamp"}},
        {"nothing authored without flag 1", {lamp(2)}, {{"Lamp", {{"color", nullptr}}}}, nullptr, {}},
        {"nothing authored with flag 1 keeps the defaults", {lamp(1, {{"label", "d"}})},
            {{"Lamp", json::object()}},
            json::array({{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"label", "d"}}}}}), {}},
        {"an empty text is not authored before version 3", {lamp(0)}, {{"Lamp", {{"label", ""}}}}, nullptr,
            {}},
        {"an empty text is authored in version 3", {lamp(0, json::object(), true)},
            {{"Lamp", {{"label", ""}}}},
            json::array({{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"label", ""}}}}}), {}},
        {"the enabled flag", {lamp(0)}, {{"Lamp", {{"color", 1}}}, {"$componentEnabled", {{"Lamp", false}}}},
            json::array(
                {{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"color", 1}}}, {"enabled", false}}}),
            {}},
        {"an own record without merging", {lamp(2)}, {{"Lamp", {{"color", 3}}}, {"GameComponents", {own}}},
            nullptr, {"Lamp"}},
        {"merging drops the fields the own record has", {lamp(6)},
            {{"Lamp", {{"color", 3}, {"label", "x"}}}, {"GameComponents", {own}}},
            json::array({{{"type", "game.Lamp"}, {"version", 2}, {"fields", {{"label", "x"}}}}}), {"Lamp"}},
        {"merging with nothing left", {lamp(4)}, {{"Lamp", {{"color", 3}}}, {"GameComponents", {own}}},
            nullptr, {}},
        {"merging needs the same version", {lamp(4)},
            {{"Lamp", {{"label", "x"}}},
                {"GameComponents", {{{"type", "game.Lamp"}, {"fields", json::object()}}}}},
            nullptr, {}},
    };
    ModuleHost::ExecutionScope scope;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.aliases);
        Scene scene("Aliases");
        // Starts with a leftover name to prove that the call replaces the list instead of adding
        // to it.
        std::vector<std::string> consumed {"stale"};
        EXPECT_EQ(
            GameModules::authoringAliasRecords(scene.createEntity("E"), c.components, consumed), c.records);
        EXPECT_EQ(consumed, c.consumed);
    }

    // A live component of the type takes the record's place.
    publish({lamp(2)});
    SolvarinTest::SessionState state;
    Scene scene("Aliases");
    Entity* entity = scene.createEntity("E");
    // With a live game.Lamp on the entity no record is made, yet the authored name still counts as
    // consumed.
    SolvarinTest::attachGameComponent(entity, SolvarinTest::makeSessionType(state, {}, "game.Lamp"));
    std::vector<std::string> consumed;
    EXPECT_EQ(GameModules::authoringAliasRecords(entity, {{"Lamp", {{"color", 3}}}}, consumed), nullptr);
    EXPECT_EQ(consumed, std::vector<std::string> {"Lamp"});
    publish({});
}

TEST(AuthoringAliases, AScenesRecordsComeFromTheAliasesItWasBoundWith)
{
    ModuleHost::ExecutionScope scope;
    publish({alias("Lamp", "game.Lamp", {"color"})});
    Scene earlier("Earlier");
    // Scene and entity both exist before the second publish, which ties this scene to the
    // game.Lamp alias.
    Entity* old = earlier.createEntity("E");
    // A later project load publishes other aliases; the earlier scene keeps the ones it was bound with.
    publish({alias("Lamp", "game.Torch", {"color"})});
    Scene later("Later");
    const json authored = {{"Lamp", {{"color", 3}}}};
    std::vector<std::string> consumed;
    const auto typeOf = [&](Entity* entity) {
        const json records = GameModules::authoringAliasRecords(entity, authored, consumed);
        // Anything but exactly one record yields null, so a wrong count fails the comparison
        // instead of indexing a missing element.
        return records.is_array() && records.size() == 1 ? records[0]["type"] : json();
    };
    // Asked only after the second list is in place, so the answer must come from the scene's own
    // aliases and not from the registry's current ones.
    EXPECT_EQ(typeOf(old), "game.Lamp");
    EXPECT_EQ(typeOf(later.createEntity("E")), "game.Torch");
    publish({});
    // Both scenes are still alive here; they are destroyed only when the test returns.
    ModuleHost::forgetScene(&earlier);
    ModuleHost::forgetScene(&later);
}
