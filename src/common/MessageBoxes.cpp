/*
 * Shows the program's message boxes, each passing first through record(). While a Recorder lives,
 * the box is added to its list and confirm() or ask() take the next scripted answer. Otherwise an
 * installed unscripted handler receives it, and only when there is none is a real modal box run.
 * Titles are the application name, except for confirm, information and application errors, which
 * have fixed titles. A Recorder registers itself in one global when built and clears it on
 * destruction only while it is still the current one, so the newest recorder wins.
 */
#include "common/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <utility>

namespace MessageBoxes {

namespace {

Recorder* g_recorder = nullptr;

UnscriptedHandler& unscriptedHandler()
{
    // Empty until setUnscriptedHandler is called, so record() falls through to real boxes.
    static UnscriptedHandler handler;
    return handler;
}

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

// True when the box was recorded or handed to the unscripted handler rather than shown;
// answer then holds the answer confirm() or ask() gives, its default button's without a scripted one.
bool record(Kind kind, const QString& title, const QString& text, bool* answer = nullptr, bool defaultAnswer = true)
{
    if (g_recorder) {
        g_recorder->shown.append({kind, title, text});
        // Scripted answers are used in order; once they run out, confirm() gets true and ask()
        // gets false, the answers of their default buttons.
        if (answer)
            *answer = g_recorder->answers.isEmpty() ? defaultAnswer : g_recorder->answers.takeFirst();
        return true;
    }
    // A copy is called, so replacing the handler during the call does not destroy the function
    // that is running.
    if (const UnscriptedHandler handler = unscriptedHandler()) {
        handler({kind, title, text});
        if (answer)
            *answer = defaultAnswer;
        return true;
    }
    return false;
}

int execBox(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)
{
    // Parented to the active window, which may be none.
    QMessageBox box(icon, title, text, buttons, QApplication::activeWindow());
    return box.exec();
}

} // namespace

void showMessage(const QString& text)
{
    if (record(Kind::Message, applicationTitle(), text))
        return;
    execBox(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
}

void showError(const QString& message)
{
    // The text goes through errorText before recording, so a recorder sees the same words a shown
    // box would.
    const QString text = errorText(message);
    if (record(Kind::Error, applicationTitle(), text))
        return;
    execBox(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
}

bool confirm(const QString& question)
{
    const QString title = QStringLiteral("Confirm");
    bool answer = false;
    if (record(Kind::Confirm, title, question, &answer))
        return answer;
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::NoButton, QApplication::activeWindow());
    // Words of its own rather than standard buttons, which speak the language of Qt's translation.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    // Any way of closing the box other than the OK button answers false.
    return box.clickedButton() == ok;
}

std::unique_ptr<QMessageBox> questionBox(const QString& question)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, applicationTitle(), question, QMessageBox::NoButton,
                                             QApplication::activeWindow());
    box->addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    // Enter or Escape pressed without reading keeps things as they are: the operator can still say yes.
    QPushButton* no = box->addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    // Both Enter and Escape answer Нет.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    return box;
}

bool ask(const QString& question)
{
    bool answer = false;
    // The default answer here is false, matching the box's default Нет.
    if (record(Kind::Question, applicationTitle(), question, &answer, false))
        return answer;
    const std::unique_ptr<QMessageBox> box = questionBox(question);
    box->exec();
    // Only a click on Да answers true.
    return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
}

void showInformation(const QString& text)
{
    const QString title = QStringLiteral("Information");
    if (record(Kind::Information, title, text))
        return;
    // No parent: after adjustSize gives the box its final size, it is centred on the primary
    // screen's available area.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

void showApplicationError(const QString& text)
{
    const QString title = QStringLiteral("Application Error");
    if (record(Kind::ApplicationError, title, text))
        return;
    execBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
}

QString errorText(const QString& message)
{
    // A box without words tells the operator nothing: the cause is unknown, but not the action's fate.
    if (message.trimmed().isEmpty())
        return QStringLiteral("Действие не выполнено: произошла ошибка, причину которой база данных не сообщила. "
                              "Повторите действие; если ошибка повторится, перезапустите программу.");
    // A dot is added when the last character's code is above '.': "нет связи" gets one, while
    // "Готово!" (since '!' is below '.'), "Ошибка." and a closing ")" stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

Recorder::Recorder()
{
    g_recorder = this;
}

Recorder::~Recorder()
{
    if (g_recorder == this)
        g_recorder = nullptr;
}

UnscriptedHandler setUnscriptedHandler(UnscriptedHandler handler)
{
    // Returns the handler that was installed before.
    return std::exchange(unscriptedHandler(), std::move(handler));
}

QStringList Recorder::texts() const
{
    QStringList result;
    for (const Shown& box : shown)
        result.append(box.text);
    return result;
}

} // namespace MessageBoxes
