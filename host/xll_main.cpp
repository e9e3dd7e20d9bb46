/*
 * Runs the add-in host's command line and exits with its code.
 */
#include "xllhost.h"

int main(int argc, char** argv) {
    return kestro::host::xll_main(argc, argv, stdout, stderr);
}
