// The data speed the drivers take from the phone book.
#include "ksbookdb.h"
#include "ksmodem.h"

UINT RemotePortSpeed() {
    LPCSTR book = GETPBFILENAME("default");
    if (!book || !book[0]) return 0;
    LONG pos = 0;
    if (FINDPHONEBOOKENTRYNAME(book, "Remote", &pos) != PB_OK) return 0;
    PhoneBookEntry e{};
    if (GETPHONEBOOKENTRY(book, pos, &e, nullptr) != PB_OK) return 0;
    return e.speed;
}
