// Every designed text of the main window is shown whole at 100 %, 125 %,
// 150 % and 200 %: the labels, the Reset buttons and the readouts with their
// longest realistic texts, measured with the font metrics of the fonts the
// controls really got. On a private X display of its own, large enough that
// 200 % fits without being made smaller.
#include "AutoSizeLabel.h"
#include "Main.h"
#include "app/DPIFunctions.h"
#include "app/Scaling.h"
#include "tests/app/Subprocess.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// A global gtest environment that starts one private X server with GLX and one QApplication on it
// before any test runs, so every test's widgets live on that display; gtest takes ownership of the
// object passed to AddGlobalTestEnvironment.
class PrivateDisplayApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The 2800x1600 screen at 24-bit depth is large enough for the window at 192 PPI, so the
        // form never has to lower its scaling and the fitted check in the tests holds.
        server_ = std::make_unique<hg::test::PrivateXServer>(
            std::vector<std::string>{"-screen", "0", "2800x1600x24", "+extension", "GLX"});
        // An empty display name means the server did not start; the failed ASSERT returns from
        // SetUp before DISPLAY is set or an application is made.
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        hg::DeclareDpiAwareness();
        // QApplication keeps referring to argc and argv for its whole life, so they are members of
        // the environment rather than locals of SetUp.
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // Closing or hiding a test's form then never ends the application between tests.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        // The application goes first, while the server it is connected to still runs.
        app_.reset();
        server_.reset();
    }

private:
    int argc_ = 1;
    // A writable array, because argv entries are plain char pointers.
    char arg0_[16] = "hushgauge-test";
    char *argv_[2] = {arg0_, nullptr};
    std::unique_ptr<hg::test::PrivateXServer> server_;
    std::unique_ptr<QApplication> app_;
};

::testing::Environment *const kApp = ::testing::AddGlobalTestEnvironment(new PrivateDisplayApp);

// Where the ink of a single line of `text` lands when it is drawn aligned by
// `alignment` in `rect` (as a label or button draws it), in the same
// coordinates as `rect`.
QRect InkRect(const QFontMetrics &fm, const QString &text, Qt::Alignment alignment, const QRect &rect)
{
    // The line box is the text's advance by the font's line height, placed in `rect` by the same
    // style helper that aligns label and button text.
    const QRect line =
        QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(fm.horizontalAdvance(text), fm.height()), rect);
    // tightBoundingRect is measured from the baseline origin, so it is moved to the line's left
    // and down by the ascent; with the line's top at 10 and an ascent of 12, the baseline lands at
    // y 22.
    return fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
}

// Whether the text, aligned in `space`, has its advance within `space` and
// all its ink within `bounds` (the control's whole rectangle).
::testing::AssertionResult ShownWhole(const QString &what, const QFontMetrics &fm, const QString &text,
                                      Qt::Alignment alignment, const QRect &space, const QRect &bounds)
{
    const int advance = fm.horizontalAdvance(text);
    const QRect ink = InkRect(fm, text, alignment, space);
    // Both must hold: the advance decides whether the layout cuts the text, while glyph ink may
    // overhang the space into margins but not past the control.
    if (advance <= space.width() && bounds.contains(ink))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what.toStdString() << " \"" << text.toStdString() << "\": " << advance
                                         << " px wide, ink at " << ink.x() << "," << ink.y() << " " << ink.width()
                                         << "x" << ink.height() << ", in " << space.x() << "," << space.y() << " "
                                         << space.width() << "x" << space.height();
}

// The parameter is the scaling PPI handed to the form: 96, 120, 144 and 192, that is 100 % to 200
// %.
class TextFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The global scaling is set only while the form is built and restored afterwards, so no
        // other test sees the change.
        const std::int32_t saved = hg::ScalingPPI;
        hg::ScalingPPI = GetParam();
        form = std::make_unique<TFormMain>();
        // Read after construction: a value other than the parameter means the form lowered its
        // scaling to fit the screen.
        fitted = hg::ScalingPPI;
        hg::ScalingPPI = saved;
        // Error reports from the form are dropped, so no message can block a test.
        form->ShowError = [](const QString &) {};
    }

    std::unique_ptr<TFormMain> form;
    int fitted = 0;
};

