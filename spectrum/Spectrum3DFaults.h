// TSpectrum3DFaults: fault injection of the spectrum display, in test builds
// only (HG_TEST_HOOKS): each counter makes that many of the next attempts
// fail as if the system had refused. HG_SPECTRUM3D_FAULT(Name) takes one
// from a counter, and is false in the program. Any thread.
#pragma once

#ifdef HG_TEST_HOOKS

#include <atomic>

namespace hg {

struct TSpectrum3DFaults {
    static std::atomic<int> GridStagingAlloc; // the grid's 728-byte staging block
    static std::atomic<int> GridWrite;        // writing the grid's vertices raises
    static std::atomic<int> GridCreate;       // creating the grid buffer fails
    static std::atomic<int> StagingAlloc;     // the 57316-byte staging block
    static std::atomic<int> FFTCreate;        // creating the spectrum buffer fails
    static bool Take(std::atomic<int> &aCounter);
};

} // namespace hg

#define HG_SPECTRUM3D_FAULT(Name) (::hg::TSpectrum3DFaults::Take(::hg::TSpectrum3DFaults::Name))

#else

#define HG_SPECTRUM3D_FAULT(Name) false

#endif
