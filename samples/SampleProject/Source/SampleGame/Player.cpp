// "SampleGame.Player": at set frames it starts the quest "SampleGame.OpenDoor", aims at the key, the door and
// the note (rating each and publishing its prompt), and uses them through "Solvarin.WorldInteractions". What
// an interaction asks to present is requested as a modal and then carried out as the screen would: the key is
// collected, the key is tried in the door's lock, the note is read. Opening the door begins a cinematic
// whose caption is ended later.
#include "Player.h"

#include "HostedComponent.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace SampleGame {
namespace {

// Drives the host's interaction services from two components. Player follows frame numbers:
// aimAt() resolves a named entity, aim() publishes its prompt, and use() performs the interaction
// and passes what it asks for to present(). Reach searches around itself in its updates, keeps the
// prompt on the nearest target and calls take() on a key press. Both look up their own component
// handle, self, because prompts are published and cleared in its name, and the two clear functions
// at the end use that handle from outside.
constexpr const char* kQuest = "SampleGame.OpenDoor";
constexpr const char* kCaption = "The cellar door swings open";

// An interactable the Player aims at, and the context of using it from where it stands.
struct Aim {
    // Borrowed from the host, and not null in an Aim that aimAt() returned.
    const SVWorldInteractionsService* world;
    SVWorldInteractionTarget found;
    SVComponentHandle component;
    SVInteractionContext context;
};

// aim() and use() each start from aimAt(), so nothing found at one frame is carried to the next:
// the key is looked up at frame 20 and again at frame 40.
struct Player : HostedComponent {
    // Component 0 means not found yet; findSelf() fills it once and later calls reuse it.
    SVComponentHandle self {};

    // May give null, which the callers test before use.
    const SVInteractionPresentationService* presentation() const
    {
        return service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 2);
    }

    // Its own component handle, the publisher of its prompts.
    bool findSelf()
    {
        const auto* components = service<SVComponentsService>("Solvarin.Components");
        // A handle already held ends the test at once, so the lookup by type runs only until it
        // first succeeds.
        return self.component != 0
            || (components && components->findComponentByType(entity, "SampleGame.Player", &self) == 1);
    }

    // The interactable carrying the named entity; none logs that there is nothing to `verb`.
    std::optional<Aim> aimAt(const char* name, const char* verb)
    {
        Aim aim {service<SVWorldInteractionsService>("Solvarin.WorldInteractions"), {}, {}, {}};
        const uint64_t hit = host->findEntity(entity, name);
        // The order matters: the service is tested before it is called, and an entity that was not
        // found (0) is never passed on. Any failure gives the same log line and an empty result.
        if (!aim.world || !findSelf() || hit == 0
            || aim.world->findInteractionTarget(entity, hit, &aim.found) != 1) {
            log(std::string("Player: nothing to ") + verb + " in " + name);
            return std::nullopt;
        }
        // The handle and the context's target come from what the service found, not from hit, so
        // the later calls address the component that actually takes the interaction.
        aim.component = {aim.found.entity, aim.found.component};
        aim.context.size = sizeof aim.context;
        aim.context.actor = entity;
        aim.context.target = aim.found.entity;
        std::memcpy(aim.context.point, aim.found.position, sizeof aim.context.point);
        return aim;
    }

    void aim(const char* name)
    {
        const std::optional<Aim> aimed = aimAt(name, "aim at");
        if (!aimed)
            return;
        const auto& [world, found, component, context] = *aimed;
        SVWorldInteractionRating rating {};
        // The rating is only logged. A refusal does not hold back the prompt, and rating then
        // still holds its zeroes.
        const int32_t rated
            = world->rateInteraction(entity, component, &context, SV_WORLD_INTERACTION_KIND_MANUAL, &rating);
        SVInteractionPrompt prompt {};
        std::memcpy(prompt.anchor, found.position, sizeof prompt.anchor);
        prompt.showText = 1;
        const int32_t copied = world->copyInteractionPrompt(entity, component, &context, prompt.text);
        const auto* shown = presentation();
        // Nothing is published without copied text. A shown value of 0 in the log therefore covers
        // a failed copy, a missing service and a refused prompt alike.
        const int32_t published
            = copied == 1 && shown ? shown->setTargetedPrompt(self, component, &prompt) : 0;
        char line[400];
        std::snprintf(line, sizeof line, "Player: aim %s rate %d priority %.1f prompt '%s' shown %d", name,
            rated, rating.priority, prompt.text, published);
        log(line);
    }

