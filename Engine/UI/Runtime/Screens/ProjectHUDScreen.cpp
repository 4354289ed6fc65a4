// The project HUD service, its frame record and write operations, and the interaction prompt's placement.
#include "UI/Runtime/ProjectUIWriteScope.h"

#include "Assets/Project.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Core/Time.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Modules/Services/Views/ModuleHudHints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace Solvarin {

namespace {

// Ids must be shorter than this, which leaves at most 127 characters plus the NUL, exactly what
// the 128-byte id field of a query result can hold.
constexpr size_t kHudIdLimit = 128;

// Copies `text` with its NUL only when it fits; else the field stays zero.
void hudCopyField(char (&field)[128], const std::string& text)
{
    if (text.size() < sizeof field)
        std::memcpy(field, text.c_str(), text.size() + 1);
}

// The context is the address that operationsFor stores. In the shared table it is null, and each
// operation answers that with 0.
ProjectUIWriteScope* hudScope(void* context)
{
    return static_cast<ProjectUIWriteScope*>(context);
}

int32_t hudSetText(void* context, const char* id, const char* text)
{
    ProjectUIWriteScope* scope = hudScope(context);
    Element* element = scope ? scope->element(id) : nullptr;
    if (!element || !text)
        return 0;
    // Setting text replaces the whole content, so an element holding anything but text children is
    // refused instead of losing them.
    for (size_t i = 0; i < element->childCount(); ++i)
        if (!element->child(i)->isText())
            return 0;
    // The comparison uses the localized text, so the same source string is written again once its
    // translation changes.
    const std::string localized = scope->ui().translations.localize(text);
    // The same text again is no write, so a HUD writing every frame causes no relayout.
    if (element->childCount() == 1 && element->child(0)->text() == localized)
        return 1;
    (void)element->setInnerMarkup(EscapeRml(localized));
    return 1;
}

// Only 0 and 1 are accepted for enabled; any other number is refused, not taken as true.
int32_t hudSetClass(void* context, const char* id, const char* className, int32_t enabled)
{
    ProjectUIWriteScope* scope = hudScope(context);
    Element* element = scope ? scope->element(id) : nullptr;
    if (!element || !className || !*className || (enabled != 0 && enabled != 1))
        return 0;
    element->setClass(className, enabled == 1);
    return 1;
}

int32_t hudSetProperty(void* context, const char* id, const char* property, const char* value)
{
    ProjectUIWriteScope* scope = hudScope(context);
    Element* element = scope ? scope->element(id) : nullptr;
    if (!element || !property || !value)
        return 0;
    return element->setProperty(property, value) ? 1 : 0;
}

int32_t hudGetAttribute(void* context, const char* id, const char* name, char* buffer, size_t capacity)
{
    ProjectUIWriteScope* scope = hudScope(context);
    Element* element = scope ? scope->element(id) : nullptr;
    const std::string* value = element && name ? element->attribute(name) : nullptr;
    // The value is never cut short: it needs its size plus one byte for the NUL, so "abc" fails
    // with a capacity of 3 and succeeds with 4.
    if (!value || !buffer || value->size() >= capacity)
        return 0;
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return 1;
}

// Returns the number of all matches, even those that did not fit: with five matches and room for
// three, three entries are filled and 5 is returned. A null out with count 0 is allowed, which
// lets a caller ask for the size first.
size_t hudQueryElements(
    void* context, const char* className, const char* attributeName, SVRuntimeUIElement* out, size_t count)
{
    ProjectUIWriteScope* scope = hudScope(context);
    if (!scope || !className || !attributeName || (!out && count != 0))
        return 0;
    size_t matches = 0;
    for (const auto& [id, element] : scope->ui().projectElements) {
        const std::string* value = element ? element->attribute(attributeName) : nullptr;
        if (!value || !element->hasClass(className))
            continue;
        if (matches < count) {
            std::memset(&out[matches], 0, sizeof out[matches]);
            // An id or value too long for its field leaves that field empty, but the entry still
            // counts as a match.
            hudCopyField(out[matches].id, id);
            hudCopyField(out[matches].value, *value);
        }
        ++matches;
    }
    return matches;
}

// Matches whole strings exactly, against the quest copy that callProjectHUD holds, not against the
// live quest source.
int32_t hudQuestListContains(void* context, const char* text)
{
    ProjectUIWriteScope* scope = hudScope(context);
    if (!scope || !text)
        return 0;
    const std::vector<std::string>& list = scope->ui().hud.quest.list;
    return std::find(list.begin(), list.end(), text) != list.end() ? 1 : 0;
}

int32_t hudConsumeNotification(void* context, SVRuntimeUIHint* out)
{
    ProjectUIWriteScope* scope = hudScope(context);
    return scope && out ? scope->consumeNotification(*out) : 0;
}

// Filled by position, so the order must follow the fields of SVProjectUIOperations, with the
// context first.
const SVProjectUIOperations kHudOperations {nullptr, hudSetText, hudSetClass, hudSetProperty, hudGetAttribute,
    hudQueryElements, hudQuestListContains, hudConsumeNotification};

} // namespace

