/*
 * Shows the editor's log as a filterable list, one message per row. The model holds a copy of the
 * log lines plus a list of indices of those that pass the filter, and view rows are positions in
 * that second list. A change to consoleLogs leads to refresh, which reloads the model and may
 * scroll to the newest line; typing in the filter field only rebuilds the indices.
 */
#include "Widgets/World/ConsolePanel.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Kit/PanelParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Solvarin {

using PanelParts::qt;

// Replaces all lines and filters them again with the current text, so a filter stays in force as
// logs arrive. The indices are rebuilt before endResetModel, because views read the rows again
// from then on.
void ConsoleListModel::setLogs(const std::vector<ConsoleLog>& logs)
{
    beginResetModel();
    m_lines.clear();
    m_lines.reserve(logs.size());
    for (const ConsoleLog& log : logs)
        m_lines.push_back({log.id, log.timestamp, log.type, qt(log.message)});
    applyFilter();
    endResetModel();
}

void ConsoleListModel::setFilterText(const QString& text)
{
    beginResetModel();
    m_filter = text;
    applyFilter();
    endResetModel();
}

void ConsoleListModel::applyFilter()
{
    m_shown.clear();
    m_shown.reserve(m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_filter.isEmpty() || m_lines[i].message.contains(m_filter, Qt::CaseInsensitive))
            m_shown.push_back(int(i));
}

// Searches from the end, where refresh expects the newest line. A result of -1 means the id is
// unknown or filtered out.
int ConsoleListModel::rowOfId(const std::string& id) const
{
    // Decrementing inside the test lets the unsigned index count down to 0 and stop; with no rows
    // the body does not run.
    for (size_t row = m_shown.size(); row-- > 0;)
        if (m_lines[size_t(m_shown[row])].id == id)
            return int(row);
    return -1;
}

int ConsoleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ConsoleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    const Line& line = m_lines[size_t(m_shown[size_t(index.row())])];
    // The timestamp is taken as seconds since the epoch; its fraction is dropped, and only the
    // local time of day is shown.
    const QString time = QLocale().toString(QDateTime::fromSecsSinceEpoch(qint64(line.timestamp)).time(), QLocale::ShortFormat);
    switch (role) {
    case Qt::DisplayRole: {
        const char* symbol = line.type == ConsoleLog::LogType::Error ? "xmark.circle.fill"
            : line.type == ConsoleLog::LogType::Warning             ? "exclamationmark.triangle.fill"
                                                                    : "info.circle.fill";
        return time + "  " + EditorSymbols::glyph(symbol) + "  " + line.message;
    }
    case Qt::ForegroundRole:
        return EditorTheme::primaryText();
    case Qt::BackgroundRole:
        if (line.type == ConsoleLog::LogType::Error)
            return QColor::fromRgbF(1.0f, 0.27f, 0.23f, 0.12f);
        // An empty variant leaves the row with the view's own background, so only errors are
        // tinted.
        return {};
    case LevelRole: return int(line.type);
    case TimeRole: return time;
    default: return {};
    }
}

ConsolePanel::ConsolePanel(EditorState& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName("consolePanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PanelParts::HeaderBar(this);
    header->setFixedHeight(32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(7);
    auto* icon = new QToolButton(header);
    icon->setAutoRaise(true);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelParts::setSymbol(icon, "terminal", EditorTheme::secondaryText());
    row->addWidget(icon);
    row->addStretch(1);
    auto* filterBox = new PanelParts::InputRow(header);
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(7, 4, 7, 4);
    filterRow->setSpacing(4);
    filterRow->addWidget(PanelParts::label(EditorSymbols::glyph("magnifyingglass"), EditorTheme::fontBody(),
        EditorTheme::secondaryText(), filterBox));
    m_filter = new QLineEdit(filterBox);
    m_filter->setObjectName("consoleFilter");
    m_filter->setPlaceholderText("Filter");
    m_filter->setFrame(false);
    m_filter->setFont(EditorTheme::fontBody());
    m_filter->setFixedWidth(140);
    m_filter->setStyleSheet("background: transparent;");
    filterRow->addWidget(m_filter);
    row->addWidget(filterBox);
    QToolButton* clearButton = PanelParts::headerButton(header, "consoleClear", "Clear Console");
    PanelParts::setSymbol(clearButton, "trash", EditorTheme::secondaryText());
    row->addWidget(clearButton);
    column->addWidget(header);
    column->addWidget(new PanelParts::Divider(this));

    m_model = new ConsoleListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName("consoleList");
    m_list->setModel(m_model);
    m_list->setFont(EditorTheme::fontMono());
    // Wrapped messages give rows of different heights, so the view must not assume one size for
    // all.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet("QListView { background: rgba(9,10,12,184); padding: 4px 6px; }"
                          " QListView::item { padding: 3px; }");
    column->addWidget(m_list, 1);

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setFilterText(text); });
    connect(clearButton, &QToolButton::clicked, this, [this] { clear(); });
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.consoleLogs);
    // Fills the list with the logs that already exist when the panel is built.
    refresh();
}

ConsolePanel::~ConsolePanel() = default;

// Empties the log before adding the notice, since an entry put in the list first would be lost
// with the rest.
void ConsolePanel::clear()
{
    m_editor.consoleLogs.set({});
    m_editor.addLog(ConsoleLog::LogType::Info, "Console cleared");
}

void ConsolePanel::refresh()
{
    const std::vector<ConsoleLog>& logs = m_editor.consoleLogs();
    m_model->setLogs(logs);
    // Follows the whole list's count; a newest line the filter hides leaves the list where it is.
    if (logs.size() != m_lastCount && !logs.empty()) {
        // Under a filter, rows no longer match positions in the log, so the newest line is looked
        // up by id instead of using size() - 1.
        const int row = m_model->rowOfId(logs.back().id);
        if (row >= 0)
            m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtBottom);
    }
    // Recorded even when nothing was scrolled, so a newest line hidden by the filter does not
    // cause a jump at a later refresh with the same count.
    m_lastCount = logs.size();
}

} // namespace Solvarin
