#pragma once

#include "UI/Inspector/NativePropertyFieldModel.h"

#include <QBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Solvarin {

/// One JSON-valued field: a switch (`QCheckBox`), a text field (`QLineEdit`), "X"/"Y"/"Z"/"W" element
/// fields or a JSON text area (`QPlainTextEdit`), chosen by the stored kind; "Apply", a busy indicator
/// while saving and the refusal in red. Each showing starts the draft from the stored text. Numbers are
/// shown and read in the C locale. Main thread.
class NativePropertyField final : public QWidget {
public:
    NativePropertyField(std::string name, std::string json, NativePropertyFieldModel::Save save, QWidget* parent = nullptr);

    NativePropertyFieldModel& model() { return m_model; }
    /// The owner's re-read stored text.
    void setJson(std::string json) { m_model.setJson(std::move(json)); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void sync();

    NativePropertyFieldModel m_model;
    NativePropertyFieldModel::Control m_control {};
    size_t m_elementCount = 0;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QPushButton* m_apply = nullptr;
    QProgressBar* m_busy = nullptr;
    QCheckBox* m_switch = nullptr;
    QLineEdit* m_text = nullptr;
    std::vector<QLineEdit*> m_elements;
    QPlainTextEdit* m_area = nullptr;
    QLabel* m_error = nullptr;
};

/// Makes `layout` (from `first` on) hold one widget per key, in order: widgets of keys still present are
/// kept, those of keys gone are deleted, new keys get `make`. Keeps drafts across re-reads.
template <typename W>
void reconcileRows(QBoxLayout* layout, int first, std::map<std::string, W*>& widgets,
    const std::vector<std::string>& keys, const std::function<W*(const std::string&)>& make)
{
    std::map<std::string, W*> kept;
    for (const std::string& key : keys) {
        const auto it = widgets.find(key);
        kept[key] = it != widgets.end() ? it->second : make(key);
        if (it != widgets.end())
            widgets.erase(it);
    }
    for (auto& [key, widget] : widgets) {
        layout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    int index = first;
    for (const std::string& key : keys) {
        W* widget = kept[key];
        layout->removeWidget(widget);
        layout->insertWidget(index++, widget);
        widget->show();
    }
    widgets = std::move(kept);
}

} // namespace Solvarin
