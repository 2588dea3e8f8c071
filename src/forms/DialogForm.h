#pragma once

#include <QDialog>

// A fixed-size dialog window with only a close box. It never closes itself: Escape
// does nothing and Enter presses no default button; the operator closes it with the
// title bar's close box (or Alt+F4).
class DialogForm : public QDialog {
    Q_OBJECT

public:
    enum class Position { ScreenCenter, Designed };

    DialogForm(QWidget* parent, const char* name, const QString& caption, int clientWidth, int clientHeight,
               Position position, QPoint designedPlace = {});

    // Shows the dialog modally; the result is not used by the program.
    void showModal();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Position m_position;
    QPoint m_designedPlace;
};
