// A host program for the shell tests: writes its arguments, one a line, to the file named by
// its first argument (then PRINTER and LPDEST when they are set), then waits a little so that
// it can be seen in the task list.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    {
        std::ofstream out(argv[1]);
        for (int i = 2; i < argc; ++i)
            out << argv[i] << '\n';
        for (const char* var : {"PRINTER", "LPDEST"})
            if (const char* v = std::getenv(var)) out << var << '=' << v << '\n';
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
