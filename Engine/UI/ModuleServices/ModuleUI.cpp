/*
 * Keeps one process-wide table of the documents that modules open, and publishes the function
 * tables through which modules drive them. openDocument creates a record holding an id, an owner
 * and the calling library; later calls find the record by id and refuse when the library or the
 * owner does not match. What is on screen follows from the shown flag, the layer and the gameplay
 * scene, which syncVisibility compares with the element. A context has to be bound before a
 * document can open, and bind, shutdown and forgetOwner close documents through destroy.
 */
#include "UI/ModuleServices/ModuleUI.h"

#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/ModuleServices/ModuleUIState.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace Solvarin {

using Modules::Host::run;

namespace ModuleUIState {

// Created on the first call and reached through a plain pointer; the language guarantees that
// racing first callers build only one. Nothing here locks the state afterwards, which is why
// lookups such as find check the thread themselves.
State& state()
{
    // Never freed: module code may reach it from teardown paths at process exit.
    static State* s = new State();
    return *s;
}

const ModuleLibrary* callingLibrary()
{
    const Modules::Host::detail::CallRecord* record = Modules::Host::detail::current();
    return record ? record->library : nullptr;
}

// Empty when no module call is running or the call names no component; describeDocuments then
// falls back to the owner entity's name.
std::string callingComponent()
{
    const Modules::Host::detail::CallRecord* record = Modules::Host::detail::current();
    return record && record->library && record->component ? std::string(record->component) : std::string();
}

// The common gate for lookups made on behalf of modules: off the owner thread or with no context
// bound, every id counts as unknown.
Record* find(uint64_t documentId)
{
    State& s = state();
    if (!ModuleHost::onOwnerThread() || !s.context)
        return nullptr;
    const auto it = s.documents.find(documentId);
    return it == s.documents.end() ? nullptr : it->second.get();
}

// Access by library: any component of the library that opened a document may use it. The calls
// that carry an owner handle go through ownedDocument instead, which compares the owner entity.
Record* findForCaller(uint64_t documentId)
{
    Record* record = find(documentId);
    return record && record->library == callingLibrary() ? record : nullptr;
}

// The owner must still be writable at the time of the call, not just when the document was opened.
Record* ownedDocument(uint64_t owner, uint64_t documentId)
{
    if (!Modules::Host::writableOwner(owner))
        return nullptr;
    Record* record = find(documentId);
    return record && record->owner == owner ? record : nullptr;
}

// The root is accepted directly when the id is its own; any other element must name this document
// as its owner document.
Element* elementOf(Record& record, const char* id)
{
    std::string_view text;
    if (!Modules::Host::boundedText(id, kMaxIdBytes, text) || text.empty())
        return nullptr;
    Element* element = record.element->elementById(text);
    // The document's own tree only: an element another document adopted is not this one's.
    if (!element || (element != record.element && element->ownerDocument() != record.element))
        return nullptr;
    return element;
}

Element* ownedElement(uint64_t owner, uint64_t documentId, const char* id)
{
    Record* record = ownedDocument(owner, documentId);
    return record ? elementOf(*record, id) : nullptr;
}

// The scene is compared by UUID, not by pointer, so the state holds no pointer to a scene that may
// go away. A stored 0 means no gameplay scene and hides everything on the gameplay layer.
bool gameplayVisibleFor(const Entity* entity)
{
    const State& s = state();
    const Scene* scene = entity ? entity->getScene() : nullptr;
    return scene && s.gameplayVisible && s.gameplayScene != 0 && uint64_t(scene->getUUID()) == s.gameplayScene;
}

// Layer 0 follows the shown flag alone. Layer 1 also needs a writable owner whose scene is the
// visible gameplay scene, so a shown document can stay off screen until setGameplayVisibility
// admits it.
bool shouldBeVisible(const Record& record)
{
    if (!record.shown)
        return false;
    if (record.layer == 0)
        return true;
    return gameplayVisibleFor(Modules::Host::writableOwner(record.owner));
}

// Acts only on a difference between the wanted and the current visibility, so repeated calls cost
// nothing and do not show a visible document again.
void syncVisibility(Record& record)
{
    const bool visible = shouldBeVisible(record);
    if (visible == record.element->isVisible())
        return;
    if (visible) {
        record.element->show(record.modal, true);
        return;
    }
    record.element->hide();
    // Hiding by layer drops queued actions as well as input, unlike hideDocument, which keeps the
    // actions. The lost counters describe these queues and restart with them.
    record.actions.clear();
    record.inputs.clear();
    record.lostActions = 0;
    record.lostInputs = 0;
}

void destroy(uint64_t documentId)
{
    State& s = state();
    const auto it = s.documents.find(documentId);
    if (it == s.documents.end())
        return;
    // Out of the map first, so that nothing the close reaches finds a half-closed record.
    std::unique_ptr<Record> record = std::move(it->second);
    s.documents.erase(it);
    // The listeners were registered with the raw record address, so they go while the record is
    // still alive; it is freed when this function returns.
    detachListeners(*record);
    if (s.context)
        s.context->closeDocument(record->element);
}

// The owner's project comes first and the runtime folders follow. When the project cannot be
// resolved, the runtime folders alone remain.
std::vector<std::string> rootsFor(uint64_t owner, const std::vector<std::string>& runtimeRoots)
{
    std::vector<std::string> roots;
    std::string project;
    if (ModuleHost::resolveAssetPath(owner, ".", project))
        roots.push_back(project);
    roots.insert(roots.end(), runtimeRoots.begin(), runtimeRoots.end());
    return roots;
}

} // namespace ModuleUIState

