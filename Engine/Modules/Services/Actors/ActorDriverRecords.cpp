/*
 * Checks one record at a time against fixed ranges and cross-field rules, built from small text
 * and number helpers, and changes nothing. The number helpers refuse NaN and infinity, so the
 * plain comparisons that follow them can be relied on. The helpers name and freeName accept null
 * as "not given", so a check that requires a text tests for null itself. Some fields are examined
 * just when a mask, count or switch turns them on; a true result says nothing about those that
 * were skipped.
 */
#include "Modules/Services/Actors/ActorDriverRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace Solvarin {

namespace {

constexpr float kMillion = 1000000.0f;

// Length of a text, examining at most `max + 1` bytes.
size_t lengthOf(const char* text, size_t max) { return strnlen(text, max + 1); }

// Null, or 1 to 256 bytes.
bool name(const char* text)
{
    if (!text)
        return true;
    // The scan stops after 257 bytes, so a longer text reads as 257 and is refused without looking
    // for its end.
    const size_t length = lengthOf(text, 256);
    return length >= 1 && length <= 256;
}

// Null, or at most 256 bytes.
bool freeName(const char* text) { return !text || lengthOf(text, 256) <= 256; }

// A bone name keeps at least one letter or digit once normalised.
bool boneForm(const char* text)
{
    // Needs a non-null text, so callers test that first. "__" is refused, while "_L" passes at its
    // second byte. The cast matters because isalnum is undefined for negative char values.
    for (size_t i = 0; i < 256 && text[i]; ++i) {
        if (std::isalnum(static_cast<unsigned char>(text[i])))
            return true;
    }
    return false;
}

// Null entries pass, so a list may have gaps; an empty string fails it.
bool names(const char* const* texts, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!name(texts[i]))
            return false;
    }
    return true;
}

bool anyGiven(const char* const* texts, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (texts[i])
            return true;
    }
    return false;
}

// All three null, or all three names.
bool triple(const char* const* texts)
{
    const bool none = !texts[0] && !texts[1] && !texts[2];
    const bool all = texts[0] && texts[1] && texts[2] && names(texts, 3);
    return none || all;
}

bool boolean(uint32_t word) { return word <= 1; }

// Finite, 0 to `max` (minus zero accepted).
bool within(float value, float max) { return std::isfinite(value) && value >= 0.0f && value <= max; }

// The strict counterpart of within, for values where zero is not acceptable; it sets no upper
// limit.
bool above0(float value) { return std::isfinite(value) && value > 0.0f; }

bool allWithin(const float* values, size_t count, float max)
{
    for (size_t i = 0; i < count; ++i) {
        if (!within(values[i], max))
            return false;
    }
    return true;
}

// No backslash, no leading or trailing slash, no empty, "." or ".." segment.
bool relativePath(std::string_view path)
{
    if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/'
        || path.back() == '/')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        // For the last segment find returns npos, which min turns into the path's length. "a/b"
        // yields "a", then "b", and start becomes 4, past the size of 3, which ends the loop.
        // "a//b" yields an empty segment at 2 and is refused.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Null, empty, or exactly 16 hexadecimal digits.
bool entityReference(const char* text)
{
    if (!text || !*text)
        return true;
    // Measuring at most 17 bytes is enough to tell 16 digits from a longer text.
    if (lengthOf(text, 16) != 16)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Each lower 0 to 10000, each upper from its lower to 10000.
bool ranges(const SVActorImpactRange* bands, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!within(bands[i].lower, 10000.0f) || !within(bands[i].upper, 10000.0f)
            || bands[i].upper < bands[i].lower)
            return false;
    }
    return true;
}

bool levels(std::initializer_list<uint32_t> values)
{
    for (const uint32_t value : values) {
        if (value > 4)
            return false;
    }
    return true;
}

} // namespace

