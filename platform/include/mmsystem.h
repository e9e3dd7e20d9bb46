// Wave sounds: sndPlaySound and the wave output count; MessageBeep's sounds.
#pragma once

#include "user.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr UINT SND_SYNC = 0x0000, SND_ASYNC = 0x0001, SND_NODEFAULT = 0x0002, SND_MEMORY = 0x0004,
               SND_LOOP = 0x0008, SND_NOSTOP = 0x0010;

// Plays a wave file (a DOS path), a sound named in WIN.INI [sounds], or with SND_MEMORY a wave
// image in memory; NULL stops the sound that plays. Unless SND_NODEFAULT, a sound that cannot
// be found or read plays the default sound instead. FALSE when nothing was played.
EXPORT BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound);
// One wave output: the desktop's audio device, or a silent one when there is none.
EXPORT UINT waveOutGetNumDevs();

namespace kestro::sound {

// Sound as 16-bit signed samples, interleaved by channel.
struct Pcm {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Reads a RIFF WAVE image (PCM, 8 or 16 bits, 1 or 2 channels); false for anything else or
// one whose sizes do not add up.
bool parse_wave(const uint8_t* data, size_t size, Pcm& out);

// The audio output of the desktop (the SDL back end sets one): plays pcm, waits until it has
// played when sync, stops what plays for a null pcm; loop repeats until the next call.
// Without an output the desktop is silent; every sound is logged either way. ready tells
// whether the output has a device to play on (opening it when needed); without ready, it has.
struct Output {
    std::function<void(const Pcm* pcm, bool sync, bool loop)> play;
    std::function<bool()> ready;
};
void set_output(Output out);
bool has_output();

// MessageBeep's sound for its type (the [sounds] entries SystemAsterisk ... SystemDefault, a
// tone for 0xFFFF and for sounds that are not set).
void beep(UINT type);

} // namespace kestro::sound
