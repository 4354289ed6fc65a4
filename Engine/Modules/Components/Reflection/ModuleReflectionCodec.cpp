// Streams structured field values between a module instance and JSON through the writer and reader
// tables, each value checked against the field's schema document and held within fixed budgets.
#include "Modules/Components/Reflection/ModuleReflectionCodec.h"

#include "Core/Math/Finite.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace Solvarin::ModuleReflection {

namespace {

using json = nlohmann::json;

// The root, each container and each entry count. An array of 4095 integers uses the whole budget;
// one more makes 4097 and is refused, although `kMaxEntries` alone would allow it.
constexpr uint64_t kMaxValues = kMaxValueNodes;
constexpr uint64_t kMaxEntries = 4096;
// The sixteenth open container sits at depth 15, the deepest `validate` accepts, so it has to stay
// empty to pass.
constexpr size_t kMaxOpen = 16;
constexpr size_t kMaxTextBytes = kMaxValueBytes;
constexpr size_t kMaxNesting = kMaxValueNesting;
constexpr uint64_t kMaxSigned = kMaxSignedInteger;
constexpr double kMaxFloat = 3.4028234663852886e38;

using Math::finite;

// Lends the string's own buffer to `out`, so the pointer lasts only while `value` stays unchanged.
// An embedded NUL is refused because C string code would stop there and see a shorter text.
bool text(const json& value, uint32_t kind, SVValue& out)
{
    if (!value.is_string())
        return false;
    const auto& bytes = value.get_ref<const std::string&>();
    if (bytes.size() > kMaxTextBytes || bytes.find('\0') != std::string::npos)
        return false;
    out.text = bytes.c_str();
    return (kind != SV_KIND_ENTITY || sv_entity_reference_valid(out.text))
        && (kind != SV_KIND_ASSET || sv_asset_reference_valid(out.text));
}

/// The module's writer: builds one JSON value from the calls of a module callback.
class Writer {
public:
    // The callbacks find the writer through the raw `this` in `context`, so it must stay at the
    // same address and outlive every use of the table.
    SVValueWriter table()
    {
        SVValueWriter table {};
        table.size = sizeof(SVValueWriter);
        table.context = this;
        table.value = [](void* context, const SVValue* value) {
            return static_cast<Writer*>(context)->run([&](Writer& w) { return w.value(value); });
        };
        table.begin = [](void* context, uint32_t kind, uint64_t count) {
            return static_cast<Writer*>(context)->run([&](Writer& w) { return w.begin(kind, count); });
        };
        table.key = [](void* context, const char* name) {
            return static_cast<Writer*>(context)->run([&](Writer& w) { return w.key(name); });
        };
        table.end = [](void* context) {
            return static_cast<Writer*>(context)->run([](Writer& w) { return w.end(); });
        };
        return table;
    }

    /// A root was placed, every container closed, and nothing failed.
    bool complete() const { return !m_failed && m_done && m_open.empty(); }
    // Moves the root out, so call it once, after `complete()` has answered true.
    json take() { return std::move(m_root); }

private:
    // One container not yet closed, innermost last in `m_open`. `count` is the size promised to
    // `begin`; `pending` is a record key still waiting for its value.
    struct Open {
        json* container;
        uint64_t count;
        uint64_t written = 0;
        std::optional<std::string> pending;
    };

    // A call from another thread is refused without failing the writer; any other refusal fails it.
    template<class F> uint32_t run(F&& step)
    {
        // Failure is sticky: a module that ignores a 0 and carries on cannot end up with a
        // complete value.
        if (std::this_thread::get_id() != m_thread || m_failed)
            return 0;
        try {
            if (step(*this))
                return 1;
        } catch (...) {
        }
        // Reached by a refused step and by an exception alike, so nothing thrown here passes into
        // the module's code.
        m_failed = true;
        return 0;
    }

    bool value(const SVValue* value)
    {
        if (!value)
            return false;
        switch (value->kind) {
        case SV_KIND_BOOL:
            // The cast turns negatives into huge numbers, so one comparison leaves only 0 and 1:
            // -1 becomes 18446744073709551615.
            if (static_cast<uint64_t>(value->integer) > 1)
                return false;
            return put(json(value->integer == 1));
        case SV_KIND_INTEGER:
            return put(json(value->integer));
        case SV_KIND_NUMBER:
            return finite(value->number) && put(json(value->number));
        case SV_KIND_TEXT:
        case SV_KIND_ENTITY:
        case SV_KIND_ASSET: {
            if (!value->text)
                return false;
            // Scans at most one byte past the limit. A length within the limit proves that a
            // terminator exists, which the reference checks below rely on, and the running sum
            // holds all texts of the value to one shared budget.
            const size_t length = strnlen(value->text, kMaxTextBytes + 1);
            if (length > kMaxTextBytes || m_textBytes + length > kMaxTextBytes)
                return false;
            if ((value->kind == SV_KIND_ENTITY && !sv_entity_reference_valid(value->text))
                || (value->kind == SV_KIND_ASSET && !sv_asset_reference_valid(value->text)))
                return false;
            m_textBytes += length;
            return put(json(std::string(value->text, length)));
        }
        case SV_KIND_VECTOR: {
            const float* v = value->vector;
            if (!finite(v[0]) || !finite(v[1]) || !finite(v[2]))
                return false;
            // Placed as a single value, so it costs one node and one entry. `validate` counts it
            // the same way, while `recordCheck` counts four nodes.
            return put(json::array({double(v[0]), double(v[1]), double(v[2])}));
        }
        default:
            return false;
        }
    }

