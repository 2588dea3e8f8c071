#include "forms/DialogForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

DialogForm::DialogForm(QWidget* parent, const char* name, const QString& caption, int clientWidth, int clientHeight,
                       Position position, QPoint designedPlace)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_position(position)
    , m_designedPlace(designedPlace)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setSizeGripEnabled(false);
}

void DialogForm::showModal()
{
    exec();
}

void DialogForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Neither closes the dialog nor presses a default button.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void DialogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_position == Position::Designed) {
        // The designed place is the frame's. Before the dialog is first on screen an X11 window
        // manager has not told its frame yet and a move would place the client area there, so
        // the window system is told the frame's place itself.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && windowHandle())
            windowHandle()->setFramePosition(m_designedPlace);
        else
            move(m_designedPlace);
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}
