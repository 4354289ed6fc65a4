/*
 * Shows a searchable command list over the window and passes typing, arrow keys and clicks on to
 * the palette model. A changed query or selection is followed by refresh(), which discards the
 * rows, builds new ones from the model's filtered commands and then resizes the list and recentres
 * the panel. A row gets its highlight when it is built, so moving the highlight also takes a
 * rebuild. Running a command and closing are requests to the model; no code here hides the overlay
 * itself. The backdrop, shadow and panel background are painted by the overlay, beneath the child
 * widgets.
 */
#include "Widgets/Shell/EditorCommandPalette.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::rgb;

namespace {

constexpr int kPanelWidth = 580;
constexpr int kPanelTop = 76;
constexpr int kListMaxHeight = 440;
// refresh() works out the list height from this value plus the 2-pixel row spacing, so a change to
// either has to be matched there.
constexpr int kRowHeight = 44;

// The theme is read at the call, so a label keeps the colour it was built with until it is built
// again.
QColor commandSecondary() { return EditorTheme::isDark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55); }
QColor commandPrimary() { return EditorTheme::isDark ? rgb(1, 1, 1, 0.9) : rgb(0, 0, 0, 0.85); }

// Works on a copy of the widget's palette, so that the other colour roles stay as they were.
// QLabel draws its text in the WindowText role.
void setWindowTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A plain QWidget fills its background from the palette only with autoFillBackground on; without
// it the line would be invisible.
QWidget* line(QWidget* parent, const QColor& color)
{
    auto* widget = new QWidget(parent);
    widget->setFixedHeight(1);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

/// One row: hovering highlights it, a click runs it.
class PaletteRow final : public QWidget {
public:
    // `command` refers to an element of a vector local to refresh(), so it is read here and not
    // kept. What stays is the index into the filtered list, which holds only as long as that list
    // does.
    PaletteRow(const EditorPaletteCommand& command, int index, bool highlighted, EditorCommandPalette& palette,
        QWidget* parent)
        : QWidget(parent), m_index(index), m_highlighted(highlighted), m_palette(palette)
    {
        setObjectName(QString::fromStdString("row:" + command.id));
        setFixedHeight(kRowHeight);
        // Without this attribute Qt sends no HoverEnter, and event() would have nothing to react
        // to.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        auto* icon = new QLabel(EditorSymbols::glyph(command.systemImage), this);
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        setWindowTextColor(icon, highlighted ? EditorTheme::accent() : commandSecondary());
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(QString::fromStdString(command.title), this);
        title->setObjectName("title");
        setWindowTextColor(title, commandPrimary());
        auto* category = new QLabel(QString::fromStdString(command.category), this);
        category->setFont(EditorTheme::fontCaption());
        setWindowTextColor(category, commandSecondary());
        texts->addWidget(title);
        texts->addWidget(category);
        row->addWidget(icon);
        row->addLayout(texts);
        row->addStretch(1);
        if (!command.shortcut.empty()) {
            auto* hint = new QLabel(QString::fromStdString(command.shortcut), this);
            hint->setFont(EditorTheme::fontCaption());
            setWindowTextColor(hint, commandSecondary());
            row->addWidget(hint);
        }
    }

protected:
    bool event(QEvent* event) override
    {
        // A highlighted row ignores the hover; otherwise the new row that a rebuild puts under the
        // pointer would ask for another rebuild, without end. The refresh waits one loop turn
        // because it discards this very row. For the same reason the lambda holds the palette and
        // not the row, and the palette as timer context cancels the call if it is destroyed first.
        if (event->type() == QEvent::HoverEnter && !m_highlighted) {
            m_palette.model().setSelection(m_index);
            QTimer::singleShot(0, &m_palette, [palette = &m_palette] { palette->refresh(); });
        }
        return QWidget::event(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Running on release lets the user back out: a press that slides off the row before
        // letting go runs nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_palette.model().runRow(m_index);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_highlighted)
            return;
        QPainter painter(this);
        QColor accent = EditorTheme::accent();
        accent.setAlphaF(0.14f);
        painter.fillRect(rect(), accent);
    }

private:
    int m_index;
    bool m_highlighted;
    EditorCommandPalette& m_palette;
};

} // namespace

// Builds the search row, list and footer from top to bottom. The first refresh() has to come last,
// as it writes to the row layout, the count label, the scroll area and the panel.
EditorCommandPalette::EditorCommandPalette(EditorState& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_model(editor), m_watch(this, [this] { refresh(); })
{
    setObjectName("commandPalette");
    m_panel = new QWidget(this);
    m_panel->setObjectName("palettePanel");
    m_panel->setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QWidget(m_panel);
    searchRow->setFixedHeight(52);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 0, 16, 0);
    searchLayout->setSpacing(10);
    auto* glass = new QLabel(EditorSymbols::glyph("magnifyingglass"), searchRow);
    setWindowTextColor(glass, commandSecondary());
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName("paletteSearch");
    m_search->setFrame(false);
    m_search->setPlaceholderText(QString::fromUtf8("Search commands, objects, panels\u2026"));
    QFont searchFont;
    searchFont.setPointSizeF(15);
    searchFont.setWeight(QFont::Medium);
    m_search->setFont(searchFont);
    // The transparent background lets the painted panel show through. HexArgb keeps the colour's
    // alpha, which the default name() format would drop.
    m_search->setStyleSheet(
        QString("background: transparent; color: %1;").arg(commandPrimary().name(QColor::HexArgb)));
    // The filter sees Up, Down and Escape before the line edit can act on them.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setQuery(text.toStdString());
        refresh();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_model.executeSelected(); });
    auto* hint = new QLabel("Ctrl+Shift+P", searchRow);
    hint->setFont(EditorTheme::fontCaption());
    setWindowTextColor(hint, commandSecondary());
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    searchLayout->addWidget(hint);
    column->addWidget(searchRow);
    column->addWidget(line(m_panel, EditorTheme::isDark ? rgb(1, 1, 1, 0.14) : rgb(0, 0, 0, 0.12)));

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setObjectName("paletteList");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(kListMaxHeight);
    // The longer selector goes through the viewport to the rows host, so neither of them covers
    // the painted panel.
    m_scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    // Created without a parent because setWidget() below takes ownership.
    m_rowsHost = new QWidget;
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(2);
    m_scroll->setWidget(m_rowsHost);
    column->addWidget(m_scroll);
    column->addWidget(line(m_panel, EditorTheme::hairline()));

    auto* footer = new QWidget(m_panel);
    footer->setFixedHeight(28);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 0, 12, 0);
    auto* keys = new QLabel(QString::fromUtf8("\u2191\u2193 Navigate   \u21A9 Run   esc Close"), footer);
    m_count = new QLabel(footer);
    m_count->setObjectName("commandCount");
    for (QLabel* label : {keys, m_count}) {
        label->setFont(EditorTheme::fontCaption());
        setWindowTextColor(label, commandSecondary());
    }
    footerRow->addWidget(keys);
    footerRow->addStretch(1);
    footerRow->addWidget(m_count);
    column->addWidget(footer);

    // A change to one of these three flags while the palette is open rebuilds the rows too.
    m_watch.watch(editor.isPlaying).watch(editor.gameplayEnabled).watch(editor.spatialEnabled);
    refresh();
}

