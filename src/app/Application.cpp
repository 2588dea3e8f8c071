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

bool Application::notify(QObject* receiver, QEvent* event)
{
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
