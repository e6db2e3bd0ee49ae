/*
 * Builds the bottom strip's widgets and turns loading codes and failure texts into the bar's width
 * and value, the message and its blink. updateProgress and showFailure both begin with
 * resetTimerAndLabel, so a new report stops any blink and clears the old message before setting
 * its own. loading_ is set by codes below 10 and cleared by completion or an ending failure.
 * loadDidEnd reads it to turn a load that stopped without a final code into a failure. The blink
 * is one timer whose ticks changeLabelColor counts in count_ until it clears the message.
 */
#include "app/MVStatusView.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVTextField.h"

#include "session/MVGLDFileManager.h"
#include "session/MVParsingStatusText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr int kEdgeSpacing = 10;
constexpr int kStandardSpacing = 8;
constexpr auto kBlinkInterval = std::chrono::milliseconds(500);

// updateProgress treats these two codes apart from the rest: 10 ends the load without a blink, and
// 12 blinks while the load goes on.
constexpr int kWarningCode = 12;
constexpr int kCompletedCode = 10;

// The program's short version: the application's own when it set one, else the build's.
QString versionString() {
    // An empty application version falls back to the build's macro when it is defined; otherwise
    // the empty string is returned as it is.
    const QString version = QCoreApplication::applicationVersion();
#ifdef GRIDLARK_VERSION
    if (version.isEmpty()) return QStringLiteral(GRIDLARK_VERSION);
#endif
    return version;
}

}  // namespace

MVStatusView::MVStatusView(QWidget* parent) : QWidget(parent) {
    MVHelper::addDarkBlueLayerForViewWithView(this);
    initProgressBarAndLabel();
    initVersionLabel();
}

MVStatusView::~MVStatusView() = default;

void MVStatusView::initProgressBarAndLabel() {
    indicator_ = new QProgressBar(this);
    indicator_->setRange(0, kIndicatorMaximum);
    indicator_->setValue(0);
    indicator_->setTextVisible(false);
    indicator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    textField_ = new MVTextField(this);
    textField_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Width 0 hides the bar, so the strip starts with only the version and an empty message.
    setIndicatorWidth(0);
}

