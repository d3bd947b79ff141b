#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kwillo {

// A few threads that live for the whole run and split pure work (decoding
// bodies, keystream blocks) with the caller. They are started once, so a load
// does not pay for new threads, and the work they run allocates nothing, so
// they never grow heaps of their own.
class DecodePool {
 public:
  static DecodePool& instance();

  // Threads that work on a task: the pool's and the caller's.
  size_t width() const;

  // Parts of one task, run as part(0) .. part(count - 1) on any thread.
  class Task {
   public:
    Task() = default;
    ~Task();  // waits
    Task(Task&&) noexcept;
    Task& operator=(Task&&) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Helps with the remaining parts, then waits for the others; rethrows
    // the first exception a part threw.
    void wait();

   private:
    friend class DecodePool;
    struct State;
    std::shared_ptr<State> state_;
  };

  // Starts the parts on the pool and returns at once.
  Task start(size_t count, std::function<void(size_t)> part);
  // Runs every part (the caller too) and returns when all are done.
  void run(size_t count, std::function<void(size_t)> part) { start(count, std::move(part)).wait(); }

  struct Impl;

 private:
  DecodePool();
  ~DecodePool();
  std::unique_ptr<Impl> impl_;
};

}  // namespace kwillo
