#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class IntakeSheet;
struct IntakeColumns;

// One student of an intake list, its values made the program's own, and what becomes of it.
struct IntakeEntry {
    enum class Status {
        New,     // will be added
        Present, // the list has the student already (or a row above added it): skipped
        Error,   // cannot be added as it is: reason says why
    };
    int line = 0;
    QString fio;
    QString birthDate;
    QString group;
    QString supervisor;
    Status status = Status::New;
    QString reason;
};

// What an intake list is checked against: the students of the list (by name and birth date,
// letter case and Ё/Е ignored) and the two reference lists.
class IntakeBaseline {
public:
    void addStudent(const QString& fio, const QString& birthDate);
    void addGroup(const QString& group);
    void addSupervisor(const QString& supervisor);

    bool hasStudent(const QString& key) const { return m_students.contains(key); }
    // The reference entry spelled like name (letter case and Ё/Е ignored), or a null string.
    QString group(const QString& name) const;
    QString supervisor(const QString& name) const;

    // A student's key: the name folded, the birth date in the program's form.
    static QString studentKey(const QString& fio, const QString& birthDate);
    // A text as compared: lower case, "ё" as "е".
    static QString folded(const QString& text);

private:
    QSet<QString> m_students;
    QHash<QString, QString> m_groups;
    QHash<QString, QString> m_supervisors;
};

// Every student of an intake list with what becomes of it, and the counts.
struct IntakeReview {
    QList<IntakeEntry> entries;
    int newCount = 0;
    int presentCount = 0;
    int errorCount = 0;
    // Reference entries that adding the new students adds (only when they may be added).
    QStringList newGroups;
    QStringList newSupervisors;

    // Checks the rows under the header. Texts are trimmed and their inner runs of spaces made
    // one; birth dates are read by readBirthDate(); groups and supervisors take the spelling of
    // the reference entry they name, and one the reference lists lack is an error unless
    // addReferences adds it. Rows whose chosen columns are all empty are passed over. Throws
    // OperatorError when no column feeds the full name.
    static IntakeReview of(const IntakeSheet& sheet, const IntakeColumns& columns, const IntakeBaseline& baseline,
                           bool addReferences);
};
