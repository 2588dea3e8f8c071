/*
 * Routes each open-file request through one replaceable chooser held in a function-local static.
 * The default opens Qt's file dialog in the current directory; replace() swaps it and returns the
 * old one.
 */
#include "common/FileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace {

FileChooser::Chooser& current()
{
    static FileChooser::Chooser chooser = [](QWidget* parent, const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, QDir::currentPath(), filter);
    };
    return chooser;
}

} // namespace

QString FileChooser::openFile(QWidget* parent, const QString& caption, const QString& filter)
{
    return current()(parent, caption, filter);
}

FileChooser::Chooser FileChooser::replace(Chooser chooser)
{
    Chooser previous = std::move(current());
    current() = std::move(chooser);
    return previous;
}
