#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace kwillo {

namespace worker_detail {

// Remembers the application object; on the UI thread, before a worker starts.
void note_application();
// Runs job on the UI thread (the application object's) by a queued call, or
// drops it when the application object is gone. Any thread.
void post_to_application(std::function<void()> job);

// Posts fn (which may be move-only) to the application object.
template <typename Fn>
void post_once(Fn fn) {
  auto shared = std::make_shared<Fn>(std::move(fn));
  post_to_application([shared] { (*shared)(); });
}

}  // namespace worker_detail

// Runs task on a worker thread of its own and posts its result to callback on
// the UI thread. The result goes to the application object, which outlives
// every window, and the callback runs only when context still exists at that
// moment, so a result is dropped safely however late it arrives. The worker
// never looks at context. Every worker of the program goes through here.
template <typename Task, typename Callback>
void run_in_worker(Task task, QObject* context, Callback callback) {
  worker_detail::note_application();
  QPointer<QObject> guard(context);
  std::thread([task = std::move(task), guard = std::move(guard), callback = std::move(callback)]() mutable {
    using Result = std::invoke_result_t<Task&>;
    if constexpr (std::is_void_v<Result>) {
      task();
      worker_detail::post_once([guard = std::move(guard), callback = std::move(callback)]() mutable {
        if (guard) callback();
      });
    } else {
      worker_detail::post_once(
          [guard = std::move(guard), callback = std::move(callback), result = task()]() mutable {
            if (guard) callback(std::move(result));
          });
    }
  }).detach();
}

}  // namespace kwillo
