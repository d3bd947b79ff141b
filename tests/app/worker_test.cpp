#include "app/worker.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kwillo {
namespace {

using namespace std::chrono_literals;
using test::process_until;

// Shared by a test and the callbacks it hands out: once only the test holds
// it, every posted result has been delivered or dropped.
struct Probe {
  std::atomic<int> calls{0};
  QThread* thread = nullptr;
};

bool settled(const std::shared_ptr<Probe>& probe) {
  return process_until([&] { return probe.use_count() == 1; });
}

TEST(RunInWorker, TaskRunsOffTheUiThreadAndTheResultComesBackOnIt) {
  QObject context;
  auto probe = std::make_shared<Probe>();
  std::optional<std::string> seen;
  QThread* task_thread = nullptr;
  run_in_worker(
      [&task_thread] {
        task_thread = QThread::currentThread();
        return std::make_unique<std::string>("result");  // move-only results pass too
      },
      &context,
      [probe, &seen](std::unique_ptr<std::string> result) {
        probe->thread = QThread::currentThread();
        ++probe->calls;
        seen = *result;
      });
  ASSERT_TRUE(settled(probe));
  EXPECT_EQ(probe->calls, 1);
  EXPECT_EQ(seen, "result");
  EXPECT_EQ(probe->thread, QCoreApplication::instance()->thread());
  EXPECT_NE(task_thread, QCoreApplication::instance()->thread());

  run_in_worker([] {}, &context,
                [probe] {
                  probe->thread = QThread::currentThread();
                  ++probe->calls;
                });
  ASSERT_TRUE(settled(probe));
  EXPECT_EQ(probe->calls, 2);
  EXPECT_EQ(probe->thread, QCoreApplication::instance()->thread());
}

TEST(RunInWorker, ResultForADestroyedContextIsDropped) {
  auto probe = std::make_shared<Probe>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto* context = new QObject;
  for (bool void_task : {false, true}) {
    SCOPED_TRACE(void_task);
    if (void_task) {
      run_in_worker([released] { released.wait(); }, context,
                    [probe, context] {
                      context->setObjectName(QStringLiteral("touched"));  // would be a use after free
                      ++probe->calls;
                    });
    } else {
      run_in_worker(
          [released] {
            released.wait();
            return 7;
          },
          context,
          [probe, context](int) {
            context->setObjectName(QStringLiteral("touched"));
            ++probe->calls;
          });
    }
  }
  // The window closes while its workers still run.
  delete context;
  release.set_value();
  ASSERT_TRUE(settled(probe));
  EXPECT_EQ(probe->calls, 0);
}

TEST(RunInWorker, ContextsDestroyedAtAnyMomentNeverGetAResult) {
  // Contexts die before, while and after their results arrive; each callback
  // touches its context, so one that ran for a dead context would be caught
  // by the sanitizers, and the count shows none ran.
  constexpr int RUNS = 200;
  auto probe = std::make_shared<Probe>();
  std::atomic<int> delivered_alive{0};
  std::mt19937 random(20261221);
  std::vector<QObject*> contexts;
  for (int i = 0; i < RUNS; ++i) {
    auto* context = new QObject;
    contexts.push_back(context);
    const int spin = int(random() % 2000);
    run_in_worker(
        [spin] {
          volatile unsigned x = 0;
          for (unsigned k = 0; k < unsigned(spin) * 100; ++k) x = x + k;
          return spin;
        },
        context,
        [probe, context, &delivered_alive](int) {
          context->setProperty("delivered", true);
          ++delivered_alive;
          ++probe->calls;
        });
  }
  // Delete them in a random order while the results come in.
  std::shuffle(contexts.begin(), contexts.end(), random);
  int deleted = 0;
  for (QObject* context : contexts) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!context->property("delivered").toBool()) ++deleted;
    delete context;
  }
  ASSERT_TRUE(settled(probe));
  EXPECT_EQ(probe->calls, RUNS - deleted);
  EXPECT_EQ(delivered_alive, RUNS - deleted);
}

}  // namespace
}  // namespace kwillo
