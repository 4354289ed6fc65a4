/*
 * Maps a section id to a function that builds that section's widget, so no inspector is
 * constructed until the caller invokes the result with an InspectorSectionArgs. Each table entry
 * unpacks those arguments into one constructor, with the parent passed last. Transform and
 * material receive both the inspected entity and the selected set, hlod the selected set alone,
 * and the others the entity without the selection. The animation entry also supplies a callback
 * that steers the editor state when a page is requested.
 */
#include "Widgets/Inspector/InspectorSectionBodies.h"

#include "Widgets/Inspector/Sections/AnimationInspector.h"
#include "Widgets/Inspector/Sections/EffectInspectors.h"
#include "Widgets/Inspector/Sections/HLODInspectorSection.h"
#include "Widgets/Inspector/Sections/IKInspector.h"
#include "Widgets/Inspector/InspectorTransformSection.h"
#include "Widgets/Inspector/Sections/LightInspector.h"
#include "Widgets/Inspector/Sections/MaterialInspector.h"
#include "Widgets/Inspector/NativePropertiesInspector.h"
#include "Widgets/Inspector/Sections/PhysicsInspector.h"
#include "Widgets/Inspector/Sections/VolumeEffectInspector.h"

#include "UI/State/EditorState.h"

#include <map>

namespace Solvarin {

// The table is built on the first call and shared by later ones; the caller gets its own copy of
// the function. Test the result before calling it, since invoking an empty std::function throws.
InspectorSectionBodyFactory inspectorSectionBody(const std::string& sectionId)
{
    // One line per built inspector; the others keep the empty state until theirs exists.
    static const std::map<std::string, InspectorSectionBodyFactory> bodies = {
        {"transform", [](const InspectorSectionArgs& a) -> QWidget* {
             return new InspectorTransformSection(a.editor, a.selectedUUIDs, a.entityUUID, a.parent);
         }},
        {"hlod", [](const InspectorSectionArgs& a) -> QWidget* {
             // The entity id is not used here: the section gets the whole selection, copied
             // through the set's iterators.
             return new HLODInspectorSection(a.editor, {a.selectedUUIDs.begin(), a.selectedUUIDs.end()}, a.parent);
         }},
        {"physics", [](const InspectorSectionArgs& a) -> QWidget* {
             return new PhysicsInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"audio", [](const InspectorSectionArgs& a) -> QWidget* {
             return new AudioSectionBody(a.editor, a.entityUUID, a.parent);
         }},
        {"decal", [](const InspectorSectionArgs& a) -> QWidget* {
             return new DecalInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"volume", [](const InspectorSectionArgs& a) -> QWidget* {
             return new VolumeEffectInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"material", [](const InspectorSectionArgs& a) -> QWidget* {
             return new MaterialInspector(a.editor, a.entityUUID, a.selectedUUIDs, a.parent);
         }},
        {"light", [](const InspectorSectionArgs& a) -> QWidget* {
             return new LightInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"projectShader", [](const InspectorSectionArgs& a) -> QWidget* {
             return new ProjectShaderInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"animation", [](const InspectorSectionArgs& a) -> QWidget* {
             // The document's tools open on the inspected entity, under the editor model's guards.
             EditorState& editor = a.editor;
             // Copied because the callback can run long after this call, when the arguments may be
             // gone. The editor is held by reference, so it must outlive the widget.
             const std::string uuid = a.entityUUID;
             return new AnimationInspector(editor, uuid, [&editor, uuid](AnimationEditorPage page) {
                 // Target and page are set before the document opens, so it opens with both
                 // already in place.
                 editor.setAnimationTarget(uuid);
                 editor.setAnimationPage(page);
                 editor.openDocument(EditorDocument::Animation);
             }, a.parent);
         }},
        {"nativeProperties", [](const InspectorSectionArgs& a) -> QWidget* {
             return new NativePropertiesInspector(a.editor, a.entityUUID, a.parent);
         }},
        {"handIK", [](const InspectorSectionArgs& a) -> QWidget* {
             return new HandIKSection(a.editor, a.entityUUID, a.parent);
         }},
    };
    // find leaves the const table untouched and tells an unknown id apart from a listed one.
    const auto it = bodies.find(sectionId);
    return it == bodies.end() ? InspectorSectionBodyFactory() : it->second;
}

} // namespace Solvarin
