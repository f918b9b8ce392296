// The capture library's texts for its error codes (HG_ErrorName,
// HG_ErrorSummary, HG_ErrorText in hushcapture.h): one table, the words of
// the README's table of capture error codes (a test holds the two to the
// same words). Constant data; any thread.
#include "hushcapture.h"

#include <iterator>

namespace {

// One row of the table: a code, its identifier spelled as text, and two texts for the user. The
// fields are string literals, so the pointers handed out by the HG_Error functions stay valid for
// the whole run and must not be freed.
struct ErrorWords {
    int code;
    const char *name;
    const char *summary; // one line, no full stop: for a message that adds the code
    const char *text;    // what the code means for the user, and what to do
};

// The last row must stay BASS_ERROR_UNKNOWN, because words_of falls back to whatever row is last.
// Rows are searched from the top, so if a code appeared twice only its first row would ever be
// returned.
constexpr ErrorWords kErrors[] = {
    {BASS_OK, "BASS_OK", "No error", "No error."},
    {BASS_ERROR_SERVER, "BASS_ERROR_SERVER", "The sound server cannot be reached",
     "The sound server cannot be reached. Check that PulseAudio (or PipeWire with its PulseAudio service) is running "
     "for your user; Hushgauge never starts one itself. Once it runs again, pick the input again."},
    {BASS_ERROR_DEVICE, "BASS_ERROR_DEVICE", "No such input, or its source has gone",
     "The input does not exist (any more): it was unplugged, switched off or removed from the sound server. Plug it in "
     "again and pick it again."},
    {BASS_ERROR_ALREADY, "BASS_ERROR_ALREADY", "The input is already in use",
     "The input is already in use by Hushgauge, for example on the other side. One input can be measured on one side "
     "at a time."},
    {BASS_ERROR_INIT, "BASS_ERROR_INIT", "No input was opened",
     "Internal: the input was not opened before it was used."},
    {BASS_ERROR_HANDLE, "BASS_ERROR_HANDLE", "The capture has been closed",
     "Internal: the capture asked for has already been closed."},
    {BASS_ERROR_ILLPARAM, "BASS_ERROR_ILLPARAM", "A value is out of range",
     "Internal: a value passed to the capture library is out of range."},
    {BASS_ERROR_FORMAT, "BASS_ERROR_FORMAT", "The capture format is not supported",
     "The capture format asked for is not supported (Hushgauge asks for 32-bit floating-point samples, 1 to 8 "
     "channels, 1000 to 192000 Hz)."},
    {BASS_ERROR_START, "BASS_ERROR_START", "The sound server refused to start the capture",
     "The sound server refused to start the capture on this input (it may be busy or misconfigured). Check the input "
     "in the sound settings and pick it again."},
    {BASS_ERROR_NOTAVAIL, "BASS_ERROR_NOTAVAIL", "The requested data is not available",
     "The requested data is not available."},
    {BASS_ERROR_MEM, "BASS_ERROR_MEM", "Out of memory", "Out of memory."},
    {BASS_ERROR_LOST, "BASS_ERROR_LOST", "The input or the sound server has gone",
     "The input or the sound server went away while it was being measured. Pick the input again once it is back."},
    {BASS_ERROR_BUSY, "BASS_ERROR_BUSY", "The input is already capturing", "This input is already capturing."},
    {BASS_ERROR_CALLBACK, "BASS_ERROR_CALLBACK", "Not allowed from inside a capture callback",
     "Internal: the capture library was called from inside its own capture callback, where this is not allowed."},
    {BASS_ERROR_TIMEOUT, "BASS_ERROR_TIMEOUT", "The sound server does not answer",
     "The sound server is running but does not answer (it is stopped or hung). Hushgauge waits about a second for it "
     "and then gives up, so the window never freezes; the readouts go on with what was captured. Once the server "
     "answers again, pick the input again."},
    {BASS_ERROR_UNKNOWN, "BASS_ERROR_UNKNOWN", "Unknown error", "Anything else."},
};

// Finds the row for `code` by a linear scan over the sixteen rows. Any code without a row gets the
// last row, which is also the row a caller sees for an unknown code. The result is never null and
// needs no lock.
const ErrorWords &words_of(int code)
{
    for (const ErrorWords &w : kErrors)
        if (w.code == code)
            return w;
    return kErrors[std::size(kErrors) - 1]; // BASS_ERROR_UNKNOWN: anything else
}

} // namespace

extern "C" {

// Every code maps to some row, and every row's name is a literal, so this never returns null. The
// same holds for the two functions below.
HGAPI const char *HG_ErrorName(int code)
{
    return words_of(code).name;
}
HGAPI const char *HG_ErrorSummary(int code)
{
    return words_of(code).summary;
}
HGAPI const char *HG_ErrorText(int code)
{
    return words_of(code).text;
}

} // extern "C"
