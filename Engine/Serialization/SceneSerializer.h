#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Serialization/SceneRecordKind.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;
class Scene;
struct StaticLightingManifest;

/// Writes scenes as documents (`.sscene` JSON text, cooked `.scscene`
/// MessagePack, or text and bytes in memory) and reads them back. Static, no
/// state of its own apart from the atomic writer's sequence counter. Every entry
/// point runs on the scene execution thread. The writers to files catch what a
/// document writer raises: false, with a line on standard output ("Scene
/// serialization exception: ..." or "Cooked scene serialization exception:
/// ..."). The entry points that return text or bytes, and the three readers, let
/// it out (a value of the wrong JSON type, a record's own refusal), so their
/// callers catch it and say which scene failed and why.
class SceneSerializer {
public:
    SceneSerializer() = delete;

    /// Holds one iteration level of a scene while open, so creations,
    /// destructions and removals requested meanwhile are deferred; releasing it
    /// (explicitly or on destruction) runs the scene's flush at depth 0.
    class EntityBatch {
    public:
        /// Opens at once on a non-null scene.
        explicit EntityBatch(Scene* scene);
        ~EntityBatch();
        EntityBatch(const EntityBatch&) = delete;
        EntityBatch& operator=(const EntityBatch&) = delete;
        /// Releases the level now; later calls do nothing.
        void close();
        bool isOpen() const { return m_open; }

    private:
        Scene* m_scene = nullptr;
        bool m_open = false;
    };

    /// What a caller asks of one template instantiation.
    struct TemplateSpawn {
        /// Not owned; the new root goes under it when set.
        Entity* parent = nullptr;
        /// Name of the new root; empty takes the document's "name" ("Prefab").
        std::string name;
        Math::Vector3 position;
        Math::Vector3 scale {1.0f, 1.0f, 1.0f};
        Math::Quaternion rotation;
        bool active = true;
        /// The new entities are never written into a scene document.
        bool transient = false;
    };

    // Entity groups.
    /// Reads a scene file as an entity template: validated, stripped of
    /// editor-only entities (and editor cameras) with their descendants, with
    /// canonical identifiers. `document` gets the template (null on failure) and
    /// `resolvedPath` the file actually read. False for anything invalid.
    static bool ReadEntityTemplate(const std::string& path, nlohmann::json& document, std::string& resolvedPath);
    /// Creates a copy of the template under a new root entity, every entity with
    /// a fresh identifier and references into the template rewritten to the
    /// copies. Relative mesh references resolve against `templatePath`. Returns
    /// the root, or null with nothing of the group left in the scene.
    static Entity* InstantiateEntityTemplate(
        Scene* scene, const nlohmann::json& document, const std::string& templatePath, const TemplateSpawn& spawn);
    /// Compact JSON text of the given entities and all their descendants
    /// (transient ones left out); empty when there is nothing to write or on
    /// failure (logged).
    static std::string SerializeEntitySubtrees(Scene* scene, const std::vector<Entity*>& entities);
    /// Recreates the entities of a subtree text under their stored identifiers.
    /// False, creating nothing, when the text is not a subtree document or any
    /// of its identifiers exists in the scene. Errors of the component records
    /// reach the caller after the entities created so far are destroyed again.
    static bool DeserializeEntitySubtrees(Scene* scene, const std::string& text);
    /// Copies the given subtrees (an entity given together with an ancestor is
    /// copied once, with it) under fresh identifiers; references into the
    /// copied set point at the copies, others stay. Each copy keeps its
    /// original's parent. Returns the new roots in the order of the given
    /// roots. Errors of the component records reach the caller after the
    /// copies made so far are destroyed again.
    static std::vector<Entity*> DuplicateEntities(Scene* scene, const std::vector<Entity*>& entities);

