/*
 * Builds and rebuilds the start view. initSubViews makes the logo label, one button per recent
 * file up to the limit and a header above them, then lays them out and shows them. removeSubviews
 * deletes every direct child widget and notes which button had the focus. A program window gaining
 * focus empties the view and restarts a timer whose callback builds it again. A click, or Return
 * or Enter, goes through buttonPressed, which reads the recent list anew.
 */
#include "app/MVCompanyBrandView.h"

#include "widgets/MVFocusMark.h"
#include "widgets/MVHelperColors.h"
#include "widgets/MVTextFieldForSectors.h"

#include "session/MVNotifications.h"

#include "platform/DiagnosticLines.h"
#include "platform/NotificationCenter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

// The elided title leaves this much room on both sides, so the text gets the button width minus
// twice this.
constexpr int kTitlePadding = 8;  // on each side of a button's title

// Gives the colour as a style-sheet rgba() with all four channels as 0–255 integers, alpha
// included.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// A dark blue fill with bright text; hovering adds a 1px frame in the text colour, and padding is
// the title margin on each side.
QString buttonStyleSheet() {
    const QString bright = rgba(MVHelper::Gui::BrightColorOnBackground());
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: none; padding: 0 %3px; }"
               "QPushButton:hover { border: 1px solid %2; }")
        .arg(rgba(MVHelper::Gui::DarkBlueColor()), bright)
        .arg(kTitlePadding);
}

}  // namespace

MVCompanyBrandView::MVCompanyBrandView(QWidget* parent, platform::RecentDocuments& recents)
    : MVContainer(parent), recents_(recents) {
    // Any window of the program gaining focus counts; losing focus altogether is only logged.
    if (auto* app = qobject_cast<QGuiApplication*>(QGuiApplication::instance())) {
        // Any non-null focus window counts as becoming key; focus leaving every program window
        // reports resigning.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            MVNotification(window != nullptr ? kWindowDidBecomeKey : kWindowDidResignKey);
        });
    }
    initSubViews();
}

MVCompanyBrandView::~MVCompanyBrandView() = default;

// Cancelling first keeps a pending delayed build from emptying and rebuilding the view again after
// this synchronous build.
void MVCompanyBrandView::rebuild() {
    rebuildTimer_.cancel();
    rebuildPending_ = false;
    removeSubviews();
    initSubViews();
}

void MVCompanyBrandView::MVNotification(const std::string& name) {
    platform::writeDiagnosticLine(platform::DiagnosticArea::Window, "MVCompanyBrandView: " + name);
    // Resigning only leaves a log line; the view stays as it is.
    if (name != kWindowDidBecomeKey) return;
    // The view empties at once, so its old list is never shown when the user comes back.
    removeSubviews();
    rebuildPending_ = true;
    // Restarting drops a build still pending, so quick focus changes build once. The timer
    // ends with the view, so a view destroyed meanwhile is never touched.
    rebuildTimer_.start(kRebuildDelay, false, platform::mainQueue(), [this] {
        rebuildPending_ = false;
        removeSubviews();
        initSubViews();
    });
}

void MVCompanyBrandView::buttonPressed(int tag) {
    // The list is read again: it may have changed since the buttons were built. A position no
    // longer in it is ignored.
    const auto files = recents_.recentDocumentURLs();
    // A negative tag, or one past the end of a list that has shrunk, posts nothing.
    if (tag < 0 || static_cast<size_t>(tag) >= files.size()) return;
    platform::NotificationCenter::defaultCenter().post(MVNotificationRecentFileSelected, this,
                                                       {{"recent", files[tag]}});
}

void MVCompanyBrandView::initSubViews() {
    logoView_ = new QLabel(this);
    // Drawn once: the view is rebuilt whenever a window of the program gains focus.
    static const QImage image = morvaneLogo();
    const QPixmap logo = QPixmap::fromImage(image);
    logoView_->setPixmap(logo);
    logoView_->resize(logo.deviceIndependentSize().toSize());

    const auto files = recents_.recentDocumentURLs();
    // With, say, eight recent files only the first five get buttons; with none there are no
    // buttons and no header.
    const int count = std::min<int>(kMaximumButtons, static_cast<int>(files.size()));
    for (int i = 0; i < count; ++i) buttons_.push_back(makeButton(i, files[i]));
    if (count > 0) {
        header_ = new MVTextFieldForSectors(this);
        header_->setBackgroundColor(MVHelper::Gui::LightBlueColor());
        header_->setTextColor(MVHelper::Gui::WhiteColor());
        header_->setText(QStringLiteral("Recent Files"));
    }
    layoutSubViews();
    // New children start hidden while the parent is already visible, so each direct child is shown
    // explicitly.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->show();
    }
    // The focus back where it was before the view emptied, unless it went elsewhere meanwhile.
    if (focusedTag_ >= 0 && !buttons_.empty() && window()->focusWidget() == nullptr) {
        // The remembered position is clamped to the new list: a focused fourth button (tag 3) with
        // only two buttons now gives the focus to the second.
        buttons_[std::min<std::size_t>(static_cast<std::size_t>(focusedTag_), buttons_.size() - 1)]
            ->setFocus(Qt::OtherFocusReason);
    }
    // Reset so that a later build without an emptying in between does not move the focus.
    focusedTag_ = -1;
}

