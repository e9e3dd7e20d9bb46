// kestro-vline: talks to the desktop's virtual phone line.
//   kestro-vline send [COMn] [file.tif]   the far end calls in and sends the file (or a test fax)
//   kestro-vline status [COMn]            whether a call is on, and the far end's last call
//   kestro-vline received                 the faxes the far end has received
//   kestro-vline fault [COMn] WHAT        the line from the next call on: busy, no-answer,
//                                         drop-mid-page [ms] (into the first page) or none
#include "kestro/host.h"
#include "kestro/vline.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2 || (strcmp(argv[1], "send") && strcmp(argv[1], "status") &&
                     strcmp(argv[1], "received") && strcmp(argv[1], "fault"))) {
        fprintf(stderr, "usage: kestro-vline send [COMn] [file.tif] | status [COMn] | received | "
                        "fault [COMn] busy|no-answer|drop-mid-page [ms]|none\n");
        return 2;
    }
    if (strcmp(argv[1], "received") == 0) {
        fs::path dir = fs::path(kestro::home()) / "fax" / "in";
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".tif")
                printf("%s  %d page(s)\n", e.path().c_str(), kestro::vline::tiff_pages(e.path()));
        return 0;
    }
    std::string request = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // A file is named by its absolute path, since the desktop reads it.
        if (strcmp(argv[1], "send") == 0 && a.rfind("COM", 0) != 0 && a.rfind("com", 0) != 0) {
            std::error_code ec;
            fs::path p = fs::absolute(a, ec);
            if (!ec) a = p.string();
        }
        request += " " + a;
    }
    std::string answer = kestro::vline::control_request(request);
    printf("%s\n", answer.c_str());
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}
