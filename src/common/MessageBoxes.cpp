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
    static UnscriptedHandler handler;
    return handler;
}

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

// True when the box was recorded or handed to the unscripted handler rather than shown;
// answer then holds the answer confirm() gives.
bool record(Kind kind, const QString& title, const QString& text, bool* answer = nullptr)
{
    if (g_recorder) {
        g_recorder->shown.append({kind, title, text});
        if (answer)
            *answer = g_recorder->answers.isEmpty() ? true : g_recorder->answers.takeFirst();
        return true;
    }
    if (const UnscriptedHandler handler = unscriptedHandler()) {
        handler({kind, title, text});
        if (answer)
            *answer = true; // OK is the default button
        return true;
    }
    return false;
}

int execBox(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)
{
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
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    return box.clickedButton() == ok;
}

void showInformation(const QString& text)
{
    const QString title = QStringLiteral("Information");
    if (record(Kind::Information, title, text))
        return;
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
