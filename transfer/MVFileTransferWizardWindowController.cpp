/*
 * Imports a memory card's recordings, by copy or by move, into a folder named from a date and a
 * place under a destination library. The source comes from lister_'s removable volumes and is
 * looked up again when the mount table signals a change, unless the user picked or dropped a
 * folder that is still mounted. The folder name starts with the current date, and a place name
 * found by a background parse of the first session file is appended on the main queue.
 * startTransfer hands the job to transfer_, whose result returns on the main queue tagged with a
 * run number, while a timer compares the destination's size with the source's to move the bar.
 * Work queued from other threads checks alive_, which the destructor clears, and run_, so that a
 * destroyed dialog or a superseded run is never touched.
 */
#include "transfer/MVFileTransferWizardWindowController.h"

#include "transfer/core/MVCardImportNames.h"

#include "widgets/MVTextFieldSupportDrag.h"

#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"
#include "session/ZORFileLog.h"

#include "platform/Clock.h"
#include "platform/DiagnosticLines.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How often the progress bar is recomputed from the destination folder's size while a run goes on.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

MVFileTransferWizardWindowController::MVFileTransferWizardWindowController(
    QWidget* window, std::shared_ptr<const MVRemovableVolumes::Lister> lister,
    platform::UserDefaults& defaults)
    : QDialog(window), lister_(std::move(lister)), defaults_(defaults) {
    setWindowTitle(QStringLiteral("Import from Card"));
    setObjectName(QStringLiteral("MVFileTransferWizardWindowController"));
    buildSubviews();
    // The default opener hands the folder to the desktop's URL handler and returns false when none
    // accepts it; transferSucceeded then tells the user to open the folder themselves.
    opener_ = [](const fs::path& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(text(folder.string())));
    };
    // After a source-change notification, the field's folder is remembered as the chosen source
    // together with its device, so mount changes leave it in place. The folder-name lookup then
    // restarts for it. buildSubviews must already have run, because the handler reads
    // sourceTextField_.
    sourceChangedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        MVSourceURLChanged, nullptr, [this](const platform::Notification&) {
            const auto dropped = sourceTextField_->url();
            chosenSource_ = dropped ? ChosenSource::of(*dropped) : std::nullopt;
            findFirstGLDFileAndUpdateDirectoryTextField(dropped);
        });
    // The destination is set before the volumes are scanned, and the idle state is set before
    // mounts are watched, so the first mount signal finds the widgets complete.
    setUpDestination();
    setUpSDVolumes();
    subViewsEnable(true);
    watchMounts();
}

MVFileTransferWizardWindowController::~MVFileTransferWizardWindowController() {
    *alive_ = false;
    // Dropping the token stops further place names before the parse is cancelled. The transfer is
    // aborted last, and the mount file is closed only if watchMounts opened it.
    placeNameToken_ = {};
    queue_.cancelAllOperations();
    timer_.cancel();
    transfer_.abort();
    if (mountFd_ >= 0) ::close(mountFd_);
}

