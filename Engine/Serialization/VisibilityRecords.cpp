#include "Serialization/VisibilityRecords.h"

#include "Scene/Components/VisibilityCell.h"
#include "Scene/Components/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

// Writers ------------------------------------------------------------------------

json VisibilityCellRecord(const VisibilityCell& cell)
{
    json record = json::object();
    record["center"] = Vec3ToJson(cell.center);
    record["size"] = Vec3ToJson(cell.size);
    record["priority"] = cell.priority;
    record["alwaysVisible"] = cell.alwaysVisible;
    record["streamResources"] = cell.streamResources;
    record["preloadDepth"] = cell.preloadDepth;
    record["unloadDelay"] = cell.unloadDelay;
    json positions = json::array();
    for (const Math::Vector3& position : cell.reflectionCapturePositions)
        positions.push_back(Vec3ToJson(position));
    record["reflectionCapturePositions"] = std::move(positions);
    return record;
}

json VisibilityPortalRecord(const VisibilityPortal& portal)
{
    json record = json::object();
    record["center"] = Vec3ToJson(portal.center);
    record["size"] = Vec2ToJson(portal.size);
    record["open"] = portal.open;
    record["twoSided"] = portal.twoSided;
    record["autoLink"] = portal.autoLink;
    record["cellA"] = portal.cellA;
    record["cellB"] = portal.cellB;
    record["blockerEntity"] = portal.blockerEntity;
    record["autoLinkDistance"] = portal.autoLinkDistance;
    return record;
}

void WriteVisibilityRecords(const Entity& entity, json& components)
{
    if (const auto* cell = entity.getComponent<VisibilityCell>())
        components["VisibilityCell"] = VisibilityCellRecord(*cell);
    if (const auto* portal = entity.getComponent<VisibilityPortal>())
        components["VisibilityPortal"] = VisibilityPortalRecord(*portal);
}

// Readers ------------------------------------------------------------------------

void ApplyVisibilityCellRecord(VisibilityCell& cell, const json& record)
{
    if (const json* center = find(record, "center"))
        cell.center = JsonToVec3(*center, cell.center);
    if (const json* size = find(record, "size"))
        cell.size = absAtLeast(JsonToVec3(*size, cell.size), 0.05f);
    cell.priority = readInteger(record, "priority", cell.priority);
    cell.alwaysVisible = record.value("alwaysVisible", cell.alwaysVisible);
    cell.streamResources = record.value("streamResources", cell.streamResources);
    cell.preloadDepth = std::min(readInteger(record, "preloadDepth", cell.preloadDepth), 4u);
    cell.unloadDelay = std::clamp(record.value("unloadDelay", cell.unloadDelay), 1.0f, 120.0f);
    if (const json* list = find(record, "reflectionCapturePositions"); list && list->is_array()) {
        std::vector<Math::Vector3> positions;
        for (const json& element : *list) {
            // Every element is read, so a malformed one raises even past the third.
            const Math::Vector3 position = JsonToVec3(element, {0.0f, 0.0f, 0.0f});
            if (positions.size() < 3)
                positions.push_back(position);
        }
        cell.reflectionCapturePositions = std::move(positions);
    }
}

void ApplyVisibilityPortalRecord(VisibilityPortal& portal, const json& record)
{
    if (const json* center = find(record, "center"))
        portal.center = JsonToVec3(*center, portal.center);
    if (const json* size = find(record, "size")) {
        Math::Vector2 value = portal.size;
        if (size->is_array() && size->size() >= 2)
            value = {(*size)[0].get<float>(), (*size)[1].get<float>()};
        portal.size = {std::max(std::fabs(value.x), 0.05f), std::max(std::fabs(value.y), 0.05f)};
    }
    portal.open = record.value("open", portal.open);
    portal.twoSided = record.value("twoSided", portal.twoSided);
    portal.autoLink = record.value("autoLink", portal.autoLink);
    // Entity references stay as written; copies under new identifiers rewrite them elsewhere.
    portal.cellA = record.value("cellA", portal.cellA);
    portal.cellB = record.value("cellB", portal.cellB);
    portal.blockerEntity = record.value("blockerEntity", portal.blockerEntity);
    portal.autoLinkDistance
        = std::clamp(record.value("autoLinkDistance", portal.autoLinkDistance), 0.05f, 3.0f);
}

void ReadVisibilityRecords(Entity& entity, const json& components)
{
    readRecord<VisibilityCell>(entity, components, "VisibilityCell", ApplyVisibilityCellRecord);
    readRecord<VisibilityPortal>(entity, components, "VisibilityPortal", ApplyVisibilityPortalRecord);
}

namespace {

const SceneRecordType kRows[] = {
    {"VisibilityCell", SceneRecordWriteSlot::Visibility,
        [](SceneRecordWriter& w) { WriteVisibilityRecords(w.entity, w.components); },
        SceneRecordReadSlot::Visibility,
        [](SceneRecordReader& r) { ReadVisibilityRecords(r.entity, r.components); }},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace
} // namespace Solvarin::SceneSerialization
