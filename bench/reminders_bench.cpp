// One scheduler tick over a large reminder store: the scan that every tick makes,
// alone and with a few reminders firing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "reminders/scheduler_tick.h"
#include "shell_core/app_state.h"

namespace q7 {
namespace {

class NullNotifier : public platform::Notifier {
 public:
  Result<void> show(const std::string&, const std::string&) override { return success(); }
};
class NullSound : public platform::Sound {
 public:
  void play_notification_sound() override {}
};
class NullEvents : public fw::AppHandle {
 public:
  std::shared_ptr<fw::Window> get_window(const std::string&) override { return nullptr; }
  Result<void> emit(const std::string&, const OrderedJson&) override { return success(); }
  fw::ListenerId listen(const std::string&, fw::EventHandler) override { return 0; }
  void unlisten(fw::ListenerId) override {}
  void exit(int) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  fw::StateRegistry& states() override { return states_; }
  std::shared_ptr<fw::AppHandle> handle() override { return nullptr; }

 private:
  fw::StateRegistry states_;
};

// The tick's log lines would drown the report.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

constexpr std::int64_t kDay = 86'400;
const UtcTime kNow{1'748'854'800, 0};  // 2025-06-02T09:00:00Z

void fill(AppState& state, std::int64_t count, std::int64_t due) {
  auto store = state.reminders.lock();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string id = "rem_" + std::to_string(1'748'000'000'000 + i) + "_abc1234";
    const bool is_due = i < due;
    (*store)->emplace(id,
                      ScheduledReminder{
                          .id = id,
                          .task_client_id = "task-" + std::to_string(i),
                          .task_text = "Water the plants on the balcony",
                          .reminder_text = std::nullopt,
                          .fire_date = is_due ? kNow : UtcTime{kNow.seconds + 1000 * 365 * kDay, 0},
                          .recurrence = RecurrenceRule{.frequency = "daily"},
                          .created_at = kNow,
                      });
  }
}

// A store of `count` reminders, `due` of them due at kNow, and services that do nothing.
struct TickBench {
  TickBench(std::int64_t count, std::int64_t due) { fill(state, count, due); }
  void tick(UtcTime at) {
    auto outcome = run_scheduler_tick(state, ++tick_number, at, {notifier, sound, events});
    benchmark::DoNotOptimize(outcome);
  }
  AppState state;
  NullNotifier notifier;
  NullSound sound;
  NullEvents events;
  QuietStdout quiet;
  std::uint64_t tick_number = 0;
};

void BM_TickScan(benchmark::State& bench) {
  TickBench fixture(bench.range(0), 0);
  for (auto _ : bench) fixture.tick(kNow);
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}
BENCHMARK(BM_TickScan)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Ten daily reminders fire in every tick; the tick time moves on a day each time so
// the same ten are due again.
void BM_TickFiringTen(benchmark::State& bench) {
  TickBench fixture(bench.range(0), 10);
  for (auto _ : bench) {
    fixture.tick({kNow.seconds + static_cast<std::int64_t>(fixture.tick_number) * kDay, 0});
  }
}
BENCHMARK(BM_TickFiringTen)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace q7

BENCHMARK_MAIN();
