/*
 * Shows source text beside a line-number gutter and colours it without holding up the main thread.
 * A user edit or setText() starts highlight(), which waits, has a copy of the text analysed on a
 * background queue and hands the result to apply() on the main thread. m_generation ties these
 * steps together: highlight() raises it, and work carrying an older number is dropped. m_replacing
 * keeps setText() from being reported as a user edit. Posted tasks hold weak pointers to m_self,
 * so none of them reaches into a destroyed widget.
 */
#include "Widgets/Source/NativeSourceText.h"

#include "UI/State/EditorServices.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace Solvarin {

namespace {

// The kind is the index of the matching rule in SourceHighlighter::rules(), so both must keep the
// same order; comments take the default.
QColor kindColour(int kind)
{
    switch (kind) {
    case 0: return EditorTheme::namedColor(EditorTheme::NamedColor::Orange);
    case 1: return EditorTheme::namedColor(EditorTheme::NamedColor::Purple);
    case 2: return QColor(48, 209, 88); // the toolkit's green, dark appearance
    default: return QColor::fromRgbF(1, 1, 1, 0.56f);
    }
}

} // namespace

// The order matters twice: a rule's index becomes its token kind, and a later rule covers an
// earlier one. In a comment containing "if 3" the keyword and the number are found too, but the
// comment token comes last and its colour wins.
const std::array<QRegularExpression, 4>& SourceHighlighter::rules(bool python)
{
    static const QString keywords = QStringLiteral(
        "\\b(class|struct|enum|namespace|public|private|protected|const|constexpr|static|virtual|override|return|if|"
        "else|for|while|switch|case|break|continue|auto|void|int|float|double|bool|true|false|nullptr|import|from|def|"
        "self|try|except|with|as|None|True|False|let|var|func|guard|async|await)\\b");
    static const QString number = QStringLiteral("\\b[0-9]+(?:\\.[0-9]+)?(?:f|u)?\\b");
    static const QString string = QStringLiteral("\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'");
    static const std::array<QRegularExpression, 4> cStyle = {QRegularExpression(keywords), QRegularExpression(number),
        QRegularExpression(string), QRegularExpression(QStringLiteral("//[^\\n]*|/\\*[\\s\\S]*?\\*/"))};
    static const std::array<QRegularExpression, 4> py = {QRegularExpression(keywords), QRegularExpression(number),
        QRegularExpression(string), QRegularExpression(QStringLiteral("#[^\\n]*"))};
    return python ? py : cStyle;
}

// Works on its arguments and touches no widget, so highlight() can run it off the main thread.
// Beyond kColourLimit the token list stays empty, which makes apply() clear the colours, while
// line numbers still work.
SourceAnalysis SourceHighlighter::analyse(const QString& text, const QString& language)
{
    SourceAnalysis result;
    if (text.size() <= kColourLimit) {
        int kind = 0;
        for (const QRegularExpression& rule : rules(language == "py")) {
            if (rule.isValid())
                for (auto it = rule.globalMatch(text); it.hasNext();) {
                    const QRegularExpressionMatch match = it.next();
                    result.tokens.push_back({int(match.capturedStart()), int(match.capturedLength()), kind});
                }
            // Also advances past a rule that failed to compile, so the later kinds keep their
            // colours.
            ++kind;
        }
    }
    const QChar* data = text.constData();
    // A line starts one past its newline, after the initial 0: "ab\ncd\n" gives 0, 3 and 6, the
    // last being the empty line at the end.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (data[i] == QLatin1Char('\n'))
            result.lineStarts.push_back(int(i + 1));
    return result;
}

/// The plain-text layout has one document margin for every side: the inset's extra height lies outside the
/// viewport, above and below it.
constexpr int kExtraInsetY = NativeSourceText::kInsetY - NativeSourceText::kInsetX;

/// The text view; its viewport margins leave room for the gutter and the inset's extra height.
class NativeSourceText::Edit final : public QPlainTextEdit {
public:
    explicit Edit(NativeSourceText& owner) : QPlainTextEdit(&owner), m_owner(owner) {}
    // The document margin already gives 14 on each side, so the viewport margins add 16 - 14 = 2
    // at the top and bottom.
    void setGutter(int width) { setViewportMargins(width, kExtraInsetY, 0, kExtraInsetY); }
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    // contentOffset() turns document coordinates into viewport ones, so the box follows scrolling.
    QRectF blockBox(const QTextBlock& block) const { return blockBoundingGeometry(block).translated(contentOffset()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NativeSourceText& m_owner;
};

class NativeSourceText::Gutter final : public QWidget {
public:
    explicit Gutter(NativeSourceText& owner) : QWidget(owner.m_edit), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent* event) override { m_owner.paintGutter(event); }

private:
    NativeSourceText& m_owner;
};

void NativeSourceText::Edit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // The gutter is created after the edit, so a resize in between finds a null pointer here.
    if (m_owner.m_gutter)
        m_owner.m_gutter->setGeometry(QRect(area.left(), area.top(), kRulerWidth, area.height()));
}

