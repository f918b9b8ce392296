// The soak: both inputs capturing and both displays rendering for a long
// run (HG_SOAK_SECONDS, 60 by default; scripts/soak asks for 600), with the
// process's resident memory, threads and descriptors sampled every second.
// After the first 10 s (start-up: caches, pools, the first frames) threads
// and descriptors may not change, and memory may not keep growing (see
// below). HG_SOAK_LOG, when set, names a file for the samples.
#include "FaultRig.h"

#include "AutoSizeLabel.h"
#include "TestSignals.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sig = hg::signals;
using namespace hg::fault;

namespace {

int SoakSeconds()
{
    const char *s = std::getenv("HG_SOAK_SECONDS");
    const int n = s != nullptr ? std::atoi(s) : 0;
    return n > 0 ? n : 60;
}

constexpr int kSettleSeconds = 10;

// How memory is judged. Resident memory does not stay flat to the KiB
// without anything leaking: it rises in one-time steps and towards
// high-water marks. Measured over ten-minute runs of this test: the client
// library's shared-memory pool touches new pages while more audio blocks are
// in flight at once than ever before (about 1 MiB over the first three
// minutes, then flat), and at a random moment (after 2 to 9 minutes, or not
// at all) two of malloc's per-thread arenas extend their heaps by about
// 1 MiB each within a few seconds and stay there, while the bytes that
// malloc has handed out stay flat: room for blocks that no longer fit the
// arenas' free space, not blocks kept. A leak instead grows for as long as the program
// runs: one block of 100 bytes a frame left behind by two displays grows by
// well over 1 MiB a minute. So the soak judges the trend of the whole run,
// not a margin over one early sample: the Theil-Sen slope (the median of the
// slopes between every two samples), which a step or a high-water mark that
// comes once moves little and a steady growth sets to its rate.
//   - the bytes malloc has handed out (mallinfo2) may rise by at most
//     64 KiB a minute: a leak of the program's own heap, sharp;
//   - resident memory may rise by at most 1 MiB a minute (a leak outside
//     malloc: driver objects, mappings, shared memory). A sanitizer build
//     may widen it (HG_SOAK_RSS_KIB_PER_MIN, set by the test's CMake for
//     ThreadSanitizer, whose own memory grows); there malloc is the
//     sanitizer's, which mallinfo2 does not see, and resident memory is the
//     judge.
constexpr double kHeapKiBPerMinute = 64;

double ResidentKiBPerMinuteAllowed()
{
    const char *s = std::getenv("HG_SOAK_RSS_KIB_PER_MIN");
    const long n = s != nullptr ? std::atol(s) : 0;
    return n > 0 ? static_cast<double>(n) : 1024.0;
}

// Theil-Sen slope of `values` sampled once a second, per minute.
double SlopePerMinute(const std::vector<long> &values)
{
    std::vector<double> slopes;
    slopes.reserve(values.size() * values.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = i + 1; j < values.size(); ++j)
            slopes.push_back(static_cast<double>(values[j] - values[i]) / static_cast<double>(j - i));
    if (slopes.empty())
        return 0.0;
    auto mid = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), mid, slopes.end());
    return *mid * 60.0;
}

// Resident KiB of each mapping of the process (/proc/self/smaps), by
// address range and name: for naming what grew when resident memory steps.
std::map<std::string, long> ResidentByMapping()
{
    std::map<std::string, long> out;
    std::ifstream f("/proc/self/smaps");
    std::string line, current;
    while (std::getline(f, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            out[current] = std::stol(line.substr(4));
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find(':') > line.find(' ')) {
            // "start-end perms offset dev inode [name]"
            std::istringstream in(line);
            std::string range, perms, offset, dev, inode, name;
            in >> range >> perms >> offset >> dev >> inode;
            std::getline(in, name);
            const auto first = name.find_first_not_of(' ');
            current = range + " " + perms + " " + (first == std::string::npos ? "[anonymous]" : name.substr(first));
        }
    }
    return out;
}

