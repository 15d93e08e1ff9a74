#include <cstdio>

int main() {
    std::puts("molvane: not assembled yet");
    return 1;
}