bool validGroundImpactProfile(const SVActorGroundImpactProfile& p)
{
    if (!within(p.lightIntensity, 4.0f) || !allWithin(p.lightValues, 2, 10000.0f)
        || !within(p.heavyIntensity, 4.0f) || !allWithin(p.heavyValues, 2, 10000.0f)
        || !within(p.noiseValue, 10000.0f) || !levels({p.lightLevel, p.heavyLevel, p.noiseLevel}))
        return false;
    // A selection may use just the bits its mask has. With mask 5, selection 4 passes, but
    // selection 2 leaves bit 2 set after the masking and is refused.
    if (p.effectMask > 255 || p.bandMask > 255 || (p.bandSelection & ~p.bandMask) != 0 || p.layerMask > 255
        || (p.layerSelection & ~p.layerMask) != 0)
        return false;
    if (p.effectMask != 0) {
        // The explicit null test is needed because name alone would accept a missing effect name.
        if (!p.effectName || !name(p.effectName) || !p.effectPath)
            return false;
        // A result of 4097 means too long. The measured length also bounds the view given to
        // relativePath below.
        const size_t pathLength = lengthOf(p.effectPath, 4096);
        if (pathLength < 1 || pathLength > 4096)
            return false;
        for (const float scale : p.effectScale) {
            if (!above0(scale) || scale > 10000.0f)
                return false;
        }
        if (!within(p.effectFraction, 1.0f) || !within(p.effectLower, 10000.0f) || !above0(p.effectUpper)
            || p.effectUpper > 10000.0f || p.effectLower > p.effectUpper
            || !allWithin(p.effectWeights, 4, 1.0f) || !entityReference(p.effectEntity)
            || !relativePath(std::string_view(p.effectPath, pathLength)))
            return false;
    }
    if (p.bandCount > 128)
        return false;
    // Bands are examined when both the count and the mask are non-zero. Entries 3 and 4 need a
    // positive lower end, which makes their upper end positive too.
    if (p.bandCount != 0 && p.bandMask != 0) {
        if (!ranges(p.bands, 6) || !above0(p.bands[3].lower) || !above0(p.bands[4].lower)
            || !within(p.bandValue, 10000.0f) || !within(p.bandFraction, 0.5f))
            return false;
    }
    if (p.layerCount > 128)
        return false;
    if (p.layerCount != 0 && p.layerMask != 0) {
        if (!ranges(p.layers, 8))
            return false;
        // The last four layers must start above zero; the first four may start at zero.
        for (int i = 4; i < 8; ++i) {
            if (!above0(p.layers[i].lower))
                return false;
        }
        // Spreads may be negative, so the test uses the absolute value instead of within. The pair
        // must then be in ascending order, equal ends included.
        for (const float spread : p.layerSpread) {
            if (!std::isfinite(spread) || std::fabs(spread) > 10000.0f)
                return false;
        }
        if (p.layerSpread[0] > p.layerSpread[1] || !allWithin(p.layerValues, 4, 10000.0f))
            return false;
    }
    return true;
}