TEST(Soak, MemoryThreadsAndDescriptorsStayFlatWhileEverythingRuns)
{
    ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
    const int seconds = SoakSeconds();
    ASSERT_GT(seconds, kSettleSeconds);
    const double residentPerMinute = ResidentKiBPerMinuteAllowed();
    WarmUp();
    TFedRig fed;
    TRig &rig = fed.rig;
    ASSERT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    ASSERT_EQ(rig.WaitReadoutsRight(), "");

    // HG_SOAK_LOG: the samples; beside it (.steps), the mappings that grew
    // in each second in which resident memory rose by 512 KiB or more.
    std::FILE *log = nullptr, *steps = nullptr;
    if (const char *path = std::getenv("HG_SOAK_LOG")) {
        log = std::fopen(path, "w");
        steps = std::fopen((std::string(path) + ".steps").c_str(), "w");
    }
    if (log)
        std::fprintf(log, "second,rss_kib,threads,fds,frames1,frames2,anon_kib,file_kib,shmem_kib,malloc_in_use_kib\n");
    std::map<std::string, long> mappings;
    if (steps)
        mappings = ResidentByMapping();

    std::vector<long> resident, heap;
    TResources reference, last;
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= seconds; ++second) {
        ProcessUntil([&] { return clock.elapsed() >= second * 1000LL; }, 2000);
        const TResources now = SampleResources();
        const TMemoryParts parts = SampleMemoryParts();
        if (log) {
            std::fprintf(log, "%d,%ld,%d,%d,%llu,%llu,%ld,%ld,%ld,%ld\n", second, now.rssKiB, now.threads, now.fds,
                         static_cast<unsigned long long>(rig.curve1->frames.load()),
                         static_cast<unsigned long long>(rig.curve2->frames.load()), parts.anonKiB, parts.fileKiB,
                         parts.shmemKiB, parts.mallocInUseKiB);
            std::fflush(log);
        }
        if (steps) {
            std::map<std::string, long> after = ResidentByMapping();
            if (second > 1 && now.rssKiB - last.rssKiB >= 512) {
                for (const auto &[key, kib] : after) {
                    const auto it = mappings.find(key);
                    const long before = it == mappings.end() ? 0 : it->second;
                    if (kib - before >= 64)
                        std::fprintf(steps, "%d s: %s %ld -> %ld KiB\n", second, key.c_str(), before, kib);
                }
                std::fflush(steps);
            }
            mappings = std::move(after);
        }
        last = now;
        if (second < kSettleSeconds)
            continue;
        if (second == kSettleSeconds)
            reference = now;
        ASSERT_EQ(now.threads, reference.threads) << "threads at " << second << " s";
        ASSERT_EQ(now.fds, reference.fds) << "descriptors at " << second << " s";
        resident.push_back(now.rssKiB);
        heap.push_back(parts.mallocInUseKiB);
    }
    if (log)
        std::fclose(log);
    if (steps)
        std::fclose(steps);
    const double residentSlope = SlopePerMinute(resident);
    const double heapSlope = SlopePerMinute(heap);
    std::printf("soak %d s: resident %ld KiB at %d s, %ld KiB at most, %ld KiB at the end, trend %.1f KiB a minute "
                "(allowed %.0f); malloc in use %ld KiB at %d s, %ld KiB at the end, trend %.1f KiB a minute "
                "(allowed %.0f); %d threads, %d descriptors; frames %llu and %llu\n",
                seconds, resident.front(), kSettleSeconds, *std::max_element(resident.begin(), resident.end()),
                resident.back(), residentSlope, residentPerMinute, heap.front(), kSettleSeconds, heap.back(), heapSlope,
                kHeapKiBPerMinute, reference.threads, reference.fds,
                static_cast<unsigned long long>(rig.curve1->frames.load()),
                static_cast<unsigned long long>(rig.curve2->frames.load()));
    EXPECT_LE(residentSlope, residentPerMinute) << "resident memory keeps growing";
    EXPECT_LE(heapSlope, kHeapKiBPerMinute) << "the bytes malloc has handed out keep growing";
    // Still measuring, still drawing, after the whole run.
    EXPECT_EQ(rig.WaitDisplaysAdvance(), "");
    EXPECT_EQ(rig.WaitReadoutsRight(), "");
    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_TRUE(rig.displayBoxes.empty());
}

} // namespace
