/*
 * Carries one received frame from decoding through the fault plan to the reply, the log and the
 * node, and tells the calling line whether to go on, close the connection or stop. The node's
 * register mapping is shared with libmodbus, which reads and writes it directly while replying.
 */
#include "Station.h"

#include "Events.h"

namespace heatnode {

namespace {
Request withAnswer(Request request, const modbus_mapping_t* mapping)
{
    const int first = request.address.value_or(0);
    const int count = request.count.value_or(0);
    if (first >= 0 && count > 0 && first + count <= mapping->nb_registers)
        request.answer.assign(mapping->tab_registers + first, mapping->tab_registers + first + count);
    return request;
}
} // namespace

Station::Station(int address, bool onTcp, HeatNode& node, FaultPlan& plan, RequestLog* log)
    : address_(address), onTcp_(onTcp), node_(node), plan_(plan), log_(log)
{
}

Outcome Station::serve(modbus_t* context, const std::uint8_t* frame, int length, int& connectionRequests)
{
    const auto request = decodeRequest(frame, length, modbus_get_header_length(context));
    if (!request)
        return Outcome::Served;
    // On TCP a request for another station gets a gateway exception and is neither counted nor
    // logged.
    if (onTcp_ && request->station != address_) {
        modbus_reply_exception(context, frame, MODBUS_EXCEPTION_GATEWAY_TARGET);
        return Outcome::Served;
    }

    // The counter belongs to the caller, and ignored requests count too.
    ++connectionRequests;
    const Decision decision = plan_.decide(*request);
    // A read that is answered is logged with its answer, so that a test can see
    // what the panel was shown.
    const bool logAnswer = decision.verdict == Verdict::Answer && request->function == 3;
    if (log_ && !logAnswer)
        log_->record(*request);
    if (decision.verdict != Verdict::Ignore && decision.delayMs > 0)
        pauseFor(decision.delayMs);

    switch (decision.verdict) {
    case Verdict::Answer:
        // Refreshing just before the reply brings the registers up to the present, after any delay
        // above.
        node_.refresh(HeatNode::Clock::now());
        modbus_reply(context, frame, length, node_.registers().mapping());
        if (log_ && logAnswer)
            log_->record(withAnswer(*request, node_.registers().mapping()));
        // modbus_reply has by now stored an accepted write in the mapping, so the node learns of
        // the range afterwards.
        if (request->writeAddress)
            node_.takeWrite(*request->writeAddress, request->writeCount);
        break;
    case Verdict::Exception:
        modbus_reply_exception(context, frame, static_cast<unsigned>(decision.exceptionCode));
        break;
    case Verdict::Ignore:
        break;
    }

    // Checked after the reply, so the request that reaches a limit is still handled first;
    // stopping outranks closing.
    if (plan_.exitNow())
        return Outcome::Stop;
    if (plan_.closeConnection(connectionRequests))
        return Outcome::CloseConnection;
    return Outcome::Served;
}

} // namespace heatnode
