// T.30 frames, capabilities, DCS choice, fall-back and the training check.
#include "class1.h"

#include <algorithm>
#include <cstring>

namespace c1 {

// Builds, sends, receives and decodes the T.30 control frames, and settles speed and page format
// from them. On the way in, ReceiveFrame gathers raw bytes up to the modem's OK, ParseFrame stores
// them in a slot, and CollectFrames turns the slots into remote capabilities, DCS and
// identification. On the way out, BuildOwnDIS and BuildDCS fill templates that SendFrames copies
// and transmits. g_frames carries the results between these steps, so CollectFrames must run
// before BuildDCS, and BuildDCS before SendTraining.
FrameState g_frames;

namespace {
// length, control, FCF, FIF
const BYTE kTemplates[T_COUNT][24] = {
    {8, 0x13, 0x83, 0x00, 0x46, 0xA8, 0x00},
    {8, 0x13, 0x80, 0x00, 0x4E, 0x88, 0x00},
    {8, 0x13, 0x81, 0x00, 0x4E, 0x88, 0x00},
    {4, 0x13, 0x84},
    {4, 0x13, 0x8E},
    {4, 0x13, 0x2E},
    {4, 0x13, 0x44},
    {4, 0x13, 0xFA},
    {4, 0x13, 0x8C},
    {4, 0x13, 0x4E},
    {4, 0x13, 0xCC},
    {4, 0x13, 0x4C},
    {24, 0x03, 0x42},
    {24, 0x03, 0x41},
    {24, 0x03, 0x40},
};
int port() {
    return g_session.port_id;
}
} // namespace

BYTE g_templates[T_COUNT][24];

// Restores just the three capability templates. The identification templates stay as they are,
// because SetRateMask(9600) also comes through here after InitFrames has run.
void ResetFrames() {
    for (int t : {T_DCS, T_DIS, T_DTC})
        std::memcpy(g_templates[t], kTemplates[t], 24);
    g_frames.tx_mask = g_frames.rx_mask = 15;
    const BYTE own[5] = {0x00, 0x4E, 0xF8, 0x00, 0x00};
    std::memcpy(g_frames.own, own, 5);
}

// Mask bits stand for speeds: 8 is 9600, 4 is 7200, 2 is 4800 and 1 is 2400, so a limit of 4800
// gives mask 3. The rate bits in own[1] are changed to match. Any other speed leaves everything as
// it was.
void SetRateMask(int speed) {
    switch (speed) {
    case 9600:
        ResetFrames();
        break;
    case 7200:
        g_frames.tx_mask = g_frames.rx_mask = 7;
        g_frames.own[1] |= 0x0C;
        break;
    case 4800:
        g_frames.tx_mask = g_frames.rx_mask = 3;
        g_frames.own[1] = BYTE((g_frames.own[1] & ~0x0C) | 0x08);
        break;
    case 2400:
        g_frames.tx_mask = g_frames.rx_mask = 1;
        g_frames.own[1] &= BYTE(~0x0C);
        break;
    default:
        break;
    }
}

void SetOwnResolution(bool fine) {
    // The whole byte is replaced, so both rate bits come back on even after SetRateMask cleared
    // them. The masks keep the limit, and BuildOwnDIS clears the bits again from rx_mask.
    g_frames.own[1] = fine ? 0x4E : 0x0E;
}

void InitFrames(const char* station_id) {
    std::memcpy(g_templates, kTemplates, sizeof g_templates);
    for (int t : {T_TSI, T_CIG, T_CSI})
        std::memset(g_templates[t] + 3, 0, 21);
    ResetFrames();
    std::memset(g_frames.remote_id, 0, sizeof g_frames.remote_id);
    std::memset(g_frames.own_id, 0, sizeof g_frames.own_id);
    g_frames.first_phase_b = true;
    g_frames.dis_received = false;
    size_t n = 0;
    // Quotes are dropped but still count towards the 20 characters examined. An id that ends up
    // empty becomes two blanks.
    for (size_t i = 0; i < 20 && station_id[i]; ++i)
        if (station_id[i] != '"' && station_id[i] != '\'') g_frames.own_id[n++] = station_id[i];
    if (n == 0) std::memcpy(g_frames.own_id, "  ", 2);
    g_frames.v17_mode = 0;
}

// T.30 sends the identification last character first, padded with blanks: "123" goes out as 3, 2,
// 1 and 17 blanks. Masking the low bit lets CSI, CIG and TSI through with or without their X bit;
// other frames are left alone. The buffer must hold 23 bytes.
void FillIdentification(BYTE* frame) {
    BYTE f = frame[2] & 0xFE;
    if (f != 0x40 && f != 0x42) return;
    std::memset(frame + 3, ' ', 20);
    size_t n = std::strlen(g_frames.own_id);
    for (size_t i = 0; i < n && i < 20; ++i)
        frame[3 + i] = BYTE(g_frames.own_id[n - 1 - i]);
}

// Once a DIS has been received, the low bit of the control field is set, so TSI 0x42 goes out as
// 0x43 and MCF 0x8C as 0x8D. The listed codes are exempt, since there the low bit tells two
// different frames apart, such as DIS 0x80 and DTC 0x81.
void SetXBit(BYTE* frame) {
    switch (frame[2]) {
    case 0x20:
    case 0x21:
    case 0x40:
    case 0x41:
    case 0x80:
    case 0x81:
        return;
    default:
        if (g_frames.dis_received) frame[2] |= 1;
    }
}

// Undoes the reversed order used on the line. The sender's padding thereby moves to the front,
// where it is cut off; an id of blanks alone gives an empty string.
std::string RemoteIdentification() {
    std::string r(g_frames.remote_id, strnlen(g_frames.remote_id, 20));
    std::reverse(r.begin(), r.end());
    size_t k = r.find_first_not_of(' ');
    return k == std::string::npos ? std::string() : r.substr(k);
}

// Does more than return the mask: with a speed code above 9600 it also picks v17_mode from the
// remote's bits, or drops speed_code to 9600 when the remote offers neither fast mode. Without
// those bits the mask is 15 for all four speeds, 12 for 9600 and 7200, 3 for 4800 and 2400, or 1
// for 2400 alone.
int RemoteMask(const BYTE* dis) {
    if (g_frames.speed_code > 9600) {
        bool b13 = dis[1] & 0x10, b14 = dis[1] & 0x20;
        if (b13)
            g_frames.v17_mode = 2;
        else if (b14)
            g_frames.v17_mode = 4;
        else
            g_frames.speed_code = 9600;
    }
    bool b11 = dis[1] & 0x04, b12 = dis[1] & 0x08;
    if (b11 && b12) return 15;
    if (b11) return 12;
    if (b12) return 3;
    return 1;
}

void CollectFrames() {
    for (int i = 0; i < g_frames.count; ++i) {
        const BYTE* s = g_frames.slots[i];
        size_t len = g_frames.slot_len[i];
        if (len < 2) continue;
        // A slot begins at the control byte, so the frame code is at index 1 and its data at index
        // 2. The address byte 0xFF is not stored.
        BYTE f = s[1];
        auto fif = [&](BYTE* out, size_t n) {
            std::memset(out, 0, n);
            std::memcpy(out, s + 2, std::min(n, len > 2 ? len - 2 : 0));
        };
        if (f == 0x80 || f == 0x81) {
            if (f == 0x80) g_frames.dis_received = true;
            fif(g_frames.remote_dis, 6);
            g_frames.remote_mask = RemoteMask(g_frames.remote_dis);
        } else if (f == 0x82 || f == 0x83) {
            fif(g_frames.dcs, 6);
        } else if ((f & 0xFE) == 0x40 || (f & 0xFE) == 0x42) {
            BYTE id[20];
            fif(id, 20);
            std::memcpy(g_frames.remote_id, id, 20);
            g_frames.remote_id[20] = 0;
        }
    }
}

void BuildOwnDIS() {
    BYTE* own = g_frames.own;
    int code = g_frames.speed_code;
    if (code == 14600 || code == 12200)
        own[1] = 0x6E;
    else if (code > 9600)
        own[1] = 0x5E;
    else {
        // With rx_mask 3 only bit 0x04 goes, leaving the 4800 capability; with rx_mask 1 both bits
        // go and 2400 remains.
        if (!(g_frames.rx_mask & 12)) own[1] &= BYTE(~0x04);
        if (!(g_frames.rx_mask & 2)) own[1] &= BYTE(~0x08);
    }
    std::memcpy(g_templates[T_DIS] + 3, own, 4);
}

namespace {
// Rate bits for the highest speed both masks allow; 0x01 when none.
BYTE rate_bits(int mask) {
    if (mask & 8) return 0x04;
    if (mask & 4) return 0x0C;
    if (mask & 2) return 0x08;
    if (mask & 1) return 0x00;
    return 0x01;
}
// Gives the speed as a multiple of 2400: 14400 is 6, 12000 is 5, 9600 is 4. BuildDCS multiplies it
// by the bytes one scan line needs at 2400.
int speed_factor(BYTE b1, int code, int mode) {
    if (code > 9600 && mode) return code >= 14500 ? 6 : 5;
    switch (b1 & 0x0C) {
    case 0x04:
        return 4;
    case 0x0C:
        return 3;
    case 0x08:
        return 2;
    default:
        return 1;
    }
}
} // namespace

void BuildDCS() {
    BYTE* d = g_templates[T_DCS] + 3;
    const BYTE* r = g_frames.remote_dis;
    const BYTE* own = g_frames.own;
    d[0] = 0;
    d[1] = 0;
    // 0x80 is the extend bit, announcing that one more byte, d[3], follows.
    d[2] = 0x80;
    d[3] = 0;
    if (g_frames.first_phase_b) {
        if ((r[1] & 0x02) && (own[1] & 0x02))
            d[1] = 0x02;
        else if ((r[0] & 0x10) && !(own[0] & 0x10))
            d[0] = 0x10;
    }
    d[1] |= rate_bits(g_frames.call_mask & g_frames.remote_mask);
    if (g_frames.speed_code > 9600) {
        // The rate field names the speed the modulation index will use.
        bool fast = g_frames.speed_code >= 14500;
        if (g_frames.v17_mode == 2)
            d[1] = BYTE((d[1] & 0x02) | (fast ? 0x10 : 0x18));
        else if (g_frames.v17_mode == 4)
            d[1] = BYTE((d[1] & 0x02) | (fast ? 0x20 : 0x28));
        else if (g_frames.v17_mode)
            g_frames.speed_code = 0;
    }
    // Must come after the fast speeds are set, because those assignments keep only bit 0x02 of
    // d[1] and would wipe the fine bit.
    d[1] |= BYTE(r[1] & own[1] & 0xC0 & 0x40); // fine resolution; 2-D coding never offered
    // The smaller width code of the two sides wins, and 3 is treated like 2: a remote 2 against an
    // own 1 gives 1.
    int rw = r[2] & 3, ow = own[2] & 3;
    d[2] |= BYTE(rw == 0 || ow == 0 ? 0 : (rw == 1 || ow == 1) ? 1 : 2);
    int rl = r[2] & 0x0C, ol = own[2] & 0x0C;
    d[2] |= BYTE(rl == 8 || ol == 8 ? 8 : (rl == 0 || ol == 0) ? 0 : 4);
    int sc = r[2] & 0x70;
    bool fine = d[1] & 0x40;
    int scan = sc;
    // Codes 0x30, 0x60 and 0x50 let a fine line take half the time of a standard one. For 0x30 the
    // result is 0x20 when fine (base 3, or 10 ms) and 0x00 when standard (base 6, or 20 ms).
    if (fine)
        scan = sc == 0x30 ? 0x20 : sc == 0x60 ? 0x10 : sc == 0x50 ? 0x00 : sc;
    else
        scan = sc == 0x30 ? 0x00 : sc == 0x60 ? 0x20 : sc == 0x50 ? 0x40 : sc;
    d[2] |= BYTE(scan);
    int base = scan == 0x00   ? 6
               : scan == 0x10 ? 2
               : scan == 0x20 ? 3
               : scan == 0x40 ? 12
               : scan == 0x70 ? 0
                              : 6;
    // The least number of bytes a row may have so that it lasts the receiver's minimum time. Scan
    // code 0x20 at 9600 gives 3 * 4 = 12 bytes, which is 96 bits or 10 ms.
    g_frames.min_row_bytes = base * speed_factor(d[1], g_frames.speed_code, g_frames.v17_mode);
    std::memcpy(g_frames.dcs, d, 4);
    g_frames.dcs_byte1 = d[1];
}

// The result indexes the carrier tables and the training sizes: 0 to 3 are 9600, 7200, 4800 and
// 2400, 4 is 12000 and 5 is 14400. Changing this order means changing those tables too.
int ModulationOf(const BYTE* dcs) {
    if (g_frames.speed_code <= 9600 || !g_frames.v17_mode) {
        switch (dcs[1] & 0x0C) {
        case 0x00:
            return 3;
        case 0x04:
            return 0;
        case 0x08:
            return 2;
        default:
            return 1;
        }
    }
    return g_frames.speed_code >= 14500 ? 5 : 4;
}

// Sets v17_mode and speed_code as well as returning the index. A rate byte of 0x20 gives n = 8,
// mode 4, code 14500 and index 5. For 0x24, n = 9 gives mode 5 with speed code 9600 and index 0;
// StartReceiveCarrier then uses the mode to choose the V.17 variant of that speed.
int ModeOfDCS(const BYTE* dcs) {
    int n = (dcs[1] >> 2) & 0x0F; // bits 11..14
    int mode = n == 4 ? 2 : n == 6 ? 1 : n == 8 ? 4 : n == 9 ? 5 : n == 10 ? 3 : n == 11 ? 6 : 0;
    g_frames.v17_mode = mode;
    if (mode == 1 || mode == 3) {
        g_frames.speed_code = 12100;
        return 4;
    }
    if (mode == 2 || mode == 4) {
        g_frames.speed_code = 14500;
        return 5;
    }
    g_frames.speed_code = 9600;
    return ModulationOf(dcs);
}

// Moves the DCS one speed down and returns false when no slower common speed is left. 14500 goes
// to 12100; the next step gives 9700, which is below 12000 and becomes plain 9600. From there the
// current rate is struck from call_mask, so mask 15 becomes 7 and the choice falls to 7200.
bool FallBack() {
    BYTE* d = g_templates[T_DCS] + 3;
    if (g_frames.speed_code > 9600 && g_frames.v17_mode) {
        g_frames.speed_code -= 2400;
        d[1] &= BYTE(~0x3C);
        // the codes of the fast modes (12100 .. 14600) never land on 9600 exactly
        if (g_frames.speed_code < 12000) {
            g_frames.speed_code = 9600;
            d[1] |= 0x04;
            g_frames.v17_mode = 0;
        } else if (g_frames.v17_mode == 2) {
            d[1] |= 0x18;
        } else {
            d[1] |= 0x28;
        }
    } else {
        int rate = (d[1] & 0x0C) == 0x04   ? 8
                   : (d[1] & 0x0C) == 0x0C ? 4
                   : (d[1] & 0x0C) == 0x08 ? 2
                                           : 1;
        if (rate == 1) return false;
        g_frames.call_mask &= ~rate;
        d[1] = BYTE((d[1] & ~0x0C) | rate_bits(g_frames.call_mask & g_frames.remote_mask));
        if (rate_bits(g_frames.call_mask & g_frames.remote_mask) == 0x01) return false;
    }
    std::memcpy(g_frames.dcs, d, 4);
    return true;
}

// Returns the frame code only for a final frame (control 0x13). A frame with control 0x03 is
// stored but gives 0, which makes ReceiveFrame ask for the next one. Beyond seven frames the slots
// stay unchanged, though a final code is still returned.
int16_t ParseFrame() {
    BYTE* b = g_line.buf;
    size_t n = g_line.fill;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (b[i] != 0xFF || (b[i + 1] != 0x13 && b[i + 1] != 0x03)) continue;
        bool final = b[i + 1] == 0x13;
        int16_t fcf = final && i + 2 < n ? int16_t(b[i + 2]) : 0;
        if (g_frames.count < 7) {
            BYTE* slot = g_frames.slots[g_frames.count];
            size_t k = 0;
            for (size_t j = i + 1; j < n && k < 52; ++j) {
                if (b[j] == 0x10 && j > i + 1 && b[j - 1] == 0x10) continue;
                slot[k++] = b[j];
            }
            g_frames.slot_len[g_frames.count] = k;
            ++g_frames.count;
        }
        return fcf;
    }
    return 0;
}

