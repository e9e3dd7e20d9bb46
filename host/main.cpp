// The desktop host: every program of the suite runs in this one process as a task.
#include "desktop.h"

int main(int argc, char** argv) {
    return kestro::host::run(argc, argv, stdout, stderr);
}
