// The lines of particle text on each screen. Still to come.
#include "game/player.h"

void QueueBannerLine(Game&) {}
void QueueHeadUpLines(Game&) {}
void QueueTopLine(Game&, float) {}
void QueueNamePrompt(Game&) {}
void QueueTitleAndTable(Game&) {}
void ScrollTable(Game&, float) {}
void QueueStatusLine(Game&) {}
void TakeOverOnlineTable(Game&) {}
std::int32_t NextRankIndex() {
    return 0;
}
