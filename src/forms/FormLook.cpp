/*
 * Gives forms and controls their font, text colours and button-face background, and creates
 * captions and buttons at fixed places. applyFormLook sets the font and text colours first, then
 * paints the window and button roles. formButton turns off auto-default and installs a filter
 * owned by the button. The filter clicks the enabled button on Enter or keypad Enter with no other
 * modifier.
 */
#include "forms/FormLook.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

// Enter presses the focused button, as Space does, without making it a dialog's default button.
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The static_cast relies on the filter being installed only on push buttons, as formButton
        // does.
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled())
            button->click();
        // Enter is consumed even on a disabled button, so the key event goes no further.
        return true;
    }
};

} // namespace

void applyControlLook(QWidget* control, const QFont& font, const QColor& textColor)
{
    control->setFont(font);
    // Starting from the control's current palette keeps every role not set below.
    QPalette palette = control->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, textColor);
    control->setPalette(palette);
}

void applyFormLook(QWidget* form, const QFont& font, const QColor& textColor)
{
    applyControlLook(form, font, textColor);
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, FormColors::kBtnFace);
    palette.setColor(QPalette::Button, FormColors::kBtnFace);
    form->setPalette(palette);
    form->setAutoFillBackground(true);
}

QLabel* formLabel(QWidget* parent, const char* name, int left, int top, int width, const char* caption)
{
    QLabel* label = place<QLabel>(parent, name, left, top, width, 25);
    label->setText(QString::fromUtf8(caption));
    return label;
}

void captionFor(QLabel* caption, QWidget* control)
{
    caption->setBuddy(control);
    // The caption's text is copied here, so a later change to the caption does not rename the
    // control.
    control->setAccessibleName(caption->text());
}

QPushButton* formButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const char* caption)
{
    QPushButton* button = place<QPushButton>(parent, name, left, top, width, height);
    button->setText(QString::fromUtf8(caption));
    button->setAutoDefault(false);
    button->installEventFilter(new EnterPresses(button));
    return button;
}
