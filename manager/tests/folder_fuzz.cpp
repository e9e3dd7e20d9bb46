// Folder files and folder.map from any bytes: refused or read, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "folderfile.h"
#include "journal.h"
#include "kernel.h"
#include "kestro/testenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the home and its directory are made once per process and later inputs reuse them.
    static kestro::test::TempHome home;
    static bool dir = kestro::dos::make_dir("C:\\F") == 0;
    if (!dir) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!ksdesk::replace_small_file("C:\\F\\X.FLD", bytes)) return 0;
    std::vector<ksdesk::FaxItem> items;
    // What was read is written again to exercise the encoder too; the first item's caption decides
    // which form it uses.
    if (ksdesk::read_folder_file("C:\\F\\X.FLD", items) == ksdesk::FileRead::ok)
        ksdesk::write_folder_file("C:\\F\\Y.FLD", items,
                                  !items.empty() && !items[0].caption.empty());
    ksdesk::FolderList::Entries entries;
    ksdesk::read_folder_map("C:\\F\\X.FLD", entries);
    ksdesk::FolderList list;
    // Entries go to load() even when the map was refused, so whatever the reader left in them is
    // tried too.
    list.load(entries);
    ksdesk::decode_journal(bytes);
    ksdesk::decode_links(bytes);
    return 0;
}
