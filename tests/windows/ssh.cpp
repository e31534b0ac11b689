// Test stand-in for the Windows OpenSSH client (Wine cannot drive the
// host's ssh: its standard handles are not connected to Windows pipes).
// It answers like ssh does for a host that refuses the connection, so the
// launcher finds an "ssh" on its search path and gets a real failure back.

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string ziel = "host";
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') ziel = argv[i];
    if (auto at = ziel.find('@'); at != std::string::npos) ziel = ziel.substr(at + 1);
    std::fprintf(stderr, "ssh: connect to host %s port 22: Connection refused\r\n", ziel.c_str());
    return 255;
}
