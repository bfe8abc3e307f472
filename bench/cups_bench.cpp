// The time of one readiness query of a "cups:" target and of spooling one label, on a scheduler
// of the bench's own: an idle raw queue, a missing queue, a server that is gone and one that
// does not answer (bounded by the query's budget), and a label's job sent to the queue.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/printer/cups_queue.hpp"
#include "preview/label_stream.hpp"
#include "printing/cups_scheduler.hpp"

namespace {

using lablet::testing::ByteSink;
using lablet::testing::CupsScheduler;

// The benchmarks share one of these through Shared(); they take a non-empty error as a failed
// start and skip instead of timing.
struct Bench {
  std::filesystem::path dir;
  CupsScheduler scheduler;
  ByteSink sink;
  std::string error;
};

// The first call starts the scheduler, before the caller's timing loop; later calls return the
// same Bench. It lives on the heap and is not deleted, so it still exists when the exit handler
// runs.
Bench& Shared() {
  static Bench* bench = [] {
    auto* b = new Bench;
    char name[] = "/tmp/lablet-cups-bench-XXXXXX";
    b->dir = mkdtemp(name);
    if (b->scheduler.Start(b->dir, b->error)) {
      // Given after -p, -E enables the queue and lets it accept jobs. The raw queue sends a job
      // unfiltered to the sink's port.
      b->scheduler.Command("lpadmin -p bench -v socket://127.0.0.1:" +
                           std::to_string(b->sink.Port()) + "/?snmp=false -m raw -E");
    }
    // The lambda captures nothing, as atexit takes a plain function, so it reaches the Bench
    // through Shared(). The error_code form of remove_all keeps a failed removal from throwing out
    // of an exit handler.
    std::atexit([] {
      Shared().scheduler.Stop();
      std::error_code ec;
      std::filesystem::remove_all(Shared().dir, ec);
    });
    return b;
  }();
  return *bench;
}

// Clearing the server set in the library makes it go back to its default, which it takes from
// CUPS_SERVER, so the variable has to be set first.
void UseServer(const std::string& server) {
  setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(nullptr);
}

void QueueState(benchmark::State& state, const std::string& server, const std::string& queue) {
  if (!Shared().error.empty()) {
    state.SkipWithError(Shared().error.c_str());
    return;
  }
  UseServer(server);
  for (auto _ : state) benchmark::DoNotOptimize(lablet::CupsQueueState(queue));
}

void BM_ReadinessOfAnIdleQueue(benchmark::State& state) {
  QueueState(state, Shared().scheduler.Socket(), "bench");
}
BENCHMARK(BM_ReadinessOfAnIdleQueue)->Unit(benchmark::kMillisecond);

void BM_ReadinessOfAMissingQueue(benchmark::State& state) {
  QueueState(state, Shared().scheduler.Socket(), "nosuch");
}
BENCHMARK(BM_ReadinessOfAMissingQueue)->Unit(benchmark::kMillisecond);

void BM_ReadinessWhenTheServerIsGone(benchmark::State& state) {
  QueueState(state, (Shared().dir / "gone.sock").string(), "bench");
}
BENCHMARK(BM_ReadinessWhenTheServerIsGone)->Unit(benchmark::kMillisecond);

void BM_ReadinessWhenTheServerDoesNotAnswer(benchmark::State& state) {
  // Declared here so that it outlives all the queries in QueueState.
  lablet::testing::SilentServer silent;
  QueueState(state, "127.0.0.1:" + std::to_string(silent.Port()), "bench");
}
// Each query waits out its budget, so the count is fixed at a few.
BENCHMARK(BM_ReadinessWhenTheServerDoesNotAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpoolALabel(benchmark::State& state) {
  if (!Shared().error.empty()) {
    state.SkipWithError(Shared().error.c_str());
    return;
  }
  UseServer(Shared().scheduler.Socket());
  lablet::testing::LabelStreamShape shape;
  shape.file_names = 63;
  const std::vector<uint8_t> job = lablet::testing::LabelStream(shape);
  std::string message;
  for (auto _ : state) {
    if (!lablet::CupsSubmitJob("bench", job, message)) {
      state.SkipWithError(message.c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * job.size()));
}
BENCHMARK(BM_SpoolALabel)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
