#pragma once

// Internal to the scene serializer: the records of the portal visibility components. Not installed.
// Writers add a record to `components` when the entity owns the component, under the component's type
// name. Readers apply each key present in `components` to the entity's component of that type (added when
// missing); a value of the wrong JSON kind raises the library's type error, which ends the document's
// reading.

#include "Serialization/SceneSerializerInternal.h"

#include <string>

namespace Solvarin {

class Entity;
class VisibilityCell;
class VisibilityPortal;

namespace SceneSerialization {

/// "VisibilityCell" and "VisibilityPortal", in that order.
void WriteVisibilityRecords(const Entity& entity, json& components);
json VisibilityCellRecord(const VisibilityCell& cell);
json VisibilityPortalRecord(const VisibilityPortal& portal);

/// "VisibilityCell" and "VisibilityPortal", in that order.
void ReadVisibilityRecords(Entity& entity, const json& components);
void ApplyVisibilityCellRecord(VisibilityCell& cell, const json& record);
void ApplyVisibilityPortalRecord(VisibilityPortal& portal, const json& record);

} // namespace SceneSerialization
} // namespace Solvarin
