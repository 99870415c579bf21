// An in-process IKorlink for unit tests: block results and values are scripted,
// and every call is recorded as one line of text.
#pragma once

#include "link/KorlinkLib_TLB.h"
#include "platform/Numbers.h"
#include "platform/Utf16.h"
#include "platform/automation/ErrorInfo.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kalvix::test {

using namespace automation;

// Answers calls in memory in place of a real link. Each call except the Reserved ones becomes one
// line of text that goes through record, which appends it to the log and then runs onCall. Results
// come from the public maps and failure fields, which a test fills before the calls it makes.
// Nothing here takes a lock, so a test with several threads must order the calls itself.
class ScriptedKorlink final : public DispatchObject<IKorlink>
{
public:
    ScriptedKorlink() : DispatchObject(IID_IKorlink) {}

    // What ReadData gives per area; an array of the block's bytes by default.
    std::map<std::int32_t, Variant> blockResult;
    // Offsets without an entry read as zero, here and in flags.
    std::map<std::int32_t, float> values;       // by value-area offset
    std::map<std::int32_t, std::int32_t> flags; // by flag-area offset
    // Compared with the offset alone, so it fails a value and a flag at that offset alike; -1
    // matches no offset from zero up.
    std::int32_t failGetValueAt = -1;
    // While this is not empty, WriteData fails with it as the error description.
    std::string failWriteWith;
    std::function<void(const std::string&)> onCall; // runs after a call is logged
    std::vector<std::string> log;

    HRESULT SetConnection(BSTR connection) override
    {
        return record("SetConnection(" + (connection ? toUtf8(connection) : "null") + ")");
    }
    HRESULT SetStationAddress(std::int32_t address) override
    {
        return record("SetStationAddress(" + numbers::formatInt(address) + ")");
    }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT ReadData(std::int32_t area, std::int32_t start, std::int32_t length,
                     Variant* block) override
    {
        // A scripted result is chosen by area alone, whatever start and length ask for. The
        // default array is indexed from 0, so a length of 4 gives elements 0 to 3.
        if (auto it = blockResult.find(area); it != blockResult.end())
            *block = it->second;
        else
            *block = Variant::fromArray(SafeArray(VT_UI1, 0, static_cast<std::uint32_t>(length)));
        return record("ReadData(" + args(area, start, length) + ")");
    }

    HRESULT GetValue(std::int32_t offset, std::int32_t type, Variant* value) override
    {
        // Logged before the failure check, so a refused read still shows in the log.
        const HRESULT hr = record("GetValue(" + args(offset, type) + ")");
        if (offset == failGetValueAt) {
            setErrorInfo("Value at offset " + numbers::formatInt(offset) + " is not readable.");
            return E_FAIL;
        }
        // The type picks the map: VT_R4 reads values, anything else reads flags. Testing count
        // first keeps the lookup from adding entries to the script.
        if (type == VT_R4)
            *value = Variant::fromR4(values.count(offset) ? values[offset] : 0.0f);
        else
            *value = Variant::fromI4(flags.count(offset) ? flags[offset] : 0);
        return hr;
    }

    HRESULT WriteData(std::int32_t area, std::int32_t offset, const Variant& value) override
    {
        std::string text;
        if (value.vt() == VT_R4) {
            text = "R4:" + numbers::formatSingle(value.r4(), ".");
        } else if (value.vt() == (VT_ARRAY | VT_UI4)) {
            const SafeArray& a = value.array();
            text = "UI4[" + numbers::formatInt(a.lowerBound()) + ".." +
                   numbers::formatInt(a.upperBound()) + ":";
            // Both bounds are inclusive. Elements 1 and 0 at indexes 0 and 1 give UI4[0..1:1,0].
            for (std::int32_t i = a.lowerBound(); i <= a.upperBound(); ++i) {
                std::uint32_t word = 0;
                a.getElement(i, &word);
                text += (i > a.lowerBound() ? "," : "") + numbers::formatInt(word);
            }
            text += "]";
        } else {
            text = "vt" + numbers::formatInt(value.vt());
        }
        const HRESULT hr = record("WriteData(" + args(area, offset) + "," + text + ")");
        if (!failWriteWith.empty()) {
            setErrorInfo(failWriteWith);
            return E_FAIL;
        }
        return hr;
    }

private:
    template <typename... T>
    static std::string args(T... n)
    {
        std::string out;
        ((out += (out.empty() ? "" : ",") + numbers::formatInt(n)), ...);
        return out;
    }
    HRESULT record(std::string line)
    {
        // Stored first, so onCall finds its own line already in the log.
        log.push_back(line);
        if (onCall)
            onCall(line);
        return S_OK;
    }

};

} // namespace kalvix::test
