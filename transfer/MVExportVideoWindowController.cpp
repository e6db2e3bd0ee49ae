/*
 * Cuts the stretch of video that belongs to one lap into a file in a chosen folder, by running
 * ffmpeg as a child process. currentPlan builds an MVVideoExportPlan from the lap, the destination
 * field and the ffmpeg that MVFFmpeg locates. refreshState shows that plan's verdict while nothing
 * runs. Process freezes the plan into running_, settles a clash with an existing file and calls
 * startProcess, and processEnded either moves the temporary cut into place, runs the cut once more
 * with encoded sound, or reports the failure together with ffmpeg's last error lines. A non-null
 * process_ marks a run in progress, and the entry points that could start or refresh a run return
 * early while it is set.
 */
#include "transfer/MVExportVideoWindowController.h"

#include "views/MVFFmpeg.h"
#include "views/MVFilmLibrary.h"

#include "widgets/MVSpinningProgressIndicator.h"
#include "widgets/MVTextFieldSupportDrag.h"

#include "session/MVHelperMotion.h"
#include "session/ZORFileLog.h"

#include "platform/DiagnosticLines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <string>

namespace {

// How many of ffmpeg's last error lines are kept and appended to a failure message; when a fifth
// line arrives, the oldest is dropped from the front.
constexpr std::size_t kErrorLinesKept = 4;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Lays out the info line, the destination row, the status text and a button row with the spinner.
// Dropping a folder on the destination field runs refreshState, so the status follows the drop
// without a press.
MVExportVideoWindowController::MVExportVideoWindowController(QWidget* window,
                                                             platform::UserDefaults& defaults)
    : QDialog(window), defaults_(defaults) {
    setWindowTitle(QStringLiteral("Export Lap Video"));
    setObjectName(QStringLiteral("MVExportVideoWindowController"));
    infoTextField_ = new QLabel(this);
    QFont bigger = infoTextField_->font();
    bigger.setBold(true);
    infoTextField_->setFont(bigger);
    auto* destinationLabel = new QLabel(QStringLiteral("Destination:"), this);
    directoryTextField_ = new MVTextFieldSupportDrag(this);
    directoryTextField_->setTag(2);
    directoryTextField_->setMinimumWidth(320);
    buttonEditDestination_ = new QPushButton(QStringLiteral("Change…"), this);
    statusTextField_ = new QLabel(this);
    statusTextField_->setWordWrap(true);
    statusTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    indicator_ = new MVSpinningProgressIndicator(this);
    indicator_->setFixedSize(20, 20);
    indicator_->setDisplayedWhenStopped(false);
    buttonClose_ = new QPushButton(QStringLiteral("Close"), this);
    buttonProcess_ = new QPushButton(QStringLiteral("Process"), this);
    buttonProcess_->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(infoTextField_, 0, 0, 1, 3);
    grid->addWidget(destinationLabel, 1, 0);
    grid->addWidget(directoryTextField_, 1, 1);
    grid->addWidget(buttonEditDestination_, 1, 2);
    grid->addWidget(statusTextField_, 2, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(indicator_);
    buttons->addStretch();
    buttons->addWidget(buttonClose_);
    buttons->addWidget(buttonProcess_);
    grid->addLayout(buttons, 3, 0, 1, 3);

    connect(buttonEditDestination_, &QPushButton::clicked, this,
            &MVExportVideoWindowController::buttonEditPressed);
    connect(buttonProcess_, &QPushButton::clicked, this,
            &MVExportVideoWindowController::buttonProcessPressed);
    connect(buttonClose_, &QPushButton::clicked, this,
            &MVExportVideoWindowController::buttonClosePressed);
    connect(directoryTextField_, &MVTextFieldSupportDrag::locationDropped, this,
            &MVExportVideoWindowController::refreshState);

    // The field starts at the default destination, so the first refreshState already judges a real
    // plan and does not refuse for a missing folder.
    directoryTextField_->setUrl(MVSheetSupport::defaultDestination());
    indicator_->hide();
    refreshState();
}

// A run that is still going is stopped. Its signals to this object are cut first, so that
// processEnded and readOutput cannot run while the dialog is being destroyed. The child is then
// killed and given up to five seconds to end, and its partly written temporary file is removed,
// with any error swallowed by the error_code.
MVExportVideoWindowController::~MVExportVideoWindowController() {
    if (process_ != nullptr) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(5000);
        std::error_code error;
        std::filesystem::remove(running_.temporary, error);
    }
}

// For lap 3, the info line reads "Lap 3 - " followed by the duration as converted by MVHelper. A
// null lap clears the line, and the following refreshState then shows "No lap is chosen."
void MVExportVideoWindowController::setLap(MVLapPtr lap) {
    lap_ = std::move(lap);
    if (lap_) {
        infoTextField_->setText(text("Lap " + std::to_string(lap_->number()) + " - " +
                                     MVHelper::convertSecondsToTimeString(lap_->duration())));
    } else {
        infoTextField_->clear();
    }
    refreshState();
}

void MVExportVideoWindowController::showSheet() {
    refreshState();
    // Modal only over the parent window when there is one; without a parent the whole application
    // is blocked instead.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
}

void MVExportVideoWindowController::clearSheet() {
    hide();
}

// ffmpeg is located again on every call, so a changed location in the defaults is picked up at the
// next refresh or press. An unset destination becomes an empty path, and the plan decides what to
// say about it.
MVVideoExportPlan MVExportVideoWindowController::currentPlan() const {
    const MVFFmpeg::Location ffmpeg = MVFFmpeg::locate(defaults_);
    const auto folder = directoryTextField_->url().value_or(std::filesystem::path());
    if (!lap_) {
        MVVideoExportPlan none;
        none.refusal = "No lap is chosen.";
        return none;
    }
    return MVVideoExportPlan::make(*lap_, folder, ffmpeg.executable, ffmpeg.problem);
}

void MVExportVideoWindowController::refreshState() {
    // While a child runs, the status shows "Cutting …" and the buttons stay as
    // setControlsEnabled(false) left them. Re-reading the plan here would overwrite that status.
    if (process_ != nullptr) return;
    const MVVideoExportPlan plan = currentPlan();
    buttonProcess_->setEnabled(plan.canRun());
    // Only one line is shown, chosen in this order: the refusal, then the warning that the cut
    // ends with the first file, then the existing output, then the join of two files, then the
    // plain file name.
    if (!plan.canRun()) {
        statusTextField_->setText(text(plan.refusal));
    } else if (plan.endsWithFirstFile) {
        statusTextField_->setText(QStringLiteral(
            "The lap's video runs on into a second file: the cut will end with the first file."));
    } else if (plan.outputExists) {
        statusTextField_->setText(text(plan.output.filename().string() +
                                       " exists in this folder: you will be asked before it is "
                                       "replaced."));
    } else if (plan.joinsNextFile()) {
        statusTextField_->setText(
            text("Writes " + plan.output.filename().string() + " from the lap's two video files."));
    } else {
        statusTextField_->setText(text("Writes " + plan.output.filename().string() + "."));
    }
}

// Process is enabled here without asking the plan; finish calls refreshState right afterwards, and
// that call decides it again. Drops on the destination field are refused while controls are off.
void MVExportVideoWindowController::setControlsEnabled(bool enabled) {
    buttonClose_->setEnabled(enabled);
    buttonEditDestination_->setEnabled(enabled);
    buttonProcess_->setEnabled(enabled);
    directoryTextField_->setAcceptDrops(enabled);
}

void MVExportVideoWindowController::buttonEditPressed() {
    // Cancelling the chooser leaves the field as it was, but refreshState still runs.
    const auto current = directoryTextField_->url().value_or(MVSheetSupport::defaultDestination());
    if (const auto chosen = chooser_(this, current)) directoryTextField_->setUrl(*chosen);
    refreshState();
    ZORFileLog::writeToTextFile("ExportVideoController edit button");
}

void MVExportVideoWindowController::buttonProcessPressed() {
    if (process_ != nullptr) return;
    ZORFileLog::writeToTextFile("ExportVideoController process button");
    // running_ is a copy taken at the press, so a later change of the destination field does not
    // alter the run under way.
    running_ = currentPlan();
    if (!running_.canRun()) {
        refreshState();
        return;
    }
    // For a cut that joins the next file, the end of the first file's video stream is read now,
    // divided by 1000 and handed to the plan before any arguments are used.
    if (running_.joinsNextFile()) {
        running_.setFirstFileVideoEnd(
            static_cast<double>(MVFilmLibrary::videoStreamEnd(running_.input)) / 1000.0);
    }
    // The child starts only if there was no clash with an existing file, or if the user settled
    // the clash.
    if (settleExistingOutput()) startProcess();
}

// Returns whether the run may go on. Replace lets the plan overwrite the existing file, and
// KeepBoth redirects the output to the name that keepBothName derives. Cancel leaves the status
// saying that nothing was exported and the existing file is kept.
bool MVExportVideoWindowController::settleExistingOutput() {
    if (!running_.outputExists) return true;
    const auto keepBoth = MVVideoExportPlan::keepBothName(running_.output);
    switch (asker_(this, running_.output, keepBoth)) {
        case ExistingFileAnswer::Replace:
            running_.replaceExisting = true;
            return true;
        case ExistingFileAnswer::KeepBoth:
            running_.setOutput(keepBoth);
            return true;
        case ExistingFileAnswer::Cancel:
            break;
    }
    statusTextField_->setText(
        text("Nothing was exported: " + running_.output.filename().string() + " is kept."));
    return false;
}

// Also used for the second attempt with encoded sound, which is why the refusal flag and both
// error-line buffers are reset on every call.
void MVExportVideoWindowController::startProcess() {
    streamRefused_ = false;
    lastErrorLines_.clear();
    partialErrorLine_.clear();
    indicator_->show();
    indicator_->startAnimation();
    setControlsEnabled(false);
    statusTextField_->setText(text("Cutting " + running_.output.filename().string() + "…"));

    process_ = new QProcess(this);
    QStringList arguments;
    for (const std::string& argument : running_.arguments) arguments << text(argument);
    process_->setProgram(text(running_.executable.string()));
    process_->setArguments(arguments);
    // Without a join list, standard input is the null device, so ffmpeg finds its input ended at
    // once and never waits on it.
    if (running_.joinList.empty()) {
        process_->setStandardInputFile(QProcess::nullDevice());
    } else {
        // The list of the files to join goes to ffmpeg's standard input, which then ends.
        const QByteArray list = QByteArray::fromStdString(running_.joinList);
        // The lambda holds the child itself rather than process_, and writes only once the child
        // has started, because writing earlier has no open channel.
        QProcess* child = process_;
        connect(process_, &QProcess::started, this, [child, list] {
            child->write(list);
            child->closeWriteChannel();
        });
    }
    connect(process_, &QProcess::readyReadStandardOutput, this,
            [this] { readOutput(QProcess::StandardOutput); });
    connect(process_, &QProcess::readyReadStandardError, this,
            [this] { readOutput(QProcess::StandardError); });
    connect(process_, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { processEnded(true, code, status); });
    // Only FailedToStart is handled here. Other errors, such as a crash or a kill, are followed by
    // finished, and finished reports them with the exit status.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) processEnded(false, -1, QProcess::CrashExit);
    });
    timedOut_ = false;
    QProcess* child = process_;
    // The timer's context is the child, so the timer goes away with the child. The comparison with
    // process_ keeps a timer that fires late from killing a newer run. timedOut_ makes
    // processEnded report a timeout instead of an abnormal end.
    QTimer::singleShot(timeLimitMs_, child, [this, child] {
        if (process_ != child) return;
        timedOut_ = true;
        child->kill();
    });
    process_->start();
}

