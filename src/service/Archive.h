#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

class Connection;

// The dated backup of the database: a consistent copy stored as the entry "Base.mdb"
// in Archiv/Архив<dd.MM.yyyy>.zip under a folder; that day's earlier copy is replaced.
namespace Archive {

// The archive's path for a day, under folder.
QString archivePath(const QString& folder, QDate day);

// Makes the archive of the connection's database and returns its full path; throws
// OperatorError with the reason. Blocks; run it off the user-interface thread.
QString make(const Connection& connection, const QString& folder, QDate day);

// Makes the archive while the operator sees a busy indicator, the window staying responsive.
QString makeShowingProgress(const Connection& connection, const QString& folder, QDate day);

// The archive made before an intake list is loaded: Archiv/Архив<dd.MM.yyyy> перед загрузкой
// <hh-mm-ss>.zip, a name of its own that no later archive replaces. Returns its full path.
QString makeBeforeLoad(const Connection& connection, const QString& folder, const QDateTime& when);
QString makeBeforeLoadShowingProgress(const Connection& connection, const QString& folder, const QDateTime& when);

} // namespace Archive
