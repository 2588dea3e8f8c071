#pragma once

#include <QString>

// The user guide, a PDF beside the executable.
namespace UserGuide {

inline const QString kFileName = QStringLiteral("РУКОВОДСТВО ЗОРВЕНТАЛИК.pdf");

// The guide's full path in a folder: the executable's folder unless told otherwise.
QString path(const QString& folder = {});

// Opens the guide in the desktop's PDF viewer; throws OperatorError naming the path
// when the file is missing or nothing can open it.
void open(const QString& folder = {});

} // namespace UserGuide
