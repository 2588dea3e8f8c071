/*
 * Hands records to a thread of its own that writes them into the workbook, one row each, counting
 * up from firstRow. add gathers records into batches of 512, and send queues each batch, blocking
 * while eight already wait. The thread takes batches in the order they were queued. A write error
 * stops the thread and drops the queue, and it reaches the caller from the next send or from
 * finish. finish writes out the last partial batch and joins the thread, while the destructor only
 * joins it.
 */
#include "export/RecordWriter.h"

#include "export/ReportWorkbook.h"

namespace {

constexpr qsizetype kBatchRecords = 512;
constexpr std::size_t kBatchesInFlight = 8;

} // namespace

RecordWriter::RecordWriter(ReportWorkbook& workbook, int firstRow)
    : m_workbook(workbook)
    , m_row(firstRow)
    , m_thread([this] { run(); })
{
}

RecordWriter::~RecordWriter()
{
    stop();
}

void RecordWriter::add(const QByteArrayList& texts)
{
    m_batch.append(texts);
    if (m_batch.size() >= kBatchRecords)
        send(std::exchange(m_batch, {}));
}

void RecordWriter::send(Batch batch)
{
    std::unique_lock lock(m_mutex);
    // Waking on a failure too keeps send from waiting for room that the stopped thread will never
    // make.
    m_changed.wait(lock, [this] { return m_queue.size() < kBatchesInFlight || m_failure; });
    if (m_failure)
        throw *m_failure;
    m_queue.push_back(std::move(batch));
    m_changed.notify_all();
}

void RecordWriter::finish()
{
    if (!m_batch.isEmpty())
        send(std::exchange(m_batch, {}));
    stop();
    if (m_failure)
        throw *m_failure;
}

void RecordWriter::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RecordWriter::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_done; });
            // The thread returns only once stop has set m_done and the queue is empty, so every
            // batch sent before finish is written.
            if (m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        try {
            for (const QByteArrayList& texts : batch)
                m_workbook.writeRecord(m_row++, texts);
        } catch (const OperatorError& error) {
            const std::lock_guard lock(m_mutex);
            m_failure = error;
            m_queue.clear();
            m_changed.notify_all();
            return;
        }
    }
}
