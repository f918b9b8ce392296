// Writing a new report file (see NewFile.h). Window (or main) thread.
#include "measure/core/NewFile.h"

#include <QFile>

namespace hg {

bool WriteNewFile(const QString &path, const QByteArray &bytes, QString &why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        why = file.errorString();
        return false;
    }
    if (file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    why = file.errorString();
    file.close();
    file.remove();
    return false;
}

} // namespace hg
