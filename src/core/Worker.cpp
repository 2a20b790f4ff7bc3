#include "core/Worker.h"

namespace platform {

Worker::~Worker()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void Worker::give(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Raises before the job is queued when no thread can be had: its future would never be ready.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Worker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace platform
