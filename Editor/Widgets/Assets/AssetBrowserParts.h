#pragma once

#include "UI/Assets/AssetFilter.h"
#include "UI/State/EditorRecords.h"
#include "UI/Assets/ImportOptions.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

/// The fill of the asset browser's fields and list rows.
inline QColor fieldColor() { return QColor::fromRgbF(0.09f, 0.10f, 0.12f); }

/// Pictures of assets: the image file of a texture or an HDRI, the type's icon tile for everything else
/// and for images that cannot be read. Main thread.
class AssetThumbnail {
public:
    /// Images above this size on a side are not decoded: the icon tile shows instead.
    static constexpr int kMaximumSide = 16384;
    /// The image of a texture or HDRI file, read header first and decoded scaled to fill `tile`; none for
    /// other types (their file is never opened), for an unreadable or damaged file and an oversized image.
    static std::optional<QImage> read(const AssetInfo& asset, const QSize& tile);
    /// The icon of the type: "cube.fill", "photo.fill", "sparkles", ... "flame.fill".
    static const char* icon(AssetInfo::AssetType type);
    /// The image (filled, cut by the clip) or the icon tile, clipped to `radius`.
    static void paint(QPainter& painter, const QRectF& rect, double radius, AssetInfo::AssetType type,
        const std::optional<QImage>& image);
};

/// One scale field with three fraction digits in the user's locale: a committed entry is stored as at
/// least 0.0001 (not-a-number too); text that is no number leaves the value. Main thread.
class ScaleField final : public QWidget {
public:
    ScaleField(std::function<void(double)> commit, QWidget* parent = nullptr);
    void setValue(double value);
    QLineEdit* field() const { return m_field; }
    static constexpr double kMinimum = 0.0001;
    /// The stored value for a typed text, or none when it is no number.
    static std::optional<double> parse(const QString& text);

private:
    QLineEdit* m_field = nullptr;
    std::function<void(double)> m_commit;
    double m_value = 1.0;
};

/// The model options: "Scale" and the four switches, each writing only its own field through `changed`.
/// With `offerReset`, a "Reset" button on the scale row asks for the defaults.
class ModelOptionsForm final : public QWidget {
public:
    ModelOptionsForm(bool offerReset, std::function<void(const ModelImportOptions&)> changed, QWidget* parent = nullptr);
    void setOptions(const ModelImportOptions& options);
    const ModelImportOptions& options() const { return m_options; }

private:
    ModelImportOptions m_options;
    std::function<void(const ModelImportOptions&)> m_changed;
    ScaleField* m_scale = nullptr;
    QCheckBox* m_flipUVs = nullptr;
    QCheckBox* m_onlyLOD0 = nullptr;
    QCheckBox* m_merge = nullptr;
    QCheckBox* m_preserve = nullptr;
};

/// The settings form of the selected asset: header, the section of its type (model, texture, HDRI, or the
/// "No import settings" text) and "Apply" and "Reimport". Edits change only the three values it is given.
class AssetImportSettingsPanel final : public QWidget {
public:
    struct Bindings {
        ModelImportOptions* model = nullptr;
        TextureImportOptions* texture = nullptr;
        HdriImportOptions* hdri = nullptr;
        std::function<void()> onApply;
        std::function<void()> onReimport;
    };
    explicit AssetImportSettingsPanel(QWidget* parent = nullptr);
    /// Rebuilds the form for `asset` over the bound values.
    void show(const AssetInfo& asset, Bindings bindings);
    /// Where the section of the asset's type ends, from the form's top, with the form at its preferred
    /// height; 0 before the first `show`.
    int sectionBottom() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_outer = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    Bindings m_bindings;
};

/// The hover preview card: the asset's thumbnail (140 high), name, relative path (two lines) and type.
class AssetHoverPreview final : public QWidget {
public:
    static constexpr int kWidth = 240;
    explicit AssetHoverPreview(QWidget* parent = nullptr);
    /// Reads the image again each time an asset is shown.
    void show(const AssetInfo& asset);
    const std::optional<AssetInfo>& asset() const { return m_asset; }
    bool hasImage() const { return m_image.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<AssetInfo> m_asset;
    std::optional<QImage> m_image;
    QLabel* m_name = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_type = nullptr;
};

/// The type filter's tabs in their order, sideways scrolling without a bar; a press selects its case.
class FilterTabs final : public QWidget {
public:
    FilterTabs(std::function<void(AssetFilter)> select, QWidget* parent = nullptr);
    void setSelected(AssetFilter filter);
    /// The tab of a case (object name "filter:" and the raw value).
    QToolButton* tab(AssetFilter filter) const;

private:
    std::function<void(AssetFilter)> m_select;
};

} // namespace Solvarin