// m_self holds this widget's address in a shared pointer owned by the widget; destroying the
// widget expires the weak copies in posted tasks. Those are locked on the main thread, where the
// widget lives, so it cannot disappear between the check and the use.
NativeSourceText::NativeSourceText(EditorScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_self(std::make_shared<NativeSourceText*>(this))
{
    setObjectName("sourceText");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_findBar = new QWidget(this);
    m_findBar->setObjectName("findBar");
    auto* bar = new QHBoxLayout(m_findBar);
    bar->setContentsMargins(8, 4, 8, 4);
    m_findField = new QLineEdit(m_findBar);
    m_findField->setObjectName("findField");
    m_findField->setPlaceholderText("Find");
    bar->addWidget(m_findField, 1);
    auto* previous = new QPushButton("Previous", m_findBar);
    auto* next = new QPushButton("Next", m_findBar);
    auto* done = new QPushButton("Done", m_findBar);
    for (QPushButton* b : {previous, next, done})
        b->setAutoDefault(false);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(done);
    connect(m_findField, &QLineEdit::textEdited, this, [this] {
        // Incremental: search from the start of the current selection.
        QTextCursor cursor = m_edit->textCursor();
        // A forward search starts after the selection. With "fo" selected as the current match,
        // typing another "o" must test the same place again instead of moving on to the next one.
        cursor.setPosition(cursor.selectionStart());
        m_edit->setTextCursor(cursor);
        find(false);
    });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(done, &QPushButton::clicked, this, [this] {
        m_findBar->hide();
        m_edit->setFocus();
    });
    m_findBar->hide();
    column->addWidget(m_findBar);

    m_edit = new Edit(*this);
    m_edit->setObjectName("sourceEditor");
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setWordWrapMode(QTextOption::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    m_edit->setFont(font);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, QColor::fromRgbF(0.065f, 0.065f, 0.065f));
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f)); // behind the inset's strips
    palette.setColor(QPalette::Text, QColor::fromRgbF(1, 1, 1, 0.9f));
    m_edit->setPalette(palette);
    m_edit->setAutoFillBackground(true);
    m_edit->document()->setDocumentMargin(kInsetX);
    m_edit->setGutter(kRulerWidth);
    m_gutter = new Gutter(*this);
    column->addWidget(m_edit, 1);

    // setPlainText() emits this signal as well; m_replacing filters it out, and setText() then
    // does the colouring and the undo report itself.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        if (m_replacing)
            return;
        if (onTextEdited)
            onTextEdited(m_edit->toPlainText());
        highlight();
        reportUndoStatus();
    });
    // A non-zero dy means the view scrolled: the painted numbers are moved along, and just the
    // uncovered strip is repainted.
    connect(m_edit, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
}

NativeSourceText::~NativeSourceText() = default;

QPlainTextEdit* NativeSourceText::editor() const { return m_edit; }

QString NativeSourceText::text() const { return m_edit->toPlainText(); }

void NativeSourceText::setText(const QString& text)
{
    // An edit sent out through onTextEdited can come straight back here from the owner. Returning
    // on equal text keeps the cursor, selection and undo history, which setPlainText() would
    // reset.
    if (m_edit->toPlainText() == text)
        return;
    m_replacing = true;
    m_edit->setPlainText(text); // also empties the undo history
    m_edit->document()->clearUndoRedoStacks();
    m_replacing = false;
    highlight();
    reportUndoStatus();
}

void NativeSourceText::setEditable(bool editable) { m_edit->setReadOnly(!editable); }

// A repeated value does nothing, so the owner can pass it on with each update. The last value
// starts at 0, so a first request of 0 opens nothing.
void NativeSourceText::setFindRequest(uint64_t request)
{
    if (request == m_lastFindRequest)
        return;
    m_lastFindRequest = request;
    m_findBar->show();
    m_findField->setFocus();
    m_findField->selectAll();
}