void MVStatusView::initVersionLabel() {
    versionTextField_ = new MVTextField(this);
    versionTextField_->setText(QStringLiteral("Version: %1").arg(versionString()));

    // From left to right: edge gap, version, a stretch that pushes the message and bar to the
    // right edge, message, gap, bar, edge gap.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(kEdgeSpacing);
    layout->addWidget(versionTextField_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(textField_, 0, Qt::AlignVCenter);
    layout->addSpacing(kStandardSpacing);
    layout->addWidget(indicator_);
    layout->addSpacing(kEdgeSpacing);
}

std::optional<QString> MVStatusView::textForCode(int code) {
    // Negative codes and codes above kNoLaps give nothing, and updateProgress takes that as a code
    // to ignore entirely.
    if (code < 0 || code > MVParsingStatus::kNoLaps) return std::nullopt;
    return QString::fromStdString(MVParsingStatus::text(code));
}

QString MVStatusView::unreachableFileText() {
    return QStringLiteral("Cannot open the file.");
}

QString MVStatusView::unreadableFileText() {
    return QStringLiteral("Cannot read the file.");
}

QString MVStatusView::naming(const QString& fileName, const QString& text) {
    // An empty file name leaves the text bare, with no leading colon.
    if (fileName.isEmpty()) return text;
    return fileName + QStringLiteral(": ") + text;
}

QString MVStatusView::withReason(const QString& text, const QString& reason) {
    return text + QStringLiteral(" \u2014 ") + reason;
}

void MVStatusView::updateProgress(int code, std::optional<QString> text) {
    const std::optional<QString> standard = textForCode(code);
    if (!standard) return;
    const QString message = text.value_or(*standard);
    // This runs only once the code is known to be valid, so an ignored code leaves a running blink
    // and its message alone.
    resetTimerAndLabel();

    if (code == 0) {
        loading_ = true;
        setIndicatorWidth(kIndicatorShownWidth);
        setIndicatorValue(0);
        setMessage(message, MVHelper::Gui::BrightColorOnBackground());
        return;
    }
    // Example: code 4 sets the bar to 4 of 10 and keeps loading_ true. The min caps the value at
    // the maximum of 10.
    setIndicatorValue(std::min(code, kIndicatorMaximum));
    setMessage(message, MVHelper::Gui::BrightColorOnBackground());
    if (code < kCompletedCode) {
        loading_ = true;
        return;
    }
    // Completion and failures hide the bar; failures (and the no-circuit notice, after which
    // loading goes on) make the message blink.
    setIndicatorWidth(0);
    // Code 10 leaves its message steady; only codes above it reach the blink below.
    if (code == kCompletedCode) {
        loading_ = false;
        return;
    }
    // Codes 11 and 13 end the load without the file; after 12 the load goes on.
    if (code != kWarningCode) loading_ = false;
    // After code 12 loading_ stays true, so a load that then stops without code 10 is still
    // reported by loadDidEnd.
    startBlinking();
}

void MVStatusView::showFailure(const QString& text) {
    resetTimerAndLabel();
    loading_ = false;
    setIndicatorWidth(0);
    setMessage(text, MVHelper::Gui::BrightColorOnBackground());
    startBlinking();
}

void MVStatusView::loadDidEnd(const QString& fileName) {
    // After code 10 or an ending failure, loading_ is false and this does nothing. A load that
    // stopped part-way still has it true and is shown as unreadable.
    if (loading_) showFailure(naming(fileName, unreadableFileText()));
}

QString MVStatusView::message() const {
    return textField_->text();
}

QColor MVStatusView::messageColor() const {
    return textField_->textColor();
}

QString MVStatusView::versionText() const {
    return versionTextField_->text();
}

int MVStatusView::indicatorValue() const {
    return indicator_->value();
}

void MVStatusView::resetTimerAndLabel() {
    // Clearing the message also sets its colour back to the bright one, so the next blink starts
    // from bright.
    setMessage(QString(), MVHelper::Gui::BrightColorOnBackground());
    timer_.cancel();
    count_ = 0;
}

void MVStatusView::changeLabelColor() {
    // Ticks 1 to 11 toggle the colour, the odd ones to light red. The 12th tick finds count_ at
    // 11, clears the message and stops the timer, 6 s after the blink began.
    if (count_ >= kBlinkTicks) {
        resetTimerAndLabel();
        return;
    }
    ++count_;
    // The colour read back decides the next one, so the toggle relies on setMessage having left
    // the message bright.
    const bool bright = textField_->textColor() == MVHelper::Gui::BrightColorOnBackground();
    // The light red of refusals: pure red on the bar's dark blue reads at under 4:1.
    textField_->setTextColor(bright ? MVHelper::Gui::RefusalColor()
                                    : MVHelper::Gui::BrightColorOnBackground());
}

void MVStatusView::startBlinking() {
    // Restarting the count gives each new failure its full 11 colour changes.
    count_ = 0;
    timer_.start(kBlinkInterval, true, platform::mainQueue(), [this] { changeLabelColor(); });
}

void MVStatusView::setIndicatorWidth(int width) {
    indicatorWidth_ = width;
    indicator_->setFixedWidth(width);
    // Width and visibility change together, so isIndicatorShown, which reads indicatorWidth_,
    // matches what is on screen.
    indicator_->setVisible(width > 0);
}

void MVStatusView::setIndicatorValue(int value) {
    // The bar would paint itself (and the window with it) at once on every step; a short load's
    // codes come one after another while the window is being put on screen, so each step is
    // drawn with the window's next paint instead.
    indicator_->setUpdatesEnabled(false);
    indicator_->setValue(value);
    indicator_->setUpdatesEnabled(true);
}

void MVStatusView::setMessage(const QString& text, const QColor& color) {
    textField_->setText(text);
    textField_->setTextColor(color);
}
