// corvanta-service: the online service the game's accounts, boards, challenges, achievements,
// cloud storage, player levels and multiplayer signalling talk to.
#include "service/Config.h"
#include "service/Server.h"
#include "service/Service.h"

#include <csignal>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  service::Config config;
  std::vector<std::string> command;
  std::string error;
  if (!service::parseArgs(argc, argv, config, command, error)) {
    if (error.empty()) {
      std::cout << service::usage();
      return 0;
    }
    std::cerr << "corvanta-service: " << error << "\n" << service::usage();
    return 2;
  }
  try {
    service::Service svc(config);
    svc.open(command.empty() ? service::Service::Use::serve : service::Service::Use::command);
    if (!command.empty()) {
      std::string message;
      int rc = svc.runCommand(command, message);
      (rc == 0 ? std::cout : std::cerr) << "corvanta-service: " << message << "\n";
      return rc;
    }
    if (config.testControl && !service::isLoopback(config.listenHost)) {
      std::cerr << "corvanta-service: --test-control is refused unless the service listens on a loopback address\n";
      return 2;
    }
    bool failed = false;
    {
      service::Server server(svc);
      server.start();
      std::cout << "listening on " << server.url() << std::endl;
      std::cerr << "corvanta-service: data in " << config.dataDir << "\n";
      server.run();
      // The service is stopping: a second stop request has nothing left to stop and must not end
      // the process with the signal's status while it closes its data and exits. The server's
      // going puts the default action back, so the requests are held on this thread until then
      // (its other threads end with it) and ignored after.
      sigset_t stops;
      sigemptyset(&stops);
      sigaddset(&stops, SIGTERM);
      sigaddset(&stops, SIGINT);
      pthread_sigmask(SIG_BLOCK, &stops, nullptr);
      // The server goes first: its workers and log syncer may still be using the database.
      failed = server.failed();
    }
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    svc.close();
    // A supervisor tells a failure from an asked stop by the status.
    std::cerr << (failed ? "corvanta-service: stopped: its data could not be kept\n"
                         : "corvanta-service: stopped\n");
    return failed ? 1 : 0;
  } catch (std::exception const& e) {
    std::cerr << "corvanta-service: " << e.what() << "\n";
    return 1;
  }
}