// Where the search for the modem's "OK" goes on; data read before the wait counts too.
size_t g_scan = 0;

// Reads the port directly instead of through ReadModemLine, which would strip carriage returns or
// line feeds out of the binary frame data.
bool FrameComplete() {
    size_t old = std::min(g_scan, g_line.fill);
    COMSTAT st{};
    GetCommError(port(), &st);
    size_t room = sizeof g_line.buf - g_line.fill;
    if (st.cbInQue && room) {
        int got =
            ReadComm(port(), g_line.buf + g_line.fill, int(std::min<size_t>(st.cbInQue, room)));
        if (got > 0) g_line.fill += size_t(got);
    }
    size_t from = old >= 2 ? old - 2 : 0;
    g_scan = g_line.fill;
    const BYTE* b = g_line.buf;
    for (size_t i = from; i + 2 < g_line.fill; ++i) {
        if (b[i] != 'O' || b[i + 1] != 'K') continue;
        bool done;
        if (g_line.lf_mode) // bytes the line reader took have lost their carriage returns
            done =
                b[i + 2] == '\n' || (b[i + 2] == '\r' && i + 3 < g_line.fill && b[i + 3] == '\n');
        else
            done = b[i + 2] == '\r';
        if (done) {
            PauseMs(g_line.lf_mode ? 2 : 4);
            return true;
        }
    }
    return false;
}

