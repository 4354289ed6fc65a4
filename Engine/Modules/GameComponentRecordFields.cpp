#include "Modules/GameComponentRecordFields.h"

#include "Modules/SVValue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace Solvarin::GameComponentRecordFields {

ReflectionCalls& reflection()
{
    static ReflectionCalls calls {ModuleReflection::read, ModuleReflection::write, ModuleReflection::transform,
        ModuleReflection::importCheckpoint, ModuleReflection::assets, ModuleReflection::references};
    return calls;
}

namespace {

bool finiteFloat(double value)
{
    return std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

bool plainToJson(const SVValue& value, nlohmann::json& out)
{
    switch (value.kind) {
    case SV_KIND_BOOL:
        out = value.integer != 0;
        return true;
    case SV_KIND_INTEGER:
        out = value.integer;
        return true;
    case SV_KIND_NUMBER:
        if (!std::isfinite(value.number))
            return false;
        out = value.number;
        return true;
    case SV_KIND_TEXT:
        if (!value.text)
            return false;
        out = std::string(value.text);
        return true;
    case SV_KIND_VECTOR:
        for (const float component : value.vector) {
            if (!std::isfinite(component))
                return false;
        }
        out = nlohmann::json::array({static_cast<double>(value.vector[0]), static_cast<double>(value.vector[1]),
            static_cast<double>(value.vector[2])});
        return true;
    case SV_KIND_ENTITY:
        if (!sv_entity_reference_valid(value.text))
            return false;
        out = std::string(value.text);
        return true;
    default:
        return false;
    }
}

// Fills `value` (kind already set) from `json`; `json` must outlive the setter call for text kinds.
bool plainFromJson(const nlohmann::json& json, SVValue& value)
{
    switch (value.kind) {
    case SV_KIND_BOOL:
        if (!json.is_boolean())
            return false;
        value.integer = json.get<bool>() ? 1 : 0;
        return true;
    case SV_KIND_INTEGER:
        if (json.is_number_unsigned()) {
            if (json.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return false;
            value.integer = static_cast<int64_t>(json.get<uint64_t>());
            return true;
        }
        if (!json.is_number_integer())
            return false;
        value.integer = json.get<int64_t>();
        return true;
    case SV_KIND_NUMBER:
        if (!json.is_number() || !std::isfinite(json.get<double>()))
            return false;
        value.number = json.get<double>();
        return true;
    case SV_KIND_TEXT:
        if (!json.is_string())
            return false;
        value.text = json.get_ref<const std::string&>().c_str();
        return true;
    case SV_KIND_VECTOR:
        if (!json.is_array() || json.size() != 3)
            return false;
        for (size_t i = 0; i < 3; ++i) {
            if (!json[i].is_number() || !finiteFloat(json[i].get<double>()))
                return false;
            value.vector[i] = static_cast<float>(json[i].get<double>());
        }
        return true;
    case SV_KIND_ENTITY:
        if (!json.is_string() || !sv_entity_reference_valid(json.get_ref<const std::string&>().c_str()))
            return false;
        value.text = json.get_ref<const std::string&>().c_str();
        return true;
    default:
        return false;
    }
}

} // namespace

bool readField(const GameComponentType::Field& field, const void* instance, nlohmann::json& out)
{
    try {
        if (field.codec)
            return reflection().read(*field.codec, instance, out);
        if (!field.descriptor.get)
            return false;
        SVValue value;
        std::memset(&value, 0, sizeof(value));
        if (field.descriptor.get(instance, &value) == 0 || value.kind != field.kind)
            return false;
        nlohmann::json converted;
        if (!plainToJson(value, converted))
            return false;
        out = std::move(converted);
        return true;
    } catch (...) {
        return false;
    }
}

bool writeField(const GameComponentType::Field& field, void* instance, const nlohmann::json& value)
{
    try {
        if (field.codec)
            return reflection().write(*field.codec, instance, value);
        if (!field.descriptor.set)
            return false;
        SVValue plain;
        std::memset(&plain, 0, sizeof(plain));
        plain.kind = field.kind;
        return plainFromJson(value, plain) && field.descriptor.set(instance, &plain) != 0;
    } catch (...) {
        return false;
    }
}

} // namespace Solvarin::GameComponentRecordFields
