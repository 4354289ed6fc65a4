// The sample module's shooting pieces through its built library: the hit zone publishes only fields it
// accepts, and the pistol fires on the press of the trigger, not while it is held.
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#ifdef SOLVARIN_SAMPLE_MODULE
namespace {

// The module gets this table as an untyped pointer from queryService and calls through it by
// position, so the order and signatures of these members must match what the module was built
// against. Reordering them would still compile.
struct ParametersTable {
    SVServiceTableHeader header;
    int32_t (*readParameter)(uint64_t owner, uint64_t target, const char* name, float* value);
    int32_t (*writeParameter)(uint64_t owner, const char* name, float value);
    int32_t (*clearParameter)(uint64_t owner, const char* name);
};

// Shared by the cases of the hit zone test, which empties it before each set. Keyed by parameter
// name, so writing the same name twice counts once in its size.
std::map<std::string, float> s_written;

int32_t writeParameter(uint64_t, const char* name, float value)
{
    s_written[name] = value;
    return 1;
}

// Just the write slot is filled. A module call through the null read or clear slot would crash the
// test instead of failing an expectation.
const ParametersTable s_parameters {{sizeof(ParametersTable), 1}, nullptr, &writeParameter, nullptr};

// Both name and version must match; any other lookup gets null, as from a host without that
// service.
const void* queryService(const char* name, uint32_t version)
{
    return std::strcmp(name, "Solvarin.EntityParameters") == 0 && version == 1 ? &s_parameters : nullptr;
}

void logLine(uint32_t, const char*) {}

// Filled by position: six null entries stand between the version and the log function. A member
// added earlier in SVHostAPI would shift the functions into the wrong slots.
const SVHostAPI s_host {sizeof(SVHostAPI), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &logLine,
    &queryService};

struct SampleLibrary {
    // RTLD_NOW resolves the library's functions at load, so a missing symbol gives a null handle
    // here rather than a failure in a later call. Each test therefore asserts the handle before
    // any lookup.
    void* handle = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);

    // Returns null when the entry point is missing, the catalog is null or no id matches. The
    // catalog's entries are untyped, so the cast must come before the addition for the index to
    // step by whole descriptors.
    const SVComponentDescriptor* component(const char* id) const
    {
        const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(handle, "solvarin_module_query"));
        const SVModuleCatalog* catalog = query ? query(SV_MODULE_QUERY_VERSION) : nullptr;
        for (uint32_t i = 0; catalog && i < catalog->count; ++i) {
            const auto* d = static_cast<const SVComponentDescriptor*>(catalog->entries) + i;
            if (std::strcmp(d->id, id) == 0)
                return d;
        }
        return nullptr;
    }

    // Walks a separate catalog with its own entry point and query version. An entry with the right
    // id but another version is passed over and the search goes on.
    const void* service(const char* id, uint32_t version) const
    {
        const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(handle, "solvarin_module_services_query"));
        const SVModuleCatalog* catalog = query ? query(SV_MODULE_SERVICES_VERSION) : nullptr;
        for (uint32_t i = 0; catalog && i < catalog->count; ++i) {
            const auto* s = static_cast<const SVProjectServiceDescriptor*>(catalog->entries) + i;
            if (std::strcmp(s->id, id) == 0 && s->version == version)
                return s->table;
        }
        return nullptr;
    }
};

const SVFieldDescriptor* field(const SVComponentDescriptor& d, const char* id)
{
    for (uint32_t i = 0; i < d.fieldCount; ++i)
        if (std::strcmp(d.fields[i].id, id) == 0)
            return &d.fields[i];
    return nullptr;
}

// The empty braces zero the rest of the value before the kind and its matching member are set.
SVValue integer(int64_t v)
{
    SVValue value {};
    value.kind = SV_KIND_INTEGER;
    value.integer = v;
    return value;
}

SVValue number(double v)
{
    SVValue value {};
    value.kind = SV_KIND_NUMBER;
    value.number = v;
    return value;
}

} // namespace

