/*
 * Backs the editor model's service interfaces with Qt: scheduled blocks and timers, time and mouse
 * state, modal dialogs, stored settings and the clipboard. Blocks meant for the GUI thread travel
 * as queued calls on the application object, so that object must exist before anything is posted.
 * Each dialog call blocks in a nested event loop and holds the modal depth above zero meanwhile,
 * so blocks and timers that still fire can tell that a dialog is up. Settings readers check the
 * stored type before converting, and a mismatch gives no value rather than a default.
 */
#include "Widgets/State/QtEditorSeams.h"

#include "Widgets/Kit/WidgetHelpers.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRunnable>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// Maps the queue kind to a QThreadPool priority, where a larger number leaves the queue sooner. It
// only orders blocks still waiting for a thread; a running block is not interrupted for a more
// urgent one.
int poolPriority(QueuePriority priority)
{
    switch (priority) {
    case QueuePriority::UserInteractive: return 2;
    case QueuePriority::UserInitiated: return 1;
    case QueuePriority::Utility: return 0;
    }
    return 0;
}

} // namespace

QtEditorScheduler::QtEditorScheduler() = default;

// The timers are children of m_context, yet deleting them here is no double delete: a destroyed
// QObject leaves its parent's child list before m_context itself goes.
QtEditorScheduler::~QtEditorScheduler()
{
    for (auto& [id, timer] : m_timers)
        delete timer;
}

// The queued connection defers the block to a later pass of the event loop even when the caller is
// already on the GUI thread, so it never runs inside this call.
void QtEditorScheduler::postMain(std::function<void()> block)
{
    QMetaObject::invokeMethod(qApp, std::move(block), Qt::QueuedConnection);
}

void QtEditorScheduler::postMainAfter(double seconds, std::function<void()> block)
{
    // Posted through the application object, so any thread may call it.
    QMetaObject::invokeMethod(qApp, [seconds, block = std::move(block)] {
        // singleShot needs the event loop of the thread that calls it, hence the hop above. The
        // delay starts when the GUI thread reaches this lambda, and is cut to whole milliseconds:
        // 0.25 s gives 250, 0.0004 s gives 0.
        QTimer::singleShot(static_cast<int>(seconds * 1000.0), qApp, block);
    }, Qt::QueuedConnection);
}

void QtEditorScheduler::postBackground(QueuePriority priority, std::function<void()> block)
{
    QThreadPool::globalInstance()->start(std::move(block), poolPriority(priority));
}

// Must run on the thread m_context lives in, because a QTimer cannot have a parent in another
// thread. The interval is cut to whole milliseconds, so 1/60 s becomes 16.
EditorScheduler::TimerId QtEditorScheduler::startTimer(double intervalSeconds, std::function<void()> tick)
{
    auto* timer = new QTimer(&m_context);
    timer->setInterval(static_cast<int>(intervalSeconds * 1000.0));
    QObject::connect(timer, &QTimer::timeout, &m_context, std::move(tick));
    timer->start();
    // Incrementing before use makes the first id 1 and leaves 0 unissued. A stopped timer's id is
    // not handed out again, so a stale id cannot hit a newer timer.
    m_timers[++m_lastTimer] = timer;
    return m_lastTimer;
}

// Unknown and already stopped ids fall out at the lookup, so stopping twice does nothing.
void QtEditorScheduler::stopTimer(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    delete it->second;
    m_timers.erase(it);
}

double QtEditorClock::now() const
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Qt updates this state as it processes mouse events, so it reflects the last event handled rather
// than the hardware at this instant.
bool QtEditorClock::mouseButtonHeld() const
{
    return QApplication::mouseButtons() != Qt::NoButton;
}

// The box may lay its buttons out by role in another order, so the added pointers are kept in
// request order and compared with the clicked one to recover the index.
size_t QtEditorDialogs::runAlert(const AlertRequest& request)
{
    QMessageBox box(request.informational ? QMessageBox::Information : QMessageBox::Warning, QString(),
        qt(request.message), QMessageBox::NoButton, m_parent);
    box.setInformativeText(qt(request.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        // Destructive wins over the position rule, and the last button rejects only when there is
        // more than one. With three buttons and index 1 destructive, the roles are accept,
        // destructive, reject; a lone button accepts.
        const QMessageBox::ButtonRole role = request.destructiveButton == i ? QMessageBox::DestructiveRole
            : i + 1 == request.buttons.size() && request.buttons.size() > 1 ? QMessageBox::RejectRole
                                                                           : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(qt(request.buttons[i]), role));
    }
    // A counter rather than a flag, since code run by the nested loop may open a second dialog,
    // and closing that one must not report the first as gone.
    ++m_modalDepth;
    box.exec();
    --m_modalDepth;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return i;
    // No match counts as the last button, index 2 of three. An empty request gives 0, which is
    // then not a valid index into its buttons.
    return buttons.empty() ? 0 : buttons.size() - 1;
}

