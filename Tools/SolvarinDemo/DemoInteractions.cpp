#include "DemoInteractions.h"

#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Modules/Services/Views/ModuleHudHints.h"

#include <cstdio>

using Solvarin::Entity;
using Solvarin::Scene;

namespace {

constexpr const char* kKey = "SampleGame.Key";
constexpr const char* kQuest = "SampleGame.OpenDoor";

std::string shownCaption()
{
    const auto& cinematic = Solvarin::CinematicPresentation::getInstance();
    return cinematic.captionShown ? cinematic.caption : std::string();
}

// The scene's actor: the first entity the interaction presentation takes for one.
Entity* actorOf(Scene& scene)
{
    for (const auto& entity : scene.getEntities()) {
        if (Solvarin::InteractionPresentation::isActor(*entity))
            return entity.get();
    }
    return nullptr;
}

// Whether the first game component publishing an "openness" reads it fully open.
bool doorOpen(const Scene& scene)
{
    for (const auto& entity : scene.getEntities()) {
        for (const auto& component : entity->getComponents()) {
            const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get());
            float openness = 0.0f;
            if (game && game->readParameter("openness", openness))
                return openness >= 1.0f;
        }
    }
    return false;
}

} // namespace

DemoInteractions::DemoInteractions(const Scene& scene)
    : m_hudRevision(Solvarin::Modules::Views::hudHintRevision())
    , m_caption(shownCaption())
{
    watch(scene);
}

void DemoInteractions::watch(const Scene& scene)
{
    m_watching = !Solvarin::GameModules::interactionList(&scene).empty();
}

void DemoInteractions::frame(long frame, Scene& scene)
{
    if (!m_watching)
        return;
    if (!m_presentedByUI) {
        const auto shown = Solvarin::InteractionPresentation::consume(scene);
        const std::string prompt = shown.prompt.present ? shown.prompt.text : std::string();
        if (prompt != m_prompt) {
            m_prompt = prompt;
            std::printf("frame %ld prompt '%s'\n", frame, prompt.c_str());
        }
        if (shown.request.kind != 0)
            std::printf("frame %ld modal '%u'\n", frame, shown.request.kind);
    }
    if (const uint64_t revision = Solvarin::Modules::Views::hudHintRevision(); revision != m_hudRevision) {
        m_hudRevision = revision;
        std::printf("frame %ld hud '%s'\n", frame, Solvarin::Modules::Views::hudHint().title);
    }
    if (std::string caption = shownCaption(); caption != m_caption) {
        m_caption = std::move(caption);
        std::printf("frame %ld caption '%s'\n", frame, m_caption.c_str());
    }
}

void DemoInteractions::finish(Scene& scene) const
{
    if (!m_watching)
        return;
    Entity* actor = actorOf(scene);
    Solvarin::InventoryView* bag = actor ? Solvarin::InventoryAccess::direct(actor) : nullptr;
    const Solvarin::SDK::InventoryRecord* key = bag ? bag->getItemRecord(kKey) : nullptr;
    std::printf("inventory %s count %d obsolete %d\n", kKey, bag ? bag->getItemCount(kKey) : 0,
        key && key->obsolete ? 1 : 0);
    const Solvarin::QuestRuntime* quest = Solvarin::QuestSystem::getInstance().getRuntime(kQuest);
    std::printf("quest %s state %d\n", kQuest, quest ? static_cast<int>(quest->status) : 0);
    std::printf("door open %d\n", doorOpen(scene) ? 1 : 0);
}
