// Fuzz target: the readout's number texts from any double (FormatFixed,
// Percentage2dBStr, PeakPercentageStr, ReadoutText). libFuzzer's thread.
#include "FuzzChecks.h"
#include "FuzzMain.h"

HG_FUZZ_TARGET(hg::fuzz::CheckFixedFormatInput)
