/*
 * Shows the project's assets as a grid or list beside a folder tree, with search, type filters,
 * file drops, a hover preview and an import settings form. AssetBrowserModel holds the state:
 * input handlers change it and refresh() copies the result into the widgets, the row vectors
 * m_items and m_folderRows and the layout. The Qt item models expose only names, so the delegates
 * and views index those vectors directly, and a vector may change only inside a model reset.
 * Columns are placed by relayout(), tiles by gridGeometryChanged(). Main thread only, as with all
 * Qt widgets.
 */
#include "Widgets/Assets/AssetBrowserPanel.h"

#include "UI/State/EditorState.h"
#include "Widgets/Assets/AssetBrowserParts.h"
#include "Widgets/Inspector/Sections/VolumeImportSheet.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/Assets/QtAssetCollation.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Solvarin {

using namespace PanelParts;

namespace {

// Margin around the columns inside the content area, taken off both sides by contentWidth() and
// relayout().
constexpr int kInset = 6;
// The strip straddles the folder column's edge, half of this width on each side.
constexpr int kHandleWidth = 12;
// Part of each grid cell rather than QListView spacing: cardRect() leaves it free beside and below
// the card.
constexpr int kGridSpacing = 8;
// Holds the 28-pixel thumbnail and a one-pixel gap below the row; relayout() also uses it as the
// least grid height worth keeping.
constexpr int kListRowHeight = 36;
/// The toolbar row is as tall as its small controls, so the grid keeps the rest of the dock.
constexpr int kControlHeight = 22;
/// Between the grid and the settings form below it.
constexpr int kCentreSpacing = 5;
// cardHeight() and paintCard() must both use this share, or the labels would no longer fit the
// card.
constexpr double kThumbnailShare = 0.6;

QColor raisedFill() { return QColor::fromRgbF(0.125f, 0.138f, 0.165f); }
QColor cardFill() { return QColor::fromRgbF(0.105f, 0.115f, 0.138f, 0.82f); }

// Works on a copy of the theme colour, so the alpha does not reach other users of the accent.
QColor accentAt(float alpha)
{
    QColor color = EditorTheme::accent();
    color.setAlphaF(alpha);
    return color;
}

// Measured from the fonts on each call, so card heights and text rectangles follow the same font
// metrics.
int captionHeight() { return QFontMetrics(EditorTheme::fontCaption()).height(); }
int nameHeight() { return QFontMetrics(EditorTheme::fontBodyMedium()).height(); }

/// A card of the grid: margins, the thumbnail at 0.6 of the width, the name and the type label.
int cardHeight(double size)
{
    // The terms follow paintCard() from top to bottom. A size of 100 gives 6 + 60 + 4 + name + 2 +
    // caption + 6, which is 78 plus the two text heights; a change to a gap here needs the same
    // change there.
    return 6 + int(std::lround(size * kThumbnailShare)) + 4 + nameHeight() + 2 + captionHeight() + 6;
}

/// Fills and outlines a rounded item; selected items in the accent.
void paintItemBackground(QPainter& painter, const QRectF& rect, bool selected, const QColor& fill, float selectedAlpha)
{
    paintRounded(painter, rect, 4, selected ? accentAt(selectedAlpha) : fill,
        selected ? EditorTheme::accent() : EditorTheme::hairline());
}

/// The display-only "eye" badge on a small raised plate.
void paintEyeBadge(QPainter& painter, const QPointF& topRight)
{
    // The plate is 18 wide and ends 4 short of the given point. A card whose right edge is 200
    // passes 198, so the badge spans 176 to 194.
    const QRectF plate(topRight.x() - 22, topRight.y(), 18, 16);
    QPainterPath shape;
    shape.addRoundedRect(plate, 4, 4);
    painter.fillPath(shape, raisedFill());
    painter.setFont(EditorTheme::fontCaption());
    painter.setPen(EditorTheme::secondaryText());
    painter.drawText(plate, Qt::AlignCenter, EditorSymbols::glyph("eye"));
}

/// The section card behind a child's whole rectangle (`editorSection` of radius 4).
class SectionCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        EditorTheme::drawSurface(painter, QRectF(rect()), 4, EditorTheme::Surface::Section);
    }
};

/// The folder list's well: RGB (0.105, 0.115, 0.138) at 55 % with a hairline of radius 3.
class FolderWell final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 3, QColor::fromRgbF(0.105f, 0.115f, 0.138f, 0.55f), EditorTheme::hairline());
    }
};

/// The dashed highlight over the asset area while files are dragged over it.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent)
        : QWidget(parent)
    {
        // The highlight lies over the asset view, so it lets mouse events through, and it stays
        // hidden until a drag enters the area.
        setObjectName("dropHighlight");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        // The half pixel puts the one-pixel outline on pixel centres, which keeps the dashes sharp
        // under antialiasing.
        shape.addRoundedRect(QRectF(rect()).adjusted(12.5, 12.5, -12.5, -12.5), 6, 6);
        painter.fillPath(shape, accentAt(0.12f));
        QPen dashed(EditorTheme::accent(), 1.0);
        dashed.setDashPattern({6, 6});
        painter.strokePath(shape, dashed);
        painter.setFont(EditorTheme::fontBodyMedium());
        painter.setPen(EditorTheme::primaryText());
        painter.drawText(rect(), Qt::AlignCenter, "Drop assets to import");
    }
};

/// Takes file drags for the whole asset area, the empty state included.
class DropArea final : public QWidget {
public:
    // ownDrags is the widget whose drags are refused, so dragging an asset out of the grid does
    // not offer to import it again. It is compared by address only and may be null, in which case
    // drags from every source are considered.
    DropArea(AssetBrowserModel& model, QWidget* ownDrags, QWidget* parent)
        : QWidget(parent)
        , m_model(model)
        , m_ownDrags(ownDrags)
    {
        setObjectName("assetDropArea");
        setAcceptDrops(true);
        m_highlight = new DropHighlight(this);
    }
    void setOwnDragSource(QWidget* source) { m_ownDrags = source; }

protected:
    // The highlight is in no layout, so it has to be resized by hand with the area.
    void resizeEvent(QResizeEvent*) override { m_highlight->setGeometry(rect()); }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // An enter event left unaccepted gets no move or drop events from Qt, so this one test
        // also covers the handlers below.
        if (!event->mimeData()->hasUrls() || (m_ownDrags && event->source() == m_ownDrags))
            return;
        event->acceptProposedAction();
        setDropping(true);
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDropping(false); }
    void dropEvent(QDropEvent* event) override
    {
        setDropping(false);
        std::vector<std::string> paths;
        // Links that are not local files are left out, so the list can be empty when it reaches
        // the model; the drop is accepted only if the model says it handled it.
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
        if (m_model.handleDrop(paths))
            event->acceptProposedAction();
    }

private:
    // Keeps the model's flag and the highlight in step. The raise is needed because the stack and
    // the preview are siblings created after the highlight and would otherwise cover it.
    void setDropping(bool dropping)
    {
        m_model.isDropping = dropping;
        m_highlight->setVisible(dropping);
        if (dropping)
            m_highlight->raise();
    }

    AssetBrowserModel& m_model;
    QWidget* m_ownDrags;
    DropHighlight* m_highlight = nullptr;
};

