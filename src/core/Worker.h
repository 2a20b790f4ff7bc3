#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace platform {

// A thread of its own that runs the jobs given to it, one after the other, in the order given. The
// thread starts with the first job; the destructor lets the jobs given finish, then ends it. What a
// job raises reaches whoever waits on its future. run() raises std::system_error, with nothing queued,
// when the thread cannot be started.
class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    template <typename Job> std::future<std::invoke_result_t<Job>> run(Job job)
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
        std::future<std::invoke_result_t<Job>> result = task->get_future();
        give([task] { (*task)(); });
        return result;
    }

private:
    void give(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform
