// The noise analysis of one input: Z, A and 468 levels over consecutive
// blocks of 100 ms, their run levels with 95 % intervals, the
// power-averaged spectrum, the held peak, clipping and DC offset. Pure code
// (FFTW, no Qt, no audio-server type). One thread feeds it (the capture
// thread); the results are read once feeding has stopped, or by the feeding
// thread itself. Only Frames() may be read by any thread at any time.
#pragma once

#include "measure/analysis/Statistics.h"
#include "measure/analysis/Weighting.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hg {

// How the analysis works:
//  - The samples are 48 kHz stereo, interleaved floats; both channels count
//    together (a level is the mean square of every sample of both).
//  - Every 100 ms block (4800 frames), the last kFrameLength frames (the
//    block and the 11584 frames, 241 ms, before it) go through one complex FFT (left channel real, right imaginary).
//    For each weighting the spectrum is multiplied by the weighting's amplitude response (real and even: a zero-phase
//    filter, the exact analogue curve at every bin) and transformed back; the middle 4800 outputs, which the circular
//    wrap does not reach, are the weighted block, delayed by kDelayFrames. Its mean square is the block's power.
//    Between bins the response follows the curve because the filters' impulse responses die out well within +/-
//    kDelayFrames.
//  - The first kPrimingBlocks blocks only fill the filters (their outputs
//    would see the silence before the first sample), so the levels cover
//    input frames MeasuredFrom() ... MeasuredTo().
//  - The spectrum of each counted block is the same FFT with a periodic
//    Hann window (applied as its three-tap kernel on the bins).
class NoiseAnalysis {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr unsigned kChannels = 2;
    static constexpr std::size_t kBlockFrames = 4800;  // 100 ms
    static constexpr std::size_t kFrameLength = 16384; // FFT points
    static constexpr std::size_t kDelayFrames = (kFrameLength - kBlockFrames) / 2;
    static constexpr std::size_t kPrimingBlocks = 3;
    static constexpr std::size_t kSpectrumBins = kFrameLength / 2 + 1;
    static constexpr double kBinHz = kSampleRate / static_cast<double>(kFrameLength);

    // Allocates everything it will use: the FFT plans and buffers, and room
    // for the levels of the blocks of `keptSeconds` of audio (BlockPowers;
    // the run levels go on counting beyond that). Throws std::bad_alloc.
    // FFTW's planner is not thread-safe: construction and destruction take
    // a lock that every NoiseAnalysis shares, and nothing else in the
    // process may plan double-precision FFTW transforms at the same time.
    explicit NoiseAnalysis(double keptSeconds = 660.0);
    ~NoiseAnalysis();
    NoiseAnalysis(const NoiseAnalysis &) = delete;
    NoiseAnalysis &operator=(const NoiseAnalysis &) = delete;

    // Adds `count` interleaved samples (left, right, left, ...); the channel
    // of the first one follows on from the last sample of the previous call,
    // so any chunk size works. A sample that is not finite (NaN, infinity)
    // is counted in InvalidSamples and measured as 0; an infinity still
    // counts as clipping and as the peak, as the window's peak hold shows
    // it. Allocates nothing. The feeding thread.
    void Add(const float *samples, std::size_t count);

    // Starts a new run; keeps the allocations. The feeding thread.
    void Reset();

    // Whole frames fed since construction or Reset. Any thread (relaxed).
    std::uint64_t Frames() const { return FPublishedFrames.load(std::memory_order_relaxed); }

    // The run level of a weighting over the counted blocks (see Level).
    // The 468 level uses an RMS detector, not the standard's quasi-peak one.
    Level LevelOf(Weighting weighting) const;
    std::size_t Blocks() const { return FStatistics[0].count; }
    // The power (mean square) of each counted block, oldest first, as far
    // as they were kept.
    std::span<const double> BlockPowers(Weighting weighting) const;
    // The input frames that the counted blocks cover: [from, to).
    std::uint64_t MeasuredFrom() const;
    std::uint64_t MeasuredTo() const;

    // The power-averaged spectrum over the counted blocks: the one-sided
    // power spectral density in full scale squared per Hz, the mean of both
    // channels, at bin k = 0 ... kSpectrumBins - 1 (frequency k * kBinHz).
    // Summed times kBinHz it gives the mean square (Hann window, 1.5 bins of
    // noise bandwidth). Empty before the first counted block. Allocates
    // the vector it returns.
    std::vector<double> SpectrumDensity() const;

    // The largest absolute sample of both channels (0 before any; NaN
    // never counts, an infinity does), as the window's peak hold keeps it.
    float Peak() const { return FPeak; }
    // Samples at or beyond full scale (|x| >= 1).
    std::uint64_t ClippedSamples() const { return FClipped; }
    std::uint64_t InvalidSamples() const { return FInvalid; }
    // The mean of each channel's samples (its DC offset), full scale = 1.
    std::array<double, 2> DcOffsets() const;
    // The DC offset level: 20 log10 of the larger of the two channels'
    // absolute means, in dBFS; -inf when both are 0, NaN before any sample.
    double DcOffsetDbfs() const;

private:
    void ProcessBlock();

    struct Fft;
    Fft *FFft = nullptr;                                    // the FFTW plans and their buffers
    std::array<std::vector<double>, kWeightingCount> FGain; // kFrameLength each, even
    std::array<std::vector<double>, kWeightingCount> FBlockPowers;
    std::array<BlockStatistics, kWeightingCount> FStatistics{};
    std::vector<double> FSpectrumSum; // kSpectrumBins
    std::size_t FKeptBlocks = 0;

    unsigned FNextChannel = 0;
    std::size_t FFill = 0; // frames of the current block
    std::uint64_t FFrames = 0;
    std::uint64_t FProcessedBlocks = 0;
    float FPeak = 0;
    std::uint64_t FClipped = 0, FInvalid = 0;
    std::array<double, 2> FDcSum{};
    std::array<std::uint64_t, 2> FDcCount{};
    std::atomic<std::uint64_t> FPublishedFrames{0};
};

} // namespace hg
