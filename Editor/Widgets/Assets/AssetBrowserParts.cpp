/*
 * Reads and paints asset thumbnails, and builds the model options form, the import settings card,
 * the hover card and the row of type tabs. User edits leave through callbacks or are written into
 * options bound from outside, while setting a value from code only updates the control, so state
 * can be pushed in without being reported back. The settings card rebuilds its body for each asset
 * it is given. The hover card reads its image once when shown and its paint event redraws the kept
 * copy, so repainting does not touch the disk.
 */
#include "Widgets/Assets/AssetBrowserParts.h"

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/PanelParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Solvarin {

using namespace PanelParts;

namespace {

// Shared by the icon tile of a thumbnail and the fill of a selected filter tab, so a change here
// shows in both.
QColor tileColor()
{
    return QColor::fromRgbF(0.155f, 0.173f, 0.207f);
}

// The title doubles as the object name, so renaming a toggle also changes the name it is found by.
QCheckBox* toggle(const char* title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(title);
    box->setFont(EditorTheme::fontBody());
    setTextColor(box, EditorTheme::primaryText());
    return box;
}

/// A rounded card: the fill, a hairline and the clip of `radius`.
void paintCard(QWidget& widget, double radius)
{
    QPainter painter(&widget);
    paintRounded(painter, QRectF(widget.rect()), radius, fieldColor(), EditorTheme::hairline());
}

constexpr const char* kPreserveHelp
    = "Keeps authored nodes and pivots separate for doors, clock hands, fans, and other moving parts.";

} // namespace

// ---- Thumbnails ----

std::optional<QImage> AssetThumbnail::read(const AssetInfo& asset, const QSize& tile)
{
    // Other asset types yield no image, and paint() then draws their icon instead.
    if (asset.type != AssetInfo::AssetType::Texture && asset.type != AssetInfo::AssetType::Hdri)
        return std::nullopt;
    QImageReader reader(QString::fromStdString(asset.path));
    const QSize size = reader.size();
    // The dimensions are checked before read() decodes the pixels, so an oversized picture is
    // turned away without the cost of decoding it. A file whose size the reader cannot tell is
    // turned away here too.
    if (!size.isValid() || size.width() > kMaximumSide || size.height() > kMaximumSide)
        return std::nullopt;
    // Lets the decoder produce a small image directly when the format can. The result covers the
    // tile: 4000x2000 for a 100x100 tile is read at 200x100. boundedTo() stops the decoder from
    // enlarging: 50x50 would scale to 100x100 and is held at 50x50.
    if (tile.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(size.scaled(tile, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches formats that could not scale while decoding, so a full-size image is not kept for a
    // small tile. One up to twice the tile on both sides stays as it is, since paint() fits it to
    // the rectangle anyway.
    if (tile.isValid() && (image.width() > tile.width() * 2 || image.height() > tile.height() * 2))
        image = image.scaled(tile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

const char* AssetThumbnail::icon(AssetInfo::AssetType type)
{
    switch (type) {
    case AssetInfo::AssetType::Model: return "cube.fill";
    case AssetInfo::AssetType::Texture: return "photo.fill";
    case AssetInfo::AssetType::Hdri: return "sparkles";
    case AssetInfo::AssetType::Audio: return "speaker.wave.2.fill";
    case AssetInfo::AssetType::Material: return "paintpalette.fill";
    case AssetInfo::AssetType::Scene: return "film";
    case AssetInfo::AssetType::Volume: return "flame.fill";
    }
    // Reached only for a value outside the listed cases. The switch has no default, so a compiler
    // can warn when a new asset type lacks an icon.
    return "cube.fill";
}

// Fills the rectangle with the image, or with a tile and the type's icon when there is none. The
// painter's state is saved and restored around it, so the clip, font and pen set here do not leak
// into the caller's drawing.
void AssetThumbnail::paint(QPainter& painter, const QRectF& rect, double radius, AssetInfo::AssetType type,
    const std::optional<QImage>& image)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip the caller has already set; replacing it could let the image spill
    // outside that area.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (image) {
        // Scales to cover and centres the overflow. A 200x100 image in a 100x100 rectangle keeps
        // its size and starts 50 to the left, so the clip cuts 50 off each side.
        const QSizeF filled = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - filled.width() / 2, rect.center().y() - filled.height() / 2,
            filled.width(), filled.height());
        painter.drawImage(target, *image);
    } else {
        QPainterPath tile;
        tile.addRoundedRect(rect, 8, 8);
        painter.fillPath(tile, tileColor());
        QFont font = EditorTheme::fontBody();
        font.setPointSizeF(20);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(EditorTheme::secondaryText());
        painter.drawText(rect, Qt::AlignCenter, EditorSymbols::glyph(icon(type)));
    }
    painter.restore();
}

// ---- Scale field and model options ----

ScaleField::ScaleField(std::function<void(double)> commit, QWidget* parent)
    : QWidget(parent)
    , m_commit(std::move(commit))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setObjectName("scaleField");
    m_field->setFont(EditorTheme::fontMono());
    m_field->setAlignment(Qt::AlignRight);
    m_field->setFixedWidth(80);
    m_field->setFrame(false);
    m_field->setTextMargins(6, 4, 6, 4);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, fieldColor());
    palette.setColor(QPalette::Text, EditorTheme::primaryText());
    m_field->setPalette(palette);
    row->addWidget(m_field);
    // Text that does not parse is dropped and the last value comes back. The field is rewritten
    // from m_value after the commit, so clamped input shows as its clamped number, and a value
    // that the callback itself sets through setValue() is the one displayed.
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        if (const std::optional<double> value = parse(m_field->text())) {
            m_value = *value;
            m_commit(*value);
        }
        setValue(m_value);
    });
    setValue(m_value);
}

