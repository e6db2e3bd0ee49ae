#pragma once

#include <QWidget>

// A plain view with a solid background in the shared "slower" red. Main thread only.
class MVRedView : public QWidget {
    Q_OBJECT
  public:
    explicit MVRedView(QWidget* parent = nullptr);
};
