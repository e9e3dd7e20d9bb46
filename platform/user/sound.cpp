// Wave sounds and MessageBeep's sounds, played by the desktop's audio output and logged.
#include "mmsystem.h"

#include "kernel.h"
#include "kestro/host.h"
#include "kestro/wininternal.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace kestro::sound {
namespace {

Output& output() {
    static Output o;
    return o;
}

// Zero means no sound blocks a SND_NOSTOP request, and 0xFFFFFFFF marks a loop that lasts until a
// later call resets it.
uint32_t g_async_until = 0; // when the last sound played without waiting ends (clock ms)

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Hex bytes 22 56 00 00 read as 0x5622, which is 22050. Working byte by byte lets p be unaligned,
// as chunk fields inside a file can be.
uint32_t le32(const uint8_t* p) {
    return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16);
}

constexpr size_t kMaxWave = 32u << 20; // larger files are not sounds we play

// A short tone, the sound of a beep without a wave file.
Pcm tone() {
    Pcm p;
    p.rate = 22050;
    p.channels = 1;
    const int n = p.rate * 150 / 1000;
    p.samples.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        p.samples[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 800.0 * i / p.rate));
    return p;
}

bool read_wave_file(const std::string& dos_path, Pcm& out) {
    std::string host;
    if (kestro::dos_to_host(dos_path, host) != 0) return false;
    std::ifstream f(host, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    // tellg gives -1 on failure, so the sign has to be tested before the cast to size_t, where -1
    // would become a huge number.
    std::streamoff size = f.tellg();
    if (size <= 0 || size_t(size) > kMaxWave) return false;
    f.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!f.read(reinterpret_cast<char*>(data.data()), size)) return false;
    return parse_wave(data.data(), data.size(), out);
}

// The file of a WIN.INI [sounds] entry ("file,description"), "" when there is none.
std::string sound_entry(const std::string& name) {
    char value[160] = {};
    GetProfileString("sounds", name.c_str(), "", value, sizeof value);
    std::string v = value;
    // "ding.wav ,Ding" yields "ding.wav": the description goes first, then the blanks left at the
    // end.
    size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

void play(const Pcm* pcm, bool sync, bool loop) {
    if (output().play) output().play(pcm, sync, loop);
}

void log_sound(const std::string& what, const std::string& file, UINT flags, bool played) {
    win::Interaction i;
    i.kind = "Sound";
    i.text = what;
    i.caption = file;
    i.style = flags;
    i.answer = played ? 1 : 0;
    win::log_interaction(i);
}

// The default sound: SystemDefault of [sounds], or the tone.
Pcm default_sound() {
    Pcm p;
    std::string file = sound_entry("SystemDefault");
    if (!file.empty() && read_wave_file(file, p)) return p;
    return tone();
}

} // namespace

// Walks the chunks after the 12-byte RIFF header, remembering the format and where the samples
// lie. out is written after the last check, so a false return leaves it as it was.
bool parse_wave(const uint8_t* d, size_t n, Pcm& out) {
    if (!d || n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size leaves out the first 8 bytes of the file. Taking the smaller bound keeps the
    // walk inside the buffer when the header claims more than n.
    size_t end = std::min<size_t>(n, size_t(le32(d + 4)) + 8);
    int channels = 0, bits = 0, rate = 0;
    const uint8_t* samples = nullptr;
    size_t sample_bytes = 0;
    for (size_t at = 12; at + 8 <= end;) {
        const uint8_t* c = d + at;
        size_t len = le32(c + 4);
        // The loop condition guarantees at + 8 <= end, so this subtraction cannot wrap.
        if (len > end - at - 8) return false;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            // The fields read below reach byte 24 of the chunk, which is its 8-byte header plus
            // these 16.
            if (len < 16 || le16(c + 8) != 1) return false; // PCM only
            channels = le16(c + 10);
            rate = int(le32(c + 12));
            bits = le16(c + 22);
        } else if (std::memcmp(c, "data", 4) == 0) {
            samples = c + 8;
            sample_bytes = len;
        }
        // Chunks start on even offsets: a length of 5 moves on 8 + 5 + 1 = 14 bytes.
        at += 8 + len + (len & 1);
    }
    if (!samples || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 1000 ||
        rate > 192000)
        return false;
    out.rate = rate;
    out.channels = channels;
    const size_t frame = size_t(channels) * size_t(bits / 8);
    // Dividing first drops a partial frame: 10 bytes of 16-bit stereo hold two whole 4-byte
    // frames, so 4 samples.
    const size_t count = sample_bytes / frame * size_t(channels);
    out.samples.resize(count);
    // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512; 16-bit ones are already signed.
    for (size_t i = 0; i < count; ++i)
        out.samples[i] =
            bits == 8 ? int16_t((int(samples[i]) - 128) << 8) : int16_t(le16(samples + 2 * i));
    return true;
}

