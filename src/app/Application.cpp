#include "app/Application.h"

#include "app/FormSet.h"
#include "common/ActionDeclined.h"
#include "common/AppTitle.h"
#include "common/MessageBoxes.h"
#include "common/NumericLocale.h"
#include "common/OperatorError.h"
#include "common/ProgramLocale.h"
#include "common/TahomaFont.h"
#include "forms/TfrmMain.h"

#include <QKeyEvent>
#include <QScopeGuard>
#include <QStyleFactory>

namespace {

QString messageOf(const std::exception& error)
{
    if (const auto* operatorError = dynamic_cast<const OperatorError*>(&error))
        return operatorError->message();
    return QString::fromUtf8(error.what());
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    keepCNumericFormatting();
    setApplicationName(
        appTitleFromExecutable(titledExecutable(QString::fromLocal8Bit(argv[0]), applicationFilePath())));
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureTahoma();
    installQtTranslation(*this);
}

namespace {

// An event that may start an action: a mouse button pressed, released or double-clicked, or a
// key that presses a button.
bool mayStartAnAction(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    default:
        return false;
    }
}

// A press that would begin a second action; the release of one already begun is let through, so
// that no button stays down.
bool beginsAnotherAction(const QEvent* event)
{
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
           event->type() == QEvent::KeyPress;
}

} // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    // A second click (a double click on "ЗАГРУЗИТЬ") reaching a window while its first click's
    // action still runs would run the action again inside the first: it is dropped, as a busy
    // window would drop it. Windows the action opens (a question, a progress window) take input.
    QWidget* window = nullptr;
    if (receiver->isWidgetType() && mayStartAnAction(event)) {
        window = static_cast<QWidget*>(receiver)->window();
        if (m_acting.contains(window)) {
            if (beginsAnotherAction(event))
                return true;
            window = nullptr; // handled as usual, and the window stays marked by the action
        } else {
            m_acting.append(window);
        }
    }
    const auto acted = qScopeGuard([this, window] {
        if (window)
            m_acting.removeOne(window);
    });
    try {
        return QApplication::notify(receiver, event);
    } catch (const ActionDeclined&) {
        // The operator's own answer stopped the action: there is nothing to tell.
    } catch (const std::exception& error) {
        MessageBoxes::showError(messageOf(error));
    }
    return true;
}

QString Application::databaseTarget()
{
    const QString target = qEnvironmentVariable("VELMORA_DATABASE").trimmed();
    return target.isEmpty() ? QStringLiteral("Base.mdb") : target;
}

int Application::run(const QString& databaseTarget)
{
    FormSet forms(databaseTarget);
    try {
        forms.create();
    } catch (const std::exception& error) {
        MessageBoxes::showApplicationError(
            QStringLiteral("Программа не может начать работу.\n\n%1").arg(MessageBoxes::errorText(messageOf(error))));
        return 1;
    }
    frmMain->showMaximized();
    return exec();
}
