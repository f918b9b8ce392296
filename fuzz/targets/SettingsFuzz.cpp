// Fuzz target: the settings file from raw bytes to the PPI start-up uses.
// libFuzzer's thread.
#include "FuzzChecks.h"
#include "FuzzMain.h"

HG_FUZZ_TARGET(hg::fuzz::CheckSettingsInput)