void MVFileTransferWizardWindowController::buildSubviews() {
    auto* intro = new QLabel(QStringLiteral("Copy or move the recordings of a memory card into a "
                                            "dated folder of your session library."),
                             this);
    intro->setWordWrap(true);
    sourceTextField_ = new MVTextFieldSupportDrag(this);
    sourceTextField_->setTag(MVTextFieldSupportDrag::kSourceFolderTag);
    sourceTextField_->setMinimumWidth(360);
    destinationTextField_ = new MVTextFieldSupportDrag(this);
    destinationTextField_->setTag(MVTextFieldSupportDrag::kDestinationFolderTag);
    destinationTextField_->setDefaults(defaults_);
    directoryTextField_ = new QLineEdit(this);
    sessionTextField_ = new QLineEdit(QStringLiteral("Session"), this);
    buttonEditSource_ = new QPushButton(QStringLiteral("Change…"), this);
    buttonEditDestination_ = new QPushButton(QStringLiteral("Change…"), this);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    percentageTextField_ = new QLabel(QStringLiteral("0%"), this);
    percentageTextField_->setMinimumWidth(40);
    messageTextField_ = new QLabel(this);
    messageTextField_->setWordWrap(true);
    buttonAbort_ = new QPushButton(QStringLiteral("Abort"), this);
    buttonClose_ = new QPushButton(QStringLiteral("Close"), this);
    buttonMove_ = new QPushButton(QStringLiteral("Move"), this);
    buttonCopy_ = new QPushButton(QStringLiteral("Copy"), this);
    buttonCopy_->setDefault(true);
    buttonOpenSession_ = new QPushButton(QStringLiteral("Open Session"), this);
    // Shown only after a successful run that found a session file in the new folder;
    // forgetImportedSession hides it again.
    buttonOpenSession_->hide();
    messageTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Source:"), this), 1, 0);
    grid->addWidget(sourceTextField_, 1, 1);
    grid->addWidget(buttonEditSource_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Destination:"), this), 2, 0);
    grid->addWidget(destinationTextField_, 2, 1);
    grid->addWidget(buttonEditDestination_, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Folder:"), this), 3, 0);
    grid->addWidget(directoryTextField_, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Session:"), this), 4, 0);
    grid->addWidget(sessionTextField_, 4, 1, 1, 2);
    auto* progress = new QHBoxLayout;
    progress->addWidget(progressBar_, 1);
    progress->addWidget(percentageTextField_);
    grid->addLayout(progress, 5, 0, 1, 3);
    grid->addWidget(messageTextField_, 6, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(buttonAbort_);
    buttons->addStretch();
    buttons->addWidget(buttonOpenSession_);
    buttons->addWidget(buttonClose_);
    buttons->addWidget(buttonMove_);
    buttons->addWidget(buttonCopy_);
    grid->addLayout(buttons, 7, 0, 1, 3);

    using W = MVFileTransferWizardWindowController;
    connect(buttonCopy_, &QPushButton::clicked, this, &W::buttonCopyPressed);
    connect(buttonMove_, &QPushButton::clicked, this, &W::buttonMovePressed);
    connect(buttonAbort_, &QPushButton::clicked, this, &W::buttonAbortPressed);
    connect(buttonClose_, &QPushButton::clicked, this, &W::buttonClosePressed);
    connect(buttonEditSource_, &QPushButton::clicked, this, &W::buttonEditScourcePressed);
    // Copy and Move wait for a card (or a folder) to copy from.
    connect(sourceTextField_, &QLineEdit::textChanged, this, &W::enableTransferButtons);
    connect(buttonEditDestination_, &QPushButton::clicked, this, &W::buttonEditDestinationPressed);
    connect(buttonOpenSession_, &QPushButton::clicked, this, &W::buttonOpenSessionPressed);
}

void MVFileTransferWizardWindowController::watchMounts() {
    const fs::path file = lister_->mountChangeFile();
    // An empty path means the lister offers no file to watch; the volumes are then read only once,
    // at construction.
    if (file.empty()) return;
    mountFd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (mountFd_ < 0) return;
    // The mount table signals a change as an exceptional condition (POLLPRI).
    mountNotifier_ = new QSocketNotifier(mountFd_, QSocketNotifier::Exception, this);
    connect(mountNotifier_, &QSocketNotifier::activated, this, [this] {
        // After each signal, the table is read through from the start and thrown away. Only the
        // signal matters, and setUpSDVolumes asks the lister afresh.
        char buffer[4096];
        ::lseek(mountFd_, 0, SEEK_SET);
        while (::read(mountFd_, buffer, sizeof buffer) > 0) {
        }
        setUpSDVolumes();
    });
}

void MVFileTransferWizardWindowController::showSheet() {
    // isPresented_ tells a finishing run whether the sheet was sent to the background and must be
    // shown again.
    isPresented_ = true;
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
}

void MVFileTransferWizardWindowController::clearSheet() {
    isPresented_ = false;
    hide();
}

void MVFileTransferWizardWindowController::setUpDestination() {
    // A stored, non-empty destination wins. Otherwise a folder named after the application, or a
    // fixed name when that is empty, is made under the home folder's Documents.
    if (auto stored = defaults_.stringForKey(MVHelper::Default_DestinationFolder());
        stored && !stored->empty()) {
        destinationTextField_->setUrl(fs::path(*stored));
        return;
    }
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QStringLiteral("Gridlark");
    const fs::path folder = platform::folders::home() / "Documents" / name.toStdString();
    std::error_code error;
    fs::create_directories(folder, error);
    // A folder that cannot be created is reported on standard error. It is still shown and stored,
    // so the user can see and change it.
    if (error) {
        std::cerr << "Error: Create folder failed " << folder.string() << '\n';
        subViewsEnable(true);
    }
    destinationTextField_->setUrl(folder);
    defaults_.setString(MVHelper::Default_DestinationFolder(), folder.string());
    defaults_.synchronize();
}

void MVFileTransferWizardWindowController::setUpSDVolumes() {
    // A source the user chose stays while its volume is mounted; the mount table changes for
    // many reasons (another disk, a network share).
    if (chosenSource_ && chosenSource_->stillMounted()) return;
    // The user's choice is gone, so the card found on the removable volumes is used, or no source
    // at all when none holds recordings.
    chosenSource_.reset();
    auto source = MVCardImportNames::sourceFolderOnVolumes(lister_->removableVolumes());
    // The message and Open Session are cleared only when the source really changes. A mount event
    // that finds the same card keeps the last run's result visible.
    if (source != sourceTextField_->url()) {  // the message spoke of another run
        messageTextField_->clear();
        forgetImportedSession();
    }
    sourceTextField_->setUrl(source);
    findFirstGLDFileAndUpdateDirectoryTextField(source);
}

std::optional<MVFileTransferWizardWindowController::ChosenSource>
MVFileTransferWizardWindowController::ChosenSource::of(const fs::path& folder) {
    struct stat status {};
    // Records the device that the folder lies on, so that stillMounted can tell an unmounted card
    // from a folder of the same path on the disk below. If the folder cannot be stat'ed, no choice
    // is remembered.
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    return ChosenSource{folder, status.st_dev};
}

bool MVFileTransferWizardWindowController::ChosenSource::stillMounted() const {
    // Unmounted, the path is gone or lies on the file system below (another device).
    struct stat status {};
    // True only while the path is still a directory on the same device it was on when chosen.
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_dev == device;
}

void MVFileTransferWizardWindowController::findFirstGLDFileAndUpdateDirectoryTextField(
    const std::optional<fs::path>& url) {
    // Whatever an earlier parse finds no longer names the folder.
    placeNameToken_ = {};
    // Any parse still running is cancelled and forgotten, so its place name can no longer reach
    // the folder field.
    if (operation_) operation_->cancel();
    queue_.cancelAllOperations();
    operation_.reset();
    // The field is reset to the current date. When the source has no session file, that date alone
    // stays as the folder name.
    directoryTextField_->setText(
        text(MVCardImportNames::dateText(platform::Clock::wallClockNow())));
    if (!url) return;
    auto file = MVCardImportNames::firstSessionFile(*url);
    if (!file) return;
    operation_ = std::make_shared<MVGLDFileManagerFastOperation>(*file);
    const MVGLDFileManagerFastOperation* op = operation_.get();
    // The parse holds only a weak reference to alive_, so a parse that outlives the dialog finds
    // it gone.
    std::weak_ptr<bool> alive = alive_;
    placeNameToken_ = operation_->observePlaceName(
        [this, op, alive](const std::string&, const std::string& place) {
            // The place name arrives on the parse's thread; the hop to the main queue keeps every
            // widget change on the main thread.
            platform::mainQueue().async([this, op, alive, place] {
                if (auto living = alive.lock(); living && *living) placeNameArrived(op, place);
            });
        });
    // The place name appears only after this operation runs on queue_; until then the field shows
    // the date alone.
    queue_.addOperation(operation_);
}

void MVFileTransferWizardWindowController::placeNameArrived(
    const MVGLDFileManagerFastOperation* operation, const std::string& place) {
    // Names from a replaced or cancelled parse are ignored, as are empty names, because the field
    // now belongs to another source.
    if (operation != operation_.get() || operation_->isCancelled() || place.empty()) return;
    // The name as the folder will be made ("N/A" becomes "N_A"), so the field shows what appears.
    const auto part = MVCardImportNames::safePathPart(place);
    // safePathPart yields nothing for a name that cannot become a path part; the date is then left
    // alone.
    if (!part) return;
    // Appended after a space, so a date followed by a place named "N/A" reads as the date, a space
    // and "N_A".
    directoryTextField_->setText(directoryTextField_->text() + QLatin1Char(' ') + text(*part));
}

void MVFileTransferWizardWindowController::subViewsEnable(bool enabled) {
    // The inputs are enabled when idle and disabled during a run; Abort always takes the opposite
    // state.
    for (QWidget* widget :
         {static_cast<QWidget*>(directoryTextField_), static_cast<QWidget*>(sessionTextField_),
          static_cast<QWidget*>(buttonCopy_), static_cast<QWidget*>(buttonMove_),
          static_cast<QWidget*>(buttonEditSource_),
          static_cast<QWidget*>(buttonEditDestination_)}) {
        widget->setEnabled(enabled);
    }
    buttonAbort_->setEnabled(!enabled);
    // Copy and Move also wait for a source, so their state is decided in enableTransferButtons.
    enableTransferButtons();
    // Back to idle: polling stops and the bar returns to zero. A finished run sets 100 right after
    // this call.
    if (enabled) {
        timer_.cancel();
        progressBar_->setValue(0);
        percentageTextField_->setText(QStringLiteral("0%"));
        buttonClose_->setText(QStringLiteral("Close"));
        return;
    }
    // During a run, Close only hides the sheet, so its text says that the run carries on.
    buttonClose_->setText(QStringLiteral("Run in background"));
    std::weak_ptr<bool> alive = alive_;
    // Each tick first checks alive_, since a tick already queued can still run after the dialog is
    // gone.
    timer_.start(kProgressInterval, true, platform::mainQueue(), [this, alive] {
        if (auto living = alive.lock(); living && *living) updateProgressBar();
    });
}

void MVFileTransferWizardWindowController::enableTransferButtons() {
    // While a run goes on (Abort enabled) both stay disabled.
    const bool ready = !buttonAbort_->isEnabled() && sourceTextField_->url().has_value();
    // This runs on every change of the source text, so dropping or typing a folder enables both
    // buttons at once.
    buttonCopy_->setEnabled(ready);
    buttonMove_->setEnabled(ready);
}

void MVFileTransferWizardWindowController::updateProgressBar() {
    const double size = static_cast<double>(folderSizeForURL(finalDestinationURL_));
    // Nothing is shown until the destination holds something, or when the source measured as
    // empty.
    if (size <= 0 || originalSize_ <= 0) return;
    // Only the size: the run itself says when it is done, so the bar stops short of 100 until then.
    const double percent = std::clamp(size * 100.0 / originalSize_, 0.0, 99.0);
    // With 300 of 1200 measured, the bar shows 25. The value is clamped at 99, because only the
    // run's result may show 100.
    progressBar_->setValue(static_cast<int>(percent));
    percentageTextField_->setText(QString::asprintf("%3.0f%%", percent));
}

void MVFileTransferWizardWindowController::buttonCopyPressed() {
    startTransfer(MVFolderTransfer::Mode::Copy);
    ZORFileLog::writeToTextFile("FileTransferWizardController copy button");
}

void MVFileTransferWizardWindowController::buttonMovePressed() {
    startTransfer(MVFolderTransfer::Mode::Move);
    ZORFileLog::writeToTextFile("FileTransferWizardController move button");
}

void MVFileTransferWizardWindowController::startTransfer(MVFolderTransfer::Mode mode) {
    const auto source = sourceTextField_->url();
    const auto destination = destinationTextField_->url();
    const std::string directory = directoryTextField_->text().toStdString();
    const std::string session = sessionTextField_->text().toStdString();
    if (!source) {
        messageTextField_->setText(QStringLiteral("Choose the card first."));
        return;
    }
    // A missing destination, or an empty folder or session name, stops the run without a message,
    // and so does a run already going.
    if (!destination || directory.empty() || session.empty()) return;
    if (transfer_.status() == MVFolderTransfer::Status::Running) return;
    messageTextField_->clear();
    forgetImportedSession();
    // finalFolder refuses names that are "." or "..", so nothing can be written outside the
    // destination.
    auto final = MVCardImportNames::finalFolder(*destination, directory, session);
    if (!final) {
        messageTextField_->setText(
            QStringLiteral("The folder or session name cannot be used: choose a name that is not "
                           "\".\" or \"..\"."));
        MVSheetSupport::growToFit(this);
        return;
    }
    // Joins the thread of an earlier run before a new one starts on the same transfer_.
    transfer_.wait();  // a finished run's thread
    // The new number marks this run. A result that comes back with another number, from an aborted
    // or earlier run, is dropped in transferFinished.
    const std::uint64_t run = ++run_;
    std::weak_ptr<bool> alive = alive_;
    std::string refusal;
    // The completion runs on the transfer's thread. It only queues transferFinished on the main
    // queue, and only while the dialog is alive.
    const bool started = transfer_.start(
        mode, *source, *final,
        [this, alive, run](const MVFolderTransfer::Result& result) {
            platform::mainQueue().async([this, alive, run, result] {
                if (auto living = alive.lock(); living && *living) transferFinished(run, result);
            });
        },
        &refusal);
    // A refused start changes nothing: the sheet stays idle and shows the reason.
    if (!started) {
        messageTextField_->setText(text(refusal) + QStringLiteral(" Nothing was copied."));
        MVSheetSupport::growToFit(this);
        return;
    }
    mode_ = mode;
    finalDestinationURL_ = *final;
    // The source is measured once, at the start; every progress tick divides the destination's
    // size by this number.
    originalSize_ = static_cast<double>(folderSizeForURL(*source));
    subViewsEnable(false);
}

void MVFileTransferWizardWindowController::transferFinished(
    std::uint64_t run, const MVFolderTransfer::Result& result) {
    if (run != run_) return;  // an aborted or earlier run
    // The run is over, so its thread is joined before the next one can start.
    transfer_.wait();
    // A move that copied everything but could not empty the card is reported on its own, not as a
    // failure.
    if (result.status == MVFolderTransfer::Status::CopiedSourceKept) {
        sourcesKept(result);
        return;
    }
    if (result.status == MVFolderTransfer::Status::Succeeded) {
        transferSucceeded();
        return;
    }
    platform::writeDiagnosticLine(
        platform::DiagnosticArea::Transfer,
        std::string(mode_ == MVFolderTransfer::Mode::Move ? "buttonMovePressed"
                                                          : "buttonCopyPressed") +
            " anError: " + result.error);
    // A failure returns the sheet to idle. The same reason appears in the message and in an alert
    // chosen from the system error.
    subViewsEnable(true);
    messageTextField_->setText(text(result.error + ". Nothing was lost: what this run copied was "
                                                   "removed and the source is as it was."));
    MVSheetSupport::growToFit(this);
    showCopyOrMoveAlert(result);
}

void MVFileTransferWizardWindowController::transferSucceeded() {
    timer_.cancel();
    // The folder is opened before the message is built, because the message depends on whether a
    // file browser showed it. No opener counts as not shown.
    const bool shown = opener_ && opener_(finalDestinationURL_);
    subViewsEnable(true);
    // Set after subViewsEnable(true), which resets the bar to zero, so the finished run reads
    // 100%.
    progressBar_->setValue(100);
    percentageTextField_->setText(QStringLiteral("100%"));
    const QString folder = text(finalDestinationURL_.string());
    QString message = (mode_ == MVFolderTransfer::Mode::Move
                           ? QStringLiteral("The recordings were moved to \u201C%1\u201D.")
                           : QStringLiteral("The recordings were copied to \u201C%1\u201D."))
                          .arg(folder);
    if (!shown) {
        platform::writeDiagnosticLine(
            platform::DiagnosticArea::Transfer,
            "No file browser could show " + finalDestinationURL_.string());
        message += QStringLiteral(
                       " No file browser could show the folder: open \u201C%1\u201D "
                       "yourself.")
                       .arg(folder);
    }
    // The first session file in the new folder becomes the target of Open Session, and the button
    // becomes the default so that Return opens it.
    importedSession_ = MVCardImportNames::firstSessionFile(finalDestinationURL_);
    if (importedSession_) {
        message += QStringLiteral(" Open Session opens \u201C%1\u201D.")
                       .arg(text(importedSession_->filename().string()));
        buttonOpenSession_->show();
        buttonOpenSession_->setDefault(true);
    }
    messageTextField_->setText(message);
    if (!isPresented_) showSheet();  // sent to the background meanwhile: where the files went
    MVSheetSupport::growToFit(this);
}

void MVFileTransferWizardWindowController::forgetImportedSession() {
    // Copy becomes the default button again, so Return starts a new run.
    importedSession_.reset();
    buttonOpenSession_->hide();
    buttonCopy_->setDefault(true);
}

void MVFileTransferWizardWindowController::buttonOpenSessionPressed() {
    // Does nothing when no session was found; the path goes out under the key "recent", and the
    // sheet is hidden afterwards.
    if (!importedSession_) return;
    // The main window opens it as it opens a recent file.
    platform::NotificationCenter::defaultCenter().post(MVNotificationRecentFileSelected, this,
                                                       {{"recent", *importedSession_}});
    ZORFileLog::writeToTextFile("FileTransferWizardController open session button");
    clearSheet();
}

void MVFileTransferWizardWindowController::sourcesKept(const MVFolderTransfer::Result& result) {
    // Everything arrived, but the card still holds recordings: the sheet stays and says so, so
    // that nobody takes the card for empty (the next import would copy them again).
    const std::size_t count = result.notRemoved.size();
    // The count and the card's folder go to the diagnostic lines, and each file that stayed goes
    // to the file log with its reason.
    platform::writeDiagnosticLine(platform::DiagnosticArea::Transfer,
                                  "buttonMovePressed anError: " + std::to_string(count) +
                                      " files could not be removed from " +
                                      sourceTextField_->url().value_or(fs::path()).string() + ": " +
                                      result.error);
    ZORFileLog::writeToTextFile("FileTransferWizardController move copied everything to " +
                                finalDestinationURL_.string() + " but could not remove " +
                                std::to_string(count) + " files from the card");
    for (const auto& left : result.notRemoved) {
        ZORFileLog::writeToTextFile(
            "FileTransferWizardController not removed: " + left.file.string() + ": " + left.reason);
    }
    subViewsEnable(true);
    progressBar_->setValue(100);
    percentageTextField_->setText(QStringLiteral("100%"));
    if (!isPresented_) showSheet();  // sent to the background meanwhile: this must be seen
    // Singular for one file, for example "1 file"; otherwise "3 files".
    const QString files =
        count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    messageTextField_->setText(
        QStringLiteral("All files were copied to \u201C%1\u201D, but %2 could not be removed "
                       "from the card (%3). They are still on the card: remove them there "
                       "before the next import, or they will be copied again.")
            .arg(text(finalDestinationURL_.string()), files, text(result.error)));
    MVSheetSupport::growToFit(this);
}

void MVFileTransferWizardWindowController::showCopyOrMoveAlert(
    const MVFolderTransfer::Result& result) {
    // Hidden files and permissions are the advice only for a refused access: a full disk, a card
    // that went away, a copy that could not be flushed and any other known reason are said as
    // such.
    const int systemError = result.systemError;
    const QString reason = text(std::strerror(systemError));
    // The default advice about hidden files and permissions stays for a refused access, and also
    // for a failure that gives no error text.
    QString advice = QStringLiteral(
        "Please ensure there are no hidden files and you have permission to access files within "
        "the source folder.");
    const bool refusedAccess = systemError == EACCES || systemError == EPERM;
    // The checks run in this order: a full disk or a reached quota first, then a card that went
    // away, then copies that could not be flushed, then any other stated error. The first match
    // decides the advice.
    if (systemError == ENOSPC || systemError == EDQUOT) {
        advice = QStringLiteral(
                     "The destination has no room for the recordings (%1). Nothing "
                     "was lost: what was copied was removed and the source is as it "
                     "was. Make room there, or choose another destination.")
                     .arg(reason);
    } else if (result.sourceGone) {
        advice = QStringLiteral(
                     "The card went away during the copy (%1): it was pulled out, or it can no "
                     "longer be read. Nothing was deleted from it, and what this run had copied "
                     "was removed again. Put the card back and start again.")
                     .arg(reason);
    } else if (result.notFlushed) {
        advice = QStringLiteral(
                     "The copies could not be flushed to the destination's disk (%1), so the "
                     "recordings were not removed from the card. Nothing was lost: what was "
                     "copied was removed and the source is as it was.")
                     .arg(reason);
    } else if (!refusedAccess && !result.error.empty()) {
        advice = QStringLiteral(
                     "%1. Nothing was lost: what this run copied was removed and the source is "
                     "as it was.")
                     .arg(text(result.error));
    }
    // alert_ shows the title and the chosen advice over this sheet.
    alert_(this, QStringLiteral("Couldn't complete the operation."), advice);
}

void MVFileTransferWizardWindowController::buttonAbortPressed() {
    ++run_;  // a completion already on its way is ignored
    // The abort runs after the run number has moved on, so a result queued before the abort cannot
    // undo the idle state set here.
    transfer_.abort();
    subViewsEnable(true);
    // The "Aborted" line appears only if the transfer reports Aborted; otherwise the message is
    // left as it was.
    if (transfer_.status() == MVFolderTransfer::Status::Aborted) {
        messageTextField_->setText(QStringLiteral("Aborted: nothing of this run was kept."));
    }
    ZORFileLog::writeToTextFile("FileTransferWizardController abort button");
}

void MVFileTransferWizardWindowController::buttonClosePressed() {
    clearSheet();
    ZORFileLog::writeToTextFile("FileTransferWizardController close button");
}

void MVFileTransferWizardWindowController::buttonEditScourcePressed() {
    const auto current = sourceTextField_->url().value_or(platform::folders::home());
    // A cancelled chooser changes nothing. A chosen folder is remembered with its device, so mount
    // changes do not replace it while it stays mounted.
    if (const auto chosen = chooser_(this, current)) {
        sourceTextField_->setUrl(*chosen);
        chosenSource_ = ChosenSource::of(*chosen);
        messageTextField_->clear();
        forgetImportedSession();
        // A new source means a new folder name: the date is reset and the place-name lookup starts
        // again.
        findFirstGLDFileAndUpdateDirectoryTextField(*chosen);
    }
    ZORFileLog::writeToTextFile("FileTransferWizardController edit source button");
}

void MVFileTransferWizardWindowController::buttonEditDestinationPressed() {
    const auto current = destinationTextField_->url().value_or(platform::folders::home());
    if (const auto chosen = chooser_(this, current)) {
        destinationTextField_->setUrl(*chosen);
        // The chosen destination is stored and synchronized at once, so setUpDestination finds it
        // at the next launch.
        defaults_.setString(MVHelper::Default_DestinationFolder(), chosen->string());
        defaults_.synchronize();
    }
    ZORFileLog::writeToTextFile("FileTransferWizardController edit destination button");
}
