#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <map>
#include <string>
#include <vector>

namespace Solvarin::GPU {

/// Boolean function constants chosen by index (or by name); they reach the GLSL source as `#define`s:
/// index i becomes `SV_FC_i` and a name becomes itself, with the value 1 or 0.
class FunctionConstantValues {
public:
    void setConstantValue(bool value, uint32_t index) { m_byIndex[index] = value; }
    void setConstantValue(bool value, const std::string& name) { m_byName[name] = value; }
    void reset()
    {
        m_byIndex.clear();
        m_byName.clear();
    }
    const std::map<uint32_t, bool>& byIndex() const { return m_byIndex; }
    const std::map<std::string, bool>& byName() const { return m_byName; }
    /// The `#define` lines for these values.
    std::string defines() const;

private:
    std::map<uint32_t, bool> m_byIndex;
    std::map<std::string, bool> m_byName;
};

/// One shader entry point of a library, possibly specialised with constants. Plain data; any thread.
class Function {
public:
    Function(std::string name, FunctionType type, std::string source, std::string defines)
        : m_name(std::move(name))
        , m_type(type)
        , m_source(std::move(source))
        , m_defines(std::move(defines))
    {
    }
    const std::string& name() const { return m_name; }
    FunctionType functionType() const { return m_type; }
    /// GLSL 4.50 source as packed in the library.
    const std::string& source() const { return m_source; }
    /// `#define` lines of the function constants (empty without specialisation).
    const std::string& defines() const { return m_defines; }
    /// The source with the constants inserted after its `#version` line.
    std::string specialisedSource() const;
    /// Key naming this function, its constants and its source (for program caches): two libraries may hold
    /// different functions of one name.
    std::string cacheKey() const { return m_name + "\n" + m_defines + "\n" + m_source; }
    /// Texture name -> sampler slot pairs declared with `#pragma sv_sampler(texture, slot)`.
    std::map<std::string, uint32_t> samplerPairs() const;

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }

private:
    std::string m_name;
    FunctionType m_type;
    std::string m_source;
    std::string m_defines;
    std::string m_label;
};

/// A shader library file: the GLSL functions the build validated and packed. Any thread.
///
/// File format ("SOLVARIN-SHADER-LIBRARY 1"): a header line, then per function a line
/// `function <name> <vertex|fragment|kernel> <byte count>` followed by that many bytes of source and a
/// newline, then a line `end`.
class Library {
public:
    /// Reads a library file; null with a message in `error` when it cannot be read or is malformed.
    static Ref<Library> loadFromFile(const std::string& path, std::string* error);
    /// Parses library bytes; null with a message in `error` when malformed.
    static Ref<Library> loadFromMemory(const std::string& bytes, std::string* error);
    /// One function handed over as source text, for code that carries its own shaders.
    struct FunctionSource {
        std::string name;
        FunctionType type;
        std::string source;
    };
    /// A library of GLSL sources (compiled when a pipeline is built, like packed ones); null with a message in
    /// `error` when a name is no identifier or repeats, or a source is empty or lacks its `#version` line.
    static Ref<Library> fromSources(const std::vector<FunctionSource>& functions, std::string* error);

    /// Names of every function, in file order.
    std::vector<std::string> functionNames() const;
    /// The unspecialised function, or null when the library has none of that name.
    Ref<Function> newFunction(const std::string& name) const;
    /// The function specialised with constants; null with a message in `error` when missing.
    Ref<Function> newFunction(
        const std::string& name, const FunctionConstantValues& constants, std::string* error) const;

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }
    /// Path the library was read from (empty for memory).
    const std::string& path() const { return m_path; }

private:
    struct Entry {
        std::string name;
        FunctionType type;
        std::string source;
    };
    std::vector<Entry> m_entries;
    std::string m_label;
    std::string m_path;
};

} // namespace Solvarin::GPU
