#pragma once

#include "common/OperatorError.h"

#include <QtGlobal>

#include <atomic>

// The operator stopped a long step of bringing an intake list in; nothing was written.
class IntakeCancelled : public OperatorError {
public:
    using OperatorError::OperatorError;
};

// How far a long step of bringing an intake list in has got (rows read or written), and whether
// the operator asked to stop it. The step runs on a thread of its own and looks at it now and
// then; the window that shows the progress reads it and sets the request.
class IntakeProgress {
public:
    void setDone(qint64 rows) { m_done.store(rows, std::memory_order_relaxed); }
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }

    void requestCancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return m_cancelled.load(std::memory_order_relaxed); }

    // Throws IntakeCancelled once the operator asked to stop.
    void check() const
    {
        if (cancelRequested())
            throw IntakeCancelled(QStringLiteral("Загрузка списка остановлена; в базу данных ничего не записано."));
    }

private:
    std::atomic<qint64> m_done{0};
    std::atomic<bool> m_cancelled{false};
};
