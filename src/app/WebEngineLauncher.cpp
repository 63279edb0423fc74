// Starts one of the web engine's helper processes in a session of its own. The web engine runs
// this in the helper's place (QTWEBENGINEPROCESS_PATH; see StartWebEngineHelpersApart), with the
// helper's arguments, and the real helper in TETRAVUE_WEBENGINE_PROCESS. Apart from the
// program's process group, the helpers miss what a terminal sends that group: the SIGHUP of its
// close, which the program ignores under nohup, and the SIGINT of Ctrl+C, which the program
// handles in order, ending its helpers itself. Nothing but the C library: it runs before each
// helper.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int, char **argv)
{
    char *helper = std::getenv("TETRAVUE_WEBENGINE_PROCESS");
    if (helper == nullptr || *helper == '\0') {
        std::fputs("tetravue-webengine: TETRAVUE_WEBENGINE_PROCESS names no helper\n", stderr);
        return 127;
    }
    // Fails only for a process group's leader, which a process the web engine forked is not.
    ::setsid();
    argv[0] = helper;
    ::execv(helper, argv);
    std::fprintf(stderr, "tetravue-webengine: cannot run %s: %s\n", helper, std::strerror(errno));
    return 127;
}
