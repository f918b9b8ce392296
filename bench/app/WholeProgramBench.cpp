// Whole-program figures of the window with both inputs capturing and both
// spectrum displays rendering, on the private X display and sound server
// (run under scripts/with-servers; scripts/bench does). Each figure is
// printed with a reference measured in the same run, one per line:
//   figure|value|unit|reference|reference value|reference unit
// Main (window) thread; the feeders and the displays' frames run on their
// own threads. With --first-frame or --first-frame-bare it is a child of
// itself that measures one start; with --cpu or --cpu-bare, a child that
// measures its own processor time while it runs. --cpu-only takes the
// processor-time figures alone.
#include "FaultRig.h"

#include "render/S3DRenderer.h"
#include "Spectrum3DBinding.h"
#include "app/Scaling.h"
#include "TestSignals.h"

#include <QApplication>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace sig = hg::signals;
using namespace hg::fault;

namespace {

double Ms(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Figure(const char *name, double value, const char *unit, const char *reference, double refValue,
            const char *refUnit)
{
    std::printf("%s|%.3f|%s|%s|%.3f|%s\n", name, value, unit, reference, refValue, refUnit);
    std::fflush(stdout);
}

std::int64_t StartNs()
{
    const char *t0 = std::getenv("HG_BENCH_T0_NS");
    return t0 != nullptr ? std::atoll(t0) : SteadyNowNs();
}

// Child: the program's start up to the first frame of both displays.
int FirstFrameChild(int argc, char **argv)
{
    const std::int64_t t0 = StartNs();
    hg::DeclareDpiAwareness();
    QApplication app(argc, argv);
    hg::Spectrum3DUnitStartup(HG_CAPTURE_LIBRARY_DIR);
    long rss = 0;
    std::int64_t first = 0, both = 0;
    {
        TRig rig; // returns once both displays have drawn a frame
        const std::int64_t f1 = rig.curve1->firstFrameNs.load(), f2 = rig.curve2->firstFrameNs.load();
        if (f1 == 0 || f2 == 0)
            return 1;
        first = std::min(f1, f2) - t0;
        both = std::max(f1, f2) - t0;
        rss = ResidentKiB();
    }
    std::printf("%.3f %.3f %ld\n", Ms(first), Ms(both), rss);
    return 0;
}

// Child, the reference: the least a Qt program with one OpenGL window of
// the display's size and format takes here to its first swapped frame.
int FirstFrameBareChild(int argc, char **argv)
{
    const std::int64_t t0 = StartNs();
    hg::DeclareDpiAwareness();
    QApplication app(argc, argv);
    // The very format the displays' surfaces are made with.
    const QSurfaceFormat format = TDXRenderer::SurfaceFormat();
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(format);
    window.resize(514, 297);
    window.show();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create())
        return 1;
    ProcessUntil([&] { return window.isExposed(); }, 5000);
    if (!context.makeCurrent(&window))
        return 1;
    context.functions()->glClearColor(0, 0, 0, 1);
    context.functions()->glClear(GL_COLOR_BUFFER_BIT);
    context.swapBuffers(&window);
    const std::int64_t first = SteadyNowNs() - t0;
    std::printf("%.3f %.3f %ld\n", Ms(first), Ms(first), ResidentKiB());
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const auto *version = reinterpret_cast<const char *>(context.functions()->glGetString(GL_VERSION));
    std::printf("%s | %s\n", renderer ? renderer : "?", version ? version : "?");
    context.doneCurrent();
    return 0;
}

// White noise of -60 dBFS RMS (input 1) or -70 dBFS RMS (input 2), ten
// seconds of it repeated, for a device-like feeder: every block that
// arrives changes the spectrum, as it does with a real input. (The sines
// of TFeeder are bin-centred and give the same magnitudes block after
// block.)
sig::DeviceLikeFeeder::Signal NoiseSignal(int aInput)
{
    auto noise = std::make_shared<const std::vector<float>>(
        sig::noise(aInput == 1 ? 1e-3 : 3.1623e-4, 48000 * 10, static_cast<std::uint32_t>(aInput)));
    return [noise](std::uint64_t frame) { return (*noise)[2 * (frame % (noise->size() / 2))]; };
}

// The process's processor time so far (user and system, all threads), as
// utime + stime of /proc/<pid>/stat count it.
double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop as the program does (no polling loop of the bench's
// own) for `seconds`; the processor time it took, in per cent of one core.
double CpuPercentOver(double seconds)
{
    const double cpu0 = ProcessCpuSeconds();
    const std::int64_t t0 = SteadyNowNs();
    // A loop of its own: the application's quit would close the window.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = static_cast<double>(SteadyNowNs() - t0) / 1e9;
    return 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
}

double CpuSeconds()
{
    const char *s = std::getenv("HG_BENCH_CPU_SECONDS");
    const double v = s != nullptr ? std::atof(s) : 0.0;
    return v > 0.0 ? v : 10.0;
}

// Child: the window with its two displays, as the program runs it, for
// `mode` "idle" (no device picked: the grid and a flat curve) or "capture"
// (both inputs capturing the parent's noise). Prints the processor time in
// per cent of one core and the frames per second of both displays.
int CpuChild(int argc, char **argv, const char *mode)
{
    hg::DeclareDpiAwareness();
    QApplication app(argc, argv);
    hg::Spectrum3DUnitStartup(HG_CAPTURE_LIBRARY_DIR);
    TRig rig;
    if (std::strcmp(mode, "capture") == 0) {
        rig.Choose(1, kIn1);
        rig.Choose(2, kIn2);
        // Both curves show the noise.
        if (!rig.errors.isEmpty() ||
            !ProcessUntil(
                [&] { return rig.curve1->peakHeight.load() > 0.02f && rig.curve2->peakHeight.load() > 0.02f; }, 10000))
            return 1;
    }
    CpuPercentOver(2.0); // settle
    const std::uint64_t f1 = rig.curve1->frames.load(), f2 = rig.curve2->frames.load();
    const double seconds = CpuSeconds();
    const std::int64_t t0 = SteadyNowNs();
    const double cpu = CpuPercentOver(seconds);
    const double wall = static_cast<double>(SteadyNowNs() - t0) / 1e9;
    std::printf("%.3f %.3f %.3f\n", cpu, static_cast<double>(rig.curve1->frames.load() - f1) / wall,
                static_cast<double>(rig.curve2->frames.load() - f2) / wall);
    return 0;
}

// Child, the reference: two bare OpenGL windows of the displays' size and
// surface format, each drawn by a thread of its own in the displays' frame
// loop: clear, swap, pause 10 ms. What presenting every frame costs.
class TBareLoop : public QThread {
public:
    TBareLoop(QOpenGLContext *aContext, QWindow *aWindow) : FContext(aContext), FWindow(aWindow) {}
    std::atomic<std::uint64_t> frames{0};

protected:
    void run() override
    {
        FContext->makeCurrent(FWindow);
        QOpenGLFunctions *gl = FContext->functions();
        while (!isInterruptionRequested()) {
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            FContext->swapBuffers(FWindow);
            frames.fetch_add(1, std::memory_order_relaxed);
            msleep(10);
        }
        FContext->doneCurrent();
        FContext->moveToThread(QCoreApplication::instance()->thread());
    }

private:
    QOpenGLContext *FContext;
    QWindow *FWindow;
};

int CpuBareChild(int argc, char **argv)
{
    hg::DeclareDpiAwareness();
    QApplication app(argc, argv);
    const QSurfaceFormat format = TDXRenderer::SurfaceFormat();
    QWindow windows[2];
    QOpenGLContext contexts[2];
    std::unique_ptr<TBareLoop> loops[2];
    for (int i = 0; i < 2; ++i) {
        windows[i].setSurfaceType(QSurface::OpenGLSurface);
        windows[i].setFormat(format);
        windows[i].setGeometry(10 + i * 600, 10, 514, 297);
        windows[i].show();
        contexts[i].setFormat(format);
        if (!contexts[i].create())
            return 1;
    }
    ProcessUntil([&] { return windows[0].isExposed() && windows[1].isExposed(); }, 5000);
    for (int i = 0; i < 2; ++i) {
        loops[i] = std::make_unique<TBareLoop>(&contexts[i], &windows[i]);
        contexts[i].moveToThread(loops[i].get());
        loops[i]->start();
    }
    CpuPercentOver(2.0);
    const std::uint64_t f1 = loops[0]->frames.load(), f2 = loops[1]->frames.load();
    const double seconds = CpuSeconds();
    const std::int64_t t0 = SteadyNowNs();
    const double cpu = CpuPercentOver(seconds);
    const double wall = static_cast<double>(SteadyNowNs() - t0) / 1e9;
    for (auto &loop : loops) {
        loop->requestInterruption();
        loop->wait();
    }
    std::printf("%.3f %.3f %.3f\n", cpu, static_cast<double>(loops[0]->frames.load() - f1) / wall,
                static_cast<double>(loops[1]->frames.load() - f2) / wall);
    return 0;
}

// Starts this program again with `mode` (and `arg`, when given); what it
// printed, and whether it ended well.
bool RunChildText(const char *mode, const char *arg, std::string &text)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HG_BENCH_T0_NS=", 15) != 0)
            env.emplace_back(*e);
    env.push_back("HG_BENCH_T0_NS=");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = ::readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = '\0';
    char *argv[] = {exe, const_cast<char *>(mode), const_cast<char *>(arg), nullptr};
    pid_t pid = 0;
    // The clock starts as the process is asked for.
    env.back() = "HG_BENCH_T0_NS=" + std::to_string(SteadyNowNs());
    envp[env.size() - 1] = env.back().data();
    const int rc = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    char buf[256];
    ssize_t r;
    while ((r = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(r));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts this program again with `mode`; its one line of figures.
bool RunChild(const char *mode, double &first, double &both, long &rss, std::string *secondLine = nullptr)
{
    std::string text;
    const bool ok = RunChildText(mode, nullptr, text);
    const std::size_t eol = text.find('\n');
    if (secondLine != nullptr && eol != std::string::npos) {
        *secondLine = text.substr(eol + 1);
        while (!secondLine->empty() && secondLine->back() == '\n')
            secondLine->pop_back();
    }
    return ok && std::sscanf(text.c_str(), "%lf %lf %ld", &first, &both, &rss) == 3;
}

// Processor time of the whole program in both states, each in a fresh
// process that runs only the window (the feeders run here), beside the
// bare windows' frame loop; `runs` of each, taken in turn so that a change
// of the machine's load falls on all three alike. Prints the medians as
// figures and their ranges as "range|figure|min|max".
bool CpuFigures(int runs)
{
    sig::DeviceLikeFeeder noise1(1, NoiseSignal(1)), noise2(2, NoiseSignal(2));
    struct TState {
        const char *mode, *arg, *figure, *fpsFigure;
        std::vector<double> cpu, fps;
    } states[] = {
        {"--cpu",
         "capture",
         "whole program CPU, both inputs capturing and rendering",
         "display frames per second, capturing",
         {},
         {}},
        {"--cpu", "idle", "whole program CPU, no device picked", "display frames per second, no device picked", {}, {}},
        {"--cpu-bare", nullptr, "bare GL windows, same frame loop", nullptr, {}, {}},
    };
    for (int i = 0; i < runs; ++i)
        for (TState &st : states) {
            std::string text;
            double cpu = 0, fps1 = 0, fps2 = 0;
            if (RunChildText(st.mode, st.arg, text) &&
                std::sscanf(text.c_str(), "%lf %lf %lf", &cpu, &fps1, &fps2) == 3) {
                st.cpu.push_back(cpu);
                st.fps.push_back((fps1 + fps2) / 2.0);
            }
        }
    for (const TState &st : states)
        if (st.cpu.empty()) {
            std::fprintf(stderr, "a processor-time run failed: %s %s\n", st.mode, st.arg ? st.arg : "");
            return false;
        }
    const std::vector<double> &bare = states[2].cpu;
    for (int k = 0; k < 2; ++k) {
        const TState &st = states[k];
        char name[160];
        std::snprintf(name, sizeof name, "%s (median of %zu)", st.figure, st.cpu.size());
        Figure(name, Median(st.cpu), "% of one core", "bare GL windows, same frame loop", Median(bare),
               "% of one core");
        std::printf("range|%s|%.3f|%.3f\n", name, *std::min_element(st.cpu.begin(), st.cpu.end()),
                    *std::max_element(st.cpu.begin(), st.cpu.end()));
        Figure(st.fpsFigure, Median(st.fps), "fps", "bare GL windows, same frame loop", Median(states[2].fps), "fps");
        // What one frame of one display costs the whole program: the figure
        // that the machine's load changes least.
        std::vector<double> perFrame, barePerFrame;
        for (std::size_t i = 0; i < st.cpu.size(); ++i)
            perFrame.push_back(st.cpu[i] * 10.0 / (2.0 * st.fps[i]));
        for (std::size_t i = 0; i < bare.size(); ++i)
            barePerFrame.push_back(bare[i] * 10.0 / (2.0 * states[2].fps[i]));
        std::snprintf(name, sizeof name, "%s, per display frame", st.figure);
        Figure(name, Median(perFrame), "ms", "bare GL windows, same frame loop", Median(barePerFrame), "ms");
    }
    std::printf("range|bare GL windows|%.3f|%.3f\n", *std::min_element(bare.begin(), bare.end()),
                *std::max_element(bare.begin(), bare.end()));
    std::fflush(stdout);
    return true;
}

int CpuRuns()
{
    const char *s = std::getenv("HG_BENCH_CPU_RUNS");
    const int v = s != nullptr ? std::atoi(s) : 0;
    return v > 0 ? v : 3;
}

int Parent(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--cpu-only") == 0)
        return CpuFigures(CpuRuns()) ? 0 : 1;

    // 1. Starts, each in a fresh process, before anything else runs here.
    constexpr int kStarts = 5;
    std::vector<double> first, both, bare;
    long rssAtFirst = 0, rssBare = 0;
    std::string renderer;
    for (int i = 0; i < kStarts; ++i) {
        double f = 0, b = 0;
        long rss = 0;
        if (RunChild("--first-frame", f, b, rss)) {
            first.push_back(f);
            both.push_back(b);
            rssAtFirst = rss;
        }
        if (RunChild("--first-frame-bare", f, b, rss, &renderer)) {
            bare.push_back(f);
            rssBare = rss;
        }
    }
    if (first.empty() || bare.empty()) {
        std::fprintf(stderr, "a start failed (run under scripts/with-servers)\n");
        return 1;
    }
    std::printf("info|GL renderer|%s\n", renderer.c_str());
    Figure("start to first frame (median of 5)", Median(first), "ms", "bare Qt GL window, first swap", Median(bare),
           "ms");
    Figure("start to first frame of both displays", Median(both), "ms", "bare Qt GL window, first swap", Median(bare),
           "ms");

    // 2. Processor time, each state in a process of its own, while nothing
    // else of this program runs but the noise feeders.
    if (!CpuFigures(CpuRuns()))
        return 1;

    // 3. Everything running in this process.
    hg::DeclareDpiAwareness();
    QApplication app(argc, argv);
    hg::Spectrum3DUnitStartup(HG_CAPTURE_LIBRARY_DIR);
    TFedRig fed;
    TRig &rig = fed.rig;
    TFeeder &feed1 = fed.feed1;
    if (!rig.errors.isEmpty() || !rig.WaitReadoutsRight().empty()) {
        std::fprintf(stderr, "the inputs did not capture: %s\n", rig.WaitReadoutsRight(0).c_str());
        return 1;
    }
    ProcessFor(1000);
    const std::uint64_t f1 = rig.curve1->frames.load(), f2 = rig.curve2->frames.load();
    const std::int64_t d1 = rig.curve1->drawNs.load(), d2 = rig.curve2->drawNs.load();
    const std::int64_t t = SteadyNowNs();
    ProcessFor(5000);
    const double seconds = static_cast<double>(SteadyNowNs() - t) / 1e9;
    const double fps1 = static_cast<double>(rig.curve1->frames.load() - f1) / seconds;
    const double fps2 = static_cast<double>(rig.curve2->frames.load() - f2) / seconds;
    // The render thread sleeps 10 ms after each frame: 100 frames a second
    // is the ceiling a frame of no cost would reach.
    Figure("display 1 frames per second, both rendering", fps1, "fps", "ceiling of the 10 ms frame pause", 100.0,
           "fps");
    Figure("display 2 frames per second, both rendering", fps2, "fps", "ceiling of the 10 ms frame pause", 100.0,
           "fps");
    const double draw1 =
        Ms(rig.curve1->drawNs.load() - d1) * 1000.0 / static_cast<double>(rig.curve1->frames.load() - f1);
    const double draw2 =
        Ms(rig.curve2->drawNs.load() - d2) * 1000.0 / static_cast<double>(rig.curve2->frames.load() - f2);
    Figure("display 1 whole frame with the GL driver (render thread)", draw1, "us", "frame interval at that rate",
           1e6 / fps1, "us");
    Figure("display 2 whole frame with the GL driver (render thread)", draw2, "us", "frame interval at that rate",
           1e6 / fps2, "us");
    const long rssRunning = ResidentKiB();

    // 4. A step of input 1 from silence to the sine, 20 times.
    // Reference: when the capture library has the step, as the window's
    // peak hold (written by the capture thread) shows it.
    std::vector<double> seen, full, captured;
    rig.curve1->stepVertex.store(ExpectedVertex(kSignal1));
    rig.curve1->stepFullHeight.store(ExpectedHeight(kSignal1) - 0.02f);
    for (int i = 0; i < 20; ++i) {
        feed1.play(SilentChunk());
        // Silence through the whole 4096-frame spectrum and a little more.
        if (!ProcessUntil([&] { return rig.curve1->peakHeight.load() < 0.05f; }, 3000))
            continue;
        ProcessFor(200);
        rig.curve1->stepSeenNs.store(0);
        rig.curve1->stepFullNs.store(0);
        rig.form->ButtonReset1Click();
        std::atomic<std::int64_t> capturedNs{0};
        std::atomic<bool> stopWatch{false};
        std::thread watch([&] {
            while (!stopWatch.load(std::memory_order_relaxed)) {
                if (rig.form->PeakLevel1.load(std::memory_order_relaxed) > 0.25f) {
                    capturedNs.store(SteadyNowNs(), std::memory_order_relaxed);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        feed1.play(SignalChunk(kSignal1));
        const bool done =
            ProcessUntil([&] { return rig.curve1->stepFullNs.load() != 0 && feed1.played_ns() != 0; }, 3000);
        stopWatch.store(true);
        watch.join();
        if (!done || capturedNs.load() == 0)
            continue;
        captured.push_back(Ms(capturedNs.load() - feed1.played_ns()));
        seen.push_back(Ms(rig.curve1->stepSeenNs.load() - feed1.played_ns()));
        full.push_back(Ms(rig.curve1->stepFullNs.load() - feed1.played_ns()));
    }
    if (seen.empty()) {
        std::fprintf(stderr, "no step reached the display\n");
        return 1;
    }
    const double interval = 1000.0 / fps1;
    Figure("input step to the first frame that shows it (median of 20)", Median(seen), "ms",
           "step to the capture library's peak hold (median)", Median(captured), "ms");
    Figure("input step to the first frame that shows it (worst of 20)", *std::max_element(seen.begin(), seen.end()),
           "ms", "one frame interval", interval, "ms");
    Figure("input step to the first frame at full height (median)", Median(full), "ms",
           "4096 frames at 48 kHz (the spectrum's span)", 4096.0 / 48.0, "ms");

    Figure("resident memory, everything running", static_cast<double>(rssRunning) / 1024.0, "MiB", "bare Qt GL window",
           static_cast<double>(rssBare) / 1024.0, "MiB");
    Figure("resident memory at the first frame", static_cast<double>(rssAtFirst) / 1024.0, "MiB", "bare Qt GL window",
           static_cast<double>(rssBare) / 1024.0, "MiB");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "--first-frame") == 0)
        return FirstFrameChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-bare") == 0)
        return FirstFrameBareChild(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--cpu") == 0)
        return CpuChild(argc, argv, argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "--cpu-bare") == 0)
        return CpuBareChild(argc, argv);
    return Parent(argc, argv);
}
