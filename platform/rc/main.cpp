// kestro_rc [-I dir]... [-d depfile] input.rc MODULE output.cpp
#include "rc.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Compiles one resource script into a C++ source file, stopping at the first failure: 2 for a bad
// argument count, 1 for a compile or output error. The dependency list comes last, from the files
// the compile recorded.
int main(int argc, char** argv) {
    std::vector<std::string> dirs, args;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A final -I or -d without a value falls through to the positional arguments and counts
        // toward the three.
        if (a == "-I" && i + 1 < argc)
            dirs.push_back(argv[++i]);
        else if (a.rfind("-I", 0) == 0 && a.size() > 2)
            dirs.push_back(a.substr(2));
        else if (a == "-d" && i + 1 < argc)
            depfile = argv[++i];
        else
            args.push_back(a);
    }
    if (args.size() != 3) {
        std::fprintf(stderr,
                     "usage: kestro_rc [-I dir]... [-d depfile] input.rc MODULE output.cpp\n");
        return 2;
    }
    kestro::rc::Result r;
    if (!kestro::rc::compile_file(args[0], dirs, r)) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    // Written beside the target and renamed, so a failed write leaves an earlier output intact;
    // the inner block closes the stream before the rename.
    const std::string tmp = args[2] + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << kestro::rc::generate_cpp(args[1], r.items);
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), args[2].c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write\n", args[2].c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::ofstream d(depfile);
        d << args[2] << ":";
        for (const auto& f : r.files) {
            std::string escaped;
            for (char c : f)
                escaped += c == ' ' ? std::string("\\ ") : std::string(1, c);
            d << " \\\n  " << escaped;
        }
        d << "\n";
    }
    return 0;
}
