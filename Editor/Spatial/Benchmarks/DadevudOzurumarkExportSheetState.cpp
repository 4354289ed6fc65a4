/*
 * Drives the benchmark export sheet: it reads the physics World for one agent, derives the
 * obstacle and camera candidates from the reply, and sends a checked request to the model.
 * Choosing an agent leads through setAgent and readWorld to an asynchronous read, whose reply
 * fills the lists and the message in applyReply. The text fields stay raw strings and are parsed
 * again by the export rules whenever canExport or chooseDestination asks. Each new read clears the
 * earlier choices first, so an obstacle or camera picked for one agent is not carried over to the
 * next.
 */
#include "Spatial/Benchmarks/DadevudOzurumarkExportSheetState.h"

#include "Core/Json/JsonInteger.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Rules = DadevudOzurumarkExportRules;

namespace {

/// The member of that kind, else null (a missing key or another type counts as absent).
const Json* exportSheetMember(const Json& object, const char* key, Json::value_t kind)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end())
        return nullptr;
    // number_float stands for any number here, so a mass written as the integer 0 is found as well
    // as 0.0; the other kinds must match exactly.
    if (kind == Json::value_t::number_float ? !found->is_number() : found->type() != kind)
        return nullptr;
    return &*found;
}

std::string exportSheetFourDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

} // namespace

DadevudOzurumarkExportSheetState::DadevudOzurumarkExportSheetState(
    EditorState& editor, SpatialWorkbenchModel& model, std::unique_ptr<InspectorReadback> readback)
    : m_editor(editor)
    , m_model(model)
    , m_readback(readback ? std::move(readback)
                          : std::make_unique<InspectorReadback>(editor.bridge(), editor.scheduler()))
{
}

DadevudOzurumarkExportSheetState::~DadevudOzurumarkExportSheetState() { disappear(); }

void DadevudOzurumarkExportSheetState::appear()
{
    setAgent(m_editor.primarySelectionUUID().value_or(std::string()));
}

void DadevudOzurumarkExportSheetState::setAgent(const std::string& uuid)
{
    // Only a change reads: the initial empty value does not.
    if (uuid == agent)
        return;
    // Stored before the read because readWorld takes the agent from the field, and an empty one
    // means there is nothing to read.
    agent = uuid;
    readWorld();
}

void DadevudOzurumarkExportSheetState::readWorld()
{
    obstacle.clear();
    camera.clear();
    obstacles.clear();
    cameras.clear();
    validation.clear();
    // Cancelled before the empty check too, so a reply for the previous agent cannot refill the
    // lists just cleared.
    m_readback->cancel();
    if (agent.empty()) {
        reading = false;
        return;
    }
    reading = true;
    // The entity list is copied at request time and travels with the callback, so the reply is
    // matched against the entities as they were when the read was issued.
    const std::vector<EntityInfo> snapshot = m_editor.entityList();
    m_readback->read(agent, "spatialExport", [this, snapshot](const Json& answer) {
        applyReply(answer, snapshot);
        // Called only for replies; the clearing above does not announce itself, so whoever calls
        // readWorld directly has to redraw.
        if (changed)
            changed();
    });
}

void DadevudOzurumarkExportSheetState::disappear()
{
    if (m_readback)
        m_readback->cancel();
}

void DadevudOzurumarkExportSheetState::applyReply(const Json& answer, const std::vector<EntityInfo>& snapshot)
{
    reading = false;
    const Json* info = exportSheetMember(answer, "info", Json::value_t::object);
    const Json empty = Json::object();
    // A reply without an "info" object is treated as an empty one: it has neither "ok" nor
    // "errors", so it ends at the general read failure message.
    const Json& reply = info ? *info : empty;
    const Json* ok = exportSheetMember(reply, "ok", Json::value_t::boolean);
    const Json* spec = exportSheetMember(reply, "spec", Json::value_t::object);
    if (ok && ok->get<bool>() && spec) {
        // Bodies carry integer ids while entity_uuids is keyed by text, so this map joins the two:
        // a body with id 7 is looked up as "7".
        std::map<std::string, std::string> uuids;
        if (const Json* source = exportSheetMember(*spec, "source", Json::value_t::object))
            if (const Json* map = exportSheetMember(*source, "entity_uuids", Json::value_t::object))
                for (const auto& [id, uuid] : map->items())
                    if (uuid.is_string())
                        uuids[id] = uuid.get<std::string>();
        std::set<std::string> statics;
        if (const Json* bodies = exportSheetMember(*spec, "bodies", Json::value_t::array))
            for (const Json& body : *bodies) {
                const Json* mass = exportSheetMember(body, "mass", Json::value_t::number_float);
                const auto id = body.is_object() && body.contains("id")
                    ? DocumentValues::exactInteger<int64_t>(body["id"])
                    : std::nullopt;
                // A mass of exactly 0 marks a static body. A missing mass is not taken as 0, and a
                // body whose id is not an exact integer cannot be joined to an entity, so both are
                // passed over.
                if (!mass || mass->get<double>() != 0 || !id)
                    continue;
                if (const auto found = uuids.find(std::to_string(*id)); found != uuids.end())
                    statics.insert(found->second);
            }
        // Every entity that some row names as its parent has children, which rules it out as an
        // obstacle below.
        std::set<std::string> parents;
        for (const auto& row : snapshot)
            if (!row.parentUUID.empty())
                parents.insert(row.parentUUID);
        std::set<std::string> cameraUUIDs;
        if (const Json* list = exportSheetMember(*spec, "cameras", Json::value_t::array))
            for (const Json& entry : *list)
                if (const Json* uuid = exportSheetMember(entry, "entity_uuid", Json::value_t::string))
                    cameraUUIDs.insert(uuid->get<std::string>());
        // Walking the snapshot instead of the sets keeps the candidates in entity list order and
        // drops UUIDs the snapshot does not hold. One entity may land in both lists.
        for (const auto& row : snapshot) {
            if (statics.count(row.uuid) && !parents.count(row.uuid))
                obstacles.push_back(row);
            if (cameraUUIDs.count(row.uuid))
                cameras.push_back(row);
        }
        // A sole camera is chosen for the user; with two or more the choice stays empty and
        // canExport refuses until one is picked. An obstacle is not preselected, even when there
        // is just one.
        if (cameras.size() == 1)
            camera = cameras.front().uuid;
        // One message at a time: with both lists empty, the missing obstacle is reported.
        if (obstacles.empty())
            validation = kNeedsObstacle;
        else if (cameras.empty())
            validation = kNeedsCamera;
        if (const Json* goal = exportSheetMember(*spec, "goal", Json::value_t::object))
            if (const Json* position = exportSheetMember(*goal, "position", Json::value_t::array))
                if (position->size() == 3 && std::all_of(position->begin(), position->end(), [](const Json& v) { return v.is_number(); }))
                    for (size_t i = 0; i < 3; ++i)
                        coordinates[i] = exportSheetFourDecimals((*position)[i].get<double>());
        return;
    }
    // The failure path builds one line per error, such as "Crate · no collider, not a box"; an
    // error without an entity name is put down to "World". The candidate lists stay empty from
    // readWorld.
    std::string lines;
    if (const Json* errors = exportSheetMember(reply, "errors", Json::value_t::array))
        for (const Json& error : *errors) {
            const Json* reasons = exportSheetMember(error, "reasons", Json::value_t::array);
            if (!reasons)
                continue;
            const Json* entity = exportSheetMember(error, "entity", Json::value_t::string);
            std::string line = (entity ? entity->get<std::string>() : std::string("World")) + " · ";
            bool first = true;
            for (const Json& reason : *reasons) {
                if (!reason.is_string())
                    continue;
                line += (first ? "" : ", ") + reason.get<std::string>();
                first = false;
            }
            lines += (lines.empty() ? "" : "\n") + line;
        }
    validation = lines.empty() ? std::string(kReadFailed) : lines;
}

