// "SampleGame.HitZone": its fields "region" (0 to 4), "multiplier" (not negative) and "critical" (0 or 1)
// become the entity parameters "hitZone.region", "hitZone.multiplier" and "hitZone.critical" of its
// entity, which is where the engine's shot trace looks for them. They are written on every change and
// again on every update, so a zone created before the parameter service answered still gets them.
#include "HitZone.h"

#include "HostedComponent.h"

#include <cmath>

namespace SampleGame {
namespace {

struct HitZone : HostedComponent {
    int64_t region = 0;
    double multiplier = 1.0;
    bool critical = false;

    void publish() const
    {
        const auto* parameters = service<SVEntityParametersService>("Solvarin.EntityParameters");
        if (!parameters || entity == 0)
            return;
        parameters->writeParameter(entity, "hitZone.region", float(region));
        parameters->writeParameter(entity, "hitZone.multiplier", float(multiplier));
        parameters->writeParameter(entity, "hitZone.critical", critical ? 1.0f : 0.0f);
    }

    void step() { publish(); }
};

HitZone& zone(void* instance) { return *static_cast<HitZone*>(instance); }
const HitZone& zone(const void* instance) { return *static_cast<const HitZone*>(instance); }

int getRegion(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = zone(instance).region;
    return 1;
}

int setRegion(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_INTEGER || value->integer < 0 || value->integer > 4)
        return 0;
    zone(instance).region = value->integer;
    zone(instance).publish();
    return 1;
}

int getMultiplier(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    value->number = zone(instance).multiplier;
    return 1;
}

int setMultiplier(void* instance, const SVValue* value)
{
    // Kept to what a float parameter holds.
    if (value->kind != SV_KIND_NUMBER || !(value->number >= 0.0 && value->number <= 1.0e6))
        return 0;
    zone(instance).multiplier = value->number;
    zone(instance).publish();
    return 1;
}

int getCritical(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = zone(instance).critical ? 1 : 0;
    return 1;
}

int setCritical(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_INTEGER || (value->integer != 0 && value->integer != 1))
        return 0;
    zone(instance).critical = value->integer == 1;
    zone(instance).publish();
    return 1;
}

const SVFieldDescriptor s_hitZoneFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "region", "Region", &getRegion,
        &setRegion},
    {sizeof(SVFieldDescriptor), SV_KIND_NUMBER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "multiplier", "Multiplier",
        &getMultiplier, &setMultiplier},
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "critical", "Critical",
        &getCritical, &setCritical},
};

} // namespace

SVComponentDescriptor hitZoneDescriptor()
{
    SVComponentDescriptor d = hostedDescriptor<HitZone>("SampleGame.HitZone", "Hit zone");
    d.fieldCount = sizeof(s_hitZoneFields) / sizeof(s_hitZoneFields[0]);
    d.fields = s_hitZoneFields;
    return d;
}

} // namespace SampleGame
