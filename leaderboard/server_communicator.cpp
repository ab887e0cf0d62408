#include "leaderboard/server_communicator.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/net/signing.hpp"
#include "engine/prefs/preference_store.hpp"
#include "game/session_manager.hpp"
#include "shell/configuration.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <openssl/rand.h>
#include <optional>

namespace {

std::string_view ModeWord(GameMode mode) {
  switch (mode) {
    case GameMode::TimeAttack: return "TimeAttack";
    case GameMode::FreePlay: return "FreePlay";
    case GameMode::None: break;
  }
  return "";
}

// A random (version 4) UUID in its 36-character lower-case form, or nothing when the system's
// random source fails. It comes from the system's source, not the engine's seeded one: the
// service refuses a session id it has seen, and a seed repeats its ids run after run.
std::optional<std::string> NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kDigits[bytes[i] >> 4];
    id += kDigits[bytes[i] & 0x0F];
  }
  return id;
}

// Seconds since 1970-01-01 UTC, truncated toward zero to 32 bits (saturated, not wrapped,
// once the count no longer fits).
std::int32_t UnixSeconds() {
  const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<std::int32_t>(std::clamp<double>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

// `text` as the contents of a JSON string (RFC 8259): quotation mark, reverse solidus and the
// control characters escaped, everything else as it is.
void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kDigits[c >> 4];
          out += kDigits[c & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

// Reads the rows of `text` into `model`; returns the failure's message, empty when the whole
// board was read. Rows read before a failure stay in the model.
std::string ReadRows(std::string_view text, LeaderBoardModel& model) {
  LeaderBoardData data;
  if (std::string failure = MapLeaderBoardData(text, data); !failure.empty()) return failure;
  if (data.scores.empty()) return "the document holds no leaderboard";
  const auto& users = data.scores.front().users;
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (!users[i]) {
      model.LeaderDatas.push_back(LeaderData{0, "", 0});
      continue;
    }
    const User& user = *users[i];
    // A user without a name is left out; the ranks of those after it keep their numbers.
    if (!user.userName || user.userName->empty()) continue;
    if (!user.score) return "user " + std::to_string(i + 1) + " has no score record";
    model.LeaderDatas.push_back(LeaderData{static_cast<std::int32_t>(i + 1), std::string(*user.userName), user.score->score});
  }
  return {};
}

}  // namespace

void ServerCommunicator::Start() { ReadPlayerDetails(); }

void ServerCommunicator::Update() {
  if (engine().input.GetKeyDown(engine::Key::L)) PostDataToServer();
}

void ServerCommunicator::ReadPlayerDetails() {
  auto* preferences = engine().Find<engine::PreferenceStore>();
  const auto read = [&](const char* key, const char* absent) {
    return engine::WellFormedUtf8(preferences ? preferences->GetString(key, absent) : absent);
  };
  userName = read("username", "UserNameIsNotDefined");
  email = read("email", "EmailIsNotDefined");
  number = read("number", "NumberIsNotDefined");
  postal = read("postal", "PostalIsNotDefined");
}

void ServerCommunicator::PostDataToServer() {
  const std::optional<std::string> sessionId = NewSessionId();
  ReadPlayerDetails();
  if (userName == "UserNameIsNotDefined" || email == "EmailIsNotDefined") return;

  const auto* configuration = engine().Find<Configuration>();
  auto* web = engine().Find<engine::WebClient>();
  if (!configuration || configuration->leaderboardUrl.empty() || configuration->signingSecret.empty() || !web) {
    engine::Log::Warning("score post skipped: no leaderboard service configured");
    return;
  }
  auto* session = FieldGoalGame::GameManager::Instance;
  if (!session) {
    engine::Log::Error("score post skipped: no game session in the scene");
    return;
  }
  if (!sessionId) {
    engine::Log::Error("score post skipped: the random source failed to make a session id");
    return;
  }
  const std::string_view mode = ModeWord(session->CurrentGameMode);
  const std::string score = std::to_string(session->KickScore());

  std::string body = "{\"user\": {\"userName\":\"";
  AppendEscaped(body, userName);
  body += "\",\"userEmail\":\"";
  AppendEscaped(body, email);
  body += "\",\"phoneNumber\":\"";
  AppendEscaped(body, number);
  body += "\",\"postalCode\":\"";
  AppendEscaped(body, postal);
  body += "\",\"sessionId\":\"";
  AppendEscaped(body, *sessionId);
  body += "\",\"score\":{\"score\":";
  body += score;
  body += ",\"targetName\":\"";
  AppendEscaped(body, mode);
  body += "\"}}}";

  const std::string ts = std::to_string(UnixSeconds());
  std::string signingText = userName + email + *sessionId + score;
  signingText += mode;
  signingText += configuration->signingSecret;
  signingText += ts;
  const std::string url = configuration->leaderboardUrl + "/argame2/score?ts=" + ts + "&sign=" + GetSHA512_Managed(signingText);
  StartCoroutine(WaitForRequest(web->Post(url, std::move(body), "application/json")));
}

engine::Routine ServerCommunicator::WaitForRequest(engine::WebRequest request) {
  co_await request;
  if (!request.Error().empty()) {
    engine::Log::Error("score post failed, score lost: " + engine::LogExcerpt(request.Error()));
  } else {
    engine::Log::Info("score posted: " + engine::LogExcerpt(request.Text()));
  }
}

void ServerCommunicator::DownloadFreePlayLeaderBoardData() { StartCoroutine(DownlaodLeaderBoardData("FreePlay")); }

void ServerCommunicator::DownloadTimeAttackLeaderBoardData() { StartCoroutine(DownlaodLeaderBoardData("TimeAttack")); }

engine::Routine ServerCommunicator::DownlaodLeaderBoardData(std::string modeWord) {
  LeaderBoardModel model;
  if (modeWord == "FreePlay") model.CurrentGameMode = LeaderBoardGameMode::FreePlay;
  if (modeWord == "TimeAttack") model.CurrentGameMode = LeaderBoardGameMode::TimeAttack;

  const auto* configuration = engine().Find<Configuration>();
  auto* web = engine().Find<engine::WebClient>();
  if (!configuration || configuration->leaderboardUrl.empty() || !web) {
    engine::Log::Warning("leaderboard download skipped: no leaderboard service configured");
  } else {
    engine::WebRequest request = web->Get(configuration->leaderboardUrl + "/argame2/scores/leaderboard/" + modeWord);
    co_await request;
    if (!request.Error().empty())
      engine::Log::Error("leaderboard download (" + modeWord + ") failed: " + engine::LogExcerpt(request.Error()));
    // As the service's contract has it, whatever text arrived is read, error or not.
    if (std::string failure = ReadRows(request.Text(), model); !failure.empty()) {
      engine::Log::Error("leaderboard download (" + modeWord + ") unreadable: " + failure);
    }
  }
  LeaderboardDataDownloadComplete.Invoke(model);
}

std::string ServerCommunicator::GetSHA512_Managed(std::string_view text) { return engine::AsciiSha512Hex(text); }
