// Asset reference records of scene documents: writers and the reader.
#include "Serialization/AssetReferences.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Serialization/Cooked/CookedTexturePaths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {

// Null stands for two cases: an empty path, and a path for which MakeProjectRelativePathUnder
// returns nothing. Callers that add keys to the result have to test is_object() first, as
// EmitTextureRef does.
json SerializeProjectPathRefUnder(const std::string& root, const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string relative = MakeProjectRelativePathUnder(root, path);
    if (relative.empty())
        return nullptr;
    return json {{"path", relative}, {"projectRelative", true}};
}

json SerializeProjectPathRef(const std::string& path)
{
    // Tested here as well as in the delegated call, so that an empty path costs no project root
    // lookup.
    if (path.empty())
        return nullptr;
    return SerializeProjectPathRefUnder(GetProjectRootPath(), path);
}

json SerializeAssetPath(const std::string& path, const char* assetType, bool withCookedPath)
{
    if (path.empty())
        return nullptr;
    // Constructing a std::string from a null pointer is undefined, so a null assetType becomes the
    // empty type.
    const std::string type = assetType ? assetType : "";
    auto& registry = AssetDatabase::getInstance();
    const std::string guid = registry.registerAsset(path, type);
    // Without a GUID the record falls back to a project path, which may itself be null, so a
    // non-empty path does not guarantee an object.
    if (guid.empty())
        return SerializeProjectPathRef(path);

    json ref = json::object();
    ref["guid"] = guid;
    const std::string relative = registry.getRelativePath(path);
    ref["path"] = relative.empty() ? path : relative;
    if (withCookedPath && type == "hdri" && path != "Builtin Sky") {
        const std::string cooked = BuildCookedEnvironmentRelativePath(path);
        if (!cooked.empty())
            ref["cookedPath"] = cooked;
    }
    return ref;
}

json EmitTextureRef(const BuildSceneOptions& options, const std::shared_ptr<Texture2D>& texture,
    const std::string& overridePath, DecalTextureSlot slot)
{
    std::string source = overridePath;
    if (source.empty() && texture)
        source = texture->path;
    // A path into the cooked cache is mapped back to its source, so that the record names the
    // asset and the cooked name below is derived from it.
    source = ResolveTextureSourcePath(source);
    json ref = SerializeAssetPath(source, "texture", false);
    // Writing a key into a null JSON value turns it into an object, so without the is_object()
    // test a null reference would become a record holding just "cookedPath".
    if (options.runtimeCooked && ref.is_object() && !source.empty()) {
        // The slot becomes two flags: Albedo passes (true, false), Normal (false, true), ORM and
        // Mask (false, false).
        const std::string cooked = BuildCookedTextureRelativePathVariant(
            source, slot == DecalTextureSlot::Albedo, slot == DecalTextureSlot::Normal, true);
        if (!cooked.empty())
            ref["cookedPath"] = cooked;
    }
    return ref;
}

void EmitBakedTextureCookedPath(json& record, const char* key, const std::string& path, bool isLightmap)
{
    if (!record.is_object() || !key)
        return;
    // find() leaves the record untouched, whereas operator[] would insert a null under a missing
    // key.
    const auto it = record.find(key);
    if (it == record.end() || !it->is_object())
        return;
    const std::string cooked = isLightmap ? BuildCookedStaticLightmapRelativePath(path)
                                          : BuildCookedBakedTextureRelativePath(path);
    if (!cooked.empty())
        (*it)["cookedPath"] = cooked;
}

namespace {

// Innermost live scope of this thread, or null. It does not own the scope, whose constructor sets
// it and whose destructor restores the outer one.
thread_local const TextureReferenceScope* t_referenceScope = nullptr;

// An embedded texture ("model.fbx#embedded:2.png") is read from its model.
std::string withoutEmbeddedName(const std::string& path)
{
    return path.substr(0, path.find("#embedded:"));
}

// Whether the file that `resolved` opens lies in the project, or beside the
// document being read. Absolute or relative, the path is judged as the loader
// will open it.
bool entryAllowed(
    const std::string& root, const std::string& text, const std::string& resolved, const std::string& what)
{
    const std::string scenePath = t_referenceScope ? t_referenceScope->scenePath() : std::string();
    const std::string sceneFolder = scenePath.empty() ? std::string() : fs::path(scenePath).parent_path().string();
    std::error_code ec;
    // The error_code overload reports failure as an empty path instead of throwing, and the return
    // below then judges `resolved`. With neither a root nor a scene folder, the document's own
    // text is judged.
    const std::string opened = root.empty() && sceneFolder.empty() ? text : fs::absolute(resolved, ec).string();
    const std::string record = scenePath.empty() ? what : scenePath + ": " + what;
    return ConfineDocumentPath(withoutEmbeddedName(opened.empty() ? resolved : opened), record, root, sceneFolder);
}

TextureEntry judgedEntry(const std::string& root, const std::string& text, const std::string& resolved, const char* key)
{
    // Leaves before anything is judged. The default entry has an empty path but allowed == true,
    // so a caller must test the path as well as the flag.
    if (resolved.empty())
        return {};
    return {resolved, entryAllowed(root, text, resolved, std::string("texture reference ") + key)};
}

} // namespace