void NativeSourceText::find(bool backwards)
{
    const QString needle = m_findField->text();
    if (needle.isEmpty())
        return;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // With no match between the cursor and the end, the search wraps once: the cursor jumps to the
    // opposite end and the search runs again. If that fails too, the cursor stays there with
    // nothing selected.
    if (!m_edit->find(needle, flags)) {
        QTextCursor cursor = m_edit->textCursor();
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        m_edit->setTextCursor(cursor);
        m_edit->find(needle, flags);
    }
}

// The state is read when the posted task runs, so a report queued before a further edit still
// carries the newer state.
void NativeSourceText::reportUndoStatus()
{
    std::weak_ptr<NativeSourceText*> self = m_self;
    m_scheduler.postMain([self] {
        const auto view = self.lock();
        if (!view || !(*view)->onUndoStatus)
            return;
        QTextDocument* document = (*view)->m_edit->document();
        (*view)->onUndoStatus(document->isUndoAvailable(), document->isRedoAvailable());
    });
}

// Takes the text and language as they are now. setLanguage() starts no pass itself, so it has to
// come before setText() for the new language to be used. Three keystrokes within 120 ms post tasks
// numbered, say, 5, 6 and 7; when they fire, m_generation is 7 and the first two return at once.
void NativeSourceText::highlight()
{
    const uint64_t generation = ++m_generation;
    const QString text = m_edit->toPlainText();
    const QString language = m_language;
    std::weak_ptr<NativeSourceText*> self = m_self;
    EditorScheduler& scheduler = m_scheduler;
    // A newer request makes this one stale: one pass after typing stops.
    scheduler.postMainAfter(kColourDelay, [&scheduler, self, generation, text, language] {
        const auto view = self.lock();
        if (!view || (*view)->m_generation != generation)
            return;
        scheduler.postBackground(QueuePriority::UserInitiated, [&scheduler, self, generation, text, language] {
            auto analysis = std::make_shared<SourceAnalysis>(SourceHighlighter::analyse(text, language));
            scheduler.postMain([self, generation, text, analysis] {
                if (const auto view = self.lock())
                    (*view)->apply(text, *analysis, generation);
            });
        });
    });
}

void NativeSourceText::apply(const QString& analysed, const SourceAnalysis& analysis, uint64_t generation)
{
    // The text may have changed while the analysis ran. Token offsets fit only the text they were
    // computed from, so a late result is dropped; the change has started a pass of its own.
    if (generation != m_generation || m_edit->toPlainText() != analysed)
        return;
    QTextDocument* document = m_edit->document();
    std::map<int, QList<QTextLayout::FormatRange>> perBlock;
    for (const SourceToken& token : analysis.tokens) {
        QTextCharFormat format;
        format.setForeground(kindColour(token.kind));
        int start = token.location;
        const int end = token.location + token.length;
        // A token can span lines, but layout formats are relative to one block. For a token at 0
        // with length 6 over blocks starting at 0 and 4, the first block gets 0 to 3 and the
        // second, counted from its own start, 0 to 2. The -1 leaves out the block separator.
        for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
            const int from = std::max(start, block.position());
            const int to = std::min(end, block.position() + block.length() - 1);
            if (to > from)
                perBlock[block.blockNumber()].append({from - block.position(), to - from, format});
            start = block.position() + block.length();
        }
    }
    // Blocks without tokens are visited as well, to remove colours left by the previous pass.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const auto it = perBlock.find(block.blockNumber());
        block.layout()->setFormats(it == perBlock.end() ? QList<QTextLayout::FormatRange>() : it->second);
    }
    // Formats set straight on a block's layout do not notify the document, so it is told here to
    // lay out and repaint the text.
    document->markContentsDirty(0, document->characterCount());
    m_lineStarts = analysis.lineStarts;
    ++m_passes;
    m_gutter->update();
}

// Counts the line starts at or before the position by binary search. With starts 0, 3 and 6,
// position 2 gives 1 and position 3 gives 2; position 9 gives 3, because positions past the last
// start stay on the last known line.
int NativeSourceText::lineNumberAt(int position) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return std::max(1, int(after - m_lineStarts.begin()));
}

void NativeSourceText::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.56f));
    // Begins at the first block in view and stops below the exposed area, so a long file costs
    // little more to paint than a short one.
    for (QTextBlock block = m_edit->firstShownBlock(); block.isValid(); block = block.next()) {
        const QRectF box = m_edit->blockBox(block);
        if (box.top() > event->rect().bottom())
            break;
        // The gutter spans the viewport's margins too: block boxes are in viewport coordinates.
        painter.drawText(QRectF(0, box.top() + kExtraInsetY, kRulerWidth - 10, box.height()),
            Qt::AlignRight | Qt::AlignTop, QString::number(lineNumberAt(block.position())));
    }
}

} // namespace Solvarin
