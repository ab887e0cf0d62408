// Leaderboard costs: mapping a 10,000-user leaderboard document into the records (bytes and
// rows per second, CPU time), against the bare libraries on the same document in the same run
// (simdjson's DOM parse alone, simdjson's on-demand iteration reading every value, nlohmann-
// json's parse alone), and signing one score post.
#include "bench/anchors/ondemand_walk.hpp"
#include "leaderboard/leaderboard_records.hpp"
#include "leaderboard/server_communicator.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <string>

namespace {

// The document's row count and the items-per-second figure both come from this number, so they
// stay in step when it changes.
constexpr int kUsers = 10000;

// Builds one score entry holding kUsers users. The session suffix starts from a 12-digit number,
// so adding i up to 9999 keeps every session id the same length.
std::string LeaderboardDocument() {
  std::string text = R"({"scores":[{"targetName":"TimeAttack","score":10000,"sessionStart":"2024-05-01T12:00:00Z",)"
                     R"("sessionEnd":"2024-05-01T13:00:00Z","users":[)";
  for (int i = 0; i < kUsers; ++i) {
    // The comma goes before every row but the first, which keeps the array valid JSON without
    // trimming a last one.
    if (i) text += ',';
    const std::string session = "3f2a6c1e-8b7d-4e5f-9a0b-" + std::to_string(100000000000 + i);
    // Scores fall as i grows: row 0 gets 10000 and row 9999 gets 1, so the rows come already
    // ranked.
    text += R"({"userName":"Player )" + std::to_string(i) + R"(","sessionID":")" + session +
            R"(","score":{"targetName":"TimeAttack","score":)" + std::to_string(kUsers - i) + R"(,"sessionId":")" +
            session + R"(","sessionStart":"2024-05-01T12:00:00Z","sessionEnd":"2024-05-01T12:00:30Z"}})";
  }
  return text + "]}]}";
}

void MapTenThousandUsers(benchmark::State& state) {
  const std::string document = LeaderboardDocument();
  for (auto _ : state) {
    // A new record per iteration, so building and destroying its rows is part of the measured
    // time.
    LeaderBoardData data;
    std::string failure = MapLeaderBoardData(document, data);
    benchmark::DoNotOptimize(failure);
    // front() needs at least one score entry; the document carries exactly one.
    benchmark::DoNotOptimize(data.scores.front().users.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.SetItemsProcessed(state.iterations() * kUsers);
  state.counters["document_bytes"] = static_cast<double>(document.size());
}
BENCHMARK(MapTenThousandUsers)->Unit(benchmark::kMillisecond);

void SimdjsonDomParseOnly(benchmark::State& state) {
  const std::string document = LeaderboardDocument();
  // The parser lives outside the loop, so its buffers are reused and later iterations don't pay
  // for allocating them.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    benchmark::DoNotOptimize(parser.parse(document).get(root));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(SimdjsonDomParseOnly)->Unit(benchmark::kMillisecond);

void SimdjsonOnDemandIterationOnly(benchmark::State& state) {
  // On-demand parsing reads past the end of the text and needs padding there; the padded copy is
  // made before the loop and stays out of the time.
  const simdjson::padded_string document(LeaderboardDocument());
  for (auto _ : state) benchmark::DoNotOptimize(WalkOnDemand(document));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.SetLabel(std::string(OnDemandKernel()) + " kernel");
}
BENCHMARK(SimdjsonOnDemandIterationOnly)->Unit(benchmark::kMillisecond);

void NlohmannParseOnly(benchmark::State& state) {
  const std::string document = LeaderboardDocument();
  for (auto _ : state) {
    // Both building the tree and freeing it at the end of the iteration are measured.
    nlohmann::json parsed = nlohmann::json::parse(document);
    benchmark::DoNotOptimize(parsed.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(NlohmannParseOnly)->Unit(benchmark::kMillisecond);

void SignScorePost(benchmark::State& state) {
  // Joined once before the loop, so only the hashing is timed. The fields run in signing order:
  // name, email, session, score, mode, secret, timestamp. The name holds a two-byte UTF-8 letter,
  // so the input is not pure ASCII.
  const std::string signingText = std::string("Zo\xC3\xAB O'Neil") + "zoe@example.com" +
                                  "3f2a6c1e-8b7d-4e5f-9a0b-1c2d3e4f5a6b" + "42" + "TimeAttack" +
                                  "TestSecret-0123456789abcdefghijklmnopqrs" + "1714564800";
  for (auto _ : state) benchmark::DoNotOptimize(ServerCommunicator::GetSHA512_Managed(signingText));
}
BENCHMARK(SignScorePost);

}  // namespace
