#pragma once
// A fake module codec for the value codec tests: its read and write callbacks run whatever script
// the test sets, with small helpers over the writer and reader tables.

#include "Modules/Components/Reflection/ModuleReflection.h"

#include <functional>
#include <string>

namespace SolvarinTest {

/// Calls of one writer table, each answering the table's 1 or 0.
struct WriterCalls {
    const SVValueWriter* w;
    uint32_t value(const SVValue& v) const { return w->value(w->context, &v); }
    uint32_t boolean(int64_t bit) const { return value(scalar(SV_KIND_BOOL, bit)); }
    uint32_t integer(int64_t number) const { return value(scalar(SV_KIND_INTEGER, number)); }
    uint32_t text(uint32_t kind, const char* bytes) const
    {
        SVValue v {};
        v.kind = kind;
        v.text = bytes;
        return value(v);
    }
    uint32_t begin(uint32_t kind, uint64_t count) const { return w->begin(w->context, kind, count); }
    uint32_t key(const char* name) const { return w->key(w->context, name); }
    uint32_t end() const { return w->end(w->context); }
    static SVValue scalar(uint32_t kind, int64_t integer)
    {
        SVValue v {};
        v.kind = kind;
        v.integer = integer;
        return v;
    }
};

/// The scripts the fake codec's callbacks run; reset by each `FakeCodec`.
struct FakeScripts {
    std::function<int(const SVValueWriter*)> read;
    std::function<int(const SVValueReader*)> write;
    int readCalls = 0;
    int writeCalls = 0;
};
inline FakeScripts& fakeScripts()
{
    static FakeScripts scripts;
    return scripts;
}

/// A codec of "m.Fake" field "f" over `schema` whose callbacks run `fakeScripts()`.
inline Solvarin::ModuleReflection::Codec fakeCodec(const nlohmann::json& schema)
{
    fakeScripts() = {};
    Solvarin::ModuleReflection::Codec codec;
    codec.entry = {sizeof(SVReflectionCodec), 0, "m.Fake", "f", nullptr,
        [](const void*, const SVValueWriter* writer) {
            ++fakeScripts().readCalls;
            return fakeScripts().read ? fakeScripts().read(writer) : 0;
        },
        [](void*, const SVValueReader* reader) {
            ++fakeScripts().writeCalls;
            return fakeScripts().write ? fakeScripts().write(reader) : 0;
        }};
    codec.schema = schema;
    return codec;
}

} // namespace SolvarinTest
