#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace Solvarin {

/// The splash cards: black, a faint radial glow, the card of the phase and the skip hint, all at one
/// opacity. Takes no pointer input.
class RuntimeSplashOverlay final : public QWidget {
public:
    explicit RuntimeSplashOverlay(QWidget* parent = nullptr);

    void setOpacity(double opacity);
    void setPhase(int phase);
    double opacity() const { return m_opacity; }
    int phase() const { return m_phase; }

    /// The first image that loads from `<resources>/<name>.<extension>` or
    /// `<resources>/Runtime/Resources/<name>.<extension>`; none when neither does.
    static std::optional<QImage> loadImage(const std::string& resourceFolder, const std::string& name,
        const std::string& extension);
    /// The player's resource folder: `Resources/` beside the programs' folder (`build/Resources` for `build/bin`).
    static std::string resourceFolder();
    /// The three card images, each read once per process.
    static const std::optional<QImage>& solvarinImage();
    static const std::optional<QImage>& solvarinEngineImage();
    static const std::optional<QImage>& creditLogoImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity = 1.0;
    int m_phase = 0;
};

} // namespace Solvarin
