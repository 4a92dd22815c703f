#pragma once
// The online account and the service's client, as the shell calls them.
#include <cstdint>
#include <string>
#include <vector>

#include "online/Http.h"
#include "orvo/Account.h"
#include "orvo/ConsoleSignIn.h"
#include "orvo/Image.h"

namespace port::online {

// Checks the online service in the background when OSTREL_ONLINE_CHECK asks for it.
void startCheck();

}  // namespace port::online
