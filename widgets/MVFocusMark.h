#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard-focus mark of a widget that draws none itself (a table, a scroll area): a frame
// over the widget's edge, drawn by the style as it draws the focus of its own controls and traced
// again in the highlight colour lined with white (the style's own is faint on the dark panes),
// shown while the widget has the focus, however it got it. It takes no clicks and no focus. Made
// with install(); it goes with its widget. Main thread only.
class MVFocusMark : public QWidget {
    Q_OBJECT
  public:
    static MVFocusMark* install(QWidget* target);

    // Draws the style's focus frame round `area` of `widget` with `painter` (buttons drawn by
    // the program mark their focus with it too).
    static void drawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& area);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit MVFocusMark(QWidget* target);
    void follow();

    QPointer<QWidget> target_;
};
