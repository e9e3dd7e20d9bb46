// kestro-dde: talks to the DDE servers of the running desktop.
#include "ddeclient.h"

int main(int argc, char** argv) {
    return kestro::host::dde_client(argc, argv, stdout, stderr);
}
