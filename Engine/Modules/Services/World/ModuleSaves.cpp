/*
 * Carries out the save requests of game modules one at a time. A slot function checks its
 * arguments and queues a record, `process` starts a storage worker for it, and a later `process`
 * collects the outcome and settles the record, which modules poll and read by id. The registry
 * belongs to the scene thread; the worker gets its own document and a shared constant config, and
 * answers through a future. Capturing or replacing a scene happens on the scene thread, before or
 * after the worker's run.
 */
#include "Modules/Services/World/ModuleSaves.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleSceneSwap.h"
#include "Modules/Services/World/ModuleScenes.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/World/ProjectSaveState.h"
#include "Modules/Services/World/SaveArchive.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace Solvarin {
namespace {

using Modules::Host::run;
using SaveArchive::Document;

constexpr size_t kMaxRecords = 128;
constexpr size_t kMaxHeldBytes = 16u << 20;
constexpr size_t kMaxSections = 64;
constexpr size_t kMaxSectionName = 160;
constexpr size_t kMaxSectionBytes = 1u << 20;
constexpr size_t kMaxSectionTotal = 8u << 20;
constexpr size_t kMaxSlot = 64;
constexpr size_t kMaxTitle = 255;
constexpr size_t kMaxScenePath = 511;

enum Kind : uint32_t { Save = 1, Load = 2, Restore = 3, Delete = 4, List = 5 };
// A request goes from Queued to Running and ends in one of the last three states. Queued can also
// end directly, as Failed when the capture throws or as Abandoned when it is cancelled or its
// scene goes.
enum State : uint32_t { Queued = 1, Running = 2, Completed = 3, Failed = 4, Abandoned = 5 };

struct Record {
    SVSaveRequestInfo info {};
    uint64_t sourceScene = 0;
    // Stays 0 unless a Restore has put a loaded scene in place.
    uint64_t resultScene = 0;
    // Kept with the record, so the worker and a later restore use the config the request was
    // queued with.
    std::shared_ptr<const ModuleSaveConfig> config;
    SaveArchive::Document document;
    std::vector<SVSaveMetadata> listing;
};

// What the storage worker hands back; it touches nothing else.
struct Outcome {
    std::string error;
    SaveArchive::Document document;
    std::vector<SVSaveMetadata> listing;
};

struct Registry {
    // Oldest first. Adding at the back and dropping from the front of a deque leaves references to
    // the other records valid, which `process` and `finish` rely on.
    std::deque<Record> records;
    uint64_t nextId = 1;
    uint64_t current = 0;
    // Set together with `current`. `forget` nulls it when the scene goes during a worker's run,
    // and that is how `finish` learns the source is gone.
    Scene* source = nullptr;
    // Valid from the start of a worker until its result is collected, so a worker that is done but
    // not collected still counts as running.
    std::future<Outcome> worker;
    std::thread thread;
    // Raised while `start` or `finish` is at work, so a nested `process` returns at once and new
    // requests are refused.
    bool busy = false;
};

Registry& registry()
{
    // Not deleted: destroying a registry whose thread is still joinable would terminate the
    // process.
    static Registry* made = new Registry();
    return *made;
}

bool workerRuns()
{
    return registry().worker.valid();
}

Record* find(uint64_t id)
{
    return Modules::World::findRequest(registry().records, id);
}

Record* visible(uint64_t id, const Entity* owner)
{
    return Modules::World::visibleRequest(registry().records, id, owner->getScene()->getUUID().value());
}

void settle(Record* record, uint32_t state, const std::string& message = {})
{
    // Lookups by id give null once `trim` has dropped the record; there is nothing left to settle
    // then.
    if (!record)
        return;
    record->info.state = state;
    Modules::World::setMessage(record->info.message, message);
    // Failed and Abandoned release the document at once, while a Completed record keeps it for
    // `readSection`.
    if (state == Failed || state == Abandoned)
        record->document = SaveArchive::Document {};
}

void clearCurrent()
{
    registry().current = 0;
    registry().source = nullptr;
}

// Finished requests hold at most 128 records or 16 MiB of sections; the newest always stays.
void trim()
{
    auto& records = registry().records;
    // Counts section bytes only; listings and scene checkpoints are not part of the limit.
    size_t held = 0;
    for (const Record& record : records) {
        for (const auto& [name, section] : record.document.sections)
            held += section.bytes.size();
    }
    // Three records of 6 MiB hold 18 MiB, so the oldest goes and 12 MiB stay.
    while (records.size() > 1 && (records.size() > kMaxRecords || held > kMaxHeldBytes)) {
        for (const auto& [name, section] : records.front().document.sections)
            held -= section.bytes.size();
        records.pop_front();
    }
}


// A text the module passes: empty for null, refused (false) beyond `limit` bytes.
bool copyRequestText(const char* text, size_t limit, std::string& out)
{
    out.clear();
    if (!text)
        return true;
    // Looks one byte past the limit at most, so an overlong text is noticed without reading on to
    // its end.
    const size_t length = strnlen(text, limit + 1);
    if (length > limit)
        return false;
    out.assign(text, length);
    return true;
}

template <size_t N>
void setField(char (&field)[N], const std::string& text)
{
    // Zeroing first terminates the text and leaves no earlier bytes behind it; a text longer than
    // N - 1 is cut.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

bool setSlot(SaveArchive::Document& document, const char* slot)
{
    std::string text;
    // Null needs its own test, because `copyRequestText` takes it for an empty text and accepts
    // it.
    if (!slot || !copyRequestText(slot, kMaxSlot, text)
        || !SaveArchive::identifier(text, kMaxSlot, false))
        return false;
    setField(document.metadata.slot, text);
    return true;
}

// The common gate of the four enqueueing slots, then the record; 0 when refused.
uint64_t enqueue(uint64_t owner, uint32_t kind, SaveArchive::Document document)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    Registry& r = registry();
    // Saves and scene requests exclude each other. A request made while either is busy is refused,
    // not lined up, so there is at most one current request.
    if (!entity || entity->isEditorOnly() || !Modules::World::activePlaying(entity->getScene())
        || ModuleSaves::busy() || ModuleScenes::busy() || r.nextId == 0)
        return 0;
    auto config = ModuleHost::saveConfig(owner);
    if (!config)
        return 0;
    Record record;
    record.info.structSize = sizeof(SVSaveRequestInfo);
    record.info.state = Queued;
    record.info.kind = kind;
    record.info.requestId = r.nextId;
    record.info.metadata = document.metadata;
    record.sourceScene = entity->getScene()->getUUID().value();
    document.identity = config->identity;
    record.config = std::move(config);
    record.document = std::move(document);
    r.records.push_back(std::move(record));
    r.current = r.nextId++;
    r.source = entity->getScene();
    // Runs after the record was added: the newest one stays, so the request just queued cannot be
    // dropped.
    trim();
    return r.current;
}

// The gate before the arguments are looked at, so a refused caller costs no copy.
bool mayEnqueue(uint64_t owner)
{
    const Entity* entity = ModuleHost::resolveWritable(owner);
    return entity && !ModuleSaves::busy() && !ModuleScenes::busy();
}

// Copies the texts and sections the module passed, so its buffers need not outlive the call. Any
// bad argument refuses the whole request before a record exists.
uint64_t requestSave(uint64_t owner, const SVSaveOptions* options)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        if (!mayEnqueue(owner) || !options || options->structSize != sizeof(SVSaveOptions)
            || options->reserved0 != 0 || options->reserved1 != 0 || options->sectionCount > kMaxSections
            || (!options->sections && options->sectionCount != 0))
            return 0;
        SaveArchive::Document document;
        std::string title, scenePath;
        if (!setSlot(document, options->slot) || !copyRequestText(options->title, kMaxTitle, title)
            || !copyRequestText(options->scenePath, kMaxScenePath, scenePath))
            return 0;
        setField(document.metadata.label, title);
        setField(document.metadata.scenePath, scenePath);
        document.metadata.playTimeSeconds = options->clock;
        size_t total = 0;
        for (uint32_t i = 0; i < options->sectionCount; ++i) {
            const SVSaveSection& section = options->sections[i];
            std::string name;
            if (!section.name || !copyRequestText(section.name, kMaxSectionName, name) || name.empty()
                || section.format == 0 || section.reserved != 0 || section.size > kMaxSectionBytes
                || (!section.data && section.size != 0))
                return 0;
            // Added up before the bytes are copied, so eight sections of 1 MiB pass and a ninth is
            // refused. Names must be unique, since a second section would replace the first in the
            // map.
            total += section.size;
            if (total > kMaxSectionTotal || document.sections.count(name))
                return 0;
            const auto* bytes = static_cast<const uint8_t*>(section.data);
            // A null data pointer gets here only with size 0 and makes an empty section.
            document.sections[name] = {section.format, std::vector<uint8_t>(bytes, bytes + section.size)};
        }
        document.metadata.sectionCount = options->sectionCount;
        // A fixed identity for the validation only; `enqueue` overwrites it with the one from the
        // project's config.
        document.identity = "validation.identity";
        SaveArchive::validate(document);
        std::string resolved;
        // Only tests that the path resolves; the document keeps the project-relative form. An
        // empty path is allowed and makes a save without a scene checkpoint.
        if (!scenePath.empty() && !ModuleHost::resolveAssetPath(owner, scenePath, resolved))
            return 0;
        return enqueue(owner, Save, std::move(document));
    });
}

