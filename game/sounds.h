// The game's sixteen sound cues, each named by its file under "sounds\".
#pragma once

// In loading order.
enum SoundCue {
    CueGrenadeThrow,     // the ship fires
    CueSmartBomb,        // a smart bomb goes off
    CueExplosionChorus,  // a drone hits the ship
    CueEnterArena,       // the ship enters the arena
    CueAppear,           // a drone spawns during play
    CueExplosionSmall,   // the three kill sounds
    CueExplosionDelayed,
    CueExplosionDerez,
    CueSparkShields,   // a bullet reaches a wall
    CueLevelDefender,  // a game starts
    CueGameOverRobot,  // the last ship is lost
    CueLostSirenFall,  // start-up
    CueBigBonus,       // the bonus counter reaches a million
    CueActivate,       // every thousandth kill
    CueSmartPrime,     // a new rank ahead
    CueGainBonus,      // the top of the table reached
    SoundCueCount
};

// Plays a cue once when its sound was loaded; a cue that did not load is skipped silently.
void PlayCue(SoundCue cue);
