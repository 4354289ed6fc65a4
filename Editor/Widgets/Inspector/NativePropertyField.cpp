/*
 * Shows one JSON value and carries its edits to NativePropertyFieldModel, which holds the draft.
 * rebuild() makes the controls for the model's current control kind and element count, and sync()
 * copies the model's state into them, handing over to rebuild() when either has changed. User
 * signals go to the model, whose onChange comes back to sync(). The writes in sync() therefore
 * have to leave text being typed alone and must not look like new edits. Two private widget
 * classes supply the JSON text area and the switch.
 */
#include "Widgets/Inspector/NativePropertyField.h"

#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Project/ProjectScreenStyle.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>

namespace Solvarin {

using namespace ProjectScreenStyle;
using WidgetHelpers::qt;

namespace {

/// The JSON text area: Return applies (Shift+Return breaks the line); grows from one to five lines.
class JsonTextArea final : public QPlainTextEdit {
public:
    explicit JsonTextArea(QWidget* parent) : QPlainTextEdit(parent)
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(11);
        setFont(font);
        // Tab would otherwise be inserted as text and keep the keyboard focus in the area.
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitLines(); });
        // No textChanged has fired yet, so the empty area is sized to one line here.
        fitLines();
    }
    std::function<void()> onReturn;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Key_Enter is the keypad key. Without an onReturn callback, or with Shift held, the key
        // falls through to the base class and breaks the line.
        if (enter && !(event->modifiers() & Qt::ShiftModifier) && onReturn) {
            onReturn();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    void fitLines()
    {
        // Counts paragraphs, not wrapped lines; an empty document has one block. Seven blocks
        // clamp to 5. With a line spacing of 14 and a margin of 4, three blocks give 14 * 3 + 8 +
        // 10 = 60 pixels.
        const int lines = std::clamp(document()->blockCount(), 1, 5);
        setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * static_cast<int>(document()->documentMargin()) + 10);
    }
};

// Red, green and blue for the first three elements; a fourth falls to the default.
QColor axisColour(size_t index)
{
    switch (index) {
    case 0: return QColor(235, 87, 87);
    case 1: return QColor(88, 200, 110);
    case 2: return QColor(80, 140, 245);
    default: return EditorTheme::secondaryText();
    }
}

/// A check box drawn as a switch: a rounded track with a knob, then the title.
class SwitchBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    QSize sizeHint() const override
    {
        // Must leave the same 8 pixel gap as the drawText() call in paintEvent(). A title of 60 by
        // 14 gives 26 + 8 + 60 = 94 wide and max(15, 14) + 4 = 19 high.
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        return {kTrackWidth + 8 + text.width(), std::max(kTrackHeight, text.height()) + 4};
    }

protected:
    // Paints everything itself without calling the base class, so the style's own check mark and
    // label don't appear.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0.5, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
        QColor fill = isChecked() ? EditorTheme::accent() : QColor(255, 255, 255, 46);
        if (!isEnabled())
            fill.setAlphaF(fill.alphaF() * 0.5f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
        const double knob = kTrackHeight - 4;
        // The track runs from 0.5 to 26.5 and the knob is 11 wide, so the knob's left edge is at
        // 2.5 when off and at 26.5 - 11 - 2 = 13.5 when on.
        const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
        painter.setBrush(QColor(245, 245, 245, isEnabled() ? 255 : 140));
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        painter.setPen(EditorTheme::primaryText());
        painter.drawText(rect().adjusted(kTrackWidth + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // The style's hit area belongs to a standard check box, which is not what is drawn here, so
    // the whole widget takes the click.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    static constexpr int kTrackWidth = 26;
    static constexpr int kTrackHeight = 15;
};

QString inputStyle()
{
    return QString("QLineEdit,QPlainTextEdit{background:%1;border:1px solid %2;border-radius:5px;padding:3px 5px;color:%3;}")
        .arg(css(rgb(0.09, 0.10, 0.12)), css(EditorTheme::hairline()), css(EditorTheme::primaryText()));
}

} // namespace

NativePropertyField::NativePropertyField(
    std::string name, std::string json, NativePropertyFieldModel::Save save, QWidget* parent)
    : QWidget(parent), m_model(std::move(name), std::move(json), std::move(save))
{
    // Read back from the model because the name parameter has already been moved from.
    setObjectName(qt("field:" + m_model.name()));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 5, 0, 5);
    m_model.onChange = [this] { sync(); };
    rebuild();
}

// reconcileRows() calls show() on fields that are already visible, which sends no show event, so a
// re-read by the owner does not count as a new showing and the draft lasts.
void NativePropertyField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock is no new showing of the field.
    if (!event->spontaneous())
        m_model.shown();
}

