#pragma once

#include <QString>

// The application title: the executable's file name up to its first full stop,
// every letter after the first in lower case ("VELMORA.bin" -> "Velmora").
QString appTitleFromExecutable(const QString& executablePath);
