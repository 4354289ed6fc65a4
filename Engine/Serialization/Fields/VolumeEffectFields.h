#pragma once

// The volume effect's field list, in `RecordFields.h`'s pattern, shared by the scene record and the editor's
// volume dictionary: the nineteen settings in the order a write applies them, and the playback state that
// runtime saves and the dictionary carry and a write restores as one. "enabled" is neither: it is applied
// last, after the effect is sanitised.

#include "Core/Json/DocumentValues.h"
#include "Core/Math/Vector3.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Serialization/Records/VolumeEffectRecord.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Solvarin::SceneSerialization {

struct VolumeEffectKind {
    using Component = VolumeEffect;
    static constexpr const char* key = "VolumeEffect";

    /// Step counts clamp at once (the effect's `sanitize` would wrap a negative one to the top).
    template<typename Int> static uint32_t steps(Int v, int64_t low, int64_t high)
    {
        return uint32_t(std::clamp<int64_t>(int64_t(v), low, high));
    }

    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        // The asset is read and written as its project-relative reference.
        visit("asset", VolumeAssetReference(s.asset), [&s](const auto& v) { s.asset = VolumeAssetReference(v); });
        visit("playOnStart", s.playOnStart);
        visit("looping", s.looping);
        visit("previewInEditor", s.previewInEditor);
        visit("playbackRate", s.playbackRate);
        visit("densityScale", s.densityScale);
        visit("emissionStrength", s.emissionStrength);
        visit("flameAbsorption", s.flameAbsorption);
        visit("smokeColor", s.smokeColor);
        visit("emissionTint", s.emissionTint);
        visit("temperatureScale", s.temperatureScale);
        visit("temperatureOffset", s.temperatureOffset);
        visit("anisotropy", s.anisotropy);
        visit("heatDistortion", s.heatDistortion);
        visit("maxDistance", s.maxDistance);
        visit("linkedLight", s.linkedLight);
        visit("lightIntensity", s.lightIntensity);
        visit("raySteps", s.raySteps, [&s](auto v) { s.raySteps = steps(v, 16, 256); });
        visit("shadowSteps", s.shadowSteps, [&s](auto v) { s.shadowSteps = steps(v, 0, 12); });
    }

    template<typename S, typename V> static void playback(S& s, V&& visit)
    {
        visit("time", s.time);
        visit("playing", s.playing);
        visit("finished", s.finished);
    }
};

/// Reads the settings of a record or an editor dictionary. An absent key keeps its field. Booleans and
/// texts must be of their kind, numbers numbers or booleans: any other kind raises the JSON library's type
/// error, the fields visited before it keeping what they took. A number not finite as a float keeps its
/// field; a colour changes only for an array of exactly three numbers all finite as floats; a step count
/// takes the whole part of a number.
struct VolumeSettingsReader {
    const nlohmann::json& in;

    const nlohmann::json* find(const char* key) const
    {
        const auto it = in.find(key);
        return it == in.end() ? nullptr : &*it;
    }

    void operator()(const char* key, bool& v) const
    {
        if (const nlohmann::json* j = find(key))
            v = j->get<bool>();
    }
    void operator()(const char* key, float& v) const { v = DocumentValues::readConverted(in, key, v); }
    void operator()(const char* key, std::string& v) const
    {
        if (const nlohmann::json* j = find(key))
            v = j->get<std::string>();
    }
    void operator()(const char* key, Math::Vector3& v) const
    {
        const nlohmann::json* j = find(key);
        if (!j || !j->is_array() || j->size() != 3)
            return;
        const auto r = DocumentValues::finiteFloat((*j)[0]);
        const auto g = DocumentValues::finiteFloat((*j)[1]);
        const auto b = DocumentValues::finiteFloat((*j)[2]);
        if (r && g && b)
            v = {*r, *g, *b};
    }
    template<typename T, typename Set> void operator()(const char* key, const T&, Set&& set) const
    {
        const nlohmann::json* j = find(key);
        if (!j)
            return;
        if constexpr (std::is_same_v<T, std::string>) {
            set(j->get<std::string>());
        } else {
            static_assert(std::is_same_v<T, uint32_t>, "a volume setter field is a text or a step count");
            if (j->is_number_float()) {
                const double whole = std::trunc(j->get<double>());
                if (std::isfinite(whole))
                    set(int64_t(std::clamp(whole, -1.0e15, 1.0e15)));
                return;
            }
            if (j->is_number_unsigned()) {
                set(int64_t(std::min<uint64_t>(j->get<uint64_t>(), uint64_t(1) << 62)));
                return;
            }
            // Integers and booleans as they are; any other kind raises.
            set(j->get<int64_t>());
        }
    }
};

} // namespace Solvarin::SceneSerialization
