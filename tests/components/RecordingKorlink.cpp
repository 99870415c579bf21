// The recording fake driver; what it logs and how it is scripted is described
// in FakeKorlink.h.
#include "FakeKorlink.h"
#include "platform/Numbers.h"
#include "platform/Utf16.h"
#include "platform/automation/Component.h"
#include "platform/automation/ErrorInfo.h"

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

using namespace kalvix;
using namespace kalvix::automation;
using kalvix::test::IFakeKorlink;
using kalvix::test::IID_IFakeKorlink;

// Raised by the constructor and lowered by the destructor of each RecordingKorlink in this
// library. Atomic because neither of them, nor liveObjects(), takes an object's lock.
std::atomic<int> liveCount{0};

enum class BlockKind { Array, None, ByRef };

// What the fake answers. A default-constructed Script holds the documented defaults, which is how
// setScript resets the object.
struct Script
{
    std::map<std::int32_t, float> values{{0, 12.5f},   {4, 55.0f},  {8, 48.25f},  {12, 37.5f},
                                         {16, 5.0f},   {20, 2.5f},  {24, 1.5f},   {28, 13.25f},
                                         {32, 24.12f}, {36, 30.0f}, {40, 2024.0f}};
    std::map<std::int32_t, std::int32_t> flags{{0, 1},  {4, 0},  {8, 1},  {12, 0}, {16, 1},
                                               {20, 0}, {24, 1}, {28, 0}, {32, 1}};
    BlockKind valueBlock = BlockKind::Array;
    BlockKind flagBlock = BlockKind::Array;
    // Keyed by call name, with the area or offset appended where the call has one; the value is
    // the error description.
    std::map<std::string, std::string> failures; // "SetConnection", "ReadData.1", ...
};

// Accepts the text only if all of it is one number: "12.5" is a float, but "12,5" and "12.5x" give
// nothullopt, and so does an empty text.
template <typename T> std::optional<T> number(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<BlockKind> blockKind(std::string_view text)
{
    if (text == "array")
        return BlockKind::Array;
    if (text == "none")
        return BlockKind::None;
    if (text == "byref")
        return BlockKind::ByRef;
    return std::nullopt;
}

// Applies the items from left to right on top of what the script already holds, so a later item
// for the same key wins. An unknown key, or a number or block kind that does not parse, leaves the
// script unchanged.
void applyScript(Script& script, std::string_view text)
{
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view item = text.substr(0, end);
        // The last item has no ';' after it; emptying the text then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        // Only the first '=' splits the item, so a failure description may contain '=' but not
        // ';'.
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = item.substr(eq + 1);
        if (key.starts_with("value.")) {
            const auto offset = number<std::int32_t>(key.substr(6));
            const auto v = number<float>(value);
            if (offset && v)
                script.values[*offset] = *v;
        } else if (key.starts_with("flag.")) {
            const auto offset = number<std::int32_t>(key.substr(5));
            const auto v = number<std::int32_t>(value);
            if (offset && v)
                script.flags[*offset] = *v;
        } else if (key == "valueblock" || key == "flagblock") {
            if (const auto kind = blockKind(value))
                (key == "valueblock" ? script.valueBlock : script.flagBlock) = *kind;
        } else if (key.starts_with("fail.")) {
            // The key keeps what follows "fail.": "fail.ReadData.1=No answer" is stored under
            // "ReadData.1", the key ReadData builds for area 1.
            script.failures[std::string(key.substr(5))] = std::string(value);
        }
    }
}

// Joins with commas and no spaces, as the log lines need: {1, 0, 44} gives "1,0,44".
std::string joined(std::initializer_list<std::int32_t> numbers)
{
    std::string text;
    for (const std::int32_t n : numbers) {
        if (!text.empty())
            text += ',';
        text += numbers::formatInt(n);
    }
    return text;
}

// Writes a value the way WriteData logs it. A single 20 becomes "R4:20"; an unsigned array with
// bounds 0 to 1 holding 1 and 0 becomes "UI4[0..1:1,0]".
std::string describe(const Variant& value)
{
    if (value.vt() == VT_R4)
        return "R4:" + numbers::formatSingle(value.r4(), ".");
    if (value.vt() == (VT_ARRAY | VT_UI4)) {
        const SafeArray& words = value.array();
        std::string text = "UI4[" + numbers::formatInt(words.lowerBound()) + ".." +
                           numbers::formatInt(words.upperBound()) + ":";
        // Both bounds are inclusive, and the index runs from the array's own lower bound, which
        // need not be 0.
        for (std::int32_t i = words.lowerBound(); i <= words.upperBound(); ++i) {
            std::uint32_t word = 0;
            words.getElement(i, &word);
            text += (i == words.lowerBound() ? "" : ",") + numbers::formatInt(word);
        }
        return text + "]";
    }
    return "VT" + numbers::formatInt(value.vt());
}