// deleteLater() puts off the deletion until control is back in the event loop, so a row whose
// handler is still running survives the rebuild. takeAt() hands over the layout item, which has to
// be deleted separately; the trailing stretch is an item without a widget.
void EditorCommandPalette::refresh()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const std::vector<EditorPaletteCommand> rows = m_model.filteredCommands();
    for (size_t i = 0; i < rows.size(); ++i)
        m_rows->addWidget(new PaletteRow(rows[i], int(i), int(i) == m_model.selection(), *this, m_rowsHost));
    // Takes up spare height, so that the rows stay together at the top.
    m_rows->addStretch(1);
    m_count->setText(QString::number(rows.size()) + " commands");
    // Each row counts 46 pixels with its spacing, and 12 are the top and bottom margins. Three
    // rows give 3 * 46 + 12 = 150; ten would give 472 and are held to 440, from where the list
    // scrolls. No match leaves 12.
    const int listHeight = std::min(kListMaxHeight, int(rows.size()) * (kRowHeight + 2) + 12);
    m_scroll->setFixedHeight(listHeight);
    placePanel();
}

void EditorCommandPalette::placePanel()
{
    // The panel has to take its new height first, since the list may have grown or shrunk. In a
    // window 1200 wide it then lands at x = (1200 - 580) / 2 = 310.
    m_panel->adjustSize();
    m_panel->move((width() - kPanelWidth) / 2, kPanelTop);
}

bool EditorCommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the line edit. Other keys go on to it and come back as
    // textChanged or returnPressed.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down:
            m_model.moveDown();
            refresh();
            return true;
        case Qt::Key_Up:
            m_model.moveUp();
            refresh();
            return true;
        case Qt::Key_Escape:
            m_model.close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Presses that the panel's children leave unhandled travel up to this widget, hence the position
// test.
void EditorCommandPalette::mousePressEvent(QMouseEvent* event)
{
    // Clicks inside the panel that hit no row keep it open.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        m_model.close();
}

void EditorCommandPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), rgb(0, 0, 0, 0.48));
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so its straight edges stay
    // sharp.
    const QRectF panel = QRectF(m_panel->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Six translucent layers, largest first, overlap so that the shadow darkens towards the panel.
    // The layer for i = 6 reaches 12 pixels out at each side and, with the shift of 12, 24 below
    // the panel, with a corner radius of 20.
    for (int i = 6; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(panel.adjusted(-i * 2, -i * 2 + 12, i * 2, i * 2 + 12), 8 + i * 2, 8 + i * 2);
        painter.fillPath(shadow, rgb(0, 0, 0, 0.55 / 8));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, 8, 8);
    painter.fillPath(shape, EditorTheme::isDark ? rgb(0.09, 0.10, 0.12) : rgb(0.97, 0.98, 0.99));
    painter.setPen(QPen(EditorTheme::isDark ? rgb(1, 1, 1, 0.14) : rgb(0, 0, 0, 0.12), 1));
    painter.drawPath(shape);
}

// The panel's x depends on the overlay's width, so it is placed again after each resize.
void EditorCommandPalette::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void EditorCommandPalette::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // One turn later, so the caret lands in the field once the overlay is on screen.
    QTimer::singleShot(0, this, [this] { m_search->setFocus(Qt::OtherFocusReason); });
}

} // namespace Solvarin