// The first template byte is a length that counts itself and one more: 8 sends indexes 1 to 6. DLE
// inside the data is doubled, since DLE ETX marks the end for the modem. The largest template
// grows to at most 47 bytes, well within the buffer.
int SendFrame(const BYTE* tmpl) {
    BYTE out[80];
    size_t k = 0;
    out[k++] = 0xFF;
    for (int i = 1; i < tmpl[0] - 1; ++i) {
        out[k++] = tmpl[i];
        if (tmpl[i] == 0x10) out[k++] = 0x10;
    }
    out[k++] = 0x10;
    out[k++] = 0x03;
    DWORD start = NowMs();
    for (;;) {
        COMSTAT st{};
        GetCommError(port(), &st);
        // Waits until the queue can take the whole frame, so that one write is enough.
        if (st.cbOutQue + k <= g_session.buf_size[0]) break;
        if (DWORD(NowMs() - start) > 5000) return 0;
        PauseMs(1);
    }
    int w = WriteComm(port(), out, int(k));
    return w == int(k) ? 1 : 0;
}

int SendFrames(bool switch_first, std::initializer_list<const BYTE*> frames) {
    FlushComm(port(), 0);
    FlushComm(port(), 1);
    bool need = switch_first;
    for (const BYTE* f : frames) {
        // A null pointer ends the list early, so frames after it are not sent.
        if (!f) break;
        if (need) {
            FlushInput(true);
            PauseMs(30);
            WriteModemCommand("AT+FTH=3\r");
            if (WaitForResult(3500, "CONNECT") != 1) return -1;
        }
        BYTE frame[24];
        // Works on a copy, because the identification and X bit must not stay in the shared
        // template. Each pointer must have 24 readable bytes behind it.
        std::memcpy(frame, f, 24);
        FillIdentification(frame);
        SetXBit(frame);
        if (!SendFrame(frame)) return 0;
        int r = WaitForResult(3500, nullptr);
        need = r != 49; // "OK": the modem ended the transmission
    }
    return 1;
}