    // Performs the interaction, asks for what it presents, and carries that out.
    void use(const char* name)
    {
        const std::optional<Aim> aimed = aimAt(name, "use");
        if (!aimed)
            return;
        const auto& [world, found, component, context] = *aimed;
        SVWorldInteractionResult result {};
        const int32_t performed = world->performInteraction(
            entity, component, &context, SV_WORLD_INTERACTION_KIND_MANUAL, 0.0f, &result);
        char line[400];
        std::snprintf(line, sizeof line, "Player: use %s -> %d status %u presentation %u '%s'", name,
            performed, result.status, result.presentation, result.message);
        log(line);
        if (const auto* shown = presentation()) {
            // The prompt goes away whether or not the interaction succeeded.
            shown->setPrompt(self, nullptr);
            // A modal is requested only for a successful interaction that names something to
            // present; its kind is passed through unchanged.
            if (performed == 1 && result.presentation != 0) {
                SVInteractionModalRequest request {};
                request.kind = result.presentation;
                request.targetEntity = component.entity;
                request.targetComponent = component.component;
                std::memcpy(request.point, found.position, sizeof request.point);
                shown->requestModal(self, &request);
            }
        }
        // This stands outside the block above, so the result is carried out even without a
        // presentation service.
        if (performed == 1)
            present(result.presentation, component, context);
    }

    // Chooses by kind: 1 collects, 4 tries the key on the component, 2 and 3 read. Any other kind,
    // 0 included, returns without logging. A missing service gives done = 0, so the line is still
    // logged and the timeline goes on.
    void present(uint32_t kind, const SVComponentHandle& component, const SVInteractionContext& context)
    {
        char line[400];
        if (kind == 1) {
            const auto* collectibles = service<SVCollectiblesService>("Solvarin.Collectibles");
            SVInteractionResult result {};
            const int32_t done
                = collectibles ? collectibles->completeCollectible(entity, component, entity, &result) : 0;
            std::snprintf(line, sizeof line, "Player: collect -> %d '%s'", done, result.message);
        } else if (kind == 4) {
            const auto* uses = service<SVItemUsesService>("Solvarin.ItemUses");
            SVInteractionResult result {};
            const int32_t done
                = uses ? uses->executeItemUse(entity, component, &context, "SampleGame.Key", &result) : 0;
            std::snprintf(line, sizeof line, "Player: try SampleGame.Key -> %d '%s'", done, result.message);
            // The call being answered is not enough: result.kind must be 0 as well. With done 1
            // and kind 2 the message is logged but no cinematic begins. When one does begin, its
            // log line comes before the "try" line, which is logged at the end of the method.
            if (done == 1 && result.kind == 0)
                beginCinematic();
        } else if (kind == 2 || kind == 3) {
            const auto* readables = service<SVReadablesService>("Solvarin.Readables");
            const int32_t done = readables ? readables->readReadableBy(entity, component, entity) : 0;
            std::snprintf(line, sizeof line, "Player: read -> %d", done);
        } else {
            return;
        }
        log(line);
    }

    void beginCinematic() const
    {
        const auto* cinematic = service<SVCinematicService>("Solvarin.Cinematic");
        // The caption is set only after the cinematic has begun, and 1 is logged only when both
        // calls answered 1.
        const bool begun = cinematic && cinematic->beginCinematic(entity, 0.0f, 0) == 1
            && cinematic->setCaption(entity, kCaption) == 1;
        log(std::string("Player: cinematic begun ") + (begun ? "1" : "0"));
    }

    void endCinematic() const
    {
        const auto* cinematic = service<SVCinematicService>("Solvarin.Cinematic");
        // Names the caption by the same constant that beginCinematic() set, so the two must stay
        // the same text.
        const int32_t ended = cinematic ? cinematic->endCinematic(entity, kCaption, 1) : 0;
        log("Player: cinematic ended " + std::to_string(ended));
    }

    void startQuest() const
    {
        const auto* quests = service<SVQuestsService>("Solvarin.Quests", 3);
        const int32_t started = quests ? quests->requestQuestStart(entity, kQuest) : 0;
        log(std::string("Player: quest ") + kQuest + " start " + std::to_string(started));
    }