/// The transparent strip over the folder column's edge; only the cursor shows it.
class HandleStrip final : public QWidget {
public:
    HandleStrip(AssetBrowserPanel& panel, QWidget* parent)
        : QWidget(parent)
        , m_panel(panel)
    {
        setObjectName("folderResizeHandle");
        setAttribute(Qt::WA_Hover);
        // Tracking delivers moves with no button down too; these are ignored because m_start is
        // empty until a press.
        setMouseTracking(true);
    }

protected:
    void enterEvent(QEnterEvent*) override { m_panel.handleHover(true); }
    void leaveEvent(QEvent*) override { m_panel.handleHover(false); }
    // Global coordinates are used because relayout() moves the strip during the drag, which would
    // make local positions shift under a pointer that stands still.
    void mousePressEvent(QMouseEvent* event) override { m_start = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The distance is measured from the press, not from the last move: a press at 500 and a
        // pointer at 530 give 30, however many moves came between.
        if (m_start)
            m_panel.handleDrag(event->globalPosition().x() - *m_start);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_start.reset();
        m_panel.handleDragEnd();
    }

private:
    AssetBrowserPanel& m_panel;
    // The pointer's global x at the press; empty while no drag is under way.
    std::optional<double> m_start;
};

} // namespace

/// A list model over one of the panel's row vectors, showing each row's name.
template <typename Row>
class RowNames : public QAbstractListModel {
public:
    using Name = std::function<const std::string&(const Row&)>;
    // Keeps a reference to the rows, so the vector must outlive the model. The name function must
    // return a reference to the row's own string; a lambda without the explicit return type would
    // return a copy and leave the reference dangling.
    RowNames(QObject* owner, const std::vector<Row>& rows, Name name)
        : QAbstractListModel(owner)
        , m_rows(rows)
        , m_name(std::move(name))
    {
    }
    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // An index kept from before a reset can point past the end of a shorter list, so it is
        // checked against the present row count.
        if (!index.isValid() || index.row() >= rowCount({}))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(m_name(m_rows[size_t(index.row())]));
        return {};
    }
    /// Swaps the rows inside one model reset.
    template <typename Change> void reset(Change change)
    {
        // The change has to happen between the two calls: the views drop their old indexes and
        // read the new row count only once the reset ends.
        beginResetModel();
        change();
        endResetModel();
    }

private:
    const std::vector<Row>& m_rows;
    Name m_name;
};

class AssetBrowserPanel::AssetModel final : public RowNames<AssetInfo> {
public:
    explicit AssetModel(AssetBrowserPanel& panel)
        : RowNames(&panel, panel.m_items, [](const AssetInfo& asset) -> const std::string& { return asset.name; })
    {
    }
};

class AssetBrowserPanel::FolderModel final : public RowNames<FolderRow> {
public:
    explicit FolderModel(AssetBrowserPanel& panel)
        : RowNames(&panel, panel.m_folderRows, [](const FolderRow& row) -> const std::string& { return row.node->name; })
    {
    }
};

// ---- The asset list: one model, one painting delegate, one view in grid or list mode ----

class AssetBrowserPanel::AssetDelegate final : public QStyledItemDelegate {
public:
    explicit AssetDelegate(AssetBrowserPanel& panel)
        : QStyledItemDelegate(&panel)
        , m_panel(panel)
    {
    }
    // Selection and hover come from the browser model by path, not from Qt's selection state in
    // the option. A change to either therefore needs an explicit viewport update to show.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AssetInfo& asset = m_panel.m_items[size_t(index.row())];
        const bool selected = m_panel.m_model.selectedAssetID() == asset.path;
        const bool hovered = m_panel.m_model.hoveredAsset && m_panel.m_model.hoveredAsset->path == asset.path;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (m_panel.m_model.viewMode == AssetViewMode::Grid)
            paintCard(*painter, QRectF(option.rect), asset, selected, hovered);
        else
            paintRow(*painter, QRectF(option.rect), asset, selected, hovered);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // In list mode the view has no grid size, so this hint sets the row height; 200 stands in
        // while the option carries no width yet.
        if (m_panel.m_model.viewMode == AssetViewMode::List)
            return QSize(option.rect.width() > 0 ? option.rect.width() : 200, kListRowHeight);
        // A grid item is its whole cell, so the card can centre in it.
        const QSize cell = m_panel.assetView()->gridSize();
        // Before gridGeometryChanged() has set a grid size, the hint is built from the tile size
        // and the gap, which is the smallest cell that method would choose.
        return cell.isValid() ? cell : QSize(int(m_panel.m_model.gridSize) + kGridSpacing, cardHeight(m_panel.m_model.gridSize) + kGridSpacing);
    }
    /// The card's own rectangle, centred across its grid cell; the row gap lies below it, so the first row
    /// starts at the top of the grid.
    static QRectF cardRect(const QRectF& cell, double size)
    {
        // A cell 125 wide with a tile size of 96 gives a card of 96 with 14.5 free on each side. A
        // cell narrower than size plus gap shrinks the card instead, but its height still follows
        // the full size.
        const double width = std::min(size, cell.width() - kGridSpacing);
        return QRectF(cell.center().x() - width / 2, cell.top(), width, cardHeight(size));
    }