// After a failure the bare AT brings the modem back to command mode, so the next attempt has to
// switch the carrier on again. The whole list is then repeated from its first frame, up to four
// attempts in all.
int SendFramesRetry(bool switch_first, std::initializer_list<const BYTE*> frames) {
    for (int i = 0; i < 4; ++i) {
        if (SendFrames(switch_first, frames) == 1) return 1;
        WriteModemCommand("AT\r");
        DrainResponses(500);
        FlushInput(false);
        switch_first = true;
    }
    return 0;
}

// The slot count is reset only here, so the optional frames and the final one of a sequence pile
// up for CollectFrames. Pass false when the modem is already receiving frames, as asking again
// would discard the input.
WORD ReceiveFrame(bool send_frh) {
    g_frames.count = 0;
    g_scan = 0;
    DWORD deadline;
    bool lost = false;
    auto ask = [&]() {
        NoteWaitingLines();
        FlushInput(true);
        PauseMs(30);
        WriteModemCommand("AT+FRH=3\r");
        std::string answer;
        bool ok = WaitForResult(3500, "CONNECT", &answer) == 1;
        lost = !ok && LineLost(answer);
        // Without a CONNECT the deadline is now, so the wait below ends almost at once with
        // 0xF000.
        deadline = ok ? NowMs() + 3500 : NowMs();
        g_scan = 0;
    };
    if (send_frh)
        ask();
    else
        deadline = NowMs() + 3500;
    if (lost) return kLineLost;
    for (;;) {
        while (!FrameComplete()) {
            const int32_t left = int32_t(deadline - NowMs());
            if (left < 0) {
                WriteModemCommand("AT\r");
                DrainResponses(500);
                return 0xF000;
            }
            // a full buffer without the modem's OK is not read further: no input wakes it
            if (g_line.fill == sizeof g_line.buf)
                PauseMs(1);
            else
                AwaitInput(DWORD(left) + 1);
        }
        int16_t fcf = ParseFrame();
        if (fcf) {
            EmptyLineBuffer();
            return WORD(fcf);
        }
        if (int32_t(NowMs() - deadline) > 500) return 0xF000;
        ask();
        if (lost) return kLineLost;
    }
}

