#pragma once

#include <QFont>

// Makes the Tahoma face available: the system's own, or the metric-compatible
// one from Wine's fonts, so the fixed form layouts do not clip their captions.
void ensureTahoma();

// Tahoma with a character height of pixelHeight pixels.
QFont tahoma(int pixelHeight);
