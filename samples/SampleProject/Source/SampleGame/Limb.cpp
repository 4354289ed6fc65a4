// "SampleGame.Limb", on the detached part the engine spawns when a limb is severed: takes the six launch
// values ("impulse", "worldPoint", "linear", "angular", "referencePoint" as vectors, "lifetime" as a
// number) and logs each as it arrives, "Limb: <field> (x, y, z)" or "Limb: lifetime <s>".
#include "Limb.h"

#include "HostedComponent.h"

#include <cmath>
#include <cstdio>

namespace SampleGame {
namespace {

// Holds launch values that arrive through field setters rather than being computed in updates. The
// field table ties each id to a getter and a setter; the vector fields share two templates, and
// `lifetime` has its own pair. A setter first checks the kind and the range of the value, then
// stores it, logs it and answers 1. A rejected value answers 0, leaves the stored one as it was
// and logs nothing.
struct Limb : HostedComponent {
    SVVec3 impulse {}, worldPoint {}, linear {}, angular {}, referencePoint {};
    double lifetime = 0.0;

    // Empty but required: updateHosted calls `step` on its component type and then counts the
    // frame.
    void step() {}
};

Limb& limb(void* instance) { return *static_cast<Limb*>(instance); }
// Getters receive a const instance, so they need this overload.
const Limb& limb(const void* instance) { return *static_cast<const Limb*>(instance); }

// The member is a template argument, so each instantiation is a plain function whose address fits
// the field table, with no extra data to pass along.
template <SVVec3 Limb::*Member>
int getVector(const void* instance, SVValue* value)
{
    const SVVec3& v = limb(instance).*Member;
    value->kind = SV_KIND_VECTOR;
    value->vector[0] = v.x;
    value->vector[1] = v.y;
    value->vector[2] = v.z;
    return 1;
}

template <SVVec3 Limb::*Member>
int setVector(void* instance, const SVValue* value, const char* id)
{
    // The kind is tested before the components are read. All three must be finite before any is
    // stored, so a NaN or an infinity in one cannot leave the vector half updated.
    if (value->kind != SV_KIND_VECTOR || !std::isfinite(value->vector[0]) || !std::isfinite(value->vector[1])
        || !std::isfinite(value->vector[2]))
        return 0;
    Limb& self = limb(instance);
    self.*Member = {value->vector[0], value->vector[1], value->vector[2]};
    char line[128];
    // The buffer size bounds the text: very large components can cut the logged line short, but
    // the stored vector keeps its full values.
    std::snprintf(line, sizeof line, "Limb: %s (%.3f, %.3f, %.3f)", id, value->vector[0], value->vector[1],
        value->vector[2]);
    self.log(line);
    return 1;
}

// The table's setters take two arguments, while setVector also needs the name to log. Each wrapper
// supplies that name, which has to be kept equal to the id in the table by hand.
int setImpulse(void* i, const SVValue* v) { return setVector<&Limb::impulse>(i, v, "impulse"); }
int setWorldPoint(void* i, const SVValue* v) { return setVector<&Limb::worldPoint>(i, v, "worldPoint"); }
int setLinear(void* i, const SVValue* v) { return setVector<&Limb::linear>(i, v, "linear"); }
int setAngular(void* i, const SVValue* v) { return setVector<&Limb::angular>(i, v, "angular"); }
int setReferencePoint(void* i, const SVValue* v) { return setVector<&Limb::referencePoint>(i, v, "referencePoint"); }

int getLifetime(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    value->number = limb(instance).lifetime;
    return 1;
}

int setLifetime(void* instance, const SVValue* value)
{
    // Written as a negated range so that NaN is refused too: its comparisons are false, and the
    // negation turns that into a rejection. 0 and 3600 are accepted, -1 and 3600.5 are not.
    if (value->kind != SV_KIND_NUMBER || !(value->number >= 0.0 && value->number <= 3600.0))
        return 0;
    Limb& self = limb(instance);
    self.lifetime = value->number;
    char line[64];
    std::snprintf(line, sizeof line, "Limb: lifetime %.3f", value->number);
    self.log(line);
    return 1;
}

constexpr uint32_t kRuntime = SV_FIELD_EDITABLE | SV_FIELD_RUNTIME;

const SVFieldDescriptor s_limbFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_VECTOR, kRuntime, 0, "impulse", "Impulse", &getVector<&Limb::impulse>,
        &setImpulse},
    {sizeof(SVFieldDescriptor), SV_KIND_VECTOR, kRuntime, 0, "worldPoint", "World point",
        &getVector<&Limb::worldPoint>, &setWorldPoint},
    {sizeof(SVFieldDescriptor), SV_KIND_VECTOR, kRuntime, 0, "linear", "Linear velocity", &getVector<&Limb::linear>,
        &setLinear},
    {sizeof(SVFieldDescriptor), SV_KIND_VECTOR, kRuntime, 0, "angular", "Angular velocity",
        &getVector<&Limb::angular>, &setAngular},
    {sizeof(SVFieldDescriptor), SV_KIND_VECTOR, kRuntime, 0, "referencePoint", "Reference point",
        &getVector<&Limb::referencePoint>, &setReferencePoint},
    {sizeof(SVFieldDescriptor), SV_KIND_NUMBER, kRuntime, 0, "lifetime", "Lifetime", &getLifetime, &setLifetime},
};

} // namespace

SVComponentDescriptor limbDescriptor()
{
    SVComponentDescriptor d = hostedDescriptor<Limb>("SampleGame.Limb", "Limb");
    d.fieldCount = sizeof(s_limbFields) / sizeof(s_limbFields[0]);
    // The table has static storage, so the pointer remains valid in the returned copy of the
    // descriptor.
    d.fields = s_limbFields;
    return d;
}

} // namespace SampleGame
