// The fax manager opening a folder of 1000 faxes and searching 2000 documents filed in 20
// folders, beside reading the same folder files once with nothing else done.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "ksdocdb.h"

using namespace ksdesk;

namespace {

// Dealt over 20 folders, this makes 100 documents in each.
constexpr int kDocs = 2000;
constexpr int kFolders = 20;

struct Fixture {
    // Declared first and so destroyed last: the desk goes before the directory that holds its
    // files.
    kestro::test::TempHome home;
    std::unique_ptr<Desk> desk;
    std::vector<std::string> folder_files;
    std::string big_folder;

    Fixture() {
        kestro::dos::make_dir("C:\\DOC");
        KSCORELIBMAIN(1, nullptr);
        ProgramProfile p{};
        // The profile is read before DocPath is replaced, so its other fields keep their values.
        // It is stored before the document library is started.
        GETPROGRAMPROFILE(&p);
        std::strcpy(p.DocPath, "C:\\DOC\\");
        SETPROGRAMPROFILE(&p);
        KSDOCDBLIBMAIN(1, nullptr);
        std::vector<DWORD> labels;
        for (int i = 0; i < kDocs; ++i) {
            FaxDocRecord r{};
            r.wType = 3;
            CREATEFAXDOC(&r, nullptr, 0);
            // The multiplication scatters the numbers, so names don't arrive in sorted order:
            // document 13 gives 102,947 % 100,003 = 2944. As 100,003 is prime, no two documents
            // share a number.
            std::snprintf(r.szName, sizeof r.szName, "Fax to customer %d", i * 7919 % 100003);
            // Odd documents are invoices, 1,000 in all. Since folders are dealt in steps of 20, a
            // folder holds one parity: all the invoices lie in the odd-numbered folders.
            std::strcpy(r.szComment, i % 2 ? "invoice" : "letter");
            r.wFolder = kFolderOther;
            r.wDate = WORD((2026 - 1980) << 9 | 1 << 5 | 2);
            VALIDATEFAXDOC(&r, 0);
            // The labels are kept in creation order, and the folder files below refer to documents
            // by them.
            labels.push_back(DWORD(r.FaxLabel));
        }
        desk = std::make_unique<Desk>("C:\\DOC\\", BoxFn{});
        desk->start();
        for (int f = 0; f < kFolders; ++f) {
            std::vector<FaxItem> items;
            // Folder 3, for example, takes documents 3, 23, 43 and so on up to 1983.
            for (int i = f; i < kDocs; i += kFolders) items.push_back({labels[size_t(i)], {}});
            std::string path = *desk->path_of("Folder " + std::to_string(f), true);
            write_folder_file(path, items, false);
            folder_files.push_back(path);
        }
        std::vector<FaxItem> half;
        // The first 1,000 documents are listed a second time here, 50 from each of the numbered
        // folders.
        for (int i = 0; i < kDocs / 2; ++i) half.push_back({labels[size_t(i)], {}});
        big_folder = *desk->path_of("Big", true);
        write_folder_file(big_folder, half, false);
    }
};

// Built by whichever benchmark asks first, ahead of its timed loop, and shared by the rest.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void Manager_Open1000(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto folder = f.desk->open(f.big_folder);
        benchmark::DoNotOptimize(folder->faxes.size());
    }
}

// Reads the same file as Manager_Open1000, so the difference between the two is the manager's own
// work.
void Reference_Read1000(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<FaxItem> items;
        read_folder_file(f.big_folder, items);
        benchmark::DoNotOptimize(items.size());
    }
}

void Manager_Search2000In20(benchmark::State& state) {
    Fixture& f = fixture();
    // "Big" is left out of the search: each document has one holder among the 20.
    f.desk->folders().remove("Big");
    // Prepared once outside the loop, so the time covers the search alone.
    SearchCriteria c = prepared({0, 0, "", "invoice", ""}, civil_seconds(2030, 1, 1));
    for (auto _ : state) {
        auto found = f.desk->search(c);
        benchmark::DoNotOptimize(found.size());
    }
}

void Reference_Read20(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        size_t n = 0;
        // folder_files doesn't include "Big", so this reads the 20 files of 100 items that the
        // search covers.
        for (const auto& path : f.folder_files) {
            std::vector<FaxItem> items;
            read_folder_file(path, items);
            n += items.size();
        }
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

// Order matters: the search benchmark removes "Big" from the shared desk, so opening that folder
// is measured before it.
BENCHMARK(Manager_Open1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Reference_Read1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Manager_Search2000In20)->Unit(benchmark::kMicrosecond);
BENCHMARK(Reference_Read20)->Unit(benchmark::kMicrosecond);