    // Saving.
    /// Writes the scene as JSON text indented by two spaces through the atomic
    /// writer, with "assetRoot" relative to the file, then the scene's
    /// static-lighting manifest when it has static lighting (its path is first
    /// stored in the scene's settings). False for a null scene, a failed build
    /// (logged), a failed write or a failed manifest write.
    static bool SaveScene(Scene* scene, const std::string& path);
    /// Indented JSON text of the whole scene (editor-only entities included).
    /// Raises what the document writer raises.
    static std::string SerializeScene(Scene* scene);
    /// As above, writing "assetRoot" relative to `scenePath`.
    static std::string SerializeScene(Scene* scene, const std::string& scenePath);
    /// Keeps a string literal from choosing the bool overload.
    static std::string SerializeScene(Scene* scene, const char* scenePath)
    {
        return SerializeScene(scene, std::string(scenePath ? scenePath : ""));
    }
    /// `SerializeScene(scene, scenePath)`'s text (without a path when empty)
    /// handed to `piece` in order while it is made: the pieces join to
    /// exactly that text. False for a null scene or on failure (logged); the
    /// pieces handed by then are no whole text.
    static bool SerializeSceneInPieces(
        Scene* scene, const std::string& scenePath, const std::function<void(std::string&&)>& piece);
    /// Indented JSON text; with `includeEditorOnly` false editor-only entities
    /// and everything below them are left out.
    static std::string SerializeScene(Scene* scene, bool includeEditorOnly);
    /// The cooked document as compact JSON text. Raises what the document writer raises (an undeclared asset
    /// reference, a water body without its reflection).
    static std::string SerializeCookedRuntimeScene(Scene* scene, bool includeEditorOnly);
    /// The cooked document as MessagePack bytes. Raises as the text form does.
    static std::vector<uint8_t> SerializeCookedRuntimeSceneBinary(Scene* scene, bool includeEditorOnly);
    /// Compact JSON text of the runtime save state of a playing scene: the
    /// destroyed authored entities and, per entity, its active flag, the
    /// transform when it must be restored, and the checkpoint records of its
    /// components. Empty for a null scene. As the text entry points, it lets
    /// the document writer's errors out; its caller reports them.
    static std::string SerializeRuntimeSaveScene(Scene* scene);
    /// Applies a runtime save state to a fresh load of the scene it was taken
    /// from: destroyed authored entities, and per matching entity its active
    /// flag, its transform when saved, game components, component enabled
    /// flags, the run-time part of lights and volume effects and the gameplay
    /// controller records, all inside the game modules' restore bracket. True
    /// when at least one entity was restored and the modules finished the
    /// restore. False for a null scene, empty text, a value without an
    /// "entities" array or a module refusal (changes made so far stay; the
    /// caller discards the scene). It lets the JSON parse error and, as the
    /// load entry points do, the record readers' errors out.
    static bool ApplyRuntimeSaveState(Scene* scene, const std::string& text);
    /// Writes the cooked document as MessagePack through the atomic writer.
    static bool SaveCookedRuntimeScene(Scene* scene, const std::string& path, bool includeEditorOnly);
    /// The bytes `SaveCookedRuntimeScene` would publish at `path`, without publishing them: the cooked
    /// meshes beside `path` are written as that call writes them. Empty on failure.
    static std::vector<uint8_t> EncodeCookedRuntimeScene(Scene* scene, const std::string& path, bool includeEditorOnly);

    /// Publishes `text` at `targetPath`: a temporary file beside the target
    /// (target + ".saving-" + monotonic clock ticks + "-" + sequence number),
    /// a ".bak" copy of a non-empty existing target, then a rename. False
    /// (target untouched, temporary file removed) for empty text, a parent
    /// folder that cannot be created, a short write, a failed backup or a
    /// failed rename.
    static bool WriteScenePayloadAtomically(const std::string& targetPath, const std::string& text);
    /// The same publication for a text that arrives in pieces: `produce`
    /// hands each piece to the writer it is given and answers whether the
    /// text is whole. Pieces reach the disk while later ones are still made.
    /// False (target untouched, nothing logged) when `produce` answers false
    /// or hands no bytes; the folder is made only once a piece arrives.
    static bool WriteScenePiecesAtomically(const std::string& targetPath,
        const std::function<bool(const std::function<bool(std::string_view)>&)>& produce);

    // Static-lighting manifest.
    /// Absolute, normalised manifest path of the scene: its bakeManifestPath,
    /// else <outputDirectory>/<stem>.lightmaps.json; paths outside the project
    /// fall back to the default folder (logged). Empty for a null scene.
    static std::string ResolveStaticLightingManifestPath(Scene* scene, const std::string& scenePath);
    /// The manifest of the live scene; the default manifest for a null scene.
    static StaticLightingManifest BuildStaticLightingManifest(Scene* scene, const std::string& scenePath);
    /// Builds the manifest and publishes it atomically. False for a null scene
    /// or a failed write (logged).
    static bool SaveStaticLightingManifest(Scene* scene, const std::string& scenePath);
    /// Reads a manifest file into `out` (reset first). False for a missing,
    /// unreadable or unparsable file, a value that is not an object, or a key
    /// of the wrong JSON type (logged, `out` reset).
    static bool LoadStaticLightingManifest(const std::string& path, StaticLightingManifest& out);

    // Loading. Each replaces the scene's contents; on false after the scene was
    // cleared, the scene holds no entities, keeps its active flag and no
    // iteration level. A record reader's error (the JSON library's type error for
    // a value of the wrong kind, a record's own `std::runtime_error`) leaves the
    // reader, after the entities made so far are destroyed, in the same state;
    // the caller catches it.
    /// Loads `path`, or its cooked `.scscene` sibling when
    /// SOLVARIN_PREFER_COOKED_SCENES or SOLVARIN_REQUIRE_COOKED_SCENES is set;
    /// from disk first, then from the content pak.
    static bool LoadScene(Scene* scene, const std::string& path);
    /// Reads a JSON document; `scenePath` only anchors a relative asset root.
    static bool DeserializeScene(Scene* scene, const std::string& text, const std::string& scenePath);
    static bool DeserializeScene(Scene* scene, const std::string& text);
    /// Reads a MessagePack document (all bytes must form one value).
    static bool DeserializeSceneBinary(
        Scene* scene, const std::vector<uint8_t>& bytes, const std::string& scenePath);
};

} // namespace Solvarin
