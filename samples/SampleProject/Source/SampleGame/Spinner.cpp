// "SampleGame.Spinner": turns its entity through "Solvarin.World", from the rotation it had when it began.
#include "Spinner.h"

#include <cmath>
#include <new>

namespace SampleGame {
namespace {

// Creation ties the instance to its entity and to the world service, and each update advances one
// running angle and writes a pose made from it. The pose is built from the rotation stored at the
// first successful read, not from the last one written, so quaternion rounding does not pile up.
constexpr double kSwingLimit = 45.0;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Hamilton product a * b: b's rotation first, then a's.
SVQuaternion multiply(const SVQuaternion& a, const SVQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

} // namespace

void* createSpinner(const void* hostAPI, uint64_t entity)
{
    auto* spinner = new (std::nothrow) Spinner();
    const auto* host = static_cast<const SVHostAPI*>(hostAPI);
    if (spinner && host && host->size >= sizeof(SVHostAPI) && host->queryService) {
        spinner->entity = entity;
        // Stays null if the host has no such service; updateSpinner then returns before touching
        // anything.
        spinner->world = static_cast<const SVWorldService*>(host->queryService("Solvarin.World", 1));
    }
    return spinner;
}

void updateSpinner(void* instance, float dt)
{
    auto* spinner = static_cast<Spinner*>(instance);
    if (!spinner->world || spinner->mode == 2)
        return;
    SVWorldTransform pose;
    if (!spinner->world->readWorldTransform(spinner->entity, &pose))
        return;
    // Latched once: taking the base again later would add the angle to an already turned pose.
    if (!spinner->based) {
        spinner->base = {pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
        spinner->based = true;
    }
    spinner->angle += spinner->direction * spinner->speed * dt;
    if (spinner->mode == 1 && std::fabs(spinner->angle) >= kSwingLimit) {
        // Swinging: bounce back from the limit.
        spinner->angle = std::copysign(kSwingLimit, spinner->angle);
        spinner->direction = -spinner->direction;
    }
    // A quaternion holds half the angle: 90 degrees gives y and w of about 0.707.
    const double half = spinner->angle * kRadiansPerDegree * 0.5;
    const SVQuaternion turn {0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
    // The turn goes on the left, so it is about the world's Y axis, not the entity's own.
    spinner->world->writeWorldPose(spinner->entity, {pose.position[0], pose.position[1], pose.position[2]},
        multiply(turn, spinner->base));
}

} // namespace SampleGame
