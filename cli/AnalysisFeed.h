// The command line's feed of the noise analysis: a DSP routine that hands
// each captured block to one input's NoiseAnalysis on the capture library's
// thread. The analysis is fed by that one thread and read by the main thread
// only after BASS_Free (or BASS_RecordFree) has returned, after which no
// callback runs (hushcapture.h), as NoiseAnalysis's threading contract asks.
#pragma once

#include "audio/hushcapture.h"

namespace hg {

// DSPPROC that feeds a capture's samples (32-bit floats, interleaved) to the
// NoiseAnalysis that `user` points to; the samples are not changed. The
// buffer may lie at any address; bytes of a trailing part sample are not a
// sample. Allocates nothing. Capture thread.
void NoiseAnalysisDSP(DWORD channel, HDSP handle, void *buffer, DWORD length, void *user);

} // namespace hg
