#include "forms/DatePicker.h"

#include "common/DateText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kLongestDate = 10;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('/') || c == QLatin1Char('-');
}

bool typesIntoDate(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return text.size() == 1 && (text.at(0).isDigit() || isSeparator(text.at(0)));
}

} // namespace

DatePicker::DatePicker(QWidget* parent)
    : QDateEdit(parent)
{
    lineEdit()->installEventFilter(this);
}

QString DatePicker::shownText() const
{
    return lineEdit()->text();
}

QDate DatePicker::shownDate() const
{
    return typedDate(shownText()) == date() ? date() : QDate();
}

QDate DatePicker::typedDate(const QString& text) const
{
    bool digitsOnly = !text.isEmpty();
    for (const QChar c : text)
        digitsOnly = digitsOnly && c.isDigit();
    if (!digitsOnly)
        return readDate(text);
    // Digits alone: day, month and year in the order the short date writes them.
    if (text.size() != 8)
        return {};
    const QString format = shortDateFormat();
    struct Part {
        qsizetype at;
        int width;
        char which;
    };
    Part parts[] = {{format.indexOf(QLatin1Char('d')), 2, 'd'},
                    {format.indexOf(QLatin1Char('M')), 2, 'M'},
                    {format.indexOf(QLatin1Char('y')), 4, 'y'}};
    std::sort(std::begin(parts), std::end(parts), [](const Part& a, const Part& b) { return a.at < b.at; });
    int day = 0;
    int month = 0;
    int year = 0;
    int from = 0;
    for (const Part& part : parts) {
        const int value = text.mid(from, part.width).toInt();
        from += part.width;
        (part.which == 'd' ? day : part.which == 'M' ? month : year) = value;
    }
    const QDate date(year, month, day);
    return date.isValid() && year >= 1000 ? date : QDate();
}

void DatePicker::type(QChar character)
{
    if (!m_typing || lineEdit()->selectedText() == lineEdit()->text()) {
        m_typed.clear();
        m_typing = true;
    }
    if (m_typed.size() >= kLongestDate)
        return;
    m_typed += character == QLatin1Char(',') ? QLatin1Char('.') : character;
    const QDate date = typedDate(m_typed);
    if (date.isValid())
        setDate(date);
    else
        showTyped();
}

void DatePicker::showTyped()
{
    // The box's own reading of its text would put a date in part back to the old date, or make
    // a date of it that was not typed ("31.02" as the 28th).
    const QSignalBlocker quiet(lineEdit());
    m_showingTyped = true;
    lineEdit()->setText(m_typed);
    m_showingTyped = false;
    lineEdit()->setCursorPosition(int(m_typed.size()));
}

QValidator::State DatePicker::validate(QString& input, int& position) const
{
    return m_showingTyped ? QValidator::Intermediate : QDateEdit::validate(input, position);
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    if (typesIntoDate(event)) {
        type(event->text().at(0));
        event->accept();
        return;
    }
    if (m_typing && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Backspace) {
            m_typed.chop(1);
            const QDate date = typedDate(m_typed);
            if (date.isValid())
                setDate(date);
            else
                showTyped();
            event->accept();
            return;
        }
        // Enter keeps a date typed in part as it stands, for the operator to finish.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !typedDate(m_typed).isValid()) {
            event->accept();
            return;
        }
    }
    // Any other key (a move, Ctrl+A) ends the typing: the next digit starts the date afresh.
    m_typing = false;
    QDateEdit::keyPressEvent(event);
}

void DatePicker::focusInEvent(QFocusEvent* event)
{
    m_typing = false;
    QDateEdit::focusInEvent(event);
}

void DatePicker::focusOutEvent(QFocusEvent* event)
{
    const bool inPart = m_typing && !m_typed.isEmpty() && !typedDate(m_typed).isValid();
    if (inPart) {
        // The box would read the text itself and make a date of what it can ("31.02" as the 28th).
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(textFromDateTime(dateTime()));
    }
    QDateEdit::focusOutEvent(event);
    m_typing = false;
    if (inPart)
        showTyped();
}

void DatePicker::mousePressEvent(QMouseEvent* event)
{
    m_typing = false;
    QDateEdit::mousePressEvent(event);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    // A click into the text (which the inner line takes) starts the next date afresh.
    if (watched == lineEdit() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_typing = false;
    return QDateEdit::eventFilter(watched, event);
}