uint64_t requestLoad(uint64_t owner, const char* slot, uint32_t mode)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        SaveArchive::Document document;
        if (mode > 1 || !setSlot(document, slot))
            return 0;
        // Mode 0 makes the sections readable and leaves the scene alone; mode 1 also replaces the
        // scene with the saved checkpoint.
        return enqueue(owner, mode == 0 ? Load : Restore, std::move(document));
    });
}

uint64_t requestDelete(uint64_t owner, const char* slot)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        SaveArchive::Document document;
        return setSlot(document, slot) ? enqueue(owner, Delete, std::move(document)) : 0;
    });
}

uint64_t requestList(uint64_t owner)
{
    // The document stays empty because a listing needs only the directory and identity, and both
    // come from the config.
    return run<uint64_t>(0, [&] { return enqueue(owner, List, SaveArchive::Document {}); });
}

int32_t cancelRequest(uint64_t owner, uint64_t request)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        Registry& r = registry();
        // `current` is 0 when nothing is pending, so request 0 must be excluded or it would match.
        // Once the worker runs, the request can no longer be cancelled, as nothing here can stop
        // it.
        Record* record = request != 0 && request == r.current ? find(request) : nullptr;
        if (!entity || !record || workerRuns()
            || entity->getScene()->getUUID().value() != record->sourceScene)
            return 0;
        settle(record, Abandoned, "Cancelled by source world");
        clearCurrent();
        return 1;
    });
}

