#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <zip.h>

// The names of the entries of a zip archive.
inline QStringList entries(const QString& archivePath)
{
    QStringList names;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, nullptr);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0)));
    zip_close(archive);
    return names;
}

// The Unix permissions an entry carries, or -1 when it carries none.
inline int entryMode(const QString& archivePath, const char* name)
{
    int mode = -1;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, nullptr);
    if (!archive)
        return mode;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index >= 0 && zip_file_get_external_attributes(archive, zip_uint64_t(index), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX)
        mode = int((attributes >> 16) & 07777);
    zip_close(archive);
    return mode;
}

// Unpacks the entry "Base.mdb" into a file of the folder and returns its path.
inline QString unpack(const QString& archivePath, const QString& folder)
{
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, nullptr);
    if (!archive)
        return {};
    zip_file_t* entry = zip_fopen(archive, "Base.mdb", 0);
    QFile out(QDir(folder).filePath("unpacked.mdb"));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    char buffer[65536];
    zip_int64_t read = 0;
    while (entry && (read = zip_fread(entry, buffer, sizeof buffer)) > 0)
        out.write(buffer, read);
    if (entry)
        zip_fclose(entry);
    zip_close(archive);
    return out.fileName();
}
