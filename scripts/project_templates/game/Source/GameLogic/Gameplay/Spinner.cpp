// "@MODULE@.Spinner": turns its entity through the engine's "Solvarin.World" service, "speed" degrees a
// second from the rotation it had when play began.
#include "Spinner.h"

#include <cmath>
#include <new>

namespace @MODULE@ {
namespace {

// The World service speaks quaternions, so update() converts the angle from degrees for sin and
// cos.
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// State of one component, owned by the engine between create() and destroy(). Only speed is
// exposed as a field; the rest is rebuilt in play.
struct Spinner {
    double speed = 45.0;
    uint64_t entity = 0;
    const SVWorldService* world = nullptr;
    double angle = 0.0;
    // Set once the starting rotation has been read, so later updates compose from that fixed base
    // and rounding does not build up in the rotation.
    bool based = false;
    SVQuaternion base {0.0f, 0.0f, 0.0f, 1.0f};
};

void* create(const void* hostAPI, uint64_t entity)
{
    auto* spinner = new (std::nothrow) Spinner();
    const auto* host = static_cast<const SVHostAPI*>(hostAPI);
    // The size is tested before queryService is read, since a smaller host table might not hold
    // that member. When a test fails, world stays null and update() does nothing.
    if (spinner && host && host->size >= sizeof(SVHostAPI) && host->queryService) {
        spinner->entity = entity;
        spinner->world = static_cast<const SVWorldService*>(host->queryService("Solvarin.World", 1));
    }
    return spinner;
}

void destroy(void* instance) { delete static_cast<Spinner*>(instance); }

// Hamilton product a * b: b's rotation first, then a's.
SVQuaternion multiply(const SVQuaternion& a, const SVQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void update(void* instance, float dt)
{
    auto* spinner = static_cast<Spinner*>(instance);
    SVWorldTransform pose;
    // Leaving here keeps the angle where it was, so a frame without a pose adds no turn.
    if (!spinner->world || !spinner->world->readWorldTransform(spinner->entity, &pose))
        return;
    if (!spinner->based) {
        spinner->base = {pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
        spinner->based = true;
    }
    // Wrapping keeps the angle small and its sign: 350 plus 45 * 0.5 is 372.5, stored as 12.5.
    spinner->angle = std::fmod(spinner->angle + spinner->speed * dt, 360.0);
    const double half = spinner->angle * kRadiansPerDegree * 0.5;
    const SVQuaternion turn {0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
    // With the turn on the left it applies after the base, hence about the world axis. The
    // position goes back as just read.
    spinner->world->writeWorldPose(
        spinner->entity, {pose.position[0], pose.position[1], pose.position[2]}, multiply(turn, spinner->base));
}

int getSpeed(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    value->number = static_cast<const Spinner*>(instance)->speed;
    return 1;
}

int setSpeed(void* instance, const SVValue* value)
{
    // The negated range test also refuses NaN, which fails both comparisons.
    if (value->kind != SV_KIND_NUMBER || !(value->number >= -3600.0 && value->number <= 3600.0))
        return 0;
    static_cast<Spinner*>(instance)->speed = value->number;
    return 1;
}

const SVFieldDescriptor s_fields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_NUMBER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "speed", "Speed", &getSpeed,
        &setSpeed},
};

} // namespace

SVComponentDescriptor spinnerDescriptor()
{
    // Zeroed first, so callbacks that are not assigned below stay null.
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "@MODULE@.Spinner";
    d.name = "Spinner";
    d.fieldCount = sizeof(s_fields) / sizeof(s_fields[0]);
    d.fields = s_fields;
    d.create = &create;
    d.destroy = &destroy;
    d.update = &update;
    return d;
}

} // namespace @MODULE@
