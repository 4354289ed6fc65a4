#pragma once

// Where the creature finds each float of a module's motion policy (`SVActorMotionPolicy`): the record is
// laid out by byte offset, so the offsets are named here once.

#include "Modules/SDK/SolvarinActors.h"

#include <cstddef>
#include <iterator>

namespace Solvarin::MotionPolicyBytes {

/// `personalSpaceDistance`: the smallest distance, and the gap added to both radii.
inline constexpr size_t kMinimumDistance = 0;
inline constexpr size_t kPersonalGap = 4;
/// Added to the personal distance for the attack reach.
inline constexpr size_t kAttackReachPad = 8;
/// The approach distance when the policy anchors the creature.
inline constexpr size_t kAnchoredApproach = 12;
/// Backing off: the speed along the direction away from the target, and the move speed.
inline constexpr size_t kBackOffSpeed = 20;
inline constexpr size_t kBackOffMoveSpeed = 24;
/// Kept short of the approach distance by the closing-speed limit.
inline constexpr size_t kClosingPad = 32;
/// Roaming: the stop distance when the target is seen, the arrival radius, and the turn slow-down angle
/// and range (degrees).
inline constexpr size_t kSeenStopDistance = 36;
inline constexpr size_t kArrivalRadius = 40;
inline constexpr size_t kTurnSlowDownAngle = 44;
inline constexpr size_t kTurnSlowDownRange = 48;
/// Orbiting: the distance it starts at, the ramp over which it grows, and the near and far offsets.
inline constexpr size_t kOrbitStart = 52;
inline constexpr size_t kOrbitRamp = 56;
inline constexpr size_t kOrbitNearOffset = 60;
inline constexpr size_t kOrbitFarOffset = 64;
/// Weaving: the distance it starts at, its ramp, frequency, phase and amplitude.
inline constexpr size_t kWeaveStart = 68;
inline constexpr size_t kWeaveRamp = 72;
inline constexpr size_t kWeaveFrequency = 76;
inline constexpr size_t kWeavePhase = 80;
inline constexpr size_t kWeaveAmplitude = 84;
/// How much the mobility loss slows the chase.
inline constexpr size_t kMobilityLossWeight = 88;
/// Limping: frequency, phase for a negative gait bias, amplitude, rate loss and rate wobble.
inline constexpr size_t kLimpFrequency = 92;
inline constexpr size_t kLimpPhase = 96;
inline constexpr size_t kLimpAmplitude = 100;
inline constexpr size_t kLimpRateLoss = 104;
inline constexpr size_t kLimpRateWobble = 108;
/// Attack closing: the pad, the speed cap and the weight of the mobility loss.
inline constexpr size_t kAttackClosePad = 116;
inline constexpr size_t kAttackClosingSpeedCap = 120;
inline constexpr size_t kAttackMobilityLoss = 124;
/// Reach test: lunge reach pad, reach scale, lunge lateral width, lateral scale, the smallest forward
/// reach, the facing limits (cosines) of a lunge and of a normal attack, and the hit height cap and fraction.
inline constexpr size_t kLungeReachPad = 128;
inline constexpr size_t kReachScale = 132;
inline constexpr size_t kLungeLateralWidth = 136;
inline constexpr size_t kLateralScale = 140;
inline constexpr size_t kMinimumForwardReach = 144;
inline constexpr size_t kLungeFacingLimit = 148;
inline constexpr size_t kAttackFacingLimit = 152;
inline constexpr size_t kHitHeightCap = 156;
inline constexpr size_t kHitHeightFraction = 160;

static_assert(kHitHeightFraction / 4 < std::size(SVActorMotionPolicy {}.values));

} // namespace Solvarin::MotionPolicyBytes
