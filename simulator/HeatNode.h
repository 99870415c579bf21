// The heating node as a Modbus station sees it: the model behind the register
// store. Before an answer the readings, lamps and clock are written into the
// read blocks; after a write the commands it touched are handed to the model.
//
//   value area  0..40  readings and clock (singles)   64, 68, 72  setpoints
//   flag area   0..32  lamps (32-bit words, 0 / 1)    76 pump mode pair, 84 setback pair
#pragma once

#include "AreaLayout.h"
#include "HeatingModel.h"
#include "RegisterStore.h"

#include <chrono>
#include <ctime>

namespace heatnode {

struct NodeSettings
{
    AreaLayout layout;
    ModelSettings model;
    double speed = 1.0;       // simulated seconds per real second
    double clockSpeed = 1.0;  // reported seconds per real second
    double clockStart = 0;    // reported clock at the start, seconds since the epoch
};

class HeatNode
{
public:
    using Clock = std::chrono::steady_clock;

    HeatNode(const NodeSettings& settings, Clock::time_point start);

    // Runs the model on to now and rewrites both read blocks.
    void refresh(Clock::time_point now);

    // A write to registers first..first+count-1 has landed in the store.
    void takeWrite(int first, int count);

    RegisterStore& registers() { return registers_; }
    const HeatingModel& model() const { return model_; }
    std::time_t reportedTime() const;

private:
    void showReadings();
    void takeSetpoint(int byteOffset);
    void takePumpMode();
    void takeSetback();

    NodeSettings settings_;
    Clock::time_point start_;
    Clock::time_point last_;
    HeatingModel model_;
    RegisterStore registers_;
};

} // namespace heatnode
