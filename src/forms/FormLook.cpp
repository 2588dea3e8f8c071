#include "forms/FormLook.h"

#include <QPalette>

void applyControlLook(QWidget* control, const QFont& font, const QColor& textColor)
{
    control->setFont(font);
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
