/*
 * Tries the faults in a fixed order and lets the first that applies decide, so silence wins over a
 * dropped request.
 */
#include "FaultPlan.h"

namespace heatnode {

Decision FaultPlan::decide(const Request& request)
{
    const int number = ++requests_;
    // With silentAfter 3, requests 1 to 3 pass and the 4th is ignored.
    if (faults_.silentAfter > 0 && number > faults_.silentAfter)
        return {Verdict::Ignore, 0, 0};
    if (faults_.dropEvery > 0 && number % faults_.dropEvery == 0)
        return {Verdict::Ignore, 0, 0};
    if (faults_.failAfter > 0 && number > faults_.failAfter)
        return {Verdict::Exception, faults_.failCode, faults_.delayMs};
    for (const ExceptionRange& range : faults_.exceptionRanges) {
        if (request.touches(range.first, range.last))
            return {Verdict::Exception, range.code, faults_.delayMs};
    }
    return {Verdict::Answer, 0, faults_.delayMs};
}

} // namespace heatnode