// Does not call the commit callback: editingFinished comes from the user's editing, not from
// setText(). The value is taken as given, since only parse() applies the minimum.
void ScaleField::setValue(double value)
{
    m_value = value;
    m_field->setText(QLocale().toString(value, 'f', 3));
}

// Reads the number in the user's locale, matching how setValue() writes it, so a German locale
// takes "1,5" as one and a half. Empty or non-numeric text gives nullopt, and zero or a negative
// number is raised to kMinimum.
std::optional<double> ScaleField::parse(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    // NaN needs its own test: std::max(NaN, kMinimum) compares false and would return the NaN.
    return std::isnan(value) ? kMinimum : std::max(value, kMinimum);
}

// m_options is the form's working copy. Each control changes one field of it and then reports the
// whole struct, so the receiver can replace its options without merging.
ModelOptionsForm::ModelOptionsForm(
    bool offerReset, std::function<void(const ModelImportOptions&)> changed, QWidget* parent)
    : QWidget(parent)
    , m_changed(std::move(changed))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* scaleRow = new QHBoxLayout;
    scaleRow->setSpacing(8);
    scaleRow->addWidget(label("Scale", EditorTheme::fontBody(), EditorTheme::secondaryText(), this));
    m_scale = new ScaleField(
        [this](double value) {
            m_options.scale = value;
            m_changed(m_options);
        },
        this);
    scaleRow->addWidget(m_scale);
    scaleRow->addStretch(1);
    if (offerReset) {
        auto* reset = new QPushButton("Reset", this);
        reset->setObjectName("resetOptions");
        // setOptions() is silent, so the reset has to report the default options itself.
        connect(reset, &QPushButton::clicked, this, [this] {
            setOptions(ModelImportOptions {});
            m_changed(m_options);
        });
        scaleRow->addWidget(reset);
    }
    column->addLayout(scaleRow);
    // Ties one checkbox to one bool member of the options. It listens to clicked, which
    // setChecked() does not emit; with toggled, setOptions() would report back once for each box
    // it changed.
    auto bind = [this, column](const char* title, bool ModelImportOptions::*field) {
        QCheckBox* box = toggle(title, this);
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
            m_options.*field = on;
            m_changed(m_options);
        });
        column->addWidget(box);
        return box;
    };
    m_flipUVs = bind("Flip UVs", &ModelImportOptions::flipUVs);
    m_onlyLOD0 = bind("Import LOD0 Only", &ModelImportOptions::onlyLOD0);
    m_merge = bind("Merge Static Meshes", &ModelImportOptions::mergeStaticMeshes);
    m_preserve = bind("Preserve Moving Parts", &ModelImportOptions::preserveNodeHierarchy);
    m_preserve->setToolTip(kPreserveHelp);
    // Comes last because setOptions() uses the scale field and all four boxes, which must exist by
    // then.
    setOptions(m_options);
}

// Replaces the working copy and brings every control in line with it, without calling the changed
// callback.
void ModelOptionsForm::setOptions(const ModelImportOptions& options)
{
    m_options = options;
    m_scale->setValue(options.scale);
    m_flipUVs->setChecked(options.flipUVs);
    m_onlyLOD0->setChecked(options.onlyLOD0);
    m_merge->setChecked(options.mergeStaticMeshes);
    m_preserve->setChecked(options.preserveNodeHierarchy);
}

// ---- Per-asset settings ----

AssetImportSettingsPanel::AssetImportSettingsPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("assetSettings");
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(10, 10, 10, 10);
}