std::optional<std::vector<double>> DadevudOzurumarkExportSheetState::validGoal() const { return Rules::goal(coordinates); }
std::optional<double> DadevudOzurumarkExportSheetState::validRadius() const { return Rules::radius(radius); }
std::optional<double> DadevudOzurumarkExportSheetState::validJitter() const { return Rules::jitter(spawnJitter); }
std::optional<std::vector<uint64_t>> DadevudOzurumarkExportSheetState::seeds() const { return Rules::seeds(seed, count); }

bool DadevudOzurumarkExportSheetState::canExport() const
{
    // Refused while a read is under way, since the candidates are not known until the reply
    // arrives. The optionals count by being present, not by value, so a parsed 0 would pass here
    // if the rules accept it.
    return !reading && !agent.empty() && !obstacle.empty() && !camera.empty() && validGoal() && validRadius()
        && validJitter() && seeds() && Rules::instructionFits(instruction);
}

std::string DadevudOzurumarkExportSheetState::proposedName() const
{
    const auto& scene = m_editor.sceneURL();
    return (scene ? scene->stem().string() : std::string("Spatial")) + " Benchmark";
}

void DadevudOzurumarkExportSheetState::chooseDestination()
{
    // The parsed values are taken before the panel opens and reused afterwards, so the request
    // holds what was checked even if a field changes meanwhile.
    const auto goal = validGoal();
    const auto radiusValue = validRadius();
    const auto seedList = seeds();
    const auto jitter = validJitter();
    if (!goal || !radiusValue || !seedList || !jitter)
        return;
    SavePanelRequest panel;
    panel.proposedName = proposedName();
    panel.message = kDestinationMessage;
    panel.prompt = "Export";
    const auto chosen = m_editor.dialogs().runSavePanel(panel);
    // A cancelled panel or an empty path leaves the sheet as it was, its message included.
    if (!chosen || chosen->empty())
        return;
    DadevudOzurumarkExportRequest request {agent, obstacle, camera, *goal, *radiusValue, *jitter, *seedList, instruction,
        fs::path(*chosen)};
    if (m_model.exportBenchmark(request, m_editor)) {
        if (dismiss)
            dismiss();
        return;
    }
    // On refusal the sheet stays open with its fields intact and shows the model's own status
    // text.
    validation = m_model.status();
}

std::vector<DadevudOzurumarkExportSheetState::PickerRow> DadevudOzurumarkExportSheetState::pickerRows(
    const std::vector<EntityInfo>& entities)
{
    // Names are counted in a pass of their own, because the first of two equal names must already
    // carry its suffix.
    std::map<std::string, int> counts;
    for (const auto& entity : entities)
        ++counts[entity.name];
    // The leading row has an empty UUID, which the rest of the sheet reads as no choice made.
    std::vector<PickerRow> rows {{"", "Choose an entity"}};
    for (const auto& entity : entities) {
        std::string text = entity.name;
        // Two entities named "Box" might read "Box · 3fa9c1" and "Box · 77e0b2"; a UUID of six
        // characters or fewer is shown whole.
        if (counts[entity.name] > 1)
            text += " · " + (entity.uuid.size() > 6 ? entity.uuid.substr(entity.uuid.size() - 6) : entity.uuid);
        rows.push_back({entity.uuid, text});
    }
    return rows;
}

} // namespace Solvarin