// Replaces the whole body. The control pointers double as flags: sync() updates just those that
// are not null.
void NativePropertyField::rebuild()
{
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        // This can be reached from a signal of one of these controls, by way of the model's
        // onChange, so the old body is hidden now and deleted later.
        m_body->deleteLater();
    }
    m_apply = nullptr;
    m_busy = nullptr;
    m_switch = nullptr;
    m_text = nullptr;
    m_area = nullptr;
    m_elements.clear();
    // Remembers what the body is built for. It has to be set before the closing sync(), which
    // would otherwise see a mismatch and call rebuild() again without end.
    m_control = m_model.control();
    m_elementCount = m_model.elementCount();

    m_body = new QWidget(this);
    m_body->setStyleSheet(inputStyle());
    m_column->addWidget(m_body);
    auto* rows = new QVBoxLayout(m_body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(7);
    const QString title = qt(m_model.label());
    if (m_control == NativePropertyFieldModel::Control::Switch) {
        m_switch = new SwitchBox(title, m_body);
        m_switch->setObjectName("switch");
        QFont font = m_switch->font();
        font.setPointSizeF(11);
        m_switch->setFont(font);
        // A switch has no Apply button, so a click goes straight to the model. clicked comes from
        // the user, while setChecked() in sync() does not emit it.
        connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { m_model.setSwitch(on); });
        rows->addWidget(m_switch);
    } else {
        auto* header = new QHBoxLayout;
        QLabel* name = label(title, 11, QFont::Medium, EditorTheme::secondaryText(), m_body);
        name->setObjectName("fieldLabel");
        header->addWidget(name);
        header->addStretch(1);
        m_busy = new QProgressBar(m_body);
        m_busy->setObjectName("busy");
        // An empty range makes the bar run as a busy indicator without a percentage.
        m_busy->setRange(0, 0);
        m_busy->setTextVisible(false);
        m_busy->setFixedSize(28, 6);
        header->addWidget(m_busy);
        m_apply = new QPushButton("Apply", m_body);
        m_apply->setObjectName("apply");
        m_apply->setFlat(true);
        QFont small = m_apply->font();
        small.setPointSizeF(10);
        m_apply->setFont(small);
        connect(m_apply, &QPushButton::clicked, this, [this] { m_model.apply(); });
        header->addWidget(m_apply);
        rows->addLayout(header);
        if (m_control == NativePropertyFieldModel::Control::TextField) {
            m_text = new QLineEdit(m_body);
            m_text->setObjectName("textField");
            m_text->setPlaceholderText(title);
            // textEdited is not emitted by setText(), so what sync() writes does not come back as
            // an edit.
            connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setText(text.toStdString()); });
            connect(m_text, &QLineEdit::returnPressed, this, [this] { m_model.apply(); });
            rows->addWidget(m_text);
        } else if (m_control == NativePropertyFieldModel::Control::Vector) {
            auto* columns = new QHBoxLayout;
            columns->setSpacing(5);
            // Indexed by element in the loop below, so a longer vector would need more names here.
            static const char* kAxes[] = {"X", "Y", "Z", "W"};
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(10);
            for (size_t i = 0; i < m_elementCount; ++i) {
                auto* column = new QVBoxLayout;
                column->setSpacing(3);
                QLabel* axis = label(kAxes[i], 8, QFont::DemiBold, axisColour(i), m_body);
                axis->setObjectName(QString("axis:%1").arg(i));
                column->addWidget(axis);
                auto* edit = new QLineEdit(m_body);
                edit->setObjectName(QString("element:%1").arg(i));
                edit->setFont(mono);
                connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                    // Text that does not parse leaves the model's element as it was, and the next
                    // sync() puts that number back into the field.
                    if (const auto value = NativePropertyFieldModel::parseNumber(text.toStdString()))
                        m_model.setElement(i, *value);
                });
                connect(edit, &QLineEdit::returnPressed, this, [this] { m_model.apply(); });
                column->addWidget(edit);
                columns->addLayout(column);
                m_elements.push_back(edit);
            }
            columns->addStretch(1);
            rows->addLayout(columns);
        } else {
            auto* area = new JsonTextArea(m_body);
            area->setObjectName("jsonText");
            area->setPlaceholderText(qt(m_model.placeholder()));
            area->onReturn = [this] { m_model.apply(); };
            // textChanged also fires for changes made by code, which is why sync() blocks signals
            // around setPlainText().
            connect(area, &QPlainTextEdit::textChanged, this, [this, area] { m_model.setDraft(area->toPlainText().toStdString()); });
            m_area = area;
            rows->addWidget(area);
        }
    }
    m_error = new QLabel(m_body);
    m_error->setObjectName("error");
    m_error->setWordWrap(true);
    QFont caption = EditorTheme::fontCaption();
    // One point below the caption, but at least 8: a 10 point caption gives 9. A font sized in
    // pixels reports -1 and also ends at 8.
    caption.setPointSizeF(std::max(8.0, caption.pointSizeF() - 1));
    m_error->setFont(caption);
    setColour(m_error, QColor(255, 69, 58));
    rows->addWidget(m_error);
    sync();
}

void NativePropertyField::sync()
{
    // For example, a stored value going from two elements to three needs another edit field.
    // rebuild() ends by calling sync() itself, hence the return.
    if (m_model.control() != m_control || m_model.elementCount() != m_elementCount) {
        rebuild();
        return;
    }
    const bool saving = m_model.saving();
    m_body->setEnabled(!saving);
    if (m_busy)
        m_busy->setVisible(saving);
    if (m_apply)
        m_apply->setEnabled(m_model.canApply());
    if (m_switch) {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(m_model.switchOn());
    }
    // Written just when it differs, since setText() moves the cursor to the end and would disturb
    // typing in the middle of a word.
    if (m_text && m_text->text().toStdString() != m_model.text())
        m_text->setText(qt(m_model.text()));
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const std::string shown = NativePropertyFieldModel::formatNumber(m_model.element(i));
        const auto typed = NativePropertyFieldModel::parseNumber(m_elements[i]->text().toStdString());
        // Compares numbers by their formatted form, not the raw text. With 1.5 in the model, a
        // typed "1.50" formats the same and stays as typed; text that does not parse is replaced.
        if (!typed || NativePropertyFieldModel::formatNumber(*typed) != shown)
            m_elements[i]->setText(qt(shown));
    }
    if (m_area && m_area->toPlainText().toStdString() != m_model.draft()) {
        const QSignalBlocker block(m_area);
        m_area->setPlainText(qt(m_model.draft()));
    }
    m_error->setText(qt(m_model.error().value_or("")));
    m_error->setVisible(m_model.error().has_value());
}

} // namespace Solvarin
