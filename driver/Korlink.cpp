/*
 * Offers Modbus registers as blocks of bytes. A read fetches registers over the link and keeps the
 * bytes; value requests are then decoded from that kept block without using the line, while writes
 * go straight out. The connection, read, value and write calls run private bodies that may throw
 * inside a wrapper that turns exceptions into statuses, and one mutex covers the link, the kept
 * block and the station. A connection must succeed first, and each value request refers to the
 * latest read.
 */
#include "driver/Korlink.h"

#include "driver/ConnectionText.h"
#include "platform/Utf16.h"
#include "platform/automation/ErrorInfo.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::korlink {

using namespace automation;

namespace {

// Modbus addresses registers with 16 bits.
constexpr int highestRegister = 65535;
// A register is two bytes; libmodbus allows 125 registers in one read, which makes 250 bytes.
constexpr int maxReadBytes = 2 * MODBUS_MAX_READ_REGISTERS;

// Leaves the description as error info for the caller and hands the status back, so a failure can
// be reported in one return statement.
HRESULT fail(HRESULT status, std::string description)
{
    setErrorInfo(std::move(description));
    return status;
}

HRESULT statusOfErrno(int error)
{
    switch (error) {
    case ENOENT:
        return HRESULT_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    case ETIMEDOUT:
        return HRESULT_TIMEOUT;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
        return HRESULT_GEN_FAILURE;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return HRESULT_NOT_READY;
    // Errors not listed, libmodbus's own codes among them, carry no closer status.
    default:
        return E_FAIL;
    }
}

// Turns the outcome of a link call into a status. A missing answer and a refusal have fixed ones;
// a lost connection or failed line takes its status from errno.
HRESULT failure(const LinkResult& result)
{
    switch (result.outcome) {
    case LinkOutcome::Done:
        return S_OK;
    case LinkOutcome::NoAnswer:
        return fail(HRESULT_TIMEOUT, result.description);
    case LinkOutcome::Refused:
        return fail(E_FAIL, result.description);
    case LinkOutcome::ConnectionLost:
    case LinkOutcome::LineFailed:
        break;
    }
    return fail(statusOfErrno(result.error), result.description);
}

HRESULT notConnected()
{
    return fail(E_UNEXPECTED, "the driver has no connection; SetConnection has not succeeded");
}

// Nothing may leave a call but a status.
template <typename Body>
HRESULT guarded(Body body)
{
    // bad_alloc derives from std::exception, so its handler must come first or it would be
    // reported as E_FAIL. A lock taken in the body is released as the exception leaves it.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(E_FAIL, e.what());
    }
}

// A single, or an array of exactly two unsigned words; nothing else is written.
std::optional<std::vector<std::uint32_t>> wordsToWrite(const Variant& value)
{
    if (value.vt() == VT_R4)
        return std::vector<std::uint32_t>{wordOfSingle(value.r4())};
    // The type is compared before array() is used, and it must match exactly: an array of signed
    // words is turned down.
    if (value.vt() != (VT_ARRAY | VT_UI4) || value.array().count() != 2)
        return std::nullopt;
    std::vector<std::uint32_t> words(2);
    // Counts from the array's own lower bound, so bounds of 1 to 2 work like 0 to 1.
    for (std::int32_t i = 0; i < 2; ++i)
        value.array().getElement(value.array().lowerBound() + i, &words[static_cast<std::size_t>(i)]);
    return words;
}

std::string areaName(std::int32_t area) { return "area " + std::to_string(area); }

} // namespace

Korlink::Korlink() : DispatchObject<IKorlink>(IID_IKorlink) {}

Korlink::~Korlink() = default;

HRESULT Korlink::SetConnection(BSTR connection)
{
    // Removes the description of an earlier failure, which could otherwise be read as belonging to
    // this call.
    clearErrorInfo();
    return guarded([&] { return connect(connection); });
}

