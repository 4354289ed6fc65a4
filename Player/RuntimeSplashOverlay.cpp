/*
 * Paints the splash from two stored values, opacity and phase, whose setters queue a repaint. The
 * card images come from the resource folder on first use and are then kept in function-local
 * statics. Each paint lays down the background, then the card for the phase, then the skip hint,
 * so a missing image leaves the rest intact.
 */
#include "Player/RuntimeSplashOverlay.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

#include <filesystem>

namespace Solvarin {

namespace {

constexpr int kCardInset = 80;
constexpr const char* kCreditLine = "ASSETS COURTESY OF THEIR CREATORS";
constexpr const char* kSkipHint = "PRESS ANY KEY TO SKIP";

// The size is in points, but absolute letter spacing is in pixels, so the two do not scale
// together on a high-density screen.
QFont monospaced(double pointSize, double tracking)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

/// `image` scaled to fit `bounds` (never past `maxSize`) with its aspect ratio, centred on `centre`.
QRectF fitted(const QImage& image, QSizeF bounds, QSizeF maxSize, QPointF centre)
{
    // Small images are enlarged too. In a 1280x720 widget the card area is 1120x560, so a square
    // logo limited to 610x610 is drawn at 560x560.
    QSizeF size = image.size();
    size.scale(bounds.boundedTo(maxSize), Qt::KeepAspectRatio);
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

} // namespace

RuntimeSplashOverlay::RuntimeSplashOverlay(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RuntimeSplashOverlay::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void RuntimeSplashOverlay::setPhase(int phase)
{
    m_phase = phase;
    update();
}

std::optional<QImage> RuntimeSplashOverlay::loadImage(
    const std::string& resourceFolder, const std::string& name, const std::string& extension)
{
    // An empty folder would turn the candidates into paths relative to the working directory.
    if (resourceFolder.empty())
        return std::nullopt;
    const std::string file = name + "." + extension;
    const std::filesystem::path folder(resourceFolder);
    for (const std::filesystem::path& candidate : {folder / file, folder / "Runtime" / "Resources" / file}) {
        QImage image(QString::fromStdString(candidate.string()));
        // QImage is null both for a missing file and for one it cannot decode, so either case
        // moves on to the next candidate.
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

std::string RuntimeSplashOverlay::resourceFolder()
{
    // applicationDirPath needs a live application object.
    if (!QCoreApplication::instance())
        return {};
    return (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path() / "Resources")
        .string();
}

const std::optional<QImage>& RuntimeSplashOverlay::solvarinImage()
{
    // The first call decides for the whole process: a failed load is kept as well, so call this
    // only once the application object exists.
    static const std::optional<QImage> image = loadImage(resourceFolder(), "solvarin-studios", "png");
    return image;
}

const std::optional<QImage>& RuntimeSplashOverlay::solvarinEngineImage()
{
    static const std::optional<QImage> image = loadImage(resourceFolder(), "solvarin-engine", "png");
    return image;
}

const std::optional<QImage>& RuntimeSplashOverlay::creditLogoImage()
{
    static const std::optional<QImage> image = loadImage(resourceFolder(), "asset-library-logo", "png");
    return image;
}

void RuntimeSplashOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Applies to everything drawn below, so the background fades together with the card. The
    // stored value itself stays unclamped.
    painter.setOpacity(std::clamp(m_opacity, 0.0, 1.0));
    const QRectF area = rect();
    painter.fillRect(area, Qt::black);
    QRadialGradient glow(area.center(), 620);
    glow.setColorAt(0, QColor(255, 255, 255, qRound(0.035 * 255)));
    // Past the 620 pixel radius the gradient continues with its last colour, so the corners stay
    // black.
    glow.setColorAt(1, Qt::black);
    painter.fillRect(area, glow);

    const QRectF card = area.adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
    if (m_phase == 0 && solvarinImage()) {
        painter.drawImage(fitted(*solvarinImage(), card.size(), {610, 610}, card.center()), *solvarinImage());
    } else if (m_phase == 1 && solvarinEngineImage()) {
        painter.drawImage(
            fitted(*solvarinEngineImage(), card.size(), {820, 540}, card.center()), *solvarinEngineImage());
    } else if (m_phase == 2) {
        const QFont font = monospaced(10, 2.4);
        const QFontMetricsF metrics(font);
        const double textHeight = metrics.height();
        QRectF logo;
        QImage inverted;
        if (creditLogoImage()) {
            // The conversion yields a separate image with an alpha channel, leaving the cached one
            // unchanged. InvertRgb keeps alpha, so dark artwork turns light on black while
            // transparent areas stay transparent.
            inverted = creditLogoImage()->convertToFormat(QImage::Format_ARGB32);
            inverted.invertPixels(QImage::InvertRgb);
            // Only the size matters here; the position is set once the stack height is known.
            logo = fitted(inverted, card.size(), {520, 150}, {});
        }
        // Logo, 32 pixel gap and text are centred as one block. A 100 pixel logo with 12 pixel
        // text makes 144, so the top lies 72 above the centre. Without a logo, the text alone is
        // centred.
        const double stack = (logo.isEmpty() ? 0.0 : logo.height() + 32) + textHeight;
        double top = card.center().y() - stack / 2;
        if (!logo.isEmpty()) {
            logo.moveTo(card.center().x() - logo.width() / 2, top);
            painter.drawImage(logo, inverted);
            top += logo.height() + 32;
        }
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, qRound(0.48 * 255)));
        painter.drawText(QRectF(card.left(), top, card.width(), textHeight), Qt::AlignCenter,
            QCoreApplication::translate("RuntimeSplashOverlay", kCreditLine));
    }

    const QFont hintFont = monospaced(9, 2.2);
    const double hintHeight = QFontMetricsF(hintFont).height();
    painter.setFont(hintFont);
    painter.setPen(QColor(255, 255, 255, qRound(0.22 * 255)));
    // The hint's box ends 28 pixels above the widget's bottom edge, measured from the full area
    // and not the inset card.
    painter.drawText(QRectF(area.left(), area.bottom() - 28 - hintHeight, area.width(), hintHeight),
        Qt::AlignCenter, QCoreApplication::translate("RuntimeSplashOverlay", kSkipHint));
}

} // namespace Solvarin