TextureReferenceScope::TextureReferenceScope(std::string scenePath)
    : m_scenePath(std::move(scenePath))
    , m_previous(t_referenceScope)
{
    t_referenceScope = this;
}

TextureReferenceScope::~TextureReferenceScope()
{
    // Holds as long as scopes end in reverse order on the thread that made them, as block-local
    // objects do.
    t_referenceScope = m_previous;
}

// The first usable form decides. A non-empty "cookedPath" settles the result even when it is
// refused, with no retry through "guid" or "path"; a GUID unknown to the registry does fall
// through to "path".
TextureEntry ReadTextureEntryUnder(const std::string& root, const json& entry)
{
    if (!entry.is_string() && !entry.is_object())
        return {};
    auto& registry = AssetDatabase::getInstance();
    // A relative text lies under the project root: what is judged is what the
    // loader opens, never something under the working folder.
    if (entry.is_string()) {
        const std::string text = entry.get<std::string>();
        return judgedEntry(root, text, ResolveProjectPathUnder(root, text), "path");
    }

    // Empty strings count as absent, so each step falls through to the next.
    if (const std::string cooked = entry.value("cookedPath", std::string()); !cooked.empty()) {
        const fs::path p(cooked);
        const std::string& library = registry.getLibraryPath();
        std::string resolved = cooked;
        // A cooked path without a root directory is joined to the folder that holds the library:
        // with the library at "/proj/Library", "Library/Tex/a.bin" becomes
        // "/proj/Library/Tex/a.bin". A rooted path stays as written.
        if (!p.has_root_directory())
            resolved = library.empty() ? p.lexically_normal().string()
                                       : (fs::path(library).parent_path() / p).lexically_normal().string();
        return judgedEntry(root, cooked, resolved, "cookedPath");
    }
    if (const std::string guid = entry.value("guid", std::string()); !guid.empty()) {
        // The registry only knows files under its own root.
        if (std::string path = registry.getPathForGuid(guid); !path.empty())
            return {std::move(path), true};
    }
    if (const std::string path = entry.value("path", std::string()); !path.empty()) {
        const std::string resolved
            = entry.value("projectRelative", false) ? ResolveProjectPathUnder(root, path) : registry.resolvePath(path);
        return judgedEntry(root, path, resolved, "path");
    }
    return {};
}

TextureEntry ReadDocumentPathUnder(const std::string& root, const std::string& text, const std::string& what)
{
    const std::string resolved = ResolveProjectPathUnder(root, text);
    if (resolved.empty())
        return {};
    // Does not go through judgedEntry, which would put "texture reference" in front of the
    // caller's `what`.
    return {resolved, entryAllowed(root, text, resolved, what)};
}

TextureEntry ReadTextureEntry(const json& entry)
{
    // The root is looked up only for the forms that name a path.
    if (entry.is_string() || entry.is_object())
        return ReadTextureEntryUnder(GetProjectRootPath(), entry);
    return {};
}

std::string ResolveTextureEntryPathUnder(const std::string& root, const json& entry)
{
    // A refused path and an unusable reference both come out empty. A caller that must keep a
    // refused path has to use ReadTextureEntryUnder and look at the flag.
    TextureEntry read = ReadTextureEntryUnder(root, entry);
    return read.allowed ? std::move(read.path) : std::string();
}

std::string ResolveTextureEntryPath(const json& entry)
{
    TextureEntry read = ReadTextureEntry(entry);
    return read.allowed ? std::move(read.path) : std::string();
}

std::string ResolveTextureSourcePath(const std::string& path)
{
    TextureCacheVariant variant;
    if (!ParseTextureCacheVariantPath(path, variant))
        return path;
    auto& registry = AssetDatabase::getInstance();
    AssetRecord record;
    // A key the registry does not know, or a record whose path resolves to nothing, leads to the
    // final return, which hands back the cache path itself.
    if (registry.getRecordForGuid(variant.key, record)) {
        const std::string source = registry.resolvePath(record.path);
        if (!source.empty())
            return source;
    }
    return path;
}

} // namespace Solvarin::SceneSerialization
