#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// What a test knows of files on disk.

// A SHA-256 of a file's bytes, to tell that a file was left as it was. A missing file, and
// anything that is no regular file (reading a pipe would wait for a writer), get words that
// no hash equals, so that they too compare equal only while they stay so.
inline QByteArray fingerprint(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return "not a regular file";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return "unreadable";
    return hash.result();
}

// The journal files SQLite left beside a database: none once it was closed cleanly.
inline QStringList journalsBeside(const QString& database)
{
    QStringList found;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (QFileInfo::exists(database + suffix))
            found.append(database + suffix);
    }
    return found;
}
