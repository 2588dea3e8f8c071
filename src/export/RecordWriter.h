#pragma once

#include "common/OperatorError.h"

#include <QByteArrayList>
#include <QList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class ReportWorkbook;

// Writes records into a workbook on a thread of its own, so that reading the next
// records and writing the last ones overlap. Records go out in the order they came.
class RecordWriter {
public:
    RecordWriter(ReportWorkbook& workbook, int firstRow);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues one record's UTF-8 texts; throws the writer's error once writing has failed.
    void add(const QByteArrayList& texts);

    // Waits until every record is written; throws the writer's error.
    void finish();

private:
    using Batch = QList<QByteArrayList>;

    void send(Batch batch);
    void stop();
    void run();

    ReportWorkbook& m_workbook;
    int m_row;
    Batch m_batch;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    bool m_done = false;
    std::optional<OperatorError> m_failure;
    std::thread m_thread;
};
