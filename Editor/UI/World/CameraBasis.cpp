/*
 * Turns a camera answer in JSON into three direction vectors and projects the world axes onto them
 * for the compass. fromDictionary takes a basis whole or not at all, so a bad answer leaves the
 * caller with the previous one; compassMarkers then needs only that basis and a size.
 */
#include "UI/World/CameraBasis.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace Solvarin {

namespace {

std::optional<CameraBasis::Vector> vector(const nlohmann::json& dictionary, const char* key)
{
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->is_array() || it->size() < 3)
        return std::nullopt;
    CameraBasis::Vector v {};
    // Elements past the third are ignored; one that is no number rejects the whole vector.
    for (size_t i = 0; i < 3; ++i) {
        if (!(*it)[i].is_number())
            return std::nullopt;
        v[i] = (*it)[i].get<float>();
    }
    return v;
}

float dot(const CameraBasis::Vector& a, const CameraBasis::Vector& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

CameraBasis CameraBasis::fromDictionary(const nlohmann::json& dictionary, const CameraBasis& previous)
{
    if (!dictionary.is_object())
        return previous;
    const auto right = vector(dictionary, "right");
    const auto up = vector(dictionary, "up");
    const auto forward = vector(dictionary, "forward");
    if (!right || !up || !forward)
        return previous;
    return {*right, *up, *forward};
}

std::array<CompassMarker, 3> compassMarkers(const CameraBasis& basis, double size)
{
    static const std::array<std::pair<const char*, CameraBasis::Vector>, 3> kAxes {
        {{"X", {1, 0, 0}}, {"Y", {0, 1, 0}}, {"Z", {0, 0, 1}}}};
    const double centre = size / 2;
    const double arm = 0.32 * size;
    std::array<CompassMarker, 3> markers;
    for (size_t i = 0; i < 3; ++i) {
        const auto& [name, axis] = kAxes[i];
        const float h = dot(basis.right, axis);
        const float v = dot(basis.up, axis);
        const float d = dot(basis.forward, axis);
        // With size 100 and the default basis, centre is 50 and arm 32: X ends at (82, 50), Y at
        // (50, 18) since y grows downward, and Z at the centre. A d of exactly 0 counts as faint.
        markers[i] = {name, centre + h * arm, centre - v * arm, d > 0 ? 0.95 : 0.4};
    }
    return markers;
}

} // namespace Solvarin
