#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <utility>

namespace Solvarin {

/// The section names of the inspector read that are prefixes: "animationEvents:" followed by a clip index.
inline constexpr std::string_view kAnimationEventsSection = "animationEvents:";

/// The clip index of an "animationEvents:" section: the text after the last ':' read as a decimal integer
/// (leading white space and a sign allowed, reading stops at the first other character, saturating at the
/// 32-bit limits); 0 when it holds no number.
int32_t animationEventsClipIndex(std::string_view section);

/// An inspector reply under construction. Every key goes through `set`, so a getter that throws, answers
/// another kind of value than the key's default, or answers what cannot cross to the main queue intact
/// (text that is not UTF-8, a number that is not finite) leaves the key at its default.
class InspectorReply {
public:
    /// A key's default: an empty dictionary, an empty array, or the number 0.
    enum class Default { Object, Array, Zero };

    /// Fills `reply`, which must outlive this.
    explicit InspectorReply(nlohmann::json& reply) : m_reply(reply) {}

    template<typename Getter> void set(const char* key, Getter&& getter, Default fallback = Default::Object)
    {
        nlohmann::json value;
        try {
            value = getter();
        } catch (...) {
            value = nullptr;
        }
        accept(key, std::move(value), fallback);
    }

private:
    void accept(const char* key, nlohmann::json value, Default fallback);

    nlohmann::json& m_reply;
};

} // namespace Solvarin
