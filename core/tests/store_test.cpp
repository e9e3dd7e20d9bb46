#include "home_fixture.h"
#include "store.h"

#include <kscore.h>

#include <cstring>

namespace {

const char* kProfile = R"([Program]
Control=4096
Name=Kestro Pro
Program=Kestro Professional
KsPath=C:\KS
TxPath=C:\KS\TX\
RxPath=D:
DocPath=
VocPath=C:\KS\VOC
[Station]
Control=3
Name=Ann
StationID=+1 555 0100
AreaCode=555
OutSideLine=9
FaxHeader=This header text is far longer than the forty characters a station ID may hold, cut at 79
[Hardware]
Port=2
ModemType=3
Parity=-1
Modem=Virtual Class 1 Modem
[Transmit]
Control=1028
Speed=9600
Retry=3
Prefix=ATD
To=Bob
[Receive]
Rings=2
WaveFile=C:\KS\RING.WAV
[Phones]
Q1name=Office
Q8company=Last Inc
[Driver]
Name=Kestro Pro Driver
Resolution=1
[Cover]
LogoFile=C:\KS\LOGO.BMP
SignatureFile=C:\KS\SIG.BMP
[Databases Version]
Faxdoc=3.00
[ForwardFax]
ForwardAfter=5
FaxPhone=555-0199
[Printer]
PrinterDevice=Kestro Pro Driver
PrinterDriver=KSPRO
PrinterOutput=NONE:
)";

const char* kUsers = R"([Users]
Ann=
[Ann]
Name=Ann
Title=Dr
)";

class Store : public KestroHome {
  protected:
    void load(const std::string& profile = kProfile, const std::string& win_extra = "") {
        write_win_ini(win_extra);
        write_file("KS/KESTRO.INI", profile);
        write_file("KS/ksusers.ini", kUsers);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }
};

