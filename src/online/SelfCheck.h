#pragma once
// The online self-check's wait between polls of the signalling answer (10 ms each, 500 at most),
// replaceable so that tests need not wait on the wall clock.
namespace port::online {

void setCheckSleep(void (*sleepMs)(long ms));
// The time limit of each of the check's two requests (15 s; 0 or less puts that back), shorter
// where a test's server is made never to answer them.
void setCheckRequestTimeout(long ms);

}  // namespace port::online
