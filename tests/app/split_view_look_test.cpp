// The main window's split views: light blue dividers, and panes whose widgets look as they would
// on their own (scroll bars, combo boxes and buttons in the application's colours, not in the
// background colours of the panes and tables around them), without a style sheet to pay for at
// every rebuild of the panes.
#include "app/MVSplitView.h"

#include "widgets/MVHelperColors.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A pane as the panes are made: a black background, and in it a dark blue tool bar with a combo
// box, a table with a black base, a scroll bar and a label with its own text colour.
struct Pane {
    explicit Pane(QWidget* parent) : pane(new QWidget(parent)) {
        MVHelper::addColorLayerWithColor(MVHelper::Gui::BackgoundColor(), pane);
        auto* layout = new QVBoxLayout(pane);
        toolBar = new QWidget(pane);
        MVHelper::addDarkBlueLayerForViewWithView(toolBar);
        combo = new QComboBox(toolBar);
        combo->addItems({QStringLiteral("1X"), QStringLiteral("2X")});
        combo->setGeometry(4, 4, 80, 24);
        toolBar->setFixedHeight(32);
        table = new QTableView(pane);
        QPalette black = table->palette();
        black.setColor(QPalette::Base, Qt::black);
        black.setColor(QPalette::Window, Qt::black);
        table->setPalette(black);
        scrollBar = new QScrollBar(Qt::Horizontal, pane);
        scrollBar->setRange(0, 10);
        scrollBar->setFixedSize(120, 16);
        label = new QLabel(QStringLiteral("label"), pane);
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, Qt::green);
        label->setPalette(text);
        layout->addWidget(toolBar);
        layout->addWidget(table, 1);
        layout->addWidget(scrollBar);
        layout->addWidget(label);
    }
    QWidget* pane;
    QWidget* toolBar;
    QComboBox* combo;
    QTableView* table;
    QScrollBar* scrollBar;
    QLabel* label;
};

class SplitViewLookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        split = std::make_unique<MVSplitView>(Qt::Horizontal);
        left = std::make_unique<Pane>(split.get());
        split->addWidget(left->pane);
        // Beside it a pane of no colour of its own.
        auto* plain = new QWidget(split.get());
        plainScrollBar = new QScrollBar(Qt::Horizontal, plain);
        plainScrollBar->setRange(0, 10);
        plainScrollBar->setFixedSize(120, 16);
        split->addWidget(plain);
        split->resize(400, 240);
        split->setSizes({200, 196});
        split->show();
    }
    std::unique_ptr<MVSplitView> split;
    std::unique_ptr<Pane> left;
    QScrollBar* plainScrollBar = nullptr;
};

// The colour a widget's style draws its outlines and frames from.
QColor windowOf(const QWidget* widget) {
    return widget->palette().color(QPalette::Window);
}

TEST_F(SplitViewLookTest, DividersAreLightBlueBars) {
    const QImage picture = split->grab().toImage();
    const QRect divider = split->handle(1)->geometry();
    ASSERT_EQ(divider.width(), MVSplitView::kDividerThickness);
    for (int y = divider.top(); y <= divider.bottom(); y += 7) {
        for (int x = divider.left(); x <= divider.right(); ++x) {
            ASSERT_EQ(picture.pixelColor(x, y), QColor(30, 144, 255)) << x << "," << y;
        }
    }
}

TEST_F(SplitViewLookTest, PaneWidgetsDrawInTheApplicationsColoursOverTheirOwn) {
    const QColor application = QApplication::palette().color(QPalette::Window);
    ASSERT_NE(application, windowOf(left->pane));
    // Neither the pane's black, the tool bar's dark blue nor the table's black reaches them.
    EXPECT_EQ(windowOf(left->combo), application);
    EXPECT_EQ(windowOf(left->scrollBar), application);
    EXPECT_EQ(windowOf(left->table->horizontalScrollBar()), application);
    // What a widget set itself stays, and a table's cells lie on its own black base.
    EXPECT_EQ(left->label->palette().color(QPalette::WindowText), QColor(Qt::green));
    EXPECT_EQ(windowOf(left->table), QColor(Qt::black));
    EXPECT_EQ(left->table->viewport()->palette().color(QPalette::Base), QColor(Qt::black));
    // A background colour set later on a pane reaches none of its widgets either.
    MVHelper::addColorLayerWithColor(QColor(Qt::red), left->pane);
    EXPECT_EQ(windowOf(left->scrollBar), application);
    EXPECT_EQ(windowOf(left->toolBar), MVHelper::Gui::DarkBlueColor());
    // Drawn as the same scroll bar on a pane of no colour.
    EXPECT_EQ(left->scrollBar->grab().toImage(), plainScrollBar->grab().toImage());
}

TEST_F(SplitViewLookTest, PaneWidgetsAreStyledWithoutAStyleSheet) {
    // A style sheet on the split view would be polished into every widget of every pane again at
    // each rebuild of the panes.
    EXPECT_FALSE(split->testAttribute(Qt::WA_StyleSheet));
    for (const QWidget* widget : split->findChildren<QWidget*>()) {
        EXPECT_FALSE(widget->testAttribute(Qt::WA_StyleSheet)) << widget->metaObject()->className();
    }
}

}  // namespace
