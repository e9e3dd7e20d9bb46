// The real add-in, loaded from the program directory, against the add-in host's model.
#include "ksexcel.h"
#include "pool.h"

#include "kernel.h"
#include "task.h"
#include <kestro/testenv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kestro;

// The length goes into one byte, so this suits texts of at most 255 characters.
std::string counted(const std::string& s) {
    return std::string(1, char(s.size())) + s;
}

// Each test gets a fresh home directory, a task, a host session and the loaded add-in. The entries
// are called through exported names, as the host would call them, and the effects are read from
// the host's model.
class Addin : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        task::attach("EXCEL");
        start_session();
        lib_ = LoadLibrary("KSEXCEL.XLL");
        // LoadLibrary reports failure by a value below 32, and the entries cannot be looked up
        // without the library.
        ASSERT_GE(lib_, 32);
        open = entry<int16_t (*)()>("XLAUTOOPEN");
        close = entry<int16_t (*)()>("XLAUTOCLOSE");
        send = entry<int16_t (*)()>("FKESTROSEND");
        remove = entry<int16_t (*)()>("FKESTROREMOVE");
        add = entry<int16_t (*)()>("XLAUTOADD");
        autoregister = entry<XLOPER* (*)(XLOPER*)>("XLAUTOREGISTER");
        info = entry<XLOPER* (*)(XLOPER*)>("XLADDINMANAGERINFO");
    }
    // Undoes the setup in reverse, starting with the session, whose print callback points into
    // this fixture.
    void TearDown() override {
        xll::end();
        FreeLibrary(lib_);
        task::detach();
        home_.reset();
    }
    void start_session() {
        xll::Session s;
        s.addin_path = "C:\\KESTRO\\KSEXCEL.XLL";
        s.sheet_file = "C:\\SHEET.CSV";
        s.settings = "C:\\WINDOWS\\KSXLL.INI";
        // Stands in for the printing itself. It notes which device is current at that moment,
        // which shows whether the add-in switched printers before printing, and lets a test choose
        // success or failure.
        s.print = [this](const xll::Session&) {
            char d[128] = "";
            GetProfileString("windows", "device", "", d, sizeof d);
            printed_on_.push_back(d);
            return print_ok_;
        };
        xll::begin(s);
    }
    template <typename F> F entry(const char* name) {
        // A missing export is reported by name, but the null pointer is still returned and the
        // setup goes on.
        auto f = reinterpret_cast<F>(GetProcAddress(lib_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    static std::string device() {
        char d[128] = "";
        // The default text tells a missing device entry apart from one that is set.
        GetProfileString("windows", "device", "<none>", d, sizeof d);
        return d;
    }

    std::unique_ptr<test::TempHome> home_;
    HINSTANCE lib_ = 0;
    int16_t (*open)() = nullptr, (*close)() = nullptr, (*send)() = nullptr, (*remove)() = nullptr,
            (*add)() = nullptr;
    XLOPER* (*autoregister)(XLOPER*) = nullptr;
    XLOPER* (*info)(XLOPER*) = nullptr;
    std::vector<std::string> printed_on_;
    bool print_ok_ = true;
};

TEST_F(Addin, OpenedTwiceHasOneMenu) {
    EXPECT_EQ(open(), 1);
    // The second open registers both functions again, yet the model must still hold two entries
    // and one menu, because the add-in looks for its menu before adding it.
    EXPECT_EQ(open(), 1);
    const xll::Model& m = xll::model();
    ASSERT_EQ(m.registered.size(), 2u);
    EXPECT_EQ(m.registered[0].procedure, "fKestroSend");
    EXPECT_EQ(m.registered[0].type, "A");
    EXPECT_EQ(m.registered[0].macro_type, 2);
    EXPECT_EQ(m.registered[0].category, "Kestro Add-In");
    EXPECT_EQ(m.registered[1].shortcut, "r");
    ASSERT_EQ(m.bar1.size(), 1u);
    EXPECT_EQ(m.bar1[0].name, "&Kestro");
    ASSERT_EQ(m.bar1[0].items.size(), 2u);
    EXPECT_EQ(m.bar1[0].items[0][0], "&Send");
    EXPECT_EQ(m.bar1[0].items[0][1], "fKestroSend");
    EXPECT_EQ(m.bar1[0].items[1][3], "Remove the Kestro Pro XLL add-in Menu");
    // The host keeps its model: a new session opening the add-in again adds no second menu.
    xll::end();
    start_session();
    EXPECT_EQ(xll::model().bar1.size(), 1u);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(xll::model().bar1.size(), 1u);
    EXPECT_EQ(xll::model().registered.size(), 2u);
    // Remove takes everything back.
    EXPECT_EQ(remove(), 1);
    EXPECT_TRUE(xll::model().registered.empty());
    EXPECT_TRUE(xll::model().bar1.empty());
    EXPECT_TRUE(xll::model().names.empty());
    // Adding only shows a message; registration and the menu belong to opening.
    EXPECT_EQ(add(), 1);
    ASSERT_EQ(xll::model().alerts.size(), 1u);
    EXPECT_EQ(xll::model().alerts[0], "KSEXCEL.XLL has been loaded!");
}

TEST_F(Addin, RegisterByName) {
    struct Case {
        std::string counted;
        const char* registers; // nullptr: #VALUE!
    };
    // The first two names differ from the registered ones in case only. The next two are one
    // character short and one too long. The last has a length byte of 5, so the add-in sees
    // "fKest", which matches nothing.
    const Case cases[] = {
        {counted("FKESTROSEND"), "fKestroSend"},
        {counted("fkestroremove"), "fKestroRemove"},
        {counted("fKestroSen"), nullptr},
        {counted("fKestroSendX"), nullptr},
        // The length byte counts: what follows it is not read.
        {std::string(1, char(5)) + "fKestroSend", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted.substr(1));
        // Emptied for each case, so that a registration left from the case before cannot count for
        // this one.
        xll::model().registered.clear();
        XLOPER name{};
        name.val.str = reinterpret_cast<unsigned char*>(const_cast<char*>(c.counted.data()));
        name.xltype = xltypeStr;
        const XLOPER* r = autoregister(&name);
        if (c.registers) {
            // The unary plus hands the macro a promoted value instead of a reference to the
            // record's field.
            EXPECT_EQ(+r->xltype, xltypeNum);
            ASSERT_EQ(xll::model().registered.size(), 1u);
            EXPECT_EQ(xll::model().registered[0].procedure, c.registers);
        } else {
            EXPECT_EQ(+r->xltype, xltypeErr);
            EXPECT_EQ(+r->val.err, xlerrValue);
            EXPECT_TRUE(xll::model().registered.empty());
        }
    }
}

TEST_F(Addin, ManagerInfo) {
    // The text record below points into this string, so it has to live as long as the cases do.
    const std::string one = counted("1");
    struct Case {
        XLOPER action;
        bool name;
    };
    XLOPER i1{}, i2{}, n1{}, s1{}, err{};
    i1.val.w = 1, i1.xltype = xltypeInt;
    i2.val.w = 2, i2.xltype = xltypeInt;
    n1.val.num = 1.0, n1.xltype = xltypeNum;
    s1.val.str = reinterpret_cast<unsigned char*>(const_cast<char*>(one.data())),
    s1.xltype = xltypeStr;
    err.val.err = 7, err.xltype = xltypeErr;
    // The integer 1, the number 1.0 and the text "1" all coerce to 1 and get the name. The integer
    // 2 is the wrong action, and an error value gives no usable integer; both return #VALUE!.
    const Case cases[] = {{i1, true}, {n1, true}, {s1, true}, {i2, false}, {err, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The entry takes a pointer to a record it may change, so each case passes a copy.
        XLOPER a = cases[i].action;
        const XLOPER* r = info(&a);
        if (cases[i].name) {
            ASSERT_EQ(+r->xltype, xltypeStr) << "case " << i;
            EXPECT_EQ(xll::text_of(*r), "Kestro Manager");
        } else {
            EXPECT_EQ(+r->xltype, xltypeErr) << "case " << i;
            EXPECT_EQ(+r->val.err, xlerrValue);
        }
    }
}

// The sheet goes to the fax printer driver, and Excel's printer comes back whatever happens.
TEST_F(Addin, SendPrintsOnTheFaxDriverAndRestoresThePrinter) {
    struct Case {
        const char* device;     // [windows] device before, nullptr = none
        const char* fax_driver; // [devices] Kestro Pro Driver, nullptr = not installed
        bool print_ok;
        int16_t result;
        const char* printed_on; // nullptr: nothing printed
        const char* after;
    };
    // The cases are a print that succeeds, one that fails, a fax driver that is not installed, and
    // no printer set beforehand. The second must still restore the printer. The third must leave
    // it alone and print nothing. In the last there is nothing to go back to, so the fax driver
    // stays the current device.
    const Case cases[] = {
        {"Laser,HPPCL,LPT1:", "KSPRO,FAX:", true, 1,
         "Kestro Pro Driver,KSPRO,FAX:", "Laser,HPPCL,LPT1:"},
        {"Laser,HPPCL,LPT1:", "KSPRO,FAX:", false, 0,
         "Kestro Pro Driver,KSPRO,FAX:", "Laser,HPPCL,LPT1:"},
        {"Laser,HPPCL,LPT1:", nullptr, true, 0, nullptr, "Laser,HPPCL,LPT1:"},
        {nullptr, "KSPRO,FAX:", true, 1,
         "Kestro Pro Driver,KSPRO,FAX:", "Kestro Pro Driver,KSPRO,FAX:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device ? c.device : "-") + " " +
                     (c.fax_driver ? c.fax_driver : "-"));
        // The add-in restores by name and port only, "Laser on LPT1:", while the expected device
        // line also has the driver HPPCL, which this entry holds.
        WriteProfileString("devices", "Laser", "HPPCL,LPT1:");
        // A null value deletes the key, which is how a case says that the driver or the device is
        // absent.
        WriteProfileString("devices", "Kestro Pro Driver", c.fax_driver);
        WriteProfileString("windows", "device", c.device);
        // The fixture is shared by all the cases, so the list of prints starts empty for each.
        printed_on_.clear();
        print_ok_ = c.print_ok;
        EXPECT_EQ(send(), c.result);
        if (c.printed_on) {
            ASSERT_EQ(printed_on_.size(), 1u);
            EXPECT_EQ(printed_on_[0], c.printed_on);
        } else {
            EXPECT_TRUE(printed_on_.empty());
        }
        EXPECT_EQ(device(), c.after);
    }
}

TEST(AddinPool, AFullPoolGivesMissingRecords) {
    // The pool is static and may hold records from earlier use; the count below needs it empty.
    ksexcel::release();
    std::vector<XLOPER*> got;
    // Takes records until one comes back as missing, which is the only sign of a full pool. The
    // check on the used size stops the loop if the pool ever ran past its end.
    for (;;) {
        XLOPER* x = ksexcel::integer(7);
        if (x->xltype == xltypeMissing) break;
        EXPECT_EQ(+x->val.w, 7);
        got.push_back(x);
        ASSERT_LE(ksexcel::used(), ksexcel::kPoolSize);
    }
    // The division rounds down: records of 12 bytes would fit 85 times and leave 4 bytes unused.
    // Both this count and the spacing below expect records packed without gaps.
    EXPECT_EQ(got.size(), ksexcel::kPoolSize / sizeof(XLOPER));
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(reinterpret_cast<char*>(got[i]) - reinterpret_cast<char*>(got[i - 1]),
                  std::ptrdiff_t(sizeof(XLOPER)));
    ksexcel::release();
    // After a release the pool must give real records again, not go on returning the missing one.
    EXPECT_EQ(+ksexcel::integer(3)->xltype, xltypeInt);
    ksexcel::release();
}

// The host refuses records it cannot read.
TEST(AddinHost, BadRecordsAreRefused) {
    test::TempHome home;
    xll::begin({});
    XLOPER bad_type{}, null_str{}, empty_multi{}, nested{}, good{};
    // 3 has the bits of both number and text set, so it names no single type.
    bad_type.xltype = 0x0003;
    // A text without a pointer and an array without cells have valid types, but nothing behind
    // them to read.
    null_str.xltype = xltypeStr;
    empty_multi.xltype = xltypeMulti;
    // An array whose single cell is itself an array; cells may hold plain values only.
    XLOPER inner[1] = {};
    inner[0].xltype = xltypeMulti;
    nested.val.array = {inner, 1, 1};
    nested.xltype = xltypeMulti;
    good.val.w = 1;
    good.xltype = xltypeInt;
    for (XLOPER* x : {&bad_type, &null_str, &empty_multi, &nested}) {
        XLOPER r{};
        EXPECT_EQ(Excel4(xlCoerce, &r, 1, x), xlretInvXloper);
    }
    // The good record shows that the refusals above come from the records and not from the call
    // itself.
    XLOPER r{};
    EXPECT_EQ(Excel4(xlCoerce, &r, 1, &good), xlretSuccess);
    // The count promises one argument, but there is no list to take it from.
    EXPECT_EQ(Excel4v(xlCoerce, &r, 1, nullptr), xlretInvXloper);
    xll::end();
}

} // namespace
