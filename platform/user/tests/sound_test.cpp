// Wave sounds: reading wave images, what plays for sndPlaySound and MessageBeep, the log.
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kernel.h"
#include "mmsystem.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace kestro;

// Writes the low byte first, as RIFF files need, and drops bits above the sixteenth: 0x1234
// becomes 34 12.
void put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Builds on put16 by sending the low half first, so 0x12345678 ends up as 78 56 34 12.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A RIFF WAVE image with the given format and sample bytes.
std::vector<uint8_t> wave(unsigned format, unsigned channels, uint32_t rate, unsigned bits,
                          const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v{'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 for the format chunk
    // with its header, 8 for the data header, then the samples. Four sample bytes give 40, in an
    // image of 48 bytes.
    put32(v, uint32_t(4 + 24 + 8 + data.size()));
    for (char c : std::string("WAVEfmt "))
        v.push_back(uint8_t(c));
    put32(v, 16);
    put16(v, format);
    put16(v, channels);
    put32(v, rate);
    // Bytes per second, then bytes per frame on the next line. Stereo 16-bit at 44100 gives 176400
    // and 4. With 12 bits the frame size rounds down to 1, which is harmless here since that case
    // expects a refusal.
    put32(v, rate * channels * bits / 8);
    put16(v, channels * bits / 8);
    put16(v, bits);
    for (char c : std::string("data"))
        v.push_back(uint8_t(c));
    put32(v, uint32_t(data.size()));
    // No pad byte follows data of odd length, so the three-byte case below also shows that the
    // reader accepts an image without one.
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

TEST(WaveTest, ImagesAreReadOrRefused) {
    struct Case {
        std::vector<uint8_t> image;
        bool ok;
        int channels;
        std::vector<int16_t> samples;
    };
    std::vector<uint8_t> cut = wave(1, 1, 8000, 16, {1, 0, 2, 0});
    // The 48-byte image shrinks to 45, so its data header announces 4 bytes where 1 is left.
    cut.resize(cut.size() - 3); // the data chunk claims more than there is
    // Eight-bit samples are unsigned around 128 and are widened to signed 16 bits: 255 becomes 127
    // << 8 and 0 becomes -128 << 8. Stereo samples stay interleaved, so four bytes at 16 bits give
    // the two values 1 and -1.
    const Case cases[] = {
        {wave(1, 1, 8000, 8, {128, 255, 0}), true, 1, {0, 127 << 8, -128 << 8}},
        {wave(1, 2, 44100, 16, {1, 0, 0xFF, 0xFF}), true, 2, {1, -1}},
        {wave(2, 1, 8000, 16, {0, 0}), false, 0, {}}, // not PCM
        {wave(1, 3, 8000, 16, {0, 0}), false, 0, {}},
        {wave(1, 1, 8000, 12, {0, 0}), false, 0, {}},
        {cut, false, 0, {}},
        {{'R', 'I', 'F', 'F'}, false, 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        sound::Pcm p;
        EXPECT_EQ(sound::parse_wave(cases[i].image.data(), cases[i].image.size(), p), cases[i].ok)
            << "case " << i;
        // After a refusal the contents of p are left unchecked.
        if (!cases[i].ok) continue;
        EXPECT_EQ(p.channels, cases[i].channels) << "case " << i;
        EXPECT_EQ(p.samples, cases[i].samples) << "case " << i;
    }
}

// What the output callback was last given, plus running counts of plays and stop requests.
struct Played {
    int calls = 0, stops = 0;
    size_t samples = 0;
    int rate = 0;
    bool sync = false;
};
Played g_played;

class SoundTest : public ::testing::Test {
  protected:
    // Declared before the desktop, so the temporary home is built first and removed last.
    test::TempHome home;
    testkit::Desktop desktop;
    void SetUp() override {
        g_played = Played{};
        // About a tenth of a second of silence, 128 being the middle of the 8-bit range. The odd
        // count of 1103 makes this file easy to recognise in the tests.
        std::vector<uint8_t> w = wave(1, 1, 11025, 8, std::vector<uint8_t>(1103, 128));
        std::filesystem::create_directories(home.c() + "/WINDOWS");
        std::ofstream(home.c() + "/WINDOWS/DING.WAV", std::ios::binary)
            .write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size()));
        std::ofstream(home.c() + "/WINDOWS/BAD.WAV") << "not a wave";
    }
    void TearDown() override {
        // Removes the callbacks so that the next test begins without an output, as the headless
        // test expects.
        sound::set_output({});
        desktop.stop();
    }
    void listen() {
        // A null Pcm is a request to stop. The second callback stays empty, which still counts as
        // a device able to play.
        sound::set_output({[](const sound::Pcm* p, bool sync, bool) {
                               if (!p) {
                                   ++g_played.stops;
                                   return;
                               }
                               ++g_played.calls;
                               g_played.samples = p->samples.size();
                               g_played.rate = p->rate;
                               g_played.sync = sync;
                           },
                           {}});
    }
};

TEST_F(SoundTest, WaveDevicesAreThoseTheOutputCanPlayOn) {
    struct Case {
        bool output;
        int ready; // -1: the output does not say
        UINT devices;
    } const cases[] = {{false, -1, 0}, {true, -1, 1}, {true, 0, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        sound::Output o;
        if (c.output) o.play = [](const sound::Pcm*, bool, bool) {};
        // Copies the value into the callback, so it does not depend on the loop variable.
        if (c.ready >= 0) o.ready = [r = c.ready] { return r == 1; };
        sound::set_output(o);
        EXPECT_EQ(waveOutGetNumDevs(), c.devices) << c.output << " " << c.ready;
    }
}

TEST_F(SoundTest, HeadlessSoundsAreLoggedAndSilent) {
    EXPECT_EQ(waveOutGetNumDevs(), 0u) << "a silent desktop has no wave device";
    // The checks below match log entries to cases by index, so earlier entries must go.
    win::clear_interactions();
    struct Case {
        const char* sound;
        UINT flags;
        BOOL result;
        int played_file;
    };
    const Case cases[] = {{"C:\\WINDOWS\\DING.WAV", SND_SYNC, TRUE, 1},
                          {"C:\\WINDOWS\\BAD.WAV", SND_ASYNC, TRUE, 0}, // the default instead
                          {"C:\\WINDOWS\\BAD.WAV", SND_NODEFAULT, FALSE, 0},
                          {"C:\\NOWHERE\\X.WAV", SND_NODEFAULT, FALSE, 0}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sndPlaySound(cases[i].sound, cases[i].flags), cases[i].result) << "case " << i;
    auto log = desktop.log();
    // Refused sounds are logged too, one entry per call. The assertion stops the test before
    // log[i] could run past the end.
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(log[i].kind, "Sound") << "case " << i;
        EXPECT_EQ(log[i].text, cases[i].sound) << "case " << i;
        EXPECT_EQ(log[i].answer, cases[i].played_file) << "case " << i;
    }
}

TEST_F(SoundTest, TheOutputPlaysFilesNamedSoundsAndBeeps) {
    listen();
    // The entry holds a file name, a comma and a description; only the part before the comma names
    // the file.
    WriteProfileString("sounds", "SystemExclamation", "C:\\WINDOWS\\DING.WAV,Exclamation");
    ASSERT_TRUE(sndPlaySound("C:\\WINDOWS\\DING.WAV", SND_SYNC));
    EXPECT_EQ(g_played.samples, 1103u);
    EXPECT_EQ(g_played.rate, 11025);
    EXPECT_TRUE(g_played.sync);
    ASSERT_TRUE(sndPlaySound("SystemExclamation", SND_ASYNC));
    EXPECT_EQ(g_played.samples, 1103u);
    // The sample count is the same as after the first call, so the change of this flag is what
    // shows that the named sound reached the output.
    EXPECT_FALSE(g_played.sync);
    // A sound playing asynchronously is not cut off with SND_NOSTOP.
    EXPECT_FALSE(sndPlaySound("C:\\WINDOWS\\DING.WAV", SND_ASYNC | SND_NOSTOP));
    // A null name stops the current sound and reaches the callback as a null Pcm.
    EXPECT_TRUE(sndPlaySound(nullptr, 0));
    EXPECT_EQ(g_played.stops, 1);
    // MessageBeep: the entry of its icon, the tone without one; still logged.
    g_played = Played{};
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(g_played.samples, 1103u);
    // No sounds entry belongs to this value. The rate of 22050 tells the tone from the file, which
    // has 11025.
    MessageBeep(0xFFFF);
    EXPECT_EQ(g_played.calls, 2);
    EXPECT_EQ(g_played.rate, 22050);
    int beeps = 0;
    for (const auto& i : desktop.log())
        beeps += i.kind == "MessageBeep";
    EXPECT_EQ(beeps, 2);
}

TEST_F(SoundTest, WaveImagesInMemory) {
    listen();
    // Forty bytes are 20 values of 16 bits, or 10 stereo frames; the count checked below is of
    // values, not frames.
    std::vector<uint8_t> w = wave(1, 2, 8000, 16, std::vector<uint8_t>(40, 0));
    // With SND_MEMORY the name argument points at the image itself. No length is passed, so the
    // size has to come from the image's own headers.
    EXPECT_TRUE(sndPlaySound(reinterpret_cast<LPCSTR>(w.data()), SND_MEMORY | SND_NODEFAULT));
    EXPECT_EQ(g_played.samples, 20u);
    std::vector<uint8_t> bad(16, 'x');
    EXPECT_FALSE(sndPlaySound(reinterpret_cast<LPCSTR>(bad.data()), SND_MEMORY | SND_NODEFAULT));
}

} // namespace
