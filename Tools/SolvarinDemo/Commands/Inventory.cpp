// `SolvarinDemo inventory`: operations on an entity's inventory in a played scene.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo::InventoryCommand {

namespace {

// Plays a scene for one frame and runs a list of operations on the inventory of one named entity.
// The whole list is parsed before the scene starts, so a malformed operation is refused before any
// has been applied. All operations then go in order through the same view, so each sees the
// effects of those before it. An operation that fails prints 0 but neither stops the rest nor
// changes the exit status.
constexpr const char* kInventoryUsage
    = "usage: SolvarinDemo inventory <project folder> <scene path> <entity> [--detached] <operation>...\n"
      "operations: clear | add <id> <count> | remove <id> <count> | move <id> <slot> | use <id> | list\n";

// One inventory operation of the command line: its words, the verb first.
struct InventoryOperation {
    // Holds one to three words: the verb, then an id, then a number. The parser has already
    // checked the count of words and the number, and `runInventoryOperation` relies on both.
    std::vector<std::string> words;
};

// Leaves `value` untouched on failure. The text must be a number to its end and fit 32 bits:
// "2147483648" parses as a long long but is refused.
bool parseInt32(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would make a good
    // number fail.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// The operations from argument 5 on; nothing, with `problem` naming the bad argument, when one is malformed.
std::optional<std::vector<InventoryOperation>> parseInventoryOperations(
    int argc, char** argv, bool& detached, std::string& problem)
{
    std::vector<InventoryOperation> operations;
    for (int i = 5; i < argc; ++i) {
        const std::string verb = argv[i];
        // The flag may stand between operations, yet it applies to the whole run, including
        // operations written before it.
        if (verb == "--detached") {
            detached = true;
            continue;
        }
        const int arguments = verb == "add" || verb == "remove" || verb == "move" ? 2 : verb == "use" ? 1
            : verb == "clear" || verb == "list"                                 ? 0
                                                                                : -1;
        if (arguments < 0) {
            problem = "unknown operation '" + verb + "'";
            return std::nullopt;
        }
        // For `add key 3` at i = 5, argc is 8 and 5 + 2 = 7 is still a valid index. Without the 3,
        // argc is 7 and the operation is refused.
        if (i + arguments >= argc) {
            problem = "'" + verb + "' needs " + std::to_string(arguments) + " argument(s)";
            return std::nullopt;
        }
        InventoryOperation operation {{verb}};
        for (int a = 0; a < arguments; ++a)
            operation.words.push_back(argv[++i]);
        int32_t number = 0;
        // Only the verbs with two arguments carry a number. A count may be negative here, but a
        // slot may not, because it is later cast to size_t.
        if (arguments == 2 && (!parseInt32(operation.words[2], number) || (verb == "move" && number < 0))) {
            problem = "bad " + std::string(verb == "move" ? "slot" : "count") + " '" + operation.words[2] + "'";
            return std::nullopt;
        }
        operations.push_back(std::move(operation));
    }
    // Reached when the arguments held nothing but `--detached`.
    if (operations.empty()) {
        problem = "no operation";
        return std::nullopt;
    }
    return operations;
}

// Applies one operation; `list` also prints the slots and the records (sorted by id).
bool runInventoryOperation(InventoryView& view, Entity& entity, const InventoryOperation& operation)
{
    const std::vector<std::string>& w = operation.words;
    const std::string& verb = w[0];
    int32_t number = 0;
    // The result is ignored because the parser has already accepted this same text.
    if (w.size() == 3)
        parseInt32(w[2], number);
    if (verb == "clear") {
        view.clear();
        return view.getItems().empty();
    }
    // Only the id and the count come from the command line; the other values are the same for each
    // `add`.
    if (verb == "add") {
        return view.addItem(w[1], number, "", "", "", "", false, true, &entity, true,
            Solvarin::SDK::KeyItemUsageMode::SingleUse, 1, true, false, "");
    }
    if (verb == "remove")
        return view.removeItem(w[1], number);
    if (verb == "move")
        return view.moveItemToSlot(w[1], static_cast<size_t>(number));
    if (verb == "use")
        return view.markItemUsed(w[1]);
    // Only `list` gets this far, since the parser admits no other verbs. If the stock cannot be
    // read, the caller prints `list -> 0`.
    Solvarin::InventoryView::Slots slots;
    if (!view.readStock(slots))
        return false;
    // Printed here so that the result line precedes the slots and records; the caller skips its
    // own line for a successful `list`.
    std::printf("list -> 1\n");
    for (size_t i = 0; i < slots.size(); ++i)
        std::printf("slot %zu '%s' %d\n", i, slots[i].id.c_str(), slots[i].count);
    std::vector<std::string> ids;
    for (const auto& [id, record] : view.getItemRecords())
        ids.push_back(id);
    // Sorting makes the output independent of the order in which the view holds its records.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        // The id was taken from this view's records just above and nothing has changed them since,
        // so the lookup is dereferenced without a test.
        const Solvarin::SDK::InventoryRecord& record = *view.getItemRecord(id);
        std::printf("record '%s' category '%s' keyUses %d obsolete %d source %d\n", id.c_str(),
            record.category.c_str(), record.keyUses, record.obsolete ? 1 : 0,
            view.getItemSourceEntity(id) ? 1 : 0);
    }
    return true;
}

} // namespace