int SendTraining() {
    FlushComm(port(), 0);
    FlushComm(port(), 1);
    PauseMs(50);
    int index = ModulationOf(g_frames.dcs);
    bool sw = g_session.flow_control & 2;
    if (sw) SetSoftwareFlow(g_session, 1);
    if (!StartTransmitCarrierRetry(index, true)) {
        if (sw) SetSoftwareFlow(g_session, 0);
        return 0;
    }
    // Slightly more than 1.5 seconds of zeros for each modulation index: at 9600 that time takes
    // 1800 bytes, and 1850 are sent.
    static const int kSizes[6] = {1850, 1495, 990, 495, 2350, 2830};
    int size = kSizes[std::clamp(index, 0, 5)];
    std::vector<BYTE> block(size_t(size), 0);
    // DLE ETX ends the data; without it the modem would keep the carrier up and not answer OK.
    block[size_t(size - 2)] = 0x10;
    block[size_t(size - 1)] = 0x03;
    int16_t w = WriteModemData(g_session, block.data(), block.size());
    int result = 1;
    if (w) result = 0;
    if (result) {
        WaitOutputEmpty(2100);
        if (WaitForResult(3500, "OK") == -1) result = 0;
    }
    if (sw) SetSoftwareFlow(g_session, 0);
    return result;
}

// Judges the training by the number of bytes waiting in the port, which are left unread until the
// verdict. At 9600 the count must lie between 1620 and 2178. The port's input queue must therefore
// hold at least 2430 bytes for 14400 to pass.
int CheckTraining() {
    int index = ModeOfDCS(g_frames.dcs);
    if (StartReceiveCarrier(index, true) != 1) return 0;
    static const unsigned kLow[6] = {1620, 1215, 810, 405, 2025, 2430};
    static const unsigned kHigh[6] = {2178, 1644, 1089, 544, 2600, 3200};
    int i = std::clamp(g_line.last_rx_index, 0, 7);
    // Receive indexes 6 and 7 are the same speeds as 4 and 5, so they share those limits.
    if (i > 5) i -= 2;
    DWORD start = NowMs();
    for (;;) {
        COMSTAT st{};
        GetCommError(port(), &st);
        bool in = st.cbInQue >= kLow[i] && st.cbInQue <= kHigh[i];
        if (in) {
            FlushInput(true);
            return 1;
        }
        if (DWORD(NowMs() - start) >= 2500) {
            FlushInput(true);
            return 0;
        }
        PauseMs(2);
    }
}

} // namespace c1
