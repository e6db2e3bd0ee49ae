/*
 * Builds the video pane's tool bar: a hidden message label on the left, then a stretch, then the
 * expand button, the export button and the speed combo box at the right end. The two buttons get
 * icons painted here rather than loaded. This widget filters the combo box's events so that Space
 * never reaches it. setShowsNoVideo is the one switch used after construction: it shows the
 * message and disables the expand button and the speed box together.
 */
#include "views/MVVideoToolBarView.h"

#include "views/MVVideoFilmView.h"

#include "widgets/MVButton.h"
#include "widgets/MVHelperColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// The tool bar's own icons, drawn in light grey on a transparent square.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw) {
    // Each icon is drawn on a 32 by 32 transparent pixmap with a 3-wide, round-capped and
    // round-joined pen, so every stroke of the callbacks has the same look; a callback may also
    // set a brush for filled shapes.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(MVHelper::Gui::BrightColorOnBackground(), 3, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    draw(painter);
    return QIcon(pixmap);
}

// "Resize Diagonal Filled": a diagonal double arrow.
QIcon resizeDiagonalIcon() {
    return drawnIcon([](QPainter& p) {
        p.drawLine(8, 24, 24, 8);
        p.setBrush(MVHelper::Gui::BrightColorOnBackground());
        p.drawPolygon(QPolygon({QPoint(24, 8), QPoint(15, 8), QPoint(24, 17)}));
        p.drawPolygon(QPolygon({QPoint(8, 24), QPoint(17, 24), QPoint(8, 15)}));
    });
}

// "Export": a tray with an arrow leaving it.
QIcon exportIcon() {
    return drawnIcon([](QPainter& p) {
        p.drawPolyline(QPolygon({QPoint(6, 16), QPoint(6, 26), QPoint(26, 26), QPoint(26, 16)}));
        p.drawLine(16, 20, 16, 5);
        p.drawPolyline(QPolygon({QPoint(10, 11), QPoint(16, 5), QPoint(22, 11)}));
    });
}

}  // namespace

MVVideoToolBarView::MVVideoToolBarView(QWidget* parent) : MVDarkBlueContainer(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    messageLabel_ = new QLabel(QString::fromLatin1(MVVideoFilmView::kNoVideoText), this);
    messageLabel_->setObjectName(QStringLiteral("videoMessage"));
    QPalette text = messageLabel_->palette();
    text.setColor(QPalette::WindowText, MVHelper::Gui::BrightColorOnBackground());
    messageLabel_->setPalette(text);
    messageLabel_->hide();
    layout->addWidget(messageLabel_);
    // The stretch after the label pushes the three controls to the right end, whether the label is
    // shown or hidden.
    layout->addStretch(1);
    // The controls are created here, before they are added below; adding them first would hand
    // null pointers to the layout.
    initButtons();
    initPopUpButton();
    layout->addWidget(expandButton_);
    layout->addWidget(exportButton_);
    layout->addWidget(popUpButton_);
}

bool MVVideoToolBarView::eventFilter(QObject* watched, QEvent* event) {
    // Only a Space press or release on the combo box is swallowed, because returning true stops
    // its delivery; any other key, event or watched object goes on to the base class filter.
    if (watched == popUpButton_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        return true;
    }
    return MVDarkBlueContainer::eventFilter(watched, event);
}

void MVVideoToolBarView::setShowsNoVideo(bool noVideo) {
    messageLabel_->setVisible(noVideo);
    // The export button is left as it is.
    expandButton_->setEnabled(!noVideo);
    popUpButton_->setEnabled(!noVideo);
}

void MVVideoToolBarView::initPopUpButton() {
    popUpButton_ = new QComboBox(this);
    popUpButton_->setObjectName(QStringLiteral("videoSpeed"));
    popUpButton_->setToolTip(QStringLiteral("Change playback speed"));
    popUpButton_->addItems({QStringLiteral("0.25X"), QStringLiteral("0.5X"), QStringLiteral("1X"),
                            QStringLiteral("2X"), QStringLiteral("4X"), QStringLiteral("8X")});
    // Index 2 of the six items is "1X".
    popUpButton_->setCurrentIndex(kDefaultSpeedIndex);
    // Tab focus only, so clicking the box does not take keyboard focus from the rest of the
    // program.
    popUpButton_->setFocusPolicy(Qt::TabFocus);
    // Space is the program's play key: it does not open the list (Alt+Down and F4 do).
    popUpButton_->installEventFilter(this);
    popUpButton_->setMaximumHeight(25);
}

void MVVideoToolBarView::initButtons() {
    expandButton_ = new MVButton(this);
    expandButton_->setImage(resizeDiagonalIcon());
    expandButton_->setToolTip(QStringLiteral("Full video view or reset video view"));
    exportButton_ = new MVButton(this);
    exportButton_->setImage(exportIcon());
    exportButton_->setToolTip(QStringLiteral("Export video for faster lap (green)"));
    // Both buttons are 25 by 25, which matches the combo box's maximum height of 25.
    for (MVButton* button : {expandButton_, exportButton_}) button->setFixedSize(25, 25);
}
