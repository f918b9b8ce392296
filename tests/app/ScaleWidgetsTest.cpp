// Tests of the one-time widget-tree scaling on real Qt widgets (offscreen
// platform, no display needed). Runs on the test's main (GUI) thread.
#include "ScaleWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

#include <vector>

namespace {

// Builds one QApplication on the first call and hands the same one to every later test, since a
// process holds only one. argc and argv are static because QApplication keeps referring to them
// for as long as it lives.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "hg_app_scale_widgets_test";
    static char *argv[] = {name, nullptr};
    // The variables must be set before the application is made: the offscreen platform needs no
    // display, and with Qt's own high-DPI scaling off, a widget's pixel sizes are exactly what the
    // scaling under test leaves.
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Pixel sizes let the tests check the scaled font as plain numbers. A point size is expected to
// stay as it is.
QFont PixelFont(int px, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// A widget that draws sizes of its own and records how it was asked to scale.
class Gauge : public QWidget, public hg::IScalable {
public:
    using QWidget::QWidget;
    // Keeps each call, so a test can check that the scaling reached this widget exactly once and
    // with the factor given.
    void scaleBy(int num, int den) override { calls.push_back({num, den}); }
    std::vector<std::pair<int, int>> calls;
};

// A small form: fonts set on the form and on some controls, a fixed-size
// control, a control with a layout of its own and a popup window.
struct Form {
    // Members are built in the order they are declared, so root exists before the children that
    // name it as their parent, and panel exists before the labels placed on it. The parents own
    // and delete the children.
    QWidget root;
    QWidget *panel = new QWidget(&root);
    QLabel *big = new QLabel(QStringLiteral("0% / 0%"), panel);
    QLabel *boldOnly = new QLabel(QStringLiteral("Better"), panel);
    QLabel *points = new QLabel(QStringLiteral("pt"), &root);
    QWidget *fixed = new QWidget(&root);
    Gauge *gauge = new Gauge(&root);
    QWidget *row = new QWidget(&root);
    // This is a child in the object tree, but Qt::Popup makes it a window of its own, so its
    // geometry must come through the scaling untouched.
    QWidget *popup = new QWidget(&root, Qt::Popup);

    Form()
    {
        root.setFont(PixelFont(11, true));
        root.move(100, 50);
        root.resize(400, 300);
        panel->setGeometry(10, 20, 300, 200);
        big->setFont(PixelFont(19, true));
        big->setGeometry(5, 7, 33, 13);
        QFont bold;
        bold.setBold(true);
        // Only boldness is set here. The test expects the pixel size to match the form's, so it is
        // scaled once and not a second time.
        boldOnly->setFont(bold); // size comes from the form
        boldOnly->setGeometry(40, 60, 36, 13);
        QFont pt = points->font();
        pt.setPointSize(9);
        points->setFont(pt);
        fixed->setGeometry(0, 0, 1, 1);
        // setFixedSize sets the minimum and the maximum, and the test expects the size and both
        // limits to be scaled.
        fixed->setFixedSize(100, 50);
        fixed->move(200, 10);
        gauge->setGeometry(3, 3, 10, 10);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 4, 10, 4);
        layout->setSpacing(6);
        layout->addWidget(new QPushButton(QStringLiteral("A")));
        row->setGeometry(0, 250, 200, 40);
        popup->setGeometry(500, 500, 80, 60);
    }
};

} // namespace

