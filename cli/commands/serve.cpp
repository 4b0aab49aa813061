// SPDX-License-Identifier: MIT
#include "cli/commands/serve.h"

#include <arpa/inet.h>

#include <iostream>

#include "web/serve.h"

namespace dervo::cli {

// Starts the web page that shows the disc, after checking the port and address. Check() turns the
// port's text into the number that Run() passes on, together with the device and trace options.
// The server writes to standard output itself, so the Reply stays empty.
std::unique_ptr<Action> ServeCommand::Define(CLI::App& command) {
  auto action = std::make_unique<ServeCommand>();
  command.add_option("--port", action->portText, "The port to listen on (default: a free one)")->type_name("N");
  command.add_option("--address", action->address, "The address to listen on (default: 127.0.0.1, this machine only)")
      ->type_name("ADDR");
  command.add_flag("--open", action->open, "Open the page in the browser");
  return action;
}

void ServeCommand::Check() {
  // The length test stands before stoul() so that a very long number cannot overflow it. "70000"
  // passes the length and fails the range; "000080" fails on length alone.
  if (!AllDigits(portText) || portText.size() > 5 || std::stoul(portText) > 65535) {
    throw app::Failure("--port must be a port number from 0 to 65535, not \"" + portText + "\"",
                       app::FailureKind::kUsage);
  }
  port = static_cast<uint16_t>(std::stoul(portText));
  in6_addr v6{};
  in_addr v4{};
  // inet_pton() takes numeric addresses only, so a host name such as "localhost" is refused. IPv6
  // is tried when IPv4 does not match.
  if (inet_pton(AF_INET, address.c_str(), &v4) != 1 && inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
    throw app::Failure("--address must be an IP address of this machine, such as 127.0.0.1, not \"" + address + "\"",
                       app::FailureKind::kUsage);
  }
}

Reply ServeCommand::Run(const Context& context) {
  web::ServeOptions options;
  options.device = context.options.device;
  options.traced = context.options.trace;
  options.address = address;
  options.port = port;
  options.open = open;
  web::Serve(options, std::cout);
  return {};
}

}  // namespace dervo::cli