int32_t describeRequest(uint64_t owner, uint64_t request, SVSaveRequestInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            const Record* record = entity && out ? visible(request, entity) : nullptr;
            if (!record)
                return 0;
            *out = record->info;
            return 1;
        },
        out);
}

int32_t readSection(uint64_t owner, uint64_t request, const char* name, uint32_t* format, void* buffer,
    size_t capacity, size_t* length)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            const Record* record = entity ? visible(request, entity) : nullptr;
            // Only loaded documents have sections to read; those of a Save were moved to the
            // worker and do not come back.
            if (!record || record->info.state != Completed
                || (record->info.kind != Load && record->info.kind != Restore) || !format || !length || !name
                || (!buffer && capacity != 0))
                return 0;
            std::string key;
            if (!copyRequestText(name, kMaxSectionName, key))
                return 0;
            const auto found = record->document.sections.find(key);
            if (found == record->document.sections.end())
                return 0;
            *format = found->second.version;
            *length = found->second.bytes.size();
            // A null buffer asks for format and length alone. Callers ask first, allocate, then
            // call again; a buffer that is too small gets no partial copy.
            if (!buffer)
                return 1;
            if (capacity < *length)
                return 0;
            std::memcpy(buffer, found->second.bytes.data(), *length);
            return 1;
        },
        format, length);
}

int32_t readListing(uint64_t owner, uint64_t request, SVSaveMetadata* entries, size_t capacity, size_t* count)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            const Record* record = entity ? visible(request, entity) : nullptr;
            if (!record || record->info.state != Completed || record->info.kind != List || !count
                || (!entries && capacity != 0))
                return 0;
            *count = record->listing.size();
            // The same two steps as in `readSection`, with capacity and count in entries instead
            // of bytes.
            if (!entries)
                return 1;
            if (capacity < *count)
                return 0;
            std::copy(record->listing.begin(), record->listing.end(), entries);
            return 1;
        },
        count);
}

const SVSavesService kSaves {sizeof(SVSavesService), 1, requestSave, requestLoad, requestDelete, requestList,
    cancelRequest, describeRequest, readSection, readListing};

