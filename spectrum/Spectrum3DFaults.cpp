// TSpectrum3DFaults (see Spectrum3DFaults.h): the counters of the fault
// injection, compiled into test builds only. Any thread.
#include "Spectrum3DFaults.h"

namespace hg {

std::atomic<int> TSpectrum3DFaults::GridStagingAlloc{0};
std::atomic<int> TSpectrum3DFaults::GridWrite{0};
std::atomic<int> TSpectrum3DFaults::GridCreate{0};
std::atomic<int> TSpectrum3DFaults::StagingAlloc{0};
std::atomic<int> TSpectrum3DFaults::FFTCreate{0};

bool TSpectrum3DFaults::Take(std::atomic<int> &aCounter)
{
    int left = aCounter.load(std::memory_order_relaxed);
    while (left > 0) {
        if (aCounter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

} // namespace hg
