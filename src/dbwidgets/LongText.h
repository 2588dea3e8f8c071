#pragma once

#include <QLocale>
#include <QString>

// How bound controls show a text too long to show whole (a grid cell) or to edit whole (a cell
// editor or an edit box): its beginning, marked as cut, and a note that says so.
namespace LongText {

// The characters of a value a control shows at once: more than a cell or a box has room for,
// few enough to lay out at every repaint (all of a text of megabytes takes seconds).
constexpr qsizetype kShownCharacters = 1000;

// The longest text a line edit holds (QLineEdit's own limit): a longer value is never put into
// one, which would cut it and save it cut.
constexpr qsizetype kEditableCharacters = 32767;

// The text, or its beginning and "…" when it is longer than a control shows at once.
inline QString beginning(const QString& text)
{
    if (text.size() <= kShownCharacters)
        return text;
    qsizetype keep = kShownCharacters;
    if (text.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return text.left(keep) + QChar(0x2026);
}

// What the note on a value shown cut says: how long it is, and, for one too long to edit
// whole, that it cannot be changed there and stays as it is.
inline QString note(qsizetype characters, bool editable)
{
    const QString length = QLocale(QLocale::Russian).toString(characters);
    if (editable)
        return QStringLiteral("Показано начало значения (символов: %1).").arg(length);
    return QStringLiteral("Значение слишком длинное, чтобы изменить его здесь (символов: %1): показано только его "
                          "начало. Само значение хранится целиком и не изменится.")
        .arg(length);
}

} // namespace LongText
