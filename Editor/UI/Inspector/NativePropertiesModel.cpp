/*
 * Holds the last "nativeProperties" answer for one entity and offers it as groups, field names and
 * menu items. Requests go out through the bridge and their effects come back by re-reading: an
 * accepted `save` or `change`, like a new inspector revision, calls `refresh`, and `applyAnswer`
 * then replaces the stored lists and announces it. The callbacks of `save` and `change` hold a
 * weak handle to `m_self`, which expires with the model, so a late result does not touch a
 * destroyed one.
 */
#include "UI/Inspector/NativePropertiesModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>

namespace Solvarin {

namespace {

/// The list when every element is a string-keyed dictionary, else nothing.
std::vector<nlohmann::json> dictionaries(const nlohmann::json& answer, const char* key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_array())
        return {};
    for (const nlohmann::json& e : *it)
        if (!e.is_object())
            return {};
    return std::vector<nlohmann::json>(it->begin(), it->end());
}

std::optional<std::string> text(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

// Starting from the current revision, the observer ignores a notification that repeats it and
// reads only on a real change.
NativePropertiesModel::NativePropertiesModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID)), m_readback(editor.bridge(), editor.scheduler()),
      m_revision(editor.inspectorRevision()), m_self(std::make_shared<NativePropertiesModel*>(this))
{
    m_revisionObserver = editor.inspectorRevision.observe([this](const uint64_t& revision) {
        if (revision == m_revision)
            return;
        m_revision = revision;
        refresh();
    });
}

NativePropertiesModel::~NativePropertiesModel()
{
    // The observer captured a bare `this`, so it must not outlast the model.
    m_editor.inspectorRevision.stopObserving(m_revisionObserver);
}

void NativePropertiesModel::changed()
{
    if (onChange)
        onChange();
}

void NativePropertiesModel::refresh()
{
    m_readback.read(m_uuid, "nativeProperties", [this](const nlohmann::json& answer) { applyAnswer(answer); });
}

// Each list is rebuilt from this answer alone; a key that is missing or malformed leaves its list
// empty rather than keeping the earlier one.
void NativePropertiesModel::applyAnswer(const nlohmann::json& answer)
{
    m_fields = dictionaries(answer, "fields");
    m_components = dictionaries(answer, "components");
    m_inventory.clear();
    for (const nlohmann::json& record : m_components) {
        const auto enabled = record.find("enabled");
        m_inventory.push_back({text(record, "type").value_or("Unknown"),
            enabled != record.end() && enabled->is_boolean() && enabled->get<bool>()});
    }
    m_addable.clear();
    // The conversion throws on an element that is not a string, hence the check of every element
    // first.
    if (const auto it = answer.find("addable"); it != answer.end() && it->is_array()
        && std::all_of(it->begin(), it->end(), [](const nlohmann::json& e) { return e.is_string(); }))
        m_addable = it->get<std::vector<std::string>>();
    changed();
}

std::vector<std::string> NativePropertiesModel::groups() const
{
    std::vector<std::string> names;
    for (const nlohmann::json& record : m_fields)
        if (auto component = text(record, "component"))
            names.push_back(std::move(*component));
    // `unique` drops only neighbours, so the sort has to come first: Light, Audio, Light becomes
    // Audio, Light.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> NativePropertiesModel::fieldNames(const std::string& group) const
{
    std::vector<std::string> names;
    for (const nlohmann::json& record : m_fields)
        if (text(record, "component") == group)
            if (auto name = text(record, "name"))
                names.push_back(std::move(*name));
    return names;
}

std::optional<std::string> NativePropertiesModel::fieldJson(const std::string& group, const std::string& name) const
{
    // The first of two records with the same names wins. A record without JSON text still yields
    // "null", so only an unknown field gives none.
    for (const nlohmann::json& record : m_fields)
        if (text(record, "component") == group && text(record, "name") == name)
            return text(record, "json").value_or("null");
    return std::nullopt;
}

void NativePropertiesModel::save(const std::string& group, const std::string& name, const std::string& json,
    NativePropertyFieldModel::Done done)
{
    std::weak_ptr<NativePropertiesModel*> self = m_self;
    m_editor.bridge().setNativePropertyForEntity(m_uuid, group, name, json,
        [self, done = std::move(done)](nlohmann::json result) {
            const std::optional<std::string> refusal = NativePropertyFieldModel::refusalOf(result);
            // `done` gets its outcome even if the model is gone. The handle is locked only
            // afterwards, so a model destroyed during `done` is not refreshed.
            done(refusal);
            if (!refusal)
                if (const auto model = self.lock())
                    (*model)->refresh();
        });
}

std::vector<std::string> NativePropertiesModel::addMenuItems() const
{
    std::vector<std::string> items;
    for (const std::string& type : m_addable) {
        const bool present = std::any_of(m_components.begin(), m_components.end(),
            [&](const nlohmann::json& record) { return text(record, "type") == type; });
        if (!present)
            items.push_back(type);
    }
    return items;
}

bool NativePropertiesModel::removable(const std::string& group) const
{
    return std::find(m_addable.begin(), m_addable.end(), group) != m_addable.end();
}

bool NativePropertiesModel::playing() const
{
    return m_editor.isPlaying();
}

void NativePropertiesModel::change(const std::string& component, const std::string& action)
{
    // Set before the call, so a result delivered during it still finds the flag to clear; set
    // afterwards, it would remain on.
    m_changingComponent = true;
    changed();
    std::weak_ptr<NativePropertiesModel*> self = m_self;
    m_editor.bridge().changeNativeComponentForEntity(m_uuid, component, action, [self](nlohmann::json result) {
        const auto model = self.lock();
        if (!model)
            return;
        NativePropertiesModel& m = **model;
        m.m_changingComponent = false;
        const auto ok = result.find("ok");
        if (result.is_object() && ok != result.end() && ok->is_boolean() && ok->get<bool>()) {
            m.m_editor.refreshEntityList();
            m.refresh();
        } else {
            m.m_editor.addLog(ConsoleLog::LogType::Warning, "Native component operation rejected.");
        }
        // Needed in both cases: a rejection starts no read, an accepted change's read may answer
        // later, and the view has to learn now that the flag is cleared.
        m.changed();
    });
}

} // namespace Solvarin
