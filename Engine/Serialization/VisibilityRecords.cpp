/*
 * Converts visibility cells and portals to JSON records and back, and registers both directions
 * with the scene record table through a single row. The portal describes its fields once, in a
 * list that its writer and reader share, whereas the cell has a separate hand-written writer and
 * reader whose keys must be kept in step. The cell's reader, not its writer, brings values into
 * range, so a cell edited in memory is written exactly as it stands.
 */
#include "Serialization/VisibilityRecords.h"

#include "Scene/Components/VisibilityCell.h"
#include "Scene/Components/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Serialization/RecordFields.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

namespace {

struct VisibilityPortalKind {
    using Component = VisibilityPortal;
    static constexpr const char* key = "VisibilityPortal";
    // The one list serves both directions, so a field added here is both saved and loaded. Where a
    // third argument is given, it takes a value and stores the corrected form in the component.
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("center", s.center);
        // The sign is dropped and each side is kept at 0.05 or more, so a size of -2 by 0.01
        // becomes 2 by 0.05.
        visit("size", s.size, [&s](const auto& v) {
            s.size = {std::max(std::fabs(v.x), 0.05f), std::max(std::fabs(v.y), 0.05f)};
        });
        visit("open", s.open);
        visit("twoSided", s.twoSided);
        visit("autoLink", s.autoLink);
        // Entity references stay as written; copies under new identifiers rewrite them elsewhere.
        visit("cellA", s.cellA);
        visit("cellB", s.cellB);
        visit("blockerEntity", s.blockerEntity);
        visit("autoLinkDistance", s.autoLinkDistance,
            [&s](auto v) { s.autoLinkDistance = std::clamp(v, 0.05f, 3.0f); });
    }
};

} // namespace

// Writers ------------------------------------------------------------------------

json VisibilityCellRecord(const VisibilityCell& cell)
{
    // Each key here has a counterpart in ApplyVisibilityCellRecord; a new cell field has to be
    // added in both places or it is lost on a save and load.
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
    return writeComponentFields<VisibilityPortalKind>(portal);
}

void WriteVisibilityRecords(const Entity& entity, json& components)
{
    // An entity may carry both components; each is written under its own key, and an absent
    // component adds no key.
    if (const auto* cell = entity.getComponent<VisibilityCell>())
        components["VisibilityCell"] = VisibilityCellRecord(*cell);
    if (const auto* portal = entity.getComponent<VisibilityPortal>())
        components["VisibilityPortal"] = VisibilityPortalRecord(*portal);
}

// Readers ------------------------------------------------------------------------

void ApplyVisibilityCellRecord(VisibilityCell& cell, const json& record)
{
    // A key that is not found leaves the cell's present value alone, so a partial record changes
    // only the fields it names.
    if (const json* center = find(record, "center"))
        cell.center = JsonToVec3(*center, cell.center);
    if (const json* size = find(record, "size"))
        cell.size = absAtLeast(JsonToVec3(*size, cell.size), 0.05f);
    cell.priority = readChecked(record, "priority", cell.priority);
    cell.alwaysVisible = readChecked(record, "alwaysVisible", cell.alwaysVisible);
    cell.streamResources = readChecked(record, "streamResources", cell.streamResources);
    // The depth is unsigned, so only an upper limit is needed: 9 is stored as 4.
    cell.preloadDepth = std::min(readChecked(record, "preloadDepth", cell.preloadDepth), 4u);
    // A delay of 0 is raised to 1, and 500 is lowered to 120.
    cell.unloadDelay = std::clamp(readChecked(record, "unloadDelay", cell.unloadDelay), 1.0f, 120.0f);
    // A value that is not an array is ignored and the old positions stay, but an empty array
    // clears them.
    if (const json* list = find(record, "reflectionCapturePositions"); list && list->is_array()) {
        // Positions gather in a local list and replace the cell's list only after the loop, so an
        // element that raises leaves the old positions in place. Fields assigned above keep their
        // new values.
        std::vector<Math::Vector3> positions;
        for (const json& element : *list) {
            // Every element is read, so a malformed one raises even past the third.
            const Math::Vector3 position = JsonToVec3(element, {0.0f, 0.0f, 0.0f});
            // Only the first three are kept: a list of five stores elements 0, 1 and 2.
            if (positions.size() < 3)
                positions.push_back(position);
        }
        cell.reflectionCapturePositions = std::move(positions);
    }
}

void ApplyVisibilityPortalRecord(VisibilityPortal& portal, const json& record)
{
    readComponentFields<VisibilityPortalKind>(portal, record);
}

void ReadVisibilityRecords(Entity& entity, const json& components)
{
    readRecord<VisibilityCell>(entity, components, "VisibilityCell", ApplyVisibilityCellRecord);
    readRecord<VisibilityPortal>(entity, components, "VisibilityPortal", ApplyVisibilityPortalRecord);
}

namespace {

// Names the portal fields that hold entity references. The strings must match the keys in
// VisibilityPortalKind::fields, and a new reference field there needs an entry here as well.
constexpr SceneRecordReference kVisibilityReferences[]
    = {{"VisibilityPortal", "cellA"}, {"VisibilityPortal", "cellB"}, {"VisibilityPortal", "blockerEntity"}};

// This row is keyed "VisibilityCell", yet its two functions also handle the portal. A second row
// for the portal calling the same functions would process both records twice.
const SceneRecordType kRows[] = {
    {"VisibilityCell", SceneRecordWriteSlot::Visibility,
        [](SceneRecordWriter& w) { WriteVisibilityRecords(w.entity, w.components); },
        SceneRecordReadSlot::Visibility,
        [](SceneRecordReader& r) { ReadVisibilityRecords(r.entity, r.components); }, kVisibilityReferences},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace
} // namespace Solvarin::SceneSerialization