// Rebuilds the controls for one asset and binds them to its options. The binding that matches the
// asset's type must point at live options, which have to stay alive while these controls can be
// used: edits are written there at once, not held until "Apply". Only the body is shown here; the
// panel's own visibility is left to the caller.
void AssetImportSettingsPanel::show(const AssetInfo& asset, Bindings bindings)
{
    m_bindings = std::move(bindings);
    // A fresh body each time, shown at once: a layout counts no widget that is still hidden.
    if (m_body) {
        // Hiding takes the old body out of the layout at once. Its deletion waits for the event
        // loop, so a button in it whose click led to this call is not destroyed while still
        // emitting.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(label("Asset Settings", EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), m_body));
    // The name takes the rest of the row and sits at its trailing edge; a long one is cut short.
    QLabel* name = elidedLabel(QString::fromStdString(asset.name), EditorTheme::fontCaption(), EditorTheme::secondaryText(), m_body);
    name->setObjectName("settingsAssetName");
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(name, 1);
    m_column->addLayout(header);
    m_column->addWidget(new Divider(m_body));

    auto* section = new QWidget(m_body);
    section->setObjectName("settingsSection");
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    switch (asset.type) {
    case AssetInfo::AssetType::Model: {
        auto* form = new ModelOptionsForm(
            false, [this](const ModelImportOptions& options) { *m_bindings.model = options; }, section);
        form->setOptions(*m_bindings.model);
        rows->addWidget(form);
        break;
    }
    case AssetInfo::AssetType::Texture: {
        const std::pair<const char*, bool TextureImportOptions::*> toggles[] = {{"sRGB", &TextureImportOptions::srgb},
            {"Flip Y", &TextureImportOptions::flipY}, {"Normal Map", &TextureImportOptions::normalMap}};
        for (const auto& [title, field] : toggles) {
            QCheckBox* box = toggle(title, section);
            box->setChecked(m_bindings.texture->*field);
            // The handler looks up the binding when clicked, not when built. The member pointer is
            // captured as field = field because C++17 lambdas cannot capture a structured binding
            // by name.
            connect(box, &QCheckBox::clicked, this, [this, field = field](bool on) { m_bindings.texture->*field = on; });
            rows->addWidget(box);
        }
        break;
    }
    case AssetInfo::AssetType::Hdri: {
        QCheckBox* box = toggle("Flip Y", section);
        box->setChecked(m_bindings.hdri->flipY);
        connect(box, &QCheckBox::clicked, this, [this](bool on) { m_bindings.hdri->flipY = on; });
        rows->addWidget(box);
        break;
    }
    default:
        rows->addWidget(label("No import settings for this asset type.", EditorTheme::fontBody(),
            EditorTheme::secondaryText(), section));
    }
    m_column->addWidget(section);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* apply = new QPushButton("Apply", m_body);
    apply->setObjectName("applySettings");
    // Either callback may be left empty, in which case its button does nothing.
    connect(apply, &QPushButton::clicked, this, [this] { if (m_bindings.onApply) m_bindings.onApply(); });
    auto* reimport = new QPushButton("Reimport", m_body);
    reimport->setObjectName("reimportAsset");
    setProminent(reimport, EditorTheme::accent());
    // As tall as "Apply", so the row keeps one height.
    reimport->setFixedHeight(apply->sizeHint().height());
    connect(reimport, &QPushButton::clicked, this, [this] { if (m_bindings.onReimport) m_bindings.onReimport(); });
    buttons->addWidget(apply);
    buttons->addWidget(reimport);
    buttons->addStretch(1);
    m_column->addLayout(buttons);
    m_outer->addWidget(m_body);
    m_body->show();
}

// Gives the height from the panel's top to the end of the settings section, leaving out the
// buttons, or 0 before the first show(). It adds up size hints rather than geometry, so it does
// not depend on the layout having run. With a header of 18, a divider of 1 and a section of 60, it
// is 10 + 18 + 10 + 1 + 10 + 60 = 109.
int AssetImportSettingsPanel::sectionBottom() const
{
    if (!m_column)
        return 0;
    int bottom = m_outer->contentsMargins().top();
    for (int i = 0; i < m_column->count(); ++i) {
        QLayoutItem* item = m_column->itemAt(i);
        bottom += item->sizeHint().height();
        // Must match the object name given in show(); otherwise the loop would run on and count
        // the button row as well.
        if (item->widget() && item->widget()->objectName() == "settingsSection")
            break;
        bottom += m_column->spacing();
    }
    return bottom;
}

void AssetImportSettingsPanel::paintEvent(QPaintEvent*)
{
    paintCard(*this, 4);
}

// ---- Hover preview ----

AssetHoverPreview::AssetHoverPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("hoverPreview");
    // Lets mouse events through to whatever lies beneath, so the card does not take the hover when
    // it appears under the cursor.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // Reserves room for the image, which is painted and is not a widget. The 140 must agree with
    // the size read in show() and the rectangle in paintEvent().
    column->addSpacing(140);
    m_name = label({}, EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), this);
    m_name->setObjectName("previewName");
    m_path = label({}, EditorTheme::fontCaption(), EditorTheme::secondaryText(), this);
    m_path->setObjectName("previewPath");
    m_path->setWordWrap(true);
    m_path->setMaximumHeight(QFontMetrics(EditorTheme::fontCaption()).lineSpacing() * 2);
    m_type = label({}, EditorTheme::fontCaption(), EditorTheme::secondaryText(), this);
    m_type->setObjectName("previewType");
    column->addWidget(m_name);
    column->addWidget(m_path);
    column->addWidget(m_type);
    hide();
}