    void step()
    {
        // The frames form a sequence: the quest is requested at 10, before the key is used at 40,
        // and the key is used before it is tried in the door at 80. The end at 180 is requested
        // whether or not the door opened, and then logs what the host answered.
        switch (frame) {
        case 10:
            startQuest();
            break;
        case 20:
            aim("Key");
            break;
        case 40:
            use("Key");
            break;
        case 60:
            // In the inventory scene a terminal stands in reach: it is read instead.
            if (host->findEntity(entity, "Terminal") != 0)
                use("Terminal");
            else
                aim("Door");
            break;
        case 80:
            use("Door");
            break;
        case 120:
            aim("Note");
            break;
        case 140:
            use("Note");
            break;
        case 180:
            endCinematic();
            break;
        default:
            break;
        }
    }
};

// The key that takes what is in reach: F, the host's module key 7.
constexpr uint32_t kTakeKey = 7;
// How far from the player's centre an interactable is in reach, in metres.
constexpr float kReach = 1.6f;

// "SampleGame.Reach": the played player's hands. The nearest interactable within reach shows its prompt, and F
// uses it as the Player's timeline does: a collectible goes into the player's pack, and the quests hear of it.
// It also gives the game's view to the player's camera.
struct Reach : HostedComponent {
    // Found on the first update that gets that far, then kept; component 0 means not found yet.
    SVComponentHandle self {};
    // The target whose prompt is up, or empty when none is. step() compares against it to send
    // changes only.
    SVComponentHandle shown {};
    bool viewing = false;

    // The game's view goes to the player's own "Camera" once it plays; the scene's camera stays its picture
    // outside play.
    void takeView()
    {
        const auto* handoffs = service<SVCameraHandoffsService>("Solvarin.CameraHandoffs");
        const uint64_t camera = host->findEntity(entity, "Camera");
        SVComponentHandle handle {};
        // All four conditions must hold: the service, the camera entity, its component handle and
        // the hand-off itself. The handle is filled by the third before the fourth uses it.
        viewing = handoffs && camera != 0 && handoffs->cameraComponent(entity, camera, &handle) == 1
            && handoffs->handOffCamera(entity, handle, 1) == 1;
        log(std::string("Reach: view ") + (viewing ? "1" : "0"));
    }