const char* const kUsage = kInventoryUsage;

// `inventory <project> <scene> <entity> [--detached] <operation>...`: plays the scene for one frame and
// applies the operations to the entity's inventory (or to a detached view of that entity), printing
// `<operation> -> <0|1>` for each.
int run(int argc, char** argv)
{
    bool detached = false;
    std::string problem = "missing arguments";
    // With fewer than six arguments the parser is not called, and `problem` keeps its initial
    // "missing arguments".
    const auto operations
        = argc >= 6 ? parseInventoryOperations(argc, argv, detached, problem) : std::nullopt;
    if (!operations) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", problem.c_str());
        std::fputs(kInventoryUsage, stderr);
        return 2;
    }
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    // Without a physics world there is no fixed step to ask for, so the single frame lasts 1/60 of
    // a second.
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    Solvarin::Engine::getInstance().update(step);
    Entity* entity = played->findEntityByName(argv[4]);
    // Owns the detached view, if one is asked for, while `view` merely points at whichever view is
    // used. Being optional, it can be destroyed before the scene stops.
    std::optional<Solvarin::InventoryView> staging;
    Solvarin::InventoryView* view = nullptr;
    if (entity && detached)
        view = &staging.emplace(entity, nullptr);
    else if (entity)
        view = Solvarin::InventoryAccess::direct(entity);
    // A null view means either no such entity or an entity without an inventory; the message tells
    // them apart by `entity`.
    if (!view) {
        std::fprintf(stderr, "SolvarinDemo: %s '%s' in %s\n", entity ? "no inventory on" : "no entity", argv[4],
            argv[3]);
        std::fputs(kInventoryUsage, stderr);
        staging.reset();
        stopPlaying();
        return 2;
    }
    for (const InventoryOperation& operation : *operations) {
        std::string text;
        for (const std::string& word : operation.words)
            text += (text.empty() ? "" : " ") + word;
        const bool done = runInventoryOperation(*view, *entity, operation);
        // A successful `list` has already printed its result. Other operations, and a failed
        // `list`, are reported here with their words rejoined, as in `add key 3 -> 1`.
        if (operation.words[0] != "list" || !done)
            std::printf("%s -> %d\n", text.c_str(), done ? 1 : 0);
    }
    std::fflush(stdout);
    // The detached view was built on an entity of the played scene, so it is destroyed before that
    // scene is stopped.
    staging.reset();
    stopPlaying();
    return 0;
}

} // namespace SolvarinDemo::InventoryCommand