private:
    void paintCard(QPainter& painter, const QRectF& cell, const AssetInfo& asset, bool selected, bool hovered) const
    {
        const double size = m_panel.m_model.gridSize;
        const QRectF card = cardRect(cell, size);
        paintItemBackground(painter, card, selected, cardFill(), 0.14f);
        const QRectF inside = card.adjusted(6, 6, -6, -6);
        // The height follows the tile size and not the card's width, as in cardHeight(), so a
        // narrowed card still fits its labels.
        const QRectF picture(inside.left(), inside.top(), inside.width(), std::round(size * kThumbnailShare));
        AssetThumbnail::paint(painter, picture, 3, asset.type,
            m_panel.thumbnail(asset, picture.size().toSize()));
        const QRectF name(inside.left(), picture.bottom() + 4, inside.width(), nameHeight());
        painter.setFont(EditorTheme::fontBodyMedium());
        painter.setPen(EditorTheme::primaryText());
        // The text is elided to the rectangle's width because drawText would not shorten it.
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(EditorTheme::fontBodyMedium()).elidedText(QString::fromStdString(asset.name), Qt::ElideRight, int(name.width())));
        painter.setFont(EditorTheme::fontCaption());
        painter.setPen(EditorTheme::secondaryText());
        painter.drawText(QRectF(inside.left(), name.bottom() + 2, inside.width(), captionHeight()),
            Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(typeLabel(asset.type)));
        if (hovered)
            paintEyeBadge(painter, QPointF(card.right() - 2, card.top() + 4));
    }
    void paintRow(QPainter& painter, const QRectF& rect, const AssetInfo& asset, bool selected, bool hovered) const
    {
        // The pixel left free at the bottom separates the outlines of neighbouring rows, since
        // list mode sets no spacing.
        const QRectF row = rect.adjusted(0, 0, 0, -1);
        paintItemBackground(painter, row, selected, fieldColor(), 0.15f);
        const QRectF picture(row.left() + 6, row.center().y() - 14, 28, 28);
        AssetThumbnail::paint(painter, picture, 3, asset.type, m_panel.thumbnail(asset, QSize(28, 28)));
        const QString type = QString::fromStdString(typeLabel(asset.type));
        const double typeWidth = QFontMetrics(EditorTheme::fontCaption()).horizontalAdvance(type);
        const double textLeft = picture.right() + 8;
        // The type label is reserved first and the name and path share what remains. In a row from
        // 0 to 300 with a 40-wide label, the text starts at 42 and is 204 wide, ending at 246, 8
        // before the label at 254. A very narrow row gives 0 rather than a negative width.
        const double textWidth = std::max(0.0, row.right() - 6 - typeWidth - 8 - textLeft);
        // Centres the name and the path as one block on the row.
        const double top = row.center().y() - (nameHeight() + captionHeight()) / 2.0;
        painter.setFont(EditorTheme::fontBodyMedium());
        painter.setPen(EditorTheme::primaryText());
        painter.drawText(QRectF(textLeft, top, textWidth, nameHeight()), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(EditorTheme::fontBodyMedium()).elidedText(QString::fromStdString(asset.name), Qt::ElideRight, int(textWidth)));
        painter.setFont(EditorTheme::fontCaption());
        painter.setPen(EditorTheme::secondaryText());
        painter.drawText(QRectF(textLeft, top + nameHeight(), textWidth, captionHeight()), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(EditorTheme::fontCaption()).elidedText(QString::fromStdString(asset.relativePath), Qt::ElideRight, int(textWidth)));
        painter.drawText(QRectF(row.right() - 6 - typeWidth, row.top(), typeWidth, row.height()),
            Qt::AlignRight | Qt::AlignVCenter, type);
        if (hovered)
            paintEyeBadge(painter, QPointF(row.right() - 4, row.center().y() - 8));
    }

    AssetBrowserPanel& m_panel;
};

// Replaces QListView's mouse handling: presses, clicks, drags and hover are worked out here from
// the asset under the pointer and passed to the panel or its model. State is kept by path or by
// copy, since a refresh can replace m_items between two events.
class AssetBrowserPanel::AssetView final : public QListView {
public:
    explicit AssetView(AssetBrowserPanel& panel, QWidget* parent)
        : QListView(parent)
        , m_panel(panel)
    {
        setObjectName("assetView");
        setFrameShape(QFrame::NoFrame);
        // Qt's own selection stays off, as the selected asset lives in the browser model and the
        // delegate paints it.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        // With the bar always there, the viewport width does not depend on how many items there
        // are, so filtering does not change the number of columns.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        // No built-in drag or drop: outgoing drags start in mouseMoveEvent() and incoming files
        // are taken by the DropArea around the view.
        setDragDropMode(QAbstractItemView::NoDragDrop);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
    }
    // The pointer leads into m_items and is good only until the next refresh replaces the list.
    // Callers that open a menu or run an action copy the asset first.
    const AssetInfo* assetAt(const QPoint& at) const
    {
        const QModelIndex index = indexAt(at);
        if (!index.isValid() || size_t(index.row()) >= m_panel.m_items.size())
            return nullptr;
        // The cell is larger than its card, so the gaps between cards count as empty space and
        // give no hover, click or menu.
        if (m_panel.m_model.viewMode == AssetViewMode::Grid
            && !AssetDelegate::cardRect(QRectF(visualRect(index)), m_panel.m_model.gridSize).contains(at))
            return nullptr;
        return &m_panel.m_items[size_t(index.row())];
    }
    /// Forgets the item under the pointer without reporting (it left the list).
    void forgetHover()
    {
        m_hoverPath.reset();
        m_hoverAsset.reset();
    }
    /// Reports the item under the pointer: the old one's leave after the new one's enter.
    void hoverAt(const std::optional<QPoint>& at)
    {
        const AssetInfo* now = at ? assetAt(*at) : nullptr;
        const std::optional<std::string> path = now ? std::optional<std::string>(now->path) : std::nullopt;
        // Moves within one item end here; reporting, preview and repaint happen only when the path
        // changes.
        if (path == m_hoverPath)
            return;
        // Copied before the members are overwritten, so the leave can still name the old item even
        // if it is no longer in m_items.
        const std::optional<AssetInfo> before = m_hoverAsset;
        m_hoverPath = path;
        m_hoverAsset = now ? std::optional<AssetInfo>(*now) : std::nullopt;
        if (now)
            m_panel.m_model.hoverItem(*now, true);
        if (before)
            m_panel.m_model.hoverItem(*before, false);
        m_panel.refreshPreview();
        viewport()->update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Any new press, with whichever button, drops an earlier one that was never released here.
        m_press.reset();
        if (event->button() != Qt::LeftButton)
            return;
        if (const AssetInfo* asset = assetAt(event->position().toPoint()))
            m_press = Press {asset->path, event->position().toPoint()};
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_press || event->button() != Qt::LeftButton)
            return;
        const Press press = *m_press;
        m_press.reset();
        // A click counts only when the button comes up over the asset it went down on. The path is
        // compared, not the row, as the list may have changed in between. The local copy of the
        // press also keeps the path alive while selectAsset() refreshes.
        if (const AssetInfo* asset = assetAt(event->position().toPoint()); asset && asset->path == press.path)
            m_panel.selectAsset(press.path);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Qt sends another release after a double click; with the press cleared, it does not
        // select the asset again.
        m_press.reset();
        if (event->button() != Qt::LeftButton)
            return;
        if (const AssetInfo* asset = assetAt(event->position().toPoint())) {
            // Opening can lead to a refresh that replaces m_items, which would leave the pointer
            // dangling.
            const AssetInfo copy = *asset;
            m_panel.m_model.openItem(copy);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        hoverAt(event->position().toPoint());
        // Hover is updated first on every move; the rest runs only while a left press on an asset
        // is waiting to become a drag.
        if (!m_press || !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->position().toPoint() - m_press->at).manhattanLength() < QApplication::startDragDistance())
            return;
        const std::string path = m_press->path;
        // Cleared before exec(), which runs its own event loop until the drop, so that the end of
        // the drag is not taken for a click.
        m_press.reset();
        // The view is the drag's source, which is how DropArea recognises the panel's own drags.
        // Qt deletes the drag object after use, and the drag owns the mime data.
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
    void leaveEvent(QEvent* event) override
    {
        QListView::leaveEvent(event);
        // No position means no item, so a hovered asset gets its leave report and the preview
        // closes.
        hoverAt(std::nullopt);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (const AssetInfo* asset = assetAt(event->pos())) {
            // The menu runs an event loop in which a refresh can replace m_items, so it works on a
            // copy. The returned menu lives until exec() comes back.
            const AssetInfo copy = *asset;
            m_panel.contextMenu(copy)->exec(event->globalPos());
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class lays out first; the number of columns then follows from the new viewport
        // width.
        QListView::resizeEvent(event);
        m_panel.gridGeometryChanged();
    }
    // Left empty so that the base class cannot start a second kind of drag.
    void startDrag(Qt::DropActions) override {}

private:
    struct Press {
        std::string path;
        QPoint at;
    };
    AssetBrowserPanel& m_panel;
    std::optional<Press> m_press;
    std::optional<std::string> m_hoverPath;
    // A full copy and not a pointer, because the leave is often reported after the list has
    // changed.
    std::optional<AssetInfo> m_hoverAsset;
};

// ---- The folder rows ----

class AssetBrowserPanel::FolderDelegate final : public QStyledItemDelegate {
public:
    explicit FolderDelegate(AssetBrowserPanel& panel)
        : QStyledItemDelegate(&panel)
        , m_panel(panel)
    {
    }
    // Shared by painting and hit testing, so the clickable area matches the drawn chevron. Each
    // level indents by 12: level 2 in a row starting at 0 covers 24 to 38.
    static QRectF disclosure(const QRectF& row, int level) { return QRectF(row.left() + 12 * level, row.top(), 14, row.height()); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const FolderRow& row = m_panel.m_folderRows[size_t(index.row())];
        const bool selected = m_panel.m_model.isFolderSelected(*row.node);
        const bool expanded = m_panel.m_model.expandedFolders.count(row.node->id()) > 0;
        const QRectF rect(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(rect, 2, 2);
            painter->fillPath(shape, accentAt(0.15f));
        }
        const QRectF chevron = disclosure(rect, row.level);
        painter->setFont(EditorTheme::fontCaption());
        // A folder without children gets a transparent chevron, which keeps its icon and name
        // aligned with its siblings.
        painter->setPen(row.node->children.empty() ? QColor(Qt::transparent) : EditorTheme::secondaryText());
        painter->drawText(chevron, Qt::AlignCenter, EditorSymbols::glyph(expanded ? "chevron.down" : "chevron.right"));
        painter->setFont(EditorTheme::fontBody());
        painter->setPen(EditorTheme::secondaryText());
        // Positions build on the chevron: at level 2 it ends at 38, the icon spans 44 to 58 and
        // the name starts at 64.
        const QRectF icon(chevron.right() + 6, rect.top(), 14, rect.height());
        painter->drawText(icon, Qt::AlignCenter, EditorSymbols::glyph("folder"));
        painter->setPen(selected ? EditorTheme::primaryText() : EditorTheme::secondaryText());
        const QRectF name(icon.right() + 6, rect.top(), std::max(0.0, rect.right() - icon.right() - 6), rect.height());
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(EditorTheme::fontBody()).elidedText(QString::fromStdString(row.node->name), Qt::ElideRight, int(name.width())));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(100, QFontMetrics(EditorTheme::fontBody()).height() + 6);
    }

private:
    AssetBrowserPanel& m_panel;
};

