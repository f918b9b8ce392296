// The fault and soak tests' rig (see FaultRig.h). Window thread, except
// the feeders (their own threads) and the curve probe (render threads).
#include "FaultRig.h"

#include "AutoSizeLabel.h"
#include "Spectrum3DBinding.h"
#include "TestSignals.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

namespace sig = hg::signals;

namespace hg::fault {

namespace {

// Counts a folder's entries, leaving out those whose names begin with a dot; gives -1 when the
// folder cannot be opened.
int CountEntries(const char *folder)
{
    DIR *d = ::opendir(folder);
    if (d == nullptr)
        return -1;
    int n = 0;
    // In /proc/self/task and /proc/self/fd every real entry is a number, so the dot test leaves
    // out only "." and "..".
    while (const dirent *e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

constexpr std::size_t kChunkFrames = 960; // 20 ms at 48 kHz

// What each entry of a /proc/self folder is: the threads' names, or the
// descriptors' targets; for the message of a count that did not come back.
std::string Describe(const char *folder, bool threads)
{
    std::string out;
    DIR *d = ::opendir(folder);
    if (d == nullptr)
        return out;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = std::string(folder) + "/" + e->d_name;
        std::string what;
        if (threads) {
            std::ifstream comm(path + "/comm");
            std::getline(comm, what);
        } else {
            // readlink writes no terminating null, so the string is built from the length it
            // returns; a failed or empty read shows as "?".
            char target[256];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            what = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
        }
        out += (out.empty() ? "" : ", ") + what;
    }
    ::closedir(d);
    return out;
}

} // namespace

int CountThreads()
{
    return CountEntries("/proc/self/task");
}

// The directory stream's own descriptor is among the entries while it is
// read; it is not counted.
int CountFds()
{
    return CountEntries("/proc/self/fd") - 1;
}

long ResidentKiB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    // No VmRSS line, or no readable file, gives -1.
    return -1;
}

TResources SampleResources()
{
    return {CountThreads(), CountFds(), ResidentKiB()};
}

TMemoryParts SampleMemoryParts()
{
    TMemoryParts m;
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        // The prefixes are 8, 8 and 9 characters long; a part with no line stays 0.
        if (line.rfind("RssAnon:", 0) == 0)
            m.anonKiB = std::stol(line.substr(8));
        else if (line.rfind("RssFile:", 0) == 0)
            m.fileKiB = std::stol(line.substr(8));
        else if (line.rfind("RssShmem:", 0) == 0)
            m.shmemKiB = std::stol(line.substr(9));
    }
    const struct mallinfo2 mi = ::mallinfo2();
    // Bytes in use in malloc's arenas plus its own mappings; for example, 3 MiB plus 1 MiB gives
    // 4096 KiB.
    m.mallocInUseKiB = static_cast<long>((mi.uordblks + mi.hblkhd) / 1024);
    return m;
}

std::string WaitForResources(const TResources &baseline, int timeoutMs)
{
    TResources now;
    // Only threads and descriptors are compared; resident memory is sampled but does not have to
    // come back.
    ProcessUntil(
        [&] {
            now = SampleResources();
            return now.threads == baseline.threads && now.fds == baseline.fds;
        },
        timeoutMs);
    // On a timeout, ProcessUntil calls the predicate once more, so `now` holds the freshest
    // sample.
    if (now.threads == baseline.threads && now.fds == baseline.fds)
        return {};
    // The names of the live threads and the targets of the open descriptors show what stayed
    // behind.
    std::ostringstream s;
    s << "threads " << baseline.threads << " -> " << now.threads << ", descriptors " << baseline.fds << " -> "
      << now.fds << "\n  threads now: " << Describe("/proc/self/task", true)
      << "\n  descriptors now: " << Describe("/proc/self/fd", false);
    return s.str();
}

bool ProcessUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The predicate is checked before any events are served, so a condition that already holds
    // returns at once. The timeout only counts once elapsed time exceeds it, and the last call of
    // done() decides.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return done();
        // Each pass serves events for at most 5 ms, then sleeps 1 ms so the feeder and render
        // threads get time.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void ProcessFor(int ms)
{
    // The predicate is never true, so this serves events until the time runs out. Even
    // ProcessFor(0) serves events once, because elapsed has to exceed 0 first.
    ProcessUntil([] { return false; }, ms);
}

