// The noise analysis of one input (see NoiseAnalysis.h). Add and Reset run
// on the feeding thread; construction and destruction on any thread, under
// the shared planner lock.
#include "measure/analysis/NoiseAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace hg {

namespace {

constexpr std::size_t M = NoiseAnalysis::kFrameLength;
constexpr std::size_t H = NoiseAnalysis::kBlockFrames;
constexpr std::size_t D = NoiseAnalysis::kDelayFrames;
static_assert((M - H) % 2 == 0, "the valid outputs must sit in the middle of the frame");

std::mutex &PlannerLock()
{
    static std::mutex lock;
    return lock;
}

fftw_complex *AllocateComplex(std::size_t n)
{
    auto *p = static_cast<fftw_complex *>(fftw_malloc(n * sizeof(fftw_complex)));
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, n * sizeof(fftw_complex));
    return p;
}

} // namespace

// The FFT buffers: `frame` holds the last M frames (left real, right
// imaginary), newest at the end; `spectrum` its transform; `work` one
// weighting's product and its inverse.
struct NoiseAnalysis::Fft {
    fftw_complex *frame = nullptr;
    fftw_complex *spectrum = nullptr;
    fftw_complex *work = nullptr;
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;

    Fft()
    {
        try {
            frame = AllocateComplex(M);
            spectrum = AllocateComplex(M);
            work = AllocateComplex(M);
            std::lock_guard<std::mutex> guard(PlannerLock());
            // FFTW_ESTIMATE leaves the buffers as they are while planning.
            forward = fftw_plan_dft_1d(static_cast<int>(M), frame, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
            backward = fftw_plan_dft_1d(static_cast<int>(M), work, work, FFTW_BACKWARD, FFTW_ESTIMATE);
        } catch (...) {
            Release();
            throw;
        }
        if (!forward || !backward) {
            Release();
            throw std::bad_alloc();
        }
    }
    ~Fft() { Release(); }

    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(PlannerLock());
            if (forward)
                fftw_destroy_plan(forward);
            if (backward)
                fftw_destroy_plan(backward);
            forward = backward = nullptr;
        }
        fftw_free(frame);
        fftw_free(spectrum);
        fftw_free(work);
        frame = spectrum = work = nullptr;
    }
};

NoiseAnalysis::NoiseAnalysis(double keptSeconds)
{
    const double blocks = std::ceil((keptSeconds > 0 ? keptSeconds : 0.0) * kSampleRate / static_cast<double>(H));
    FKeptBlocks = static_cast<std::size_t>(std::min(blocks, 1e8));
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        FGain[w].resize(M);
        for (std::size_t k = 0; k <= M / 2; ++k) {
            const double g = WeightingGain(kWeightings[w], static_cast<double>(k) * kBinHz);
            FGain[w][k] = g;
            if (k > 0 && k < M / 2)
                FGain[w][M - k] = g;
        }
        FBlockPowers[w].reserve(FKeptBlocks);
    }
    FSpectrumSum.assign(kSpectrumBins, 0.0);
    FFft = new Fft;
}

NoiseAnalysis::~NoiseAnalysis()
{
    delete FFft;
}

void NoiseAnalysis::Reset()
{
    std::memset(FFft->frame, 0, M * sizeof(fftw_complex));
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        FBlockPowers[w].clear(); // keeps the capacity
        FStatistics[w] = {};
    }
    std::fill(FSpectrumSum.begin(), FSpectrumSum.end(), 0.0);
    FNextChannel = 0;
    FFill = 0;
    FFrames = 0;
    FProcessedBlocks = 0;
    FPeak = 0;
    FClipped = FInvalid = 0;
    FDcSum = {};
    FDcCount = {};
    FPublishedFrames.store(0, std::memory_order_relaxed);
}

void NoiseAnalysis::Add(const float *samples, std::size_t count)
{
    if (!samples)
        return;
    fftw_complex *frame = FFft->frame;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const unsigned ch = FNextChannel;
        const float a = std::fabs(x);
        if (a > FPeak) // false for NaN
            FPeak = a;
        if (a >= 1.0f)
            ++FClipped;
        double value = x;
        if (!std::isfinite(x)) {
            ++FInvalid;
            value = 0.0;
        } else {
            FDcSum[ch] += value;
            ++FDcCount[ch];
        }
        frame[M - H + FFill][ch] = value;
        if (ch + 1 < kChannels) {
            FNextChannel = ch + 1;
            continue;
        }
        FNextChannel = 0;
        ++FFrames;
        if (++FFill == H) {
            ProcessBlock();
            FFill = 0;
        }
    }
    FPublishedFrames.store(FFrames, std::memory_order_relaxed);
}

