// The start of the program as far as the link hand-over goes: claims the instance, hands its link or
// command to the running one, or refuses a preview beside the user's archive, then reports which by
// its exit status. The runtime folder is the first argument.
#include "Kestrove/Launcher/LinkHandOver.h"

#include <unistd.h>

using namespace kestrove;

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    auto claim = LinkHandOver::claimOrForward(argv[1],
                                              LinkHandOver::request(argc - 1, argv + 1),
                                              getppid(),
                                              LinkHandOver::archiveArgument(argc - 1, argv + 1));
    switch (claim.outcome) {
    case LinkHandOver::Claim::Outcome::forwarded:
        return 0;
    case LinkHandOver::Claim::Outcome::alreadyRunning:
        return 2;
    case LinkHandOver::Claim::Outcome::becameInstance:
        return 3;
    case LinkHandOver::Claim::Outcome::failed:
        return 1;
    case LinkHandOver::Claim::Outcome::userArchiveRunning:
        return 4;
    }
    return 1;
}
