#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

// Every message box of the program goes through here, so tests can script them.
namespace MessageBoxes {

enum class Kind { Message, Error, Information, Confirm, Question, ApplicationError };

struct Shown {
    Kind kind;
    QString title;
    QString text;
};

// A plain box with an OK button, titled with the application's title.
void showMessage(const QString& text);

// The standard error box: error icon, OK, the application's title.
void showError(const QString& message);

// "Confirm" with OK and Cancel; true on OK.
bool confirm(const QString& question);

// A question of the program's own, titled with the application's title, with the buttons "Да"
// and "Нет" ("Нет" the default, and Escape's); true on "Да".
bool ask(const QString& question);

// The box ask() shows, not yet shown, for a picture of it in the user guide.
std::unique_ptr<QMessageBox> questionBox(const QString& question);

// An information box titled "Information" with one OK button, centred on the screen.
void showInformation(const QString& text);

// The box of a start-up that failed, titled "Application Error".
void showApplicationError(const QString& text);

// The error box's text: the message with a full stop appended when its last
// character orders after the full stop.
QString errorText(const QString& message);

// While a Recorder exists, boxes are recorded instead of shown, and confirm() and ask() take
// their answers from the queue (the box's default button when the queue is empty: OK for
// confirm(), "Нет" for ask()).
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QList<Shown> shown;
    QList<bool> answers;

    QStringList texts() const;
};

// Sees a box shown while no Recorder exists, instead of the operator. The box then takes
// its default answer (OK, or "Нет" for a question) without being shown. Test programs install one that fails the
// test with the box's text, so that an unexpected box never waits for a click.
using UnscriptedHandler = std::function<void(const Shown& box)>;

// Installs the handler (an empty one shows such boxes again); returns the previous one.
UnscriptedHandler setUnscriptedHandler(UnscriptedHandler handler);

} // namespace MessageBoxes
