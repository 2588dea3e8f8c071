#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type of the data layer: its message is what the operator reads.
class DbError : public std::exception {
public:
    explicit DbError(const QString& message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