class AssetBrowserPanel::FolderView final : public QListView {
public:
    FolderView(AssetBrowserPanel& panel, QWidget* parent)
        : QListView(parent)
        , m_panel(panel)
    {
        setObjectName("folderView");
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || !index.isValid())
            return;
        // Copied because refresh() below replaces m_folderRows.
        const FolderRow row = m_panel.m_folderRows[size_t(index.row())];
        // The chevron's area toggles only when there are children; on a leaf folder a click there
        // selects it like the rest of the row.
        const bool onDisclosure = !row.node->children.empty()
            && FolderDelegate::disclosure(QRectF(visualRect(index)), row.level).contains(event->position());
        if (onDisclosure)
            m_panel.m_model.toggleFolderExpanded(*row.node);
        else
            m_panel.m_model.selectFolder(*row.node);
        m_panel.refresh();
    }
    // Qt sends a double click in place of the second press. Handling it as a press makes two quick
    // clicks on a chevron toggle twice.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

private:
    AssetBrowserPanel& m_panel;
};

/// The content area below the header; the panel lays its columns out by hand on every resize.
class AssetBrowserPanel::ContentArea final : public QWidget {
public:
    ContentArea(AssetBrowserPanel& panel, QWidget* parent)
        : QWidget(parent)
        , m_panel(panel)
    {
        setObjectName("explorerContent");
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_panel.relayout(); }

private:
    AssetBrowserPanel& m_panel;
};

// ---- The panel ----

AssetBrowserPanel::AssetBrowserPanel(EditorState& editor, QWidget* parent)
    : EditorPanelFrame(kPanelCornerRadius, parent)
    , m_editor(editor)
    , m_model(editor, std::make_shared<QtAssetCollation>())
    , m_reveal([](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); })
    , m_assetsWatch(this, [this] {
        // Thumbnails are cached by path and width, so a changed file would keep its old picture
        // unless the cache is emptied.
        m_thumbnails.clear();
        m_model.loadSelectedAssetSettings();
        refresh();
    })
    , m_rootsWatch(this, [this] {
        m_model.reloadFolderTree();
        refresh();
    })
    , m_optionsWatch(this, [this] {
        m_importOptions->setOptions(m_editor.modelImportOptions());
        m_auto->setChecked(m_editor.autoReimportAssets());
    })
    , m_renameWatch(this, [this] {
        // The request is answered only if the selected asset is also the published focused one,
        // that is, while keyboard focus lies inside this panel.
        const AssetInfo* asset = m_model.selectedAsset();
        if (asset && m_editor.focusedAssetPath() == asset->path) {
            // Passes a copy, because the selected asset is held by pointer and the rename may
            // change the list behind it.
            m_model.promptRename(AssetInfo(*asset));
            refresh();
        }
    })
{
    setObjectName("assetBrowserPanel");
    setMinimumHeight(170);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider(this));
    m_content = new ContentArea(*this, this);
    column->addWidget(m_content, 1);

    // The sidebar, the scroll area and the handle strip are direct children of the content area
    // and are in no layout; relayout() gives them their geometry.
    m_sidebar = makeSidebar(m_content);
    m_centreScroll = new QScrollArea(m_content);
    m_centreScroll->setObjectName("assetCentreColumn");
    m_centreScroll->setFrameShape(QFrame::NoFrame);
    m_centreScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_centreScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clear by fills, not a style sheet: a style sheet would cut the column off the window's dark palette.
    m_centreScroll->viewport()->setAutoFillBackground(false);
    // The scroll area is not set to resize its widget, so relayout() decides the column's size and
    // with it whether there is anything to scroll.
    m_centreColumn = new QWidget;
    m_centreScroll->setWidget(m_centreColumn);
    m_centreColumn->setAutoFillBackground(false);
    m_centre = makeGridPanel(m_centreColumn);
    m_settings = new AssetImportSettingsPanel(m_centreColumn);
    m_settings->hide();
    m_handleStrip = new HandleStrip(*this, m_content);

    // Set only after the widgets exist, as refresh() touches nearly all of them.
    m_model.setOnChange([this] { refresh(); });
    // A volume source opens the import sheet, one per selection; it clears the selection when it closes.
    m_model.onVolumeImportSelection = [this] {
        if (!m_model.volumeImportSelection)
            return;
        auto* sheet = new VolumeImportSheet(m_editor, m_model.volumeImportSelection->url, std::nullopt, this);
        // The id is captured so that a sheet closing late clears only its own selection and not a
        // newer one. The sheet is released with deleteLater() because it is still sending this
        // signal.
        QObject::connect(sheet, &QDialog::finished, this, [this, sheet, id = m_model.volumeImportSelection->id] {
            sheet->deleteLater();
            if (m_model.volumeImportSelection && m_model.volumeImportSelection->id == id)
                m_model.volumeImportSelection.reset();
        });
        // Opens modally without blocking, so the constructor's handler returns at once and the
        // result comes through finished().
        sheet->open();
    };
    // Watching starts last: the callbacks use the thumbnails, the model and the form built above.
    m_assetsWatch.watch(editor.assets);
    m_rootsWatch.watch(editor.assetRootURL).watch(editor.projectRootURL);
    m_optionsWatch.watch(editor.modelImportOptions).watch(editor.autoReimportAssets);
    m_renameWatch.watch(editor.assetRenameRequest);
    m_importOptions->setOptions(editor.modelImportOptions());
    // The application object outlives the panel, so the connection is kept for the destructor to
    // cut.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { publishFocusedAsset(); });
    refresh();
}

