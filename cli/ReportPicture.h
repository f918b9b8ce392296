// The picture of a noise comparison report for --report: the table of the
// Z, A and 468 levels with their 95 % intervals, the held peaks and the
// differences, the verdict, the warnings and the spectrum plot, laid out as
// the compare window shows them. Main thread, with a QApplication (the
// command line makes one on the offscreen platform: no display needed).
#pragma once

#include "measure/analysis/Report.h"

#include <QByteArray>

#include <string_view>

namespace hg {

// The picture as PNG bytes; empty when it could not be made. The levels
// come from `data`, the differences, verdict and warnings from `shown`,
// whose texts and the numbers use `decimalSeparator`.
QByteArray ReportPicturePng(const ReportData &data, const ComparisonResult &shown, std::string_view decimalSeparator);

} // namespace hg
