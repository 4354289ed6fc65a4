/*
 * Shows the bones of the selected object as a searchable list beside a panel for assigning IK
 * roles, detecting chains and reading the current IK bones. The header with the search field is
 * built once, while rebuild replaces everything below it from the model's present state. Clicks
 * and typing write to the model or call its methods; the model's onChanged leads back to rebuild.
 * Selection and search text are plain fields of the model, so the handlers that set them call
 * rebuild themselves.
 */
#include "Widgets/Animation/SkeletonWindow.h"

#include "UI/Animation/SkeletonWindowModel.h"
#include "UI/State/EditorServices.h"
#include "UI/State/EditorState.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// The caption doubles as the object name, so changing a caption also changes the name by which the
// button can be looked up.
QPushButton* skwButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(text);
    QFont font = button->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    return button;
}

QLabel* skwLabel(const QString& text, double size, bool bold, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(secondary ? "color: rgba(255,255,255,143);" : "color: rgba(255,255,255,230);");
    return label;
}

} // namespace

// The callback handed to the model captures the editor by reference, so the editor must outlive
// this window. IK records go to the bridge through that callback.
SkeletonWindow::SkeletonWindow(EditorState& editor, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<SkeletonWindowModel>(editor,
          [&editor](const std::string& uuid, const nlohmann::json& record) {
              return editor.bridge().setIKConstraintInfo(uuid, record);
          }))
{
    setObjectName("skeletonWindow");
    setMinimumSize(600, 460);
    setAutoFillBackground(true);
    setStyleSheet("#skeletonWindow { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(14,16,19), "
                  "stop:1 rgb(9,10,12)); }");
    // The header stays the first item of this column for the window's whole life. Since rebuild
    // swaps only the item under it, the search field keeps its text, cursor and focus while the
    // list changes with each keystroke.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(skwLabel("Skeleton", 14, true, false, this));
    header->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName("searchBones");
    m_search->setPlaceholderText("Search bones");
    m_search->setMaximumWidth(220);
    header->addWidget(m_search);
    m_column->addLayout(header);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->searchText = text.toStdString();
        rebuild();
    });
    // The handler is set before refresh, so a change reported there is already shown. The explicit
    // rebuild makes the first content appear even if refresh reports none; if it does report one,
    // the second build just replaces the first.
    m_model->onChanged = [this] { rebuild(); };
    m_model->refresh();
    rebuild();
}

SkeletonWindow::~SkeletonWindow()
{
    // The model is a member and is destroyed after this body, so dropping the handler first keeps
    // it from calling rebuild on a window that is going away.
    m_model->onChanged = nullptr;
}