    bool begin(uint32_t kind, uint64_t count)
    {
        // `count` is bounded before it reaches `reserve`, so a huge promised size cannot cause a
        // huge allocation.
        if ((kind != SV_KIND_RECORD && kind != SV_KIND_ARRAY) || count > kMaxEntries
            || m_open.size() >= kMaxOpen)
            return false;
        json* placed = put(kind == SV_KIND_RECORD ? json::object() : json::array());
        if (!placed)
            return false;
        if (kind == SV_KIND_ARRAY)
            placed->get_ref<json::array_t&>().reserve(count);
        // The parent's `written` already rose in `put`, so `end` must not count the child again.
        m_open.push_back({placed, count, 0, std::nullopt});
        return true;
    }

    bool key(const char* name)
    {
        // After `begin` for a record of 1, the calls key "x", value 5 and end give {"x":5}. A
        // second key before end fails, as 1 of 1 entries is already written.
        if (m_open.empty() || !m_open.back().container->is_object() || !isKey(name) || m_open.back().pending
            || m_open.back().written >= m_open.back().count)
            return false;
        m_open.back().pending = name;
        return true;
    }

    bool end()
    {
        // Exactly the promised number of entries must be there: closing after one value of a
        // promised two fails the whole writer.
        if (m_open.empty() || m_open.back().written != m_open.back().count || m_open.back().pending)
            return false;
        m_open.pop_back();
        return true;
    }

    /// Places a value in the open container or as the root; null when refused. Only the innermost
    /// container grows while it is open, so the pointers of the open ones stay valid.
    json* put(json value)
    {
        if (++m_values > kMaxValues)
            return nullptr;
        if (m_open.empty()) {
            // `m_done` stays set after the root closes, so a second root value is refused instead
            // of replacing the first.
            if (m_done)
                return nullptr;
            m_done = true;
            m_root = std::move(value);
            return &m_root;
        }
        Open& open = m_open.back();
        if (open.written >= open.count)
            return nullptr;
        json* placed = nullptr;
        if (open.container->is_array()) {
            open.container->push_back(std::move(value));
            placed = &open.container->back();
        } else {
            // A repeated key is refused because overwriting would still raise `written`, and `end`
            // would then accept a record with too few members.
            if (!open.pending || open.pending->empty() || open.container->contains(*open.pending))
                return nullptr;
            placed = &(*open.container)[*open.pending];
            *placed = std::move(value);
            // Clearing the key lets the next `key` call through and makes a value without a new
            // key fail.
            open.pending.reset();
        }
        ++open.written;
        return placed;
    }

    std::thread::id m_thread = std::this_thread::get_id();
    json m_root;
    std::vector<Open> m_open;
    uint64_t m_values = 0;
    size_t m_textBytes = 0;
    bool m_done = false;
    bool m_failed = false;
};

/// The module's reader over a host-owned value; its context is the reading thread's marker.
class Reader {
public:
    // Keeps a reference, so the value must outlive the reader and stay unchanged while the module
    // holds nodes of it.
    explicit Reader(const json& root)
        : m_root(root)
    {
    }