TEST_P(TextFitTest, EveryLabelAndButtonShowsItsTextWhole)
{
    ASSERT_EQ(fitted, GetParam()) << "the window was made smaller to fit the display";
    for (QLabel *label :
         {form->Label1, form->Label4, form->LabelLeftBetter, form->Label7, form->LabelRightBetter, form->Label3}) {
        // contentsRect excludes the label's frame and margins, where the advance must fit; rect()
        // is the whole label, where all ink must land.
        EXPECT_TRUE(ShownWhole(label->objectName(), QFontMetrics(label->font()), label->text(), label->alignment(),
                               label->contentsRect(), label->rect()));
    }
    // The word-wrapped instruction, drawn from the top: every line's ink
    // within the label.
    {
        QLabel *label = form->Label2;
        // The line positions below assume drawing from the top-left; any other alignment would
        // place the lines differently.
        ASSERT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        const QFontMetrics fm(label->font());
        const QRect r = label->contentsRect();
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line's space starts where the previous one ended; qRound turns the running height
        // into a whole-pixel rectangle.
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Wrapping at the contents width reproduces where the label breaks its lines.
            line.setLineWidth(r.width());
            // The space at a wrap point belongs to the line but is not drawn, so it is trimmed
            // before measuring.
            const QString part = label->text().mid(line.textStart(), line.textLength()).trimmed();
            EXPECT_TRUE(ShownWhole(QStringLiteral("Label2 line"), fm, part, Qt::AlignLeft | Qt::AlignTop,
                                   QRect(r.left(), r.top() + qRound(y), r.width(), fm.height()), r));
            y += line.height();
        }
        layout.endLayout();
    }
    for (QPushButton *button : {form->ButtonReset1, form->ButtonReset2}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // SE_PushButtonContents is the area inside the button's bevel where the style draws the
        // label, and it serves as both the space and the bounds.
        const QRect space = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_TRUE(ShownWhole(button->objectName(), QFontMetrics(button->font()), button->text(), Qt::AlignCenter,
                               space, space));
    }
}

TEST_P(TextFitTest, TheReadoutsShowTheirLongestTextsWholeBesideTheResetButtons)
{
    ASSERT_EQ(fitted, GetParam()) << "the window was made smaller to fit the display";
    // From the short idle readout to the widest text assumed, with three-digit percentages and
    // decibel values.
    const QString texts[] = {
        QStringLiteral("0% / 0%"),
        QStringLiteral("Peak: 0.0000% / -inf dB | Avg: -inf dB"),
        QStringLiteral("Peak: 0.0040% / -88.0 dB | Avg: -130.5 dB"),
        QStringLiteral("Peak: 100.0000% / 0.0 dB | Avg: -114.0 dB"),
        QStringLiteral("Peak: 150.0000% / +3.5 dB | Avg: -100.0 dB"),
        QStringLiteral("Peak: 888.8888% / +18.9 dB | Avg: -888.8 dB"),
    };
    for (const QString &text : texts) {
        for (TAutoSizeLabel *label : {form->LabelPeak1, form->LabelPeak2}) {
            // setText on the auto-size label may resize it, so its fonts and geometry are read
            // only after it.
            label->setText(text);
            EXPECT_TRUE(ShownWhole(label->objectName(), QFontMetrics(label->font()), text, label->alignment(),
                                   label->contentsRect(), label->rect()));
            const QRect g = label->geometry();
            const QRect reset = (label == form->LabelPeak1 ? form->ButtonReset1 : form->ButtonReset2)->geometry();
            // The label must stay inside its parent and beside, never over, its Reset button.
            EXPECT_TRUE(label->parentWidget()->rect().contains(g)) << label->objectName().toStdString();
            EXPECT_FALSE(g.intersects(reset)) << label->objectName().toStdString() << " covers its Reset button with \""
                                              << text.toStdString() << "\"";
        }
    }
}

// Each instance is named by its PPI, such as "96PPI" or "192PPI".
INSTANTIATE_TEST_SUITE_P(Scales, TextFitTest, ::testing::Values(96, 120, 144, 192),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "PPI"; });

} // namespace
