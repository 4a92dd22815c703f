#pragma once
// The online self-check's wait between polls of the signalling answer (10 ms each, 500 at most),
// replaceable so that tests need not wait on the wall clock.
namespace port::online {

void setCheckSleep(void (*sleepMs)(long ms));

}  // namespace port::online
