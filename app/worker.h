#pragma once

#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace kwillo {

// Runs task on a worker thread of its own and posts its result to callback on
// the thread of context (the UI thread). When context has been destroyed by
// then, the result is dropped. Every worker of the program goes through here.
template <typename Task, typename Callback>
void run_in_worker(Task task, QObject* context, Callback callback) {
  QPointer<QObject> guard(context);
  std::thread([task = std::move(task), guard, callback = std::move(callback)]() mutable {
    using Result = std::invoke_result_t<Task&>;
    if constexpr (std::is_void_v<Result>) {
      task();
      QObject* target = guard.data();
      if (!target) return;
      QMetaObject::invokeMethod(
          target, [guard, callback = std::move(callback)]() mutable {
            if (guard) callback();
          },
          Qt::QueuedConnection);
    } else {
      Result result = task();
      QObject* target = guard.data();
      if (!target) return;
      QMetaObject::invokeMethod(
          target,
          [guard, callback = std::move(callback), result = std::move(result)]() mutable {
            if (guard) callback(std::move(result));
          },
          Qt::QueuedConnection);
    }
  }).detach();
}

}  // namespace kwillo
