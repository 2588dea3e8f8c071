#include "common/DocumentOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

bool openWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DocumentOpener::Opener& current()
{
    static DocumentOpener::Opener opener = openWithDesktop;
    return opener;
}

} // namespace

bool DocumentOpener::open(const QString& path)
{
    return current()(path);
}

DocumentOpener::Opener DocumentOpener::replace(Opener opener)
{
    Opener previous = std::move(current());
    current() = std::move(opener);
    return previous;
}
