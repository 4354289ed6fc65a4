// "SampleGame.Probe": on its first update asks the clock, casts a ray straight down, reads a project file and
// calls this module's own project service, logging one "Probe: ..." line for each through the host's log.
#include "Probe.h"

#include "ComponentDescriptor.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace SampleGame {
namespace {

// "SampleGame.Greeting" version 1 as any module of the project sees it: a header and one function.
struct GreetingView {
    // These members must match the start of the table that the service publishes, because the
    // pointer is cast to this type. A changed layout here would call through the wrong slot.
    SVServiceTableHeader header;
    const char* (*greeting)();
};

// The project file it reads: small and always there.
constexpr const char* kProbedFile = "Quests.json";

struct Probe {
    // Stays null when createProbe() did not accept the host; updateProbe() then does nothing.
    const SVHostAPI* host = nullptr;
    uint64_t entity = 0;
    bool reported = false;
};

template <class Table>
const Table* service(const SVHostAPI& host, const char* name)
{
    // Asks for version 1 and casts without a check, so the Table type has to be the right one for
    // the name. Callers test for null.
    return static_cast<const Table*>(host.queryService(name, 1));
}

void reportProbe(const SVHostAPI& host, const std::string& line)
{
    host.log(0, ("Probe: " + line).c_str());
}

void probeTime(const SVHostAPI& host)
{
    const auto* time = service<SVTimeService>(host, "Solvarin.Time");
    // Left uninitialised, so it may be read only after readTime() answered 1.
    SVTimeState state;
    char line[96];
    if (time && time->readTime(&state) == 1)
        std::snprintf(line, sizeof line, "time delta %.3f scale %.3f paused %u", state.deltaTime, state.timeScale,
            state.paused);
    else
        std::snprintf(line, sizeof line, "time unavailable");
    reportProbe(host, line);
}

void probeRaycast(const SVHostAPI& host, uint64_t entity)
{
    const auto* world = service<SVWorldService>(host, "Solvarin.World");
    const auto* physics = service<SVPhysicsService>(host, "Solvarin.Physics");
    SVWorldTransform pose;
    // Both services are needed: the world gives the ray its starting point and physics casts it.
    // pose holds values only once the read has answered 1.
    if (!world || !physics || world->readWorldTransform(entity, &pose) != 1) {
        reportProbe(host, "raycast unavailable");
        return;
    }
    SVRaycastHit hit;
    const SVVec3 origin {pose.position[0], pose.position[1], pose.position[2]};
    // The answer has three outcomes: 1 is a hit, 0 a miss, and anything else is logged as refused.
    // hit is read only for 1.
    const int32_t answer = physics->raycast(entity, origin, {0.0f, -1.0f, 0.0f}, 100.0f, 0xFFFFFFFFu, 0, entity, &hit);
    char line[96];
    if (answer == 1)
        std::snprintf(line, sizeof line, "raycast down hit distance %.3f entity %s", hit.distance,
            host.isEntityValid(hit.entity) == 1 ? "valid" : "unknown");
    else
        std::snprintf(line, sizeof line, "raycast down %s", answer == 0 ? "missed" : "refused");
    reportProbe(host, line);
}

void probeAsset(const SVHostAPI& host, uint64_t entity)
{
    const auto* assets = service<SVAssetsService>(host, "Solvarin.Assets");
    uint64_t size = 0;
    // A size query, then the read.
    if (!assets || assets->readAsset(entity, kProbedFile, nullptr, 0, &size) != 1) {
        reportProbe(host, std::string("asset ") + kProbedFile + " unreadable");
        return;
    }
    // Sized from the first call. For a file of 420 bytes that call sets size to 420, and the
    // second fills a buffer of 420; the size logged is the one left by the second call.
    std::vector<char> bytes(size);
    if (assets->readAsset(entity, kProbedFile, bytes.data(), bytes.size(), &size) != 1) {
        reportProbe(host, std::string("asset ") + kProbedFile + " unreadable");
        return;
    }
    reportProbe(host, std::string("asset ") + kProbedFile + " " + std::to_string(size) + " bytes");
}

void probeGreeting(const SVHostAPI& host, uint64_t entity)
{
    const auto* services = service<SVProjectServicesService>(host, "Solvarin.ProjectServices");
    const auto* greeting = services ? static_cast<const GreetingView*>(services->projectService(
                                          entity, "SampleGame.Greeting", 1, sizeof(GreetingView)))
                                    : nullptr;
    // The function pointer is tested as well as the table, so a table with an empty slot is logged
    // as unavailable instead of being called.
    reportProbe(host,
        greeting && greeting->greeting ? std::string("greeting '") + greeting->greeting() + "'"
                                       : std::string("greeting unavailable"));
}

void* createProbe(const void* hostAPI, uint64_t entity)
{
    auto* probe = new (std::nothrow) Probe();
    const auto* host = static_cast<const SVHostAPI*>(hostAPI);
    // The size test comes before log and queryService are read, so a host with a smaller table is
    // not read past its end. A host that fails leaves the component alive but silent.
    if (probe && host && host->size >= sizeof(SVHostAPI) && host->log && host->queryService) {
        probe->host = host;
        probe->entity = entity;
    }
    return probe;
}

void destroyProbe(void* instance) { delete static_cast<Probe*>(instance); }

// The first update, when the scene's bodies exist and the clock runs.
void updateProbe(void* instance, float)
{
    auto* probe = static_cast<Probe*>(instance);
    // One report per instance: the flag is set before the probes run, so a failed probe is not
    // repeated, and each probe logs its own failure without stopping the next.
    if (probe->reported || !probe->host)
        return;
    probe->reported = true;
    probeTime(*probe->host);
    probeRaycast(*probe->host, probe->entity);
    probeAsset(*probe->host, probe->entity);
    probeGreeting(*probe->host, probe->entity);
}

} // namespace

SVComponentDescriptor probeDescriptor()
{
    return updatingDescriptor("SampleGame.Probe", "Probe", &createProbe, &destroyProbe, &updateProbe);
}

} // namespace SampleGame