// One run of the storage worker, off the scene thread, on its own copies.
Outcome storeOutcome(uint32_t kind, const std::shared_ptr<const ModuleSaveConfig>& config,
    const SaveArchive::Document& document)
{
    Outcome outcome;
    try {
        const std::filesystem::path directory = config->saveDirectory;
        const std::string slot(
            document.metadata.slot, strnlen(document.metadata.slot, sizeof document.metadata.slot));
        if (kind == Save) {
            SaveArchive::write(directory, document);
            // A Save hands back its metadata only, which `finish` puts into the request's info.
            outcome.document.metadata = document.metadata;
        } else if (kind == Load || kind == Restore) {
            outcome.document = SaveArchive::read(directory, config->identity, slot);
        } else if (kind == Delete) {
            SaveArchive::remove(directory, slot);
        } else {
            outcome.listing = SaveArchive::scan(directory, config->identity);
        }
    } catch (...) {
        // Turned into text on the worker, so `finish` recognises a failed operation by a non-empty
        // `error`.
        outcome.error = Modules::World::failureText(std::current_exception(), "Save storage worker failed");
    }
    return outcome;
}

// Call it from a catch block only: the message is taken from the exception being handled there.
void fail(uint64_t id, const char* fallback)
{
    settle(find(id), Failed, Modules::World::failureText(std::current_exception(), fallback));
}

// Starts the storage worker of the queued current request.
void start(Record& record, Scene* source)
{
    const Modules::World::FlagScope busy(registry().busy);
    const uint64_t id = record.info.requestId;
    SaveArchive::Document& document = record.document;
    if (record.info.kind == Save) {
        // The scene may only be read on this thread, so the checkpoint is captured before the
        // worker exists. Without a scene path there is none.
        try {
            if (document.metadata.scenePath[0] != '\0')
                document.sceneState = ProjectSaveState::capture(source);
        } catch (...) {
            fail(id, "Checkpoint capture failed");
            clearCurrent();
            return;
        }
        // Stamped when the work starts, not when it was requested, and copied into the info so
        // that the module sees it while the worker runs.
        document.metadata.version = 1;
        document.metadata.savedAtUnix = static_cast<int64_t>(std::time(nullptr));
        setField(document.metadata.sceneName, source->getName());
        record.info.metadata = document.metadata;
    }
    try {
        // The document is moved, which spares a copy of the sections, and the config is shared.
        // The worker thus needs neither the record nor the registry.
        std::packaged_task<Outcome()> task(
            [kind = record.info.kind, config = record.config, work = std::move(document)] {
                return storeOutcome(kind, config, work);
            });
        // A moved-from document has no defined content, so it is reset to an empty one.
        record.document = SaveArchive::Document {};
        Registry& r = registry();
        // The future has to be taken before the task is moved into the thread.
        r.worker = task.get_future();
        r.thread = std::thread(std::move(task));
        settle(&record, Running);
    } catch (...) {
        // If the thread could not start, a future left valid would keep `workerRuns` true and
        // block later requests for good.
        registry().worker = {};
        fail(id, "Save storage worker failed");
        clearCurrent();
    }
}

// The outcome of a finished worker, handed back on the scene thread.
Outcome collect()
{
    Registry& r = registry();
    Outcome outcome;
    try {
        // Waits if the result is not there yet; `process` checks for that first, and `shutdown`
        // waits on purpose.
        outcome = r.worker.get();
    } catch (...) {
        outcome.error = Modules::World::failureText(std::current_exception(), "Save storage worker failed");
    }
    r.worker = {};
    // The worker has delivered; what is left of it is its return.
    if (r.thread.joinable())
        r.thread.join();
    return outcome;
}

void restore(uint64_t id, Scene* source)
{
    Record* record = find(id);
    const std::string path(record->document.metadata.scenePath);
    const std::string root = record->config->projectRoot;
    try {
        // A save made without a scene path has no checkpoint: restoring it fails here, while a
        // plain Load of it works.
        if (path.empty() || record->document.sceneState.empty())
            throw std::runtime_error("Save has no scene checkpoint");
        Modules::World::replaceScene(source, root, path, "Restoring project checkpoint",
            {"Checkpoint scene escapes project", "Cannot load checkpoint scene"},
            [&](Scene* loaded) {
                // Looked up again by id instead of trusting the pointer from before the scene was
                // loaded.
                Record* kept = find(id);
                if (!kept)
                    throw std::runtime_error("Checkpoint request was dropped");
                ProjectSaveState::apply(loaded, kept->document.sceneState);
                kept->resultScene = loaded->getUUID().value();
                kept->document.sceneState.clear();
                // Comes after the state is applied, so an exception from `apply` ends in the catch
                // below as Failed and a half-restored scene is not reported as Completed.
                settle(kept, Completed);
                trim();
            },
            nullptr);
    } catch (...) {
        fail(id, "Checkpoint loader threw");
    }
}