ProjectUIWriteScope::ProjectUIWriteScope(ProjectHUDScreen& ui, bool gameplayInput)
    : m_ui(ui)
    , m_gameplayInput(gameplayInput)
{
}

ProjectUIWriteScope::~ProjectUIWriteScope() = default;

const SVProjectUIOperations& ProjectUIWriteScope::operations()
{
    return kHudOperations;
}

// The copy carries the address of the scope and must not be used after the scope is gone. Copying
// leaves the shared table without a context.
SVProjectUIOperations ProjectUIWriteScope::operationsFor(ProjectUIWriteScope& scope)
{
    SVProjectUIOperations copy = kHudOperations;
    copy.context = &scope;
    return copy;
}

// Searches projectElements alone, so an id outside that map gives null and the operation that
// asked for it reports 0.
Element* ProjectUIWriteScope::element(const char* id) const
{
    if (!id || !*id || std::strlen(id) >= kHudIdLimit)
        return nullptr;
    const auto it = m_ui.projectElements.find(id);
    return it == m_ui.projectElements.end() ? nullptr : it->second;
}

int32_t ProjectUIWriteScope::consumeNotification(SVRuntimeUIHint& out)
{
    // Without gameplay input the source is not asked at all, so a waiting notification is not
    // consumed on a map page or while the HUD is hidden.
    if (!m_gameplayInput)
        return 0;
    const auto consume = RuntimeUISystem::gameplaySources().consumeQuestNotification;
    if (!consume || !consume(m_heading, m_text))
        return 0;
    out.reserved0 = 0;
    out.reserved1 = 0;
    // These point into strings owned by the scope, so they hold only until the next consume call
    // or the end of the scope.
    out.heading = m_heading.c_str();
    out.text = m_text.c_str();
    return 1;
}

// The force argument arrives as mapPage, so setting it also turns gameplay input off and raises
// the map flag in the frame.
void ProjectHUDScreen::updateProjectHUD(bool visible, bool force)
{
    callProjectHUD(visible, force);
}

void ProjectHUDScreen::forgetProjectHUD()
{
    // With bound false, the next call looks up the owner and service again even when the scene is
    // the same.
    hud.bound = false;
    hud.scene = nullptr;
    hud.owner = 0;
    hud.service = nullptr;
}

