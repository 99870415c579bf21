// 32-bit values in two registers, both word orders, and blocks as bytes.
// libmodbus's float getters (which are right in 3.1.6, unlike its setters)
// serve as an independent reference for the two orders.
#include "driver/ValuePacking.h"

#include <modbus/modbus.h>

#include <QTest>

#include <cmath>
#include <limits>

using namespace kalvix::korlink;

// Checks how a 32-bit value is split into two 16-bit registers and put back, in both word orders,
// and how registers turn into bytes. The fixed table holds register pairs worked out by hand and
// runs each one through our packing, our unpacking and libmodbus. The round trip then needs no
// known answers, since it compares bit patterns with themselves. The block tests join the pieces:
// words become registers, registers become bytes, and words are read back from byte offsets.
Q_DECLARE_METATYPE(WordOrder)

class tst_korlink_packing : public QObject
{
    Q_OBJECT

private slots:
    void singleInRegisters_data();
    void singleInRegisters();
    void roundTrip_data();
    void roundTrip();
    void blockBytes();
    void wordsInBlock_data();
    void wordsInBlock();
};

void tst_korlink_packing::singleInRegisters_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<WordOrder>("order");
    QTest::addColumn<quint16>("first");
    QTest::addColumn<quint16>("second");

    // 21.5 is 0x41AC0000: the value a wrong libmodbus setter turns into AC41 0000.
    QTest::newRow("21.5 high first") << 21.5f << WordOrder::HighFirst << quint16(0x41AC) << quint16(0x0000);
    QTest::newRow("21.5 low first") << 21.5f << WordOrder::LowFirst << quint16(0x0000) << quint16(0x41AC);
    QTest::newRow("-7.25 high first") << -7.25f << WordOrder::HighFirst << quint16(0xC0E8) << quint16(0x0000);
    // 0.1f is 0x3DCCCCCD, so neither half is zero and a mistake inside the second register shows
    // up here, which 21.5 with its 0x0000 half would hide.
    QTest::newRow("0.1 high first") << 0.1f << WordOrder::HighFirst << quint16(0x3DCC) << quint16(0xCCCD);
    QTest::newRow("0.1 low first") << 0.1f << WordOrder::LowFirst << quint16(0xCCCD) << quint16(0x3DCC);
    QTest::newRow("2024 high first") << 2024.0f << WordOrder::HighFirst << quint16(0x44FD) << quint16(0x0000);
}

void tst_korlink_packing::singleInRegisters()
{
    QFETCH(float, value);
    QFETCH(WordOrder, order);
    QFETCH(quint16, first);
    QFETCH(quint16, second);

    const auto registers = registersOfWord(wordOfSingle(value), order);
    QCOMPARE(registers[0], first);
    QCOMPARE(registers[1], second);
    QCOMPARE(singleOfWord(wordOfRegisters(first, second, order)), value);

    // Each order needs its own libmodbus getter: the abcd one takes the first register as the high
    // word, while plain modbus_get_float takes the first register as the low word.
    const float reference = order == WordOrder::HighFirst ? modbus_get_float_abcd(registers.data())
                                                          : modbus_get_float(registers.data());
    QCOMPARE(reference, value);
}

void tst_korlink_packing::roundTrip_data()
{
    QTest::addColumn<quint32>("word");
    QTest::newRow("distinct bytes") << quint32(0x12345678);
    QTest::newRow("all ones") << quint32(0xFFFFFFFF);
    // The rows are bit patterns, not floats, because a float comparison calls -0.0 equal to 0.0
    // and a NaN unequal to itself.
    QTest::newRow("negative zero") << wordOfSingle(-0.0f);
    QTest::newRow("smallest subnormal") << quint32(0x00000001);
    QTest::newRow("NaN with payload") << quint32(0x7FC12345);
    QTest::newRow("infinity") << wordOfSingle(std::numeric_limits<float>::infinity());
    QTest::newRow("flag on") << quint32(1);
}

void tst_korlink_packing::roundTrip()
{
    QFETCH(quint32, word);
    for (const WordOrder order : {WordOrder::HighFirst, WordOrder::LowFirst}) {
        const auto registers = registersOfWord(word, order);
        QCOMPARE(wordOfRegisters(registers[0], registers[1], order), word);
        // The bits pass through a single untouched, NaN payloads included.
        QCOMPARE(wordOfSingle(singleOfWord(word)), word);
    }
    // The two orders differ just by a swap of registers: 0x12345678 gives 1234 5678 high first and
    // 5678 1234 low first. The bytes inside a register stay put.
    const auto high = registersOfWord(word, WordOrder::HighFirst);
    const auto low = registersOfWord(word, WordOrder::LowFirst);
    QCOMPARE(high[0], low[1]);
    QCOMPARE(high[1], low[0]);
}

void tst_korlink_packing::blockBytes()
{
    // Each register goes out high byte first, so 0x41AC becomes 41 AC. The word order plays no
    // part at this level.
    const std::uint16_t registers[] = {0x41AC, 0x0001, 0xFF00};
    const std::vector<std::uint8_t> bytes = bytesOfRegisters(registers);
    const std::vector<std::uint8_t> expected{0x41, 0xAC, 0x00, 0x01, 0xFF, 0x00};
    QCOMPARE(bytes, expected);
    QVERIFY(bytesOfRegisters({}).empty());
}

void tst_korlink_packing::wordsInBlock_data()
{
    QTest::addColumn<WordOrder>("order");
    QTest::newRow("high first") << WordOrder::HighFirst;
    QTest::newRow("low first") << WordOrder::LowFirst;
}

void tst_korlink_packing::wordsInBlock()
{
    QFETCH(WordOrder, order);
    // A block of three values as a station would send it in this order.
    const std::uint32_t words[] = {wordOfSingle(21.5f), 1u, wordOfSingle(-3.75f)};
    std::vector<std::uint16_t> registers;
    for (const std::uint32_t w : words) {
        const auto pair = registersOfWord(w, order);
        registers.insert(registers.end(), pair.begin(), pair.end());
    }
    const std::vector<std::uint8_t> block = bytesOfRegisters(registers);
    // Three words of two registers, two bytes each. The offsets given to wordAt below count bytes,
    // so the values start at 0, 4 and 8.
    QCOMPARE(block.size(), std::size_t(12));

    QCOMPARE(singleOfWord(wordAt(block, 0, order)), 21.5f);
    QCOMPARE(wordAt(block, 4, order), 1u);
    QCOMPARE(singleOfWord(wordAt(block, 8, order)), -3.75f);
    // Two bytes in, the value straddles its neighbours' registers.
    const std::uint32_t straddling = wordAt(block, 2, order);
    // Low first, the block starts 0000 41AC 0001 0000, so offset 2 covers 41AC 0001 and gives
    // 0x000141AC. An offset need not be a multiple of four.
    QCOMPARE(straddling, wordOfRegisters(registers[1], registers[2], order));
}

QTEST_APPLESS_MAIN(tst_korlink_packing)
#include "tst_korlink_packing.moc"
