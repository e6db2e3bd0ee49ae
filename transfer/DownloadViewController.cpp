/*
 * A Qt dialog that shows the installed app and circuit database versions beside the latest ones
 * offered, with an Update button per row. refreshVersions reads the versions and catalogues on the
 * global queue, then applies them on the main queue; a check counter drops answers from superseded
 * checks. startDownload asks the manager on the global queue, and a download ends through the
 * manager's notifications, observed in the constructor and routed through onMain, which skips work
 * once the dialog is gone. The two download flags keep each Update button off while its download
 * runs, and keep Close off while either runs; endDownload clears them.
 */
#include "transfer/DownloadViewController.h"

#include "transfer/MVSheetSupport.h"

#include "widgets/MVSpinningProgressIndicator.h"

#include "platform/Dispatch.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Runs `work` on the main queue if the sheet still exists then.
void onMain(QPointer<DownloadViewController> sheet,
            std::function<void(DownloadViewController&)> work) {
    // The QPointer is tested when the job runs on the main queue, not when it is queued, so a
    // dialog destroyed in between is never touched.
    platform::mainQueue().async([sheet, work = std::move(work)] {
        if (sheet) work(*sheet);
    });
}

}  // namespace

// The rows start with placeholder versions and disabled Update buttons until a check offers
// something newer.
DownloadViewController::DownloadViewController(QWidget* window, MVVersionManaging& manager,
                                               platform::NotificationCenter& center)
    : QDialog(window), manager_(manager) {
    setWindowTitle(QStringLiteral("Updates"));
    setObjectName(QStringLiteral("DownloadViewController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(38, 38, 38));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    setPalette(p);

    labelSoftware_ = new QLabel(this);
    labelTrackDB_ = new QLabel(this);
    onlineSWVersion_ = new QLabel(QStringLiteral("Latest v–"), this);
    onlineTrackDBVersion_ = new QLabel(QStringLiteral("Latest v–"), this);
    progressSoftware_ = new MVSpinningProgressIndicator(this);
    progressTrackDB_ = new MVSpinningProgressIndicator(this);
    // Spinners are hidden when stopped, so they are visible only while their download runs.
    for (MVSpinningProgressIndicator* spinner : {progressSoftware_, progressTrackDB_}) {
        spinner->setFixedSize(18, 18);
        spinner->setColor(QColor(230, 230, 230));
        spinner->setDisplayedWhenStopped(false);
    }
    buttonSoftwareUpdate_ = new QPushButton(QStringLiteral("Update"), this);
    buttonTrackDBUpdate_ = new QPushButton(QStringLiteral("Update"), this);
    buttonSoftwareUpdate_->setEnabled(false);
    buttonTrackDBUpdate_->setEnabled(false);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setMinimumWidth(380);
    buttonClose_ = new QPushButton(QStringLiteral("Close"), this);
    labelSoftware_->setText(text("Gridlark v" + manager_.appVersionString()));
    labelTrackDB_->setText(QStringLiteral("Circuit DB v–"));

    // Row 0 is the software and row 1 the circuit database, each with label, latest version,
    // spinner and button; the message spans all four columns in row 2, and Close sits in row 3,
    // column 3.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(labelSoftware_, 0, 0);
    grid->addWidget(onlineSWVersion_, 0, 1);
    grid->addWidget(progressSoftware_, 0, 2);
    grid->addWidget(buttonSoftwareUpdate_, 0, 3);
    grid->addWidget(labelTrackDB_, 1, 0);
    grid->addWidget(onlineTrackDBVersion_, 1, 1);
    grid->addWidget(progressTrackDB_, 1, 2);
    grid->addWidget(buttonTrackDBUpdate_, 1, 3);
    grid->addWidget(message_, 2, 0, 1, 4);
    grid->addWidget(buttonClose_, 3, 3);

    connect(buttonSoftwareUpdate_, &QPushButton::clicked, this,
            &DownloadViewController::updateSWWithSender);
    connect(buttonTrackDBUpdate_, &QPushButton::clicked, this,
            &DownloadViewController::updateTrackDBWithSender);
    // Close only hides the dialog, so the observers stay registered and showSheet can show it
    // again.
    connect(buttonClose_, &QPushButton::clicked, this, &QDialog::hide);

    // The handlers capture a QPointer rather than `this`; they only copy values out of the
    // notification and defer all widget work to onMain.
    const QPointer<DownloadViewController> self(this);
    softwareToken_ = center.addObserver(
        MVVersionManager::kDownloadedSW, nullptr, [self](const platform::Notification& n) {
            const auto* url = n.value<std::filesystem::path>("url");
            std::optional<std::filesystem::path> package;
            // Without a "url" value the package stays empty, and softwareDownloaded then only ends
            // the download.
            if (url) package = *url;
            onMain(self, [package](DownloadViewController& s) { s.softwareDownloaded(package); });
        });
    databaseToken_ = center.addObserver(
        MVVersionManager::kDownloadedTrackDB, nullptr, [self](const platform::Notification&) {
            onMain(self, [](DownloadViewController& s) { s.circuitDatabaseDownloaded(); });
        });
    failureToken_ = center.addObserver(
        MVVersionManager::kDownloadError, nullptr, [self](const platform::Notification& n) {
            const auto* kind = n.value<std::string>("kind");
            const auto* error = n.value<std::string>("error");
            // A missing kind becomes empty, so downloadFailed re-enables only Close; a missing
            // error gets a generic text.
            const std::string k = kind ? *kind : std::string();
            const std::string e = error ? *error : std::string("The download failed.");
            onMain(self, [k, e](DownloadViewController& s) { s.downloadFailed(k, e); });
        });
}

void DownloadViewController::showSheet() {
    // Window-modal over a parent, application-modal without one; each showing starts a new check.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    refreshVersions();
}

// refreshVersions compares a row's text with this to tell the checking text from a real answer.
QString DownloadViewController::checkingText() {
    return QStringLiteral("Checking for updates…");
}

void DownloadViewController::refreshVersions() {
    struct Answers {
        std::string app, database;
        MVVersionManaging::CatalogueAnswer software, circuits;
    };
    // Until this check answers, the rows say that it runs rather than show the last answers;
    // an earlier check still on its way is not shown when it ends.
    const std::uint64_t check = ++checks_;
    for (QLabel* row : {onlineSWVersion_, onlineTrackDBVersion_}) {
        // The text is saved only when it is not already the checking text, so a refresh started
        // before the last one answered keeps the older real answer.
        if (row->text() != checkingText()) row->setProperty(kShownBefore, row->text());
        row->setText(checkingText());
    }
    buttonSoftwareUpdate_->setEnabled(false);
    buttonTrackDBUpdate_->setEnabled(false);
    const QPointer<DownloadViewController> self(this);
    MVVersionManaging* manager = &manager_;
    platform::globalQueue().async([self, manager, check] {
        // Each catalogue is read once; whether it offers something newer follows from it.
        auto answers = std::make_shared<Answers>();
        answers->app = manager->appVersionString();
        answers->database = manager->localCircuitDatabaseVersion();
        answers->software = manager->softwareCatalogue();
        answers->circuits = manager->circuitDatabaseCatalogue();
        // The answers are applied on the main queue, after every catalogue has been read.
        onMain(self, [answers, check](DownloadViewController& s) {
            if (check != s.checks_) return;
            s.labelSoftware_->setText(text("Gridlark v" + answers->app));
            s.labelTrackDB_->setText(text("Circuit DB v" + answers->database));
            // Each row its own answer: the version, or why the catalogue could not be read.
            s.showLatest(s.onlineSWVersion_, answers->software);
            s.showLatest(s.onlineTrackDBVersion_, answers->circuits);
            // A catalogue refused for where it was redirected is a failure to tell, not "no
            // update".
            std::string refusal = answers->software.refusal;
            // A circuits refusal equal to the software refusal is shown once: "A" and "A" give
            // "A", while "A" and "B" give "A B".
            if (!answers->circuits.refusal.empty() && answers->circuits.refusal != refusal) {
                refusal += (refusal.empty() ? "" : " ") + answers->circuits.refusal;
            }
            if (!refusal.empty()) {
                s.message_->setText(text("The update check failed: " + refusal));
                MVSheetSupport::growToFit(&s);
            }
            // An update is offered only beside the version it brings.
            s.buttonSoftwareUpdate_->setEnabled(
                MVVersionManaging::offersNewer(answers->software.info, answers->app) &&
                !s.startDownloadSW_);
            s.buttonTrackDBUpdate_->setEnabled(
                MVVersionManaging::offersNewer(answers->circuits.info, answers->database) &&
                !s.startDownloadTrackDB_);
            // Emitted only for the current check; a superseded check emits nothing.
            emit s.versionsRefreshed();
        });
    });
}

void DownloadViewController::showLatest(QLabel* label,
                                        const MVVersionManaging::CatalogueAnswer& answer) {
    // A found version wins over a stated problem; with neither, the text saved before the check
    // comes back.
    if (answer.info) {
        label->setText(text("Latest v" + answer.info->version));
    } else if (!answer.problem.empty()) {
        label->setText(text("Latest version unknown: " + answer.problem));
    } else {
        // No catalogue and no word why: what the row showed before the check.
        label->setText(label->property(kShownBefore).toString());
    }
    MVSheetSupport::growToFit(this);
}

void DownloadViewController::updateSWWithSender() {
    startDownload(Kind::Software);
}

void DownloadViewController::updateTrackDBWithSender() {
    startDownload(Kind::CircuitDatabase);
}

// Close stays disabled and the message is cleared from the moment either download starts until
// endDownload runs.
void DownloadViewController::startDownload(Kind kind) {
    const bool software = kind == Kind::Software;
    buttonClose_->setEnabled(false);
    (software ? startDownloadSW_ : startDownloadTrackDB_) = true;
    (software ? buttonSoftwareUpdate_ : buttonTrackDBUpdate_)->setEnabled(false);
    (software ? progressSoftware_ : progressTrackDB_)->startAnimation();
    message_->clear();
    const QPointer<DownloadViewController> self(this);
    MVVersionManaging* manager = &manager_;
    platform::globalQueue().async([self, manager, kind, software] {
        const bool started =
            software ? manager->downloadSoftwareUpdate() : manager->downloadCircuitDatabaseUpdate();
        if (started) return;  // a notification ends it
        // When the manager does not start the download, the button stays off until the next check
        // offers the update again.
        onMain(self, [kind](DownloadViewController& s) {
            s.endDownload(kind, false);
            s.message_->setText(QStringLiteral(
                "Nothing was downloaded: the update is no longer offered or the update server "
                "cannot be reached."));
        });
    });
}

void DownloadViewController::endDownload(Kind kind, bool updateStillOffered) {
    const bool software = kind == Kind::Software;
    (software ? startDownloadSW_ : startDownloadTrackDB_) = false;
    (software ? progressSoftware_ : progressTrackDB_)->stopAnimation();
    (software ? buttonSoftwareUpdate_ : buttonTrackDBUpdate_)->setEnabled(updateStillOffered);
    // Close comes back only if the other download is not running; if the software ends while the
    // database still downloads, Close stays off.
    buttonClose_->setEnabled(!(software ? startDownloadTrackDB_ : startDownloadSW_));
}

void DownloadViewController::softwareDownloaded(
    const std::optional<std::filesystem::path>& package) {
    // A finished download leaves its button off; without a package there is nothing to install.
    endDownload(Kind::Software, false);
    if (!package) return;
    const std::filesystem::path file = *package;
    // The prompt is attached to the parent only while the parent is visible; otherwise it gets no
    // parent.
    QWidget* window = parentWidget() && parentWidget()->isVisible() ? parentWidget() : nullptr;
    // opener_ is copied into the callback, so opening the file does not reach back through the
    // dialog.
    confirm_(window, QStringLiteral("Install Gridlark"),
             QStringLiteral("After installation has completed, please restart Gridlark to launch "
                            "the new version."),
             [opener = opener_, file] { opener(file); });
}

void DownloadViewController::circuitDatabaseDownloaded() {
    endDownload(Kind::CircuitDatabase, false);
    // The label is reread from the manager so that it shows the database just installed.
    labelTrackDB_->setText(text("Circuit DB v" + manager_.localCircuitDatabaseVersion()));
}

void DownloadViewController::downloadFailed(const std::string& kind, const std::string& error) {
    message_->setText(text("The download failed: " + error));
    MVSheetSupport::growToFit(this);
    // A known kind re-enables its own button, since the failed update is still offered; an unknown
    // kind only frees Close.
    if (kind == MVVersionManager::kKindSoftware) {
        endDownload(Kind::Software, true);
    } else if (kind == MVVersionManager::kKindCircuitDatabase) {
        endDownload(Kind::CircuitDatabase, true);
    } else {
        buttonClose_->setEnabled(true);
    }
}

void DownloadViewController::openPackage(const std::filesystem::path& package) {
    // If the package itself cannot be opened, its folder is opened instead.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(text(package.string())))) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(text(package.parent_path().string())));
}

void DownloadViewController::showInstallAlert(QWidget* parent, const QString& title,
                                              const QString& message, std::function<void()> onOK) {
    // Placed on the parent's top-level window, so the alert covers the whole window and not only
    // the parent widget.
    auto* alert = new QMessageBox(QMessageBox::Critical, title, title, QMessageBox::Ok,
                                  parent ? parent->window() : nullptr);
    alert->setInformativeText(message);
    // With OK its only button, Escape and the window's close would press OK: they press a
    // hidden Cancel instead, so that only OK itself agrees.
    QPushButton* cancel = alert->addButton(QMessageBox::Cancel);
    cancel->hide();
    alert->setEscapeButton(cancel);
    // The alert deletes itself once closed, so no owner has to free it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // onOK runs only when OK itself was clicked; Escape or closing the window choose the hidden
    // Cancel and do nothing.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, onOK](int) {
        if (alert->clickedButton() == alert->button(QMessageBox::Ok)) onOK();
    });
    // open() returns at once rather than blocking the way exec() would; the result arrives through
    // finished.
    alert->open();
}
