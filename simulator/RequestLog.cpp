/*
 * Builds one JSON object per request by appending to a string, then writes it as a line to a file
 * truncated at the start. Absent optional fields and empty lists are left out altogether, not
 * written as null or [].
 */
#include "RequestLog.h"

#include <charconv>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace heatnode {

namespace {

void appendNumber(std::string& text, long long value)
{
    // Even the longest 64-bit number takes 20 characters with its sign, so to_chars cannot run out
    // of room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void appendField(std::string& text, const char* name, long long value)
{
    // The comma comes first because the function field already stands before every field added
    // this way.
    text += ",\"";
    text += name;
    text += "\":";
    appendNumber(text, value);
}

void appendList(std::string& text, const char* name, const std::vector<std::uint16_t>& list)
{
    if (list.empty())
        return;
    text += ",\"";
    text += name;
    text += "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            text += ',';
        appendNumber(text, list[i]);
    }
    text += ']';
}

} // namespace

std::string jsonLine(const Request& request)
{
    std::string text = "{\"function\":";
    appendNumber(text, request.function);
    appendField(text, "station", request.station);
    if (request.address)
        appendField(text, "address", *request.address);
    if (request.count)
        appendField(text, "count", *request.count);
    appendList(text, "values", request.values);
    appendList(text, "answer", request.answer);
    text += '}';
    return text;
}

RequestLog::RequestLog(const std::string& path) : file_(path, std::ios::out | std::ios::trunc)
{
    if (!file_)
        throw std::runtime_error("cannot write the log " + path + ": " + std::strerror(errno));
}

void RequestLog::record(const Request& request)
{
    // The flush hands each line to the system before record returns.
    file_ << jsonLine(request) << '\n' << std::flush;
}

} // namespace heatnode
