// The display's boxes while a host acts inside them: a box's event loop runs
// on the window thread, so a resize, a Close or the loss of the drawing
// surface can arrive while the display is stopping, building its device or
// serving a frame's box. The box hook plays the user; a watchdog turns an
// endless wait into a failure. The tests run on the window (test main)
// thread; the displays' frames on their render threads.
#include "DisplayTestSupport.h"

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace hg::test;
using hg::TSpectrum3D;
using hg::TSpectrum3DFaults;

namespace {

// Ends the test program if the scope is not left within aSeconds: a wait
// that never ends would otherwise hang the whole run.
class TWatchdog {
public:
    TWatchdog(int aSeconds, std::string aWhat) : FWhat(std::move(aWhat))
    {
        FThread = std::thread([this, aSeconds] {
            std::unique_lock<std::mutex> lock(FLock);
            if (!FDoneCv.wait_for(lock, std::chrono::seconds(aSeconds), [this] { return FDone; })) {
                std::fprintf(stderr, "hung: %s\n", FWhat.c_str());
                std::_Exit(3);
            }
        });
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FDone = true;
        }
        FDoneCv.notify_all();
        FThread.join();
    }

private:
    std::string FWhat;
    std::mutex FLock;
    std::condition_variable FDoneCv;
    bool FDone = false;
    std::thread FThread;
};

// What a user does while a box is up.
enum class TAct { Close, Resize, LoseSurface };

const char *Name(TAct aAct)
{
    switch (aAct) {
    case TAct::Close:
        return "Close";
    case TAct::Resize:
        return "resize";
    case TAct::LoseSurface:
        return "surface destroyed";
    }
    return "?";
}

void Act(TSpectrum3D &d, TAct aAct)
{
    switch (aAct) {
    case TAct::Close:
        d.Close();
        break;
    case TAct::Resize:
        d.resize(d.width() + 40, d.height() + 20);
        break;
    case TAct::LoseSurface:
        d.PanelSpectrum->Surface()->destroy();
        break;
    }
}

// Frames whose AfterD3DRender throws (each a "Rendering frame" box) while
// `throws` is above zero, counting the throws.
struct TThrowingFrames {
    std::shared_ptr<std::atomic<int>> throws = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> thrown = std::make_shared<std::atomic<int>>(0);
    void Attach(TSpectrum3D &d)
    {
        auto left = throws;
        auto done = thrown;
        d.SetAfterD3DRender([left, done](QObject *) {
            int n = left->load();
            while (n > 0) {
                if (left->compare_exchange_weak(n, n - 1)) {
                    done->fetch_add(1);
                    throw std::runtime_error("host");
                }
            }
        });
    }
};

