#pragma once

#include <cstdint>

namespace Solvarin::ModuleWorldFacilities {

/// The constant "Solvarin.Quests" version 1 table; versions 2 and 3 are built on first use.
const void* quests();
const void* questsV2();
const void* questsV3();
/// The constant "Solvarin.QuestFacts" version 1 table.
const void* questFacts();
/// Slot 2 of "Solvarin.Quests": the quest event of the world facilities too.
int32_t emitQuestEvent(uint64_t owner, const char* event, const char* value);
/// Where the player stands, for the quests' position objectives; the runtime UI's scene work reports it
/// each frame. Scene execution thread.
void reportPlayerPosition(float x, float y, float z);

} // namespace Solvarin::ModuleWorldFacilities
