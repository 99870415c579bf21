// The block the last read brought back, kept for GetValue. Empty after a read
// that brought nothing back.
#pragma once

#include "driver/ValuePacking.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kalvix::korlink {

class LastBlock
{
public:
    void keep(std::int32_t area, std::int32_t start, std::vector<std::uint8_t> bytes)
    {
        area_ = area;
        start_ = start;
        bytes_ = std::move(bytes);
    }
    void clear() { bytes_.reset(); }

    bool held() const { return bytes_.has_value(); }
    std::int32_t area() const { return area_; }
    std::int32_t start() const { return start_; }
    std::int32_t size() const { return bytes_ ? static_cast<std::int32_t>(bytes_->size()) : 0; }

    // Whether a 32-bit value can be taken at `offset`: inside the block and on a
    // register boundary.
    bool holdsWordAt(std::int32_t offset) const
    {
        return bytes_ && offset >= 0 && offset % 2 == 0 && offset <= size() - 4;
    }
    std::uint32_t wordAt(std::int32_t offset, WordOrder order) const
    {
        return korlink::wordAt(*bytes_, static_cast<std::size_t>(offset), order);
    }

private:
    std::optional<std::vector<std::uint8_t>> bytes_;
    std::int32_t area_ = 0;
    std::int32_t start_ = 0;
};

} // namespace kalvix::korlink