void SpinWithoutEvents(const std::function<bool()> &aDone)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!aDone() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Spectrum3DBox, AStopReenteredFromTheBoxItServesEndsWithNoThread)
{
    for (const TAct act : {TAct::Close, TAct::Resize, TAct::LoseSurface}) {
        SCOPED_TRACE(Name(act));
        TWatchdog watchdog(30, std::string("stop re-entered by ") + Name(act));
        std::unique_ptr<TSpectrum3D> d;
        int shown = 0;
        TSpectrum3D::SetBoxHook([&](TSpectrum3D *, QMessageBox::Icon, const QString &) {
            if (++shown == 1)
                Act(*d, act);
        });
        TThrowingFrames frames;
        d = ShowDisplay(300, 200, [&](TSpectrum3D &disp) { frames.Attach(disp); });
        ASSERT_NE(d->RenderThread, nullptr);
        // No event is served here: the frame's box waits for the stop
        // below, which shows it, and the act comes from inside it.
        *frames.throws = 1;
        SpinWithoutEvents([&] { return frames.thrown->load() == 1; });
        ASSERT_EQ(frames.thrown->load(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        d->D3DFree();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(d->RenderThread, nullptr);
        EXPECT_EQ(d->Renderer, nullptr);
        EXPECT_EQ(d->StagingBlock(), nullptr);
        // The display is whole again after the next rebuild.
        d->resize(320, 210);
        EXPECT_NE(d->RenderThread, nullptr);
        d.reset();
        TSpectrum3D::SetBoxHook({});
    }
}

struct TInitFault {
    std::atomic<int> *fault;
    const char *box;
};

TEST(Spectrum3DBox, ABoxOfD3DInitLetsTheHostFreeOrRebuildTheDevice)
{
    const TInitFault faults[] = {
        {&TSpectrum3DFaults::GridStagingAlloc, "Error: GetMem: 728"},
        {&TSpectrum3DFaults::GridWrite, "Error: Exception: Init Grid vertexes."},
        {&TSpectrum3DFaults::GridCreate, "Error: CreateBuffer() grid vertexes."},
        {&TSpectrum3DFaults::FFTCreate, "Error: CreateBuffer() FFT vertexes."},
    };
    for (const TInitFault &f : faults) {
        for (const TAct act : {TAct::Close, TAct::Resize}) {
            SCOPED_TRACE(std::string(f.box) + " / " + Name(act));
            TWatchdog watchdog(30, std::string("init box and ") + Name(act));
            std::unique_ptr<TSpectrum3D> d;
            std::vector<std::string> texts;
            TSpectrum3D::SetBoxHook([&](TSpectrum3D *, QMessageBox::Icon, const QString &text) {
                texts.push_back(text.toStdString());
                if (texts.size() == 1)
                    Act(*d, act);
            });
            d = ShowDisplay(300, 200);
            ASSERT_NE(d->RenderThread, nullptr);
            texts.clear();
            f.fault->store(1);
            d->D3DReInitialize();
            EXPECT_EQ(f.fault->load(), 0);
            EXPECT_EQ(texts, std::vector<std::string>{f.box});
            if (act == TAct::Close) {
                EXPECT_EQ(d->RenderThread, nullptr);
                EXPECT_EQ(d->Renderer, nullptr);
                EXPECT_EQ(d->StagingBlock(), nullptr);
                EXPECT_EQ(d->GridBuffer(), 0u);
                EXPECT_EQ(d->FFTBuffer(), 0u);
            } else {
                // The resize inside the box built a whole device of the
                // new size, and nothing else touched it afterwards.
                ASSERT_NE(d->Renderer, nullptr);
                ASSERT_NE(d->RenderThread, nullptr);
                EXPECT_TRUE(d->RenderThread->isRunning());
                EXPECT_EQ(d->Renderer->Viewport().Width, static_cast<float>(d->PanelSpectrum->width()));
                EXPECT_NE(d->GridBuffer(), 0u);
                EXPECT_NE(d->StagingBlock(), nullptr);
            }
            d.reset();
            TSpectrum3D::SetBoxHook({});
            f.fault->store(0);
        }
    }
}

TEST(Spectrum3DBox, AFrameBoxAskedForWhileAnotherIsUpIsShownAfterIt)
{
    TWatchdog watchdog(30, "second frame box");
    std::unique_ptr<TSpectrum3D> d;
    TThrowingFrames frames;
    std::vector<std::string> texts;
    TSpectrum3D::SetBoxHook([&](TSpectrum3D *, QMessageBox::Icon, const QString &text) {
        texts.push_back(text.toStdString());
        if (texts.size() != 1)
            return;
        // While the first box is up: a resize rebuilds the display, whose
        // new thread's first frame asks for a box of its own. The box's
        // event loop goes on until that frame has asked.
        *frames.throws = 1;
        d->resize(d->width() + 40, d->height() + 20);
        WaitUntil([&] { return frames.thrown->load() == 2; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCoreApplication::processEvents();
    });
    d = ShowDisplay(300, 200, [&](TSpectrum3D &disp) { frames.Attach(disp); });
    ASSERT_NE(d->RenderThread, nullptr);
    *frames.throws = 1;
    EXPECT_TRUE(WaitUntil([&] { return texts.size() >= 2; }, 3000));
    EXPECT_EQ(frames.thrown->load(), 2);
    EXPECT_EQ(texts, std::vector<std::string>(2, "Error: Exception: Rendering frame."));
    d.reset();
    TSpectrum3D::SetBoxHook({});
}

} // namespace