namespace Modules::Actors {

bool validSettings(const SVActorDriverSettings& s)
{
    for (const char* text : {s.voiceRulesService, s.huntRulesService, s.locomotionRulesService,
             s.animationRulesService, s.voiceProfile}) {
        if (!freeName(text))
            return false;
    }
    // The twenty values from the turn inertia to the crawl recovery delays.
    float values[20];
    // Copies the fields as one run of floats, so they must stay adjacent and in the record's
    // order; moving one would change what is checked.
    std::memcpy(values, &s.turnInertia, sizeof(values));
    for (const float value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return boolean(s.useSlowLocomotion) && boolean(s.attackHitTriggers) && boolean(s.debugLogging)
        && boolean(s.dormant) && boolean(s.crawlRecoveryEnabled);
}

bool validCombat(const SVActorCombatSettings& c)
{
    // INFINITY as the limit means no upper bound, yet an infinite value still fails the finite
    // test. The fourth value must be positive when combat is enabled and may be zero when it is
    // not.
    return boolean(c.enabled) && allWithin(c.values, 5, INFINITY) && (c.enabled == 0 || c.values[3] > 0.0f);
}

bool validPresentation(const SVActorPresentationProfile& p)
{
    // The two extra values matter only when an extra clip is named.
    return names(p.clips, 22) && name(p.extraClip)
        && (!p.extraClip || (above0(p.extraClipValues[0]) && above0(p.extraClipValues[1]))) && p.mode <= 3;
}

bool validMotor(const SVActorMotorProfile& p)
{
    // Flags may use the six lowest bits. Leg chains are all or nothing, whereas foot bones and
    // sole tokens may be given in part.
    if (p.flags > 63 || !triple(p.leftLegChain) || !names(p.leftFootBones, 4) || !names(p.leftSoleTokens, 2)
        || !triple(p.rightLegChain) || !names(p.rightFootBones, 4) || !names(p.rightSoleTokens, 2)
        || !name(p.handToken))
        return false;
    float v[20];
    // Index 0 is the skin weight threshold, and the rest follow in record order, so the indices
    // below depend on that layout.
    std::memcpy(v, &p.skinWeightThreshold, sizeof(v));
    if (!allWithin(v, 20, kMillion))
        return false;
    const bool windows = v[13] > 0.0f && v[13] <= 0.5f && v[14] > 0.0f && v[14] <= 0.5f;
    // Equal pairs are allowed in the ordering tests, such as v[8] equal to v[7]. v[3] must be
    // positive just when flag bit 0 is set.
    return v[0] <= 1.0f && v[4] <= 1.0f && v[8] >= v[7] && v[9] > 0.0f && v[10] > 0.0f && v[11] > 0.0f
        && v[17] > 0.0f && windows && v[16] >= v[15] && ((p.flags & 1u) == 0 || v[3] > 0.0f);
}

bool validMotionPolicy(const SVActorMotionPolicy& p)
{
    // A float takes 4 bytes, so byte offset 88 is v[22] and offset 48 is v[12].
    const float* v = p.values;
    // By byte offset: 88, 124, 148 and 152 are fractions; 48, 56 and 72 must be positive.
    return allWithin(v, 41, kMillion) && v[22] <= 1.0f && v[31] <= 1.0f && v[37] <= 1.0f && v[38] <= 1.0f
        && v[12] > 0.0f && v[14] > 0.0f && v[18] > 0.0f;
}

bool validContactRig(const SVActorContactRig& r)
{
    for (const auto& chain : r.attackVariantBones) {
        if (!names(chain, 11))
            return false;
    }
    if (!names(r.meleeBones, 4) || !names(r.leftHandContact, 4) || !names(r.rightHandContact, 4)
        || !names(r.leftFootContact, 4) || !names(r.rightFootContact, 4) || !names(r.leapContactPatterns, 2)
        || !names(r.leapExcludedPatterns, 5))
        return false;
    for (const auto& group : r.attackContactGroups) {
        for (const char* bone : group) {
            // Contact group bones must also hold a letter or digit, a stricter rule than for the
            // lists above.
            if (bone && (!name(bone) || !boneForm(bone)))
                return false;
        }
    }
    const float values[5] = {r.minHandDepth, r.maxHandDepth, r.surfaceClearance, r.handDelay, r.handRamp};
    // One given name per side counts as a hand. With both hands present a zero ramp is refused;
    // with one or none it passes.
    const bool bothHands = anyGiven(r.leftHandContact, 4) && anyGiven(r.rightHandContact, 4);
    return allWithin(values, 5, kMillion) && r.maxHandDepth >= r.minHandDepth
        && (!bothHands || r.handRamp > 0.0f);
}

bool validEnvironmentContacts(const SVActorEnvironmentContacts& c)
{
    for (const char* bone : {c.namesA[0], c.namesA[1], c.namesB[0], c.namesB[1]}) {
        // An empty bone passes the length test but fails boneForm, so absence has to be expressed
        // as null.
        if (bone && (lengthOf(bone, 256) > 256 || !boneForm(bone)))
            return false;
    }
    const float values[6] = {c.reachA, c.reachB, c.midReach, c.endReach, c.referenceHeight, c.wallOffset};
    return allWithin(values, 6, kMillion) && within(c.maxNormalY, 1.0f);
}

bool validPlayable(const SVActorPlayableProfile& p)
{
    if (!names(p.names, 3))
        return false;
    // A clip without a name is skipped whatever its rate. A named one needs a rate from 0.01 to
    // 1000, which rules out zero.
    for (const SVActorPlayableClip& clip : p.clips) {
        if (clip.name
            && (!name(clip.name) || !std::isfinite(clip.rate) || clip.rate < 0.01f || clip.rate > 1000.0f))
            return false;
    }
    return allWithin(p.values, 5, kMillion) && within(p.fraction, 1.0f);
}

} // namespace Modules::Actors
} // namespace Solvarin
