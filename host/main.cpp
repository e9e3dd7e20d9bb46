// The desktop host: every program of the suite runs in this one process as a task.
#include <cstdio>

int main() {
    std::puts("Kestro Pro desktop");
    return 0;
}
