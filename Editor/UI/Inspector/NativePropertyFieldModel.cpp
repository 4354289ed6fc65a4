/*
 * Edits one JSON value as text, with two copies in play: `m_json`, the stored text as the owner
 * last gave it, and `m_draft`, what the user is making of it. The control is chosen from the
 * stored text, while the setters rewrite the draft; `apply` checks it and hands it to `m_save`,
 * and `finish` takes the outcome. An accepted save does not alter `m_json`, which stays as it is
 * until the owner calls `setJson`. `m_saving` admits one save at a time.
 */
#include "UI/Inspector/NativePropertyFieldModel.h"

#include <charconv>
#include <cmath>

namespace Solvarin {

namespace {

// A boolean counts as a number here, so [true, 2] is edited as the vector 1, 2.
bool numberLike(const nlohmann::json& v) { return v.is_number() || v.is_boolean(); }

double asDouble(const nlohmann::json& v) { return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>(); }

bool numberArray(const nlohmann::json& v)
{
    if (!v.is_array())
        return false;
    for (const nlohmann::json& e : v)
        if (!numberLike(e))
            return false;
    return true;
}

bool isSwitchText(const std::string& text) { return text == "true" || text == "false"; }

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

/// The writer's text, or none for what it cannot write faithfully (a non-finite number).
std::optional<std::string> encode(const nlohmann::json& value)
{
    // The library writes NaN and infinity as null, which would silently change the value.
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return std::nullopt;
    if (value.is_array())
        for (const nlohmann::json& e : value)
            if (e.is_number_float() && !std::isfinite(e.get<double>()))
                return std::nullopt;
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

NativePropertyFieldModel::NativePropertyFieldModel(std::string name, std::string json, Save save)
    : m_name(std::move(name)), m_json(std::move(json)), m_save(std::move(save)), m_draft(m_json),
      m_self(std::make_shared<NativePropertyFieldModel*>(this))
{
}

NativePropertyFieldModel::~NativePropertyFieldModel() = default;

nlohmann::json NativePropertyFieldModel::parse(const std::string& text)
{
    return nlohmann::json::parse(text, nullptr, false);
}

void NativePropertyFieldModel::changed()
{
    if (onChange)
        onChange();
}

void NativePropertyFieldModel::setJson(std::string json)
{
    if (json == m_json)
        return;
    // Compared before `m_json` is overwritten. With 1 stored and 2 typed, a re-read 3 leaves the
    // draft at 2; an untouched draft of 1 becomes 3.
    if (m_draft == m_json || m_saving)
        m_draft = json;
    m_json = std::move(json);
    changed();
}

void NativePropertyFieldModel::shown()
{
    if (m_draft == m_json)
        return;
    m_draft = m_json;
    changed();
}

void NativePropertyFieldModel::setDraft(std::string draft)
{
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    changed();
}

void NativePropertyFieldModel::apply()
{
    if (m_saving)
        return;
    if (parse(m_draft).is_discarded()) {
        m_error = "Enter a valid value.";
        changed();
        return;
    }
    // Set before the save, because `done` may run inside that call and `finish` has to be the one
    // that clears it.
    m_saving = true;
    m_error.reset();
    changed();
    std::weak_ptr<NativePropertyFieldModel*> self = m_self;
    m_save(m_draft, [self](std::optional<std::string> message) {
        if (const auto field = self.lock())
            (*field)->finish(std::move(message));
    });
}

void NativePropertyFieldModel::finish(std::optional<std::string> message)
{
    m_saving = false;
    m_error = std::move(message);
    // A refused switch goes back to what is stored; other controls keep the draft for correction.
    if (m_error && isSwitchText(m_json))
        m_draft = m_json;
    changed();
}

NativePropertyFieldModel::Control NativePropertyFieldModel::control() const
{
    if (isSwitchText(m_json))
        return Control::Switch;
    const nlohmann::json value = parse(m_json);
    if (value.is_string())
        return Control::TextField;
    // [1, 2, 3] gets the vector editor; an empty list, five numbers or a bare 5 fall through to
    // the JSON text.
    if (numberArray(value) && !value.empty() && value.size() <= 4)
        return Control::Vector;
    return Control::JsonText;
}

std::string NativePropertyFieldModel::placeholder() const
{
    return numberLike(parse(m_json)) ? "Value" : "JSON array";
}

void NativePropertyFieldModel::setSwitch(bool on)
{
    m_draft = on ? "true" : "false";
    changed();
    apply();
}

std::string NativePropertyFieldModel::text() const
{
    const nlohmann::json value = parse(m_draft);
    return value.is_string() ? value.get<std::string>() : std::string();
}

void NativePropertyFieldModel::setText(const std::string& text)
{
    // Typing 12 stores the literal with its quotes, so the field stays a string.
    if (const auto encoded = encode(nlohmann::json(text)))
        setDraft(*encoded);
}

size_t NativePropertyFieldModel::elementCount() const
{
    // Counted in the stored value, so the number of elements holds still while the draft changes.
    const nlohmann::json value = parse(m_json);
    return numberArray(value) ? value.size() : 0;
}

double NativePropertyFieldModel::element(size_t index) const
{
    const nlohmann::json draft = parse(m_draft);
    if (numberArray(draft) && index < draft.size())
        return asDouble(draft[index]);
    // Past the end of a shorter unsaved draft the stored element shows.
    const nlohmann::json value = parse(m_json);
    return numberArray(value) && index < value.size() ? asDouble(value[index]) : 0.0;
}

// With [1, 2, 3] stored and [7] as the draft, setting element 2 to 9 gives [7.0, 2.0, 9.0]. A
// draft that is no number list is replaced by the stored one first; an index past both, or a
// non-finite value, leaves the draft as it was.
void NativePropertyFieldModel::setElement(size_t index, double value)
{
    const nlohmann::json stored = parse(m_json);
    nlohmann::json base = parse(m_draft);
    if (!numberArray(base))
        base = stored;
    if (!numberArray(base))
        return;
    nlohmann::json doubles = nlohmann::json::array();
    for (const nlohmann::json& e : base)
        doubles.push_back(asDouble(e));
    // A draft shorter than the stored array grows by the stored elements up to the edited one.
    while (doubles.size() <= index) {
        if (!numberArray(stored) || doubles.size() >= stored.size())
            return;
        doubles.push_back(asDouble(stored[doubles.size()]));
    }
    doubles[index] = value;
    if (const auto encoded = encode(doubles))
        setDraft(*encoded);
}

std::string NativePropertyFieldModel::labelFor(const std::string& name)
{
    std::string spaced;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] == '_' ? ' ' : name[i];
        spaced.push_back(c);
        // "useHDRMap" splits only after the e, as capitals in a row are kept together, and ends up
        // as "Use Hdrmap"; "layer2Mask" becomes "Layer2 Mask".
        if ((lower(c) || digit(c)) && i + 1 < name.size() && upper(name[i + 1])) {
            spaced.push_back(' ');
            spaced.push_back(name[++i]);
        }
    }
    bool first = true;
    for (char& c : spaced) {
        if (c == ' ') {
            first = true;
            continue;
        }
        if (first && lower(c))
            c = static_cast<char>(c - 'a' + 'A');
        else if (!first && upper(c))
            c = static_cast<char>(c - 'A' + 'a');
        first = false;
    }
    return spaced;
}

std::string NativePropertyFieldModel::formatNumber(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (ec != std::errc())
        return "0";
    std::string text(buffer, end);
    // Four fraction digits guarantee a full stop, which shields the zeros of the whole part: 100
    // is written "100.0000", cut to "100." and then to "100".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // -0.00001 rounds to "-0.0000" and is cut to "-0".
    return text == "-0" ? "0" : text;
}

std::optional<double> NativePropertyFieldModel::parseNumber(const std::string& text)
{
    size_t start = text.find_first_not_of(' ');
    size_t stop = text.find_last_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    const char* first = text.data() + start;
    // `from_chars` takes a minus sign but no plus.
    if (*first == '+')
        ++first;
    const char* last = text.data() + stop + 1;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // "1.5m" stops before the m and is refused; "inf" and "nan" do parse, hence the finite check.
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> NativePropertyFieldModel::refusalOf(const nlohmann::json& result)
{
    if (!result.is_object())
        return "Value rejected";
    const auto ok = result.find("ok");
    // Only a JSON true accepts; 1 or "true" counts as a refusal.
    if (ok != result.end() && ok->is_boolean() && ok->get<bool>())
        return std::nullopt;
    const auto message = result.find("message");
    return message != result.end() && message->is_string() ? message->get<std::string>() : "Value rejected";
}

} // namespace Solvarin