std::int64_t SteadyNowNs()
{
    // Only differences between these values mean anything; the steady clock's epoch is
    // unspecified.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- TFeeder ----

std::vector<float> SignalChunk(const TInputSignal &signal)
{
    // kChunkFrames frames (960) of the sine at the frequency of the signal's bin in a 4096-point
    // spectrum.
    return sig::sine(sig::bin_frequency(signal.bin, 4096), signal.amplitude, kChunkFrames);
}

std::vector<float> SilentChunk()
{
    return sig::silence(kChunkFrames);
}

TFeeder::TFeeder(const std::string &fifoPath, const TInputSignal &signal)
    : LoopFeeder(fifoPath, SignalChunk(signal), Pace::RealTime)
{
}

// ---- curve probe ----

void AttachCurveProbe(hg::TSpectrum3D &display, const std::shared_ptr<TCurveState> &state)
{
    hg::TSpectrum3D *d = &display;
    // The callbacks hold their own shared_ptr, so the state stays alive for as long as the display
    // keeps them, even if the caller drops its copy.
    std::shared_ptr<TCurveState> s = state;
    // The start time is stored here, and AfterD3DRender subtracts it to add up the drawing time.
    display.SetBeforeD3DRender([s](QObject *) { s->frameStartNs.store(SteadyNowNs(), std::memory_order_relaxed); });
    display.SetAfterD3DRender([d, s](QObject *) {
        const TColorVertex *v = d->StagingBlock();
        // The scan finds the highest vertex; `>` keeps the lowest index when two vertices are
        // equally high.
        int best = 0;
        for (int i = 1; i < static_cast<int>(hg::kSpectrumVertexCount); ++i)
            if (v[i].Position.y > v[best].Position.y)
                best = i;
        s->peakVertex.store(best, std::memory_order_relaxed);
        s->peakHeight.store(v[best].Position.y, std::memory_order_relaxed);
        const std::int64_t now = SteadyNowNs();
        std::int64_t zero = 0;
        // The exchange expects 0, so only the first frame sets the time. A failed exchange writes
        // the current value into `zero`, which is why `zero` is reset before each later exchange.
        s->firstFrameNs.compare_exchange_strong(zero, now, std::memory_order_relaxed);
        s->drawNs.fetch_add(now - s->frameStartNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // A step is a sine that starts abruptly: in the first frames after it
        // only the newest samples of the spectrum's window carry it, and its
        // peak is broad. It is in sight once the curve's highest point is
        // within 16 vertices (4 pixels of a 514-pixel display) of its bin.
        const int step = s->stepVertex.load(std::memory_order_relaxed);
        // A negative stepVertex means no step is armed. For example, with the step at 511, a
        // highest vertex at 500 counts as seen once it is 0.1 high.
        if (step >= 0 && std::abs(best - step) <= 16 && v[best].Position.y >= 0.1f) {
            zero = 0;
            s->stepSeenNs.compare_exchange_strong(zero, now, std::memory_order_relaxed);
            // stepFullHeight starts at 2.0, above the 1.0275 full-scale height, so stepFullNs
            // stays 0 until a test lowers it.
            if (best == step && v[best].Position.y >= s->stepFullHeight.load(std::memory_order_relaxed)) {
                zero = 0;
                s->stepFullNs.compare_exchange_strong(zero, now, std::memory_order_relaxed);
            }
        }
        s->frames.fetch_add(1, std::memory_order_relaxed);
    });
}

int ExpectedVertex(const TInputSignal &signal)
{
    // Bin 512 gives vertex 511 (kSignal1) and bin 256 gives vertex 255 (kSignal2).
    return static_cast<int>(signal.bin) - 1;
}

// Amplitude 0.5 gives 0.8409 times 1.0275, about 0.864; amplitude 0.25 gives about 0.727.
float ExpectedHeight(const TInputSignal &signal)
{
    // A display draws the fourth root of a bin's magnitude, 1.0275 high at
    // full scale.
    return static_cast<float>(std::sqrt(std::sqrt(signal.amplitude)) * 1.0275);
}

// ---- TRig ----

TRig::TRig()
{
    // The hook is static, so it is shared by every display; the destructor clears it.
    hg::TSpectrum3D::SetBoxHook(
        [this](hg::TSpectrum3D *, QMessageBox::Icon, const QString &text) { displayBoxes.push_back(text); });
    OpenWindow();
}

void TRig::OpenWindow()
{
    form = std::make_unique<TFormMain>();
    form->ShowError = [this](const QString &text) { errors << text; };
    display1 = form->Spectrum3D1;
    display2 = form->Spectrum3D2;
    // The same curve states serve every window, so the counts and peaks are reset before the new
    // displays draw.
    for (TCurveState *c : {curve1.get(), curve2.get()}) {
        c->frames.store(0);
        c->peakVertex.store(-1);
        c->peakHeight.store(-1.0f);
    }
    AttachCurveProbe(*display1, curve1);
    AttachCurveProbe(*display2, curve2);
    form->show();
    // Waits up to 5 s for a first frame on both displays; the outcome is not checked here.
    ProcessUntil([&] { return curve1->frames.load() > 0 && curve2->frames.load() > 0; }, 5000);
}

TRig::~TRig()
{
    // The window goes first, so boxes its displays raise while being destroyed are still recorded
    // before the hook is cleared.
    form.reset();
    hg::TSpectrum3D::SetBoxHook({});
}

int TRig::Index(const QString &entry) const
{
    // Entries are looked up in input 1's list only, and Choose applies the index to either list.
    // findText gives -1 when the entry is absent.
    return form->ComboBoxAudioDevice1->findText(entry);
}

void TRig::Choose(int input, int index)
{
    QComboBox *box = input == 1 ? form->ComboBoxAudioDevice1 : form->ComboBoxAudioDevice2;
    // setCurrentIndex does not emit activated, so it is emitted here as a user's pick would.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

void TRig::Choose(int input, const QString &entry)
{
    Choose(input, Index(entry));
}

std::string TRig::WaitReadoutsRight(int timeoutMs)
{
    auto curveRight = [](const TCurveState &c, const TInputSignal &s) {
        // The curve is right when its peak is at exactly the expected vertex and within 0.02 of
        // the expected height.
        return c.peakVertex.load() == ExpectedVertex(s) && std::fabs(c.peakHeight.load() - ExpectedHeight(s)) < 0.02f;
    };
    auto right = [&] {
        // The readouts continue past the peak text, so only their openings are compared.
        return form->LabelPeak1->text().startsWith(QLatin1String(kSignal1.peakText)) &&
               form->LabelPeak2->text().startsWith(QLatin1String(kSignal2.peakText)) && curveRight(*curve1, kSignal1) &&
               curveRight(*curve2, kSignal2);
    };
    if (ProcessUntil(right, timeoutMs))
        return {};
    std::ostringstream s;
    s << "window: \"" << form->LabelPeak1->text().toStdString() << "\" and \"" << form->LabelPeak2->text().toStdString()
      << "\"; display 1 peak at vertex " << curve1->peakVertex.load() << " height " << curve1->peakHeight.load()
      << " (want " << ExpectedVertex(kSignal1) << ", " << ExpectedHeight(kSignal1) << "); display 2 peak at vertex "
      << curve2->peakVertex.load() << " height " << curve2->peakHeight.load() << " (want " << ExpectedVertex(kSignal2)
      << ", " << ExpectedHeight(kSignal2) << ")";
    return s.str();
}

std::string TRig::WaitDisplaysAdvance(int timeoutMs)
{
    // Each display must draw more than 5 new frames; for example, from 100 frames it needs 106.
    const std::uint64_t f1 = curve1->frames.load(), f2 = curve2->frames.load();
    if (ProcessUntil([&] { return curve1->frames.load() > f1 + 5 && curve2->frames.load() > f2 + 5; }, timeoutMs))
        return {};
    std::ostringstream s;
    s << "display 1 drew " << curve1->frames.load() - f1 << " frames, display 2 " << curve2->frames.load() - f2;
    return s.str();
}

bool TRig::WindowTicks()
{
    // Only a rewrite by the window's timer replaces the marker text within 2 s.
    form->LabelPeak1->setText(QStringLiteral("ticking?"));
    return ProcessUntil([&] { return form->LabelPeak1->text() != QStringLiteral("ticking?"); }, 2000);
}

void TRig::CloseWindow()
{
    form->close();
    form.reset();
    // The display pointers belonged to the destroyed form.
    display1 = display2 = nullptr;
}

// Members are built in declaration order, so the fifos are fed before the window opens, and they
// are destroyed after the rig.
TFedRig::TFedRig() : feed1(sig::fifo_path(1), kSignal1), feed2(sig::fifo_path(2), kSignal2)
{
    rig.Choose(1, kIn1);
    rig.Choose(2, kIn2);
}

void WarmUp()
{
    // The flag is set before the work, so a failing warm-up runs only once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    hg::Spectrum3DUnitStartup(HG_CAPTURE_LIBRARY_DIR);
    // The rig is destroyed on return, but the libraries it loaded stay loaded for the counts that
    // follow.
    TFedRig fed;
    EXPECT_EQ(fed.rig.WaitReadoutsRight(), "") << "warm-up";
}

} // namespace hg::fault
