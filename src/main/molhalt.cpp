#include <cstdio>

int main() {
    std::puts("molhalt: not assembled yet");
    return 1;
}