HRESULT Korlink::connect(BSTR connection)
{
    // Held while the line is opened too, so other calls wait until that has ended.
    std::lock_guard lock(mutex_);
    // A new text always replaces the old line, even when it fails.
    link_.reset();
    // The block must go together with its link, because value() takes the word order from the link
    // without testing for null.
    lastBlock_.clear();

    LinkSettings settings;
    try {
        // A null text is treated as an empty one, which the parser refuses.
        settings = parseConnectionText(connection ? toUtf8(connection) : std::string());
    } catch (const ConnectionTextError& e) {
        return fail(E_INVALIDARG, e.what());
    }
    // The new link stays local until it has opened. After a failure link_ is null, and reads and
    // writes report that there is no connection.
    auto link = std::make_unique<ModbusLink>(std::move(settings));
    link->setStation(station_);
    if (const LinkResult opened = link->open(); opened.outcome != LinkOutcome::Done)
        return failure(opened);
    link_ = std::move(link);
    return S_OK;
}

HRESULT Korlink::SetStationAddress(std::int32_t address)
{
    clearErrorInfo();
    // An address out of range leaves the station in use unchanged.
    if (address < lowestStation || address > highestStation)
        return fail(E_INVALIDARG, "station address " + std::to_string(address) +
                                      " is outside " + std::to_string(lowestStation) + " to " +
                                      std::to_string(highestStation));
    std::lock_guard lock(mutex_);
    station_ = address;
    // Without a link the address is just remembered; connect() gives it to the next one.
    if (link_)
        link_->setStation(address);
    return S_OK;
}

HRESULT Korlink::Reserved1() { return Reserved3(); }
HRESULT Korlink::Reserved2() { return Reserved3(); }
HRESULT Korlink::Reserved3()
{
    clearErrorInfo();
    return fail(E_NOTIMPL, "this operation is not offered by the driver");
}

// The caller must hold the mutex and have tested link_. `count` is in registers, and `first` may
// be used only after S_OK.
HRESULT Korlink::registerOf(std::int32_t area, std::int32_t byteOffset, int count,
                            int& first) const
{
    const LinkSettings& settings = link_->settings();
    if (area != 0 && area != 1)
        return fail(E_INVALIDARG,
                    areaName(area) + " does not exist; the controller has area 0 (flags) and "
                                     "area 1 (values)");
    // A register holds two bytes, so an odd offset would start in the middle of one.
    if (byteOffset < 0 || byteOffset % 2 != 0)
        return fail(E_INVALIDARG, "byte " + std::to_string(byteOffset) + " of " + areaName(area) +
                                      " is not the start of a register (an even number from 0)");
    const int base = area == 0 ? settings.flagBase : settings.valueBase;
    first = registermap::registerOf(base, byteOffset);
    // Tests the last register touched: two registers from 65535 would end at 65536 and are
    // refused, one is accepted.
    if (first + count - 1 > highestRegister)
        return fail(E_INVALIDARG,
                    "byte " + std::to_string(byteOffset) + " of " + areaName(area) +
                        " lies beyond register " + std::to_string(highestRegister) +
                        " (the area starts at register " + std::to_string(base) + ")");
    return S_OK;
}

HRESULT Korlink::ReadData(std::int32_t area, std::int32_t start, std::int32_t length,
                          Variant* block)
{
    clearErrorInfo();
    if (!block)
        return fail(E_POINTER, "ReadData needs a place for the block");
    *block = Variant();
    // The caller's variant was emptied first, so a failed read does not leave the previous block
    // in it.
    return guarded([&] { return read(area, start, length, *block); });
}

