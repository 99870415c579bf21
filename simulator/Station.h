// Serves one request that libmodbus has received: logs it, lets the fault plan
// decide, and answers from the heating node's registers (or not, or with an
// exception). Knows nothing of the line it came over.
#pragma once

#include "FaultPlan.h"
#include "HeatNode.h"
#include "RequestLog.h"

#include <modbus/modbus.h>

#include <cstdint>

namespace heatnode {

enum class Outcome { Served, CloseConnection, Stop };

class Station
{
public:
    // onTcp: requests for another unit id get the gateway's "target device failed
    // to respond" exception. On a serial line libmodbus has already dropped them.
    Station(int address, bool onTcp, HeatNode& node, FaultPlan& plan, RequestLog* log);

    // frame and length as modbus_receive() gave them; connectionRequests counts the
    // requests for this station that the connection has carried, this one included.
    Outcome serve(modbus_t* context, const std::uint8_t* frame, int length, int& connectionRequests);

private:
    int address_;
    bool onTcp_;
    HeatNode& node_;
    FaultPlan& plan_;
    RequestLog* log_;
};

} // namespace heatnode
