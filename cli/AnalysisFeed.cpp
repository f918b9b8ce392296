// The DSP routine that feeds the noise analysis (see AnalysisFeed.h).
// Capture thread.
#include "cli/AnalysisFeed.h"

#include "measure/analysis/NoiseAnalysis.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hg {

void NoiseAnalysisDSP(DWORD, HDSP, void *buffer, DWORD length, void *user)
{
    if (!buffer || !user)
        return;
    auto *analysis = static_cast<NoiseAnalysis *>(user);
    // Copied through a buffer on the stack: the library's buffer need not be
    // aligned for floats, and the copy allocates nothing.
    std::array<float, 1024> chunk;
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    std::size_t samples = length / sizeof(float);
    while (samples > 0) {
        const std::size_t n = std::min(samples, chunk.size());
        std::memcpy(chunk.data(), bytes, n * sizeof(float));
        analysis->Add(chunk.data(), n);
        bytes += n * sizeof(float);
        samples -= n;
    }
}

} // namespace hg
