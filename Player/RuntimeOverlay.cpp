/*
 * Measures and paints a card of two wrapped texts, and places it above a button in a layer.
 * Sizing, painting and `messageLines` each build fresh `TextBlock` layouts from the same fonts,
 * paddings and text width, so the card's height fits what is drawn without a cache to keep
 * current. A change of text asks the parent layout for new sizes, then repaints. An offset or
 * width rule changed in one of these methods has to change in the others.
 */
#include "Player/RuntimeOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Solvarin {

namespace {

constexpr double kCornerRadius = 18;

/// One text laid out at a width: each line-feed paragraph its own layout, lines centred and stacked from
/// y = 0; a word longer than the width is broken where it must be.
struct TextBlock {
    // Held by pointer because a `QTextLayout` can be neither copied nor moved, which a growing
    // vector would need.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;

    TextBlock(const QString& text, const QFont& font, double width)
    {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font);
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                // The width must be set first: it decides where the line breaks, and so its height
                // and where the next one starts. `height` runs on across paragraphs, stacking them
                // in one coordinate system.
                line.setLineWidth(width);
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout->endLayout();
            paragraphs.push_back(std::move(layout));
        }
    }

    void draw(QPainter& painter, QPointF origin) const
    {
        // Each line already carries its own y, so all paragraphs share one origin.
        for (const auto& paragraph : paragraphs)
            paragraph->draw(&painter, origin);
    }
};

/// The widest paragraph of `text` on one line.
double naturalWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    return widest;
}

} // namespace

RuntimeOverlay::RuntimeOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("runtimeOverlay");
    // Leaves the corners outside the rounded card see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Agrees with the `hasHeightForWidth` override, so a layout asks for the height at the width
    // it really gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RuntimeOverlay::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    // `updateGeometry` makes the parent layout ask for the size hints again; `update` alone would
    // repaint the new text in the old size.
    m_title = title;
    updateGeometry();
    update();
}

void RuntimeOverlay::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    updateGeometry();
    update();
}

QFont RuntimeOverlay::titleFont() const
{
    QFont f = font();
    f.setPointSizeF(kTitlePoints);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont RuntimeOverlay::messageFont() const
{
    QFont f = font();
    f.setPointSizeF(kMessagePoints);
    f.setWeight(QFont::Medium);
    return f;
}

QSize RuntimeOverlay::sizeHint() const
{
    const double text = std::max(naturalWidth(m_title, titleFont()), naturalWidth(m_message, messageFont()));
    // Rounded up so that a fraction of a pixel does not wrap the longest line: a text 200.3 wide
    // gives 201 + 48 = 249.
    const int width = int(std::ceil(text)) + 2 * kPaddingX;
    return QSize(width, heightForWidth(width));
}

QSize RuntimeOverlay::minimumSizeHint() const
{
    // A few characters a line, and the one-line height: the height at a given width is heightForWidth's, and
    // a minimum taken at the narrowest width would stretch the window to that many lines.
    const int width = 2 * kPaddingX + 4 * QFontMetrics(messageFont()).averageCharWidth();
    return QSize(width, sizeHint().height());
}

int RuntimeOverlay::heightForWidth(int width) const
{
    // At least 1, so a card narrower than its padding still lays out with a positive width.
    const double text = std::max(1, width - 2 * kPaddingX);
    const TextBlock title(m_title, titleFont(), text), message(m_message, messageFont(), text);
    // With a title 24 high and two message lines of 16 each: 40 + 24 + 12 + 32 = 108.
    return int(std::ceil(2 * kPaddingY + title.height + kSpacing + message.height));
}

std::vector<QRectF> RuntimeOverlay::messageLines() const
{
    const double text = std::max(1, width() - 2 * kPaddingX);
    const TextBlock title(m_title, titleFont(), text), message(m_message, messageFont(), text);
    // The same origin at which `paintEvent` draws the message.
    const QPointF origin(kPaddingX, kPaddingY + title.height + kSpacing);
    std::vector<QRectF> lines;
    for (const auto& paragraph : message.paragraphs)
        for (int i = 0; i < paragraph->lineCount(); ++i)
            lines.push_back(paragraph->lineAt(i).naturalTextRect().translated(origin));
    return lines;
}

void RuntimeOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, QColor::fromRgbF(0, 0, 0, 0.68f));
    const double text = std::max(1, width() - 2 * kPaddingX);
    const TextBlock title(m_title, titleFont(), text), message(m_message, messageFont(), text);
    painter.setPen(Qt::white);
    title.draw(painter, QPointF(kPaddingX, kPaddingY));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.76f));
    message.draw(painter, QPointF(kPaddingX, kPaddingY + title.height + kSpacing));
}

void layOutRuntimeOverlay(QWidget& layer, RuntimeOverlay& card, QWidget& button)
{
    // The layer owns the layout and must not have one yet. Adding the card and the button also
    // makes them children of the layer.
    auto* column = new QVBoxLayout(&layer);
    column->setSpacing(RuntimeOverlay::kSpacing);
    // Equal stretches above and below share the spare height, which keeps the pair centred
    // vertically.
    column->addStretch(1);
    column->addWidget(&card, 0, Qt::AlignHCenter);
    column->addWidget(&button, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace Solvarin
