#pragma once
// The run-wide records, created in the fixed order of the main sequence and
// alive until the run ends.

#include <string>

#include "fidonet/packet_setup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "station/activity_log.h"
#include "station/bid_counter.h"
#include "station/gateway_config.h"

namespace tarnvel {

struct RunState {
  RunState(platform::ConsoleOutput& output, const platform::Clock& run_clock)
      : console(output), clock(run_clock), log(false, run_clock) {}

  std::string control_file_name;
  BidCounter counter;
  platform::ConsoleOutput& console;
  const platform::Clock& clock;
  GatewayConfig config;
  ActivityLog log;
  PacketSetup setup;

  // Rebuilds the packet setup from the configured addresses.
  void BuildSetup(int location_base) { setup.Build(config, clock, location_base); }
};

}  // namespace tarnvel
