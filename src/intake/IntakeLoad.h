#pragma once

#include "intake/IntakeReview.h"

class IntakeProgress;
class IntakeSheet;
struct IntakeColumns;

// The database's side of bringing an intake list in. Each step opens a connection of its own
// to the database (a file or a server), so it may run on any thread, and closes it at its end.
namespace IntakeLoad {

// The students and reference lists an intake list is checked against; throws DbError.
IntakeBaseline readBaseline(const QString& target);

// Checks the list against the database as it is at this moment and writes what the check
// finds new: the students marked new and, with addReferences, the reference entries they
// need, all in one transaction that holds the right to write from its start. A failure (or the
// operator's stop through progress, IntakeCancelled) rolls everything back and is thrown
// with a message that says nothing was written. Returns the review the writing followed.
IntakeReview load(const QString& target, const IntakeSheet& sheet, const IntakeColumns& columns,
                  const IntakeChoices& choices, IntakeProgress* progress = nullptr);
IntakeReview load(const QString& target, const IntakeSheet& sheet, const IntakeColumns& columns, bool addReferences,
                  IntakeProgress* progress = nullptr);

} // namespace IntakeLoad
