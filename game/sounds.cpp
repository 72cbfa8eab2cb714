// The sixteen sound cues: loaded once at start-up, played by name from everywhere.
#include "game/sounds.h"

#include "game/world.h"
#include "platform/framework/framework.h"

SoundManager* GameSoundManager = nullptr;
MultiBufferSound* SoundCues[SoundCueCount] = {};

// Rows stand in the order of SoundCue: LoadSoundCues uses one index for both this table and
// SoundCues, so a row moved alone would give its cue another file.
const SoundCueInfo SoundCueTable[SoundCueCount] = {
    {L"sounds\\grenadethrow.wav", 10},    {L"sounds\\smartbomb.wav", 1},
    {L"sounds\\explosionchorus.wav", 1},  {L"sounds\\enterarena.wav", 1},
    {L"sounds\\appear.wav", 16},          {L"sounds\\explosionsmall.wav", 5},
    {L"sounds\\explosiondelayed.wav", 5}, {L"sounds\\explosionderez.wav", 5},
    {L"sounds\\sparkshields.wav", 10},    {L"sounds\\leveldefender.wav", 1},
    {L"sounds\\gameoverrobot.wav", 1},    {L"sounds\\lostsirenfall.wav", 1},
    {L"sounds\\bigbonus.wav", 1},         {L"sounds\\activate.wav", 1},
    {L"sounds\\smartprime.wav", 1},       {L"sounds\\gainbonus.wav", 1},
};

void LoadSoundCues() {
    GameSoundManager = new SoundManager;
    // DirectSound lets the primary buffer's format be set only from the priority level upwards, so
    // this call and its level come before the format.
    SoundManagerInitialize(GameSoundManager, FrameworkGetWindow(), DSSCL_PRIORITY);
    SoundManagerSetPrimaryBufferFormat(GameSoundManager, 2, 22050, 16);
    SoundRequest requests[SoundCueCount];
    for (int cue = 0; cue < SoundCueCount; ++cue)
        requests[cue] = {&SoundCues[cue], SoundCueTable[cue].file, SoundCueTable[cue].buffers};
    SoundManagerCreateAll(GameSoundManager, requests, SoundCueCount);
}

void FreeSoundCues() {
    // The loop variable is a reference, so the null lands in the array itself and a later PlayCue
    // returns quietly.
    for (MultiBufferSound*& sound : SoundCues) {
        delete sound;
        sound = nullptr;
    }
    delete GameSoundManager;
    GameSoundManager = nullptr;
}

void PlayCue(SoundCue cue) {
    // The range is tested before the array is indexed; SoundCueCount itself is refused.
    if (cue < 0 || cue >= SoundCueCount || !SoundCues[cue]) return;
    MultiBufferSoundPlay(SoundCues[cue], 0, 0, 0, -1, 0);
}