void SkeletonWindow::rebuild()
{
    // A click on a bone button runs rebuild from inside that button's own signal, so deleting the
    // old content at once would destroy the sender while it is still emitting. deleteLater waits
    // for the event loop, and hiding it first frees its room in the column in the meantime.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // This branch also stores its widget in m_content, so the next rebuild removes the empty state
    // just as it removes the panels.
    if (!m_model->showsBones()) {
        m_content = new WorkbenchEmptyState("bone", "No Skeleton Found", "Select an animated object to view its bones.", this);
        m_column->addWidget(m_content, 1);
        return;
    }
    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* bonesPanel = new QFrame(m_content);
    bonesPanel->setObjectName("bonesPanel");
    bonesPanel->setStyleSheet("#bonesPanel { background: rgb(23,26,31); border: 1px solid rgba(255,255,255,19); "
                              "border-radius: 10px; }");
    bonesPanel->setMaximumWidth(440);
    auto* bonesColumn = new QVBoxLayout(bonesPanel);
    bonesColumn->setContentsMargins(10, 10, 10, 10);
    bonesColumn->setSpacing(8);
    bonesColumn->addWidget(skwLabel("Bones", 11, true, false, bonesPanel));
    auto* scroll = new QScrollArea(bonesPanel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName("boneList");
    list->setStyleSheet("#boneList { background: transparent; }");
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    // The scroll area, its viewport and the list are all left unfilled, so the panel's own
    // background shows behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    for (const BoneEntry& bone : m_model->filteredBones()) {
        auto* button = new QPushButton(list);
        button->setObjectName(qt("bone:" + bone.name));
        button->setFlat(true);
        // Compared by index, not by name, so of two bones with the same name just the chosen one
        // is highlighted.
        const bool selected = m_model->selectedBone && m_model->selectedBone->index == bone.index;
        button->setStyleSheet(QString("QPushButton { text-align: left; border-radius: 6px; padding: 4px 6px; "
                                      "background: %1; }")
                                  .arg(selected ? "rgba(0,170,170,51)" : "transparent"));
        // The button has no text of its own; its labels lie in a layout on top of it, and plain
        // labels pass mouse presses on to the button.
        auto* line = new QHBoxLayout(button);
        // Each level of depth indents by 12 pixels: a root at depth 0 starts at 6, a bone at depth
        // 3 at 6 + 36 = 42.
        line->setContentsMargins(6 + 12 * int(bone.depth), 4, 6, 4);
        line->addWidget(skwLabel(qt(bone.name), 11, false, false, button));
        line->addStretch(1);
        const std::string badge = m_model->ikInfo.badge(bone.index);
        if (!badge.empty()) {
            QLabel* tag = skwLabel(qt(badge).toUpper(), 8, false, false, button);
            tag->setObjectName(qt("badge:" + bone.name));
            // This replaces the whole style sheet that skwLabel set, so the text colour has to be
            // given again.
            tag->setStyleSheet("color: rgba(255,255,255,230); background: rgba(0,122,255,153); border-radius: 4px; "
                               "padding: 2px 6px; font-family: monospace;");
            line->addWidget(tag);
        }
        // A button takes its size hint from its own text, which is empty here, so the row needs an
        // explicit minimum height to fit its labels.
        button->setMinimumHeight(24);
        // The bone is captured by value because the handler outlives the loop and its reference.
        connect(button, &QPushButton::clicked, this, [this, bone] {
            m_model->selectedBone = bone;
            rebuild();
        });
        listColumn->addWidget(button);
    }
    listColumn->addStretch(1);
    scroll->setWidget(list);
    bonesColumn->addWidget(scroll, 1);
    row->addWidget(bonesPanel, 1);

    auto* ikPanel = new QFrame(m_content);
    ikPanel->setObjectName("ikPanel");
    ikPanel->setStyleSheet("#ikPanel { background: rgb(23,26,31); border: 1px solid rgba(255,255,255,19); "
                           "border-radius: 10px; }");
    auto* ik = new QVBoxLayout(ikPanel);
    ik->setContentsMargins(12, 12, 12, 12);
    ik->setSpacing(10);
    ik->addWidget(skwLabel("IK Helper", 11, true, false, ikPanel));
    // The role buttons exist just while a bone is selected, which is what allows the dereference
    // in the loop. Each button keeps a copy of the bone that was selected when the panel was
    // built.
    if (m_model->selectedBone) {
        auto* roles = new QHBoxLayout;
        roles->setSpacing(8);
        const std::pair<const char*, IKRole> buttons[] = {
            {"Set Root", IKRole::Root}, {"Set Mid", IKRole::Mid}, {"Set End", IKRole::End}};
        for (const auto& [text, role] : buttons) {
            QPushButton* button = skwButton(text, ikPanel);
            const BoneEntry bone = *m_model->selectedBone;
            // role = role makes a copy under the same name, since C++17 does not let a lambda
            // capture a structured binding directly. The handler does not rebuild; the new role
            // shows up once the model calls onChanged.
            connect(button, &QPushButton::clicked, this, [this, bone, role = role] { m_model->setIKBone(bone, role); });
            roles->addWidget(button);
        }
        roles->addStretch(1);
        ik->addLayout(roles);
    } else {
        ik->addWidget(skwLabel("Select a bone to assign IK.", 10, false, true, ikPanel));
    }
    ik->addWidget(skwLabel("Auto Detect", 10, true, true, ikPanel));
    const struct {
        const char* text;
        IKSide side;
        IKChain chain;
    } detect[] = {{"Left Arm", IKSide::Left, IKChain::Arm}, {"Right Arm", IKSide::Right, IKChain::Arm},
        {"Left Leg", IKSide::Left, IKChain::Leg}, {"Right Leg", IKSide::Right, IKChain::Leg}};
    for (int r = 0; r < 2; ++r) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (int c = 0; c < 2; ++c) {
            // Two rows of two over a flat table: r = 1, c = 0 gives detect[2], "Left Leg". Side
            // and chain are captured by value because the table is a local that is gone when a
            // button is clicked.
            const auto& d = detect[r * 2 + c];
            QPushButton* button = skwButton(d.text, ikPanel);
            connect(button, &QPushButton::clicked, this, [this, side = d.side, chain = d.chain] {
                m_model->autoDetectIK(side, chain);
            });
            line->addWidget(button);
        }
        line->addStretch(1);
        ik->addLayout(line);
    }
    ik->addWidget(skwLabel("Current IK", 10, true, true, ikPanel));
    // The names are copied into temporary pairs that live for the whole loop. A bone with an empty
    // name shows its caption alone, and the caption, with its colon and trailing space, is also
    // the label's object name.
    for (const auto& [caption, name] : {std::pair {"Root: ", m_model->ikInfo.rootName},
             std::pair {"Mid: ", m_model->ikInfo.midName}, std::pair {"End: ", m_model->ikInfo.endName}}) {
        QLabel* label = skwLabel(qt(caption + name), 10, false, false, ikPanel);
        label->setObjectName(qt(std::string(caption)));
        ik->addWidget(label);
    }
    ik->addStretch(1);
    row->addWidget(ikPanel, 1);
    m_column->addWidget(m_content, 1);
}

} // namespace Solvarin