using namespace ModuleUIState;

namespace {

// The runtime UI's roots come back when a module load ends, however it ends.
class ProjectRoots {
public:
    // The current roots are copied in the initializer list, before setRoots replaces them.
    ProjectRoots(DocumentFileInterface& files, uint64_t owner)
        : m_files(files)
        , m_saved(files.roots())
    {
        m_files.setRoots(rootsFor(owner, m_saved));
    }
    ~ProjectRoots() { m_files.setRoots(std::move(m_saved)); }
    // A copy would put the roots back a second time, possibly in the middle of another load.
    ProjectRoots(const ProjectRoots&) = delete;
    ProjectRoots& operator=(const ProjectRoots&) = delete;

private:
    DocumentFileInterface& m_files;
    std::vector<std::string> m_saved;
};

// Returns the new document's id, or 0 when the owner, the context, the path or the load fails. The
// record enters the table only after the load succeeded, so a failed open leaves no entry behind.
uint64_t openDocument(uint64_t owner, const char* path)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        State& s = state();
        std::string_view relative;
        if (!Modules::Host::writableOwner(owner) || !s.context || !Modules::Host::boundedText(path, 4096, relative))
            return 0;
        std::string absolute;
        if (!ModuleHost::resolveAssetPath(owner, std::string(relative), absolute))
            return 0;
        auto record = std::make_unique<Record>();
        record->owner = owner;
        record->library = callingLibrary();
        record->opener = callingComponent();
        // Declared outside the inner block so that the result outlives the roots guard: the
        // runtime roots are back before the result is looked at.
        Result<Document*> loaded = Result<Document*>::failure("");
        {
            ProjectRoots roots(s.context->files(), owner);
            loaded = s.context->loadDocument(absolute);
        }
        if (!loaded)
            return 0;
        record->element = *loaded;
        record->element->setClass(s.localeClass, true);
        // The record lives on the heap behind a unique_ptr, so the address given to the listeners
        // stays valid when ownership moves into the map below.
        for (const char* type : {"click", "change", "submit"})
            record->element->addEventListener(type, record.get(), false);
        record->id = s.nextId++;
        const uint64_t id = record->id;
        s.documents.emplace(id, std::move(record));
        return id;
    });
}

int32_t showDocument(uint64_t document, int32_t modal)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = findForCaller(document);
        // Modal and gameplay layer exclude each other; setDocumentLayer refuses the same pair from
        // the other side.
        if (!record || (modal != 0 && record->layer == 1))
            return 0;
        record->shown = true;
        record->modal = modal != 0;
        // Calls show even on a document that is already visible, because syncVisibility would
        // return early and a changed modal flag would not reach the element. The other branch can
        // only leave it hidden or hide it.
        if (shouldBeVisible(*record))
            record->element->show(record->modal, true);
        else
            syncVisibility(*record);
        return 1;
    });
}

int32_t hideDocument(uint64_t document)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = findForCaller(document);
        if (!record)
            return 0;
        record->element->hide();
        record->shown = false;
        // Actions already queued are the module's to read; raw input of a hidden document is stale.
        record->inputs.clear();
        record->lostInputs = 0;
        return 1;
    });
}

int32_t closeDocument(uint64_t document)
{
    return run<int32_t>(0, [&]() -> int32_t {
        if (!findForCaller(document))
            return 0;
        destroy(document);
        return 1;
    });
}