AssetBrowserPanel::~AssetBrowserPanel()
{
    // The children go after the members, and their focus changes must not reach a panel half gone.
    disconnect(m_focusConnection);
    // Nothing else would withdraw the path once the panel is gone, and the editor would go on
    // treating the asset as focused.
    if (m_editor.focusedAssetPath())
        m_editor.focusedAssetPath.set(std::nullopt);
    // Override cursors form a stack for the whole application. If the pointer is on the handle
    // when the panel goes, the pushed cursor has to be popped here or it would stay.
    if (m_handle.disappear() == AssetResizeHandle::Cursor::Pop)
        QApplication::restoreOverrideCursor();
}

QListView* AssetBrowserPanel::assetView() const { return m_view; }
QListView* AssetBrowserPanel::folderView() const { return m_folders; }

QWidget* AssetBrowserPanel::makeHeader()
{
    auto* bar = new HeaderBar(this);
    bar->setObjectName("explorerHeader");
    bar->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(8);
    QFont titleFont = EditorTheme::fontBody();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    row->addWidget(label(EditorSymbols::glyph("folder.fill"), titleFont, EditorTheme::primaryText(), bar));
    QLabel* title = label("Explorer", titleFont, EditorTheme::primaryText(), bar);
    title->setObjectName("explorerTitle");
    row->addWidget(title);
    row->addStretch(1);
    m_auto = new QCheckBox("Auto", bar);
    m_auto->setObjectName("autoReimport");
    m_auto->setFont(EditorTheme::fontBody());
    setTextColor(m_auto, EditorTheme::secondaryText());
    m_auto->setToolTip("Auto reimport assets on disk changes");
    m_auto->setChecked(m_editor.autoReimportAssets());
    // Connected to clicked and not toggled, so setChecked() from the options watch does not write
    // the value back to the editor.
    connect(m_auto, &QCheckBox::clicked, this, [this](bool on) { m_editor.autoReimportAssets.set(on); });
    row->addWidget(m_auto);
    QToolButton* import = headerButton(bar, "importAssets", "Import Assets");
    setSymbol(import, "square.and.arrow.down", EditorTheme::primaryText());
    connect(import, &QToolButton::clicked, this, [this] { m_model.openImporter(); });
    row->addWidget(import);
    return bar;
}

QWidget* AssetBrowserPanel::makeSidebar(QWidget* parent)
{
    auto* sidebar = new SectionCard(parent);
    sidebar->setObjectName("folderSidebar");
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QFont headerFont = EditorTheme::fontBody();
    headerFont.setPointSizeF(12);
    headerFont.setWeight(QFont::DemiBold);
    header->addWidget(label(EditorSymbols::glyph("folder.badge.gearshape") + " Project", headerFont,
        EditorTheme::primaryText(), sidebar));
    header->addStretch(1);
    auto* rescan = new QPushButton("Rescan", sidebar);
    rescan->setObjectName("rescan");
    connect(rescan, &QPushButton::clicked, this, [this] { m_editor.rescanAssetRoot(); });
    header->addWidget(rescan);
    column->addLayout(header);

    auto* well = new FolderWell(sidebar);
    auto* wellColumn = new QVBoxLayout(well);
    wellColumn->setContentsMargins(4, 4, 4, 4);
    // Shares the well with the folder list; refreshFolders() shows this button while there is no
    // tree and the list once there is one.
    m_selectFolder = new QPushButton("Select Folder", well);
    m_selectFolder->setObjectName("selectFolder");
    connect(m_selectFolder, &QPushButton::clicked, this, [this] { m_editor.pickAssetRoot(); });
    wellColumn->addWidget(m_selectFolder, 0, Qt::AlignTop | Qt::AlignLeft);
    m_folderModel = new FolderModel(*this);
    m_folders = new FolderView(*this, well);
    m_folders->setModel(m_folderModel);
    m_folders->setItemDelegate(new FolderDelegate(*this));
    wellColumn->addWidget(m_folders, 1);
    column->addWidget(well, 1);

    auto* disclosure = new QToolButton(sidebar);
    disclosure->setObjectName("importOptionsGroup");
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont groupFont = EditorTheme::fontBody();
    groupFont.setWeight(QFont::DemiBold);
    disclosure->setFont(groupFont);
    setTextColor(disclosure, EditorTheme::primaryText());
    auto* options = new QScrollArea(sidebar);
    options->setObjectName("importOptions");
    options->setFrameShape(QFrame::NoFrame);
    options->setWidgetResizable(true);
    options->setMaximumHeight(156);
    options->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    options->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new SectionCard(options);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(6, 6, 6, 6);
    // The form reports a whole options value on each edit, which goes into the editor's setting;
    // the options watch brings outside changes back to the form.
    m_importOptions = new ModelOptionsForm(
        true, [this](const ModelImportOptions& value) { m_editor.modelImportOptions.set(value); }, form);
    formColumn->addWidget(m_importOptions);
    options->setWidget(form);
    options->hide();
    // Captures the two widget pointers by value, since the lambda is stored in the connection and
    // outlives this method.
    auto showOptions = [disclosure, options](bool open) {
        disclosure->setText(EditorSymbols::glyph(open ? "chevron.down" : "chevron.right") + " Import Options");
        options->setVisible(open);
    };
    connect(disclosure, &QToolButton::toggled, this, showOptions);
    // The button starts unchecked and sends no signal for it, so the label and the hidden state
    // are set by hand once.
    showOptions(false);
    column->addWidget(disclosure);
    column->addWidget(options);
    return sidebar;
}

