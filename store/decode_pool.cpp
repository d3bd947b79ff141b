/*
 * Spreads numbered parts of a task over long-lived worker threads and the thread that waits for
 * it. start() queues a shared state, and workers and the waiter then claim part numbers from its
 * atomic counter until none is left. The waiter sleeps until the finished count reaches the total.
 * Shared ownership keeps the state alive for a worker that still holds it after the waiter has
 * left.
 */
#include "store/decode_pool.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kwillo {

struct DecodePool::Task::State {
  std::function<void(size_t)> part;
  size_t count = 0;
  // Next unclaimed part. It runs past count: with count 3, claims 0, 1 and 2 run, and each later
  // claim gets 3 or more and ends its loop.
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;  // under mutex
  std::exception_ptr error;

  // Runs parts until none is left; true when this call took any.
  bool work() {
    bool took = false;
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      took = true;
      std::exception_ptr failure;
      try {
        part(i);
      } catch (...) {
        failure = std::current_exception();
      }
      // A part that threw still counts as done, otherwise wait() would never return. Counting
      // under the mutex keeps the waiter from missing the last notification.
      std::lock_guard lock(mutex);
      if (failure && !error) error = failure;
      if (++done == count) finished.notify_all();
    }
    return took;
  }
};

struct DecodePool::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Task::State>> queue;
  std::vector<std::thread> threads;
  bool stop = false;

  void loop() {
    for (;;) {
      std::shared_ptr<Task::State> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stop || !queue.empty(); });
        if (stop) return;
        task = queue.front();
        // Fully claimed tasks leave the queue; the rest stay for other threads.
        if (task->next.load() >= task->count) {
          queue.pop_front();
          continue;
        }
      }
      task->work();
      std::lock_guard lock(mutex);
      // All parts are claimed by now, though some may still be running. Another worker may have
      // popped the task already, hence the comparison.
      if (!queue.empty() && queue.front() == task) queue.pop_front();
    }
  }
};

DecodePool& DecodePool::instance() {
  static DecodePool pool;
  return pool;
}

DecodePool::DecodePool() : impl_(std::make_unique<Impl>()) {
  // The caller works too; more than eight threads do not pay for a few
  // hundred megabytes of text.
  const int cores = std::max(1, QThread::idealThreadCount());
  // Four cores give three workers; one core gives none, and wait() runs everything.
  const size_t threads = size_t(std::clamp(cores, 1, 8) - 1);
  for (size_t t = 0; t < threads; ++t) impl_->threads.emplace_back([this] { impl_->loop(); });
}

DecodePool::~DecodePool() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  for (std::thread& t : impl_->threads) t.join();
}

size_t DecodePool::width() const { return impl_->threads.size() + 1; }

DecodePool::Task DecodePool::start(size_t count, std::function<void(size_t)> part) {
  Task task;
  task.state_ = std::make_shared<Task::State>();
  task.state_->part = std::move(part);
  task.state_->count = count;
  // A single part is not queued; it runs in wait() or the destructor.
  if (count > 1 && !impl_->threads.empty()) {
    {
      std::lock_guard lock(impl_->mutex);
      impl_->queue.push_back(task.state_);
    }
    impl_->wake.notify_all();
  }
  return task;
}

DecodePool::Task::~Task() {
  if (state_) {
    try {
      wait();
    } catch (...) {
    }
  }
}

DecodePool::Task::Task(Task&& other) noexcept = default;

DecodePool::Task& DecodePool::Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (state_) {
      try {
        wait();
      } catch (...) {
      }
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

void DecodePool::Task::wait() {
  if (!state_) return;
  // Emptying state_ makes a second wait() return at once, so an error is rethrown only once.
  const std::shared_ptr<State> s = std::move(state_);
  s->work();
  std::unique_lock lock(s->mutex);
  s->finished.wait(lock, [&] { return s->done == s->count; });
  if (s->error) std::rethrow_exception(s->error);
}

}  // namespace kwillo