HRESULT Korlink::read(std::int32_t area, std::int32_t start, std::int32_t length, Variant& block)
{
    std::lock_guard lock(mutex_);
    // Dropped before any check, so that after a failed read GetValue reports a missing block
    // instead of giving old values.
    lastBlock_.clear();
    if (!link_)
        return notConnected();
    if (length < 1 || length > maxReadBytes)
        return fail(E_INVALIDARG, "a read of " + std::to_string(length) +
                                      " bytes is not possible; one read takes 1 to " +
                                      std::to_string(maxReadBytes) + " bytes");
    const int count = registermap::registerCount(length);
    int first = 0;
    if (const HRESULT hr = registerOf(area, start, count, first); FAILED(hr))
        return hr;

    std::vector<std::uint16_t> registers(static_cast<std::size_t>(count));
    const LinkResult result = link_->readRegisters(first, count, registers.data());
    // The status alone does not show that data came: the caller must also look whether the variant
    // holds an array.
    if (result.outcome == LinkOutcome::NoAnswer || result.outcome == LinkOutcome::ConnectionLost)
        return S_OK; // no block this time; the caller skips it and polls on
    if (result.outcome != LinkOutcome::Done)
        return failure(result);

    std::vector<std::uint8_t> bytes = bytesOfRegisters(registers);
    // Registers bring bytes in pairs, so an odd length needs this to come out exact. The array
    // below has the same size.
    bytes.resize(static_cast<std::size_t>(length));
    SafeArray array(VT_UI1, 0, static_cast<std::uint32_t>(length));
    std::copy(bytes.begin(), bytes.end(), array.data());
    // Moves the bytes away, so the copy into the caller's array has to come before it.
    lastBlock_.keep(area, start, std::move(bytes));
    block = Variant::fromArray(std::move(array));
    return S_OK;
}

HRESULT Korlink::GetValue(std::int32_t offset, std::int32_t type, Variant* value)
{
    clearErrorInfo();
    if (!value)
        return fail(E_POINTER, "GetValue needs a place for the value");
    *value = Variant();
    // `this->` is needed because the parameter hides the method of the same name.
    return guarded([&] { return this->value(offset, type, *value); });
}

HRESULT Korlink::value(std::int32_t offset, std::int32_t type, Variant& value)
{
    std::lock_guard lock(mutex_);
    // Tested before the block, so a wrong type is reported as such even when nothing has been
    // read.
    if (type != VT_R4 && type != VT_I4)
        return fail(DISP_E_BADVARTYPE, "values of type " + std::to_string(type) +
                                           " are not offered; ask for VT_R4 (4) or VT_I4 (3)");
    if (!lastBlock_.held())
        return fail(E_FAIL, "there is no block to take a value from; the last read brought "
                            "none back");
    if (!lastBlock_.holdsWordAt(offset))
        return fail(DISP_E_BADINDEX,
                    "offset " + std::to_string(offset) + " holds no 32-bit value of the last "
                    "block (" + std::to_string(lastBlock_.size()) + " bytes from byte " +
                        std::to_string(lastBlock_.start()) + " of " +
                        areaName(lastBlock_.area()) + ")");
    // A held block implies a link: read() keeps one only when connected, and connect() clears
    // both.
    const std::uint32_t word = lastBlock_.wordAt(offset, link_->settings().wordOrder);
    // VT_I4 takes the word as signed, so 0xFFFFFFFF gives -1.
    value = type == VT_R4 ? Variant::fromR4(singleOfWord(word))
                          : Variant::fromI4(static_cast<std::int32_t>(word));
    return S_OK;
}

HRESULT Korlink::WriteData(std::int32_t area, std::int32_t offset, const Variant& value)
{
    clearErrorInfo();
    return guarded([&] { return write(area, offset, value); });
}

HRESULT Korlink::write(std::int32_t area, std::int32_t offset, const Variant& value)
{
    // Done before locking; an unsuitable value is a type mismatch even without a connection.
    const std::optional<std::vector<std::uint32_t>> words = wordsToWrite(value);
    if (!words)
        return fail(DISP_E_TYPEMISMATCH, "Type mismatch");

    std::lock_guard lock(mutex_);
    if (!link_)
        return notConnected();
    std::vector<std::uint16_t> registers;
    // A single fills two registers and a pair of words four, in the word order of the connection.
    for (const std::uint32_t word : *words) {
        const auto pair = registersOfWord(word, link_->settings().wordOrder);
        registers.insert(registers.end(), pair.begin(), pair.end());
    }
    const int count = static_cast<int>(registers.size());
    int first = 0;
    if (const HRESULT hr = registerOf(area, offset, count, first); FAILED(hr))
        return hr;
    // All registers go out in one request. Unlike in a read, a missing answer is an error here.
    // The kept block is not touched, so GetValue still gives what was last read.
    return failure(link_->writeRegisters(first, count, registers.data()));
}

} // namespace kalvix::korlink
