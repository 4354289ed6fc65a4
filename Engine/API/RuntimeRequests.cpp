// The JSON authoring requests of the runtime's flat interface.
#include "API/RuntimeHandle.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleModels.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Runtime/SpatialTaskExport.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::RuntimeHost {
namespace {

/// Requests deeper than this are refused before they are built.
constexpr int kRequestMaxDepth = 256;

// One of these is built on the stack for each request by requestDispatch and handed to the chosen
// handler. scene and playing are read once, before the handler runs, and scene can be null.
// project.open and scene.load replace the active scene, so after such a step the scene pointer
// held here is stale and must not be used.
struct RequestContext {
    SVRuntime& runtime;
    const json& request;
    Scene* scene;
    bool playing;
};

using RequestHandler = json (*)(RequestContext&);

// The way a handler refuses a request: the message travels as an exception to runRequest, which
// turns it into the error reply. Being noreturn, it can also end a function that must return a
// value, as in requestDispatch.
[[noreturn]] void requestFail(const std::string& message)
{
    throw std::runtime_error(message);
}

SceneManager& requestScenes()
{
    return SceneManager::getInstance();
}

/// Project path resolution: the canonical absolute path of `text` inside the open project.
std::string requestResolvePath(const std::string& text)
{
    const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
    if (!project)
        requestFail("Open a project first");
    // Both sides are made canonical first, so the comparison below sees links and ".." already
    // resolved. The weak form accepts a tail that does not exist yet, which scene.save needs when
    // it writes a new file.
    const fs::path root = fs::weakly_canonical(fs::path(project->rootPath));
    // Joining an absolute text replaces the root, so an absolute path is accepted as long as it
    // lies inside the project. The stored scenePath relies on this when it comes back as the
    // default of scene.save.
    const fs::path full = fs::weakly_canonical(root / fs::path(text));
    // The test goes by whole path components. With root /p, "Scenes/A.sscene" stays inside, while
    // "../p2/A.sscene" becomes "../p2/A.sscene" relative to the root and is refused; a plain
    // prefix test on "/p" would let /p2 through.
    const fs::path relative = full.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        requestFail("Scene path escapes the project");
    return full.string();
}

// Does not return null: a missing scene and an unknown UUID both end in the same refusal, and an
// absent or non-string "entity" throws from the JSON access. Callers use the result without a
// check.
Entity* requestResolveEntity(RequestContext& context)
{
    const std::string text = context.request.at("entity").get<std::string>();
    Entity* entity = context.scene ? SceneCommands::getEntityByUUID(context.scene, text) : nullptr;
    if (!entity)
        requestFail("Entity no longer exists");
    return entity;
}

// The fallback stands in for an absent key alone. A key that is present with null or a number
// throws a type error instead of falling back.
std::string requestString(const json& request, const char* key, const char* fallback)
{
    const auto it = request.find(key);
    return it == request.end() ? std::string(fallback) : it->get<std::string>();
}

json requestState(RequestContext& context)
{
    Engine& engine = *context.runtime.engine;
    return json { {"playing", context.playing}, {"dirty", engine.isEditorSceneDirty()},
        {"scene", context.runtime.scenePath}, {"undo", engine.canUndoEditorAction()},
        {"redo", engine.canRedoEditorAction()} };
}

json requestProjectOpen(RequestContext& context)
{
    if (context.playing)
        requestFail("Stop play before switching projects");
    const std::string path = context.request.at("path").get<std::string>();
    std::error_code ec;
    fs::path file = fs::absolute(fs::path(path), ec);
    // A folder stands for the project file inside it: "/games/demo" opens
    // "/games/demo/Project.sproj". A path that is not a directory is passed on as given.
    if (fs::is_directory(file, ec))
        file /= "Project.sproj";
    // Opening comes before any teardown below, so when it fails this handler has not yet touched
    // the scenes, the selection or the history.
    Result<std::shared_ptr<Project>> opened = ProjectManager::getInstance().open(file.lexically_normal().string());
    if (!opened)
        requestFail("Cannot open project: " + opened.error());
    const std::shared_ptr<Project> project = opened.valueOr(nullptr);

    Engine& engine = *context.runtime.engine;
    // Runtime references and the selection are let go before the scenes they may point into are
    // destroyed. Moving destroyAllScenes ahead of these two calls would leave them pointing at
    // dead entities.
    engine.releaseRuntimeSceneReferences();
    SelectionSystem::clearSelection();
    requestScenes().destroyAllScenes();
    requestScenes().createScene("Untitled");
    engine.resetEditorHistory();
    // The new untitled scene has no file. Until a scene is loaded or saved under an explicit path,
    // scene.save has no default to fall back on.
    context.runtime.scenePath.clear();
    if (engine.prepareRuntimeSceneLoad())
        engine.finishRuntimeSceneLoad();

    std::vector<std::string> scenes;
    // A project without a scenes folder is still opened; its list of scenes is then empty.
    const fs::path scenesFolder(project->scenesPath);
    if (fs::is_directory(scenesFolder, ec)) {
        // Directory links are not followed (the iterator's default).
        for (fs::recursive_directory_iterator it(scenesFolder), end; it != end; ++it) {
            // Paths are given relative to the project root, the form scene.load resolves:
            // /p/Scenes/A.sscene under root /p is listed as "Scenes/A.sscene".
            if (it->is_regular_file() && it->path().extension() == ".sscene")
                scenes.push_back(it->path().lexically_relative(project->rootPath).string());
        }
    }
    // Directory iteration has no specified order, so sorting keeps the reply the same from one
    // call to the next.
    std::sort(scenes.begin(), scenes.end());
    return json { {"name", project->name}, {"root", project->rootPath}, {"scenes", scenes},
        {"startupScene", project->settings.startupScene}, {"components", GameModules::catalog(nullptr)} };
}

json requestSceneLoad(RequestContext& context)
{
    if (context.playing)
        requestFail("Stop play before loading a scene");
    const std::string file = requestResolvePath(context.request.at("path").get<std::string>());
    SceneManager& scenes = requestScenes();
    Scene* previous = scenes.getActiveScene();
    // The file is read into a second scene while the previous one stays alive. A load that fails
    // then costs just the new scene, and the host keeps what it had.
    Scene* loading = scenes.createScene("Loading");
    loading->setActive(false);
    bool loaded = false;
    try {
        loaded = SceneSerializer::LoadScene(loading, file);
    } catch (...) {
        // A throwing load and one that returns false both have to destroy the half-filled scene;
        // this branch also passes the original exception on so that its message reaches the reply.
        scenes.destroyScene(loading);
        throw;
    }
    if (!loaded) {
        scenes.destroyScene(loading);
        requestFail("Cannot load scene: " + file);
    }
    // The selection can point at entities of the previous scene, so it is cleared before that
    // scene is destroyed further down.
    SelectionSystem::clearSelection();
    // The new scene becomes active before the old one goes, so the manager is not left with a
    // destroyed scene as its active one. previous is null when no scene was active.
    scenes.setActiveScene(loading);
    if (previous && previous != loading)
        scenes.destroyScene(previous);
    // Set once the switch is complete, so a failed load leaves the old path as the default target
    // of scene.save.
    context.runtime.scenePath = file;
    context.runtime.engine->resetEditorHistory();
    return json::object();
}

json requestSceneSave(RequestContext& context)
{
    if (context.playing)
        requestFail("Stop play before saving the authored scene");
    const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
    // Having no project passes this test and is refused a step later, in requestResolvePath.
    if (project && project->packaged)
        requestFail("Packaged projects cannot be saved in place");
    // Without "path" the scene goes back to the file it was last loaded from or saved to. If there
    // is none, the empty text resolves to the project root, which the extension test below refuses
    // unless the root itself is named like a scene.
    const std::string file = requestResolvePath(requestString(context.request, "path", context.runtime.scenePath.c_str()));
    if (fs::path(file).extension() != ".sscene")
        requestFail("Save an authored .sscene file");
    if (!context.scene || !SceneSerializer::SaveScene(context.scene, file))
        requestFail("Scene save failed");
    // Updated after a successful write, so saving under a new path makes that file the default for
    // later saves.
    context.runtime.scenePath = file;
    context.runtime.engine->markEditorSceneSaved();
    return json::object();
}

json requestModelCook(RequestContext& context)
{
    const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
    if (!project || project->packaged || context.playing || !context.scene)
        requestFail("Model cooking requires a source authoring project");
    const std::string file = requestResolvePath(context.request.at("path").get<std::string>());
    // The cook call wants the handle of an owning entity, and this temporary one serves as that
    // owner. It is created after the path has been resolved, so a refused path leaves no entity
    // behind. Being transient, it is also left out of entity.list.
    Entity* holder = context.scene->createEntityWithState("Model cook context", true);
    holder->setTransient(true);
    // Destroyed outside any unwinding: a scene defers deletions requested while an exception is in flight.
    std::exception_ptr failure;
    bool cooked = false;
    std::string error;
    try {
        const uint64_t owner = handleFor(holder);
        const std::string id = context.request.at("id").get<std::string>();
        cooked = ModuleModels::cook(owner, id.c_str(), file, error);
    } catch (...) {
        // The exception is kept rather than rethrown at once, so that the holder is destroyed
        // after this handler has ended. A missing "id" takes this route too.
        failure = std::current_exception();
    }
    context.scene->destroyEntity(holder);
    // Cleanup has run for all three outcomes by now. A stored exception goes first, because the
    // error text is filled by the cook call and may be empty if that call threw.
    if (failure)
        std::rethrow_exception(failure);
    if (!cooked)
        requestFail(error);
    return json::object();
}

json requestComponentsList(RequestContext&)
{
    return GameModules::catalog(nullptr);
}

// Shared by undo and redo. The engine's answer is passed on as "changed", so a step that changed
// nothing is still a successful request with "changed" false.
json requestHistory(RequestContext& context, bool undo)
{
    if (context.playing)
        requestFail("Stop play before changing editor history");
    Engine& engine = *context.runtime.engine;
    return json { {"changed", undo ? engine.undoEditorAction() : engine.redoEditorAction()} };
}

json requestHistoryUndo(RequestContext& context)
{
    return requestHistory(context, true);
}

json requestHistoryRedo(RequestContext& context)
{
    return requestHistory(context, false);
}

json requestPlayStart(RequestContext&)
{
    SceneManager& scenes = requestScenes();
    scenes.enterPlayMode();
    // enterPlayMode gives no result here, so the mode is read back to learn whether it worked. The
    // view switches to the game after that test, and a failed start leaves it alone.
    if (!scenes.isPlaying())
        requestFail("Cannot enter play mode");
    scenes.setViewMode(SceneManager::ViewMode::Game);
    return json::object();
}

// Unlike play.start this has no refusal of its own: a stop outside play mode still sets the scene
// view and replies with success.
json requestPlayStop(RequestContext&)
{
    SceneManager& scenes = requestScenes();
    scenes.exitPlayMode();
    scenes.setViewMode(SceneManager::ViewMode::Scene);
    return json::object();
}

json requestRenderExtensions(RequestContext&)
{
    return MetalExtensions::status(0);
}

json requestEntityList(RequestContext& context)
{
    json rows = json::array();
    // No active scene is answered with an empty list, not with an error.
    if (!context.scene)
        return rows;
    for (const auto& entity : context.scene->getEntities()) {
        if (entity->isTransient())
            continue;
        Entity* parent = entity->getParent();
        // The list is flat; a host rebuilds the tree from "id" and "parent". A root entity has an
        // empty "parent" string.
        rows.push_back(json { {"id", entity->getUUIDString()}, {"name", entity->getName()},
            {"active", entity->isActive()}, {"parent", parent ? parent->getUUIDString() : std::string()} });
    }
    return rows;
}

json requestEntityCreate(RequestContext& context)
{
    if (!context.scene || context.playing)
        requestFail("Create entities in edit mode");
    Engine& engine = *context.runtime.engine;
    // From here each way out has to close the transaction: success commits it with the new entity,
    // and a throw cancels it. The kind is checked inside the try block, so an unsupported one is
    // cancelled as well.
    engine.beginEditorEntityCreateTransaction("Create entity");
    try {
        const std::string kind = requestString(context.request, "kind", "empty");
        if (kind != "empty" && kind != "cube")
            requestFail("Unsupported entity kind");
        const std::string name = requestString(context.request, "name", "Entity");
        Entity* entity = kind == "cube" ? SceneCommands::createCube(context.scene, name)
                                        : context.scene->createEntityWithState(name, true);
        engine.commitEditorEntityCreateTransaction({entity});
        return json { {"entity", entity->getUUIDString()} };
    } catch (...) {
        engine.cancelEditorTransaction();
        throw;
    }
}

// Returns a checked array of three values already narrowed to float, which requestVector3 can
// index without further tests. An element that is neither number nor boolean throws a type error.
json requestVector(const json& transform, const char* key)
{
    const json& value = transform.at(key);
    if (!value.is_array() || value.size() != 3)
        requestFail("Expected three numeric coordinates");
    json out = json::array();
    for (const json& element : value) {
        // A boolean reads as 0 or 1, as the number conversion of integers does.
        const double number = element.is_boolean() ? (element.get<bool>() ? 1.0 : 0.0) : element.get<double>();
        // The range is tested on the double, before the cast. 1e39 is finite as a double but
        // beyond FLT_MAX, so it is refused here instead of overflowing in the conversion to float.
        if (!std::isfinite(number) || std::fabs(number) > FLT_MAX)
            requestFail("Non-finite transform");
        out.push_back(static_cast<float>(number));
    }
    return out;
}

// Expects an array that requestVector has checked; the three indices are not tested here.
Math::Vector3 requestVector3(const json& value, float scale = 1.0f)
{
    return Math::Vector3(value[0].get<float>() * scale, value[1].get<float>() * scale, value[2].get<float>() * scale);
}

json requestEntityInspect(RequestContext& context)
{
    Entity* entity = requestResolveEntity(context);
    const Transform* transform = entity->getTransform();
    // Scales in float and then widens to double for the JSON number. The factor 57.29578 turns
    // radians into degrees, so a stored angle of 1.5708 is reported as about 90.
    const auto vector = [](const Math::Vector3& v, float scale) {
        return json::array({static_cast<double>(v.x * scale), static_cast<double>(v.y * scale),
            static_cast<double>(v.z * scale)});
    };
    return json { {"id", entity->getUUIDString()}, {"name", entity->getName()},
        {"transform",
            json { {"position", vector(transform->getLocalPosition(), 1.0f)},
                {"rotation", vector(transform->getLocalEulerAngles(), 57.29578f)},
                {"scale", vector(transform->getLocalScale(), 1.0f)} }},
        {"components", GameModules::inspect(entity)} };
}

json requestEntitySelect(RequestContext& context)
{
    // The entity is resolved before the selection call, so an unknown one leaves the selection as
    // it was. No transaction is opened, as selecting does not edit the scene.
    SelectionSystem::setSelection({requestResolveEntity(context)});
    return json::object();
}

/// The shared frame of the edits: resolve, open a scene transaction outside play mode, edit, commit.
template<typename Edit> json requestSceneEdit(RequestContext& context, const char* label, Edit&& edit)
{
    // Resolved before the transaction opens, so an unknown entity needs no cancel.
    Entity* entity = requestResolveEntity(context);
    Engine& engine = *context.runtime.engine;
    // During play the same edits are applied directly, with no transaction opened for them.
    const bool recorded = !context.playing;
    if (recorded)
        engine.beginEditorSceneTransaction(label);
    try {
        // An edit reports refusal by throwing; it has no result. The commit sits in the same try
        // block, so a commit that throws is also followed by a cancel.
        edit(entity);
        if (recorded)
            engine.commitEditorSceneTransaction();
    } catch (...) {
        if (recorded)
            engine.cancelEditorTransaction();
        throw;
    }
    return json::object();
}

GameComponent* requestFindComponent(Entity* entity, const std::string& type)
{
    GameComponent* component = GameModules::find(entity, type);
    if (!component)
        requestFail("Component not found: " + type);
    return component;
}

json requestEntityTransform(RequestContext& context)
{
    return requestSceneEdit(context, "entity.transform", [&](Entity* entity) {
        // All three vectors are required: a transform with "position" alone is refused, so a host
        // has to send the unchanged ones too.
        const json& transform = context.request.at("transform");
        // All three vectors are read and checked before anything changes.
        const json position = requestVector(transform, "position");
        const json rotation = requestVector(transform, "rotation");
        const json scale = requestVector(transform, "scale");
        Transform* target = entity->getTransform();
        target->setLocalPosition(requestVector3(position));
        target->markDirty();
        // Requests carry degrees and the transform takes radians. 90 is stored as about 1.5708,
        // which entity.inspect turns back into about 90.
        target->setLocalEulerAngles(requestVector3(rotation, 0.017453292f));
        target->setLocalScale(requestVector3(scale));
        target->markDirty();
    });
}

json requestComponentAdd(RequestContext& context)
{
    return requestSceneEdit(context, "component.add", [&](Entity* entity) {
        const std::string type = context.request.at("type").get<std::string>();
        // The component is added with an empty object, so the request cannot set initial fields;
        // component.set does that afterwards. A refusal throws and thereby cancels the
        // transaction.
        if (!GameModules::add(entity, type, json::object()))
            requestFail("Cannot create component: " + type);
    });
}

json requestComponentRemove(RequestContext& context)
{
    return requestSceneEdit(context, "component.remove", [&](Entity* entity) {
        const std::string type = context.request.at("type").get<std::string>();
        entity->removeComponent(requestFindComponent(entity, type));
    });
}

json requestComponentSet(RequestContext& context)
{
    return requestSceneEdit(context, "component.set", [&](Entity* entity) {
        const std::string type = context.request.at("type").get<std::string>();
        GameComponent* component = requestFindComponent(entity, type);
        const std::string field = context.request.at("field").get<std::string>();
        // The raw JSON value goes to the component, which decides whether it fits. Its single
        // false covers several causes, hence the broad message.
        if (!component->setField(field, context.request.at("value")))
            requestFail("Property is unavailable, read-only, or has an invalid value");
    });
}

struct RequestOperation {
    std::string_view op;
    RequestHandler handler;
};

// The spatial task requests read the active scene and change nothing; the runtime has no revision counter
// and passes 0, so a host echoing the catalogue's "revision" passes the world check.
json requestSpatialCatalog(RequestContext& context)
{
    // During play the null scene is handed over instead of refusing here, so the authoring layer
    // decides the answer. spatial.author does the same, while spatial.export refuses by itself.
    return Authoring::spatialTaskCatalog(context.playing ? nullptr : context.scene, 0);
}

json requestSpatialAuthor(RequestContext& context)
{
    return Authoring::authorSpatialTask(context.playing ? nullptr : context.scene, context.request, 0);
}

json requestSpatialExport(RequestContext& context)
{
    if (context.playing)
        requestFail("Stop play before exporting a Spatial task");
    const std::string agent = context.request.at("agent").get<std::string>();
    return Authoring::spatialTask(context.scene, agent, 0, "");
}

// These names are what hosts send, so renaming one breaks them. The table is searched from the top
// and the first match wins, so each name must be unique. A new operation needs a handler and a row
// here.
const RequestOperation kRequestOperations[] = {
    {"state", requestState},
    {"project.open", requestProjectOpen},
    {"scene.load", requestSceneLoad},
    {"scene.save", requestSceneSave},
    {"model.cook", requestModelCook},
    {"components.list", requestComponentsList},
    {"history.undo", requestHistoryUndo},
    {"history.redo", requestHistoryRedo},
    {"play.start", requestPlayStart},
    {"play.stop", requestPlayStop},
    {"render.extensions", requestRenderExtensions},
    {"entity.list", requestEntityList},
    {"entity.create", requestEntityCreate},
    {"entity.inspect", requestEntityInspect},
    {"entity.select", requestEntitySelect},
    {"entity.transform", requestEntityTransform},
    {"component.add", requestComponentAdd},
    {"component.remove", requestComponentRemove},
    {"component.set", requestComponentSet},
    {"spatial.catalog", requestSpatialCatalog},
    {"spatial.author", requestSpatialAuthor},
    {"spatial.export", requestSpatialExport},
};

json requestDispatch(SVRuntime& runtime, const char* text)
{
    // Tested first because building a string_view from a null pointer is undefined.
    if (!text)
        requestFail("Missing authoring request");
    // The parser calls this while it reads, so throwing stops a deeply nested text before the rest
    // of it is built. Returning true keeps the value just parsed.
    const json::parser_callback_t depthLimit = [](int depth, json::parse_event_t, json&) {
        if (depth > kRequestMaxDepth)
            throw std::runtime_error("Authoring request nests too deeply");
        return true;
    };
    // The last two arguments make malformed text throw and treat comments as errors. Both end up
    // as an ordinary error reply.
    const json request = json::parse(std::string_view(text), depthLimit, true, false);
    const std::string op = request.at("op").get<std::string>();
    RequestContext context { runtime, request, requestScenes().getActiveScene(), requestScenes().isPlaying() };
    for (const RequestOperation& operation : kRequestOperations) {
        if (operation.op == op)
            return operation.handler(context);
    }
    requestFail("Unknown authoring operation: " + op);
}

const char* requestFailure(SVRuntime& runtime, const std::string& message)
{
    // The message can carry raw bytes from a path or a request. dump throws on text that is not
    // UTF-8, so it is cleaned before it enters the reply. The returned pointer refers to the
    // runtime's own string and holds until that string is next changed.
    runtime.lastError = sanitizedUtf8(message);
    runtime.reply = json { {"ok", false}, {"error", runtime.lastError} }.dump();
    return runtime.reply.c_str();
}

} // namespace

const char* runRequest(SVRuntime& runtime, const char* requestText)
{
    try {
        // The inner try keeps the scope alive while a standard exception is being reported. The
        // outer handlers run after the scope has ended and cover its constructor, exceptions of
        // other types, and a failure while building the error reply.
        ModuleHost::ExecutionScope scope;
        try {
            json data = requestDispatch(runtime, requestText);
            json reply = json::object();
            reply["ok"] = true;
            reply["data"] = std::move(data);
            // The stored reply is replaced and the last error cleared once dump has succeeded. A
            // name in the data that is not UTF-8 makes dump throw, and the request is then
            // answered with an error.
            runtime.reply = reply.dump();
            runtime.lastError.clear();
            return runtime.reply.c_str();
        } catch (const std::exception& e) {
            return requestFailure(runtime, e.what());
        }
    } catch (const std::exception& e) {
        return requestFailure(runtime, e.what());
    } catch (...) {
        // An exception of unknown type carries no text to report, so a fixed message and a
        // ready-made envelope are used.
        runtime.lastError = "Authoring operation threw";
        runtime.reply = "{\"ok\":false,\"error\":\"Authoring operation threw\"}";
        return runtime.reply.c_str();
    }
}

} // namespace Solvarin::RuntimeHost
