#pragma once

// Internal to the scene serializer: the rig records, IK constraints and bone attachments. Not installed.

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;

/// Adds the "IKConstraint" record when the entity has a constraint.
void WriteIKConstraintRecord(const Entity& entity, nlohmann::json& components);
/// Adds the "BoneAttachment" record when the entity has an attachment.
void WriteBoneAttachmentRecord(const Entity& entity, nlohmann::json& components);

/// Each reader applies its record when `components` is an object holding the
/// key, creating the component when the entity lacks it. A record that is not
/// an object, or a key of the wrong JSON type, raises the JSON library's type
/// error; keys already applied stay applied.
void ApplyIKConstraintRecord(Entity& entity, const nlohmann::json& components);
void ApplyBoneAttachmentRecord(Entity& entity, const nlohmann::json& components);

} // namespace Solvarin
