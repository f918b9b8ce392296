// The display's mailbox without widgets or GL: this test's main thread plays
// the window thread, a std::thread the render thread. Boxes are shown one
// after another and never inside each other, a frame waits for its box
// unless let go while stopping, and captions reach the window thread once
// per post however often they change.
#include "Spectrum3DMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using hg::TBoxKind;
using hg::TCaptionPost;
using hg::TSpectrum3DMailbox;

namespace {

// The window thread's side: posted calls counted, boxes shown recorded; a
// box's own code (its event loop) can run through onShow.
struct TWindowSide {
    std::atomic<int> servePosts{0};
    std::atomic<int> captionPosts{0};
    std::vector<std::string> shown;
    std::function<void(const char *)> onShow;
    TSpectrum3DMailbox mailbox{this, &PostServe, &PostCaptions};

    static void PostServe(void *c) { static_cast<TWindowSide *>(c)->servePosts.fetch_add(1); }
    static void PostCaptions(void *c) { static_cast<TWindowSide *>(c)->captionPosts.fetch_add(1); }
    static void Show(void *c, TBoxKind kind, const char *text)
    {
        auto *self = static_cast<TWindowSide *>(c);
        self->shown.push_back(std::string(kind == TBoxKind::Critical ? "C:" : "W:") + text);
        if (self->onShow)
            self->onShow(text);
    }
    int Serve() { return mailbox.Serve(&Show, this); }
};

bool WaitFor(const std::function<bool()> &aDone, int aMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (!aDone()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A render thread that asks for the given boxes in turn, counting those
// whose wait has ended.
struct TFrameThread {
    std::atomic<int> answered{0};
    std::thread thread;
    TFrameThread(TSpectrum3DMailbox &aBox, std::vector<const char *> aTexts)
    {
        thread = std::thread([this, &aBox, aTexts] {
            for (const char *t : aTexts) {
                aBox.RequestBox(TBoxKind::Critical, t);
                answered.fetch_add(1);
            }
        });
    }
    ~TFrameThread() { thread.join(); }
};

TEST(Spectrum3DMailbox, AFrameWaitsUntilItsBoxWasShownAndClosed)
{
    TWindowSide w;
    bool answeredWhileUp = true;
    TFrameThread *frame = nullptr;
    w.onShow = [&](const char *) {
        // The box is up: the frame still waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answeredWhileUp = frame->answered.load() != 0;
    };
    TFrameThread f(w.mailbox, {"one"});
    frame = &f;
    ASSERT_TRUE(WaitFor([&] { return w.servePosts.load() == 1; }));
    EXPECT_EQ(f.answered.load(), 0);
    EXPECT_EQ(w.Serve(), 1);
    EXPECT_FALSE(answeredWhileUp);
    EXPECT_TRUE(WaitFor([&] { return f.answered.load() == 1; }));
    EXPECT_EQ(w.shown, std::vector<std::string>{"C:one"});
    EXPECT_EQ(w.Serve(), 0) << "nothing is shown twice";
}

TEST(Spectrum3DMailbox, BoxesAskedForWhileOneIsUpAreShownAfterItNotInsideIt)
{
    // The first box's event loop serves the posted calls of the boxes asked
    // for meanwhile: they wait for it, then come one after another.
    TWindowSide w;
    w.mailbox.QueueBox(TBoxKind::Warning, "window");
    std::vector<int> nestedServes;
    std::unique_ptr<TFrameThread> frame;
    w.onShow = [&](const char *text) {
        if (std::string(text) != "window")
            return;
        frame = std::make_unique<TFrameThread>(w.mailbox, std::vector<const char *>{"frame"});
        ASSERT_TRUE(WaitFor([&] { return w.servePosts.load() == 1; }));
        w.mailbox.QueueBox(TBoxKind::Warning, "window again");
        nestedServes.push_back(w.Serve());
        EXPECT_TRUE(w.mailbox.Showing());
        EXPECT_EQ(w.mailbox.Queued(), 2);
    };
    EXPECT_EQ(w.Serve(), 3);
    EXPECT_EQ(nestedServes, std::vector<int>{0});
    EXPECT_EQ(w.shown, (std::vector<std::string>{"W:window", "C:frame", "W:window again"}));
    EXPECT_FALSE(w.mailbox.Showing());
    EXPECT_TRUE(WaitFor([&] { return frame->answered.load() == 1; }));
}

TEST(Spectrum3DMailbox, AReleasedFrameGoesOnAndItsBoxIsStillShown)
{
    // A stop inside a box lets the frame go on: the box it asked for is not
    // lost, the outer box's Serve shows it after its own.
    TWindowSide w;
    w.mailbox.QueueBox(TBoxKind::Warning, "outer");
    std::unique_ptr<TFrameThread> frame;
    bool wentOn = false;
    w.onShow = [&](const char *text) {
        if (std::string(text) != "outer")
            return;
        frame = std::make_unique<TFrameThread>(w.mailbox, std::vector<const char *>{"first", "second"});
        ASSERT_TRUE(WaitFor([&] { return w.servePosts.load() == 1; }));
        w.mailbox.ReleaseWaitingFrame();
        ASSERT_TRUE(WaitFor([&] { return w.servePosts.load() == 2; }));
        w.mailbox.ReleaseWaitingFrame();
        wentOn = WaitFor([&] { return frame->answered.load() == 2; });
    };
    EXPECT_EQ(w.Serve(), 3);
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(w.shown, (std::vector<std::string>{"W:outer", "C:first", "C:second"}));
    // A release with no frame waiting lets no later request through unshown.
    w.mailbox.ReleaseWaitingFrame();
    w.onShow = {};
    TFrameThread later(w.mailbox, {"later"});
    ASSERT_TRUE(WaitFor([&] { return w.servePosts.load() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(later.answered.load(), 0);
    EXPECT_EQ(w.Serve(), 1);
}

TEST(Spectrum3DMailbox, AFullQueueDropsFurtherBoxesAndAThrowingBoxEndsItsShowing)
{
    TWindowSide w;
    for (int i = 0; i < TSpectrum3DMailbox::kQueueSize + 3; ++i)
        w.mailbox.QueueBox(TBoxKind::Warning, "box");
    EXPECT_EQ(w.mailbox.Queued(), TSpectrum3DMailbox::kQueueSize);
    // A frame asking while the queue is full is not kept waiting.
    {
        TFrameThread f(w.mailbox, {"dropped"});
        EXPECT_TRUE(WaitFor([&] { return f.answered.load() == 1; }));
    }
    EXPECT_EQ(w.servePosts.load(), 0);

    w.onShow = [](const char *) { throw std::runtime_error("box"); };
    EXPECT_THROW(w.Serve(), std::runtime_error);
    EXPECT_FALSE(w.mailbox.Showing());
    w.onShow = {};
    EXPECT_EQ(w.Serve(), TSpectrum3DMailbox::kQueueSize - 1);
    EXPECT_EQ(w.shown.size(), static_cast<std::size_t>(TSpectrum3DMailbox::kQueueSize));
}

TEST(Spectrum3DMailbox, CaptionsArePostedOncePerTakeAndTheLatestArriveWhole)
{
    TWindowSide w;
    TCaptionPost c;
    EXPECT_FALSE(w.mailbox.TakeCaptions(c));

    struct TStep {
        int panelWidth;
        int postsAfter; // posted calls so far
    };
    const TStep steps[] = {{100, 1}, {200, 1}, {300, 1}};
    for (const TStep &s : steps) {
        TCaptionPost p;
        p.panelWidth = s.panelWidth;
        p.levelTop[2] = s.panelWidth + 1;
        w.mailbox.PostCaptions(p);
        EXPECT_EQ(w.captionPosts.load(), s.postsAfter) << s.panelWidth;
    }
    ASSERT_TRUE(w.mailbox.TakeCaptions(c));
    EXPECT_EQ(c.panelWidth, 300);
    EXPECT_EQ(c.levelTop[2], 301);
    EXPECT_FALSE(w.mailbox.TakeCaptions(c)) << "taken once";
    // After a take the next change is posted again, from another thread.
    std::thread([&] {
        TCaptionPost p;
        p.panelLeft = 7;
        w.mailbox.PostCaptions(p);
    }).join();
    EXPECT_EQ(w.captionPosts.load(), 2);
    ASSERT_TRUE(w.mailbox.TakeCaptions(c));
    EXPECT_EQ(c.panelLeft, 7);
}

} // namespace
