// The station as a service (tomq --headless): the session and its front-ends (the
// station servers, the follower, the browser companion, the MQTT bridge) without any window or
// display. The KDW's address comes from KDW3.CFG in the working directory, which it
// only reads. SIGTERM and SIGINT stop the link and end it with status 0. Every event
// that matters goes to standard error as one line: the KDW's link up and down with
// its address, the instrument set it reports, the servers listening, each station
// client connecting and going, the follower's state, the closing, and errors.
#pragma once

#include <memory>

#include "app/mqtt_companion.h"
#include "app/station.h"
#include "app/web_companion.h"

namespace tomq {

class ProtocolTrace;

// Runs until a termination signal; the exit status (2 when a server cannot listen).
// The termination signals are taken over before.
int runHeadless(int& argc, char** argv, std::shared_ptr<ProtocolTrace> trace,
                const StationOptions& station, const WebCompanionOptions& web,
                const MqttCompanionOptions& mqtt);

}  // namespace tomq
