#include "online_scores/online_scores.h"

HighScoreMessage OnlineScoreTable[OnlineScoreRows] = {};
char OnlineStatusText[40] = {};
char ServerMessageText[2048] = {};
std::uint8_t OnlineResultsReady = 0;

// The exchange arrives with the network library's reliable connections; until then the
// button does nothing and the step has nothing to run.
void RequestOnlineSubmit() {}
void UpdateHighScoreClient(float, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t,
                           std::int32_t, std::uint8_t) {}
