#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace Solvarin {

/// The player's message card: a title over a message, padded on a dark rounded card. The card takes its
/// content's size up to the width its parent gives it; beyond that the message wraps with centred lines,
/// at word ends, or inside a word longer than a line (a long path). Paints only; main thread.
class RuntimeOverlay final : public QWidget {
public:
    static constexpr int kPaddingX = 24;
    static constexpr int kPaddingY = 20;
    static constexpr int kSpacing = 12;
    static constexpr double kTitlePoints = 20;
    static constexpr double kMessagePoints = 13;

    explicit RuntimeOverlay(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    const QString& title() const { return m_title; }
    const QString& message() const { return m_message; }
    /// The message's font: 13 points, medium weight.
    QFont messageFont() const;

    /// The drawn message's lines at the card's current width, in card coordinates, top to bottom.
    std::vector<QRectF> messageLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    QString m_title;
    QString m_message;
};

/// Lays out the play window's launch-failure layer: `card` centred in `layer`, `button` 12 points below it.
/// The card's height follows the width it gets, so the layer is stretches around the pair rather than a
/// centred layout (which would size the card for its one-line width).
void layOutRuntimeOverlay(QWidget& layer, RuntimeOverlay& card, QWidget& button);

} // namespace Solvarin
