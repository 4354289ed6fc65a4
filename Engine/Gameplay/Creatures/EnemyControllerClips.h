#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// Clip names a module's actor driver supplies for a creature; null texts are unnamed roles.
struct EnemyClipProfile {
    const char* idle = nullptr;
    const char* walk = nullptr;
    const char* run = nullptr;
    const char* crawl = nullptr;
    const char* threaten = nullptr;
    const char* knockdown = nullptr;
    const char* dead = nullptr;
    const char* attacks[8] = {};
    const char* hitReactions[2] = {};
    /// First found wins.
    const char* getUp[4] = {};
    /// Bit 0: named clips only (no token search for idle, walk, run and dead, no walk fallback).
    uint32_t flags = 0;
};

/// Clip indices of each role, -1 when none.
struct EnemyClipSlots {
    int32_t idle = -1, walk = -1, crawl = -1, run = -1, threaten = -1, hit = -1, knockdown = -1, getUp = -1,
            dead = -1;
    std::vector<int32_t> attacks;
    std::vector<int32_t> hitReactions;
};

namespace EnemyClips {

/// True when any non-empty token occurs in `text`.
bool containsAnyToken(const std::string& text, const std::vector<const char*>& tokens);
/// First name holding every non-empty required token and none of the excluded ones; -1 without one.
int32_t findPrimaryLocomotionClipIndex(const std::vector<std::string>& lowerNames,
    const std::vector<const char*>& required, const std::vector<const char*>& excluded);
/// The role slots for lower-cased clip names in list order.
EnemyClipSlots resolve(const std::vector<std::string>& lowerNames, const EnemyClipProfile& profile);
/// The clip roles of a module's presentation profile (texts 0 to 21 and its mode as flags); the empty
/// profile for null.
EnemyClipProfile fromPresentation(const SVActorPresentationProfile* presentation);
/// Crossfade time without animation rules: dead, then the hit reactions, then looping or not.
inline float defaultBlendTime(bool dead, bool reacting, bool loop)
{
    return dead ? 0.07f : reacting ? 0.09f : loop ? 0.24f : 0.1f;
}
/// Lower-cased ASCII copy.
std::string lower(const std::string& text);

} // namespace EnemyClips
} // namespace Solvarin