std::optional<std::string> QtEditorDialogs::runOpenPanel(const OpenPanelRequest& request)
{
    QFileDialog dialog(m_parent, qt(request.message), qt(request.directory));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.canChooseFiles ? QFileDialog::ExistingFile : QFileDialog::Directory);
    if (!request.canChooseFiles)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, qt(request.prompt));
    if (!request.allowedFileTypes.empty()) {
        QStringList patterns;
        for (const std::string& type : request.allowedFileTypes)
            patterns << "*." + qt(type);
        dialog.setNameFilter(patterns.join(' '));
    }
    ++m_modalDepth;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    --m_modalDepth;
    if (!accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::vector<std::string> QtEditorDialogs::runOpenPanelItems(const OpenPanelRequest& request)
{
    QFileDialog dialog(m_parent, qt(request.message), qt(request.directory));
    // The code below looks up the dialog's child widgets, which a native panel would not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const bool several = request.allowsMultipleSelection;
    dialog.setFileMode(!request.canChooseFiles ? QFileDialog::Directory
            : several                          ? QFileDialog::ExistingFiles
                                               : QFileDialog::ExistingFile);
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, qt(request.prompt));
    std::vector<std::string> chosen;
    if (request.canChooseFiles && request.canChooseDirectories) {
        // QFileDialog picks files or folders, never both: confirm with the views' own selection instead.
        auto collect = [&dialog, &chosen] {
            chosen.clear();
            auto* model = dialog.findChild<QFileSystemModel*>();
            // In Qt's own dialog the detail view named treeView shares its selection with the list
            // view, so reading this one covers both and yields one path per row.
            for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>("treeView")) {
                for (const QModelIndex& index : view->selectionModel()->selectedRows())
                    chosen.push_back(model->filePath(index).toStdString());
            }
            // Calling QDialog::accept directly skips QFileDialog's own accept, which would enter a
            // selected folder instead of returning it. An empty selection leaves the dialog open.
            if (!chosen.empty())
                dialog.QDialog::accept();
        };
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
            view->setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* open = box->button(QDialogButtonBox::Open)) {
                // Dropping the existing connections keeps the button box from also running the
                // default accept on the click.
                open->disconnect();
                QObject::connect(open, &QPushButton::clicked, &dialog, collect);
            }
        }
    }
    ++m_modalDepth;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    --m_modalDepth;
    if (!accepted)
        return {};
    // Still empty when the Open button was not replaced, or when the dialog was accepted in
    // another way, such as a double click on a file.
    if (chosen.empty())
        for (const QString& file : dialog.selectedFiles())
            chosen.push_back(file.toStdString());
    return chosen;
}

// Confirming an emptied field gives an empty string, which callers can tell from the nullopt of a
// cancel.
std::optional<std::string> QtEditorDialogs::runTextPrompt(const TextPromptRequest& request)
{
    TextPromptDialog dialog(request, m_parent);
    ++m_modalDepth;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    --m_modalDepth;
    if (!accepted)
        return std::nullopt;
    return dialog.field()->text().toStdString();
}

std::optional<std::array<float, 4>> QtEditorDialogs::runColorPanel(const ColorPanelRequest& request)
{
    const auto& c = request.color;
    QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
    if (request.showsAlpha)
        options |= QColorDialog::ShowAlphaChannel;
    ++m_modalDepth;
    const QColor chosen = QColorDialog::getColor(
        QColor::fromRgbF(c[0], c[1], c[2], c[3]), m_parent, qt(request.title), options);
    --m_modalDepth;
    if (!chosen.isValid())
        return std::nullopt;
    return std::array<float, 4> {chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()};
}

TextPromptDialog::TextPromptDialog(const TextPromptRequest& request, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("textPrompt");
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* message = new QLabel(qt(request.message), this);
    message->setObjectName("message");
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    auto* informative = new QLabel(qt(request.informativeText), this);
    informative->setObjectName("informativeText");
    column->addWidget(informative);
    m_field = new QLineEdit(qt(request.text), this);
    m_field->setObjectName("promptField");
    m_field->setFixedSize(240, 24);
    column->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(this);
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        QPushButton* button = buttons->addButton(
            qt(request.buttons[i]), i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        button->setDefault(i == 0);
        // Push buttons in a dialog are auto-default, and one that takes the focus would become the
        // target of Return. Switching this off for the others keeps Return on the first button.
        button->setAutoDefault(i == 0);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    m_field->selectAll();
    m_field->setFocus();
}

std::optional<std::string> QtEditorDialogs::runSavePanel(const SavePanelRequest& request)
{
    QFileDialog dialog(m_parent, qt(request.message), qt(request.directory));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(qt(request.proposedName));
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, qt(request.prompt));
    if (!request.allowedFileTypes.empty()) {
        // The suffix is added when the typed name has none: with type "scene", "level" comes back
        // as "level.scene". Only the first allowed type is used, for suffix and filter alike.
        dialog.setDefaultSuffix(qt(request.allowedFileTypes.front()));
        dialog.setNameFilter("*." + qt(request.allowedFileTypes.front()));
    }
    ++m_modalDepth;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    --m_modalDepth;
    if (!accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

QtEditorSettings::QtEditorSettings()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Solvarin", "SolvarinEngine"))
{
}

QtEditorSettings::QtEditorSettings(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
QtEditorSettings::~QtEditorSettings() = default;

// A value set in this session is still a Bool variant, while one read back from the file is a
// string, so both forms are accepted. Text such as "1" or "True" gives nullopt, as does a missing
// key.
std::optional<bool> QtEditorSettings::boolValue(const std::string& key) const
{
    const QVariant value = m_settings->value(qt(key));
    // INI files store booleans as "true" / "false"; anything else is foreign.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == "true")
            return true;
        if (value.toString() == "false")
            return false;
    }
    return std::nullopt;
}

std::optional<std::string> QtEditorSettings::stringValue(const std::string& key) const
{
    const QVariant value = m_settings->value(qt(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::string> QtEditorSettings::bytesValue(const std::string& key) const
{
    const QVariant value = m_settings->value(qt(key));
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    // The size is passed explicitly so that zero bytes inside the data survive; setBytes does the
    // same on the way in.
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void QtEditorSettings::setBool(const std::string& key, bool value) { m_settings->setValue(qt(key), value); }
void QtEditorSettings::setString(const std::string& key, const std::string& value) { m_settings->setValue(qt(key), qt(value)); }
void QtEditorSettings::setBytes(const std::string& key, const std::string& value)
{
    m_settings->setValue(qt(key), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

void QtEditorClipboard::setText(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

} // namespace Solvarin
