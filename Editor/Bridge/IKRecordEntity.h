#pragma once

// Internal to the bridge: which entity's IK constraint the runtime applies to a rig, shared by the IK calls
// and the inspector's overview, so the section shows where its calls read and write. Engine queue only.

namespace Solvarin {

class Entity;

/// The entity whose IK record the runtime applies to `entity`'s rig: the animator's entity when an animator
/// drives the entity's skinned mesh (an imported model carries it on its root), else the entity itself; null
/// for null.
Entity* ikRecordEntity(Entity* entity);

} // namespace Solvarin
