/*
 * Edits one event as plain text: `EventEditorFields::from` splits it into strings, the dialog
 * shows them in line edits, and `EventEditorFields::result` makes an event of them after OK. The
 * line edits have no validators, so text of every kind can be typed and is dealt with only at the
 * end. The widgets belong to a dialog on the stack and go with it when `runModal` returns, so
 * nothing may keep a plain pointer to them beyond that.
 */
#include "Widgets/Animation/AnimationEventEditorDialog.h"

#include "UI/Animation/EventEditorFields.h"
#include "UI/State/EditorServices.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// `#title` picks out the heading by its object name, and `:default` gives the blue border to the
// button that Return presses.
const char* const kEedStyle =
    "QDialog { background: rgb(20,26,41); }"
    "QLabel { color: rgb(184,184,184); }"
    "QLabel#title { color: rgb(242,242,242); }"
    "QLineEdit { background: rgb(33,41,61); color: rgb(242,242,242); border: 1px solid rgb(56,69,97);"
    " border-radius: 6px; padding: 3px 6px; font-family: monospace; font-size: 12pt; }"
    "QCheckBox { color: rgb(242,242,242); }"
    "QPushButton { color: rgb(242,242,242); background: rgb(33,41,61); border: 1px solid rgb(56,69,97);"
    " border-radius: 6px; padding: 4px 12px; }"
    "QPushButton:default { border-color: rgb(69,158,250); }";

// `name` becomes the object name only; the caption on screen comes from `eedRow`.
QLineEdit* eedField(const std::string& text, const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(qt(text), parent);
    field->setObjectName(name);
    field->setMinimumWidth(280);
    return field;
}

// The label gets the control's own parent, so the control must already have been given the dialog
// as its parent. An empty caption still takes up the 92 pixel column, which lines the browse
// button and the check box up with the text fields.
QHBoxLayout* eedRow(const char* caption, QWidget* control)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(caption, control->parentWidget());
    label->setFixedWidth(92);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(WidgetHelpers::defaultFont(12, QFont::DemiBold));
    row->addWidget(label);
    row->addWidget(control, 1);
    return row;
}

} // namespace

std::optional<SequenceEvent> AnimationEventEditorDialog::runModal(const std::string& title,
    const SequenceEvent& initial, float duration, const std::function<float(const std::string&)>& audioDuration,
    EditorDialogs& dialogs, QWidget* parent)
{
    const EventEditorFields opened = EventEditorFields::from(initial);
    QDialog dialog(parent);
    dialog.setObjectName("animationEventEditor");
    dialog.setWindowTitle(qt(title));
    dialog.setModal(true);
    dialog.resize(520, 420);
    dialog.setStyleSheet(kEedStyle);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* heading = new QLabel(qt(title), &dialog);
    heading->setObjectName("title");
    heading->setFont(WidgetHelpers::defaultFont(15, QFont::Bold));
    column->addWidget(heading);
    auto* note = new QLabel("Edit event data here.", &dialog);
    note->setWordWrap(true);
    note->setFont(WidgetHelpers::defaultFont(12));
    column->addWidget(note);

    QLineEdit* type = eedField(opened.eventType, "Type", &dialog);
    QLineEdit* tag = eedField(opened.eventTag, "Tag", &dialog);
    QLineEdit* time = eedField(opened.time, "Time", &dialog);
    QLineEdit* audio = eedField(opened.payload, "Audio", &dialog);
    QLineEdit* volume = eedField(opened.volume, "Volume", &dialog);
    QLineEdit* pitchMin = eedField(opened.pitchMin, "Pitch Min", &dialog);
    QLineEdit* pitchMax = eedField(opened.pitchMax, "Pitch Max", &dialog);
    auto* browse = new QPushButton("Browse Audio...", &dialog);
    browse->setObjectName("Browse Audio...");
    // Push buttons in a dialog are auto-default and would take over Return while they have the
    // focus. It is switched off here and on Cancel, so that OK keeps the key.
    browse->setAutoDefault(false);
    auto* spatial = new QCheckBox("Spatial", &dialog);
    spatial->setObjectName("Spatial");
    spatial->setChecked(opened.spatial);
    column->addLayout(eedRow("Type", type));
    column->addLayout(eedRow("Tag", tag));
    column->addLayout(eedRow("Time", time));
    column->addLayout(eedRow("Audio", audio));
    column->addLayout(eedRow("", browse));
    column->addLayout(eedRow("Volume", volume));
    column->addLayout(eedRow("Pitch Min", pitchMin));
    column->addLayout(eedRow("Pitch Max", pitchMax));
    column->addLayout(eedRow("", spatial));

    // `dialogs` can be held by reference because the connection ends with the dialog, before this
    // call returns. The field is held by a guarded pointer and tested after the chooser has
    // returned, as it may be gone by then.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialogs, field = QPointer<QLineEdit>(audio)] {
        OpenPanelRequest request;
        request.allowedFileTypes = {"wav", "mp3", "ogg", "flac", "m4a", "aiff", "caf"};
        const std::optional<std::string> chosen = dialogs.runOpenPanel(request);
        if (chosen && field) {
            // This overload reports failure in `ec` and not by a filesystem exception; the chosen
            // path is then used as it came. Otherwise `step.wav` chosen with `/project` as the
            // working directory becomes `/project/step.wav`.
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(*chosen, ec);
            field->setText(qt(ec ? *chosen : absolute.string()));
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("Cancel");
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("OK");
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

    tag->setFocus();
    tag->selectAll();
    // Again once the loop runs, as the window takes focus only then.
    QTimer::singleShot(0, tag, [tag] {
        tag->setFocus();
        tag->selectAll();
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    // `exec` only hides the dialog when it ends, so the fields still exist and can be read here.
    EventEditorFields fields;
    fields.eventType = type->text().toStdString();
    fields.eventTag = tag->text().toStdString();
    fields.time = time->text().toStdString();
    fields.payload = audio->text().toStdString();
    fields.volume = volume->text().toStdString();
    fields.pitchMin = pitchMin->text().toStdString();
    fields.pitchMax = pitchMax->text().toStdString();
    fields.spatial = spatial->isChecked();
    // The texts go in unchecked along with the untouched `initial`; the caller's event is never
    // modified, whether the dialog ends in OK or Cancel.
    return fields.result(initial, duration, audioDuration);
}

} // namespace Solvarin