void NoiseAnalysis::ProcessBlock()
{
    fftw_complex *frame = FFft->frame;
    if (++FProcessedBlocks > kPrimingBlocks) {
        fftw_execute(FFft->forward);
        const fftw_complex *spectrum = FFft->spectrum;
        fftw_complex *work = FFft->work;
        // FFTW's transforms are unnormalised: the inverse returns M times
        // the filtered samples. The power is the mean over 2 H samples.
        const double scale = 1.0 / (static_cast<double>(M) * static_cast<double>(M) * 2.0 * static_cast<double>(H));
        for (std::size_t w = 0; w < kWeightingCount; ++w) {
            const double *gain = FGain[w].data();
            for (std::size_t k = 0; k < M; ++k) {
                work[k][0] = spectrum[k][0] * gain[k];
                work[k][1] = spectrum[k][1] * gain[k];
            }
            fftw_execute(FFft->backward);
            double sum = 0;
            for (std::size_t n = D; n < D + H; ++n)
                sum += work[n][0] * work[n][0] + work[n][1] * work[n][1];
            const double power = sum * scale;
            FStatistics[w].Add(power);
            if (FBlockPowers[w].size() < FKeptBlocks)
                FBlockPowers[w].push_back(power); // within the reserved capacity
        }
        // The Hann-windowed spectrum: X_w[k] = X[k]/2 - (X[k-1] + X[k+1])/4;
        // both channels' power at k is (|Z[k]|^2 + |Z[M-k]|^2) / 2.
        auto windowed = [spectrum](std::size_t k, double &re, double &im) {
            const std::size_t prev = (k + M - 1) % M, next = (k + 1) % M;
            re = 0.5 * spectrum[k][0] - 0.25 * (spectrum[prev][0] + spectrum[next][0]);
            im = 0.5 * spectrum[k][1] - 0.25 * (spectrum[prev][1] + spectrum[next][1]);
        };
        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            double ar, ai, br, bi;
            windowed(k, ar, ai);
            windowed((M - k) % M, br, bi);
            FSpectrumSum[k] += 0.5 * (ar * ar + ai * ai + br * br + bi * bi);
        }
    }
    std::memmove(frame, frame + H, (M - H) * sizeof(fftw_complex));
}

Level NoiseAnalysis::LevelOf(Weighting weighting) const
{
    return hg::LevelOf(FStatistics[static_cast<std::size_t>(weighting)]);
}

std::span<const double> NoiseAnalysis::BlockPowers(Weighting weighting) const
{
    return FBlockPowers[static_cast<std::size_t>(weighting)];
}

std::uint64_t NoiseAnalysis::MeasuredFrom() const
{
    // Block j (from 0) ends at input frame (j + 1) H; its outputs start D
    // frames after the start of the M frames that end there.
    return (kPrimingBlocks + 1) * H - M + D;
}

std::uint64_t NoiseAnalysis::MeasuredTo() const
{
    return MeasuredFrom() + Blocks() * H;
}

std::vector<double> NoiseAnalysis::SpectrumDensity() const
{
    const std::size_t blocks = Blocks();
    if (blocks == 0)
        return {};
    // One channel's one-sided density is 2 |X_w|^2 / (fs sum w^2), with
    // sum w^2 = 3 M / 8 for the periodic Hann window; FSpectrumSum holds
    // both channels' |X_w|^2 together, so the mean of the two is half of it.
    const double windowPower = 3.0 * static_cast<double>(M) / 8.0;
    const double scale = 1.0 / (kSampleRate * windowPower * static_cast<double>(blocks));
    std::vector<double> density(kSpectrumBins);
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        const double oneSided = (k == 0 || k == M / 2) ? 0.5 : 1.0;
        density[k] = FSpectrumSum[k] * scale * oneSided;
    }
    return density;
}

std::array<double, 2> NoiseAnalysis::DcOffsets() const
{
    std::array<double, 2> dc{};
    for (std::size_t c = 0; c < 2; ++c)
        dc[c] = FDcCount[c] ? FDcSum[c] / static_cast<double>(FDcCount[c]) : 0.0;
    return dc;
}

double NoiseAnalysis::DcOffsetDbfs() const
{
    if (FDcCount[0] + FDcCount[1] == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const std::array<double, 2> dc = DcOffsets();
    const double larger = std::max(std::fabs(dc[0]), std::fabs(dc[1]));
    return larger > 0 ? 20.0 * std::log10(larger) : -std::numeric_limits<double>::infinity();
}

} // namespace hg