// Reads the image straight away, on the calling thread, at the size of the painted area.
// adjustSize() follows the texts because a path that wraps to a second line makes the card taller.
void AssetHoverPreview::show(const AssetInfo& asset)
{
    m_asset = asset;
    m_image = AssetThumbnail::read(asset, QSize(kWidth - 20, 140));
    const int nameWidth = kWidth - 20;
    m_name->setText(QFontMetrics(m_name->font()).elidedText(QString::fromStdString(asset.name), Qt::ElideRight, nameWidth));
    m_path->setText(QString::fromStdString(asset.relativePath));
    m_type->setText(QString::fromStdString(typeLabel(asset.type)));
    adjustSize();
    // Qualified because show(asset) hides the base class's show().
    QWidget::show();
    raise();
    // A card that is already visible gets no repaint from show(), so moving to another asset of
    // the same card size could leave the old image in place.
    update();
}

void AssetHoverPreview::paintEvent(QPaintEvent*)
{
    paintCard(*this, 12);
    // No asset is set until the first show(), so only the card is drawn before that.
    if (!m_asset)
        return;
    QPainter painter(this);
    AssetThumbnail::paint(painter, QRectF(10, 10, width() - 20, 140), 10, m_asset->type, m_image);
}

// ---- Filter tabs ----

namespace {

constexpr QSize kFilterTabPadding(8, 4);

// Draws itself entirely, without the style's button look; the checked state alone decides the
// fill, outline and text colour.
class FilterTab final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool selected = isChecked();
        QColor outline = EditorTheme::accent();
        outline.setAlphaF(0.6f);
        paintRounded(painter, QRectF(rect()), 3, selected ? tileColor() : QColor(Qt::transparent),
            selected ? outline : EditorTheme::hairline());
        painter.setFont(EditorTheme::fontBody());
        painter.setPen(selected ? EditorTheme::primaryText() : EditorTheme::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    /// The title's line, padded by 8 across and 4 above and below.
    QSize sizeHint() const override
    {
        // Measures with the font that paintEvent() draws with; if the two differed, titles could
        // be cut off. A title 30 wide gets a tab 46 wide.
        const QFontMetrics metrics(EditorTheme::fontBody());
        return QSize(metrics.horizontalAdvance(text()) + 2 * kFilterTabPadding.width(),
            metrics.height() + 2 * kFilterTabPadding.height());
    }
};

} // namespace

FilterTabs::FilterTabs(std::function<void(AssetFilter)> select, QWidget* parent)
    : QWidget(parent)
    , m_select(std::move(select))
{
    setObjectName("filterTabs");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (AssetFilter filter : kAllAssetFilters) {
        auto* tab = new FilterTab(strip);
        tab->setObjectName(QString("filter:") + qt(rawValue(filter)));
        tab->setText(qt(title(filter)));
        tab->setCheckable(true);
        tab->setFocusPolicy(Qt::NoFocus);
        // A click on a checkable button flips it first, so clicking the selected tab would leave
        // none checked; setSelected() checks it again. The callback runs for that click too, with
        // the filter unchanged.
        connect(tab, &QToolButton::clicked, this, [this, filter] {
            setSelected(filter);
            m_select(filter);
        });
        row->addWidget(tab);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // Taken after the tabs are added, since the strip's height comes from them. Without it the
    // scroll area would use its own size hint instead of hugging one row.
    scroll->setFixedHeight(strip->sizeHint().height());
    outer->addWidget(scroll);
    setSelected(AssetFilter::All);
}

// Keeps exactly one tab checked, as the tabs are not in an exclusive button group. It does not
// call the select callback. Every filter in kAllAssetFilters needs its tab by now, because the
// lookup result is used unchecked.
void FilterTabs::setSelected(AssetFilter filter)
{
    for (AssetFilter each : kAllAssetFilters)
        tab(each)->setChecked(each == filter);
}

// Finds the tab by the object name the constructor gave it, searching through the scroll area to
// the strip, so the "filter:" prefix must stay the same in both places. A filter without a tab
// gives null.
QToolButton* FilterTabs::tab(AssetFilter filter) const
{
    return findChild<QToolButton*>(QString("filter:") + qt(rawValue(filter)));
}

} // namespace Solvarin
