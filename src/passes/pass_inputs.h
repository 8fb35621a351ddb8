#pragma once
// What the main sequence hands a pass: the settings and the packet setup,
// fixed since start-up, and the records that change as the run goes on.

#include <string_view>

#include "fidonet/packet_setup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "station/activity_log.h"
#include "station/bid_counter.h"
#include "station/gateway_config.h"

namespace tarnvel {

struct RunSettings {
  const GatewayConfig& config;
  const PacketSetup& setup;
  const platform::Clock& clock;
  std::string_view control_file_name;
};

struct CounterLogAndConsole {
  BidCounter& counter;
  ActivityLog& log;
  platform::ConsoleOutput& console;
};

}  // namespace tarnvel
