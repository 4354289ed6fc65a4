/*
 * Keeps the list of animated rigs in step with the scene and works out from it what the animation
 * document shows. A refresh, asked for directly or set off by either observed editor value, starts
 * a catalogue read whose answer goes to apply(), which replaces the list and then calls onChanged.
 * Title, content state and visible rows are computed at each call from that list, the query and
 * the editor's target. Commands go straight to the editor state.
 */
#include "UI/Animation/AnimationWorkspaceModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace {

// Lowers ASCII letters only. Bytes from 0x80 up stay as they are, which keeps UTF-8 sequences
// whole but means "É" does not match "é". The unsigned char parameter matters because std::tolower
// is undefined for negative values other than EOF.
std::string awmLower(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return lower;
}

} // namespace

AnimationWorkspaceModel::AnimationWorkspaceModel(EditorState& editor)
    : m_editor(editor)
    , m_catalog(editor.bridge(), editor.scheduler())
{
    m_revisionObserver = m_editor.inspectorRevision.observe([this](const uint64_t&) { refresh(); });
    // Another scene listed (a scene opened) has other rigs.
    m_sceneObserver = m_editor.entityListScene.observe([this](const uint64_t&) { refresh(); });
}

// Both callbacks capture this, so they have to be removed before the model goes; the editor state
// must therefore outlive it.
AnimationWorkspaceModel::~AnimationWorkspaceModel()
{
    m_editor.inspectorRevision.stopObserving(m_revisionObserver);
    m_editor.entityListScene.stopObserving(m_sceneObserver);
}

void AnimationWorkspaceModel::refresh()
{
    m_catalog.read("", "animationCatalog", [this](const nlohmann::json& answer) { apply(answer); });
}

void AnimationWorkspaceModel::apply(const nlohmann::json& answer)
{
    std::vector<AnimationRig> list;
    const auto found = answer.find("rigs");
    bool usable = found != answer.end() && found->is_array();
    if (usable)
        for (const nlohmann::json& entry : *found) {
            if (!entry.is_object()) {
                usable = false;
                break;
            }
            AnimationRig rig;
            // Each value must be text, even under a key that is not used: a single rig with
            // "clips": 3 empties the whole list, not only its own row.
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                if (!it->is_string()) {
                    usable = false;
                    break;
                }
                if (it.key() == "uuid")
                    rig.uuid = it->get<std::string>();
                else if (it.key() == "name")
                    rig.name = it->get<std::string>();
            }
            if (!usable)
                break;
            list.push_back(std::move(rig));
        }
    if (!usable)
        list.clear();
    // Rigs of equal name keep the order of the answer. Byte order puts "Zed" before "ant".
    std::stable_sort(list.begin(), list.end(), [](const AnimationRig& a, const AnimationRig& b) {
        return a.name.value_or("") < b.name.value_or("");
    });
    // Stored before the callback, so a listener that asks for visibleRigs() or content() gets the
    // new list.
    rigs = std::move(list);
    if (onChanged)
        onChanged();
}

std::vector<AnimationRig> AnimationWorkspaceModel::visibleRigs() const
{
    const std::string needle = awmLower(query);
    std::vector<AnimationRig> shown;
    for (const AnimationRig& rig : rigs)
        if (rig.uuid && (query.empty() || awmLower(rig.name.value_or("")).find(needle) != std::string::npos))
            shown.push_back(rig);
    return shown;
}

std::string AnimationWorkspaceModel::title() const
{
    const auto& target = m_editor.animationTargetUUID();
    if (target)
        for (const AnimationRig& rig : rigs)
            if (rig.uuid == *target)
                return rig.name && !rig.name->empty() ? *rig.name : "Animation";
    return "Animation";
}

std::string AnimationWorkspaceModel::subtitle() const
{
    return m_editor.animationHasUnsavedChanges() ? "Unapplied graph changes" : "SCENE ANIMATION";
}

// A target that is not in the list counts as no choice. The unfiltered list decides, so a query
// without matches still gives ChooseRig, not NoRigs.
AnimationWorkspaceModel::Content AnimationWorkspaceModel::content() const
{
    const auto& target = m_editor.animationTargetUUID();
    if (target && std::any_of(rigs.begin(), rigs.end(), [&](const AnimationRig& rig) { return rig.uuid == *target; }))
        return Content::Pages;
    return rigs.empty() ? Content::NoRigs : Content::ChooseRig;
}

std::pair<std::string, std::string> AnimationWorkspaceModel::placeholder(Content content)
{
    if (content == Content::NoRigs)
        return {"No animated entities in this scene",
            "Import a rigged model in World. Its animation clips, state graph, skeleton and IK controls will appear here."};
    return {"Choose an animated entity", "Select a rig from the list to inspect clips, author transitions or configure IK."};
}

std::string AnimationWorkspaceModel::rowLabel(const AnimationRig& rig)
{
    return rig.name ? *rig.name : "Rig";
}

void AnimationWorkspaceModel::chooseRig(const std::string& uuid)
{
    m_editor.setAnimationTarget(uuid);
}

void AnimationWorkspaceModel::choosePage(AnimationEditorPage page)
{
    m_editor.setAnimationPage(page);
}

void AnimationWorkspaceModel::returnToWorld()
{
    m_editor.openDocument(EditorDocument::World);
}

void AnimationWorkspaceModel::stopPlay()
{
    m_editor.togglePlay();
}

} // namespace Solvarin
