#pragma once

#include <QString>

// The application title: the executable's file name up to its first full stop,
// every letter after the first in lower case ("VELMORA.bin" -> "Velmora").
QString appTitleFromExecutable(const QString& executablePath);

// The executable the title is taken from: the one started, as it was named, unless it was
// reached through a link whose name differs from the program file's only in letter case
// (the package's /usr/bin/velmora for /opt/velmora/bin/Velmora): then the program file.
QString titledExecutable(const QString& invokedPath, const QString& programFile);
