#pragma once

#include <QString>

#include <functional>

// Opens a document (a workbook, the user guide) in the desktop's program for it.
// Tests replace the opener to record the path instead.
namespace DocumentOpener {

// Starts opening path; false when the desktop's opener cannot even be started. When the
// opener reports later that nothing could open the document, the operator reads
// failureMessage. The program never waits for the viewer, nor ends it.
using Opener = std::function<bool(const QString& path, const QString& failureMessage)>;

bool open(const QString& path, const QString& failureMessage);

// Installs another opener; returns the previous one.
Opener replace(Opener opener);

} // namespace DocumentOpener