// Finds the project's HUD service for the active scene, refreshes the cached quest and hint when
// their revisions move, then hands the service one frame record and a set of write operations that
// last for this call.
void ProjectHUDScreen::callProjectHUD(bool visible, bool mapPage)
{
    Scene* active = SceneManager::getInstance().getActiveScene();
    // The search through the entities runs once per scene, not per call. A failed search is
    // remembered too, and is repeated only after a scene change or forgetProjectHUD.
    if (!hud.bound || active != hud.scene) {
        hud.bound = true;
        hud.scene = active;
        hud.owner = 0;
        hud.service = nullptr;
        // The largest value differs from the 0 used when there is no revision source, so the quest
        // is read again after a new binding.
        hud.questRevision = UINT64_MAX;
        const ProjectView view = RuntimeUISystem::openProject();
        const std::string service = view.project ? view.project->settings.runtimePresentation.hudService : "";
        const std::string ownerId = view.project ? view.project->settings.runtimePresentation.hudOwner : "";
        if (!service.empty() && active && !ownerId.empty()) {
            for (const auto& entity : active->getEntities())
                if (entity && entity->getUUIDString() == ownerId) {
                    hud.owner = handleFor(entity.get());
                    break;
                }
            if (hud.owner != 0)
                hud.service = ModuleHost::projectService(hud.owner, service.c_str(), 1, 16);
        }
    }
    // The owner is resolved on every call because its entity can disappear while the cached handle
    // and service pointer remain.
    if (!hud.service || !active || !ModuleHost::resolve(hud.owner))
        return;
    const GameplaySources sources = RuntimeUISystem::gameplaySources();
    const uint64_t questRevision = sources.questRevision ? sources.questRevision() : 0;
    if (questRevision != hud.questRevision) {
        hud.quest = sources.questHUD ? sources.questHUD() : QuestHUDView {};
        hud.questRevision = questRevision;
    }
    if (const uint64_t hintRevision = Modules::Views::hudHintRevision(); hintRevision != hud.hintRevision) {
        const SVHUDHint hint = Modules::Views::hudHint();
        // Keeps the revision that came with the hint, not the one polled above, so the stored
        // number belongs to the stored text.
        hud.hintRevision = hint.revision;
        // The length is bounded by the array, so a title that fills it without a NUL is still read
        // within its limits.
        hud.hintFirst.assign(hint.title, strnlen(hint.title, sizeof hint.title));
        hud.hintSecond.assign(hint.text, strnlen(hint.text, sizeof hint.text));
    }
    const std::optional<std::pair<float, bool>> health
        = sources.playerHealth ? sources.playerHealth(active) : std::nullopt;
    ProjectHUDFrame frame {};
    const bool gameplayInput = visible && !mapPage && !FunMode::isActive(active);
    // Bit 1 is gameplay input, 2 the inventory screen, 4 the map page, and 8 the second value of
    // the health source. A visible HUD with the inventory open gives 1 + 2 = 3 outside fun mode; a
    // map page gives 4 without gameplay input.
    frame.flags = (gameplayInput ? 1u : 0u)
        | (currentScreen == static_cast<int32_t>(RuntimeScreen::Inventory) ? 2u : 0u) | (mapPage ? 4u : 0u)
        | (health && health->second ? 8u : 0u);
    // The UI's own clock, which a play-mode restart of the game's time does not reset.
    frame.uiTime = uiElapsedTime();
    // A frame time that is not finite becomes 0, and a long stall is capped: 0.25 s is reported as
    // 0.1 s.
    frame.frameTime = std::clamp(std::isfinite(Time::s_UnscaledDeltaTime) ? Time::s_UnscaledDeltaTime : 0.0f, 0.0f,
        0.1f);
    // Without a health source or a finite value, the service sees full health.
    frame.healthFraction = health && std::isfinite(health->first) ? std::clamp(health->first, 0.0f, 1.0f) : 1.0f;
    frame.questRevision = hud.questRevision;
    frame.questActive = hud.quest.active ? 1u : 0u;
    frame.objectiveProgress[0] = hud.quest.progress;
    frame.objectiveProgress[1] = hud.quest.required;
    // The text pointers in the frame refer to strings kept in hud. A later change of quest or hint
    // can replace them, so they are good for this update call only.
    frame.questTitle = hud.quest.questTitle.c_str();
    frame.objectiveTitle = hud.quest.objectiveTitle.c_str();
    frame.objectiveDescription = hud.quest.objectiveDescription.c_str();
    frame.currentQuest = hud.quest.questId.c_str();
    frame.hintRevision = hud.hintRevision;
    frame.hintDuration = Modules::Views::hudHintDuration();
    frame.hintFirst = hud.hintFirst.c_str();
    frame.hintSecond = hud.hintSecond.c_str();
    // Built before the operations that hold its address, and alive until the function returns,
    // after the update has finished.
    ProjectUIWriteScope scope(*this, gameplayInput);
    const SVProjectUIOperations operations = ProjectUIWriteScope::operationsFor(scope);
    const auto* table = static_cast<const SVProjectHUDService*>(hud.service);
    if (!table->update)
        return;
    Scene::IterationScope iteration(*active);
    try {
        table->update(ModuleHost::gameHostAPI(), hud.owner, &frame, &operations);
    } catch (...) {
        // A throwing service is a service that wrote nothing more; the frame goes on.
    }
}

// Turns a clip-space point into the prompt's top left corner in pixels. At 1920 by 1080, scale 1
// and with text, a point at the centre gives left 960 + 28 = 988 and top 540 - 32 = 508.
std::optional<std::pair<int, int>> ProjectHUDScreen::promptPlacement(
    const float clip[4], uint32_t width, uint32_t height, float scale, bool showText)
{
    // At or behind the camera there is no point on screen: mirroring it would place the prompt on the wrong side.
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]))
        return std::nullopt;
    const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    const float ndcX = clip[0] / clip[3], ndcY = clip[1] / clip[3];
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float margin = 16.0f * s;
    // The max keeps the upper bound from falling below the margin, which std::clamp requires. A
    // 300 pixel wide view with text would give 300 - 360 - 16 = -76, so right becomes 16 and the
    // prompt sits at the margin.
    const float right = std::max(margin, w - (showText ? 360.0f : 64.0f) * s - margin);
    const float bottom = std::max(margin, h - 76.0f * s);
    const float left = std::clamp((ndcX + 1.0f) / 2.0f * w + 28.0f * s, margin, right);
    // The vertical axis is flipped, since normalized y grows upwards and pixel rows grow
    // downwards.
    const float top = std::clamp((1.0f - ndcY) / 2.0f * h - 32.0f * s, margin, bottom);
    return std::make_pair(static_cast<int>(left), static_cast<int>(top));
}

// Leaves the prompt at its last position when the point has no place on screen; hiding it is not
// done here.
void ProjectHUDScreen::positionPrompt(const float world[3], bool showText)
{
    Element* prompt = element("prompt");
    // The camera the frame is drawn from.
    Camera* camera = Camera::s_MainCamera;
    if (!prompt || !camera)
        return;
    const Math::Vector4 clip
        = camera->getViewProjectionMatrix() * Math::Vector4 {world[0], world[1], world[2], 1.0f};
    const float values[4] = {clip.x, clip.y, clip.z, clip.w};
    const auto placed = promptPlacement(values, contextSize.width, contextSize.height, contextSize.pixelRatio, showText);
    if (!placed)
        return;
    prompt->setProperty("left", std::to_string(placed->first) + "px");
    prompt->setProperty("top", std::to_string(placed->second) + "px");
}

} // namespace Solvarin