QPushButton* MVCompanyBrandView::makeButton(int tag, const std::filesystem::path& file) {
    auto* button = new QPushButton(this);
    const QString name = QString::fromStdString(file.filename().string());
    button->setFont(MVHelper::BigTextFont());
    button->setStyleSheet(buttonStyleSheet());
    // The name is elided in the middle to 200 − 2·8 = 184 pixels of the big text font; the full
    // path stays in the tooltip.
    button->setText(QFontMetrics(MVHelper::BigTextFont())
                        .elidedText(name, Qt::ElideMiddle, kButtonWidth - 2 * kTitlePadding));
    button->setToolTip(QString::fromStdString(file.string()));
    // Tab focus only, so a mouse click never takes the focus.
    button->setFocusPolicy(Qt::TabFocus);
    MVFocusMark::install(button);
    // The view filters the button's keys; see eventFilter.
    button->installEventFilter(this);
    // The tag is the position in the list at build time; buttonPressed checks it against the list
    // as it is on the press.
    connect(button, &QPushButton::clicked, this, [this, tag] { buttonPressed(tag); });
    return button;
}

bool MVCompanyBrandView::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // Only keys on the buttons this view currently holds are handled; everything else goes to the
    // base class.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!key || button == nullptr ||
        std::find(buttons_.begin(), buttons_.end(), button) == buttons_.end()) {
        return MVContainer::eventFilter(watched, event);
    }
    switch (static_cast<QKeyEvent*>(event)->key()) {
        // Both press and release of Space are swallowed so the button never reacts to the play
        // key.
        case Qt::Key_Space:
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The click fires on the press only; the release is swallowed as well.
            if (event->type() == QEvent::KeyPress) button->click();
            return true;
        default:
            return MVContainer::eventFilter(watched, event);
    }
}

void MVCompanyBrandView::removeSubviews() {
    // Remembered before deletion, since a deleted button can no longer report its focus.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->hasFocus()) focusedTag_ = static_cast<int>(i);
    }
    // Every direct child widget goes, not only the logo, the buttons and the header.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    // The pointers are cleared so layoutSubViews and the test accessors never see deleted widgets.
    logoView_ = nullptr;
    buttons_.clear();
    header_ = nullptr;
}

void MVCompanyBrandView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubViews();
}

// The stack hangs from the bottom edge: button i has its lower edge 40·i above it.
void MVCompanyBrandView::layoutSubViews() {
    if (logoView_ != nullptr) {
        // The logo is centred in the whole view, independent of the button stack.
        logoView_->move((width() - logoView_->width()) / 2, (height() - logoView_->height()) / 2);
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // With a height of 600, button 0 spans y 560–600 and button 1 spans y 520–560; with three
        // buttons the header sits at y 440.
        buttons_[i]->setGeometry(0, height() - kButtonHeight * static_cast<int>(i + 1),
                                 kButtonWidth, kButtonHeight);
    }
    if (header_ != nullptr) {
        header_->setGeometry(0, height() - kButtonHeight * static_cast<int>(buttons_.size() + 1),
                             kButtonWidth, kButtonHeight);
    }
}

QImage MVCompanyBrandView::morvaneLogo() {
    constexpr int kWidth = 320;
    constexpr int kHeight = 110;
    constexpr qreal kScale = 2.0;
    // 320 × 110 logical pixels become a 640 × 220 image; the pixel ratio of 2 makes it report its
    // logical size.
    QImage image(int(kWidth * kScale), int(kHeight * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue = MVHelper::Gui::LightBlueColor();
    const QColor white = MVHelper::Gui::WhiteColor();

    // The mark: a rounded tile with a corner of chequered grid and a rising racing line.
    const QRectF tile(5, 10, 90, 90);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(tile, 18, 18);
    p.setBrush(white);
    constexpr qreal kCell = 11;
    // Row r holds 3 − r cells, and only those with r + c even are filled, giving white cells at
    // (0,0), (0,2) and (1,1): a triangle in the top-left corner.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3 - row; ++column) {
            if ((row + column) % 2 == 0) {
                p.drawRect(QRectF(tile.left() + 14 + column * kCell, tile.top() + 14 + row * kCell,
                                  kCell, kCell));
            }
        }
    }
    QPainterPath line;
    // The curve starts low at the left of the tile and ends near its top right corner.
    line.moveTo(tile.left() + 14, tile.bottom() - 18);
    line.cubicTo(tile.left() + 40, tile.bottom() - 10, tile.left() + 52, tile.top() + 44,
                 tile.right() - 12, tile.top() + 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(line);

    // The word mark.
    QFont title(QStringLiteral("DejaVu Sans"));
    // If that family is missing, the style hint lets the font matcher fall back to any sans-serif
    // face.
    title.setStyleHint(QFont::SansSerif);
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(white);
    p.drawText(QRectF(110, 18, kWidth - 110, 52), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Gridlark"));
    QFont tagline = title;
    tagline.setPixelSize(15);
    tagline.setBold(false);
    p.setFont(tagline);
    p.setPen(blue);
    p.drawText(QRectF(112, 70, kWidth - 112, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("track-day lap analysis"));
    return image;
}
