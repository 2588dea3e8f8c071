#pragma once

#include <QLocale>

class QCoreApplication;

// The locale the program writes dates and speaks Qt's own words in: the default one (the
// system's, unless the program was given another), or Russian, the office's, when that is the
// C/POSIX locale, which names no language.
QLocale programLocale();

// Has Qt's own words (the file chooser, the standard buttons of a message box, a text box's
// menu) translated into the language of programLocale(), as the other programs of the desktop
// speak it, from Qt's translations (Debian's qt6-translations-l10n). The words the program chose
// itself stay as they are. False when there is no translation to load: English needs none, and
// the package may be missing.
bool installQtTranslation(QCoreApplication& app);
