// Fuzz target: the display's caption number formats and caption texts.
// libFuzzer's thread.
#include "FuzzChecks.h"
#include "FuzzMain.h"

HG_FUZZ_TARGET(hg::fuzz::CheckCaptionFormatInput)