int32_t setDocumentLayer(uint64_t owner, uint64_t document, uint32_t layer)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = ownedDocument(owner, document);
        // The modal flag outlives hideDocument, so a document last shown as modal has to be shown
        // non-modally before it can move to layer 1.
        if (!record || layer > 1 || (layer == 1 && record->modal))
            return 0;
        record->layer = layer;
        // Moving to layer 1 can hide the document at once, and moving back to 0 can show it again
        // if it is still marked shown.
        syncVisibility(*record);
        return 1;
    });
}

int32_t readLayerState(uint64_t owner, uint64_t document, SVUILayerState* out)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = out ? ownedDocument(owner, document) : nullptr;
        if (!record)
            return 0;
        // shown is the module's wish and visible the actual result: a layer 1 document reads shown
        // 1, visible 0 while gameplay UI is off.
        out->layer = record->layer;
        out->shown = record->shown ? 1 : 0;
        out->visible = record->element->isVisible() ? 1 : 0;
        return 1;
    }, out);
}

// The main camera's entity as the owner may name it: live, in the owner's active scene, a game camera.
uint64_t cameraHandle(const Entity* ownerEntity)
{
    Camera* camera = Camera::s_MainCamera;
    Entity* entity = camera ? camera->getEntity() : nullptr;
    if (!entity || !ownerEntity || entity->getScene() != ownerEntity->getScene()
        || entity->getScene() != SceneManager::getInstance().getActiveScene() || camera->isEditorCamera()
        || entity->isEditorOnly() || !camera->isEnabled() || camera->isRemovalPending()
        || !entity->isActiveInHierarchy())
        return 0;
    // The handle is given out only if it resolves back to this very entity as writable; otherwise
    // the caller gets 0, the same as for no camera.
    const uint64_t handle = handleFor(entity);
    return ModuleHost::resolveWritable(handle) == entity ? handle : 0;
}

int32_t readView(uint64_t owner, uint64_t document, SVUIView* out)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = out ? ownedDocument(owner, document) : nullptr;
        DocumentContext* context = state().context;
        if (!record || !context)
            return 0;
        const float ratio = context->pixelRatio();
        // A context without a usable size or pixel ratio is refused before any field is written,
        // so a successful read has a width and height of at least 1 and a finite positive ratio.
        if (context->width() < 1 || context->height() < 1 || !std::isfinite(ratio) || ratio <= 0.0f)
            return 0;
        out->width = context->width();
        out->height = context->height();
        out->pixelRatio = ratio;
        out->reserved = 0;
        // A camera of 0 does not fail the call; the view size is still valid without one.
        out->camera = cameraHandle(Modules::Host::writableOwner(owner));
        return 1;
    }, out);
}

} // namespace

// Slots 4 to 6 live with the content and the events.
namespace ModuleUIState {
int32_t setElementText(uint64_t document, const char* id, const char* text);
int32_t setElementClass(uint64_t document, const char* id, const char* className, int32_t enable);
int32_t pollEvent(uint64_t document, SVUIEvent* event);
} // namespace ModuleUIState

// The table is filled by position, so the order here must match the fields of SVUIService. Static
// storage keeps the returned pointer valid between calls; the tables below work the same way.
const SVUIService* ModuleUI::api()
{
    static const SVUIService table {sizeof(SVUIService), 1, openDocument, showDocument, hideDocument, closeDocument,
        ModuleUIState::setElementText, ModuleUIState::setElementClass, ModuleUIState::pollEvent};
    return &table;
}

const SVUILayersService* ModuleUI::layers()
{
    static const SVUILayersService table {sizeof(SVUILayersService), 1, setDocumentLayer, readLayerState};
    return &table;
}

const SVUIViewsService* ModuleUI::views()
{
    static const SVUIViewsService table {sizeof(SVUIViewsService), 1, readView};
    return &table;
}

void ModuleUI::install()
{
    static std::once_flag once;
    // Threads that arrive during the first run wait for it, so install returns only when all the
    // services and both hooks are in place.
    std::call_once(once, [] {
        ModuleHost::installService("Solvarin.UI", 1, api());
        ModuleHost::installService("Solvarin.UILayers", 1, layers());
        ModuleHost::installService("Solvarin.UIViews", 1, views());
        ModuleHost::installService("Solvarin.UIContent", 1, content());
        ModuleHost::installService("Solvarin.UIElements", 1, elements());
        ModuleHost::installService("Solvarin.UITree", 1, trees());
        ModuleHost::installService("Solvarin.UIInput", 1, inputs());
        ModuleHost::installService("Solvarin.GameplayVisibility", 1, gameplayVisibility());
        // An entity forgotten or a component faulted takes its documents and inputs along.
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::UI, &ModuleUI::forgetOwner);
        ModuleHost::addComponentFault(&ModuleUI::forgetOwner);
    });
}

