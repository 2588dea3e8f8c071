#pragma once

#include <QString>

#include <functional>

// Opens a document (a workbook, the user guide) in the desktop's program for it.
// Tests replace the opener to record the path instead.
namespace DocumentOpener {

using Opener = std::function<bool(const QString& path)>;

bool open(const QString& path);

// Installs another opener; returns the previous one.
Opener replace(Opener opener);

} // namespace DocumentOpener