TEST(SampleGameShooting, HitZonePublishesAcceptedFieldsOnly)
{
    SampleLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const SVComponentDescriptor* zone = library.component("SampleGame.HitZone");
    ASSERT_NE(zone, nullptr);
    // Region takes 4 but not 5 or -1, and refuses 3.0 because the kind is wrong, although the
    // quantity would fit. Refused rows leave the parameter null, which is read only for accepted
    // ones.
    const struct {
        const char* field;
        SVValue value;
        bool accepted;
        const char* parameter;
        float published;
    } cases[] = {
        {"region", integer(3), true, "hitZone.region", 3.0f},
        {"region", integer(4), true, "hitZone.region", 4.0f},
        {"region", integer(5), false, nullptr, 0.0f},
        {"region", integer(-1), false, nullptr, 0.0f},
        {"region", number(3.0), false, nullptr, 0.0f},
        {"multiplier", number(0.0), true, "hitZone.multiplier", 0.0f},
        {"multiplier", number(2.5), true, "hitZone.multiplier", 2.5f},
        {"multiplier", number(-0.1), false, nullptr, 0.0f},
        {"multiplier", number(std::nan("")), false, nullptr, 0.0f},
        {"critical", integer(1), true, "hitZone.critical", 1.0f},
        {"critical", integer(2), false, nullptr, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.accepted ? " accepted" : " refused"));
        // A new instance for each case keeps an accepted value from carrying over into the next
        // one.
        void* instance = zone->create(&s_host, 7);
        ASSERT_NE(instance, nullptr);
        // Cleared after create, so whatever creation publishes is not counted as the work of set.
        s_written.clear();
        const SVFieldDescriptor* f = field(*zone, c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->set(instance, &c.value), c.accepted ? 1 : 0);
        if (c.accepted) {
            // One accepted set publishes three parameters, not just the changed one: setting the
            // multiplier to 2.5 leaves three names in the map, with hitZone.multiplier at 2.5.
            EXPECT_EQ(s_written.size(), 3u);
            EXPECT_FLOAT_EQ(s_written[c.parameter], c.published);
        } else {
            EXPECT_TRUE(s_written.empty());
        }
        zone->destroy(instance);
    }
}

TEST(SampleGameShooting, PistolFiresOnThePressOnly)
{
    SampleLibrary library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const SVComponentDescriptor* pistol = library.component("SampleGame.Pistol");
    const auto* table
        = static_cast<const SVPlayerEquipmentActionsTable*>(library.service("SampleGame.Pistol", 8));
    ASSERT_NE(pistol, nullptr);
    ASSERT_NE(table, nullptr);
    // A press is held 1 with held before 0. The second row is a trigger kept down, the third a
    // release, and the fourth a press with 0.1 of cooldown left, which fires nothing.
    const struct {
        uint32_t held, heldBefore;
        float cooldown;
        uint32_t actions;
    } cases[] = {
        {1, 0, 0.0f, 1},
        {1, 1, 0.0f, 0},
        {0, 1, 0.0f, 0},
        {1, 0, 0.1f, 0},
    };
    SVPlayerEquipmentActionInput in {};
    in.fireInterval = 0.25f;
    SVPlayerEquipmentActionResult out {};
    // No pistol component alive: the policy does not answer.
    EXPECT_EQ(table->actions(&s_host, 1, &in, &out), 0);
    // Created for owner 1, the same id the calls to actions pass; from here on the policy answers.
    void* instance = pistol->create(&s_host, 1);
    for (const auto& c : cases) {
        in.fireHeld = c.held;
        in.fireHeldBefore = c.heldBefore;
        in.fireCooldown = c.cooldown;
        // Filled with values no case expects, so a result the policy failed to write cannot pass
        // for an answer.
        out = SVPlayerEquipmentActionResult {9, -1.0f};
        EXPECT_EQ(table->actions(&s_host, 1, &in, &out), 1);
        EXPECT_EQ(out.actions, c.actions) << c.held << c.heldBefore << c.cooldown;
        // A shot starts the cooldown at the fire interval, 0.25 here. The other rows leave the
        // returned cooldown unchecked.
        if (c.actions == 1) {
            EXPECT_FLOAT_EQ(out.fireCooldown, 0.25f);
        }
    }
    pistol->destroy(instance);
}
#endif