QWidget* AssetBrowserPanel::makeGridPanel(QWidget* parent)
{
    auto* panel = new SectionCard(parent);
    panel->setObjectName("assetGridPanel");
    auto* column = new QVBoxLayout(panel);
    // The rows stack without gaps or vertical margins: at the dock's least height every point goes to the grid.
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(0);

    auto* toolbarRow = new QWidget(panel);
    toolbarRow->setObjectName("assetToolbar");
    toolbarRow->setFixedHeight(kControlHeight);
    auto* toolbar = new QHBoxLayout(toolbarRow);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(8);
    auto* searchRow = new InputRow(toolbarRow);
    searchRow->setMinimumWidth(180);
    searchRow->setMaximumWidth(250);
    searchRow->setFixedHeight(kControlHeight);
    searchRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 0, 8, 0);
    searchLayout->addWidget(label(EditorSymbols::glyph("magnifyingglass"), EditorTheme::fontBody(), EditorTheme::secondaryText(), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName("assetSearch");
    m_search->setPlaceholderText("Search");
    m_search->setFrame(false);
    m_search->setFont(EditorTheme::fontBody());
    m_search->setMaximumHeight(kControlHeight);
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(palette);
    // Fires for typing and for setText() alike. refreshToolbar() sets the text only when it
    // differs, which ends the round trip.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.searchText = text.toStdString();
        refresh();
    });
    searchLayout->addWidget(m_search, 1);
    toolbar->addWidget(searchRow, 1);

    auto* modes = new QWidget(toolbarRow);
    modes->setFixedSize(90, kControlHeight);
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    auto modeButton = [this, modes, modeRow](AssetViewMode mode, const char* symbol) {
        auto* button = new QToolButton(modes);
        button->setObjectName(QString("viewMode:") + qt(rawValue(mode)));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(EditorSymbols::icon(symbol, EditorTheme::primaryText(), 14));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(kControlHeight);
        // A click on the active mode would uncheck its button; refresh() sets both buttons from
        // the model again, so exactly one stays checked. The hover is dropped because the items
        // move under the pointer in the new layout.
        connect(button, &QToolButton::clicked, this, [this, mode] {
            m_model.viewMode = mode;
            m_model.hoveredAsset.reset();
            refresh();
        });
        modeRow->addWidget(button);
        return button;
    };
    m_gridMode = modeButton(AssetViewMode::Grid, "square.grid.2x2");
    m_listMode = modeButton(AssetViewMode::List, "list.bullet");
    toolbar->addWidget(modes);

    m_sizeControl = new QWidget(toolbarRow);
    auto* sizeRow = new QHBoxLayout(m_sizeControl);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->addWidget(label(EditorSymbols::glyph("rectangle.grid.2x2"), EditorTheme::fontCaption(), EditorTheme::secondaryText(), m_sizeControl));
    m_sizeSlider = new QSlider(Qt::Horizontal, m_sizeControl);
    m_sizeSlider->setObjectName("tileSize");
    m_sizeSlider->setFixedWidth(100);
    m_sizeSlider->setRange(int(AssetBrowserModel::kGridMinimum), int(AssetBrowserModel::kGridMaximum));
    m_sizeSlider->setSingleStep(int(AssetBrowserModel::kGridStep));
    m_sizeSlider->setPageStep(int(AssetBrowserModel::kGridStep));
    // If the model settles on a size other than the slider's, the slider is moved to it, which
    // runs this handler again with the model's own value. Only tile geometry depends on the size,
    // so no full refresh is needed.
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_model.setGridSize(value);
        if (m_sizeSlider->value() != int(m_model.gridSize))
            m_sizeSlider->setValue(int(m_model.gridSize));
        gridGeometryChanged();
    });
    sizeRow->addWidget(m_sizeSlider);
    // The row's spare width goes past its last item, so the icon keeps to its slider.
    m_sizeControl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolbar->addWidget(m_sizeControl);
    toolbar->addStretch(0);
    column->addWidget(toolbarRow);

    m_tabs = new FilterTabs([this](AssetFilter filter) {
        m_model.selectedFilter = filter;
        refresh();
    }, panel);
    column->addWidget(m_tabs);

    // Created without a parent because DropArea needs its address before the stack that will hold
    // it exists; it is moved into the stack below.
    m_view = new AssetView(*this, nullptr);
    auto* area = new DropArea(m_model, m_view, panel);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(area);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName("emptyAssetState");
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    QLabel* tray = label(EditorSymbols::glyph("tray"), EditorTheme::fontHero(), EditorTheme::secondaryText(), m_empty);
    tray->setAlignment(Qt::AlignCenter);
    m_emptyTitle = label({}, EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), m_empty);
    m_emptyTitle->setObjectName("emptyTitle");
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle = label("Try a different search term.", EditorTheme::fontCaption(), EditorTheme::secondaryText(), m_empty);
    m_emptySubtitle->setObjectName("emptySubtitle");
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(tray);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptySubtitle);
    m_stack->addWidget(m_empty);
    m_view->setParent(m_stack);
    m_assetModel = new AssetModel(*this);
    m_delegate = new AssetDelegate(*this);
    m_view->setModel(m_assetModel);
    m_view->setItemDelegate(m_delegate);
    m_stack->addWidget(m_view);
    areaLayout->addWidget(m_stack);
    // A child of the area and not of the stack, so it floats over the page; refreshPreview()
    // places it.
    m_preview = new AssetHoverPreview(area);
    column->addWidget(area, 1);
    return panel;
}

// ---- Refresh and layout ----

void AssetBrowserPanel::refresh()
{
    // The order matters: the asset list may clear the hovered asset that the preview reads, and
    // the settings form must have its content before relayout() asks for its size hint. The
    // focused asset goes last, when the selection has settled.
    refreshFolders();
    refreshAssets();
    refreshToolbar();
    refreshSettings();
    refreshPreview();
    relayout();
    publishFocusedAsset();
}

void AssetBrowserPanel::publishFocusedAsset()
{
    const QWidget* focus = QApplication::focusWidget();
    const AssetInfo* asset = m_model.selectedAsset();
    std::optional<std::string> path;
    // The path is published only while a child of this panel has the keyboard focus. With no
    // selection, or with focus elsewhere, the editor gets an empty value.
    if (asset && focus && isAncestorOf(focus))
        path = asset->path;
    m_editor.focusedAssetPath.setIfChanged(std::move(path));
}

void AssetBrowserPanel::refreshAssets()
{
    std::vector<AssetInfo> items;
    for (const AssetInfo* asset : m_model.filteredAssets())
        items.push_back(*asset);
    // An equal list skips the reset, so an ordinary refresh neither rebuilds the view nor
    // invalidates pointers into m_items.
    if (items != m_items)
        m_assetModel->reset([&] { m_items = std::move(items); });
    // An item that left the list reports no leave: its preview goes with it.
    const auto& hovered = m_model.hoveredAsset;
    if (hovered && std::none_of(m_items.begin(), m_items.end(), [&](const AssetInfo& a) { return a.path == hovered->path; })) {
        m_model.hoveredAsset.reset();
        // The view drops its record too; otherwise it would later report a leave for a vanished
        // item, or miss the enter if the same path came back.
        m_view->forgetHover();
    }
    const bool empty = m_items.empty();
    m_emptyTitle->setText(qt(emptyAssetTitle(m_model.searchText, m_model.assetsRootURL().has_value())));
    m_emptySubtitle->setVisible(!m_model.searchText.empty());
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_view));
    gridGeometryChanged();
    // Selection and hover are not part of the Qt model, so no change signal would repaint them.
    m_view->viewport()->update();
}

