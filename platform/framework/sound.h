// The sound manager: sounds read from WAV files, each loaded into a number of buffers so that
// that many copies of it can sound at once. Built on SDL2_mixer: a sound holds its samples once,
// and each of its buffers is a mixer channel of its own.
//
// Order of use: construct a SoundManager, SoundManagerInitialize, optionally
// SoundManagerSetPrimaryBufferFormat, then SoundManagerCreate for each sound. Sounds are freed
// with delete, before or after their manager; deleting the manager closes the audio device and
// silences every sound it made, whose later plays then fail. One manager is open at a time.
//
// With SDL's dummy audio driver (SDL_AUDIODRIVER=dummy) everything loads and plays, silently,
// at the pace of real time.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32/win32.h"

struct WindowHandle;  // the framework's window
struct Mix_Chunk;

// Names a 3-D processing algorithm; there is none here, so only the null one is offered.
struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};
inline constexpr GUID GUID_NULL{};

// Cooperative levels. The device is the process's alone, so the level changes nothing.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

class MultiBufferSound;
struct SoundRequest;

class SoundManager {
  public:
    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

  private:
    friend HRESULT SoundManagerInitialize(SoundManager*, WindowHandle*, DWORD);
    friend HRESULT SoundManagerSetPrimaryBufferFormat(SoundManager*, DWORD, DWORD, DWORD);
    friend HRESULT SoundManagerCreate(SoundManager*, MultiBufferSound**, const wchar_t*, DWORD,
                                      GUID, DWORD);
    friend void SoundManagerCreateAll(SoundManager*, SoundRequest*, std::size_t);
    friend class MultiBufferSound;

    void Close();
    bool TakeChannels(DWORD count, std::vector<int>* channels);
    void ReturnChannels(const std::vector<int>& channels);

    bool open_ = false;
    std::vector<bool> channelTaken_;  // by mixer channel number
    std::vector<MultiBufferSound*> sounds_;
};

class MultiBufferSound {
  public:
    ~MultiBufferSound();
    MultiBufferSound(const MultiBufferSound&) = delete;
    MultiBufferSound& operator=(const MultiBufferSound&) = delete;

  private:
    friend class SoundManager;
    friend HRESULT SoundManagerCreate(SoundManager*, MultiBufferSound**, const wchar_t*, DWORD,
                                      GUID, DWORD);
    friend void SoundManagerCreateAll(SoundManager*, SoundRequest*, std::size_t);
    friend HRESULT MultiBufferSoundPlay(MultiBufferSound*, DWORD, DWORD, LONG, LONG, LONG);
    friend DWORD MultiBufferSoundBufferCount(const MultiBufferSound*);
    friend bool MultiBufferSoundIsBufferPlaying(const MultiBufferSound*, DWORD);
    friend HRESULT MultiBufferSoundStopBuffer(MultiBufferSound*, DWORD);

    MultiBufferSound(SoundManager* manager, Mix_Chunk* chunk, std::vector<int> channels);
    // Makes a loaded chunk (null: E_FAIL) into a sound of `bufferCount` buffers in *sound.
    static HRESULT Adopt(SoundManager* manager, MultiBufferSound** sound, Mix_Chunk* chunk,
                         DWORD bufferCount);
    void Detach();

    SoundManager* manager_;
    Mix_Chunk* chunk_;
    std::vector<int> channels_;  // one mixer channel per buffer, in buffer order
};

// Opens the default audio device. The window and the cooperative level are accepted as the
// game passes them and change nothing. Fails (E_FAIL) when no audio device can be opened or
// another manager holds it; every create then fails.
HRESULT SoundManagerInitialize(SoundManager* manager, WindowHandle* window, DWORD cooperativeLevel);

// Reopens the device with 1 or 2 channels, the rate in samples per second and 8 or 16 bits
// per sample. Only before the first sound is made (E_FAIL after); E_INVALIDARG for a format
// outside those.
HRESULT SoundManagerSetPrimaryBufferFormat(SoundManager* manager, DWORD channels,
                                           DWORD samplesPerSecond, DWORD bitsPerSample);

// Loads the WAV file `fileName` (as the game writes it: "sounds\appear.wav", relative to the
// working folder) into a new sound of `bufferCount` buffers (at least 1) and stores it in
// *sound. The creation flags and the 3-D algorithm are accepted and change nothing: volume,
// frequency and pan stay as recorded. On any failure (no device, a missing or unreadable file)
// *sound is left as it was.
HRESULT SoundManagerCreate(SoundManager* manager, MultiBufferSound** sound, const wchar_t* fileName,
                           DWORD creationFlags, GUID algorithm3D, DWORD bufferCount);

// One sound of a table for SoundManagerCreateAll, with what SoundManagerCreate answered for it.
struct SoundRequest {
    MultiBufferSound** sound;
    const wchar_t* fileName;
    DWORD bufferCount;
    HRESULT result = E_FAIL;
};

// SoundManagerCreate for each request in order, but with the files read and converted side by
// side first: every request ends, and takes its channels, exactly as the calls one by one would.
void SoundManagerCreateAll(SoundManager* manager, SoundRequest* requests, std::size_t count);

// Plays the sound from its start on its first buffer that is not playing. When every buffer
// is playing, draws one number from rand() to choose a buffer, which plays on where it is.
// Priority, flags, volume, frequency and pan are accepted and not applied: a sound plays
// once, as recorded.
HRESULT MultiBufferSoundPlay(MultiBufferSound* sound, DWORD priority, DWORD flags, LONG volume,
                             LONG frequency, LONG pan);

// The number of buffers, whether one of them is playing, and stopping one (for tests and
// tools; the game only plays).
DWORD MultiBufferSoundBufferCount(const MultiBufferSound* sound);
bool MultiBufferSoundIsBufferPlaying(const MultiBufferSound* sound, DWORD buffer);
HRESULT MultiBufferSoundStopBuffer(MultiBufferSound* sound, DWORD buffer);
