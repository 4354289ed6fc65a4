/*
 * Fills the inspector's heading card from a context passed to setContext, which copies it and then
 * refreshes the texts, the add menu, the button's place, the badges and the pills in that order.
 * The labels and the button are made once in the constructor, while badges, pills and menu rows
 * are thrown away and made again on each call. User actions go outward: the menu hands its choice
 * to the bridge, Copy UUID writes to the clipboard, and Return in the name entry ends in onRename.
 * Those handlers read the stored context when they fire, so they act on the entity shown at that
 * moment.
 */
#include "Widgets/Inspector/InspectorOverviewCard.h"

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorOverviewModel.h"
#include "UI/Inspector/InspectorQuickAddAction.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/FlowLayout.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Kit/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Solvarin {

using namespace PanelParts;

namespace {

// Gives the colour as "#AARRGGBB" text, alpha first, the form Qt style sheets read. An alpha of
// 0.25 becomes 40 in hex, so white turns into "#40ffffff". The colour is taken by value, which
// leaves the caller's own alpha alone.
QString rgba(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color.name(QColor::HexArgb);
}

/// A two-line badge: the title upper-cased over the value, on the tint at 10 %.
QLabel* metaBadge(const InspectorMetaBadge& badge, QWidget* parent)
{
    const QColor tint = inspectorTintColor(badge.tint);
    // Small type and padding, so the usual three badges share one line of the default column.
    auto* label = new QLabel(QString("<span style='font-size:7pt'>%1</span><br><span style='font-family:monospace; font-size:9pt'>%2</span>")
                                 .arg(qt(badge.title).toUpper().toHtmlEscaped(), qt(badge.value).toHtmlEscaped()),
        parent);
    // The object name is what badgeTexts() looks for, because the copy button sits in the same
    // layout and has to be passed over there.
    label->setObjectName("metaBadge");
    // The label's own text is markup with escaped characters, so the plain title and value are
    // kept beside it for badgeTexts() to return.
    label->setProperty("badgeText", qt(badge.title).toUpper() + "=" + qt(badge.value));
    label->setStyleSheet(QString("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; padding: 1px 4px; }")
                             .arg(rgba(EditorTheme::primaryText(), 0.9), rgba(tint, 0.10), rgba(tint, 0.25)));
    return label;
}

QLabel* pill(const InspectorComponentChip& chip, QWidget* parent)
{
    const QColor tint = inspectorTintColor(chip.tint);
    const QColor text = chip.isActive ? EditorTheme::primaryText() : EditorTheme::secondaryText();
    const QColor dot = chip.isActive ? tint : rgba(EditorTheme::secondaryText(), 0.35);
    // The three-argument arg() fills all places in one pass, so a title that itself contains "%3"
    // is shown as typed and not replaced by the dot colour. The title is escaped because the label
    // renders rich text.
    auto* label = new QLabel(QString("%1 %2 <span style='color:%3'>\u25CF</span>")
                                 .arg(EditorSymbols::glyph(chip.icon), qt(chip.title).toHtmlEscaped(), dot.name(QColor::HexArgb)),
        parent);
    // pillIds() gets the chip id back by cutting the first five characters, the length of "pill:".
    // Changing this prefix means changing that number too.
    label->setObjectName(qt("pill:" + chip.id));
    label->setStyleSheet(QString("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; padding: 2px 8px; }")
                             .arg(text.name(QColor::HexArgb), rgba(tint, chip.isActive ? 0.16 : 0.08),
                                 rgba(tint, chip.isActive ? 0.32 : 0.12)));
    return label;
}

// Empties a layout and destroys its widgets at once, not on a later event loop turn. takeAt(0)
// hands over the item and returns null when none is left, which ends the loop. A widget that must
// survive has to be taken out of the layout beforehand.
template <typename Layout>
void deleteLayoutItems(Layout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The bridge and the clipboard are kept as references and used from signal handlers, so both must
// outlive the use of the card.
InspectorOverviewCard::InspectorOverviewCard(EditorBridge& bridge, EditorClipboard& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_bridge(bridge)
    , m_clipboard(clipboard)
{
    setObjectName("inspectorOverviewCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    m_top = new QHBoxLayout;
    m_top->setSpacing(8);
    m_tile = new QLabel(this);
    m_tile->setObjectName("tile");
    m_tile->setFixedSize(32, 32);
    m_tile->setAlignment(Qt::AlignCenter);
    m_tile->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: 7px; font-size: 15pt; }")
                              .arg(rgba(EditorTheme::primaryText(), 0.9), rgba(EditorTheme::accent(), 0.18)));
    m_top->addWidget(m_tile, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new QLineEdit(this);
    m_name->setObjectName("entityName");
    setFlatEntry(m_name, EditorTheme::fontBodyMedium());
    m_name->setPlaceholderText("Entity Name");
    // Only Return commits. Leaving the entry keeps the draft in place without renaming anything.
    connect(m_name, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    m_caption = elidedLabel("Component-driven entity inspector", EditorTheme::fontCaption(), EditorTheme::secondaryText(), this);
    m_selection = elidedLabel(QString(), EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), this);
    m_selection->setObjectName("selectionLine");
    m_note = label("Batch editing uses the primary selection as the reference object.", EditorTheme::fontCaption(),
        EditorTheme::secondaryText(), this);
    m_note->setWordWrap(true);
    // The entry's width hint is ignored, so it takes what the row leaves over and does not push
    // the column wider.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QWidget* w : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_caption),
             static_cast<QWidget*>(m_selection), static_cast<QWidget*>(m_note)})
        names->addWidget(w);
    m_top->addLayout(names, 1);
    // The same 12 pixels are counted in placeAddButton(); the two numbers have to stay equal.
    m_top->addSpacing(12);
    m_add = new QToolButton(this);
    m_add->setObjectName("addComponent");
    m_add->setText(EditorSymbols::glyph("plus.circle.fill") + " Add Component");
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_add->setStyleSheet(QString("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; padding: 3px 8px; }"
                                 "QToolButton::menu-indicator { image: none; }")
                             .arg(rgba(EditorTheme::primaryText(), 0.9), rgba(EditorTheme::accent(), 0.18),
                                 rgba(QColor(Qt::white), 0.14)));
    m_menu = new QMenu(m_add);
    m_menu->setObjectName("addComponentMenu");
    m_add->setMenu(m_menu);
    m_top->addWidget(m_add, 0, Qt::AlignTop);
    column->addLayout(m_top);
    // Under the name block; empty (no height, no spacing) while the button sits in the top row.
    m_addRow = new QHBoxLayout;
    // Indents the row by the tile and the gap after it, 32 + 8 = 40 pixels, so the button lines up
    // with the left edge of the name.
    m_addRow->setContentsMargins(m_tile->width() + m_top->spacing(), 0, 0, 0);
    m_addRow->setAlignment(Qt::AlignLeft);
    column->addLayout(m_addRow);

    // Badges and pills wrap onto further lines rather than passing the column's edge.
    auto* badgeBox = new QWidget(this);
    badgeBox->setObjectName("badgeRow");
    m_badges = new FlowLayout(badgeBox, 6);
    column->addWidget(badgeBox);
    // Made once as a child of the badge box and put back among the badges by each setContext(),
    // which keeps its click connection alive.
    m_copy = headerButton(badgeBox, "copyUUID", "Copy full entity UUID");
    setSymbol(m_copy, "doc.on.doc", EditorTheme::secondaryText());
    m_copy->hide();
    connect(m_copy, &QToolButton::clicked, this, [this] { m_clipboard.setText(m_context.entity.uuid); });

    m_pillStrip = new QWidget(this);
    m_pillStrip->setObjectName("pillRow");
    m_pills = new FlowLayout(m_pillStrip, 6);
    column->addWidget(m_pillStrip);
}

InspectorOverviewCard::~InspectorOverviewCard() = default;

void InspectorOverviewCard::setContext(const InspectorPanelContext& context, size_t selectionCount)
{
    // Compared before the stored context is overwritten; afterwards the two ids would always be
    // equal.
    const bool otherEntity = context.entity.uuid != m_context.entity.uuid;
    m_context = context;
    m_selectionCount = selectionCount;
    // A draft typed on one entity never goes to another, even one of the same name.
    if (!m_hasName || otherEntity || m_shownName != context.entity.name) {
        // Holds the name last received, not the draft. With "Cube" received and "Cub" typed,
        // another context for the same entity named "Cube" leaves "Cub" standing, while one named
        // "Box" replaces it. m_hasName makes the first call fill the entry even if that name is
        // empty.
        m_shownName = context.entity.name;
        m_hasName = true;
        m_name->setText(qt(context.entity.name));
        // setText() leaves the cursor at the end, which would scroll a long name so that its
        // beginning is cut off.
        m_name->setCursorPosition(0);
    }
    // A count of 0 is treated like 1 here, so the name shows; Add Component and Copy UUID ask for
    // exactly 1.
    const bool single = selectionCount < 2;
    m_tile->setText(EditorSymbols::glyph(InspectorOverviewModel::tileIcon(selectionCount)));
    m_name->setVisible(single);
    m_caption->setVisible(single);
    m_selection->setVisible(!single);
    m_note->setVisible(!single);
    m_selection->setText(qt(InspectorOverviewModel::selectionLine(selectionCount)));
    m_add->setVisible(selectionCount == 1);
    rebuildMenu();
    // Comes after the name is set, since the place depends on the width of that text.
    placeAddButton();

    // Takes the copy button out before the badges are deleted, or deleteLayoutItems() would
    // destroy it with them. It goes back in right after the first badge.
    m_badges->removeWidget(m_copy);
    deleteLayoutItems(m_badges);
    const std::vector<InspectorMetaBadge> badges = InspectorOverviewModel::badges(context, selectionCount);
    for (size_t i = 0; i < badges.size(); ++i) {
        m_badges->addWidget(metaBadge(badges[i], m_copy->parentWidget()));
        if (i == 0)
            m_badges->addWidget(m_copy);
    }
    m_copy->setVisible(selectionCount == 1);

    deleteLayoutItems(m_pills);
    const std::vector<InspectorComponentChip> chips = context.snapshot.componentChips();
    for (const InspectorComponentChip& chip : chips)
        m_pills->addWidget(pill(chip, m_pillStrip));
    m_pillStrip->setVisible(!chips.empty());
}

void InspectorOverviewCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Works out the width the top row needs with the button in it and moves the button only when the
// answer changes. Both setContext() and resizeEvent() call it, as the name and the card's width
// both count.
void InspectorOverviewCard::placeAddButton()
{
    const QMargins margins = layout()->contentsMargins();
    const QFontMetrics nameMetrics(m_name->font());
    // The entry's own text margins and frame take a few pixels beyond the text.
    const int nameWidth = std::max(nameMetrics.horizontalAdvance(m_name->text()) + 8,
        m_caption->fontMetrics().horizontalAdvance(m_caption->text()));
    // Adds up the row from left to right. With a name block of 100 and a button of 120 pixels that
    // is 10 + 32 + 8 + 100 + 12 + 8 + 120 + 10 = 300, so the button drops to its own row at 299.
    const int besideWidth = margins.left() + m_tile->width() + m_top->spacing() + nameWidth + 12 + m_top->spacing()
        + m_add->sizeHint().width() + margins.right();
    const bool beside = width() >= besideWidth;
    // indexOf() gives -1 when the button is not in the top row, so equality means it is already in
    // place and the layouts are left alone.
    if (beside == (m_top->indexOf(m_add) >= 0))
        return;
    if (beside) {
        m_addRow->removeWidget(m_add);
        m_top->addWidget(m_add, 0, Qt::AlignTop);
    } else {
        m_top->removeWidget(m_add);
        m_addRow->addWidget(m_add);
    }
}

void InspectorOverviewCard::rebuildMenu()
{
    // A row may be the sender of the signal that got here, so it goes later, but leaves the menu now.
    for (QAction* action : m_menu->actions()) {
        // actions() returned a list of its own, so removing rows does not disturb the loop.
        m_menu->removeAction(action);
        action->setParent(nullptr);
        action->deleteLater();
    }
    for (InspectorQuickAddAction entry : InspectorQuickAdd::supportedActions(m_context.snapshot)) {
        const bool installed = InspectorQuickAdd::isInstalled(entry, m_context.snapshot);
        const std::string_view icon = installed ? std::string_view("checkmark.circle.fill") : InspectorQuickAdd::icon(entry);
        QAction* item = m_menu->addAction(EditorSymbols::icon(std::string(icon), EditorTheme::primaryText()),
            qt(std::string(InspectorQuickAdd::title(entry))));
        item->setObjectName(qt(std::string(InspectorQuickAdd::id(entry))));
        item->setData(installed);
        item->setEnabled(!installed);
        // The entry is captured by value because the loop variable is gone when the row is chosen.
        // onRefresh is tested inside the callback, so it may be set after the menu was built.
        connect(item, &QAction::triggered, this, [this, entry] {
            InspectorQuickAdd::choose(entry, m_context.entity.uuid, m_bridge, [this] {
                if (onRefresh)
                    onRefresh();
            });
        });
    }
}

void InspectorOverviewCard::commitRename()
{
    // The model decides both the text to show afterwards and whether there is a rename to report.
    // m_shownName stays as it was, so the entry is filled again once a context with the new name
    // arrives.
    const auto outcome = InspectorOverviewModel::commitRename(m_name->text().toStdString(), m_context.entity.name);
    if (m_name->text().toStdString() != outcome.draft)
        m_name->setText(qt(outcome.draft));
    if (outcome.rename && onRename)
        onRename(*outcome.rename);
}

// isVisible() is also false while a parent is hidden, so the result is empty until the card itself
// is on screen.
QString InspectorOverviewCard::selectionText() const { return m_selection->isVisible() ? m_selection->text() : QString(); }

QStringList InspectorOverviewCard::badgeTexts() const
{
    QStringList out;
    for (int i = 0; i < m_badges->count(); ++i)
        if (QWidget* w = m_badges->itemAt(i)->widget(); w && w->objectName() == "metaBadge")
            out << w->property("badgeText").toString();
    return out;
}

QStringList InspectorOverviewCard::pillIds() const
{
    QStringList out;
    for (int i = 0; i < m_pills->count(); ++i)
        if (QWidget* w = m_pills->itemAt(i)->widget())
            out << w->objectName().mid(5);
    return out;
}

void InspectorOverviewCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRounded(painter, QRectF(rect()), 6, QColor::fromRgbF(0.125f, 0.138f, 0.165f), QColor::fromRgbF(1, 1, 1, 0.14f));
}

} // namespace Solvarin
