// Decides, request by request, how the station misbehaves when fault options are
// given. Every request addressed to the station counts, whatever becomes of it.
#pragma once

#include "Options.h"
#include "Request.h"

namespace heatnode {

enum class Verdict { Answer, Ignore, Exception };

struct Decision
{
    Verdict verdict = Verdict::Answer;
    int exceptionCode = 0;
    int delayMs = 0; // before the answer or the exception
};

class FaultPlan
{
public:
    explicit FaultPlan(FaultOptions faults) : faults_(std::move(faults)) {}

    // Counts one request and says what to do with it.
    Decision decide(const Request& request);

    // After the request just decided: leave, or close the connection that has
    // carried this many requests.
    bool exitNow() const { return faults_.exitAfter > 0 && requests_ >= faults_.exitAfter; }
    bool closeConnection(int connectionRequests) const
    {
        return faults_.closeAfter > 0 && connectionRequests >= faults_.closeAfter;
    }

    int requests() const { return requests_; }

private:
    FaultOptions faults_;
    int requests_ = 0;
};

} // namespace heatnode