// The interface is part of the state and not of the context, so it can be fetched before bind is
// called.
DocumentFileInterface* ModuleUI::fileInterface()
{
    return &state().files;
}

void ModuleUI::bind(DocumentContext* context)
{
    // Closes the old documents through the old context, which therefore must still be alive when a
    // new one is bound. Binding the same context again closes them too.
    shutdown();
    state().context = context;
}

DocumentContext* ModuleUI::context()
{
    return state().context;
}

void ModuleUI::shutdown()
{
    State& s = state();
    // Takes the first entry afresh each round, as destroy erases from the map and closing may
    // reach other code. The context is cleared only after the loop, because destroy needs it to
    // close the elements.
    while (!s.documents.empty())
        destroy(s.documents.begin()->first);
    s.pending.clear();
    s.context = nullptr;
    s.gameplayScene = 0;
    s.gameplayVisible = false;
}

void ModuleUI::forgetOwner(uint64_t owner)
{
    State& s = state();
    // Ids are gathered first because destroy erases from the map being walked.
    std::vector<uint64_t> ids;
    for (const auto& [id, record] : s.documents) {
        if (record->owner == owner)
            ids.push_back(id);
    }
    for (const uint64_t id : ids)
        destroy(id);
    forgetVisibilityInputs(owner);
}

// The record's flags alone are not enough: the element must be visible as well.
bool ModuleUI::hasModal(uint64_t owner)
{
    for (const auto& [id, record] : state().documents) {
        if (record->shown && record->modal && record->element->isVisible() && (owner == 0 || record->owner == owner))
            return true;
    }
    return false;
}

void ModuleUI::setGameplayVisibility(Scene* scene, bool visible)
{
    if (!ModuleHost::onOwnerThread())
        return;
    State& s = state();
    // Scene and flag are stored before the walk, since syncVisibility reads both through
    // gameplayVisibleFor.
    s.gameplayScene = scene ? uint64_t(scene->getUUID()) : 0;
    s.gameplayVisible = visible;
    // A callback of a later step may close documents: walk ids, not iterators.
    std::vector<uint64_t> ids;
    for (const auto& [id, record] : s.documents) {
        if (record->layer == 1)
            ids.push_back(id);
    }
    for (const uint64_t id : ids) {
        // Each id is looked up again because an earlier step may have closed that document.
        const auto it = s.documents.find(id);
        if (it != s.documents.end())
            syncVisibility(*it->second);
    }
    notifyVisibilityInputs();
}

namespace {

// Walks depth first with a parent before its children. Elements without an id print nothing
// themselves, but their children are still visited.
void describeElements(const Element& element, std::string& out)
{
    const std::string id = element.id();
    if (!id.empty()) {
        std::string text = element.textContent();
        for (char& c : text) {
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        }
        out += "#" + id + " " + text + "\n";
    }
    for (size_t i = 0; i < element.childCount(); ++i)
        describeElements(*element.child(i), out);
}

} // namespace

std::string ModuleUI::describeDocuments()
{
    std::string out;
    for (const auto& [id, record] : state().documents) {
        std::string opener = record->opener;
        if (opener.empty()) {
            const Entity* entity = ModuleHost::resolve(record->owner);
            // A dash stands in when the owner entity no longer resolves.
            opener = entity ? entity->getName() : std::string("-");
        }
        out += "document " + std::to_string(id) + " owner " + opener + " shown " + (record->shown ? "1" : "0")
            + " modal " + (record->modal ? "1" : "0") + "\n";
        describeElements(*record->element, out);
    }
    return out;
}

void ModuleUI::setLocale(const char* language)
{
    if (!language || !ModuleHost::onOwnerThread())
        return;
    State& s = state();
    // The language "de" gives the class "solvarin-locale-de". openDocument puts the stored class
    // on documents opened later, and readLocaleCode cuts the prefix off again.
    const std::string next = std::string("solvarin-locale-") + language;
    if (next == s.localeClass)
        return;
    for (const auto& [id, record] : s.documents) {
        record->element->setClass(s.localeClass, false);
        record->element->setClass(next, true);
    }
    // Stored last, because the loop above still needs the old name to remove it.
    s.localeClass = next;
}

} // namespace Solvarin
