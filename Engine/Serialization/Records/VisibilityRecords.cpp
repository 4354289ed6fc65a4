/*
 * Saves and loads the visibility cell and portal components. Each component has one field list
 * that serves both directions: writing visits it to fill a JSON object, reading visits it to
 * assign members, through a limiting callback where one is given. The entity-level functions add
 * or look up a record by component name and pass it to these lists. Registrars at the end hand the
 * record callbacks and the field lists to the shared tables during static initialisation.
 */
#include "Serialization/Records/VisibilityRecords.h"

#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

namespace {

struct VisibilityCellKind {
    using Component = VisibilityCell;
    // The same text is spelled out again in the entity writer, the entity reader and the table
    // row, so a rename has to change all of them.
    static constexpr const char* key = "VisibilityCell";
    // The assignments sit in generic lambdas that are compiled only when called with a value, so a
    // const component can still be visited for writing.
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("center", s.center);
        visit("size", s.size, [&s](const auto& v) { s.size = absAtLeast(v, 0.05f); });
        visit("priority", s.priority);
        visit("alwaysVisible", s.alwaysVisible);
        visit("streamResources", s.streamResources);
        // The value is unsigned, so an upper limit is enough: 9 loads as 4.
        visit("preloadDepth", s.preloadDepth, [&s](auto v) { s.preloadDepth = std::min(v, 4u); });
        visit("unloadDelay", s.unloadDelay, [&s](auto v) { s.unloadDelay = std::clamp(v, 1.0f, 120.0f); });
        // Every position is read, so a malformed one raises even past the third.
        visit("reflectionCapturePositions", s.reflectionCapturePositions, [&s](auto v) {
            // Taking the smaller size only shortens the list: five positions become three, two
            // stay two. A plain resize to three would pad a short list with default positions.
            v.resize(std::min<size_t>(v.size(), 3));
            s.reflectionCapturePositions = std::move(v);
        });
    }
};

struct VisibilityPortalKind {
    using Component = VisibilityPortal;
    static constexpr const char* key = "VisibilityPortal";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("center", s.center);
        // A sign is dropped and a thin side widened: {-2, 0.01} loads as {2, 0.05}.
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
    return writeComponentFields<VisibilityCellKind>(cell);
}

json VisibilityPortalRecord(const VisibilityPortal& portal)
{
    return writeComponentFields<VisibilityPortalKind>(portal);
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
    readComponentFields<VisibilityCellKind>(cell, record);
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

// Portal keys that hold entity references. A new reference field in the portal's list belongs here
// too, or copies would keep pointing at the original entity.
constexpr SceneRecordReference kVisibilityReferences[]
    = {{"VisibilityPortal", "cellA"}, {"VisibilityPortal", "cellB"}, {"VisibilityPortal", "blockerEntity"}};

// One row serves both components although it carries only the cell's name; a second row for the
// portal with these callbacks would process both records twice.
const SceneRecordType kVisibilityRows[] = {
    {"VisibilityCell", SceneRecordWriteSlot::Visibility,
        [](SceneRecordWriter& w) { WriteVisibilityRecords(w.entity, w.components); },
        SceneRecordReadSlot::Visibility,
        [](SceneRecordReader& r) { ReadVisibilityRecords(r.entity, r.components); }, kVisibilityReferences},
};

// Defined after the rows because objects in one source file are initialised in order of
// definition.
const SceneRecordTable::Registrar s_visibilityRows(kVisibilityRows);

const ComponentFieldList kVisibilityFieldLists[]
    = {componentFieldList<VisibilityCellKind>(), componentFieldList<VisibilityPortalKind>()};

const ComponentFieldTable::Registrar s_visibilityFieldLists(kVisibilityFieldLists);

} // namespace
} // namespace Solvarin::SceneSerialization
