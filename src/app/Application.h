#pragma once

#include <QApplication>

// The application object: its title comes from the executable's name, an exception
// escaping an event handler is shown in the standard error box and the loop goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The database the program works on: the one VELMORA_DATABASE names when it is set (a
    // file, or a PostgreSQL server's URI), otherwise the file Base.mdb of the current directory.
    static QString databaseTarget();

    // Creates the form set on the database target and runs the event loop; returns
    // the exit code (1 when start-up fails).
    int run(const QString& databaseTarget);
    int run() { return run(databaseTarget()); }

private:
    // Windows whose click or key is being handled: the handler may wait in a loop of its own
    // (an archive, a progress window about to show) while the operator clicks again.
    QList<QWidget*> m_acting;
};
