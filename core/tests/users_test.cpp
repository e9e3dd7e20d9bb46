/*
 * Checks how user records are kept in ksusers.ini and in the shared station record. The [Users]
 * section lists the names, and each name has a section of its own. One user at a time is current:
 * the shared record holds that user's fields together with StationID, which comes from KESTRO.INI.
 * The password is scrambled with the station key, the card and access code with the password, so a
 * new password affects all three. Tests therefore look at the file through users() and has(), and
 * at the shared record through current().
 */
#include "home_fixture.h"
#include "scramble.h"

#include <kscore.h>

#include <cstring>
#include <vector>

namespace {

const char* kProfile = "[Station]\nName=Bob\nStationID=ID\n";

class Users : public KestroHome {
  protected:
    void load(const std::string& users, const std::string& profile = kProfile) {
        write_win_ini();
        write_file("KS/KESTRO.INI", profile);
        write_file("KS/ksusers.ini", users);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }
    // Returns a copy, so a test can edit it freely and pass it to a setter, which then sees a
    // difference from the shared record.
    StationProfile current() {
        StationProfile s{};
        GETSTATIONPROFILE(&s);
        return s;
    }
    std::string users() { return read_file("KS/ksusers.ini"); }
    bool has(const std::string& text) { return users().find(text) != std::string::npos; }
};

// Ann: password "secret" scrambled with the default station key; card and code with "secret".
const std::string kAnn =
    "[Users]\nAnn=\nBob=\n[Ann]\nName=Ann\nUserPassword=A43DE743DF38\nTitle=Dr\n"
    "Company=Acme\nCreditCard=" +
    kscore::scramble("4111", "secret") + "\nAccessCode=" + kscore::scramble("77", "secret") +
    "\nUserControl=5\nDialSequence=-1\n[Bob]\nName=Bob\nTitle=Mr\n";

// The name in [Station] picks the user by exact case, so "bob" does not find Bob. When no listed
// user matches, the first one in the list becomes current.
TEST_F(Users, CurrentUserAtStart) {
    struct Case {
        std::string station_name;
        std::string expected;
    };
    const Case cases[] = {
        {"Bob", "Bob"}, {"Ann", "Ann"}, {"Nobody", "Ann"}, {"", "Ann"}, {"bob", "Ann"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        load(kAnn, "[Station]\nStationID=ID\nName=" + cases[i].station_name + "\n");
        EXPECT_STREQ(current().Name, cases[i].expected.c_str()) << "case " << i;
    }
    // The last round left Ann current, and the checks below depend on that.
    const StationProfile s = current();
    EXPECT_STREQ(s.UserPassword, "secret");
    EXPECT_STREQ(s.CreditCard, "4111");
    EXPECT_STREQ(s.AccessCode, "77");
    EXPECT_STREQ(s.Company, "Acme");
    EXPECT_EQ(s.UserControl, 5);
    EXPECT_EQ(s.DialSequence, -1);
    EXPECT_STREQ(s.StationID, "ID");
}

// Ghost has no Name key and Empty has a blank one; both lose their list entry and their section.
// If nobody remains, the current name is empty even though [Station] still says Bob.
TEST_F(Users, UsersWithoutANameAreDroppedAtStart) {
    load("[Users]\nGhost=\nBob=\nEmpty=\n[Ghost]\nTitle=x\n[Bob]\nName=Bob\n[Empty]\nName=\n");
    EXPECT_STREQ(current().Name, "Bob");
    EXPECT_EQ(users(), "[Users]\nBob=\n[Bob]\nName=Bob\n");
    load("[Users]\nGhost=\n");
    EXPECT_STREQ(current().Name, "");
}

TEST_F(Users, StoredScrambled) {
    load("");
    StationProfile s = current();
    struct Case {
        const char* password;
        const char* card;
        const char* stored_password;
        std::string stored_card;
    };
    const Case cases[] = {
        {"", "abc", "", "616263"}, // an empty password keeps the plain bytes in hex
        {"secret", "4111", "A43DE743DF38", kscore::scramble("4111", "secret")},
    };
    // The same record is written twice as Cat, so the second round also covers an existing user
    // whose password goes from empty to "secret".
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::strcpy(s.Name, "Cat");
        std::strcpy(s.UserPassword, cases[i].password);
        std::strcpy(s.CreditCard, cases[i].card);
        ASSERT_EQ(WRITEUSERDATA(&s, 1), 1);
        if (*cases[i].stored_password) {
            EXPECT_TRUE(has(std::string("UserPassword=") + cases[i].stored_password + "\n"))
                << "case " << i << "\n"
                << users();
        }
        EXPECT_TRUE(has("CreditCard=" + cases[i].stored_card + "\n")) << "case " << i << "\n"
                                                                      << users();
        // With a password set, the card must not stand in the file as typed.
        EXPECT_FALSE(has(std::string("=") + cases[i].card + "\n") && *cases[i].password)
            << "case " << i;
    }
    // Read back after a restart.
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    EXPECT_STREQ(current().Name, "Cat");
    EXPECT_STREQ(current().UserPassword, "secret");
    EXPECT_STREQ(current().CreditCard, "4111");
}

TEST_F(Users, StationKeyIsAHostSetting) {
    set_host_setting("STATION_KEY=ZYXWVUTS1.2");
    load(kAnn);
    StationProfile s = current();
    std::strcpy(s.Name, "Dan");
    std::strcpy(s.UserPassword, "pw");
    ASSERT_EQ(WRITEUSERDATA(&s, 1), 1);
    EXPECT_TRUE(has("UserPassword=" + kscore::scramble("pw", "ZYXWVUTS1.2") + "\n")) << users();
    // Ann's password was written with the default key and no longer reads back.
    StationProfile ann{};
    LOADUSERDATA(&ann, "Ann");
    EXPECT_STRNE(ann.UserPassword, "secret");
}

// Setting a name that is not yet in the list renames the current user: the old section and list
// entry go, and all fields move to the new one.
TEST_F(Users, RenameThroughTheStationSetter) {
    load("[Users]\nA=\n[A]\nName=A\nTitle=T\nCompany=C\nAddresss1=1\nAddresss2=2\nAddresss3=3\n"
         "Addresss4=4\nFaxPhone=F\nVoicePhone=V\nUserControl=2\nDialSequence=3\n",
         "[Station]\nName=A\n");
    StationProfile s = current();
    std::strcpy(s.UserPassword, "pw");
    std::strcpy(s.CreditCard, "cc");
    std::strcpy(s.AccessCode, "ac");
    // The password, card and code are stored under the old name first, so that the rename has
    // scrambled values to carry over.
    ASSERT_EQ(WRITEUSERDATA(&s, 0), 1);
    s = current();
    std::strcpy(s.Name, "B");
    EXPECT_EQ(SETSTATIONPROFILE(&s), 1);
    const std::string text = users();
    EXPECT_EQ(text.find("[A]"), std::string::npos) << text;
    // This search works because no key in the file ends in A and a scrambled value is followed by
    // a line break, not an equals sign.
    EXPECT_EQ(text.find("A="), std::string::npos) << text;
    for (const char* line :
         {"B=\n", "[B]\n", "Name=B\n", "Title=T\n", "Company=C\n", "Addresss1=1\n", "Addresss4=4\n",
          "FaxPhone=F\n", "VoicePhone=V\n", "UserControl=2\n", "DialSequence=3\n",
          "UserPassword=", "CreditCard=", "AccessCode="})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The product profile has to follow the rename, or the restart below would look for A.
    EXPECT_NE(read_file("KS/KESTRO.INI").find("Name=B\n"), std::string::npos);
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    EXPECT_STREQ(current().Name, "B");
    EXPECT_STREQ(current().AccessCode, "ac");
    EXPECT_STREQ(current().Addresss3, "3");
}

// Making another existing user current must not delete the previous one.
TEST_F(Users, SwitchingUsersKeepsBoth) {
    // Bob already has a section, so this is a switch and not a rename. The record starts as a copy
    // of Ann's, which is why her password, card and code are cleared before it is written as
    // Bob's.
    load(kAnn, "[Station]\nName=Ann\n");
    StationProfile bob{};
    GETSTATIONPROFILE(&bob);
    std::strcpy(bob.Name, "Bob");
    std::strcpy(bob.Title, "Dr"); // same as Ann's, differs from Bob's stored Mr
    std::strcpy(bob.UserPassword, "");
    std::strcpy(bob.CreditCard, "");
    std::strcpy(bob.AccessCode, "");
    ASSERT_EQ(WRITEUSERDATA(&bob, 0), 1);
    EXPECT_TRUE(has("[Ann]\n")) << users();
    EXPECT_TRUE(has("Ann=\n"));
    EXPECT_STREQ(current().Name, "Bob");
    StationProfile back{};
    LOADUSERDATA(&back, "Bob");
    // Title equals the value in the shared record, which was Ann's. Comparing with that alone
    // would find no change and leave Mr in Bob's section.
    EXPECT_STREQ(back.Title, "Dr");
    LOADUSERDATA(&back, "Ann");
    EXPECT_STREQ(back.CreditCard, "4111");
}

// The card and code keep their plain text here, yet their stored form depends on the password.
// Left unwritten, they would no longer read back under the new one.
TEST_F(Users, NewPasswordRewritesCardAndCode) {
    load(kAnn, "[Station]\nName=Ann\n");
    StationProfile s = current();
    std::strcpy(s.UserPassword, "newpw");
    ASSERT_EQ(WRITEUSERDATA(&s, 0), 1);
    EXPECT_TRUE(has("CreditCard=" + kscore::scramble("4111", "newpw") + "\n")) << users();
    EXPECT_TRUE(has("AccessCode=" + kscore::scramble("77", "newpw") + "\n")) << users();
    EXPECT_TRUE(has("UserPassword=" + kscore::scramble("newpw", "KESTROPR3.0") + "\n"));

    // Only the changed field is written when the password stays.
    const std::string before = users();
    s = current();
    std::strcpy(s.Company, "Beta");
    ASSERT_EQ(WRITEUSERDATA(&s, 0), 1);
    // Comparing the whole file shows that no other key was touched and that the order of lines is
    // kept.
    std::string expected = before;
    expected.replace(expected.find("Company=Acme"), 12, "Company=Beta");
    EXPECT_EQ(users(), expected);
}

// Fields of the caller's record may fill their whole width; they are cut as the shared copy
// holds them, so writing the same record again changes nothing.
TEST_F(Users, UnterminatedFieldsAreCut) {
    load(kAnn, "[Station]\nName=Ann\n");
    StationProfile s = current();
    // Both fields are filled to the last byte with no terminator. The stored text is one shorter
    // than the field, 9 and 19 characters, which leaves room for the terminator in the shared
    // record.
    std::memset(s.UserPassword, 'p', sizeof s.UserPassword);
    std::memset(s.AccessCode, '7', sizeof s.AccessCode);
    ASSERT_EQ(WRITEUSERDATA(&s, 0), 1);
    EXPECT_STREQ(current().UserPassword, "ppppppppp");
    EXPECT_EQ(std::string(current().AccessCode), std::string(19, '7'));
    const std::string before = users();
    ASSERT_EQ(WRITEUSERDATA(&s, 0), 1);
    EXPECT_EQ(users(), before);
}

// An equals sign would end the key in the list, brackets would read as a section heading, and a
// line break would split the entry in two.
TEST_F(Users, BadNamesAreRefused) {
    load(kAnn);
    const std::string before = users();
    // The list's own section under any case or spacing, and names the file reads as comments.
    const char* names[] = {"",       "A=B",    "[X]",  "Line\nBreak", "Users", "USERS",
                           " users", "Users ", ";Ann", " ;x",         "   "};
    for (size_t i = 0; i < std::size(names); ++i) {
        // Starting from the current record leaves the name as the only reason for a refusal.
        StationProfile s = current();
        std::strcpy(s.Name, names[i]);
        EXPECT_EQ(WRITEUSERDATA(&s, 1), 0) << "case " << i;
        EXPECT_EQ(WRITEUSERDATA(&s, 0), 0) << "case " << i;
        // Removal returns 1 even for a name it refuses, so only the unchanged file shows that
        // nothing was done.
        EXPECT_EQ(REMOVEUSERDATA(&s), 1) << "case " << i;
        EXPECT_EQ(users(), before) << "case " << i;
    }
    EXPECT_EQ(WRITEUSERDATA(nullptr, 1), 0);
    EXPECT_EQ(users(), before);
}

TEST_F(Users, EnumerateLoadAndRemove) {
    load(kAnn, "[Station]\nName=Bob\nStationID=ID\n");
    // These are static because collect has to convert to a plain function pointer, which a lambda
    // with captures cannot do.
    static std::vector<std::string> seen;
    static int stop_after;
    auto collect = [](WORD param, LPSTR name) -> int16_t {
        EXPECT_EQ(param, 42);
        seen.push_back(name);
        // The callback returns 7 to go on and 0 to stop. With stop_after at 10, both users are
        // visited and the enumeration passes on the last 7; with 1, the first call returns 0,
        // which ends the enumeration and becomes its result.
        return int16_t(--stop_after > 0 ? 7 : 0);
    };
    // Repeating the call shows that each enumeration starts again from the first name.
    for (int round = 0; round < 3; ++round) {
        seen.clear();
        stop_after = 10;
        EXPECT_EQ(ENUMUSERNAME(42, collect), 7);
        EXPECT_EQ(seen, (std::vector<std::string>{"Ann", "Bob"})) << "round " << round;
    }
    seen.clear();
    stop_after = 1;
    EXPECT_EQ(ENUMUSERNAME(42, collect), 0);
    EXPECT_EQ(seen.size(), 1u);

    StationProfile out{};
    std::strcpy(out.StationID, "keep");
    // Loading fills the user fields of the caller's record and leaves its StationID alone. It also
    // makes Ann current in the shared record, but KESTRO.INI keeps Bob, so the change does not
    // reach the product profile.
    EXPECT_EQ(LOADUSERDATA(&out, "Ann"), 1);
    EXPECT_STREQ(out.Name, "Ann");
    EXPECT_STREQ(out.CreditCard, "4111");
    EXPECT_STREQ(out.StationID, "keep");
    EXPECT_STREQ(current().Name, "Ann");
    EXPECT_STREQ(current().StationID, "ID");
    EXPECT_NE(read_file("KS/KESTRO.INI").find("Name=Bob"), std::string::npos);

    // Ann is current at this point, so removing her also clears the user fields of the shared
    // record. StationID is not part of the user and stays.
    EXPECT_EQ(REMOVEUSERDATA(&out), 1);
    EXPECT_FALSE(has("[Ann]"));
    EXPECT_FALSE(has("Ann="));
    EXPECT_TRUE(has("[Bob]"));
    EXPECT_STREQ(current().Name, "");
    EXPECT_STREQ(current().CreditCard, "");
    EXPECT_STREQ(current().StationID, "ID");
    EXPECT_NE(read_file("KS/KESTRO.INI").find("Name=Bob"), std::string::npos);

    write_file("KS/ksusers.ini", "");
    // The callback can return only 7 or 0, so 1 is the enumeration's own result for an empty list.
    // The file was emptied without a restart, which shows that the names are read from it at the
    // time of the call.
    EXPECT_EQ(ENUMUSERNAME(42, collect), 1);
}

} // namespace
