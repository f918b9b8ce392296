// What the main-window tests on the private sound server share: the window
// made and shown with its error boxes collected, a pick in an input's list
// as the user makes it, and writing into a pipe source while the window
// runs. Test runner's main thread. For test binaries built with
// QT_NO_KEYWORDS and hg_test_signals; includes WindowTestApp.h.
#pragma once

#include "Main.h"
#include "WindowTestApp.h"
#include "TestSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace hg::test {

// Picks entry `index` of `box`, as the user does.
inline void PickEntry(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Writes `frames` into pipe source `input` (1 or 2) while the event loop
// runs (15 s at most); whether they were all written.
inline bool FeedWhileRunning(int input, const std::vector<float> &frames)
{
    auto done = std::async(std::launch::async, [&] { return hg::signals::write_to_fifo(input, frames); });
    ProcessUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
    return done.get();
}

// What a test saw of a message box.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool modal = false;
};

inline SeenBox Describe(const QMessageBox *box)
{
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->isModal()};
    for (const QAbstractButton *b : box->buttons())
        seen.buttons << b->text();
    return seen;
}

// Calls `onBox` on each timeout of `poll` (every 20 ms once started) while
// a modal message box is up; boxes run event loops of their own, in which
// the timer still fires.
inline void OnModalBox(QTimer &poll, std::function<void(QMessageBox *)> onBox)
{
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [onBox = std::move(onBox)] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            onBox(box);
    });
}

// What a pick of `entry` on Input `input` that the capture library refused
// to initialise with `code` leaves: one error box, and no capture or device
// on that input.
inline void ExpectInitRefused(const QStringList &errors, const TFormMain &form, int input, const QString &entry,
                              int code)
{
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              QStringLiteral("Error while initializing input device: %1\r\nBASS error code: %2").arg(entry).arg(code));
    EXPECT_EQ(input == 1 ? form.RecordingChannel1 : form.RecordingChannel2, 0u);
    EXPECT_EQ(input == 1 ? form.LastRecordDevice1 : form.LastRecordDevice2, -111);
}

// A test with the main window.
class MainWindowFixture : public ::testing::Test {
protected:
    // Makes the window and shows it; the texts of its error boxes go to
    // `errors` instead of boxes.
    void ShowWindow()
    {
        form = std::make_unique<TFormMain>();
        form->ShowError = [this](const QString &text) { errors << text; };
        form->show();
        ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }, 2000));
    }

    // Shows the window on empty pipes: the readouts are compared exactly,
    // so nothing an earlier test left in the pipes may come first.
    void ShowWindowOnEmptyPipes()
    {
        ASSERT_FALSE(hg::signals::pulse_dir().empty()) << "run under scripts/with-servers";
        hg::signals::drain_fifo(1);
        hg::signals::drain_fifo(2);
        ShowWindow();
    }

    QComboBox *List(int input) const { return input == 1 ? form->ComboBoxAudioDevice1 : form->ComboBoxAudioDevice2; }

    // Picks entry `index` in Input `input`'s list.
    void Pick(int input, int index) { PickEntry(List(input), index); }
    // Picks the entry named `entry`, which must be listed.
    void Pick(int input, const QString &entry)
    {
        const int index = List(input)->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        Pick(input, index);
    }

    // Writes `frames` into pipe source `input` while the window runs.
    static bool Feed(int input, const std::vector<float> &frames) { return FeedWhileRunning(input, frames); }

    std::unique_ptr<TFormMain> form;
    QStringList errors;
};

} // namespace hg::test
