// Writing a report file that must not exist yet, for the compare window's
// report and for --report. Window (or main) thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace hg {

// Writes `bytes` to a new file at `path`: never over a file that is there
// already, even one that appeared since the caller looked. A file that was
// made but could not be written whole is removed again (a part-written
// report is worse than none). On failure gives the reason in `why`.
bool WriteNewFile(const QString &path, const QByteArray &bytes, QString &why);

} // namespace hg
