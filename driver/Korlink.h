// The controller driver object behind IKorlink: parses the connection text,
// maps areas to holding registers, keeps the last block read, and answers every
// call with a status and, on failure, a description as the thread's error
// information. One mutex serialises the calls of all threads: the panel reads
// from its poll thread and writes from its window's thread on one reference.
#pragma once

#include "driver/LastBlock.h"
#include "driver/ModbusLink.h"
#include "link/KorlinkLib_TLB.h"

#include <memory>
#include <mutex>

namespace kalvix::korlink {

// {5B7C2E91-3D4A-4F86-9E10-A2C4D6F8B135}
inline constexpr automation::CLSID CLSID_Korlink{
    0x5B7C2E91, 0x3D4A, 0x4F86, {0x9E, 0x10, 0xA2, 0xC4, 0xD6, 0xF8, 0xB1, 0x35}};

inline constexpr int lowestStation = 1;
inline constexpr int highestStation = 247;
inline constexpr int defaultStation = 1;

class Korlink final : public automation::DispatchObject<IKorlink>
{
public:
    Korlink();

    HRESULT SetConnection(BSTR connection) override;
    HRESULT SetStationAddress(std::int32_t address) override;
    HRESULT Reserved1() override;
    HRESULT Reserved2() override;
    HRESULT ReadData(std::int32_t area, std::int32_t start, std::int32_t length,
                     Variant* block) override;
    HRESULT GetValue(std::int32_t offset, std::int32_t type, Variant* value) override;
    HRESULT WriteData(std::int32_t area, std::int32_t offset, const Variant& value) override;
    HRESULT Reserved3() override;

private:
    ~Korlink() override;

    HRESULT connect(BSTR connection);
    HRESULT read(std::int32_t area, std::int32_t start, std::int32_t length, Variant& block);
    HRESULT value(std::int32_t offset, std::int32_t type, Variant& value);
    HRESULT write(std::int32_t area, std::int32_t offset, const Variant& value);
    // The first register of `byteOffset` in `area`, or a failure.
    HRESULT registerOf(std::int32_t area, std::int32_t byteOffset, int count, int& first) const;

    std::mutex mutex_;
    std::unique_ptr<ModbusLink> link_;
    int station_ = defaultStation;
    LastBlock lastBlock_;
};

} // namespace kalvix::korlink
