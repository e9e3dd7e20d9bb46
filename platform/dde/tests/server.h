// A DDE server for the tests: service "Kestro", topics "SendFax" and "Control", run in a task
// of its own; the poke item names pick its answers.
#pragma once

#include "ddeml.h"
#include "task.h"

#include <string>
#include <vector>

namespace ddetest {

struct Server {
    DWORD inst = 0;
    HSZ service = 0, sendfax = 0, control = 0;
    HTASK task = 0;
    std::vector<std::string> log; // "type topic item data", in the task that ran it
    bool hold = false;            // a poke to "Hold" waits until this is cleared
    bool refuse = false;          // connects are refused
};
extern Server g_server;

// The body of the server's task: registers the service and runs a message loop.
void run_server();

std::string text(DWORD inst, HSZ h);
std::string contents(HDDEDATA d);
const char* type_name(UINT type);

} // namespace ddetest
