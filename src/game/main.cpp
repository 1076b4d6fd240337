// Program entry. Until the session runner lands this only answers --help.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("GelvoBimBamQuarn [--bios <path>] [--rom <path>] [game.toml]\n", stdout);
            return 0;
        }
    }
    std::fputs("[tolvane:runtime] the game session is not built yet\n", stderr);
    return 1;
}
