// What the process was started with, kept from the first moment of main:
// the standard streams and the signals. The run changes its own signals
// (it ignores SIGXFSZ, catches the stop signals while a merge runs); a
// program it starts in turn gets what the run itself was given.
#pragma once

#include <signal.h>

namespace platform {

// Called first in main, before any file is opened. A standard stream closed
// at start (a daemon's, a cron job's) is opened on /dev/null, so that no
// file of the run takes its number and has the stream's lines written into
// it; and the signal dispositions and mask are noted for StartedSignals.
void TakeProcessStart();

// What a program the run starts is to get: the signals to set back to their
// default action (those at it when the process started) and the signal
// mask the process started with. Without TakeProcessStart (a program that
// embeds the run), none to set back and the mask in force now.
void StartedSignals(sigset_t& toDefault, sigset_t& mask);

}  // namespace platform
