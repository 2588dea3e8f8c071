#pragma once

#include "common/DocumentOpener.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <utility>

// State of the whole test program that one test changes for a while. Each guard puts it
// back when it goes, also when a check failed and the test returned early.

// Makes a folder the current one; entered() tells whether that worked.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder)
        : m_previous(QDir::currentPath())
        , m_entered(QDir::setCurrent(folder))
    {
    }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    bool entered() const { return m_entered; }

private:
    QString m_previous;
    bool m_entered;
};

// Sets an environment variable (TMPDIR, PATH, ...); an unset one is unset again.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

// Makes the program give up on another program's lock after a fifth of a second instead of
// its 5 seconds, for a test that meets a lock but does not time the wait. Connections opened
// while it lives take it: create it before the program opens the database.
class ShortLockWait : public EnvironmentVariable {
public:
    ShortLockWait()
        : EnvironmentVariable("VELMORA_LOCK_WAIT_MS", "200")
    {
    }
};

// Replaces the program's document opener.
class ReplacedOpener {
public:
    explicit ReplacedOpener(DocumentOpener::Opener opener)
        : m_previous(DocumentOpener::replace(std::move(opener)))
    {
    }
    ~ReplacedOpener() { DocumentOpener::replace(m_previous); }
    ReplacedOpener(const ReplacedOpener&) = delete;
    ReplacedOpener& operator=(const ReplacedOpener&) = delete;

private:
    DocumentOpener::Opener m_previous;
};
