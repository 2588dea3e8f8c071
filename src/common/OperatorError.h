#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error whose message is written for the operator: it is shown as it stands.
class OperatorError : public std::exception {
public:
    explicit OperatorError(const QString& message)
        : m_message(message)
        , m_utf8(message.toUtf8())
    {
    }

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
