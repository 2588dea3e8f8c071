#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class IntakeSheet;
struct IntakeColumns;

// One student of an intake list, its values made the program's own, and what becomes of it.
struct IntakeEntry {
    enum class Status {
        New,     // will be added
        Present, // the list has the student already (or a row above added it): skipped
        Error,   // cannot be added as it is: reason says why
        Similar, // like a student the list has (reason names him): added only when the operator says so
        Skipped, // not a student (a row repeating the titles) or left out by the operator
    };
    // Fields whose value came from a cell merged over several rows.
    enum Filled : quint8 { FioFilled = 1, BirthDateFilled = 2, GroupFilled = 4, SupervisorFilled = 8 };
    int line = 0;
    QString fio;
    QString birthDate;
    QString group;
    QString supervisor;
    Status status = Status::New;
    QString reason;
    quint8 filled = 0;
};

// What an intake list is checked against: the students of the list (by name and birth date,
// letter case and Ё/Е ignored) and the two reference lists.
class IntakeBaseline {
public:
    void addStudent(const QString& fio, const QString& birthDate, const QString& group = QString());
    void addGroup(const QString& group);
    void addSupervisor(const QString& supervisor);

    bool hasStudent(const QString& key) const;
    // A student stored whom one with this name and birth date may be meant to be: the same name
    // and another birth date, or the same birth date and a name one letter apart. Described as
    // "«name», date (группа …)"; empty when there is none.
    QString lookAlike(const QString& fio, const QString& birthDate) const;
    // The reference entry spelled like name (letter case and Ё/Е ignored), or a null string.
    QString group(const QString& name) const;
    QString supervisor(const QString& name) const;

    // A student's key: the name folded, the birth date in the program's form.
    static QString studentKey(const QString& fio, const QString& birthDate);
    // A text as compared: lower case, "ё" as "е".
    static QString folded(const QString& text);

private:
    struct Known {
        QString fio;       // as stored, its spaces tidied
        QString birthDate; // in the program's form
        QString group;
    };
    QString describe(const Known& known) const;

    std::vector<Known> m_known;
    QHash<QString, QList<int>> m_byName; // the folded name
    QHash<QString, QList<int>> m_byDate;
    QHash<QString, QString> m_groups;
    QHash<QString, QString> m_supervisors;
};

// What the operator chose for an intake list beyond its columns.
struct IntakeChoices {
    bool addReferences = false;
    // Lines of the file (as numbered there) left out, and lines of look-alikes to be added all the same.
    QSet<int> skipped;
    QSet<int> similarAccepted;
};

// Every student of an intake list with what becomes of it, and the counts.
struct IntakeReview {
    QList<IntakeEntry> entries;
    int newCount = 0;
    int presentCount = 0;
    int errorCount = 0;
    int similarCount = 0;
    int skippedCount = 0;
    // Reference entries that adding the new students adds (only when they may be added).
    QStringList newGroups;
    QStringList newSupervisors;

    // Checks the rows of students. Texts are trimmed and their inner runs of spaces made one;
    // birth dates are read by readBirthDate(); groups and supervisors take the spelling of the
    // reference entry they name, and one the reference lists lack is an error unless
    // addReferences adds it. A name mixing Latin and Cyrillic letters in a word is an error.
    // Rows whose chosen columns are all empty are passed over; a row repeating the titles is
    // skipped. Throws OperatorError when no column feeds the full name.
    static IntakeReview of(const IntakeSheet& sheet, const IntakeColumns& columns, const IntakeBaseline& baseline,
                           const IntakeChoices& choices);
    static IntakeReview of(const IntakeSheet& sheet, const IntakeColumns& columns, const IntakeBaseline& baseline,
                           bool addReferences);
};