void AssetBrowserPanel::refreshFolders()
{
    // Rebuilt on every refresh without comparing, since expanding or collapsing a folder changes
    // which rows exist.
    m_folderModel->reset([this] { m_folderRows = m_model.folderRows(); });
    m_selectFolder->setVisible(!m_model.folderTree);
    m_folders->setVisible(m_model.folderTree.has_value());
}

void AssetBrowserPanel::refreshToolbar()
{
    const bool grid = m_model.viewMode == AssetViewMode::Grid;
    m_gridMode->setChecked(grid);
    m_listMode->setChecked(!grid);
    m_sizeControl->setVisible(grid);
    // Without the blocker, setting the slider would send the value back into the model and lay out
    // the grid again.
    const QSignalBlocker block(m_sizeSlider);
    m_sizeSlider->setValue(int(m_model.gridSize));
    m_tabs->setSelected(m_model.selectedFilter);
    // setText() moves the cursor to the end, so text that already matches is left alone while the
    // user types.
    if (m_search->text().toStdString() != m_model.searchText)
        m_search->setText(QString::fromStdString(m_model.searchText));
}

void AssetBrowserPanel::refreshSettings()
{
    const AssetInfo* asset = m_model.selectedAsset();
    // The form needs both a selected asset and a non-empty GUID; with either missing it is hidden.
    if (!asset || m_model.selectedAssetGuid.empty()) {
        m_settings->hide();
        return;
    }
    // The form gets the addresses of the model's own option fields and two callbacks, so the model
    // must outlive its use of them.
    m_settings->show(*asset, {&m_model.selectedModelOptions, &m_model.selectedTextureOptions, &m_model.selectedHdriOptions,
        [this] { m_model.applySelectedAssetSettings(); },
        [this] { m_model.reimportSelectedAsset(); }});
    // Qualified because the form's own show() hides the plain QWidget one.
    m_settings->QWidget::show();
}

void AssetBrowserPanel::revealSettings()
{
    const AssetInfo* asset = m_model.selectedAsset();
    if (!asset || m_settingsBeside || !m_settings->isVisible()) {
        // Forgetting the key makes the next appearance below the grid scroll into view again, even
        // for the same asset and size.
        m_revealedSettings.clear();
        return;
    }
    // The least scroll that shows the section whole, within the part of the column the dock does not clip
    // (the explorer keeps its least height in a lower dock). The column has no frame and no horizontal bar;
    // the range is set here as the area sets it once it sees the column's new height.
    const QRect shown = m_centreScroll->visibleRegion().boundingRect();
    const int height = m_centreScroll->height();
    // QRect::bottom() is the last row inside the rectangle, hence the added one. With nothing
    // visible yet, the full height is used.
    const int viewport = shown.isEmpty() ? height : std::min(height, shown.bottom() + 1);
    // Once for each asset and each size of the column: a scroll by hand stays until either changes.
    const std::string key
        = asset->path + "|" + std::to_string(viewport) + "|" + std::to_string(m_centreColumn->height());
    if (key == m_revealedSettings)
        return;
    m_revealedSettings = key;
    QScrollBar* bar = m_centreScroll->verticalScrollBar();
    bar->setRange(0, std::max(0, m_centreColumn->height() - height));
    // The range uses the full height but the position uses the visible part. A column of 400 in a
    // height of 300 with 240 visible, the form at y 200 and its section ending at 130, gives 200 +
    // 130 - 240 = 90, within the range 0 to 100. A section that already fits gives 0.
    bar->setValue(std::max(0, m_settings->y() + m_settings->sectionBottom() - viewport));
}

void AssetBrowserPanel::refreshPreview()
{
    if (!m_model.hoveredAsset) {
        m_preview->hide();
        return;
    }
    // The preview is filled again only for another asset or after being hidden, so calls from
    // refresh() and relayout() do not reload it each time.
    if (!m_preview->asset() || m_preview->asset()->path != m_model.hoveredAsset->path || m_preview->isHidden())
        m_preview->show(*m_model.hoveredAsset);
    QWidget* area = m_preview->parentWidget();
    // Pinned 12 pixels from the area's top right corner, so it has to move whenever the area's
    // width changes.
    m_preview->move(area->width() - AssetHoverPreview::kWidth - 12, 12);
    m_preview->raise();
}

double AssetBrowserPanel::contentWidth() const
{
    return std::max(0, m_content->width() - 2 * kInset);
}

// Recomputed from the stored width and the present content width on each call, so painting,
// dragging and layout agree on one value.
int AssetBrowserPanel::folderColumnWidth() const
{
    return int(std::lround(AssetColumnLayout::folderWidth(m_model.folderSidebarWidth, contentWidth())));
}

void AssetBrowserPanel::relayout()
{
    // Resize events can arrive while the constructor is still creating widgets.
    if (!m_content || !m_settings)
        return;
    const double width = contentWidth();
    const int height = std::max(0, m_content->height() - 2 * kInset);
    const int folder = folderColumnWidth();
    m_sidebar->setGeometry(kInset, kInset, folder, height);
    // With a folder column of 200 the edge lies at 206 and the strip covers 200 to 212.
    m_handleStrip->setGeometry(kInset + folder - kHandleWidth / 2, kInset, kHandleWidth, height);
    const int rest = std::max(0, int(width) - folder);
    const bool shows = m_model.showsSettings();
    m_settingsBeside = shows && AssetColumnLayout::isWide(width);
    // The form moves between the right column and the centre column with the layout.
    QWidget* formParent = m_settingsBeside ? static_cast<QWidget*>(m_content) : m_centreColumn;
    // setParent() hides a widget, so its state is saved and restored. isHidden() is asked rather
    // than isVisible(), which is also false when only the panel itself is not on screen.
    if (m_settings->parentWidget() != formParent) {
        const bool visible = !m_settings->isHidden();
        m_settings->setParent(formParent);
        m_settings->setVisible(visible);
    }
    int centreWidth = rest;
    if (m_settingsBeside) {
        const int side = int(std::lround(AssetColumnLayout::settingsWidth(m_model.settingsSidebarWidth, width)));
        centreWidth = std::max(0, rest - side);
        // The form takes its natural height beside the grid and is cut to the column's height when
        // that is smaller.
        m_settings->setGeometry(kInset + int(width) - side, kInset, side,
            std::min(height, m_settings->sizeHint().height()));
    }
    m_centreScroll->setGeometry(kInset + folder, kInset, centreWidth, height);
    if (shows && !m_settingsBeside) {
        // Below the grid at its full height; when the grid would keep less than its controls and a row, the
        // column grows past the dock and scrolls, so the form is never squeezed or laid over the grid.
        const int form = m_settings->sizeHint().height();
        // The least the grid keeps. With tabs of 28 this is 22 + 28 + 36 = 86. In a height of 300,
        // a form of 180 fits and leaves the grid 300 - 180 - 5 = 115; a form of 260 needs 351, so
        // the column scrolls and the grid keeps exactly 86.
        const int least = kControlHeight + m_tabs->sizeHint().height() + kListRowHeight;
        const int column = std::max(height, least + kCentreSpacing + form);
        const bool scrolls = column > height;
        m_centreScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Taken from the size hint because the bar may not have been laid out yet right after the
        // policy change.
        const int bar = scrolls ? m_centreScroll->verticalScrollBar()->sizeHint().width() : 0;
        const int inner = std::max(0, centreWidth - bar);
        m_centreColumn->resize(inner, column);
        m_centre->setGeometry(0, 0, inner, column - form - kCentreSpacing);
        m_settings->setGeometry(0, column - form, inner, form);
    } else {
        m_centreScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_centreColumn->resize(centreWidth, height);
        m_centre->setGeometry(0, 0, centreWidth, height);
    }
    // Runs once the geometry is final, as it reads the form's position and the column's height.
    revealSettings();
    m_handleStrip->raise();
    refreshPreview();
}

