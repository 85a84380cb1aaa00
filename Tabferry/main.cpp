// Safari starts the extension and hands it its messages. This system has no Safari, so there is
// nothing to serve; the handler is exercised against a simulated Safari in the tests.
#include <cstdio>

int main() {
    std::fputs("tabferry: Safari starts this extension; there is no Safari on this system\n", stderr);
    return 69; // EX_UNAVAILABLE
}
