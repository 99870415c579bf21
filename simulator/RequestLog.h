// One JSON line per request received, flushed at once so that a test reading the
// file sees exactly what reached the station:
//   {"function":3,"station":1,"address":1000,"count":22}
//   {"function":16,"station":1,"address":1032,"count":2,"values":[16800,0]}
// A read that is answered is logged once answered, with the registers it got:
//   {"function":3,"station":1,"address":0,"count":18,"answer":[0,1,0,0,...]}
#pragma once

#include "Request.h"

#include <fstream>
#include <string>

namespace heatnode {

std::string jsonLine(const Request& request);

class RequestLog
{
public:
    // Starts the file afresh; throws std::runtime_error when it cannot be written.
    explicit RequestLog(const std::string& path);

    void record(const Request& request);

private:
    std::ofstream file_;
};

} // namespace heatnode