    SVValueReader table()
    {
        SVValueReader table {};
        table.size = sizeof(SVValueReader);
        table.context = this;
        // The module starts from this node and reaches others through `member` and `element`. The
        // callbacks cast a node straight to a JSON value, so no other pointer may be passed back.
        table.root = &m_root;
        table.value = [](void* context, const void* node, uint32_t kind, SVValue* out) -> uint32_t {
            if (!here(context))
                return 0;
            try {
                if (!out)
                    return 0;
                // Zeroed before the other checks, so a refusal leaves no stale data. A call from
                // another thread returns earlier and leaves `out` untouched.
                std::memset(out, 0, sizeof(*out));
                if (!node)
                    return 0;
                out->kind = kind;
                // Read into a local because `scalar` can fail halfway: [1, 2, "x"] sets two
                // components before it refuses, and those must not reach `out`.
                SVValue read {};
                if (!scalar(*static_cast<const json*>(node), kind, read))
                    return 0;
                *out = read;
                out->kind = kind;
                return 1;
            } catch (...) {
                return 0;
            }
        };
        table.member = [](void* context, const void* node, const char* name) -> const void* {
            if (!here(context) || !node || !name)
                return nullptr;
            try {
                const auto& value = *static_cast<const json*>(node);
                if (!value.is_object())
                    return nullptr;
                const auto it = value.find(name);
                // `write` accepts records with members left out, so null is an ordinary answer
                // here.
                return it == value.end() ? nullptr : &*it;
            } catch (...) {
                return nullptr;
            }
        };
        table.element = [](void* context, const void* node, uint64_t index) -> const void* {
            if (!here(context) || !node)
                return nullptr;
            const auto& value = *static_cast<const json*>(node);
            // The index is compared at full width before it is narrowed, since the const
            // `operator[]` does no range check of its own.
            if (!value.is_array() || index >= value.size())
                return nullptr;
            return &value[static_cast<size_t>(index)];
        };
        return table;
    }

private:
    static bool here(void* context)
    {
        return context && static_cast<Reader*>(context)->m_thread == std::this_thread::get_id();
    }

    const json& m_root;
    std::thread::id m_thread = std::this_thread::get_id();
};

/// Holds the observation depth at 1 while module code runs; the entry points start only at 0.
class Observed {
public:
    // Sets the depth instead of raising it, which is correct only from 0. `read` and `write` test
    // `busy()` first; callers of `exchange` must do the same.
    Observed() { ioDepth() = 1; }
    ~Observed() { ioDepth() = 0; }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;
};

/// Runs a module callback under the crash guard, so a crash unwinds through the host's scopes (and
/// reaches the caller's guard as `ModuleCrashError`); a thrown exception answers false.
template<class F> bool callModule(const char* owner, F&& call)
{
    bool ok = false;
    try {
        ok = Modules::Host::query(owner ? owner : "", [&] { return std::forward<F>(call)() != 0; });
    } catch (const ModuleCrashError&) {
        // Needs its own handler, because the catch-all below would turn a crash into a plain
        // refusal.
        throw;
    } catch (...) {
        return false;
    }
    return ok;
}

/// Runs one entry point's body at observation depth 1: a crash goes on to the caller's guard, any
/// other exception answers false.
template<class F> bool observed(F&& body)
{
    // Declared outside the try block, so the depth returns to 0 after a result, a refusal or a
    // rethrown crash.
    Observed depth;
    try {
        return body();
    } catch (const ModuleCrashError&) {
        throw;
    } catch (...) {
        return false;
    }
}

} // namespace

bool scalar(const json& value, uint32_t kind, SVValue& out)
{
    switch (kind) {
    case SV_KIND_BOOL:
        if (!value.is_boolean())
            return false;
        out.integer = value.get<bool>() ? 1 : 0;
        return true;
    case SV_KIND_INTEGER:
        // Must come first: `is_number_integer` is also true for unsigned numbers, and a large one
        // would wrap to a negative. 9223372036854775807 passes, 9223372036854775808 is refused.
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() > kMaxSigned)
                return false;
            out.integer = static_cast<int64_t>(value.get<uint64_t>());
            return true;
        }
        if (!value.is_number_integer())
            return false;
        out.integer = value.get<int64_t>();
        return true;
    case SV_KIND_NUMBER:
        // JSON integers are accepted too, so 3 reads as 3.0.
        if (!value.is_number() || !finite(value.get<double>()))
            return false;
        out.number = value.get<double>();
        return true;
    case SV_KIND_TEXT:
    case SV_KIND_ENTITY:
    case SV_KIND_ASSET:
        return text(value, kind, out);
    case SV_KIND_VECTOR:
        if (!value.is_array() || value.size() != 3)
            return false;
        for (size_t i = 0; i < 3; ++i) {
            if (!value[i].is_number())
                return false;
            const double component = value[i].get<double>();
            // 1e39 is finite as a double but too large for a float, so the range is tested before
            // the cast.
            if (!finite(component) || std::fabs(component) > kMaxFloat)
                return false;
            out.vector[i] = static_cast<float>(component);
        }
        return true;
    case SV_KIND_RECORD:
        if (!value.is_object() || value.size() > kMaxEntries)
            return false;
        // Containers report their entry count here, so the module can walk an array from 0 to
        // `integer` - 1.
        out.integer = static_cast<int64_t>(value.size());
        return true;
    case SV_KIND_ARRAY:
        if (!value.is_array() || value.size() > kMaxEntries)
            return false;
        out.integer = static_cast<int64_t>(value.size());
        return true;
    default:
        return false;
    }
}

