#pragma once

#include "views/MVChartShared.h"

#include "session/MVLap.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

// The value box in the top-right corner of a channel plot, above its curves: a row per lap with
// a coloured square, the lap's name and the channel's value at the cursor for that lap (for
// "delta t", one row: the first lap's gap to the last). Redrawn whenever the plot's cursor
// controller reports a cursor time or position. Main thread only.
class MVChartLegendView : public QWidget {
    Q_OBJECT
  public:
    explicit MVChartLegendView(MVChartShared shared = MVChartShared::process(),
                               QWidget* parent = nullptr);

    void initLegendWithArrayOfSelectedLaps(std::vector<MVLapPtr> laps, std::string key);

    // The cursor as seconds since each lap's start, or as a position index.
    void updateLabelWithTime(double seconds);
    void updateLabelWithPosition(double position);

    // The text shown for one lap: "+0.12 s" / "-0.12 s" / "0.00 s" for "delta t", else the
    // channel's value as the session shows it; "N/A" where the lap has no value there (no
    // position alignment, a cursor that is not a number).
    QString calculateValueWithLap(const MVLapPtr& lap) const;
    // The name of a row's lap: "Lap 3" ("Session" for the whole-session lap), followed by its
    // session's name when the two laps shown come from two sessions ("Lap 3 · morning"); for
    // "delta t" the two laps compared ("Lap 5 vs Lap 3").
    struct Row {
        QColor color;
        QString name;
        QString value;
    };
    std::vector<Row> rows() const;
    // One row's height per row (none for a single lap of "delta t"), as wide as the names.
    QSize sizeHint() const override;
    // The rows side by side in one line when that is at most `mostWidth` wide, else one above
    // the other; answers the size taken.
    QSize arrangeWithin(int mostWidth);
    bool isSideBySide() const { return sideBySide_; }

    double currentValue() const { return currentValue_; }
    bool isTimebased() const { return isTimebased_; }
    const std::vector<MVLapPtr>& arrayOfSelectedLaps() const { return laps_; }
    const std::string& key() const { return key_; }
    // How many times the legend was asked to show a new cursor (for the pane's own checks).
    int updates() const { return updates_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString lapName(const MVLapPtr& lap) const;

    MVChartShared shared_;
    std::vector<MVLapPtr> laps_;
    std::string key_;
    double currentValue_ = 0.0;
    bool isTimebased_ = true;
    int updates_ = 0;
    bool sideBySide_ = false;
};
