/*
 * Exercises the frame layer without a port or a call, by writing its globals and reading them
 * back. A test resets g_frames through InitFrames, plants a remote DIS, lets BuildDCS choose the
 * DCS and steps it down with FallBack. Received bytes go into g_line instead, from where
 * ParseFrame stores frames and CollectFrames interprets them. All tests share these globals, so
 * each starts with its own initialisation.
 */
#include "class1.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace c1;

// A remote DIS FIF: byte 1 rate and resolution bits, byte 2 width/length/scan. The own
// capabilities offer B4 length, so every DCS has length bit 0x08.
struct Dis {
    BYTE b1, b2;
};

// The speed code is not always the bit rate: 14600 stands for V.17 at 14400 and 12200 for 12000.
void start_call(int speed_code, int tx_mask, bool fine_job) {
    InitFrames("KESTRO");
    g_frames.speed_code = speed_code;
    g_frames.tx_mask = tx_mask;
    g_frames.call_mask = tx_mask;
    SetOwnResolution(fine_job);
}

// The mask is worked out from the copied bytes, so the copy must come first.
void take_dis(Dis d) {
    BYTE dis[6] = {0x00, d.b1, d.b2, 0, 0, 0};
    std::memcpy(g_frames.remote_dis, dis, 6);
    g_frames.remote_mask = RemoteMask(g_frames.remote_dis);
}

TEST(Frames, DcsFromRemoteCapabilities) {
    struct Case {
        const char* name;
        int speed_code;
        int mask;
        bool fine;
        Dis remote;
        BYTE dcs1, dcs2;
        int index;
        int min_bytes;
    };
    // The minimum row length is scan time times line rate: 20 ms (0x00) at 4800 bit/s is 96 bits,
    // or 12 bytes.
    const Case cases[] = {
        {"V.29 both sides, 0 ms scan", 9600, 15, false, {0x0E, 0x70}, 0x06, 0xF8, 0, 0},
        {"2400 only remote", 9600, 15, false, {0x02, 0x70}, 0x02, 0xF8, 3, 0},
        {"fine job, remote without fine", 9600, 15, true, {0x0E, 0x70}, 0x06, 0xF8, 0, 0},
        {"fine both", 9600, 15, true, {0x4E, 0x70}, 0x46, 0xF8, 0, 0},
        {"own mask 7200", 9600, 7, false, {0x0E, 0x70}, 0x0E, 0xF8, 1, 0},
        {"scan 0x60 fine: 0x10, 2 x 4", 9600, 15, true, {0x4E, 0x60}, 0x46, 0x98, 0, 8},
        {"scan 0x00 normal 4800: 6 x 2", 9600, 3, false, {0x0E, 0x00}, 0x0A, 0x88, 2, 12},
        {"V.17 14400", 14600, 15, false, {0x2E, 0x70}, 0x22, 0xF8, 5, 0},
        {"V.17 12000 modem", 12200, 15, false, {0x2E, 0x70}, 0x2A, 0xF8, 4, 0},
        {"fast modem, V.29 remote", 14600, 15, false, {0x0E, 0x70}, 0x06, 0xF8, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        start_call(c.speed_code, c.mask, c.fine);
        take_dis(c.remote);
        BuildDCS();
        EXPECT_EQ(g_frames.dcs[1], c.dcs1) << "case " << i << " " << c.name;
        // The top bit of this byte is masked off on both sides, so these cases do not check it.
        EXPECT_EQ(g_frames.dcs[2] & 0x7F, c.dcs2 & 0x7F) << "case " << i << " " << c.name;
        EXPECT_EQ(ModulationOf(g_frames.dcs), c.index) << "case " << i << " " << c.name;
        EXPECT_EQ(g_frames.min_row_bytes, c.min_bytes) << "case " << i << " " << c.name;
    }
}

TEST(Frames, FallBackStepsDownUntil2400Fails) {
    start_call(14600, 15, false);
    take_dis({0x2E, 0x70});
    BuildDCS();
    // Indices do not follow speed: from 14400 (5) the steps go to 4, then jump to 0.
    const int want[] = {4, 0, 1, 2, 3}; // 12000, 9600, 7200, 4800, 2400
    for (size_t i = 0; i < std::size(want); ++i) {
        ASSERT_TRUE(FallBack()) << "step " << i;
        EXPECT_EQ(ModulationOf(g_frames.dcs), want[i]) << "step " << i;
    }
    EXPECT_FALSE(FallBack()) << "no speed below 2400";
}

TEST(Frames, IdentificationXBitAndRemoteId) {
    // The quote does not reach the frame, and the rest goes out last character first, padded to
    // 20.
    InitFrames("AB\"C");
    BYTE tsi[24];
    std::memcpy(tsi, g_templates[T_TSI], 24);
    FillIdentification(tsi);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tsi + 3), 20), "CBA                 ");
    BYTE dcs[24];
    std::memcpy(dcs, g_templates[T_DCS], 24);
    SetXBit(dcs);
    EXPECT_EQ(dcs[2], 0x83);
    g_frames.dis_received = true;
    BYTE mcf[24];
    // Despite its name the buffer holds a CFR, whose 0x84 gains the low X bit.
    std::memcpy(mcf, g_templates[T_CFR], 24);
    SetXBit(mcf);
    EXPECT_EQ(mcf[2], 0x85);
    BYTE csi[24];
    std::memcpy(csi, g_templates[T_CSI], 24);
    SetXBit(csi);
    EXPECT_EQ(csi[2], 0x40) << "identification frames keep their FCF";
    std::memcpy(g_frames.remote_id, "DNE RAF             ", 20);
    EXPECT_EQ(RemoteIdentification(), "FAR END");
}

TEST(Frames, ParseKeepsFramesAndUndoesDleDoubling) {
    InitFrames("X");
    g_frames.count = 0;
    // A doubled 0x10 is one data byte, while 0x10 0x03 ends the frame ahead of the modem's OK. The
    // slot omits the 0xFF address, so 'A' is at index 2 and the single 0x10 at 3.
    const BYTE csi[] = {0xFF, 0x03, 0x40, 'A', 0x10, 0x10, 'B', 0x10, 0x03, '\r', 'O', 'K', '\r'};
    std::memcpy(g_line.buf, csi, sizeof csi);
    g_line.fill = sizeof csi;
    EXPECT_EQ(ParseFrame(), 0) << "a non-final frame";
    ASSERT_EQ(g_frames.count, 1);
    EXPECT_EQ(g_frames.slots[0][3], 0x10);
    EXPECT_EQ(g_frames.slots[0][4], 'B');
    // Control byte 0x13 marks the final frame, so ParseFrame returns its FCF, 0x80, rather than 0.
    const BYTE dis[] = {0x00, 0xFF, 0x13, 0x80, 0x00, 0x0E, 0x70, 0x10, 0x03};
    std::memcpy(g_line.buf, dis, sizeof dis);
    g_line.fill = sizeof dis;
    EXPECT_EQ(ParseFrame(), 0x80);
    EXPECT_EQ(g_frames.count, 2);
    CollectFrames();
    EXPECT_TRUE(g_frames.dis_received);
    EXPECT_EQ(g_frames.remote_mask, 15) << "V.29 and V.27 ter";
    // The line buffer is global; emptying it keeps these bytes from later tests.
    g_line.fill = 0;
}

} // namespace
