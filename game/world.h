// The game's device resources and sounds, made by Game::Init and freed by
// Game::DestroyAllObjects.
#pragma once

#include <vector>

#include "game/sounds.h"
#include "platform/d3d/sprite.h"
#include "platform/framework/sound.h"

// The backdrop: "bitmaps\nebula04.tga", drawn by its own sprite behind everything.
extern ID3DXSprite* BackdropSprite;
extern IDirect3DTexture9* BackdropTexture;

// The mesh files the world is built from: the ship's, then each drone's by type.
std::vector<const wchar_t*> WorldMeshFiles();

// The sound manager and one sound per cue, in loading order; a cue that did not load is null.
extern SoundManager* GameSoundManager;
extern MultiBufferSound* SoundCues[SoundCueCount];

// A cue's file under "sounds\" and how many copies of it can sound at once.
struct SoundCueInfo {
    const wchar_t* file;
    DWORD buffers;
};
extern const SoundCueInfo SoundCueTable[SoundCueCount];

// Starts the sound manager (two channels, 22,050 samples per second, 16 bits) and loads
// every cue; and frees the cues and then the manager.
void LoadSoundCues();
void FreeSoundCues();