void finish(Record& record, Scene* source, bool sourceKnown)
{
    const Modules::World::FlagScope busy(registry().busy);
    const uint64_t id = record.info.requestId;
    // Collected and cleared before the checks, so each return below leaves no request pending.
    // `busy` still refuses new ones until this function ends.
    Outcome outcome = collect();
    clearCurrent();
    if (!outcome.error.empty()) {
        settle(&record, Failed, outcome.error);
        return;
    }
    // The storage work has succeeded by now, so a Save or Delete has taken effect even though its
    // record ends as Abandoned.
    if (!sourceKnown || !Modules::World::activePlaying(source)) {
        settle(&record, Abandoned, "Source world retired; running storage operations may have completed");
        return;
    }
    record.info.metadata = outcome.document.metadata;
    const uint32_t kind = record.info.kind;
    if (kind == List)
        record.listing = std::move(outcome.listing);
    if (kind == Load || kind == Restore)
        record.document = std::move(outcome.document);
    // A plain Load offers sections only, so the checkpoint need not stay in memory. A Restore
    // keeps it until it is applied.
    if (kind == Load)
        record.document.sceneState.clear();
    if (kind == Restore) {
        restore(id, source);
        return;
    }
    settle(&record, Completed);
    trim();
}

// Ends the current request in state 5 before it reached its worker.
void abandonCurrent(const char* message)
{
    // Settled before clearing, because the id is read from `current`.
    settle(find(registry().current), Abandoned, message);
    clearCurrent();
}

// Exists for its side effect: it installs the scene hook during static initialisation. Nothing
// reads the value, hence the attribute.
[[maybe_unused]] const bool s_forgetsInstalled = [] {
    ModuleHost::setSceneForget(
        ModuleHost::SceneForgetStep::Saves, [](Scene* scene, uint64_t) { ModuleSaves::forget(scene); });
    return true;
}();

} // namespace

const void* ModuleSaves::api()
{
    return &kSaves;
}

bool ModuleSaves::busy()
{
    const Registry& r = registry();
    // `current` covers a queued or running request. `busy` covers the rest of `finish`, which
    // clears `current` before it restores a scene.
    return r.busy || r.current != 0 || r.worker.valid();
}

// Each call takes the current request one step further at most: it starts the worker or collects
// its result, and returns without waiting for storage.
void ModuleSaves::process()
{
    Registry& r = registry();
    if (!ModuleHost::onOwnerThread() || r.busy || r.current == 0)
        return;
    Record* record = find(r.current);
    if (!record)
        return;
    Scene* source = r.source;
    // Held back while the scene is being iterated, since a restore would replace it in the middle
    // of that. A null source passes, so the worker of a destroyed scene is still collected.
    if (source && source->getIterationDepth() != 0)
        return;
    if (workerRuns()) {
        // A wait of zero seconds only polls; an unfinished worker is looked at again on the next
        // call.
        if (r.worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            finish(*record, source, source != nullptr);
        return;
    }
    if (!source || !Modules::World::activePlaying(source) || source->isTearingDown()) {
        abandonCurrent("Source world is no longer active");
        return;
    }
    start(*record, source);
}

void ModuleSaves::forget(Scene* scene)
{
    Registry& r = registry();
    if (!scene || scene != r.source)
        return;
    // A queued request ends here. With a running worker the request stays current but loses its
    // source, and `finish` abandons it later.
    if (r.current != 0 && !workerRuns())
        abandonCurrent("Source world was destroyed");
    r.source = nullptr;
}

void ModuleSaves::shutdown()
{
    Registry& r = registry();
    if (workerRuns()) {
        // Lets the storage operation run to its end and joins the thread. The result is dropped,
        // and the record ends as Abandoned below.
        r.worker.wait();
        collect();
    }
    if (r.current != 0)
        abandonCurrent("Runtime shutdown");
    clearCurrent();
}

void ModuleSaves::waitForWorker()
{
    // Waits without collecting: the next `process` finds the future ready and finishes the
    // request. Does nothing off the owner thread.
    if (ModuleHost::onOwnerThread() && workerRuns())
        registry().worker.wait();
}

} // namespace Solvarin
