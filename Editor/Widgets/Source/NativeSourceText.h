#pragma once

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;

namespace Solvarin {

class EditorScheduler;

/// One coloured range of a source text, in UTF-16 code units; kinds 0 keyword, 1 number, 2 string, 3 comment.
struct SourceToken {
    int location = 0;
    int length = 0;
    int kind = 0;
    bool operator==(const SourceToken&) const = default;
};

/// The result of one colouring analysis: tokens in rule order (a later one wins where they overlap) and
/// the offsets at which lines start.
struct SourceAnalysis {
    std::vector<SourceToken> tokens;
    std::vector<int> lineStarts {0};
};

/// The four colouring rules and the analysis. Any thread: the expressions are built once.
class SourceHighlighter {
public:
    static constexpr int kColourLimit = 500'000;
    /// Keyword, number, string and comment ("#" comments for "py", "//" and block comments otherwise).
    static const std::array<QRegularExpression, 4>& rules(bool python);
    /// Tokens only up to `kColourLimit` code units; line starts always.
    static SourceAnalysis analyse(const QString& text, const QString& language);
};

/// The source editor: a monospaced, non-wrapping text view with a 52-point line-number area, its own find
/// bar, undo, and a colouring pass 120 ms after the text stops changing (analysed on a background queue;
/// colours are layout formats, never undo steps). Main thread; the scheduler outlives it.
class NativeSourceText final : public QWidget {
public:
    static constexpr double kColourDelay = 0.12;
    static constexpr int kRulerWidth = 52;
    /// The text's inset from the ruler and the view's right edge, and from its top and bottom.
    static constexpr int kInsetX = 14;
    static constexpr int kInsetY = 16;

    explicit NativeSourceText(EditorScheduler& scheduler, QWidget* parent = nullptr);
    ~NativeSourceText() override;

    /// Replaces the buffer when it differs: clears the undo history, colours and reports the undo state.
    void setText(const QString& text);
    QString text() const;
    void setLanguage(const QString& language) { m_language = language; }
    void setEditable(bool editable);
    /// Each change of the value opens the find bar.
    void setFindRequest(uint64_t request);

    /// A user edit, with the whole text.
    std::function<void(const QString&)> onTextEdited;
    std::function<void(bool canUndo, bool canRedo)> onUndoStatus;

    QPlainTextEdit* editor() const;
    QWidget* findBar() const { return m_findBar; }
    const std::vector<int>& lineStarts() const { return m_lineStarts; }
    /// The line number shown beside the block starting at `position`.
    int lineNumberAt(int position) const;
    /// Colouring passes applied so far.
    int colouringPasses() const { return m_passes; }

private:
    class Gutter;
    void highlight();
    void apply(const QString& analysed, const SourceAnalysis& analysis, uint64_t generation);
    void reportUndoStatus();
    void paintGutter(QPaintEvent* event);
    void find(bool backwards);

    EditorScheduler& m_scheduler;
    class Edit;
    Edit* m_edit = nullptr;
    Gutter* m_gutter = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findField = nullptr;
    QString m_language;
    std::vector<int> m_lineStarts {0};
    uint64_t m_lastFindRequest = 0;
    uint64_t m_generation = 0;
    int m_passes = 0;
    bool m_replacing = false;
    std::shared_ptr<NativeSourceText*> m_self;
    friend class Gutter;
};

} // namespace Solvarin
