// The error box of the main and the compare window: a modal "Error" box
// with the critical icon and one Cancel button, unless a test has put a
// replacement in its place. Window thread.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace hg {

// Gives `text` to `replacement` when it is set; otherwise shows the box
// over `parent` and returns once it is closed.
void ShowErrorBox(QWidget *parent, const std::function<void(const QString &text)> &replacement, const QString &text);

} // namespace hg
