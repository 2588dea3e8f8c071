#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// Colours of the classic desktop palette that the forms are designed in.
namespace FormColors {
inline const QColor kBtnFace(0xF0, 0xF0, 0xF0);
inline const QColor kNavy(0x00, 0x00, 0x80);
inline const QColor kBlue(0x00, 0x00, 0xFF);
inline const QColor kWindowText(0x00, 0x00, 0x00);
} // namespace FormColors

// Gives a form (and every control in it) its font, its text colour and the button-face background.
void applyFormLook(QWidget* form, const QFont& font, const QColor& textColor);

// Gives one control a font and text colour of its own.
void applyControlLook(QWidget* control, const QFont& font, const QColor& textColor);

class QLabel;
class QPushButton;

// A caption 25 pixels high.
QLabel* formLabel(QWidget* parent, const char* name, int left, int top, int width, const char* caption);

// Ties a caption to the control it describes, so that a screen reader names the control
// after it.
void captionFor(QLabel* caption, QWidget* control);

// A plain push button: never a default button, so Enter elsewhere in a dialog presses nothing;
// Enter on the focused button presses it, as Space does.
QPushButton* formButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const char* caption);

// Creates a control of the form at its designed place.
template <class T> T* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    T* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}
