// The windows' error box (see ErrorBox.h). Window thread.
#include "ErrorBox.h"

#include <QMessageBox>

namespace hg {

void ShowErrorBox(QWidget *parent, const std::function<void(const QString &text)> &replacement, const QString &text)
{
    if (replacement) {
        replacement(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Cancel, parent);
    box.exec();
}

} // namespace hg
