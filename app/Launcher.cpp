// Starts the program, which sits beside this file, in this process: same arguments, same process for whoever
// waits for it.

#include "runtime/LargePages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int, char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string launcher = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    // Its folder, up to the last separator; none without one.
    const std::string program = launcher.substr(0, launcher.rfind('/') + 1) + "quilvo-window";
    LargePages::ask();
    execv(program.c_str(), argv);
    const int error = errno;
    LargePages::restore();
    std::fprintf(stderr, "quilvo: could not start %s: %s\n", program.c_str(), std::strerror(error));
    return 127;
}