void MVExportVideoWindowController::readOutput(QProcess::ProcessChannel channel) {
    if (process_ == nullptr) return;
    process_->setReadChannel(channel);
    const QByteArray bytes = process_->readAll();
    const std::string chunk(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // What ffmpeg writes is kept from the terminal: its progress lines go to the transfer
    // category, its last error lines to the sheet.
    platform::writeDiagnosticLine(platform::DiagnosticArea::Transfer, chunk);
    // Standard output is only logged; the sheet's error lines come from standard error alone.
    if (channel == QProcess::StandardOutput) return;
    // Keep the last few lines (ffmpeg ends progress lines with a carriage return).
    for (char c : chunk) {
        if (c != '\n' && c != '\r') {
            if (partialErrorLine_.size() < 4096) partialErrorLine_ += c;
            continue;
        }
        if (partialErrorLine_.empty()) continue;
        // A refusal to copy the sound stream is noted here, because it can scroll out of the four
        // kept lines before ffmpeg ends.
        if (MVVideoExportPlan::refusesCopiedStream(partialErrorLine_)) streamRefused_ = true;
        lastErrorLines_.push_back(std::move(partialErrorLine_));
        partialErrorLine_.clear();
        if (lastErrorLines_.size() > kErrorLinesKept) lastErrorLines_.pop_front();
    }
}

// Reached from finished with started true, or from FailedToStart with exit code -1. The guard on
// process_ makes a second call for the same run do nothing.
void MVExportVideoWindowController::processEnded(bool started, int exitCode,
                                                 QProcess::ExitStatus status) {
    if (process_ == nullptr) return;
    if (started) {
        // Drains output that was still buffered when the child ended, so that the last error lines
        // and the refusal flag are complete.
        readOutput(QProcess::StandardOutput);
        readOutput(QProcess::StandardError);
    }
    // A last line without a terminator is counted as well.
    if (!partialErrorLine_.empty()) {
        if (MVVideoExportPlan::refusesCopiedStream(partialErrorLine_)) streamRefused_ = true;
        lastErrorLines_.push_back(partialErrorLine_);
    }
    // deleteLater, because this runs inside a signal of that very child. process_ is cleared at
    // once, so that readOutput, the timer and refreshState treat the run as over.
    process_->deleteLater();
    process_ = nullptr;
    platform::writeDiagnosticLine(platform::DiagnosticArea::Transfer,
                                  "ffmpeg exit status " + std::to_string(exitCode) + "\nDONE");

    std::error_code error;
    // Success needs a normal exit with status 0 and a temporary file that really exists. A zero
    // exit that wrote nothing still counts as a failure.
    const bool succeeded = started && status == QProcess::NormalExit && exitCode == 0 &&
                           std::filesystem::is_regular_file(running_.temporary, error);
    std::string renameError;
    if (succeeded) {
        // placeCut returns an empty string when the cut was moved to its output name. Otherwise it
        // returns the reason, which becomes the failure text below.
        renameError = running_.placeCut();
        if (renameError.empty()) {
            std::string done = "Saved " + running_.output.filename().string() + " in " +
                               running_.output.parent_path().string() + ".";
            if (running_.endsWithFirstFile) {
                done +=
                    " The lap's video runs on into a second file: the cut ends with the "
                    "first file.";
            }
            finish(true, text(done));
            return;
        }
    }
    // Every path that does not succeed removes the temporary cut before it retries or reports.
    std::filesystem::remove(running_.temporary, error);
    // A retry happens only when ffmpeg really ran, did not time out, was copying the sound and
    // refused that copied stream. The retry turns copySound off, so a second refusal is reported
    // instead of starting a third run.
    if (started && !succeeded && !timedOut_ && running_.copySound && streamRefused_) {
        // The container takes this sound only encoded: the same cut once more, sound as AAC.
        running_.copySound = false;
        running_.setOutput(running_.output);
        startProcess();
        return;
    }
    std::string failure;
    if (!renameError.empty()) {
        failure = "The cut could not be named " + running_.output.filename().string() + ": " +
                  renameError;
    } else if (!started) {
        failure = "ffmpeg could not be started (" + running_.executable.string() + ").";
    } else if (timedOut_) {
        // Whole minutes by integer division: 600000 ms reads "10 minutes", and 90000 ms would read
        // "1 minutes".
        failure = "The cut took longer than " + std::to_string(timeLimitMs_ / 60000) +
                  " minutes and was stopped.";
    } else if (status != QProcess::NormalExit) {
        failure = "The cut failed: ffmpeg ended abnormally.";
    } else {
        failure = "The cut failed (ffmpeg exit status " + std::to_string(exitCode) + ").";
    }
    // The kept error lines follow the reason, one per line, so the sheet shows what ffmpeg last
    // said.
    for (const std::string& line : lastErrorLines_) failure += "\n" + line;
    finish(false, text(failure));
}

void MVExportVideoWindowController::finish(bool succeeded, const QString& message) {
    indicator_->stopAnimation();
    indicator_->hide();
    setControlsEnabled(true);
    // refreshState runs before the message is set, so the plan's line is replaced by the result of
    // the run, and Process is enabled again only if the plan allows it.
    refreshState();
    statusTextField_->setText(message);
    emit exportFinished(succeeded);
}

void MVExportVideoWindowController::buttonClosePressed() {
    // Only hides the sheet. Close is disabled during a run, so no child is left running behind a
    // hidden sheet through this button.
    clearSheet();
    ZORFileLog::writeToTextFile("ExportVideoController close button");
}
