#pragma once

#include "UI/State/EditorRecords.h"

#include <QAbstractListModel>
#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;
class QListView;

namespace Solvarin {

class EditorState;
class ModelWatch;

/// The console's lines as the list shows them: the filter matches the message only, case-insensitively,
/// and ignores the level. Main thread.
class ConsoleListModel final : public QAbstractListModel {
public:
    enum Role { LevelRole = Qt::UserRole + 1, TimeRole };
    using QAbstractListModel::QAbstractListModel;

    void setLogs(const std::vector<ConsoleLog>& logs);
    void setFilterText(const QString& text);
    const QString& filterText() const { return m_filter; }
    /// Indices into the logs of the lines shown, in order.
    const std::vector<int>& shown() const { return m_shown; }
    /// The row of the log with that id, or -1 when the filter hides it.
    int rowOfId(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Line {
        std::string id;
        double timestamp = 0;
        ConsoleLog::LogType type = ConsoleLog::LogType::Info;
        QString message;
    };
    void applyFilter();

    std::vector<Line> m_lines;
    std::vector<int> m_shown;
    QString m_filter;
};

/// The console page of the dock: filter field, clear button and the list, which follows the newest line
/// when that line is shown.
class ConsolePanel final : public QWidget {
public:
    explicit ConsolePanel(EditorState& editor, QWidget* parent = nullptr);
    ~ConsolePanel() override;

    ConsoleListModel& listModel() { return *m_model; }
    QLineEdit* filterField() const { return m_filter; }
    QListView* list() const { return m_list; }
    void clear();

private:
    void refresh();

    EditorState& m_editor;
    ConsoleListModel* m_model = nullptr;
    QLineEdit* m_filter = nullptr;
    QListView* m_list = nullptr;
    size_t m_lastCount = 0;
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