// Walks value and schema in step. `nodes` is shared by the whole walk, so start it at 0. A schema
// without a required key throws from `at`, which `observed` turns into false.
bool validate(const json& value, const json& schema, size_t depth, uint64_t& nodes, bool strict)
{
    if (depth > kMaxNesting - 1 || ++nodes > kMaxValues)
        return false;
    const uint32_t kind = schema.at("kind").get<uint32_t>();
    SVValue read {};
    if (!scalar(value, kind, read))
        return false;
    if (kind == SV_KIND_ARRAY) {
        if (value.size() < schema.at("minimum").get<uint64_t>()
            || value.size() > schema.at("maximum").get<uint64_t>())
            return false;
        for (const auto& element : value) {
            if (!validate(element, schema.at("element"), depth + 1, nodes, strict))
                return false;
        }
        return true;
    }
    if (kind == SV_KIND_RECORD) {
        const auto& members = schema.at("members");
        // Every key must match a member below, so with distinct member ids equal sizes mean none
        // is missing. Without `strict`, a record holding only some members passes, but an unknown
        // key still fails.
        if (strict && value.size() != members.size())
            return false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const json* memberSchema = nullptr;
            for (const auto& member : members) {
                if (member.at("id").get_ref<const std::string&>() == it.key()) {
                    memberSchema = &member.at("schema");
                    break;
                }
            }
            if (!memberSchema || !validate(*it, *memberSchema, depth + 1, nodes, strict))
                return false;
        }
        return true;
    }
    // Choices are optional. JSON numbers compare by value across number types, so a choice of 1
    // also matches 1.0.
    if (const auto choices = schema.find("choices"); choices != schema.end()) {
        for (const auto& choice : *choices) {
            if (choice.at("value") == value)
                return true;
        }
        return false;
    }
    return true;
}

size_t compactLength(const json& value)
{
    // `dump` throws on text that is not valid UTF-8; the callers in this unit run inside
    // `observed`, so the operation answers false.
    return value.dump().size();
}

int& ioDepth() { return ModuleHost::reflectionIoDepth(); }

ObservationScope::ObservationScope()
{
    // Counts instead of setting, so scopes can nest: two open scopes give 2, and module access
    // resumes only after both close.
    ++ioDepth();
}
ObservationScope::~ObservationScope()
{
    --ioDepth();
}
bool busy()
{
    return ioDepth() != 0;
}

bool read(const Codec& codec, const void* instance, json& out)
{
    if (busy() || !codec.entry.read)
        return false;
    return observed([&] {
        Writer writer;
        const SVValueWriter table = writer.table();
        // A success answer alone is not enough: a callback that returns 1 with a record still open
        // is refused.
        if (!callModule(codec.entry.component, [&] { return codec.entry.read(instance, &table); })
            || !writer.complete())
            return false;
        json root = writer.take();
        uint64_t nodes = 0;
        // The writer checked only the form; this checks the field's schema. The length needs its
        // own test: a text of 1048576 bytes fits the writer's budget but takes at least 1048578
        // bytes with its quotes.
        if (!validate(root, codec.schema, 0, nodes, true) || compactLength(root) > kMaxTextBytes)
            return false;
        out = std::move(root);
        return true;
    });
}

bool write(const Codec& codec, void* instance, const json& value)
{
    if (busy() || !codec.entry.write)
        return false;
    return observed([&] {
        uint64_t nodes = 0;
        // The whole value is checked before the module sees it, so a mismatch cannot lead to a
        // partial write.
        if (!validate(value, codec.schema, 0, nodes, false) || compactLength(value) > kMaxTextBytes)
            return false;
        Reader reader(value);
        const SVValueReader table = reader.table();
        return callModule(codec.entry.component, [&] { return codec.entry.write(instance, &table); });
    });
}

// No schema exists for these records, so `recordCheck` guards both directions. The depth is not
// tested here, only by the callers.
bool exchange(const json& input, const std::function<int(const SVValueReader*, const SVValueWriter*)>& call,
    const char* owner, json& out)
{
    return observed([&] {
        uint64_t nodes = 0;
        if (!recordCheck(input, 0, nodes) || compactLength(input) > kMaxTextBytes)
            return false;
        Reader reader(input);
        Writer writer;
        const SVValueReader readerTable = reader.table();
        const SVValueWriter writerTable = writer.table();
        if (!callModule(owner, [&] { return call(&readerTable, &writerTable); }) || !writer.complete())
            return false;
        json root = writer.take();
        // The output gets a budget of its own: 3000 nodes in and 3000 out pass, but would fail if
        // added up.
        nodes = 0;
        if (!root.is_object() || compactLength(root) > kMaxTextBytes || !recordCheck(root, 0, nodes))
            return false;
        out = std::move(root);
        return true;
    });
}

} // namespace Solvarin::ModuleReflection