void AssetBrowserPanel::gridGeometryChanged()
{
    // The view can report a resize before m_view is assigned.
    if (!m_view)
        return;
    if (m_model.viewMode == AssetViewMode::List) {
        if (m_view->viewMode() != QListView::ListMode) {
            m_view->setViewMode(QListView::ListMode);
            // Set again after each switch because icon mode's default movement lets the user drag
            // items about.
            m_view->setMovement(QListView::Static);
        }
        // An invalid grid size turns the grid off, so rows take their size from the delegate's
        // hint.
        m_view->setGridSize(QSize());
        m_view->setSpacing(0);
        m_view->setFlow(QListView::TopToBottom);
        m_view->setWrapping(false);
        return;
    }
    if (m_view->viewMode() != QListView::IconMode) {
        m_view->setViewMode(QListView::IconMode);
        m_view->setMovement(QListView::Static);
        // QListView keeps explicitly set flow and wrapping across a mode switch, so the list
        // mode's values have to be undone here.
        m_view->setWrapping(true);
        m_view->setFlow(QListView::LeftToRight);
    }
    // Adaptive columns: as many as fit at least the tile size plus the gaps, sharing the width.
    const double size = m_model.gridSize;
    const int available = std::max(1, m_view->viewport()->width());
    // For 500 pixels and a size of 96 this is int(508 / 104) = 4 columns, and each cell becomes
    // 500 / 4 = 125 wide. The added gap lets the last column go without one; below one column, a
    // single cell of size plus gap is kept.
    const int columns = std::max(1, int((available + kGridSpacing) / (size + kGridSpacing)));
    const int cell = std::max(int(size) + kGridSpacing, available / columns);
    const QSize grid(cell, cardHeight(size) + kGridSpacing);
    // An unchanged grid is not set again, which avoids a new layout of the items on every refresh.
    if (m_view->gridSize() != grid)
        m_view->setGridSize(grid);
}

// Gives the card in grid mode and the row in list mode, in the view's viewport coordinates. A path
// that is filtered out or unknown gives an empty rectangle.
QRect AssetBrowserPanel::itemRect(const std::string& path) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].path != path)
            continue;
        const QRect cell = m_view->visualRect(m_assetModel->index(int(i)));
        if (m_model.viewMode == AssetViewMode::Grid)
            return AssetDelegate::cardRect(QRectF(cell), m_model.gridSize).toRect();
        return cell;
    }
    return {};
}

QRect AssetBrowserPanel::folderRect(const std::string& path) const
{
    // Folder ids are compared in standardized form, so the given path is brought into that form
    // first.
    const std::string id = standardizedPath(path);
    for (size_t i = 0; i < m_folderRows.size(); ++i)
        if (m_folderRows[i].node->id() == id)
            return m_folders->visualRect(m_folderModel->index(int(i)));
    return {};
}

QString AssetBrowserPanel::emptyTitle() const
{
    return m_stack->currentWidget() == m_empty ? m_emptyTitle->text() : QString();
}

const std::optional<QImage>& AssetBrowserPanel::thumbnail(const AssetInfo& asset, const QSize& tile)
{
    // The width alone stands for the tile size in the key, so grid and list pictures of one asset
    // are cached separately.
    const auto key = std::make_pair(asset.path, tile.width());
    auto it = m_thumbnails.find(key);
    if (it == m_thumbnails.end())
        it = m_thumbnails.emplace(key, AssetThumbnail::read(asset, tile)).first;
    return it->second;
}

void AssetBrowserPanel::selectAsset(const std::string& path)
{
    // The path must not refer to a string inside m_items, since the model's change callback can
    // refresh the list during this call; the mouse handler passes its own copy.
    m_model.setSelectedAssetID(path);
    refresh();
}

// ---- Item actions and the handle ----

std::unique_ptr<QMenu> AssetBrowserPanel::contextMenu(const AssetInfo& asset)
{
    // The caller owns the menu. Its actions hold their own copies of the asset and so do not
    // depend on the list while the menu is open.
    auto menu = std::make_unique<QMenu>();
    connect(menu->addAction("Reveal in Finder"), &QAction::triggered, this, [this, asset] { reveal(asset); });
    connect(menu->addAction("Rename"), &QAction::triggered, this, [this, asset] {
        m_model.promptRename(asset);
        refresh();
    });
    return menu;
}

void AssetBrowserPanel::reveal(const AssetInfo& asset)
{
    if (m_reveal)
        m_reveal(QFileInfo(QString::fromStdString(asset.path)).absolutePath());
}

void AssetBrowserPanel::handleHover(bool inside)
{
    // Each push has to be matched by one pop, so the handle decides, and Keep leaves the cursor
    // stack alone when nothing changes.
    switch (m_handle.updateCursor(inside)) {
    case AssetResizeHandle::Cursor::Push: QApplication::setOverrideCursor(Qt::SplitHCursor); break;
    case AssetResizeHandle::Cursor::Pop: QApplication::restoreOverrideCursor(); break;
    case AssetResizeHandle::Cursor::Keep: break;
    }
}

void AssetBrowserPanel::handleDrag(double translation)
{
    // The translation counts from the press, so it has to be added to the width at the start of
    // the drag. The handle is given the present width and answers with the start to use, until
    // handleDragEnd() closes the drag.
    const double start = m_handle.dragChanged(folderColumnWidth());
    m_model.resizeFolderColumn(start, translation, contentWidth());
    relayout();
}

void AssetBrowserPanel::handleDragEnd()
{
    m_handle.dragEnded();
}

void AssetBrowserPanel::showEvent(QShowEvent* event)
{
    EditorPanelFrame::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns.
    // The folders are read again only when the application itself shows the panel.
    if (!event->spontaneous()) {
        m_model.reloadFolderTree();
        refresh();
    }
}

void AssetBrowserPanel::resizeEvent(QResizeEvent* event)
{
    EditorPanelFrame::resizeEvent(event);
    relayout();
}

} // namespace Solvarin
