// The kicking game's client of the online leaderboard service: posts the signed score at the
// end of a game (and on the L key) and downloads a mode's leaderboard for the leaderboard
// screen. A component of the game scene; main thread only. It needs the engine services
// engine::WebClient, engine::PreferenceStore and Configuration (the service's base address
// and signing secret); each request runs in a routine owned by this component.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/event.hpp"
#include "engine/core/registry.hpp"
#include "engine/core/routine.hpp"
#include "engine/net/web_request.hpp"
#include "game/game_types.hpp"
#include "leaderboard/leaderboard_records.hpp"

#include <string>
#include <string_view>

class ServerCommunicator : public engine::Component, public engine::Registry<ServerCommunicator> {
public:
  /// The player's details as last read from the preference store (any byte that is not
  /// well-formed UTF-8 replaced by U+FFFD, so that the body and the signature agree).
  std::string userName;
  std::string email;
  std::string number;
  std::string postal;

  /// Told once for every download started, when its response has been handled (or has
  /// failed), with the requested mode and the rows read, in ranking order.
  engine::Event<const LeaderBoardModel&> LeaderboardDataDownloadComplete;

  void Start() override;
  /// Posts the score when the L key went down this frame.
  void Update() override;

  /// Posts the current game's score with the player's details, signed; returns at once.
  /// Skipped silently while the name or e-mail is not stored, and with one log line when no
  /// service address or secret is configured.
  void PostDataToServer();
  void DownloadFreePlayLeaderBoardData();
  void DownloadTimeAttackLeaderBoardData();
  /// Downloads the leaderboard named by `modeWord` ("FreePlay" or "TimeAttack") and tells
  /// LeaderboardDataDownloadComplete.
  engine::Routine DownlaodLeaderBoardData(std::string modeWord);
  /// Waits for a posted score's request and logs its error or its response text.
  engine::Routine WaitForRequest(engine::WebRequest request);

  /// SHA-512 of the ASCII form of `text` ("?" for each character outside 7-bit ASCII), as
  /// 128 lower-case hexadecimal digits.
  static std::string GetSHA512_Managed(std::string_view text);

private:
  void ReadPlayerDetails();
};