// One object behind two interfaces: the driver calls of IKorlink and the test's view through
// IFakeKorlink. Each driver call takes the lock, goes through record(), which logs it and decides
// whether it fails, and only then produces its answer.
class RecordingKorlink final : public DispatchObject<IKorlink>, public IFakeKorlink
{
public:
    RecordingKorlink() : DispatchObject(IID_IKorlink) { ++liveCount; }

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        // The base class is not told of this id, so it is answered here. The cast matters:
        // IFakeKorlink is the second base, and its pointer differs from the one for IKorlink.
        if (object && iid == IID_IFakeKorlink) {
            AddRef();
            *object = static_cast<IFakeKorlink*>(this);
            return S_OK;
        }
        return DispatchObject::QueryInterface(iid, object);
    }
    // Both bases declare AddRef and Release; these overrides send calls through either interface
    // to the same reference count.
    std::uint32_t AddRef() override { return DispatchObject::AddRef(); }
    std::uint32_t Release() override { return DispatchObject::Release(); }

    HRESULT SetConnection(BSTR connection) override
    {
        std::lock_guard guard(lock_);
        const std::string text = connection ? toUtf8(connection) : std::string();
        // Taken at this moment so a test can tell later whether an earlier driver object was still
        // alive: 1 means this one stood alone.
        liveAtSetConnection_ = liveCount.load();
        // Applied before record(), so a text of "fail.SetConnection=Busy" already fails the call
        // that carries it.
        applyScript(script_, text);
        // A null text is logged as "SetConnection(null)", an empty one as "SetConnection()".
        return record("SetConnection(" + (connection ? text : "null") + ")", "SetConnection");
    }

    HRESULT SetStationAddress(std::int32_t address) override
    {
        std::lock_guard guard(lock_);
        return record("SetStationAddress(" + numbers::formatInt(address) + ")",
                      "SetStationAddress");
    }

    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT ReadData(std::int32_t area, std::int32_t start, std::int32_t length,
                     Variant* block) override
    {
        std::lock_guard guard(lock_);
        const HRESULT hr = record("ReadData(" + joined({area, start, length}) + ")",
                                  "ReadData." + numbers::formatInt(area));
        // Checked after record(), so a call without an output pointer is still logged, and a
        // scripted failure takes precedence over E_POINTER.
        if (FAILED(hr) || !block)
            return FAILED(hr) ? hr : E_POINTER;
        // Area 1 follows valueblock; every other area follows flagblock.
        const BlockKind kind = area == 1 ? script_.valueBlock : script_.flagBlock;
        // The block has the requested number of bytes, counted from 0, but the scripted values are
        // not put into it; GetValue alone delivers those.
        const Variant bytes =
            Variant::fromArray(SafeArray(VT_UI1, 0, static_cast<std::uint32_t>(length)));
        if (kind == BlockKind::Array) {
            *block = bytes;
        } else if (kind == BlockKind::ByRef) {
            // The variant handed out points at this member, so the target outlives the call; the
            // next by-reference read overwrites it.
            byRefTarget_ = bytes;
            *block = Variant::byRef(&byRefTarget_);
        } else {
            *block = Variant();
        }
        return S_OK;
    }

    HRESULT GetValue(std::int32_t offset, std::int32_t type, Variant* value) override
    {
        std::lock_guard guard(lock_);
        const HRESULT hr = record("GetValue(" + joined({offset, type}) + ")",
                                  "GetValue." + numbers::formatInt(offset));
        if (FAILED(hr) || !value)
            return FAILED(hr) ? hr : E_POINTER;
        // The type picks the table: offset 28 gives 13.25 as VT_R4 but flag 0 as any other type.
        // An offset absent from the table reads as 0.
        if (type == VT_R4) {
            const auto it = script_.values.find(offset);
            *value = Variant::fromR4(it == script_.values.end() ? 0.0f : it->second);
        } else {
            const auto it = script_.flags.find(offset);
            *value = Variant::fromI4(it == script_.flags.end() ? 0 : it->second);
        }
        return S_OK;
    }

    HRESULT WriteData(std::int32_t area, std::int32_t offset, const Variant& value) override
    {
        std::lock_guard guard(lock_);
        return record("WriteData(" + joined({area, offset}) + "," + describe(value) + ")",
                      "WriteData");
    }

    std::vector<std::string> callLog() override
    {
        std::lock_guard guard(lock_);
        return log_;
    }
    void clearLog() override
    {
        std::lock_guard guard(lock_);
        log_.clear();
    }
    // Starts again from the defaults, unlike SetConnection, which adds to the current script. The
    // log is kept.
    void setScript(const std::string& script) override
    {
        std::lock_guard guard(lock_);
        script_ = Script();
        applyScript(script_, script);
    }
    int liveObjects() override { return liveCount.load(); }
    int liveAtSetConnection() override { return liveAtSetConnection_; }

private:
    // Private, so holders cannot delete the object directly and must let go of it through Release.
    ~RecordingKorlink() override { --liveCount; }

    int liveAtSetConnection_ = 0;

    // Logs the call; fails it when the script says so. Called with lock_ held.
    HRESULT record(std::string line, const std::string& failureKey)
    {
        // Logged before the failure lookup, so failing calls show up in the log too.
        log_.push_back(std::move(line));
        const auto failure = script_.failures.find(failureKey);
        if (failure == script_.failures.end())
            return S_OK;
        setErrorInfo(failure->second);
        return E_FAIL;
    }

    // Guards the script and the log. It is not recursive: record() must not lock it again, as its
    // callers already hold it.
    std::mutex lock_;
    Script script_;
    std::vector<std::string> log_;
    Variant byRefTarget_;
};

} // namespace

// Gives the same kind of object for any class id, which is ignored.
KALVIX_COMPONENT_EXPORT HRESULT ComponentCreateInstance(const CLSID*, const IID* iid, void** object)
{
    if (!iid || !object)
        return E_POINTER;
    auto* created = new RecordingKorlink;
    const HRESULT hr = created->QueryInterface(*iid, object);
    // Drops the creator's own reference. After a successful QueryInterface the caller's reference
    // keeps the object alive; after a refused one this call lets it go.
    created->Release();
    return hr;
}