    void step()
    {
        if (!viewing && frame == 0)
            takeView();
        const auto* world = service<SVWorldInteractionsService>("Solvarin.WorldInteractions");
        const auto* presentation = service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 2);
        const auto* components = service<SVComponentsService>("Solvarin.Components");
        SVTransform at {};
        if (!world || !presentation || !components || host->readTransform(entity, &at) != 1)
            return;
        if (self.component == 0 && components->findComponentByType(entity, "SampleGame.Reach", &self) != 1)
            return;
        SVPhysicsQuery query {};
        query.size = sizeof query;
        query.kind = SV_PHYSICS_QUERY_SPHERE;
        query.radius = kReach;
        std::memcpy(query.origin, at.position, sizeof query.origin);
        query.layerMask = 0xffffffffu;
        // Without this the player's own body could take up one of the 16 hit slots.
        query.ignoreEntity = entity;
        // Lets an interactable be found by a trigger volume as well as by a solid body.
        query.includeTriggers = 1;
        SVOverlapHit hits[16] {};
        // Starts at 0, so if the query writes no count the loop is skipped and the update goes on
        // as if nothing were near.
        size_t count = 0;
        world->overlapQuery(entity, &query, hits, 16, &count);
        SVWorldInteractionTarget best {};
        // Distances are compared squared, which saves the root. The limit is 1.6 * 1.6 * 4 =
        // 10.24, so a target's own position may lie up to 3.2 m away: the sphere touches its
        // collider, which can extend far from that position.
        float bestDistance = kReach * kReach * 4.0f;
        // The second test keeps the index inside hits, even if count reports more overlaps than
        // the array holds.
        for (size_t i = 0; i < count && i < 16; ++i) {
            SVWorldInteractionTarget found {};
            // Hits that are no interaction target, such as a floor, and targets without the manual
            // flag are passed over.
            if (world->findInteractionTarget(entity, hits[i].entity, &found) != 1
                || !(found.flags & SV_WORLD_INTERACTION_MANUAL))
                continue;
            float distance = 0.0f;
            for (int k = 0; k < 3; ++k)
                distance += (found.position[k] - at.position[k]) * (found.position[k] - at.position[k]);
            // Strictly less, so of two targets at equal distance the one met first is kept.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = found;
            }
        }
        const SVComponentHandle target {best.entity, best.component};
        SVInteractionContext context {};
        context.size = sizeof context;
        context.actor = entity;
        context.target = best.entity;
        std::memcpy(context.point, best.position, sizeof context.point);
        SVInteractionPrompt prompt {};
        // Entity 0 means the loop chose nothing, and then no copy is attempted. Empty text also
        // counts as no offer, so such a target can be neither shown nor taken.
        const bool offered = best.entity != 0
            && world->copyInteractionPrompt(entity, target, &context, prompt.text) == 1 && prompt.text[0] != 0;
        if (!offered) {
            // Withdraws the old prompt once. After shown is emptied, further updates with nothing
            // near send nothing.
            if (shown.component != 0)
                presentation->setTargetedPrompt(self, shown, nullptr);
            shown = {};
            return;
        }
        // The prompt is sent when the target changes, not in each update. Entity and component are
        // both compared, since one entity may carry several components.
        if (shown.entity != target.entity || shown.component != target.component) {
            std::memcpy(prompt.anchor, best.position, sizeof prompt.anchor);
            prompt.showText = 1;
            presentation->setTargetedPrompt(self, target, &prompt);
            shown = target;
        }
        // Reached only with a prompt on offer, so a press with nothing in reach does nothing.
        if (keyWentDown())
            take(*world, target, context);
    }

    bool keyWentDown() const
    {
        const auto* input = service<SVInputService>("Solvarin.Input");
        return input && input->keyState(kTakeKey, SV_INPUT_WENT_DOWN);
    }

    // Gathers the whole outcome in one log line that grows with each step reached, so where the
    // line stops shows how far the taking went, for example: take -> 1, collect 1, quest 1.
    void take(const SVWorldInteractionsService& world, const SVComponentHandle& target,
        const SVInteractionContext& context)
    {
        SVWorldInteractionResult result {};
        const int32_t performed
            = world.performInteraction(entity, target, &context, SV_WORLD_INTERACTION_KIND_MANUAL, 0.0f, &result);
        std::string line = "Reach: take -> " + std::to_string(performed) + " '" + result.message + "'";
        // Only presentation 1 is followed up here; for the other kinds the interaction is
        // performed and logged, and nothing more.
        if (performed == 1 && result.presentation == 1) {
            const auto* collectibles = service<SVCollectiblesService>("Solvarin.Collectibles");
            SVInteractionResult taken {};
            const int32_t done
                = collectibles ? collectibles->completeCollectible(entity, target, entity, &taken) : 0;
            line += " collect " + std::to_string(done) + " '" + taken.message + "'";
            // What was taken counts towards the quests that ask for it.
            SVCollectibleInfo item {};
            const auto* quests = service<SVQuestsService>("Solvarin.Quests");
            // done can be 1 only if collectibles was not null, which makes the call through it
            // valid. The event needs item.id, so it is not sent when the description is refused.
            if (done == 1 && taken.kind == 0 && quests && collectibles->describeCollectible(entity, target, &item) == 1)
                line += " quest " + std::to_string(quests->emitQuestEvent(entity, "item.acquired", item.id));
        }
        log(line);
    }
};

} // namespace

// The instance must be a live Reach, as the cast is unchecked. Emptying shown makes the next
// step() publish the prompt again if a target is still in reach; otherwise it would take the
// cleared prompt for one still up. Gives 0 when the handle was never found.
uint32_t clearReachPrompt(void* instance)
{
    auto& reach = *static_cast<Reach*>(instance);
    const auto* shown = reach.service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 2);
    reach.shown = {};
    return shown && reach.self.component != 0 && shown->setPrompt(reach.self, nullptr) == 1 ? 1 : 0;
}

SVComponentDescriptor reachDescriptor()
{
    return hostedDescriptor<Reach>("SampleGame.Reach", "Reach");
}

// Unlike the Reach version it looks up the handle itself through findSelf(), so it also works
// before the first aim. The instance must be a live Player.
uint32_t clearPlayerPrompt(void* instance)
{
    auto& player = *static_cast<Player*>(instance);
    const auto* shown = player.presentation();
    return shown && player.findSelf() && shown->setPrompt(player.self, nullptr) == 1 ? 1 : 0;
}

SVComponentDescriptor playerDescriptor()
{
    return hostedDescriptor<Player>("SampleGame.Player", "Player");
}

} // namespace SampleGame