TEST(ScaleWidgetTree, ScalesGeometryFontsAndScalablesOfTheWholeTree)
{
    App();
    struct Expect {
        int num, den;
        QSize root;
        int rootFont;
        QRect panel, big;
        int bigFont;
        QRect boldOnly;
        QSize fixed;
        QPoint fixedPos;
        QMargins rowMargins;
        int rowSpacing;
    };
    // Halves round up. At 144/96, the font goes 11 to 16.5 to 17, and big goes from (5,7,33,13) to
    // (7.5,10.5,49.5,19.5), giving (8,11,50,20). At 72/96, the fixed height goes 50 to 37.5 to 38,
    // and the spacing goes 6 to 4.5 to 5.
    const Expect cases[] = {
        {144,
         96,
         {600, 450},
         17,
         {15, 30, 450, 300},
         {8, 11, 50, 20},
         29,
         {60, 90, 54, 20},
         {150, 75},
         {300, 15},
         {15, 6, 15, 6},
         9},
        {72,
         96,
         {300, 225},
         8,
         {8, 15, 225, 150},
         {4, 5, 25, 10},
         14,
         {30, 45, 27, 10},
         {75, 38},
         {150, 8},
         {8, 3, 8, 3},
         5},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(testing::Message() << "scaled by " << e.num << "/" << e.den);
        Form f;
        // The popup's geometry is taken before scaling so it can be compared after.
        const QRect popupBefore = f.popup->geometry();
        hg::ScaleWidgetTree(&f.root, e.num, e.den);

        EXPECT_EQ(f.root.size(), e.root);
        EXPECT_EQ(f.root.pos(), QPoint(100, 50)) << "the top-left corner stays";
        EXPECT_EQ(f.root.font().pixelSize(), e.rootFont);
        EXPECT_EQ(f.panel->geometry(), e.panel);
        EXPECT_EQ(f.panel->font().pixelSize(), e.rootFont) << "an inherited font follows the form's";
        EXPECT_EQ(f.big->geometry(), e.big);
        EXPECT_EQ(f.big->font().pixelSize(), e.bigFont);
        EXPECT_EQ(f.boldOnly->geometry(), e.boldOnly);
        EXPECT_EQ(f.boldOnly->font().pixelSize(), e.rootFont) << "scaled once, through the form";
        EXPECT_TRUE(f.boldOnly->font().bold());
        EXPECT_EQ(f.points->font().pointSize(), 9) << "point sizes follow the monitor in Qt itself";
        EXPECT_EQ(f.fixed->size(), e.fixed) << "a fixed-size control takes its scaled size";
        EXPECT_EQ(f.fixed->minimumSize(), e.fixed);
        EXPECT_EQ(f.fixed->maximumSize(), e.fixed);
        EXPECT_EQ(f.fixed->pos(), e.fixedPos);
        EXPECT_EQ(f.row->layout()->contentsMargins(), e.rowMargins);
        EXPECT_EQ(f.row->layout()->spacing(), e.rowSpacing);
        EXPECT_EQ(f.gauge->calls, (std::vector<std::pair<int, int>>{{e.num, e.den}}));
        EXPECT_EQ(f.popup->geometry(), popupBefore) << "a window of its own is not part of the form";
        EXPECT_EQ(f.panel->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) << "no limit stays no limit";
    }
}

TEST(ScaleWidgetTree, UnitFactorAndNonsenseFactorsChangeNothing)
{
    App();
    // The unit factor, a zero or negative numerator and a zero denominator must all leave the
    // whole tree and the gauge alone.
    for (const auto &[num, den] : {std::pair{96, 96}, {0, 96}, {-144, 96}, {144, 0}}) {
        Form f;
        hg::ScaleWidgetTree(&f.root, num, den);
        EXPECT_EQ(f.root.size(), QSize(400, 300)) << num << "/" << den;
        EXPECT_EQ(f.big->geometry(), QRect(5, 7, 33, 13)) << num << "/" << den;
        EXPECT_TRUE(f.gauge->calls.empty()) << num << "/" << den;
    }
    // A null root must return without anything to scale.
    hg::ScaleWidgetTree(nullptr, 144, 96);
}

// The main window's shape: a menu bar over a fixed-size client area, the
// window as large as both and not resizable.
TEST(ScaleWidgetTree, FixedClientAreaOfAMainWindowGrowsByHalfAt144)
{
    App();
    QMainWindow window;
    window.setFont(PixelFont(11, true));
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto *client = new QWidget;
    client->setFixedSize(1258, 408);
    auto *label = new QLabel(QStringLiteral("Amplify level"), client);
    label->setFont(PixelFont(19, true));
    label->setGeometry(568, 83, 124, 23);
    window.setCentralWidget(client);
    // With a fixed size constraint, the window takes its layout's size and cannot be resized,
    // which is checked at the end as minimum equal to maximum.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.layout()->activate();
    // This is the menu bar's height at the unscaled font, for the comparison after scaling.
    const int menuHeight = window.menuBar()->sizeHint().height();

    hg::ScaleWidgetTree(&window, 144, 96);
    // The layout is activated again so the window's size is worked out from the scaled client area
    // and menu bar.
    window.layout()->activate();

    EXPECT_EQ(client->size(), QSize(1887, 612));
    // 568 x 1.5 = 852, 83 x 1.5 = 124.5, giving 125, 124 x 1.5 = 186, and 23 x 1.5 = 34.5, giving
    // 35.
    EXPECT_EQ(label->geometry(), QRect(852, 125, 186, 35));
    EXPECT_EQ(label->font().pixelSize(), 29);
    EXPECT_EQ(window.menuBar()->font().pixelSize(), 17);
    EXPECT_EQ(window.width(), 1887);
    EXPECT_GT(window.menuBar()->sizeHint().height(), menuHeight) << "the menu bar grows with its font";
    EXPECT_EQ(window.height(), 612 + window.menuBar()->height());
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still not resizable";
}
