#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

/// The editor of one field whose value crosses the bridge as JSON text: it picks a control from the stored
/// kind, keeps the user's draft, sends it through `save` and shows the outcome. It checks only that the
/// draft is JSON; kind and range are the receiver's. Main thread.
class NativePropertyFieldModel {
public:
    /// Called with the message of a refusal, or none when the value was accepted.
    using Done = std::function<void(std::optional<std::string> message)>;
    /// Sends the draft text unchanged; the owner calls `done` exactly once, on the main thread.
    using Save = std::function<void(const std::string& text, Done done)>;

    enum class Control { Switch, TextField, Vector, JsonText };

    NativePropertyFieldModel(std::string name, std::string json, Save save);
    ~NativePropertyFieldModel();
    NativePropertyFieldModel(const NativePropertyFieldModel&) = delete;
    NativePropertyFieldModel& operator=(const NativePropertyFieldModel&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& json() const { return m_json; }
    const std::string& draft() const { return m_draft; }
    const std::optional<std::string>& error() const { return m_error; }
    bool saving() const { return m_saving; }

    /// The owner's re-read value: an unsaved edit survives it unless a save is in flight.
    void setJson(std::string json);
    /// The field came on screen: the draft becomes the stored text, so an edit never outlives its showing.
    void shown();
    /// As the view's binding to the raw text does (the JSON text area).
    void setDraft(std::string draft);
    /// Sends the draft; "Enter a valid value." when it is not JSON, nothing while a save is in flight.
    void apply();

    Control control() const;
    /// The title of the field, made from its name ("probeCountX" reads "Probe Count X").
    std::string label() const { return labelFor(m_name); }
    /// The JSON text area's placeholder: "Value" for a stored number or boolean, else "JSON array".
    std::string placeholder() const;
    /// "Apply" is offered while idle with a draft that differs from the stored text.
    bool canApply() const { return !m_saving && m_draft != m_json; }

    /// The switch: on while the draft is exactly "true"; turning it sends at once.
    bool switchOn() const { return m_draft == "true"; }
    void setSwitch(bool on);
    /// The text field: the draft's string, "" when the draft is not one; typing stores its JSON literal.
    std::string text() const;
    void setText(const std::string& text);
    /// The vector editor: one element per stored element (booleans read 1 and 0).
    size_t elementCount() const;
    double element(size_t index) const;
    /// Replaces one element of the draft's array; nothing is sent.
    void setElement(size_t index, double value);

    /// Runs after every change of what the view shows.
    std::function<void()> onChange;

    static std::string labelFor(const std::string& name);
    /// JSON with bare top-level values; discarded when the text does not parse.
    static nlohmann::json parse(const std::string& text);
    /// 0 to 4 fraction digits, always with a full stop.
    static std::string formatNumber(double value);
    /// The whole text as a number in the C locale; none otherwise.
    static std::optional<double> parseNumber(const std::string& text);
    /// A bridge write's {"ok", "message"} as `done` takes it: none when accepted, else the message or
    /// "Value rejected".
    static std::optional<std::string> refusalOf(const nlohmann::json& result);

private:
    void changed();
    void finish(std::optional<std::string> message);

    std::string m_name;
    std::string m_json;
    Save m_save;
    std::string m_draft;
    std::optional<std::string> m_error;
    bool m_saving = false;
    // Lets a completion that arrives after the field went find out.
    std::shared_ptr<NativePropertyFieldModel*> m_self;
};

} // namespace Solvarin