TEST_F(Store, LoadsEveryRecord) {
    load();
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    EXPECT_EQ(p.Control, 4096);
    EXPECT_STREQ(p.Program, "Kestro Professional");
    StationProfile s{};
    GETSTATIONPROFILE(&s);
    EXPECT_EQ(s.Control, 3);
    EXPECT_STREQ(s.Name, "Ann");
    EXPECT_STREQ(s.Title, "Dr");
    EXPECT_STREQ(s.StationID, "+1 555 0100");
    EXPECT_STREQ(s.OutSideLine, "9");
    EXPECT_EQ(std::strlen(s.FaxHeader), 79u);
    HardwareProfile h{};
    GETHARDWAREPROFILE(&h);
    EXPECT_EQ(h.Port, 2);
    EXPECT_EQ(h.Parity, -1);
    EXPECT_STREQ(h.Modem, "Virtual Class 1 Modem");
    EXPECT_EQ(ISCAS(), 1);
    TransmitProfile t{};
    GETTRANSMITPROFILE(&t);
    EXPECT_EQ(t.Control, 1028);
    EXPECT_EQ(t.Speed, 9600);
    EXPECT_STREQ(t.To, "Bob");
    QuickPhonesProfile q{};
    GETQPHONESPROFILE(&q);
    EXPECT_STREQ(q.Name[0], "Office");
    EXPECT_STREQ(q.Company[7], "Last Inc");
    ForwardProfile f{};
    GETFORWARDPROFILE(&f);
    EXPECT_EQ(f.ForwardAfter, 5);
    PrinterProfile pr{};
    GETPRINTERPROFILE(&pr);
    EXPECT_STREQ(pr.PrinterOutput, "NONE:");

    struct Case {
        uint16_t item;
        int16_t size;
        const char* expected;
    };
    const Case cases[] = {
        {0xFFFF, 80, "C:\\KS\\KESTRO.INI"},
        {0x002A, 20, "Kestro Professional"},
        {0x00CA, 80, "C:\\KS\\"},
        {0x011A, 80, "C:\\KS\\TX\\"},
        {0x016A, 80, "D:"},
        {0x01BA, 80, "\\"},
        {0x020A, 80, "C:\\KS\\VOC\\"},
        {0x41AC, 80, "C:\\KS\\RING.WAV"},
        {0x6002, 20, "Kestro Pro Driver"},
        {0x7002, 80, "C:\\KS\\LOGO.BMP"},
        {0x8006, 6, "3.00"},
        {0x9054, 40, "555-0199"},
        {0x320A, 40, "Bob"},
        {0x1002, 40, "Ann"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        char dest[100] = {};
        EXPECT_EQ(GETKSPROFILEITEM(dest, cases[i].item, cases[i].size), cases[i].size)
            << "case " << i;
        EXPECT_STREQ(dest, cases[i].expected) << "case " << i;
    }
    EXPECT_STREQ(kscore::store().users_path, "C:\\KS\\ksusers.ini");
}

TEST_F(Store, ProfilePathLength) {
    struct Case {
        size_t length;
        int16_t expected;
    };
    const Case cases[] = {{79, 1}, {80, 0}, {81, 0}, {200, 0}, {0, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string path;
        if (cases[i].length) path = "C:\\" + std::string(cases[i].length - 3 - 4, 'K') + ".INI";
        ASSERT_EQ(path.size(), cases[i].length);
        write_file("WINDOWS/WIN.INI", "[Kestro Pro]\nKestroIni=" + path + "\n");
        EXPECT_EQ(KSCORELIBMAIN(1, nullptr), cases[i].expected) << "case " << i;
        if (cases[i].expected) {
            char dest[80] = "x";
            GETKSPROFILEITEM(dest, 0xFFFF, 80);
            EXPECT_EQ(std::string(dest), path) << "case " << i;
        }
    }
}

TEST_F(Store, MissingProductProfileGivesZerosAndEmptyDirectories) {
    write_win_ini();
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    EXPECT_EQ(p.Control, 0);
    EXPECT_STREQ(p.Name, "");
    EXPECT_STREQ(p.DocPath, "\\");
    StationProfile s{};
    GETSTATIONPROFILE(&s);
    EXPECT_STREQ(s.Name, "");
}

TEST_F(Store, PrinterFromTheWindowsDevice) {
    struct Case {
        const char* device;
        const char* name;
        const char* driver;
        const char* port;
    };
    const Case cases[] = {
        {"HP LaserJet III,HPPCL5,LPT1:", "HP LaserJet III", "HPPCL5", "LPT1:"},
        {"HP LaserJet III", "HP LaserJet III", "", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        load("[Printer]\nControl=1\n", std::string("[windows]\ndevice=") + cases[i].device + "\n");
        PrinterProfile pr{};
        GETPRINTERPROFILE(&pr);
        EXPECT_EQ(pr.Control, 1);
        EXPECT_STREQ(pr.PrinterDevice, cases[i].name) << "case " << i;
        EXPECT_STREQ(pr.PrinterDriver, cases[i].driver) << "case " << i;
        EXPECT_STREQ(pr.PrinterOutput, cases[i].port) << "case " << i;
        const std::string file = read_file("KS/KESTRO.INI");
        EXPECT_NE(file.find(std::string("PrinterDevice=") + cases[i].name + "\n"),
                  std::string::npos)
            << file;
        EXPECT_NE(file.find(std::string("PrinterDriver=") + cases[i].driver + "\n"),
                  std::string::npos)
            << file;
        EXPECT_NE(file.find(std::string("PrinterOutput=") + cases[i].port + "\n"),
                  std::string::npos)
            << file;
    }
    // A device in the product profile wins; WIN.INI is not consulted and nothing is written.
    load("[Printer]\nPrinterDevice=Mine\n", "[windows]\ndevice=Other,DRV,LPT1:\n");
    PrinterProfile pr{};
    GETPRINTERPROFILE(&pr);
    EXPECT_STREQ(pr.PrinterDevice, "Mine");
    EXPECT_STREQ(pr.PrinterDriver, "");
    EXPECT_EQ(read_file("KS/KESTRO.INI"), "[Printer]\nPrinterDevice=Mine\n");
}

TEST_F(Store, SettingAnEqualRecordWritesNothing) {
    load();
    const std::string before = read_file("KS/KESTRO.INI");
    const std::string users_before = read_file("KS/ksusers.ini");
    ProgramProfile p{};
    StationProfile s{};
    HardwareProfile h{};
    TransmitProfile t{};
    ReceiveProfile r{};
    QuickPhonesProfile q{};
    DriverProfile d{};
    CoverProfile c{};
    ForwardProfile f{};
    PrinterProfile pr{};
    GETPROGRAMPROFILE(&p);
    GETSTATIONPROFILE(&s);
    GETHARDWAREPROFILE(&h);
    GETTRANSMITPROFILE(&t);
    GETRECEIVEPROFILE(&r);
    GETQPHONESPROFILE(&q);
    GETDRIVERPROFILE(&d);
    GETCOVERPROFILE(&c);
    GETFORWARDPROFILE(&f);
    GETPRINTERPROFILE(&pr);
    EXPECT_EQ(SETHARDWAREPROFILE(&h), 1);
    EXPECT_EQ(SETTRANSMITPROFILE(&t), 1);
    EXPECT_EQ(SETRECEIVEPROFILE(&r), 1);
    EXPECT_EQ(SETQPHONESPROFILE(&q), 1);
    EXPECT_EQ(SETDRIVERPROFILE(&d), 1);
    EXPECT_EQ(SETCOVERPROFILE(&c), 1);
    EXPECT_EQ(SETFORWARDPROFILE(&f), 1);
    EXPECT_EQ(SETPRINTERPROFILE(&pr), 1);
    // Setters compare with the shared copy, so the backslashes added at load stay unwritten.
    EXPECT_EQ(SETPROGRAMPROFILE(&p), 1);
    EXPECT_EQ(SETSTATIONPROFILE(&s), 1);
    EXPECT_EQ(read_file("KS/KESTRO.INI"), before);
    EXPECT_EQ(read_file("KS/ksusers.ini"), users_before);
    EXPECT_EQ(SETPROGRAMPROFILE(nullptr), 1);
}

TEST_F(Store, OnlyChangedKeysAreWritten) {
    load();
    const std::string before = read_file("KS/KESTRO.INI");
    TransmitProfile t{};
    GETTRANSMITPROFILE(&t);
    t.Speed = 14400;
    EXPECT_EQ(SETTRANSMITPROFILE(&t), 1);
    std::string expected = before;
    expected.replace(expected.find("Speed=9600"), 10, "Speed=14400");
    EXPECT_EQ(read_file("KS/KESTRO.INI"), expected);

    // A key changed by hand keeps its text when the caller passes the old value again.
    std::string edited = expected;
    edited.replace(edited.find("Retry=3"), 7, "Retry=7");
    write_file("KS/KESTRO.INI", edited);
    EXPECT_EQ(SETTRANSMITPROFILE(&t), 1);
    EXPECT_EQ(read_file("KS/KESTRO.INI"), edited);

    HardwareProfile h{};
    GETHARDWAREPROFILE(&h);
    h.MaxTxSpeed = -2;
    std::strcpy(h.Modem, "Other");
    SETHARDWAREPROFILE(&h);
    const std::string after = read_file("KS/KESTRO.INI");
    EXPECT_NE(after.find("MaxTxSpeed=-2\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Modem=Other\n"), std::string::npos) << after;
    HardwareProfile shared{};
    GETHARDWAREPROFILE(&shared);
    EXPECT_EQ(shared.MaxTxSpeed, -2);
    int16_t v = 0;
    GETKSPROFILEITEM(&v, 0x2004, 2);
    EXPECT_EQ(v, -2);
}

TEST_F(Store, SetterDoesNotTouchTheCallersRecordAndCutsUnterminatedText) {
    load();
    CoverProfile c{};
    GETCOVERPROFILE(&c);
    std::memset(c.MesgFile, 'M', sizeof c.MesgFile); // no terminator
    const CoverProfile sent = c;
    SETCOVERPROFILE(&c);
    EXPECT_EQ(std::memcmp(&c, &sent, sizeof c), 0);
    CoverProfile shared{};
    GETCOVERPROFILE(&shared);
    EXPECT_EQ(std::string(shared.MesgFile), std::string(79, 'M'));
    EXPECT_NE(read_file("KS/KESTRO.INI").find("MesgFile=" + std::string(79, 'M') + "\n"),
              std::string::npos);
}

TEST_F(Store, ProgramSetterStoresDirectoriesAsPassed) {
    load();
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.DocPath, "E:\\DOCS");
    SETPROGRAMPROFILE(&p);
    char dest[80];
    GETKSPROFILEITEM(dest, 0x01BA, 80);
    EXPECT_STREQ(dest, "E:\\DOCS");
    EXPECT_NE(read_file("KS/KESTRO.INI").find("DocPath=E:\\DOCS\n"), std::string::npos);
}

} // namespace
