#include "platform/framework/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/win32/win32.h"

namespace {

// SDL_mixer has one device per process.
SoundManager* OpenManager = nullptr;

constexpr int DefaultRate = 22050;
constexpr Uint16 DefaultFormat = AUDIO_S16SYS;
constexpr int DefaultChannels = 2;
constexpr int MixChunkFrames = 1024;  // about 46 ms at 22,050 Hz

bool OpenDevice(int rate, Uint16 format, int channels) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(rate, format, channels, MixChunkFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void CloseDevice() {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

SoundManager::~SoundManager() {
    Close();
}

void SoundManager::Close() {
    if (!open_) return;
    while (!sounds_.empty()) sounds_.back()->Detach();
    CloseDevice();
    channelTaken_.clear();
    open_ = false;
    OpenManager = nullptr;
}

bool SoundManager::TakeChannels(DWORD count, std::vector<int>* channels) {
    std::vector<int> taken;
    for (size_t i = 0; i < channelTaken_.size() && taken.size() < count; ++i) {
        if (!channelTaken_[i]) taken.push_back(static_cast<int>(i));
    }
    const size_t total = channelTaken_.size() + (count - taken.size());
    if (total > static_cast<size_t>(SDL_MAX_SINT32)) return false;
    // A reopened device starts again with the mixer's default number of channels.
    if (static_cast<size_t>(Mix_AllocateChannels(-1)) < total &&
        static_cast<size_t>(Mix_AllocateChannels(static_cast<int>(total))) < total) {
        return false;
    }
    for (size_t i = channelTaken_.size(); i < total; ++i) taken.push_back(static_cast<int>(i));
    channelTaken_.resize(total, false);
    for (int channel : taken) channelTaken_[static_cast<size_t>(channel)] = true;
    *channels = std::move(taken);
    return true;
}

void SoundManager::ReturnChannels(const std::vector<int>& channels) {
    for (int channel : channels) {
        Mix_HaltChannel(channel);
        channelTaken_[static_cast<size_t>(channel)] = false;
    }
}

MultiBufferSound::MultiBufferSound(SoundManager* manager, Mix_Chunk* chunk,
                                   std::vector<int> channels)
    : manager_(manager), chunk_(chunk), channels_(std::move(channels)) {
    manager_->sounds_.push_back(this);
}

MultiBufferSound::~MultiBufferSound() {
    Detach();
}

// Stops the buffers and frees the samples; what is left answers every call with a failure.
void MultiBufferSound::Detach() {
    if (!manager_) return;
    manager_->ReturnChannels(channels_);
    Mix_FreeChunk(chunk_);
    auto& sounds = manager_->sounds_;
    sounds.erase(std::find(sounds.begin(), sounds.end(), this));
    manager_ = nullptr;
    chunk_ = nullptr;
}

HRESULT SoundManagerInitialize(SoundManager* manager, WindowHandle* /*window*/,
                               DWORD /*cooperativeLevel*/) {
    if (!manager) return E_INVALIDARG;
    if (manager->open_) return S_OK;
    if (OpenManager) return E_FAIL;
    if (!OpenDevice(DefaultRate, DefaultFormat, DefaultChannels)) return E_FAIL;
    manager->open_ = true;
    OpenManager = manager;
    return S_OK;
}

HRESULT SoundManagerSetPrimaryBufferFormat(SoundManager* manager, DWORD channels,
                                           DWORD samplesPerSecond, DWORD bitsPerSample) {
    if (!manager) return E_INVALIDARG;
    if (channels < 1 || channels > 2 || samplesPerSecond < 1000 || samplesPerSecond > 192000 ||
        (bitsPerSample != 8 && bitsPerSample != 16)) {
        return E_INVALIDARG;
    }
    if (!manager->open_ || !manager->sounds_.empty()) return E_FAIL;

    const int rate = static_cast<int>(samplesPerSecond);
    const Uint16 format = bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    const int count = static_cast<int>(channels);
    int oldRate = 0, oldCount = 0;
    Uint16 oldFormat = 0;
    Mix_QuerySpec(&oldRate, &oldFormat, &oldCount);
    if (oldRate == rate && oldFormat == format && oldCount == count) return S_OK;

    // Samples are converted to the device's format as they load, so the device may change
    // only while it has none.
    CloseDevice();
    if (OpenDevice(rate, format, count)) return S_OK;
    if (!OpenDevice(oldRate, oldFormat, oldCount)) {
        manager->open_ = false;
        OpenManager = nullptr;
    }
    return E_FAIL;
}

// The file's samples in the open device's format; null when it does not load. Safe on any
// thread once the device is open: SDL_mixer converts into a chunk of its own.
static Mix_Chunk* LoadChunk(const wchar_t* fileName) {
    return Mix_LoadWAV(NativePath(fileName).c_str());
}

// A loaded chunk made into a sound: channels taken, the sound stored in *sound.
HRESULT MultiBufferSound::Adopt(SoundManager* manager, MultiBufferSound** sound, Mix_Chunk* chunk,
                                DWORD bufferCount) {
    if (!chunk) return E_FAIL;
    std::vector<int> channels;
    if (!manager->TakeChannels(bufferCount, &channels)) {
        Mix_FreeChunk(chunk);
        return E_OUTOFMEMORY;
    }
    *sound = new MultiBufferSound(manager, chunk, std::move(channels));
    return S_OK;
}

HRESULT SoundManagerCreate(SoundManager* manager, MultiBufferSound** sound, const wchar_t* fileName,
                           DWORD /*creationFlags*/, GUID /*algorithm3D*/, DWORD bufferCount) {
    if (!manager || !sound || !fileName || bufferCount == 0) return E_INVALIDARG;
    if (!manager->open_) return E_FAIL;

    return MultiBufferSound::Adopt(manager, sound, LoadChunk(fileName), bufferCount);
}

void SoundManagerCreateAll(SoundManager* manager, SoundRequest* requests, std::size_t count) {
    if (!requests) return;
    const bool ready = manager && manager->open_;
    auto valid = [](const SoundRequest& r) { return r.sound && r.fileName && r.bufferCount != 0; };
    // The first file loads here, before any other thread, so that whatever the mixer and SDL
    // set up on first use is set up once; the rest load on threads of their own. SDL's threads,
    // since a load that fails leaves its message in the thread's SDL storage, which only those
    // free at their end.
    struct Load {
        const wchar_t* name;
        Mix_Chunk* chunk;
    };
    std::vector<Load> loads(count, Load{nullptr, nullptr});
    std::vector<SDL_Thread*> loaders;
    bool first = true;
    for (std::size_t i = 0; ready && i < count; ++i) {
        if (!valid(requests[i])) continue;
        loads[i].name = requests[i].fileName;
        SDL_Thread* thread = nullptr;
        if (!first) {
            thread = SDL_CreateThread(
                [](void* load) {
                    static_cast<Load*>(load)->chunk = LoadChunk(static_cast<Load*>(load)->name);
                    return 0;
                },
                "sound load", &loads[i]);
        }
        // Without a thread (the first, or none to be had) the file loads here.
        if (thread)
            loaders.push_back(thread);
        else
            loads[i].chunk = LoadChunk(loads[i].name);
        first = false;
    }
    for (SDL_Thread* thread : loaders) SDL_WaitThread(thread, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        SoundRequest& r = requests[i];
        if (!manager || !valid(r))
            r.result = E_INVALIDARG;
        else if (!ready)
            r.result = E_FAIL;
        else
            r.result = MultiBufferSound::Adopt(manager, r.sound, loads[i].chunk, r.bufferCount);
    }
}

HRESULT MultiBufferSoundPlay(MultiBufferSound* sound, DWORD /*priority*/, DWORD /*flags*/,
                             LONG /*volume*/, LONG /*frequency*/, LONG /*pan*/) {
    if (!sound) return E_INVALIDARG;
    if (!sound->manager_) return E_FAIL;
    const std::vector<int>& channels = sound->channels_;
    for (int channel : channels) {
        if (Mix_Playing(channel)) continue;
        return Mix_PlayChannel(channel, sound->chunk_, 0) == channel ? S_OK : E_FAIL;
    }
    // Every buffer is busy: one is drawn from the random sequence that the game shares, and
    // being already under way it simply plays on.
    static_cast<void>(channels[static_cast<size_t>(std::rand()) % channels.size()]);
    return S_OK;
}

DWORD MultiBufferSoundBufferCount(const MultiBufferSound* sound) {
    return sound ? static_cast<DWORD>(sound->channels_.size()) : 0;
}

bool MultiBufferSoundIsBufferPlaying(const MultiBufferSound* sound, DWORD buffer) {
    if (!sound || !sound->manager_ || buffer >= sound->channels_.size()) return false;
    return Mix_Playing(sound->channels_[buffer]) != 0;
}

HRESULT MultiBufferSoundStopBuffer(MultiBufferSound* sound, DWORD buffer) {
    if (!sound || buffer >= sound->channels_.size()) return E_INVALIDARG;
    if (!sound->manager_) return E_FAIL;
    Mix_HaltChannel(sound->channels_[buffer]);
    return S_OK;
}
