// The capture side of the command line: the device listing and the
// measurement of two inputs, through the capture library exactly as the
// main window does it. Main thread, with a QCoreApplication running; the
// capture library calls the peak hold and the level meter on its thread.
#pragma once

#include "cli/CommandLine.h"
#include "measure/analysis/Report.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace hg {

// Writes `text` as UTF-8 to `to` and flushes it.
void PrintText(std::FILE *to, const QString &text);

// The capture devices' names in the library's order (the window's lists).
// Starts the library if nobody has (BASS_Init); empty without a server.
QStringList CaptureDeviceNames();

// "<number>\t<name>\n" for every capture device; "" when there are none.
// Starts and frees the library.
QString DeviceListText();

// How long --measure waits beyond r.seconds for both inputs to have
// delivered r.seconds of audio, should a source deliver slower than real
// time.
inline constexpr double kGraceSeconds = 2.0;

// For --report: makes `folder` (and its parents) when it is missing and
// gives the three report files in it; nothing, after a message to `err`,
// when it cannot be made or one of the files exists already (also as a
// dangling symbolic link).
std::optional<ReportPaths> PrepareReportFolder(const QString &folder, std::FILE *err);

// Runs --measure: with r.reportFolder, first settles the report's files
// (PrepareReportFolder: kExitUsage when that fails, before anything is
// measured). Opens A and B, feeds each input's noise analysis from its
// capture and captures until r.seconds have passed and each analysis holds
// r.seconds of audio (kGraceSeconds more at most), with the held average
// raised every 20 ms; prints the report to `out` and failures, with the
// window's error texts, to `err`; first of all `err` gets the warning when
// the two sources' capture volumes make the comparison unfair, and after
// the measurement the comparison's other warnings. Then writes the report
// files (kExitReport when that fails). Returns the exit code.
int MeasureInputs(const CommandLineRequest &r, std::FILE *out, std::FILE *err);

} // namespace hg