void set_output(Output out) {
    output() = std::move(out);
}

bool has_output() {
    return bool(output().play);
}

void beep(UINT type) {
    if (!has_output()) return;
    std::string name = "SystemDefault";
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        name = "SystemHand";
        break;
    case MB_ICONQUESTION:
        name = "SystemQuestion";
        break;
    case MB_ICONEXCLAMATION:
        name = "SystemExclamation";
        break;
    case MB_ICONASTERISK:
        name = "SystemAsterisk";
        break;
    default:
        break;
    }
    Pcm p;
    // 0xFFFF skips WIN.INI and goes straight to the tone.
    std::string file = type == 0xFFFF ? "" : sound_entry(name);
    if (file.empty() || !read_wave_file(file, p)) p = tone();
    play(&p, false, false);
}

} // namespace kestro::sound

EXPORT BOOL sndPlaySound(LPCSTR sound, UINT flags) {
    using namespace kestro::sound;
    if (!sound) {
        g_async_until = 0;
        play(nullptr, false, false);
        log_sound("", "", flags, false);
        return TRUE;
    }
    if ((flags & SND_NOSTOP) && kestro::clock::now_ms() < g_async_until) return FALSE;
    Pcm pcm;
    std::string what, file;
    bool ok;
    if (flags & SND_MEMORY) {
        what = "(memory)";
        const auto* d = reinterpret_cast<const uint8_t*>(sound);
        // The image's own RIFF size tells how far it reaches.
        ok = std::memcmp(d, "RIFF", 4) == 0 && parse_wave(d, size_t(le32(d + 4)) + 8, pcm);
    } else {
        what = sound;
        // The name is tried as a [sounds] entry first and taken as a file path when there is none.
        file = sound_entry(what);
        if (file.empty()) file = what;
        ok = read_wave_file(file, pcm);
    }
    if (!ok) {
        if (flags & SND_NODEFAULT) {
            log_sound(what, file, flags, false);
            return FALSE;
        }
        pcm = default_sound();
    }
    // ok still says whether the requested sound could be read, even when the default one plays in
    // its place.
    log_sound(what, file, flags, ok);
    const bool async = flags & SND_ASYNC;
    const bool loop = (flags & SND_LOOP) && async;
    // 44100 stereo samples at 22050 Hz are 22050 frames, so 1000 ms.
    uint32_t ms =
        pcm.rate > 0 && pcm.channels > 0
            ? uint32_t(pcm.samples.size() / size_t(pcm.channels) * 1000 / size_t(pcm.rate))
            : 0;
    // A sound that is waited for leaves nothing to protect afterwards, so 0; a loop has no end of
    // its own.
    g_async_until = !async ? 0 : loop ? 0xFFFFFFFFu : kestro::clock::now_ms() + ms;
    play(&pcm, !async, loop);
    return TRUE;
}

// The wave devices a user has: one when the desktop's audio output can play, none on a
// silent desktop.
EXPORT UINT waveOutGetNumDevs() {
    const kestro::sound::Output& o = kestro::sound::output();
    return o.play && (!o.ready || o.ready()) ? 1 : 0;
}
