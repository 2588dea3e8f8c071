#pragma once

#include <QDateEdit>

// A date box with a drop-down calendar that takes a whole date as the operator types it: with
// separators ("14.11.2009", "14-11-2009", "2009-11-14"; a comma, as the Russian keypad gives
// it, stands for a dot) or in digits alone in the order of the short date ("14112009"). The
// first key after the box takes the focus, after a click into it or after Ctrl+A starts the
// date afresh, wherever the cursor stands; the date changes once what was typed is a whole
// date. A date typed in part stays on the screen as typed, and shownDate() says there is none.
class DatePicker : public QDateEdit {
    Q_OBJECT

public:
    explicit DatePicker(QWidget* parent = nullptr);

    // The date the box shows, or an invalid date while it shows a date typed in part.
    QDate shownDate() const;
    // What the box shows.
    QString shownText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QValidator::State validate(QString& input, int& position) const override;

private:
    void type(QChar character);
    void showTyped();
    // The date a typed text names, or an invalid date while it names none in full.
    QDate typedDate(const QString& text) const;

    bool m_typing = false;
    bool m_showingTyped = false;
    QString m_typed;
};
